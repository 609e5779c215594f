/*
 * Collects facts about the machine into plain structures. Parsing and deciding are split from
 * fetching: ParseCpuInfo, the longer GetDriveRows and IsAdminFrom take their sources as arguments,
 * while GetProcessorInfo, the short GetDriveRows and IsAdmin supply those of the running system. A
 * source that fails raises no error here; the fields it would have filled keep their defaults or
 * an earlier value.
 */
#include "platform/os/system_info.h"

#include <fcntl.h>
#include <grp.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <sys/sysinfo.h>
#include <sys/utsname.h>
#include <unistd.h>

#include <algorithm>
#include <charconv>
#include <cstdlib>

#include "platform/os/block_device_list.h"
#include "platform/os/file_system.h"

namespace rec::os {

namespace {

std::string Trim(std::string_view S) {
    while (!S.empty() && (S.front() == ' ' || S.front() == '\t')) S.remove_prefix(1);
    while (!S.empty() && (S.back() == ' ' || S.back() == '\t' || S.back() == '\r')) S.remove_suffix(1);
    return std::string(S);
}

}  // namespace

// Splits each line at its first colon and skips lines without one. The "processor" lines do double
// duty: they give the count, and they mark where the second block begins, after which descriptive
// lines are ignored.
TProcessorInfo ParseCpuInfo(std::string_view Text) {
    TProcessorInfo info;
    std::string vendor, family, model, stepping;
    int processors = 0;
    size_t start = 0;
    while (start < Text.size()) {
        size_t end = Text.find('\n', start);
        // A last line without a newline runs to the end of the text; start then passes the size
        // and ends the loop.
        if (end == std::string_view::npos) end = Text.size();
        const std::string_view line = Text.substr(start, end - start);
        start = end + 1;
        const size_t colon = line.find(':');
        if (colon == std::string_view::npos) continue;
        // Keys are padded with tabs, as in "model\t\t: 142", so they are trimmed before the exact
        // comparisons below. Those keep "model" apart from "model name".
        const std::string key = Trim(line.substr(0, colon));
        const std::string value = Trim(line.substr(colon + 1));
        if (key == "processor") {
            ++processors;
            continue;
        }
        if (processors > 1) continue;  // the first processor describes them
        if (key == "model name" && info.Name.empty()) info.Name = value;
        else if (key == "vendor_id") vendor = value;
        else if (key == "cpu family") family = value;
        else if (key == "model") model = value;
        else if (key == "stepping") stepping = value;
        else if (key == "cpu MHz" && info.SpeedHz == 0) info.SpeedHz = std::strtod(value.c_str(), nullptr) * 1e6;
    }
    info.Count = processors;
    if (!vendor.empty() || !family.empty())
        info.Identifier = Trim(vendor + " Family " + family + " Model " + model + " Stepping " + stepping);
    // Written as a negation so that NaN, which strtod accepts as input, is rejected too: its
    // comparisons are false.
    if (!(info.SpeedHz >= 0 && info.SpeedHz < 1e12)) info.SpeedHz = 0;
    return info;
}

TProcessorInfo GetProcessorInfo() {
    TProcessorInfo info = ParseCpuInfo(ReadSmallFile("/proc/cpuinfo", 4 << 20));
    // The system's own count replaces the parsed one, which stays only when sysconf fails.
    const long online = ::sysconf(_SC_NPROCESSORS_ONLN);
    if (online > 0) info.Count = int(online);
    // The highest speed the processor runs at, in kHz, where the kernel tells it.
    const std::string khz = ReadSmallFile("/sys/devices/system/cpu/cpu0/cpufreq/cpuinfo_max_freq", 64);
    uint64_t value = 0;
    // from_chars stops at the first non-digit, so a trailing newline does no harm: "3400000\n"
    // gives 3.4e9 Hz. Empty text is an error and leaves the "cpu MHz" speed in place.
    if (std::from_chars(khz.data(), khz.data() + khz.size(), value).ec == std::errc() && value > 0)
        info.SpeedHz = double(value) * 1000.0;
    return info;
}

TMemoryInfo GetMemoryInfo() {
    TMemoryInfo info;
    struct sysinfo s {};
    if (::sysinfo(&s) == 0) {
        // The totals are counts of mem_unit bytes; a zero unit is taken as one byte. Widening
        // before the multiplication avoids overflow where unsigned long has 32 bits.
        const uint64_t unit = s.mem_unit ? s.mem_unit : 1;
        info.PhysicalBytes = uint64_t(s.totalram) * unit;
        info.SwapBytes = uint64_t(s.totalswap) * unit;
    }
    return info;
}

TKernelInfo GetKernelInfo() {
    TKernelInfo info;
    struct utsname u {};
    if (::uname(&u) == 0) info = {u.sysname, u.release, u.version, u.machine};
    return info;
}

std::vector<TDriveRow> GetDriveRows(const std::string& SysBlockDir, std::string_view MountInfo) {
    std::vector<TDriveRow> rows;
    for (const TVolumeEntry& v : ListVolumes(SysBlockDir, MountInfo)) {
        TDriveRow row;
        row.Name = v.Name + (v.MountPoint.empty() ? "" : " " + v.MountPoint);
        row.Type = v.Kind == TVolumeKind::CdRom ? TDriveType::CdRom
                   : v.Kind == TVolumeKind::Fixed ? TDriveType::Fixed
                                                  : TDriveType::Removable;
        // Removable and optical drives skip this block, so their size stays unset and statvfs is
        // not called on them.
        if (row.Type == TDriveType::Fixed) {
            row.FileSystem = v.FileSystemType;
            struct statvfs st {};
            // f_blocks counts fragments, so f_frsize comes before f_bsize. Without a mount point,
            // or when statvfs fails, the device's sector count is used, unless its bytes would
            // overflow 64 bits.
            if (!v.MountPoint.empty() && ::statvfs(v.MountPoint.c_str(), &st) == 0)
                row.TotalBytes = uint64_t(st.f_blocks) * uint64_t(st.f_frsize ? st.f_frsize : st.f_bsize);
            else if (v.Size512 <= UINT64_MAX / 512)
                row.TotalBytes = v.Size512 * 512;
        }
        rows.push_back(std::move(row));
    }
    return rows;
}

std::vector<TDriveRow> GetDriveRows() {
    return GetDriveRows(DefaultSysBlockDir, ReadSmallFile(DefaultMountInfo, 4 << 20));
}

// A null array gives an empty list. "X=a=b" becomes X and "a=b"; an entry without "=" becomes a
// name with an empty value.
std::vector<std::pair<std::string, std::string>> SplitEnvironment(char** Environment) {
    std::vector<std::pair<std::string, std::string>> out;
    for (char** e = Environment; e && *e; ++e) {
        const std::string_view entry(*e);
        const size_t eq = entry.find('=');
        if (eq == std::string_view::npos) out.emplace_back(std::string(entry), std::string());
        else out.emplace_back(std::string(entry.substr(0, eq)), std::string(entry.substr(eq + 1)));
    }
    return out;
}

bool IsAdminFrom(unsigned EffectiveUid, const std::vector<unsigned>& Groups, const std::vector<unsigned>& DiskGroups,
                 bool CanOpenADisk) {
    if (EffectiveUid == 0 || CanOpenADisk) return true;
    // Group 0 is left out, so a disk owned by group root does not make its members administrators.
    return std::any_of(DiskGroups.begin(), DiskGroups.end(), [&](unsigned g) {
        return g != 0 && std::find(Groups.begin(), Groups.end(), g) != Groups.end();
    });
}

bool IsAdmin() {
    // getgroups may leave out the effective group, so it is put in first. If getgroups fails, n is
    // -1 and this is the sole entry.
    std::vector<unsigned> groups{unsigned(::getegid())};
    gid_t list[256];
    const int n = ::getgroups(256, list);
    for (int i = 0; i < n; ++i) groups.push_back(unsigned(list[i]));
    std::vector<unsigned> diskGroups;
    bool canOpen = false;
    for (const std::string& disk : ListWholeDisks(DefaultSysBlockDir)) {
        const std::string path = std::string(DefaultDevDir) + "/" + disk;
        struct stat st {};
        // A device's group counts only when its mode lets the group read; otherwise membership
        // would prove nothing.
        if (::stat(path.c_str(), &st) == 0 && S_ISBLK(st.st_mode) && (st.st_mode & S_IRGRP))
            diskGroups.push_back(unsigned(st.st_gid));
        // One successful open settles the question, but the loop goes on collecting groups.
        if (!canOpen) {
            const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
            if (fd >= 0) {
                canOpen = true;
                ::close(fd);
            }
        }
    }
    if (const group* g = ::getgrnam("disk")) diskGroups.push_back(unsigned(g->gr_gid));
    return IsAdminFrom(unsigned(::geteuid()), groups, diskGroups, canOpen);
}

}  // namespace rec::os
