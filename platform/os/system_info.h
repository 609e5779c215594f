// Facts about the machine from the system's own sources: the processor table
// (/proc/cpuinfo, the cpufreq tree), the memory counters (sysinfo), the
// kernel's name and version (uname), the volumes (the block-device list and
// statvfs) and the process environment. The administrator test answers
// whether this user may read the block devices. Sources are parameters where
// a test hands in its own text.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace rec::os {

struct TProcessorInfo {
    int Count = 0;           // online processors
    std::string Name;        // "model name"; "" when the table gives none
    std::string Identifier;  // vendor, family, model and stepping
    double SpeedHz = 0;      // 0 when unknown
};

// From the text of /proc/cpuinfo (the first processor's lines).
TProcessorInfo ParseCpuInfo(std::string_view CpuInfo);
TProcessorInfo GetProcessorInfo();

struct TMemoryInfo {
    uint64_t PhysicalBytes = 0;
    uint64_t SwapBytes = 0;
};
TMemoryInfo GetMemoryInfo();

struct TKernelInfo {
    std::string System;   // "Linux"
    std::string Release;  // "6.1.0-13-amd64"
    std::string Version;  // the build text
    std::string Machine;  // "x86_64"
};
TKernelInfo GetKernelInfo();

enum class TDriveType { Fixed, Removable, CdRom };

struct TDriveRow {
    std::string Name;        // device name and mount point
    std::string FileSystem;  // "" for removable and optical drives
    std::optional<uint64_t> TotalBytes;  // none for removable and optical drives
    TDriveType Type = TDriveType::Fixed;
};
// The volumes of the block-device list, with the file system and size of
// each mounted fixed volume (statvfs) or the volume's own size when unmounted.
std::vector<TDriveRow> GetDriveRows(const std::string& SysBlockDir, std::string_view MountInfo);
std::vector<TDriveRow> GetDriveRows();

// Each entry of the environment split at its first "=".
std::vector<std::pair<std::string, std::string>> SplitEnvironment(char** Environment);

// May this user read the block devices? True for the superuser, for a member
// of the group that owns the disks (by the device files' group), and when a
// whole disk of the list can be opened for reading.
bool IsAdmin();
// The same decided from given facts (tests).
bool IsAdminFrom(unsigned EffectiveUid, const std::vector<unsigned>& Groups, const std::vector<unsigned>& DiskGroups,
                 bool CanOpenADisk);

}  // namespace rec::os
