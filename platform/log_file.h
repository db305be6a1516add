#pragma once
// A log file that never outgrows its bound: past maxBytes it becomes NAME.1
// (NAME.1 becomes NAME.2, and so on), the oldest beyond `keep` goes, and a
// new NAME starts. For the Windows service, whose stderr nobody reads.
#include <cstdint>
#include <fstream>
#include <mutex>
#include <string>

namespace totem::platform {

class LogFile {
public:
    LogFile(std::string path, std::uintmax_t maxBytes, int keep);
    LogFile(const LogFile&) = delete;
    LogFile& operator=(const LogFile&) = delete;

    // One line (its "\n" included). A line that cannot be written is lost:
    // the log must never stop the service.
    void Append(const std::string& line);

private:
    void Rotate();

    const std::string path_;
    const std::uintmax_t maxBytes_;
    const int keep_;
    std::mutex mutex_;
    std::ofstream file_;
    std::uintmax_t size_ = 0;
};

}  // namespace totem::platform
