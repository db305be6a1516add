// wait-bench.exe: the CPU an exchange costs a Windows process with each
// reply wait, run under Wine by bench/wine_wait.sh against a simulated
// display on com1.
//
//   wait-bench.exe polling|sleeping N
//
// Runs N exchanges of the test prices and prints, for the whole run, the
// wall time and the process's CPU time (user + kernel), each per exchange.
#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "link/link_state.h"

namespace {

double CpuMs() {
    FILETIME created, exited, kernel, user;
    GetProcessTimes(GetCurrentProcess(), &created, &exited, &kernel, &user);
    const auto ticks = [](const FILETIME& t) {
        return (static_cast<unsigned long long>(t.dwHighDateTime) << 32) | t.dwLowDateTime;
    };
    return static_cast<double>(ticks(kernel) + ticks(user)) / 10000.0;  // 100 ns units
}

}  // namespace

int main(int argc, char** argv) {
    using namespace totem;
    if (argc != 3) {
        std::fprintf(stderr, "usage: wait-bench.exe polling|sleeping N\n");
        return 2;
    }
    const std::string wait = argv[1];
    const int count = std::atoi(argv[2]);
    if ((wait != "polling" && wait != "sleeping") || count <= 0) return 2;

    int acknowledged = 0;
    const double cpuStart = CpuMs();
    const std::uint32_t wallStart = MsClock();
    for (int i = 0; i < count; ++i) {
        LinkState link;
        link.portName = "com1";
        link.port = ResolvePortName(link.portName);
        link.baudRate = 1200;
        link.payload = "81,11172,22213,33334,44465,55596,666";
        link.replyWait = wait == "sleeping" ? ReplyWait::Sleeping : ReplyWait::Polling;
        SendTrame(link);
        if (link.result == SendResult::PortUnavailable) {
            std::fprintf(stderr, "wait-bench: com1: %s\n", link.portError.osMessage.c_str());
            return 1;
        }
        acknowledged += link.sendOk;
    }
    const double wallMs = MsClock() - wallStart;
    const double cpuMs = CpuMs() - cpuStart;
    std::printf(
        "%s exchanges=%d acknowledged=%d wall_ms_per_exchange=%.1f cpu_ms_per_exchange=%.2f\n",
        wait.c_str(), count, acknowledged, wallMs / count, cpuMs / count);
    return 0;
}
