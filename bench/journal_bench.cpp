// The journal's costs as it grows, and what a push to many displays costs it.
// Run by bench/journal.sh; not a test.
//   journal-bench [--sizes 0,10000,100000,1000000] [--dir DIR]
//       at each size (exchanges in the journal): opening it, the station's
//       start-up, a set and its exchanges (GET /api/v1/price-sets/1, and the
//       newest set as the MQTT report looks it up), the exchange query
//       (GET /api/v1/journal: all, one display, since an hour)
//   journal-bench --push N [--concurrent] [--dir DIR]
//       one set to each of N simulated displays, handed over one after the
//       other with its version (as the MQTT binding does) or all at once (as
//       N API clients would); how long until all are applied, and how long a look at the
//       displays (GET /api/v1/displays) takes meanwhile. Run it under
//       `strace -f -c -e trace=fsync,fdatasync` to count the commits' syncs.

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "journal/journal.h"
#include "station/price_check.h"
#include "station/station.h"
#include "bench/journal_fill.h"
#include "platform/utc_time.h"
#include "sim/display_sim.h"

namespace {

using namespace totem;
using namespace std::chrono_literals;
using bench::Ms;
using bench::Percentile;
using bench::Steady;

using totem::bench::FillFirstRelease;
using totem::bench::kDisplays;
using totem::bench::kExchangesPerSet;

template <typename F>
double MedianMs(int runs, F f) {
    std::vector<double> t;
    for (int i = 0; i < runs; ++i) {
        const auto start = Steady::now();
        f();
        t.push_back(Ms(Steady::now() - start));
    }
    std::sort(t.begin(), t.end());
    return t[t.size() / 2];
}

std::vector<station::StationDisplay> Displays(int n, const std::vector<std::string>& devices = {}) {
    std::vector<station::StationDisplay> out;
    for (int d = 0; d < n; ++d) {
        const std::string device = devices.empty() ? "/dev/null" : devices[d];
        out.push_back({"d" + std::to_string(d), device, PortPath{device, {}},
                       station::PricePattern(), station::kDefaultPricePattern});
    }
    return out;
}

int Sizes(const std::string& dir, const std::vector<std::int64_t>& sizes) {
    std::printf("%10s %9s %9s %9s %9s %9s %9s %9s\n", "exchanges", "open_ms", "start_ms", "set1_ms",
                "newest_ms", "all_ms", "disp_ms", "since_ms");
    for (const std::int64_t n : sizes) {
        const std::string path = dir + "/journal-" + std::to_string(n) + ".sqlite";
        std::filesystem::remove(path);
        std::filesystem::remove(path + "-wal");
        std::filesystem::remove(path + "-shm");
        // Filled as 1.0.0.1 wrote it, then brought to this release's schema
        // (its rows chained) by a first open.
        if (!FillFirstRelease(path, n)) return 1;
        {
            auto j = journal::Journal::Open(path, journal::Journal::Mode::Write,
                                            bench::KeepEverything());
            if (!j) {
                std::fprintf(stderr, "journal-bench : %s\n", platform::Said(j.error()).c_str());
                return 1;
            }
        }
        const std::int64_t newest = std::max<std::int64_t>(1, n / kExchangesPerSet);

        std::unique_ptr<journal::Journal> journal;
        const double openMs = MedianMs(1, [&] {
            auto j = journal::Journal::Open(path, journal::Journal::Mode::Write,
                                            bench::KeepEverything());
            if (j) journal = std::move(*j);
        });
        if (!journal) return 1;
        station::SystemClock clock;
        const double startMs = MedianMs(5, [&] {
            station::Station station(Displays(kDisplays), *journal, clock, platform::Millis(0));
        });
        station::Station station(Displays(kDisplays), *journal, clock, platform::Millis(0));
        std::size_t found = 0;
        const double set1Ms = MedianMs(51, [&] { found += station.Set(1).has_value(); });
        const double newestMs = MedianMs(51, [&] { found += station.Set(newest).has_value(); });
        const double allMs = MedianMs(51, [&] { found += station.Exchanges({}).size(); });
        const double displayMs = MedianMs(51, [&] {
            found += station.Exchanges({"d1", {}, {}, 100}).size();
        });
        const platform::Instant hourAgo = platform::SystemNow() - 1h;
        const double sinceMs = MedianMs(51, [&] {
            found += station.Exchanges({"", hourAgo, {}, 100}).size();
        });
        std::printf("%10lld %9.2f %9.2f %9.3f %9.3f %9.3f %9.3f %9.3f\n", static_cast<long long>(n),
                    openMs, startMs, set1Ms, newestMs, allMs, displayMs, sinceMs);
        std::fflush(stdout);
        if (found == 0 && n > 0) std::fprintf(stderr, "journal-bench : nothing found\n");
    }
    return 0;
}

int Push(const std::string& dir, int n, bool concurrent) {
    std::vector<std::unique_ptr<sim::DisplaySimulator>> sims;
    std::vector<std::string> devices;
    for (int d = 0; d < n; ++d) {
        sims.push_back(std::make_unique<sim::DisplaySimulator>());
        if (const auto started = sims.back()->Start(); !started) {
            std::fprintf(stderr, "journal-bench : %s\n", platform::Said(started.error()).c_str());
            return 1;
        }
        devices.push_back(sims.back()->DevicePath());
    }
    const std::string path = dir + "/journal-push.sqlite";
    std::filesystem::remove(path);
    auto j = journal::Journal::Open(path, journal::Journal::Mode::Write, bench::KeepEverything());
    if (!j) return 1;
    station::SystemClock clock;
    station::Station station(Displays(n, devices), **j, clock, platform::Millis(0));
    station.Start();

    std::atomic<bool> done{false};
    std::vector<double> looks;
    std::thread looker([&] {
        while (!done) {
            const auto start = Steady::now();
            const auto v = station.Displays();
            looks.push_back(Ms(Steady::now() - start));
            std::this_thread::sleep_for(1ms);
        }
    });
    std::vector<std::int64_t> ids(static_cast<std::size_t>(n));
    const PriceTexts prices{"1,899", "1,859", "", "1,659", "0,999", ""};
    auto submit = [&](int d) {
        const std::string display = "d" + std::to_string(d);
        std::int64_t id = 0;
        if (concurrent) {
            const auto s =
                station.Submit({display, wire::NameAll(prices), {}, false, wire::Origin::Api, ""});
            id = s ? s->id : 0;
        } else {
            const auto s = station.SubmitVersioned(
                {display, wire::NameAll(prices), {}, false, wire::Origin::Mqtt, "r1"});
            id = s ? s->set.id : 0;
        }
        ids[static_cast<std::size_t>(d)] = id;
    };
    auto start = Steady::now();
    if (concurrent) {
        // Every client ready first, then all let go together.
        std::atomic<bool> go{false};
        std::vector<std::thread> clients;
        for (int d = 0; d < n; ++d) {
            clients.emplace_back([&, d] {
                while (!go) std::this_thread::yield();
                submit(d);
            });
        }
        start = Steady::now();
        go = true;
        for (auto& t : clients) t.join();
    } else {
        for (int d = 0; d < n; ++d) submit(d);
    }
    const double takenMs = Ms(Steady::now() - start);
    int applied = 0;
    while (applied < n && Steady::now() - start < 120s) {
        applied = 0;
        for (const auto id : ids) {
            const auto s = station.Set(id);
            applied += s && s->set.state == wire::SetState::Applied;
        }
        if (applied < n) std::this_thread::sleep_for(5ms);
    }
    const double appliedMs = Ms(Steady::now() - start);
    done = true;
    looker.join();
    station.Stop();
    std::printf(
        "push displays=%d mode=%s taken_ms=%.1f applied=%d all_applied_ms=%.1f "
        "looks=%zu look_p50_ms=%.3f look_p99_ms=%.3f look_max_ms=%.3f\n",
        n, concurrent ? "concurrent" : "one-by-one", takenMs, applied, appliedMs, looks.size(),
        Percentile(looks, 0.5), Percentile(looks, 0.99), Percentile(looks, 1.0));
    return applied == n ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
    std::string dir = std::filesystem::temp_directory_path().string();
    std::vector<std::int64_t> sizes{0, 10'000, 100'000, 1'000'000};
    int push = 0;
    bool concurrent = false;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        if (a == "--dir" && i + 1 < argc) {
            dir = argv[++i];
        } else if (a == "--sizes" && i + 1 < argc) {
            sizes.clear();
            std::stringstream list(argv[++i]);
            for (std::string item; std::getline(list, item, ',');)
                sizes.push_back(std::stoll(item));
        } else if (a == "--push" && i + 1 < argc) {
            push = std::atoi(argv[++i]);
        } else if (a == "--concurrent") {
            concurrent = true;
        } else {
            std::fprintf(stderr,
                         "usage : journal-bench [--sizes N,...] [--dir DIR]\n"
                         "        journal-bench --push N [--concurrent] [--dir DIR]\n");
            return 2;
        }
    }
    return push > 0 ? Push(dir, push, concurrent) : Sizes(dir, sizes);
}
