#include "platform/ready_file.h"

#include <filesystem>
#include <fstream>

#include "cli/system_text.h"
#include "platform/log.h"

namespace totem::platform {

void WriteReadyFile(const std::string& path, const std::string& url) {
    const std::string partial = path + ".part";
    std::ofstream(partial) << url << "\n";
    std::error_code ec;
    std::filesystem::rename(partial, path, ec);
    if (ec) LogWarning(path + " : non écrit" + cli::SystemError(ec.value()));
}

void RemoveReadyFile(const std::string& path) {
    std::error_code ignored;
    std::filesystem::remove(path, ignored);
}

}  // namespace totem::platform
