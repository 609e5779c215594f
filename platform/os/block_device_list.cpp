/*
 * Builds the list of disks and volumes by walking a sysfs-style folder tree and matching each
 * device against mount table text. Folder names are filtered first, then sorted, because directory
 * order is arbitrary. Each accepted disk yields its partitions, or one entry for itself when it
 * has none to list, and each entry is joined to a mount by device number or, failing that, by
 * source path. Values that cannot be read fall back to defaults or drop the partition, so a bad
 * entry does not stop the listing.
 */
#include "platform/os/block_device_list.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

#include "platform/os/block_device.h"
#include "platform/os/file_system.h"

namespace rec::os {

namespace {

bool AllDigits(std::string_view s) {
    return !s.empty() && std::all_of(s.begin(), s.end(), [](char c) { return c >= '0' && c <= '9'; });
}
bool AllLower(std::string_view s) {
    return !s.empty() && std::all_of(s.begin(), s.end(), [](char c) { return c >= 'a' && c <= 'z'; });
}

// "letters" families: sd, vd, xvd, hd followed by lower-case letters only.
bool LetterDisk(std::string_view Name, std::string_view Prefix) {
    return Name.size() > Prefix.size() && Name.substr(0, Prefix.size()) == Prefix &&
           AllLower(Name.substr(Prefix.size()));
}

// Length of the leading part that BlockNameLess compares as the family: "sdaa" gives 2 (sd) and
// "nvme10n1" gives 4 (nvme). A letter family is cut short only when the whole name is letters, so
// "sda1" gives 3.
size_t FamilyLength(std::string_view Name) {
    size_t i = 0;
    while (i < Name.size() && std::isalpha(static_cast<unsigned char>(Name[i]))) ++i;
    // The letter families (sd, vd, xvd, hd, sr, fd) end before their device letters.
    for (std::string_view f : {"xvd", "sd", "vd", "hd"})
        if (Name.substr(0, f.size()) == f && i == Name.size()) return f.size();
    return i;
}

std::string Trim(std::string s) {
    while (!s.empty() && std::isspace(static_cast<unsigned char>(s.back()))) s.pop_back();
    size_t i = 0;
    while (i < s.size() && std::isspace(static_cast<unsigned char>(s[i]))) ++i;
    return s.substr(i);
}

// The whole trimmed text must be a decimal number. When no digits are found or the number exceeds
// 64 bits, from_chars leaves Value alone, so a default set by the caller survives.
bool ReadNumber(const std::string& Path, uint64_t& Value) {
    const std::string t = Trim(ReadSmallFile(Path, 64));
    if (t.empty()) return false;
    auto [p, ec] = std::from_chars(t.data(), t.data() + t.size(), Value);
    return ec == std::errc() && p == t.data() + t.size();
}

bool ReadDevNumbers(const std::string& Path, uint32_t& Major, uint32_t& Minor) {
    const std::string t = Trim(ReadSmallFile(Path, 64));
    const size_t colon = t.find(':');
    if (colon == std::string::npos) return false;
    auto [p1, e1] = std::from_chars(t.data(), t.data() + colon, Major);
    auto [p2, e2] = std::from_chars(t.data() + colon + 1, t.data() + t.size(), Minor);
    // Both halves must be used up to their last character, so "8:2" passes but "8:2x" and "8:" do
    // not.
    return e1 == std::errc() && e2 == std::errc() && p1 == t.data() + colon && p2 == t.data() + t.size();
}

std::vector<std::string> ListDir(const std::string& Dir) {
    std::vector<std::string> out;
    DIR* d = ::opendir(Dir.c_str());
    // A folder that cannot be opened counts as empty; callers cannot tell the two apart.
    if (!d) return out;
    while (dirent* e = ::readdir(d)) {
        const std::string n = e->d_name;
        if (n == "." || n == "..") continue;
        out.push_back(n);
    }
    ::closedir(d);
    return out;
}

// Decodes the octal escapes (\040 and the like) of a mountinfo field.
std::string Unescape(std::string_view s) {
    std::string out;
    for (size_t i = 0; i < s.size(); ++i) {
        // Three characters must follow the backslash; otherwise it is copied as it stands.
        if (s[i] == '\\' && i + 3 < s.size()) {
            const char a = s[i + 1], b = s[i + 2], c = s[i + 3];
            // The first digit stops at 3 because \377 (255) is the largest value a byte holds. For
            // \040 the sum below is 0 * 64 + 4 * 8 + 0 = 32, a blank.
            if (a >= '0' && a <= '3' && b >= '0' && b <= '7' && c >= '0' && c <= '7') {
                out.push_back(static_cast<char>((a - '0') * 64 + (b - '0') * 8 + (c - '0')));
                i += 3;
                continue;
            }
        }
        out.push_back(s[i]);
    }
    return out;
}

// Splits at runs of blanks, so no field is empty. The views point into Line's text, which must
// outlive them.
std::vector<std::string_view> Fields(std::string_view Line) {
    std::vector<std::string_view> f;
    size_t i = 0;
    while (i < Line.size()) {
        while (i < Line.size() && Line[i] == ' ') ++i;
        const size_t start = i;
        while (i < Line.size() && Line[i] != ' ') ++i;
        if (i > start) f.push_back(Line.substr(start, i - start));
    }
    return f;
}

}  // namespace

bool IsWholeDiskName(std::string_view Name) {
    if (LetterDisk(Name, "sd") || LetterDisk(Name, "vd") || LetterDisk(Name, "xvd") ||
        LetterDisk(Name, "hd"))
        return true;
    // The digits must run to the end of the name, which keeps out partitions ("mmcblk0p1") and
    // boot areas ("mmcblk0boot0").
    if (Name.substr(0, 6) == "mmcblk") return AllDigits(Name.substr(6));
    if (Name.substr(0, 4) == "nvme") {
        const std::string_view rest = Name.substr(4);
        const size_t n = rest.find('n');
        // Digits are required on both sides of the first 'n': "nvme0n1" splits into 0 and 1, while
        // "nvme0n1p2" leaves "1p2" and "nvme0c0n1" leaves "0c0", and both fail.
        return n != std::string_view::npos && AllDigits(rest.substr(0, n)) && AllDigits(rest.substr(n + 1));
    }
    return false;
}

bool BlockNameLess(std::string_view A, std::string_view B) {
    const std::string_view fa = A.substr(0, FamilyLength(A)), fb = B.substr(0, FamilyLength(B));
    if (fa != fb) return fa < fb;
    const std::string_view ra = A.substr(fa.size()), rb = B.substr(fb.size());
    // Comparing lengths first puts numbers in numeric order without parsing them: "2n1" is shorter
    // than "10n1", and "b" is shorter than "aa".
    if (ra.size() != rb.size()) return ra.size() < rb.size();
    return ra < rb;
}

std::vector<std::string> ListWholeDisks(const std::string& SysBlockDir) {
    std::vector<std::string> disks;
    for (auto& n : ListDir(SysBlockDir))
        if (IsWholeDiskName(n)) disks.push_back(n);
    std::sort(disks.begin(), disks.end(), [](const std::string& a, const std::string& b) { return BlockNameLess(a, b); });
    return disks;
}

std::vector<TMountLine> ParseMountInfo(std::string_view MountInfo) {
    std::vector<TMountLine> lines;
    size_t pos = 0;
    while (pos < MountInfo.size()) {
        size_t end = MountInfo.find('\n', pos);
        if (end == std::string_view::npos) end = MountInfo.size();
        const auto f = Fields(MountInfo.substr(pos, end - pos));
        pos = end + 1;
        // The fields up to the mount point (index 4) are needed below; shorter lines are dropped.
        if (f.size() < 5) continue;
        // After the optional fields, " - " is followed by the file-system type and the source.
        std::string_view type, source;
        // The number of optional fields varies, so the separator is searched for. In "22 1 8:1 / /
        // rw shared:1 - ext4 /dev/sda1 rw" it is field 7, the type field 8 and the source field 9.
        // Without a separator the line is kept with both left empty.
        for (size_t i = 5; i + 2 < f.size(); ++i)
            if (f[i] == "-") {
                type = f[i + 1];
                source = f[i + 2];
                break;
            }
        lines.push_back({std::string(f[2]), Unescape(f[3]), Unescape(f[4]), Unescape(type), Unescape(source)});
    }
    return lines;
}

// Picks the best match in this order: a root mount with the device's numbers, the first other
// mount with those numbers, then the first root mount whose source is DevPath. The source is
// needed for file systems such as btrfs, whose mounts carry an anonymous device number.
TMountEntry FindMount(std::string_view MountInfo, uint32_t Major, uint32_t Minor, std::string_view DevPath) {
    const std::string dev = std::to_string(Major) + ":" + std::to_string(Minor);
    TMountEntry byDev, bySource;
    for (const TMountLine& line : ParseMountInfo(MountInfo)) {
        const bool rootMount = line.Root == "/";
        const TMountEntry here{line.MountPoint, line.FileSystemType, rootMount};
        if (line.DevNumbers == dev) {
            // Nothing can beat this match, so the search ends; weaker ones are only remembered, as
            // a better line may still follow.
            if (rootMount) return here;
            if (byDev.MountPoint.empty()) byDev = here;
        } else if (!DevPath.empty() && line.Source == DevPath && bySource.MountPoint.empty() && rootMount) {
            bySource = here;
        }
    }
    return !byDev.MountPoint.empty() ? byDev : bySource;
}

std::string FindMountPoint(std::string_view MountInfo, uint32_t Major, uint32_t Minor,
                           std::string_view DevPath) {
    return FindMount(MountInfo, Major, Minor, DevPath).MountPoint;
}

std::vector<TVolumeEntry> ListVolumes(const std::string& SysBlockDir, std::string_view MountInfo) {
    std::vector<std::string> names;
    for (auto& n : ListDir(SysBlockDir)) {
        // Optical and floppy drives are not whole disks by IsWholeDiskName, so they are let in
        // here by name.
        const bool cd = n.size() > 2 && n.substr(0, 2) == "sr" && AllDigits(std::string_view(n).substr(2));
        const bool fd = n.size() > 2 && n.substr(0, 2) == "fd" && AllDigits(std::string_view(n).substr(2));
        if (IsWholeDiskName(n) || cd || fd) names.push_back(n);
    }
    std::sort(names.begin(), names.end(), [](const std::string& a, const std::string& b) { return BlockNameLess(a, b); });

    std::vector<TVolumeEntry> out;
    for (const auto& disk : names) {
        const std::string dir = SysBlockDir + "/" + disk;
        // Holds what all entries of this disk share; partitions and the whole-disk entry start as
        // copies of it.
        TVolumeEntry base;
        base.DiskName = disk;
        uint64_t v = 0;
        // An unreadable or invalid size leaves the default of 512.
        if (ReadNumber(dir + "/queue/logical_block_size", v) && IsValidSectorSize(v))
            base.LogicalBlockSize = static_cast<uint32_t>(v);
        // sysfs counts sizes and starts in 512-byte units whatever the logical block size, so no
        // conversion is made here.
        ReadNumber(dir + "/size", base.DiskSize512);
        uint64_t removable = 0;
        ReadNumber(dir + "/removable", removable);
        // The names were filtered above, so two letters are enough to tell the kinds apart.
        if (disk.substr(0, 2) == "sr") base.Kind = TVolumeKind::CdRom;
        else if (disk.substr(0, 2) == "fd") base.Kind = TVolumeKind::Floppy;
        else base.Kind = removable ? TVolumeKind::Removable : TVolumeKind::Fixed;

        std::vector<TVolumeEntry> parts;
        if (base.Kind != TVolumeKind::CdRom) {
            for (auto& sub : ListDir(dir)) {
                const std::string pdir = dir + "/" + sub;
                uint64_t number = 0;
                // Only partition folders hold a "partition" number; other subfolders, such as
                // "queue", are passed over here. The upper bound protects the cast to 32 bits.
                if (!ReadNumber(pdir + "/partition", number) || number > UINT32_MAX) continue;
                TVolumeEntry p = base;
                p.Name = sub;
                p.PartitionNumber = static_cast<uint32_t>(number);
                if (!ReadNumber(pdir + "/start", p.Start512) || !ReadNumber(pdir + "/size", p.Size512)) continue;
                uint32_t ma = 0, mi = 0;
                // Without device numbers the partition is still listed, but as not mounted.
                if (ReadDevNumbers(pdir + "/dev", ma, mi)) {
                    TMountEntry m = FindMount(MountInfo, ma, mi, "/dev/" + sub);
                    p.MountPoint = std::move(m.MountPoint);
                    p.FileSystemType = std::move(m.FileSystemType);
                    p.MountIsRoot = m.Root;
                }
                parts.push_back(std::move(p));
            }
            std::sort(parts.begin(), parts.end(), [](const TVolumeEntry& a, const TVolumeEntry& b) {
                // Equal partition numbers fall back to the name, so the result does not depend on
                // directory order.
                return a.PartitionNumber != b.PartitionNumber ? a.PartitionNumber < b.PartitionNumber
                                                              : BlockNameLess(a.Name, b.Name);
            });
        }
        // Also the path of each sr drive, whose folder is not searched for partitions.
        if (parts.empty()) {
            TVolumeEntry w = base;
            w.Name = disk;
            w.WholeDisk = true;
            w.Size512 = base.DiskSize512;
            uint32_t ma = 0, mi = 0;
            if (ReadDevNumbers(dir + "/dev", ma, mi)) {
                TMountEntry m = FindMount(MountInfo, ma, mi, "/dev/" + disk);
                w.MountPoint = std::move(m.MountPoint);
                w.FileSystemType = std::move(m.FileSystemType);
                w.MountIsRoot = m.Root;
            }
            parts.push_back(std::move(w));
        }
        for (auto& p : parts) out.push_back(std::move(p));
    }
    return out;
}

}  // namespace rec::os
