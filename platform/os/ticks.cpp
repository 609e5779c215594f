/*
 * Turns the monotonic clock into whole milliseconds: 2 s and 345678901 ns give 2345.
 */
#include "platform/os/ticks.h"

#include <ctime>

namespace rec::os {

uint64_t GetTickCount() {
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<uint64_t>(ts.tv_sec) * 1000u + static_cast<uint64_t>(ts.tv_nsec) / 1000000u;
}

}  // namespace rec::os
