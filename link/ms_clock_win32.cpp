#include <windows.h>

#include "ms_clock.h"

namespace totem {

// The multimedia clock: milliseconds since Windows started, wrapping after
// 49.7 days; Deadline's unsigned differences make the wrap harmless.
std::uint32_t MsClock() { return timeGetTime(); }

}  // namespace totem
