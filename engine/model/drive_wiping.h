// Wiping: which items may be wiped, and where the volume that holds them is
// mounted. Only live files and folders under "Root" of a drive detected on a
// mounted volume ("drive letter") qualify; everything else is refused.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace rec {

class TCustomDrive;
class TCustomItem;

inline constexpr uint32_t WipeBufferSize = 2097152;

// The mount point of the drive's volume; empty when the drive lies on no
// volume of this machine or the volume is not mounted.
std::string WipeMountPoint(const TCustomDrive& Drive);
// Why the drive's items cannot be wiped (translated), empty when they can.
std::string WipeDriveRefusal(const TCustomDrive& Drive);
// Why Item cannot be wiped (the drive's refusal first), empty when it can.
std::string WipeItemRefusal(const TCustomDrive& Drive, const TCustomItem& Item);
// The names from the mount point down to Item (the folders below "Root",
// then Item's own name); empty when Item does not lie under "Root".
std::vector<std::string> WipePathNames(const TCustomDrive& Drive, const TCustomItem& Item);

}  // namespace rec
