#include "platform/lean_heap.h"

namespace totem::platform {

// The Windows heap gives large blocks back to the system when they are
// freed, and has no heap per thread to bound.
void KeepHeapLean() {}

}  // namespace totem::platform
