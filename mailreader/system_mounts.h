// The system's own mounts, which neither the mailbox search nor the drive
// boxes look into: the kernel's virtual file systems (proc, sysfs, devtmpfs,
// devpts, cgroup and the like) and the memory file systems the system keeps
// for itself under /run, /dev, /sys and /proc (the tmpfs of /run, /run/lock,
// /run/user/N, /dev/shm). Volumes mounted below them, such as the USB sticks
// the desktop mounts at /run/media/USER/NAME, are not system mounts.
#pragma once

#include <sys/types.h>

#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace rec::mail {

bool IsSystemMount(std::string_view fileSystemType, std::string_view mountPoint);

// The mounts of a mount table (/proc/self/mountinfo text) as the search needs
// them: which devices are system mounts, and where the other mounts are.
class TSystemMounts {
public:
    TSystemMounts() = default;
    explicit TSystemMounts(std::string_view mountInfo);
    // The mount table of this process.
    static TSystemMounts OfThisSystem();

    // A folder on this device lies on a system mount.
    bool IsSystemDevice(dev_t device) const;
    // The mount points of the other mounts strictly below folder that are
    // reached only through system mounts (no other such mount point lies
    // between folder and them), in table order.
    std::vector<std::string> MountsReachedBelow(const std::string& folder) const;

private:
    std::set<dev_t> SystemDevices;
    std::vector<std::string> OtherMountPoints;
};

}  // namespace rec::mail
