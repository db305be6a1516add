#pragma once
// The station's check of its declared prices: once a period it reads the
// national feed (downloaded, or a file) and compares our station's prices
// with what each sign shows; again, without reading the feed, when a sign
// changes and when a change's grace runs out. A feed that fails keeps the
// last good comparison, with its age, also across a restart: the last good
// download is read again first. Each change of a check's state goes into
// the journal. One thread.
#include <atomic>
#include <condition_variable>
#include <filesystem>
#include <map>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

#include "declaration/settings.h"
#include "declaration/source.h"
#include "clock.h"
#include "declaration_state.h"
#include "journal/journal.h"

namespace totem::station {

struct DeclarationView {
    std::string pdvId;
    std::string source;
    std::optional<platform::Instant> triedAt;         // the last reading of the feed
    std::optional<platform::Instant> checkedAt;       // the last one that gave a good declaration
    std::optional<declaration::LoadError> failure;    // the last reading failed: why
    std::optional<platform::Instant> comparedAt;      // when `displays` was compared
    std::vector<declaration::DisplayCheck> displays;  // none until a first good reading
};

class DeclarationWatch {
public:
    // `workDir` keeps the downloaded feed.
    DeclarationWatch(declaration::DeclarationSettings settings, std::filesystem::path workDir,
                     std::vector<std::string> displays, journal::Journal& journal, Clock& clock);
    ~DeclarationWatch();
    DeclarationWatch(const DeclarationWatch&) = delete;
    DeclarationWatch& operator=(const DeclarationWatch&) = delete;

    // A first reading at once, then one each period.
    void Start();
    void Stop();
    // A sign acknowledged a set: compare again.
    void SignChanged();

    // One round on the caller's thread: the feed read when `read`, then the
    // comparison at `now`. What Start's thread does; the tests call it.
    void Round(platform::Instant now, bool read);
    DeclarationView View() const;

private:
    void Run();
    // The last good download, once, before the first reading of the feed.
    void ReadKept(platform::Instant now);
    std::vector<declaration::DisplayShown> Shown();

    const declaration::DeclarationSettings settings_;
    const std::filesystem::path workDir_;
    const std::vector<std::string> displays_;
    journal::Journal& journal_;
    Clock& clock_;

    // The thread's own: what each sign shows, read from the journal as it
    // grows; the last row journaled for each product.
    struct Sign {
        SignHistory history;
        std::int64_t lastExchange = 0;
    };
    std::map<std::string, Sign> signs_;
    std::map<std::string, std::map<std::string, journal::DeclarationCheckRecord>> journaled_;
    std::optional<std::string> feedState_;  // the feed's last journaled state
    std::optional<declaration::Declaration> declared_;
    bool keptRead_ = false;

    mutable std::mutex mutex_;
    std::condition_variable wake_;
    bool stopping_ = false;
    // Read by a download under way, which a stop ends.
    std::atomic<bool> stopAsked_{false};
    bool signChanged_ = false;
    std::optional<platform::Instant> recompareAt_;  // a grace that runs out
    DeclarationView view_;
    int jumpId_ = 0;
    std::thread thread_;
};

}  // namespace totem::station
