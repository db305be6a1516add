// The pool that the handlers which may wait run on: tasks run, tasks due
// later run at their time and in their order, and Stop drops what is left.
#include "http/task_pool.h"

#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <vector>

namespace totem::testing {
namespace {

using namespace std::chrono_literals;
using Steady = std::chrono::steady_clock;

TEST(HttpTaskPool, RunsTasksNowAndLaterInTheirOrder) {
    std::mutex mutex;
    std::vector<int> order;
    std::atomic<int> named{0};
    http::TaskPool pool(2, [&] { ++named; });
    const auto record = [&](int n) {
        return [&, n] {
            std::lock_guard lock(mutex);
            order.push_back(n);
        };
    };
    const auto start = Steady::now();
    pool.PostAt(start + 300ms, record(3));
    pool.PostAt(start + 150ms, record(2));
    pool.Post(record(1));
    for (int i = 0; i < 200; ++i) {
        {
            std::lock_guard lock(mutex);
            if (order.size() == 3) break;
        }
        std::this_thread::sleep_for(10ms);
    }
    EXPECT_GE(Steady::now() - start, 300ms);
    std::lock_guard lock(mutex);
    EXPECT_EQ(order, (std::vector<int>{1, 2, 3}));
    EXPECT_EQ(named.load(), 2);
}

TEST(HttpTaskPool, StopDropsWhatHasNotBegunAndRefusesMore) {
    std::atomic<int> ran{0};
    auto owned = std::make_shared<int>(0);
    http::TaskPool pool(1);
    pool.PostAt(Steady::now() + 1h, [&ran, owned] { ++ran; });
    EXPECT_EQ(owned.use_count(), 2);
    pool.Stop();
    EXPECT_EQ(owned.use_count(), 1);  // the dropped task let go of what it held
    pool.Post([&ran] { ++ran; });
    EXPECT_EQ(ran.load(), 0);
}

}  // namespace
}  // namespace totem::testing
