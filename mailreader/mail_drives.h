// The drives of the drive boxes: the system's mounted volumes by kind
// (removable, fixed, network, optical, RAM), each shown by its mount point
// and its label (a network drive by the share it comes from).
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "platform/os/block_device_list.h"

namespace rec::mail {

enum class TMailDriveKind { Removable, Fixed, Network, CdRom, Ram };

struct TMailDrive {
    TMailDriveKind Kind = TMailDriveKind::Fixed;
    std::string Root;  // the mount point
    std::string Text;  // as the box shows it
};

// The kinds a drive box shows (all by default).
struct TDriveKinds {
    bool Floppy = true;  // removable drives
    bool Fixed = true;
    bool Network = true;
    bool CDROM = true;
    bool RAM = true;
    bool Shows(TMailDriveKind kind) const;
};

// The drives of a mount table: block-device mounts by the kind of their
// volume (fixed when the volume list does not know it), network file systems,
// RAM file systems outside the system's own folders, and "/" always (fixed).
// The system's own mounts (system_mounts.h) are left out, the volumes mounted
// below them are not; each mount point appears once. labelOf gives a device's label ("" when
// none).
std::vector<TMailDrive> ListMailDrives(std::string_view mountInfo, const std::vector<os::TVolumeEntry>& volumes,
                                       const TDriveKinds& kinds,
                                       std::string (*labelOf)(const std::string& devicePath) = nullptr);

// The drives of this system (the mount table, the block-device list and the
// labels of /dev/disk/by-label).
std::vector<TMailDrive> SystemMailDrives(const TDriveKinds& kinds);

}  // namespace rec::mail
