/*
 * Sorts the entries of the mount table into system mounts, kept as device numbers, and all others,
 * kept as mount points. The table is parsed once in the constructor; the queries use only what was
 * stored, so a mount made later shows up only in a new object.
 */
#include "mailreader/system_mounts.h"

#include <sys/sysmacros.h>

#include <algorithm>
#include <cstdio>

#include "platform/os/block_device_list.h"
#include "platform/os/file_system.h"

namespace rec::mail {

namespace {

constexpr std::string_view kKernelFileSystems[] = {
    "proc",     "sysfs",      "devtmpfs", "devpts",  "debugfs",   "tracefs", "securityfs", "cgroup",
    "cgroup2",  "pstore",     "bpf",      "efivarfs", "configfs", "fusectl", "mqueue",     "binfmt_misc",
    "hugetlbfs", "autofs",    "nsfs",     "rpc_pipefs", "selinuxfs"};

// path is folder or lies below it.
bool Within(std::string_view path, std::string_view folder) {
    // The root needs its own case: the general test would look for a second slash and refuse
    // "/home".
    if (folder == "/") return !path.empty() && path.front() == '/';
    // The slash after the prefix keeps "/runner" from counting as below "/run".
    return path.compare(0, folder.size(), folder) == 0 && (path.size() == folder.size() || path[folder.size()] == '/');
}

// The longest mount table the search reads.
constexpr size_t kMaxMountTable = size_t{4} << 20;

}  // namespace

bool IsSystemMount(std::string_view fileSystemType, std::string_view mountPoint) {
    if (std::find(std::begin(kKernelFileSystems), std::end(kKernelFileSystems), fileSystemType) !=
        std::end(kKernelFileSystems))
        return true;
    // Memory file systems can hold a user's files too, so they count as system mounts only below
    // the four folders here: a tmpfs on /run/lock does, one on /tmp does not.
    if (fileSystemType != "tmpfs" && fileSystemType != "ramfs") return false;
    for (std::string_view root : {"/run", "/dev", "/sys", "/proc"})
        if (Within(mountPoint, root)) return true;
    return false;
}

TSystemMounts::TSystemMounts(std::string_view mountInfo) {
    for (const os::TMountLine& line : os::ParseMountInfo(mountInfo)) {
        if (line.MountPoint.empty()) continue;
        if (IsSystemMount(line.FileSystemType, line.MountPoint)) {
            unsigned major = 0, minor = 0;
            char end = 0;
            // The extra %c catches trailing characters: "0:21" fills two fields and is accepted,
            // "0:21x" fills three and is left out.
            if (std::sscanf(line.DevNumbers.c_str(), "%u:%u%c", &major, &minor, &end) == 2)
                SystemDevices.insert(makedev(major, minor));
        } else {
            OtherMountPoints.push_back(line.MountPoint);
        }
    }
}

TSystemMounts TSystemMounts::OfThisSystem() {
    return TSystemMounts(os::ReadSmallFile(os::DefaultMountInfo, kMaxMountTable));
}

bool TSystemMounts::IsSystemDevice(dev_t device) const { return SystemDevices.count(device) != 0; }

// Gives the first mounts met on the way down from folder, without those that lie behind another.
// With mounts on /home, /home/ann and /mnt, the folder "/" gives /home and /mnt; /home/ann is left
// to a search that starts at /home.
std::vector<std::string> TSystemMounts::MountsReachedBelow(const std::string& folder) const {
    std::vector<std::string> reached;
    for (const std::string& point : OtherMountPoints) {
        if (point == folder || !Within(point, folder)) continue;
        const bool behindAnother = std::any_of(OtherMountPoints.begin(), OtherMountPoints.end(), [&](const std::string& other) {
            // The folder itself does not count as being in between, or a folder that is a mount
            // point would hide every mount below it.
            return other != point && other != folder && Within(other, folder) && Within(point, other);
        });
        // A mount point can appear in the table more than once, when one mount covers another; it
        // is returned once.
        if (!behindAnother && std::find(reached.begin(), reached.end(), point) == reached.end()) reached.push_back(point);
    }
    return reached;
}

}  // namespace rec::mail
