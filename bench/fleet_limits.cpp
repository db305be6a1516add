/*
 * Raises the process's open-file limit, reads the kernel's thread and port limits, and compares a
 * planned load with them. The limits are gathered once into a MachineLimits, which is then printed
 * or checked without touching the system again. A limit that could not be read stays 0, so the
 * check refuses the load.
 */
#include "bench/fleet_limits.h"

#include <sys/resource.h>

#include <fstream>

namespace totem::bench {
namespace {

long ReadLong(const char* path, int field = 0) {
    std::ifstream in(path);
    long v = 0;
    for (int i = 0; i <= field && (in >> v); ++i) {
    }
    return v;
}

}  // namespace

MachineLimits RaiseAndReadLimits() {
    MachineLimits m;
    rlimit r{};
    if (::getrlimit(RLIMIT_NOFILE, &r) == 0) {
        r.rlim_cur = r.rlim_max;
        ::setrlimit(RLIMIT_NOFILE, &r);
        ::getrlimit(RLIMIT_NOFILE, &r);
        // Taken from the second getrlimit, so if the raise is refused this holds the soft limit
        // still in force.
        m.openFiles = static_cast<long>(r.rlim_cur);
        m.openFilesHard = static_cast<long>(r.rlim_max);
    }
    m.pidMax = ReadLong("/proc/sys/kernel/pid_max");
    m.threadsMax = ReadLong("/proc/sys/kernel/threads-max");
    std::ifstream range("/proc/sys/net/ipv4/ip_local_port_range");
    long low = 0, high = 0;
    // Both ends of the range are usable, hence the + 1: 32768 to 60999 gives 28232 ports.
    if (range >> low >> high) m.ephemeralPorts = high - low + 1;
    return m;
}

std::string LimitsLine(const MachineLimits& m) {
    return "limits open-files " + std::to_string(m.openFiles) + " (hard " +
           std::to_string(m.openFilesHard) + ") pid_max " + std::to_string(m.pidMax) +
           " threads-max " + std::to_string(m.threadsMax) + " ephemeral-ports " +
           std::to_string(m.ephemeralPorts);
}

// Tests files, then threads, then ports, and names only the first limit exceeded; a need equal to
// its limit passes.
std::string WhatStops(const MachineLimits& m, long connections, long filesEach, long sources,
                      long threads) {
    // A few dozen for the process itself (its libraries, its output).
    const long files = connections * filesEach + 64;
    // 500 connections of 12 files each need 6064.
    if (files > m.openFiles)
        return "open files: " + std::to_string(files) + " needed, the hard limit is " +
               std::to_string(m.openFilesHard) + " (more processes, or a higher hard limit)";
    if (threads > m.pidMax || threads > m.threadsMax)
        return "threads: " + std::to_string(threads) + " needed, pid_max " +
               std::to_string(m.pidMax) + ", threads-max " + std::to_string(m.threadsMax);
    if (connections > m.ephemeralPorts * sources)
        return "ephemeral ports: " + std::to_string(connections) + " connections to one port, " +
               std::to_string(m.ephemeralPorts) + " ports per source address, " +
               std::to_string(sources) + " source address(es) (--sources 127.0.0.2,...)";
    return {};
}

}  // namespace totem::bench
