// The system's list of block devices, read from the block-device tree
// (/sys/block) and the mount table (/proc/self/mountinfo). Both roots are
// parameters so that a test can hand in a fake tree and a fake table.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace rec::os {

inline constexpr const char* DefaultSysBlockDir = "/sys/block";
inline constexpr const char* DefaultDevDir = "/dev";
inline constexpr const char* DefaultMountInfo = "/proc/self/mountinfo";

// Whole disks: sd*, nvme*n*, vd*, mmcblk*, xvd*, hd* (not partitions, loop,
// ram, zram, dm-*, sr*).
bool IsWholeDiskName(std::string_view Name);
// Name order of the list: family first, then the rest by length and text
// (sdb before sdaa, nvme2n1 before nvme10n1).
bool BlockNameLess(std::string_view A, std::string_view B);

// The whole disks of SysBlockDir, in name order.
std::vector<std::string> ListWholeDisks(const std::string& SysBlockDir);

enum class TVolumeKind { Fixed, Removable, Floppy, CdRom };

struct TVolumeEntry {
    std::string Name;            // kernel name ("sda1", "sr0", "sdb" for a whole-disk file system)
    std::string DiskName;        // the whole disk it lies on ("sda")
    TVolumeKind Kind = TVolumeKind::Fixed;
    bool WholeDisk = false;      // a disk without partitions, used as one volume
    uint32_t PartitionNumber = 0;
    uint64_t Start512 = 0;       // start on the disk in 512-byte units
    uint64_t Size512 = 0;        // length in 512-byte units
    uint32_t LogicalBlockSize = 512;  // of the disk (validated; 512 when unknown)
    uint64_t DiskSize512 = 0;    // size of the whole disk
    std::string MountPoint;      // empty when not mounted
    std::string FileSystemType;  // the mount table's type ("vfat", "ntfs3"); empty when not mounted
    bool MountIsRoot = false;    // the mount shows the volume's root folder (not a folder bound from inside it)
};

// The volumes: partitions of every whole disk, whole disks and floppies without
// partitions, and every sr* drive, ordered by disk name and partition number.
std::vector<TVolumeEntry> ListVolumes(const std::string& SysBlockDir, std::string_view MountInfo);

struct TMountEntry {
    std::string MountPoint;
    std::string FileSystemType;
    bool Root = false;  // the volume's root folder is mounted there
};

// One line of the mount table: device numbers ("8:2"), the root of the mount
// inside its file system, the mount point, the file-system type and the source
// (octal escapes decoded).
struct TMountLine {
    std::string DevNumbers;
    std::string Root;
    std::string MountPoint;
    std::string FileSystemType;
    std::string Source;
};
std::vector<TMountLine> ParseMountInfo(std::string_view MountInfo);

// The mount of the device Major:Minor (or named DevPath) in mountinfo text; empty when none.
TMountEntry FindMount(std::string_view MountInfo, uint32_t Major, uint32_t Minor, std::string_view DevPath);
std::string FindMountPoint(std::string_view MountInfo, uint32_t Major, uint32_t Minor,
                           std::string_view DevPath);

}  // namespace rec::os
