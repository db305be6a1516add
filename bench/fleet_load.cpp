// The load simulator: N stations in one process on a few threads (--threads
// MQTT loops, fleet::MqttLoop), each a real station core (station::Station,
// its journal and its worker) with the real MQTT binding
// (fleet::StationBinding, its own connection to the broker, its passes on
// its loop's thread), and a display kept in memory that acknowledges every
// block at once. Prints "accepted <station> <unix ms> <payload>" as each
// display takes a block, "online <n>" once every binding is started,
// "connected <n>" once every connection is up, and stops on SIGTERM or when
// stdin closes.
//   fleet-load --url mqtt://127.0.0.1:P --passwords DIR --state DIR
//              [--first I] [--prefix st-] [--ramp-ms MS] [--no-spread]
//              [--threads T] [--sources 127.0.0.2,...] [--journal-memory] N
// --bare: the peer instead, N bare subscribers of the same broker (the same
// accounts, each subscribed to its station's desired sets as the binding
// is), printing "received <station> <unix ms> <payload>" for each message;
// with --user and --filter, one account's subscriber to any filter (head
// office's, to see the desired messages leave the broker).
// --ramp-ms starts the stations one after the other over MS milliseconds,
// as a fleet powers on over a morning rather than in one instant;
// --no-spread makes every station wait exactly its reconnect delay, to
// measure the wave a broker's restart brings without the random spread;
// --journal-memory keeps each journal in memory (SQLite's shared cache), not
// on a disk, and says so. The process raises its open files to the hard
// limit and says what the machine's limits stop, before it starts.
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "bench/fleet_limits.h"
#include "fleet/mqtt_loop.h"
#include "journal/journal.h"
#include "station/clock.h"
#include "station/price_check.h"
#include "station/station.h"
#include "station_mqtt/station_binding.h"
#include "wire/topics.h"

namespace {

using namespace totem;

// What the displays took, written out by one thread so that no display
// waits on the output.
class Accepts {
public:
    void Take(const char* what, const std::string& station, const std::string& payload) {
        const auto now = std::chrono::system_clock::now().time_since_epoch();
        const long long ms = std::chrono::duration_cast<std::chrono::milliseconds>(now).count();
        std::lock_guard lock(mutex_);
        lines_ +=
            std::string(what) + " " + station + " " + std::to_string(ms) + " " + payload + "\n";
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
    std::unique_ptr<fleet::MqttClient> bare;  // --bare: the peer, alone
};

struct Options {
    std::string url, passwords, state, prefix = "st-", user, filter;
    std::vector<std::string> sources;
    long first = 0, n = 0, rampMs = 0, threads = 4;
    bool spread = true, bare = false, memoryJournal = false;
};

int Usage() {
    std::fprintf(stderr,
                 "usage : fleet-load --url URL --passwords DOSSIER [--state DOSSIER] [--first I] "
                 "[--prefix P] [--ramp-ms MS] [--no-spread] [--threads T] [--sources A,B] "
                 "[--journal-memory] [--bare [--user U --filter F]] N\n");
    return 2;
}

std::vector<std::string> Split(const std::string& text) {
    std::vector<std::string> out;
    std::stringstream in(text);
    for (std::string item; std::getline(in, item, ',');)
        if (!item.empty()) out.push_back(item);
    return out;
}

std::string StationName(const Options& o, long i) {
    char name[64];
    std::snprintf(name, sizeof name, "%s%04ld", o.prefix.c_str(), o.first + i);
    return name;
}

fleet::MqttSettings SettingsFor(const Options& o, const std::string& user, long i) {
    fleet::MqttSettings m;
    m.url = o.url;
    m.username = user;
    m.passwordFile = o.passwords + "/" + user + ".password";
    m.spreadReconnects = o.spread;
    if (!o.sources.empty())
        m.bindAddress = o.sources[static_cast<std::size_t>(i) % o.sources.size()];
    return m;
}

// A whole station: its journal, its core with a display in memory, its
// binding on `loop`.
std::string MakeStation(const Options& o, long i, Simulated& s, Accepts& accepts,
                        station::Clock& clock, const station::PricePattern& pattern,
                        fleet::MqttLoop& loop) {
    const std::string name = StationName(o, i);
    journal::JournalOptions jo;
    std::string path = o.state + "/" + name + ".sqlite";
    if (o.memoryJournal) {
        jo.keyFile = o.state + "/" + name + ".key";
        path = "file:" + name + "?mode=memory&cache=shared";
    }
    auto journal = journal::Journal::Open(path, journal::Journal::Mode::Write, jo);
    if (!journal) return platform::Said(journal.error());
    s.journal = std::move(*journal);
    station::StationDisplay display{"totem", "memoire", PortPath{}, pattern,
                                    station::kDefaultPricePattern};
    display.line = [&accepts, name](LinkState& link) {
        accepts.Take("accepted", name, link.payload);
        link.sendOk = 1;
        link.result = SendResult::Acknowledged;
        link.diagnosis = Diagnosis::Acknowledged;
    };
    std::vector<station::StationDisplay> displays;
    displays.push_back(std::move(display));
    s.station = std::make_unique<station::Station>(std::move(displays), *s.journal, clock,
                                                   platform::Millis(0));
    auto binding =
        fleet::StationBinding::Create(*s.station, SettingsFor(o, name, i), name, {}, {}, &loop);
    if (!binding) return platform::Said(binding.error());
    s.binding = std::move(*binding);
    return {};
}

// The peer: the station's account subscribed as its binding subscribes, and
// nothing else.
std::string MakeBare(const Options& o, long i, Simulated& s, Accepts& accepts,
                     fleet::MqttLoop& loop) {
    const std::string name = o.user.empty() ? StationName(o, i) : o.user;
    const std::string filter = o.filter.empty() ? wire::StationDesiredFilter(name) : o.filter;
    const fleet::MqttSettings m = SettingsFor(o, name, i);
    const auto login = fleet::CheckMqttSettings(m);
    if (!login) return platform::Said(login.error());
    fleet::MqttClient::Handlers h;
    // QoS 1 as the binding; at QoS 0 for another filter, as head office
    // follows the tree.
    const int qos = o.filter.empty() ? 1 : 0;
    h.connected = [filter, qos](fleet::MqttClient& c) { c.Subscribe(filter, qos); };
    h.message = [&accepts](const fleet::MqttMessage& msg) {
        const auto topic = wire::ParseTopic(msg.topic);
        accepts.Take("received", topic ? topic->station : msg.topic, msg.payload);
    };
    auto c = fleet::MqttClient::Create(
        fleet::OptionsFrom(m, *login, "bare-" + std::to_string(o.first + i) + "-" + name), h,
        &loop);
    if (!c) return platform::Said(c.error());
    s.bare = std::move(*c);
    return {};
}

bool Parse(int argc, char** argv, Options& o) {
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        auto value = [&]() -> std::string { return i + 1 < argc ? argv[++i] : ""; };
        auto number = [&] { return std::strtol(value().c_str(), nullptr, 10); };
        if (a == "--url")
            o.url = value();
        else if (a == "--passwords")
            o.passwords = value();
        else if (a == "--state")
            o.state = value();
        else if (a == "--first")
            o.first = number();
        else if (a == "--prefix")
            o.prefix = value();
        else if (a == "--ramp-ms")
            o.rampMs = number();
        else if (a == "--threads")
            o.threads = number();
        else if (a == "--sources")
            o.sources = Split(value());
        else if (a == "--user")
            o.user = value();
        else if (a == "--filter")
            o.filter = value();
        else if (a == "--no-spread")
            o.spread = false;
        else if (a == "--bare")
            o.bare = true;
        else if (a == "--journal-memory")
            o.memoryJournal = true;
        else if (!a.empty() && a[0] != '-')
            o.n = std::strtol(a.c_str(), nullptr, 10);
        else
            return false;
    }
    return !o.url.empty() && !o.passwords.empty() && (o.bare || !o.state.empty()) && o.n >= 1 &&
           o.n <= 100000 && o.threads >= 1 && o.threads <= 64;
}

}  // namespace

int main(int argc, char** argv) {
    Options o;
    if (!Parse(argc, argv, o)) return Usage();

    // The signals are for the main thread alone, which waits for them.
    sigset_t stop;
    sigemptyset(&stop);
    sigaddset(&stop, SIGTERM);
    sigaddset(&stop, SIGINT);
    pthread_sigmask(SIG_BLOCK, &stop, nullptr);

    Accepts accepts;
    const bench::MachineLimits limits = bench::RaiseAndReadLimits();
    accepts.Say(bench::LimitsLine(limits));
    // Per station: its connection and libmosquitto's pair of wake-up
    // sockets; the journal's file, its log and shared memory, for the
    // writer and a reader or two. Threads: the display's worker and the
    // journal's writer.
    const long files = o.bare || o.memoryJournal ? 3 : 12;
    const long threads = (o.bare ? 0 : 2 * o.n) + o.threads + 4;
    const std::string stops = bench::WhatStops(
        limits, o.n, files, std::max<long>(1, static_cast<long>(o.sources.size())), threads);
    if (!stops.empty()) {
        accepts.Say("stopped " + stops);
        accepts.Flush();
        return 3;
    }
    accepts.Say(std::string("mode ") + (o.bare ? "bare subscribers" : "stations") +
                (o.bare            ? ""
                 : o.memoryJournal ? ", journals in memory (not on a disk)"
                                   : ", journals in files") +
                ", " + std::to_string(o.threads) + " MQTT threads");

    std::vector<std::unique_ptr<fleet::MqttLoop>> loops;
    for (long t = 0; t < o.threads; ++t) {
        auto loop = fleet::MqttLoop::Create();
        if (!loop) {
            std::fprintf(stderr, "fleet-load : %s\n", platform::Said(loop.error()).c_str());
            return 1;
        }
        (*loop)->Start();
        loops.push_back(std::move(*loop));
    }

    station::SystemClock clock;
    const station::PricePattern pattern =
        *station::PricePattern::Compile(station::kDefaultPricePattern);
    std::vector<Simulated> stations(static_cast<std::size_t>(o.n));
    if (!o.state.empty()) std::filesystem::create_directories(o.state);
    for (long i = 0; i < o.n; ++i) {
        Simulated& s = stations[static_cast<std::size_t>(i)];
        fleet::MqttLoop& loop = *loops[static_cast<std::size_t>(i % o.threads)];
        const std::string failed = o.bare ? MakeBare(o, i, s, accepts, loop)
                                          : MakeStation(o, i, s, accepts, clock, pattern, loop);
        if (!failed.empty()) {
            std::fprintf(stderr, "fleet-load : %s : %s\n", StationName(o, i).c_str(),
                         failed.c_str());
            return 1;
        }
    }
    std::atomic<bool> done{false};
    std::thread flusher([&] {
        while (!done) {
            accepts.Flush();
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
        accepts.Flush();
    });
    const auto started = std::chrono::steady_clock::now();
    for (std::size_t i = 0; i < stations.size(); ++i) {
        std::this_thread::sleep_until(started + std::chrono::milliseconds(o.rampMs) *
                                                    static_cast<long>(i) / o.n);
        if (stations[i].bare) {
            stations[i].bare->Start();
        } else {
            stations[i].station->Start();
            stations[i].binding->Start();
        }
    }
    accepts.Say("online " + std::to_string(o.n));

    // Stdin closed (the bench went) ends it as a signal does.
    std::thread reader([&] {
        char c;
        while (::read(0, &c, 1) > 0) {
        }
        ::kill(::getpid(), SIGTERM);
    });
    reader.detach();
    std::thread counter([&] {
        for (;;) {
            std::size_t up = 0;
            for (const auto& s : stations)
                up += s.bare ? s.bare->Connected()
                             : s.binding->Link().state == fleet::MqttLink::State::Connected;
            if (up == stations.size()) {
                accepts.Say("connected " + std::to_string(up));
                return;
            }
            if (done) return;
            std::this_thread::sleep_for(std::chrono::milliseconds(200));
        }
    });
    int signal = 0;
    sigwait(&stop, &signal);

    // Each binding says "offline" and waits for the broker to take it:
    // thirty-two at a time.
    std::vector<std::thread> stoppers;
    for (std::size_t k = 0; k < 32; ++k) {
        stoppers.emplace_back([&, k] {
            for (std::size_t i = k; i < stations.size(); i += 32) {
                if (stations[i].bare) {
                    stations[i].bare->Stop();
                    continue;
                }
                stations[i].binding->Stop();
                stations[i].station->Stop();
            }
        });
    }
    for (auto& t : stoppers) t.join();
    done = true;
    counter.join();
    flusher.join();
    for (auto& s : stations) {
        s.binding.reset();
        s.bare.reset();
    }
    for (auto& l : loops) l->Stop();
    return 0;
}
