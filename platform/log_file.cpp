#include "platform/log_file.h"

#include <filesystem>
#include <system_error>

#include "platform/state_dir.h"

namespace totem::platform {

namespace fs = std::filesystem;

LogFile::LogFile(std::string path, std::uintmax_t maxBytes, int keep)
    : path_(std::move(path)), maxBytes_(maxBytes), keep_(keep) {
    std::error_code ec;
    const auto size = fs::file_size(PathOfUtf8(path_), ec);
    size_ = ec ? 0 : size;
    file_.open(PathOfUtf8(path_), std::ios::app | std::ios::binary);
}

void LogFile::Rotate() {
    file_.close();
    std::error_code ec;
    fs::remove(PathOfUtf8(path_ + "." + std::to_string(keep_)), ec);
    for (int n = keep_ - 1; n >= 1; --n) {
        fs::rename(PathOfUtf8(path_ + "." + std::to_string(n)),
                   PathOfUtf8(path_ + "." + std::to_string(n + 1)), ec);
    }
    fs::rename(PathOfUtf8(path_), PathOfUtf8(path_ + ".1"), ec);
    file_.clear();
    file_.open(PathOfUtf8(path_), std::ios::app | std::ios::binary);
    size_ = 0;
}

void LogFile::Append(const std::string& line) {
    std::lock_guard lock(mutex_);
    if (size_ > 0 && size_ + line.size() > maxBytes_) Rotate();
    if (!file_.is_open()) return;
    file_.write(line.data(), static_cast<std::streamsize>(line.size()));
    file_.flush();
    if (file_) size_ += line.size();
    file_.clear();
}

}  // namespace totem::platform
