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
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

#include "agent/declaration_state.h"
#include "declaration/settings.h"
#include "declaration/source.h"
#include "declaration/view.h"
#include "journal/journal.h"
#include "station/clock.h"

namespace totem::agent {

class DeclarationWatch {
public:
    // `workDir` keeps the downloaded feed.
    DeclarationWatch(declaration::DeclarationSettings settings, std::filesystem::path workDir,
                     std::vector<std::string> displays, journal::Journal& journal,
                     station::Clock& clock);
    ~DeclarationWatch();
    DeclarationWatch(const DeclarationWatch&) = delete;
    DeclarationWatch& operator=(const DeclarationWatch&) = delete;

    // A first reading at once, then one each period.
    void Start();
    void Stop();
    // A sign acknowledged a set: compare again.
    void SignChanged();
    // Called on the watch's thread after a round that changed a product's
    // local median or our gap to it. Set before Start; it must only hand over.
    void OnMarketChange(std::function<void()> changed) { marketChanged_ = std::move(changed); }

    // One round on the caller's thread: the feed read when `read`, then the
    // comparison at `now`. What Start's thread does; the tests call it.
    void Round(platform::Instant now, bool read);
    declaration::DeclarationView View() const;

private:
    void Run();
    // The last good download, once, before the first reading of the feed.
    void ReadKept(platform::Instant now);
    std::vector<declaration::DisplayShown> Shown();
    void JournalMarket(const std::vector<declaration::ProductMarket>& market,
                       platform::Instant now);

    const declaration::DeclarationSettings settings_;
    const std::filesystem::path workDir_;
    const std::vector<std::string> displays_;
    journal::Journal& journal_;
    station::Clock& clock_;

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
    // The market's points last journaled, and their day.
    std::vector<journal::MarketPoint> journaledMarket_;
    std::optional<std::chrono::sys_days> marketDay_;

    mutable std::mutex mutex_;
    std::condition_variable wake_;
    bool stopping_ = false;
    // Read by a download under way, which a stop ends.
    std::atomic<bool> stopAsked_{false};
    bool signChanged_ = false;
    std::optional<platform::Instant> recompareAt_;
    std::function<void()> marketChanged_;  // a grace that runs out
    declaration::DeclarationView view_;
    int jumpId_ = 0;
    std::thread thread_;
};

}  // namespace totem::agent
