#pragma once
// The requests that wait for their set (?wait=S): none holds a thread. Each
// is a callback, run on the pool once the station says the set changed and
// it has left pending and sending, or once its time is up.
#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>

#include "journal/price_set.h"

namespace totem::station {

class SetWaits : public std::enable_shared_from_this<SetWaits> {
public:
    // The set as the journal has it now.
    using Look = std::function<std::optional<journal::PriceSet>(std::int64_t id)>;
    using Done = std::function<void(std::optional<journal::PriceSet>)>;

    using Task = std::function<void()>;
    // Where the looks and the time-outs run (the API's task pool): the waits
    // know no server.
    struct Executor {
        std::function<void(Task)> post;
        std::function<void(std::chrono::steady_clock::time_point, Task)> postAt;
    };

    SetWaits(Executor executor, Look look) : executor_(std::move(executor)), look_(std::move(look)) {}
    // A pool with Post(task) and PostAt(when, task), which must outlive the waits.
    template <typename Pool>
        requires requires(Pool& p, Task t) {
            p.Post(t);
            p.PostAt(std::chrono::steady_clock::time_point{}, t);
        }
    SetWaits(Pool& pool, Look look)
        : SetWaits(Executor{[&pool](Task t) { pool.Post(std::move(t)); },
                            [&pool](std::chrono::steady_clock::time_point when, Task t) {
                                pool.PostAt(when, std::move(t));
                            }},
                   std::move(look)) {}

    // `done` runs once, on the pool, with the set as it is then.
    void Wait(std::int64_t id, std::chrono::steady_clock::time_point deadline, Done done);
    // From the station's listener, on whichever thread made the change: only
    // queues a look, never waits.
    void Changed(std::int64_t id);

private:
    void Check(std::int64_t id);
    void Expire(std::int64_t id, std::uint64_t serial);

    Executor executor_;
    Look look_;
    std::mutex mutex_;
    std::uint64_t lastSerial_ = 0;
    std::multimap<std::int64_t, std::pair<std::uint64_t, Done>> waiting_;
};

}  // namespace totem::station
