#pragma once
// The line for programs that start a service and want its address: written
// once it serves, removed when it stops.
#include <string>

namespace totem::platform {

// Whole or not at all: a reader never sees half an address. A failure is a
// warning in the log, not a reason to stop serving.
void WriteReadyFile(const std::string& path, const std::string& url);
void RemoveReadyFile(const std::string& path);

}  // namespace totem::platform
