/*
 * Runs the declaration check on one thread: Run waits for the next reading, a changed sign or the
 * end of a grace, then calls Round. Round reads the feed when asked, has Shown bring the signs'
 * histories up to date from the journal, compares the two, journals what changed and publishes the
 * result in the view. The histories, the last declaration and the last journaled states belong to
 * the thread that runs Round and take no lock; mutex_ covers the view, the wake-up flags and the
 * recompare time.
 */
#include "agent/declaration_watch.h"

#include <algorithm>
#include <tuple>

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
    view_.competitorSettings = settings_.competitors;
    // The states journaled before a restart are not written again.
    for (const std::string& d : displays_) {
        for (journal::DeclarationCheckRecord& r : journal_.LatestDeclarationChecks(d)) {
            journaled_[d][CheckKey(r)] = std::move(r);
        }
    }
    // The feed's own rows have an empty display name, as Round writes them. State and note are
    // joined the same way there, so a restart into the same failure adds no row.
    const auto feed = journal_.LatestDeclarationChecks("");
    if (!feed.empty()) feedState_ = feed.back().state + feed.back().note;
    // A grace ends at a wall time, so a clock that jumps must wake Run to weigh it again.
    jumpId_ = clock_.OnJump([this] {
        std::lock_guard lock(mutex_);
        wake_.notify_all();
    });
}

DeclarationWatch::~DeclarationWatch() {
    // The thread is joined first; then the clock drops the callback, which uses mutex_ and wake_
    // and must not run once they are destroyed.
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
    // Atomic and set outside the lock, because a download under way polls it without the mutex.
    // The loop in Run ends on stopping_.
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
            // Cleared before the round, not after: a sign that changes while Round runs sets it
            // again and gets another round.
            signChanged_ = false;
            // Round locks mutex_ itself and may spend long on the feed and the journal, so it must
            // run unlocked.
            lock.unlock();
            Round(clock_.WallNow(), read);
            lock.lock();
            // The period counts from the end of the reading, so a slow download does not make the
            // next one due at once.
            if (read) nextRead = clock_.SteadyNow() + settings_.period;
            // The flags are tested again before waiting, since a notification sent during the
            // round found nobody waiting.
            continue;
        }
        journal::WakeAt wake;
        wake.Steady(nextRead);
        if (recompareAt_) wake.Wall(*recompareAt_);
        clock_.WaitUntil(wake_, lock, wake);
    }
}

// The first look at a sign reads backwards until its history is complete, the journal ends or
// kHistoryMost is reached. Later looks take the sets newer than lastExchange. While a sign has no
// set, lastExchange stays 0 and the next look is again a first one.
std::vector<declaration::DisplayShown> DeclarationWatch::Shown() {
    std::vector<declaration::DisplayShown> out;
    for (const std::string& d : displays_) {
        Sign& sign = signs_[d];
        // What was acknowledged since the last look, newest first.
        std::vector<journal::AppliedEntry> fresh;
        const bool first = sign.lastExchange == 0;
        // 0 asks for the newest page; after that the id of the last entry seen asks for the page
        // before it.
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
            // The newest entry is where later looks will stop. `first` was fixed before the loop,
            // so setting this does not cut the present reading short.
            if (first && sign.lastExchange == 0) sign.lastExchange = page.front().exchangeId;
            if (done || (first && sign.history.Complete())) break;
        }
        // Newer wants the oldest first, so the list gathered newest first is replayed from its
        // end.
        for (auto e = fresh.rbegin(); e != fresh.rend(); ++e) sign.history.Newer(e->applied);
        if (!fresh.empty()) sign.lastExchange = fresh.front().exchangeId;
        out.push_back(sign.history.Shown(d));
    }
    return out;
}

void DeclarationWatch::ReadKept(platform::Instant now) {
    // Set even when nothing was kept, so the kept copy is looked for once.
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

void DeclarationWatch::JournalMarket(const std::vector<declaration::ProductMarket>& market,
                                     platform::Instant now) {
    // The day's point in the history, each time our price or the median
    // moves (a sign changed, a new feed): the page draws the last month.
    std::vector<journal::MarketPoint> points;
    for (const auto& m : market)
        points.push_back({now, kProducts[m.product].key, m.ours, m.median});
    const auto day = std::chrono::floor<std::chrono::days>(now);
    const auto same = [](const journal::MarketPoint& a, const journal::MarketPoint& b) {
        return a.product == b.product && a.ours == b.ours && a.median == b.median;
    };
    // marketDay_ is empty after a start, so the first call writes its points; later a new UTC day
    // or a changed figure does. This form of std::equal also tells lists of different lengths
    // apart.
    if (marketDay_ == day && std::equal(points.begin(), points.end(), journaledMarket_.begin(),
                                        journaledMarket_.end(), same)) {
        return;
    }
    if (const auto w = journal_.AddMarketPoints(points); !w) {
        platform::LogWarning("journal : prix des concurrents non écrits : " +
                             platform::Said(w.error()));
        return;
    }
    // Remembered once written, so that a failed write is tried again at the next round.
    marketDay_ = day;
    journaledMarket_ = std::move(points);
}

void DeclarationWatch::Round(platform::Instant now, bool read) {
    // ReadKept calls Round again, but with `read` false, so the nesting stops there.
    if (read && !keptRead_ && !declared_) ReadKept(now);
    std::optional<declaration::Error> failure;
    if (read) {
        declaration::FetchOptions fetch;
        fetch.interrupted = [this] { return stopAsked_.load(); };
        declaration::DeclarationSettings settings = settings_;
        // Our station stays where it was: the stations before it in the
        // feed are then chosen as they pass rather than held until it.
        if (settings.competitors && declared_)
            settings.competitors->lastPosition = declared_->position;
        auto declared = declaration::LoadDeclaration(settings, workDir_, fetch);
        if (declared) {
            declared_ = std::move(*declared);
        } else {
            // declared_ stays as it was: the last good declaration is compared below with what the
            // signs show now.
            failure = declared.error();
        }
    }
    std::vector<declaration::DisplayCheck> checks;
    std::optional<platform::Instant> recompare;
    std::vector<declaration::ProductMarket> market;
    if (declared_) {
        const auto shown = Shown();
        if (settings_.competitors) {
            market = declaration::MarketOf(declared_->competitors, shown, settings_.mapping,
                                           settings_.competitors->band);
        }
        checks = declaration::Compare(*declared_, shown, settings_.mapping,
                                      std::chrono::seconds(settings_.grace),
                                      std::chrono::floor<std::chrono::seconds>(now));
        for (const auto& d : checks) {
            for (const auto& p : d.products) {
                // The earliest end wins: with graces until 10:05 and 10:12 the next comparison is
                // due at 10:05, and that round finds the 10:12 one.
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
        // The note counts too: a failure for another reason gets its own row and log line.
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
    if (declared_ && settings_.competitors) JournalMarket(market, now);
    for (const journal::DeclarationCheckRecord& r : rows) {
        const auto written = journal_.AddDeclarationCheck(r, journal::Journal::Keep::UntilWritten);
        if (!written && !written.error().kept) {
            platform::LogError("journal : contrôle des prix déclarés non écrit : " +
                               platform::Said(written.error()));
        }
    }

    bool marketMoved = false;
    {
        std::lock_guard lock(mutex_);
        if (read) {
            view_.triedAt = now;
            view_.failure = failure;
            // A failed reading moves triedAt but not checkedAt, so the age of the last good
            // declaration keeps growing.
            if (!failure) view_.checkedAt = now;
        }
        if (declared_) {
            const auto figures = [](const std::vector<declaration::ProductMarket>& m) {
                std::vector<std::tuple<std::size_t, std::optional<double>, std::optional<double>>>
                    f;
                for (const auto& p : m) f.emplace_back(p.product, p.median, p.gapToMedian);
                return f;
            };
            // Compared here because the new market replaces the view's a few lines below.
            marketMoved = figures(view_.market) != figures(market);
            view_.displays = std::move(checks);
            view_.comparedAt = now;
            view_.position = declared_->position;
            view_.competitors = declared_->competitors;
            view_.market = std::move(market);
        }
        recompareAt_ = recompare;
    }
    // Called once the lock is released, since a listener that calls View would otherwise deadlock.
    if (marketMoved && marketChanged_) marketChanged_();
}

}  // namespace totem::agent
