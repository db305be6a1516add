#pragma once
// A thread's name as top, ps and a debugger show it ("d:route", "http").
#include <string>

namespace totem::platform {

// Names the calling thread; longer names are cut to what the system keeps
// (15 bytes on Linux).
void SetThreadName(const std::string& name);

}  // namespace totem::platform
