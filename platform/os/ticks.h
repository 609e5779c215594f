// Monotonic millisecond tick count (the system's GetTickCount).
#pragma once

#include <cstdint>

namespace rec::os {

// Milliseconds since an arbitrary fixed point; never goes back.
uint64_t GetTickCount();

}  // namespace rec::os
