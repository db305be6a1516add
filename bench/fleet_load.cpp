// The load simulator: N stations in one process, each a real station core
// (station::Station, its journal and its worker) with the real MQTT binding
// (fleet::StationBinding, its own connection to the broker), and a display
// kept in memory that acknowledges every block at once. Prints
// "accepted <station> <unix ms> <payload>" as each display takes a block,
// "online <n>" once every binding is started, and stops on SIGTERM or when
// stdin closes.
//   fleet-load --url mqtts://127.0.0.1:P --ca CA --passwords DIR --state DIR
//              [--first I] [--prefix st-] [--ramp-ms MS] [--no-spread] N
// --ramp-ms starts the stations one after the other over MS milliseconds,
// as a fleet powers on over a morning rather than in one instant;
// --no-spread makes every station wait exactly its reconnect delay, to
// measure the wave a broker's restart brings without the random spread.
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "station/clock.h"
#include "journal/journal.h"
#include "station/price_check.h"
#include "station/station.h"
#include "station_mqtt/station_binding.h"

namespace {

using namespace totem;

// What the displays took, written out by one thread so that no display
// waits on the output.
class Accepts {
public:
    void Take(const std::string& station, const std::string& payload) {
        const auto now = std::chrono::system_clock::now().time_since_epoch();
        const long long ms = std::chrono::duration_cast<std::chrono::milliseconds>(now).count();
        std::lock_guard lock(mutex_);
        lines_ += "accepted " + station + " " + std::to_string(ms) + " " + payload + "\n";
    }
    void Say(const std::string& line) {
        std::lock_guard lock(mutex_);
        lines_ += line + "\n";
    }
    void Flush() {
        std::string out;
        {
            std::lock_guard lock(mutex_);
            out.swap(lines_);
        }
        if (out.empty()) return;
        std::fwrite(out.data(), 1, out.size(), stdout);
        std::fflush(stdout);
    }

private:
    std::mutex mutex_;
    std::string lines_;
};

struct Simulated {
    std::unique_ptr<journal::Journal> journal;
    std::unique_ptr<station::Station> station;
    std::unique_ptr<fleet::StationBinding> binding;
};

int Usage() {
    std::fprintf(stderr,
                 "usage : fleet-load --url URL --ca FICHIER --passwords DOSSIER --state DOSSIER "
                 "[--first I] [--prefix P] [--ramp-ms MS] [--no-spread] N\n");
    return 2;
}

}  // namespace

int main(int argc, char** argv) {
    std::string url, ca, passwords, state, prefix = "st-";
    long first = 0, n = 0, rampMs = 0;
    bool spread = true;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        auto value = [&]() -> std::string { return i + 1 < argc ? argv[++i] : ""; };
        if (a == "--url")
            url = value();
        else if (a == "--ca")
            ca = value();
        else if (a == "--passwords")
            passwords = value();
        else if (a == "--state")
            state = value();
        else if (a == "--first")
            first = std::strtol(value().c_str(), nullptr, 10);
        else if (a == "--prefix")
            prefix = value();
        else if (a == "--ramp-ms")
            rampMs = std::strtol(value().c_str(), nullptr, 10);
        else if (a == "--no-spread")
            spread = false;
        else
            n = std::strtol(a.c_str(), nullptr, 10);
    }
    if (url.empty() || passwords.empty() || state.empty() || n < 1 || n > 100000) return Usage();

    // The signals are for the main thread alone, which waits for them.
    sigset_t stop;
    sigemptyset(&stop);
    sigaddset(&stop, SIGTERM);
    sigaddset(&stop, SIGINT);
    pthread_sigmask(SIG_BLOCK, &stop, nullptr);

    Accepts accepts;
    station::SystemClock clock;
    const station::PricePattern pattern =
        *station::PricePattern::Compile(station::kDefaultPricePattern);
    std::vector<Simulated> stations(static_cast<std::size_t>(n));
    std::filesystem::create_directories(state);
    for (long i = 0; i < n; ++i) {
        char name[64];
        std::snprintf(name, sizeof name, "%s%04ld", prefix.c_str(), first + i);
        Simulated& s = stations[static_cast<std::size_t>(i)];
        auto journal = journal::Journal::Open(state + "/" + name + ".sqlite");
        if (!journal) {
            std::fprintf(stderr, "fleet-load : %s\n", platform::Said(journal.error()).c_str());
            return 1;
        }
        s.journal = std::move(*journal);
        station::StationDisplay display{"totem", "memoire", PortPath{}, pattern,
                                        station::kDefaultPricePattern};
        display.line = [&accepts, station = std::string(name)](LinkState& link) {
            accepts.Take(station, link.payload);
            link.sendOk = 1;
            link.result = SendResult::Acknowledged;
            link.diagnosis = Diagnosis::Acknowledged;
        };
        std::vector<station::StationDisplay> displays;
        displays.push_back(std::move(display));
        s.station = std::make_unique<station::Station>(std::move(displays), *s.journal, clock,
                                                       platform::Millis(0));
        fleet::MqttSettings m;
        m.url = url;
        m.username = name;
        m.passwordFile = passwords + "/" + name + ".password";
        m.caFile = ca;
        m.spreadReconnects = spread;
        auto binding = fleet::StationBinding::Create(*s.station, m, name);
        if (!binding) {
            std::fprintf(stderr, "fleet-load : %s : %s\n", name,
                         platform::Said(binding.error()).c_str());
            return 1;
        }
        s.binding = std::move(*binding);
    }
    const auto started = std::chrono::steady_clock::now();
    for (std::size_t i = 0; i < stations.size(); ++i) {
        std::this_thread::sleep_until(started +
                                      std::chrono::milliseconds(rampMs) * static_cast<long>(i) / n);
        stations[i].station->Start();
        stations[i].binding->Start();
    }
    accepts.Say("online " + std::to_string(n));

    std::atomic<bool> done{false};
    std::thread flusher([&] {
        while (!done) {
            accepts.Flush();
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
        accepts.Flush();
    });
    // Stdin closed (the bench went) ends it as a signal does.
    std::thread reader([&] {
        char c;
        while (::read(0, &c, 1) > 0) {
        }
        ::kill(::getpid(), SIGTERM);
    });
    reader.detach();
    int signal = 0;
    sigwait(&stop, &signal);

    // Each binding says "offline" and waits for the broker to take it:
    // thirty-two at a time.
    std::vector<std::thread> stoppers;
    for (std::size_t k = 0; k < 32; ++k) {
        stoppers.emplace_back([&, k] {
            for (std::size_t i = k; i < stations.size(); i += 32) {
                stations[i].binding->Stop();
                stations[i].station->Stop();
            }
        });
    }
    for (auto& t : stoppers) t.join();
    done = true;
    flusher.join();
    return 0;
}
