// The fleet benchmark's displays: N simulated displays, each on its own
// pseudo-terminal, in one process so that 500 of them cost 500 threads and no
// more. Prints "display <i> <device>" for each, then "ready"; when stdin
// closes, prints "accepted <i> <unix ms> <payload>" for every block a display
// acknowledged, in the order they came, and ends.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "link/control_chars.h"
#include "sim/display_sim.h"

namespace {

struct Accepted {
    std::size_t display;
    long long unixMs;
    std::string payload;
};

}  // namespace

int main(int argc, char** argv) {
    const long n = argc > 1 ? std::strtol(argv[1], nullptr, 10) : 0;
    if (n < 1 || n > 10000) {
        std::fprintf(stderr, "usage : fleet-displays N (1 à 10000)\n");
        return 2;
    }
    std::mutex mutex;
    std::vector<Accepted> accepted;
    std::vector<std::string> lastBlock(static_cast<std::size_t>(n));
    std::vector<std::unique_ptr<totem::sim::DisplaySimulator>> displays;
    for (std::size_t i = 0; i < static_cast<std::size_t>(n); ++i) {
        auto d = std::make_unique<totem::sim::DisplaySimulator>();
        // The moment the ACK to a sound block is written is the moment the
        // sign would change.
        d->SetListener([&, i](const totem::sim::Event& e) {
            std::lock_guard lock(mutex);
            if (e.kind == totem::sim::Event::BlockReceived) {
                lastBlock[i] = e.bccOk && e.headerOk ? e.payload : std::string();
            } else if (e.kind == totem::sim::Event::Replied && e.byte == totem::ACK &&
                       !lastBlock[i].empty()) {
                const auto now = std::chrono::system_clock::now().time_since_epoch();
                accepted.push_back(
                    {i, std::chrono::duration_cast<std::chrono::milliseconds>(now).count(),
                     lastBlock[i]});
                lastBlock[i].clear();
            }
        });
        if (const auto started = d->Start(); !started) {
            std::fprintf(stderr, "fleet-displays : %s\n",
                         totem::platform::Said(started.error()).c_str());
            return 1;
        }
        std::printf("display %zu %s\n", i, d->DevicePath().c_str());
        displays.push_back(std::move(d));
    }
    std::printf("ready\n");
    std::fflush(stdout);

    for (std::string line; std::getline(std::cin, line);) {
    }
    std::lock_guard lock(mutex);
    for (const auto& a : accepted)
        std::printf("accepted %zu %lld %s\n", a.display, a.unixMs, a.payload.c_str());
    std::fflush(stdout);
    std::_Exit(0);  // 500 display threads need no orderly goodbye
}
