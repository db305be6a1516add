#pragma once
// What the machine allows a load of many connections: the open files this
// process may raise itself to, the kernel's threads and pids, the ephemeral
// ports of one source address.
#include <string>

namespace totem::bench {

struct MachineLimits {
    long openFiles = 0;  // the soft limit, once raised to the hard one
    long openFilesHard = 0;
    long pidMax = 0;          // kernel.pid_max: threads count
    long threadsMax = 0;      // kernel.threads-max
    long ephemeralPorts = 0;  // net.ipv4.ip_local_port_range: per source address and broker port
};

// Raises RLIMIT_NOFILE to its hard limit and reads the others.
MachineLimits RaiseAndReadLimits();
std::string LimitsLine(const MachineLimits& m);

// Why `connections` connections, each taking `filesEach` descriptors of
// this process, from `sources` source addresses cannot be held here; empty
// when they can.
std::string WhatStops(const MachineLimits& m, long connections, long filesEach, long sources,
                      long threads);

}  // namespace totem::bench
