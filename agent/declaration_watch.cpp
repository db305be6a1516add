#include "agent/declaration_watch.h"

#include "platform/log.h"
#include "platform/thread_name.h"

namespace totem::agent {

namespace {

// The journal is read back this many acknowledged sets at a time, and no
// further than this many in all: a price shown unchanged for longer is
// taken as shown since the oldest of them.
constexpr int kHistoryPage = 500;
constexpr int kHistoryMost = 50'000;

const char* const kFeedOk = "feed_ok";
const char* const kFeedError = "feed_error";

}  // namespace

DeclarationWatch::DeclarationWatch(declaration::DeclarationSettings settings,
                                   std::filesystem::path workDir, std::vector<std::string> displays,
                                   journal::Journal& journal, station::Clock& clock)
    : settings_(std::move(settings)),
      workDir_(std::move(workDir)),
      displays_(std::move(displays)),
      journal_(journal),
      clock_(clock) {
    view_.pdvId = settings_.pdvId;
    view_.source = settings_.source;
    // The states journaled before a restart are not written again.
    for (const std::string& d : displays_) {
        for (journal::DeclarationCheckRecord& r : journal_.LatestDeclarationChecks(d)) {
            journaled_[d][CheckKey(r)] = std::move(r);
        }
    }
    const auto feed = journal_.LatestDeclarationChecks("");
    if (!feed.empty()) feedState_ = feed.back().state + feed.back().note;
    jumpId_ = clock_.OnJump([this] {
        std::lock_guard lock(mutex_);
        wake_.notify_all();
    });
}

DeclarationWatch::~DeclarationWatch() {
    Stop();
    clock_.Forget(jumpId_);
}

void DeclarationWatch::Start() {
    thread_ = std::thread([this] {
        platform::SetThreadName("declaration");
        Run();
    });
}

void DeclarationWatch::Stop() {
    stopAsked_ = true;
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
        wake_.notify_all();
    }
    if (thread_.joinable()) thread_.join();
}

void DeclarationWatch::SignChanged() {
    std::lock_guard lock(mutex_);
    signChanged_ = true;
    wake_.notify_all();
}

declaration::DeclarationView DeclarationWatch::View() const {
    std::lock_guard lock(mutex_);
    return view_;
}

void DeclarationWatch::Run() {
    std::unique_lock lock(mutex_);
    platform::SteadyTime nextRead = clock_.SteadyNow();
    while (!stopping_) {
        const bool read = clock_.SteadyNow() >= nextRead;
        const bool due = recompareAt_ && clock_.WallNow() >= *recompareAt_;
        if (read || signChanged_ || due) {
            signChanged_ = false;
            lock.unlock();
            Round(clock_.WallNow(), read);
            lock.lock();
            if (read) nextRead = clock_.SteadyNow() + settings_.period;
            continue;
        }
        journal::WakeAt wake;
        wake.Steady(nextRead);
        if (recompareAt_) wake.Wall(*recompareAt_);
        clock_.WaitUntil(wake_, lock, wake);
    }
}

std::vector<declaration::DisplayShown> DeclarationWatch::Shown() {
    std::vector<declaration::DisplayShown> out;
    for (const std::string& d : displays_) {
        Sign& sign = signs_[d];
        // What was acknowledged since the last look, newest first.
        std::vector<journal::AppliedEntry> fresh;
        const bool first = sign.lastExchange == 0;
        std::int64_t before = 0;
        for (int read = 0; read < kHistoryMost;) {
            auto page = journal_.AppliedHistory(d, before, kHistoryPage);
            read += static_cast<int>(page.size());
            bool done = page.size() < static_cast<std::size_t>(kHistoryPage);
            for (journal::AppliedEntry& e : page) {
                if (!first && e.exchangeId <= sign.lastExchange) {
                    done = true;
                    break;
                }
                before = e.exchangeId;
                if (first) {
                    sign.history.Older(e.applied);
                } else {
                    fresh.push_back(std::move(e));
                }
            }
            if (page.empty()) break;
            if (first && sign.lastExchange == 0) sign.lastExchange = page.front().exchangeId;
            if (done || (first && sign.history.Complete())) break;
        }
        for (auto e = fresh.rbegin(); e != fresh.rend(); ++e) sign.history.Newer(e->applied);
        if (!fresh.empty()) sign.lastExchange = fresh.front().exchangeId;
        out.push_back(sign.history.Shown(d));
    }
    return out;
}

void DeclarationWatch::ReadKept(platform::Instant now) {
    keptRead_ = true;
    auto kept = declaration::LoadKeptDeclaration(settings_, workDir_);
    if (!kept) return;
    declared_ = std::move(kept->declaration);
    {
        std::lock_guard lock(mutex_);
        view_.checkedAt = platform::Instant(kept->readAt);
    }
    // Shown while the feed is read: a download takes up to a minute.
    Round(now, false);
}

void DeclarationWatch::Round(platform::Instant now, bool read) {
    if (read && !keptRead_ && !declared_) ReadKept(now);
    std::optional<declaration::Error> failure;
    if (read) {
        declaration::FetchOptions fetch;
        fetch.interrupted = [this] { return stopAsked_.load(); };
        auto declared = declaration::LoadDeclaration(settings_, workDir_, fetch);
        if (declared) {
            declared_ = std::move(*declared);
        } else {
            failure = declared.error();
        }
    }
    std::vector<declaration::DisplayCheck> checks;
    std::optional<platform::Instant> recompare;
    if (declared_) {
        checks = declaration::Compare(*declared_, Shown(), settings_.mapping,
                                      std::chrono::seconds(settings_.grace),
                                      std::chrono::floor<std::chrono::seconds>(now));
        for (const auto& d : checks) {
            for (const auto& p : d.products) {
                if (p.until && (!recompare || platform::Instant(*p.until) < *recompare))
                    recompare = platform::Instant(*p.until);
            }
        }
    }

    std::vector<journal::DeclarationCheckRecord> rows;
    if (read) {
        // The feed's own state, once each time it changes.
        journal::DeclarationCheckRecord feed;
        feed.at = now;
        feed.state = failure ? kFeedError : kFeedOk;
        if (failure)
            feed.note = declaration::CodeName(failure->code) + (" : " + platform::Said(*failure));
        if (feedState_ != feed.state + feed.note) {
            feedState_ = feed.state + feed.note;
            rows.push_back(feed);
            if (failure) {
                platform::LogWarning("prix déclarés : flux refusé (" + platform::Said(*failure) +
                                     ") ; la dernière comparaison est gardée");
            } else {
                platform::LogInfo("prix déclarés : flux lu");
            }
        }
    }
    if (declared_) {
        for (journal::DeclarationCheckRecord& r : CheckChanges(checks, now, journaled_)) {
            rows.push_back(std::move(r));
        }
    }
    for (const journal::DeclarationCheckRecord& r : rows) {
        const auto written = journal_.AddDeclarationCheck(r, journal::Journal::Keep::UntilWritten);
        if (!written && !written.error().kept) {
            platform::LogError("journal : contrôle des prix déclarés non écrit : " +
                               written.error().reason);
        }
    }

    std::lock_guard lock(mutex_);
    if (read) {
        view_.triedAt = now;
        view_.failure = failure;
        if (!failure) view_.checkedAt = now;
    }
    if (declared_) {
        view_.displays = std::move(checks);
        view_.comparedAt = now;
    }
    recompareAt_ = recompare;
}

}  // namespace totem::agent
