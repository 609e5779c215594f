// The one call the drive selection makes to scan a device for lost drives:
// Quick looks for boot sectors where partitions may start, the full scan reads
// every sector of First..Last (a range already checked against the device).
#pragma once

#include <cstdint>

namespace rec {

class TDevice;

// True when the scan ran; False (with a message shown) when it could not.
bool ScanDeviceForLostDrives(TDevice& Device, uint64_t First, uint64_t Last, bool Quick);

}  // namespace rec
