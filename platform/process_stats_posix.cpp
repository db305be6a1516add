#include <sys/resource.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "platform/process_stats.h"

namespace totem::platform {

ProcessStats ReadProcessStats() {
    ProcessStats s;
    const double page = static_cast<double>(::sysconf(_SC_PAGESIZE));
    if (std::ifstream statm("/proc/self/statm"); statm) {
        double size = 0, resident = 0;
        if (statm >> size >> resident) {
            s.virtualBytes = size * page;
            s.residentBytes = resident * page;
        }
    }
    if (std::ifstream stat("/proc/self/stat"); stat) {
        std::string line;
        std::getline(stat, line);
        // The command's name, in parentheses, may hold blanks: count the
        // fields from the last ')'; utime and stime are fields 14 and 15.
        const auto close = line.rfind(')');
        if (close != std::string::npos) {
            std::istringstream rest(line.substr(close + 2));
            std::string field;
            double utime = 0, stime = 0;
            for (int i = 3; i < 14 && rest >> field; ++i) {
            }
            if (rest >> utime >> stime)
                s.cpuSeconds = (utime + stime) / static_cast<double>(::sysconf(_SC_CLK_TCK));
        }
    }
    std::error_code ec;
    double fds = 0;
    for (std::filesystem::directory_iterator i("/proc/self/fd", ec), end; !ec && i != end;
         i.increment(ec))
        ++fds;
    if (!ec) s.openFds = fds - 1;  // less the one that lists them
    rlimit limit{};
    if (::getrlimit(RLIMIT_NOFILE, &limit) == 0 && limit.rlim_cur != RLIM_INFINITY)
        s.maxFds = static_cast<double>(limit.rlim_cur);
    return s;
}

}  // namespace totem::platform
