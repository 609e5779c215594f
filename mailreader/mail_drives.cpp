/*
 * Builds the entries of a drive box from the text of the mount table. SystemMailDrives reads that
 * table and the volume list and passes both to ListMailDrives, which sorts out the system's
 * mounts, gives the rest a kind and a detail text, and drops hidden kinds and repeated mount
 * points. Labels come through a function pointer, so ListMailDrives can run on made-up tables
 * without looking at the device folders.
 */
#include "mailreader/mail_drives.h"

#include <dirent.h>
#include <limits.h>
#include <stdlib.h>

#include <set>

#include "mailreader/charset_conversion.h"
#include "mailreader/system_mounts.h"
#include "platform/os/file_system.h"

namespace rec::mail {

namespace {

bool OneOf(std::string_view value, std::initializer_list<std::string_view> list) {
    for (std::string_view item : list)
        if (value == item) return true;
    return false;
}

// The links of /dev/disk/by-label write some bytes as "\xHH".
std::string UnescapeLabel(std::string_view name) {
    std::string out;
    for (size_t i = 0; i < name.size(); ++i) {
        // Needs four characters from i on, so a cut escape at the end is copied as it stands.
        // "USB\x20Stick" becomes "USB Stick".
        if (name[i] == '\\' && i + 3 < name.size() && name[i + 1] == 'x') {
            const int hi = HexDigitValue(name[i + 2]), lo = HexDigitValue(name[i + 3]);
            if (hi >= 0 && lo >= 0) {
                out.push_back(static_cast<char>(hi * 16 + lo));
                i += 3;
                continue;
            }
        }
        out.push_back(name[i]);
    }
    return ValidUtf8(out);
}

// Finds the label by comparing resolved paths: both the device path and the links may be symbolic
// links, so their texts need not match. An unresolvable device, a missing folder or no matching
// link gives "".
std::string LabelFromByLabel(const std::string& devicePath) {
    char wanted[PATH_MAX];
    if (!::realpath(devicePath.c_str(), wanted)) return "";
    const std::string folder = "/dev/disk/by-label";
    DIR* dir = ::opendir(folder.c_str());
    if (!dir) return "";
    std::string label;
    while (const dirent* entry = ::readdir(dir)) {
        if (entry->d_name[0] == '.') continue;
        char target[PATH_MAX];
        const std::string link = folder + "/" + entry->d_name;
        if (::realpath(link.c_str(), target) && std::string_view(target) == wanted) {
            label = UnescapeLabel(entry->d_name);
            break;
        }
    }
    ::closedir(dir);
    return label;
}

}  // namespace

bool TDriveKinds::Shows(TMailDriveKind kind) const {
    switch (kind) {
        case TMailDriveKind::Removable: return Floppy;
        case TMailDriveKind::Fixed: return Fixed;
        case TMailDriveKind::Network: return Network;
        case TMailDriveKind::CdRom: return CDROM;
        case TMailDriveKind::Ram: return RAM;
    }
    return false;
}

// The order of the branches decides the kind: network types first, then RAM file systems, then
// devices and the root. Anything else, such as a FUSE mount that is not in the network list, is
// skipped.
std::vector<TMailDrive> ListMailDrives(std::string_view mountInfo, const std::vector<os::TVolumeEntry>& volumes,
                                       const TDriveKinds& kinds, std::string (*labelOf)(const std::string&)) {
    std::vector<TMailDrive> drives;
    std::set<std::string> seen;
    for (const os::TMountLine& mount : os::ParseMountInfo(mountInfo)) {
        if (mount.MountPoint.empty() || IsSystemMount(mount.FileSystemType, mount.MountPoint)) continue;
        TMailDrive drive;
        drive.Root = mount.MountPoint;
        std::string detail;
        const std::string& type = mount.FileSystemType;
        if (OneOf(type, {"nfs", "nfs4", "cifs", "smb3", "smbfs", "fuse.sshfs", "sshfs", "9p", "afs", "ncpfs"})) {
            drive.Kind = TMailDriveKind::Network;
            detail = mount.Source;
        } else if (OneOf(type, {"tmpfs", "ramfs"}) && mount.MountPoint != "/") {
            drive.Kind = TMailDriveKind::Ram;
            detail = "[" + mount.Source + "]";
        } else if (mount.Source.compare(0, 5, "/dev/") == 0 || mount.MountPoint == "/") {
            // Fixed stands unless a volume entry says otherwise. The source "/dev/sdb1" matches
            // the volume named "sdb1".
            drive.Kind = TMailDriveKind::Fixed;
            for (const os::TVolumeEntry& volume : volumes) {
                if ("/dev/" + volume.Name != mount.Source) continue;
                if (volume.Kind == os::TVolumeKind::CdRom) drive.Kind = TMailDriveKind::CdRom;
                if (volume.Kind == os::TVolumeKind::Removable || volume.Kind == os::TVolumeKind::Floppy)
                    drive.Kind = TMailDriveKind::Removable;
            }
            const std::string label =
                labelOf && mount.Source.compare(0, 5, "/dev/") == 0 ? labelOf(mount.Source) : std::string();
            detail = "[" + label + "]";
        } else {
            continue;
        }
        // The kind is tested first, so a hidden mount does not claim its mount point in seen;
        // among the shown ones the first in the table wins.
        if (!kinds.Shows(drive.Kind) || !seen.insert(drive.Root).second) continue;
        drive.Text = drive.Root + "  " + detail;
        drives.push_back(std::move(drive));
    }
    return drives;
}

std::vector<TMailDrive> SystemMailDrives(const TDriveKinds& kinds) {
    // Reads with a limit of 4 MiB.
    const std::string mountInfo = os::ReadSmallFile(os::DefaultMountInfo, size_t{4} << 20);
    return ListMailDrives(mountInfo, os::ListVolumes(os::DefaultSysBlockDir, mountInfo), kinds, LabelFromByLabel);
}

}  // namespace rec::mail
