#pragma once
// What the system says of this process, for /metrics. A figure the system
// does not give is left out.
#include <optional>

namespace totem::platform {

struct ProcessStats {
    std::optional<double> residentBytes;
    std::optional<double> virtualBytes;
    std::optional<double> cpuSeconds;  // user and system
    std::optional<double> openFds;
    std::optional<double> maxFds;
};

ProcessStats ReadProcessStats();

}  // namespace totem::platform
