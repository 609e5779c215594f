/*
 * Runs ListMailDrives on a made-up mount table, volume list and label function, so the results do
 * not depend on the machine. One test checks the kind, text and order of the whole list, the other
 * the effect of hiding a kind.
 */
#include "mailreader/mail_drives.h"

#include <gtest/gtest.h>

namespace rec::mail {
namespace {

// The table mixes system mounts with user volumes below them, a repeated mount point (/home) and
// an escaped blank: "\040" is octal for a space.
const char* kMountInfo =
    "22 1 0:21 / / rw - overlay overlay rw\n"
    "23 22 0:5 / /proc rw - proc proc rw\n"
    "24 22 0:6 / /sys rw - sysfs sysfs rw\n"
    "25 22 0:7 / /dev rw - devtmpfs udev rw\n"
    "26 22 0:8 / /run rw - tmpfs tmpfs rw\n"
    "30 22 8:2 / /home rw - ext4 /dev/sda2 rw\n"
    "31 22 8:17 / /media/USB\\040Stick rw - vfat /dev/sdb1 rw\n"
    "32 22 11:0 / /media/cdrom ro - iso9660 /dev/sr0 ro\n"
    "33 22 0:40 / /net/share rw - cifs //server/share rw\n"
    "34 22 0:41 / /scratch rw - tmpfs tmpfs rw\n"
    "35 22 8:2 /sub /bind rw - ext4 /dev/sda2 rw\n"
    "36 22 0:42 / /home rw - ext4 /dev/sda2 rw\n"
    "37 26 8:33 / /run/media/alice/STICK rw - vfat /dev/sdc1 rw\n"
    "38 26 0:43 / /run/user/1000 rw - tmpfs tmpfs rw\n"
    "39 38 0:44 / /run/user/1000/gvfs rw - fuse.gvfsd-fuse gvfsd-fuse rw\n"
    "40 25 0:45 / /dev/shm rw - tmpfs tmpfs rw\n"
    "41 24 0:46 / /sys/fs/cgroup rw - tmpfs tmpfs rw\n"
    "42 41 0:47 / /sys/fs/cgroup/cpu rw - cgroup cgroup rw\n"
    "43 22 8:34 / /media/alice/DISK rw - ext4 /dev/sdc2 rw\n";

// sdc2 is left out on purpose of the lookup: its mount /media/alice/DISK has to come out as fixed.
std::vector<os::TVolumeEntry> Volumes() {
    std::vector<os::TVolumeEntry> volumes(4);
    volumes[0].Name = "sda2";
    volumes[1].Name = "sdb1";
    volumes[1].Kind = os::TVolumeKind::Removable;
    volumes[2].Name = "sr0";
    volumes[2].Kind = os::TVolumeKind::CdRom;
    volumes[3].Name = "sdc1";
    volumes[3].Kind = os::TVolumeKind::Removable;
    return volumes;
}

std::string Label(const std::string& device) { return device == "/dev/sdb1" ? "STICK" : ""; }

// The overlay root is listed although its source is no device. /home appears once, and the stick
// below /run is kept while /run itself is not.
TEST(MailDrives, MountedVolumesByKind) {
    const auto drives = ListMailDrives(kMountInfo, Volumes(), TDriveKinds{}, Label);
    std::vector<std::pair<TMailDriveKind, std::string>> got;
    for (const auto& d : drives) got.emplace_back(d.Kind, d.Text);
    const std::vector<std::pair<TMailDriveKind, std::string>> want = {
        {TMailDriveKind::Fixed, "/  []"},
        {TMailDriveKind::Fixed, "/home  []"},
        {TMailDriveKind::Removable, "/media/USB Stick  [STICK]"},
        {TMailDriveKind::CdRom, "/media/cdrom  []"},
        {TMailDriveKind::Network, "/net/share  //server/share"},
        {TMailDriveKind::Ram, "/scratch  [tmpfs]"},
        {TMailDriveKind::Fixed, "/bind  []"},
        {TMailDriveKind::Removable, "/run/media/alice/STICK  []"},
        {TMailDriveKind::Fixed, "/media/alice/DISK  []"},
    };
    EXPECT_EQ(got, want);
}

TEST(MailDrives, RemovableOnlyHidesFixedDrives) {
    TDriveKinds kinds;
    kinds.Fixed = false;
    for (const auto& d : ListMailDrives(kMountInfo, Volumes(), kinds, Label)) {
        EXPECT_NE(d.Kind, TMailDriveKind::Fixed) << d.Text;
        EXPECT_NE(d.Root, "/");
    }
    // Nine drives less the four fixed ones: two removable, one optical, one network and one RAM.
    EXPECT_EQ(ListMailDrives(kMountInfo, Volumes(), kinds, Label).size(), 5u);
}

}  // namespace
}  // namespace rec::mail
