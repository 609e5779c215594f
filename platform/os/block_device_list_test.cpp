/*
 * Checks name filtering and ordering, mount lookup, volume listing and exact reads without
 * touching real disks. The listing tests build a fake device tree and pass its folder and a mount
 * table text to the code under test. The mount tests need only text, and the read tests use an
 * ordinary file in place of a device.
 */
#include "platform/os/block_device_list.h"

#include <algorithm>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include "platform/os/block_device.h"
#include "tests/fixtures/fake_block_tree.h"

namespace rec::os {
namespace {

TEST(BlockDeviceNames, WholeDisksOnly) {
    for (const char* yes : {"sda", "sdaa", "vdb", "xvda", "hdc", "nvme0n1", "nvme12n3", "mmcblk0"})
        EXPECT_TRUE(IsWholeDiskName(yes)) << yes;
    // Near misses matter here: "sd" lacks a device letter, "nvmen1" lacks the digits before the
    // 'n', and "mmcblk0rpmb" has text after its number.
    for (const char* no : {"sda1", "nvme0n1p2", "nvme0c0n1", "mmcblk0p1", "mmcblk0boot0", "mmcblk0rpmb", "loop0",
                           "ram0", "zram0", "dm-0", "sr0", "fd0", "md0", "sd", "nvme", "nvmen1"})
        EXPECT_FALSE(IsWholeDiskName(no)) << no;
}

TEST(BlockDeviceNames, NameOrder) {
    std::vector<std::string> names = {"sdaa", "vda", "nvme10n1", "sdb", "nvme2n1", "sda", "mmcblk0", "hda"};
    std::sort(names.begin(), names.end(), [](auto& a, auto& b) { return BlockNameLess(a, b); });
    // Families sort as text, but within one the shorter rest comes first: "b" before "aa", "2n1"
    // before "10n1".
    EXPECT_EQ(names, (std::vector<std::string>{"hda", "mmcblk0", "nvme2n1", "nvme10n1", "sda", "sdb", "sdaa", "vda"}));
}

TEST(SectorSize, OnlyPowersOfTwoFrom512To32768) {
    for (uint64_t ok : {512u, 1024u, 2048u, 4096u, 32768u}) EXPECT_TRUE(IsValidSectorSize(ok)) << ok;
    // 2352 lies inside the range and is refused only because it is not a power of two; 256 and
    // 65536 are powers of two just outside the range.
    for (uint64_t bad : {0u, 1u, 256u, 513u, 3072u, 65536u, 2352u}) EXPECT_FALSE(IsValidSectorSize(bad)) << bad;
}

TEST(MountTable, FindsMountPointsByDeviceNumberOrSource) {
    // The bind mount of 8:2 stands before its root mount, so a search that stopped at the first
    // match would fail. The last two lines have too few fields and must be skipped.
    const std::string table =
        "22 1 8:1 / / rw,relatime shared:1 - ext4 /dev/sda1 rw\n"
        "40 22 8:2 /sub /srv/bind rw - ext4 /dev/sda2 rw\n"
        "41 22 8:2 / /media/My\\040Disk rw - ext4 /dev/sda2 rw\n"
        "45 22 0:50 / /home rw - btrfs /dev/nvme0n1p1 rw\n"
        "garbage line\n"
        "\n";
    EXPECT_EQ(FindMountPoint(table, 8, 1, "/dev/sda1"), "/");
    EXPECT_EQ(FindMountPoint(table, 8, 2, "/dev/sda2"), "/media/My Disk");  // the whole mount beats the bind
    // No line has 259:1, so the entry with 0:50 is found through its source path.
    EXPECT_EQ(FindMountPoint(table, 259, 1, "/dev/nvme0n1p1"), "/home");    // anonymous device number
    EXPECT_EQ(FindMountPoint(table, 8, 3, "/dev/sda3"), "");
    EXPECT_EQ(FindMount(table, 8, 2, "/dev/sda2").FileSystemType, "ext4");
    EXPECT_EQ(FindMount(table, 259, 1, "/dev/nvme0n1p1").FileSystemType, "btrfs");
    EXPECT_EQ(FindMount(table, 8, 3, "/dev/sda3").FileSystemType, "");
}

TEST(BlockDeviceTree, ListsDisksAndVolumesInStableOrder) {
    testing::TFakeBlockTree t;
    // Disks and partitions are added out of order, so the expected order can only come from
    // sorting.
    t.AddDisk("sdb", 4096, true, 512, "8:16");
    t.AddDisk("sda", 100000, false, 4096, "8:0");
    t.AddPartition("sda", "sda2", 2, 60000, 40000, "8:2");
    t.AddPartition("sda", "sda1", 1, 2048, 50000, "8:1");
    t.AddDisk("nvme0n1", 8192, false, 512, "259:0");
    t.AddPartition("nvme0n1", "nvme0n1p1", 1, 2048, 6000, "259:1");
    t.AddDisk("loop0", 2048, false, 512, "7:0");
    t.AddDisk("dm-0", 2048, false, 512, "253:0");
    t.AddDisk("sr0", 700000, true, 2048, "11:0");
    const std::string mounts = "30 1 8:1 / /mnt/data rw - ext4 /dev/sda1 rw\n";

    EXPECT_EQ(ListWholeDisks(t.Sys()), (std::vector<std::string>{"nvme0n1", "sda", "sdb"}));
    const auto v = ListVolumes(t.Sys(), mounts);
    // One partition of nvme0n1, two of sda, then sdb and sr0 as whole devices; loop0 and dm-0 are
    // left out, and sda itself is not listed beside its partitions.
    ASSERT_EQ(v.size(), 5u);
    EXPECT_EQ(v[0].Name, "nvme0n1p1");
    EXPECT_EQ(v[1].Name, "sda1");
    EXPECT_EQ(v[1].Start512, 2048u);
    EXPECT_EQ(v[1].Size512, 50000u);
    EXPECT_EQ(v[1].LogicalBlockSize, 4096u);
    EXPECT_EQ(v[1].MountPoint, "/mnt/data");
    EXPECT_EQ(v[1].Kind, TVolumeKind::Fixed);
    EXPECT_EQ(v[2].Name, "sda2");
    EXPECT_EQ(v[2].PartitionNumber, 2u);
    // The mount table only names 8:1, so sda2 (8:2) stays without a mount point.
    EXPECT_EQ(v[2].MountPoint, "");
    EXPECT_EQ(v[3].Name, "sdb");
    EXPECT_TRUE(v[3].WholeDisk);
    EXPECT_EQ(v[3].Size512, 4096u);
    EXPECT_EQ(v[3].Kind, TVolumeKind::Removable);
    EXPECT_EQ(v[4].Name, "sr0");
    EXPECT_EQ(v[4].Kind, TVolumeKind::CdRom);
}

TEST(BlockDeviceTree, UnreadableOrOddValuesAreSkippedOrDefaulted) {
    testing::TFakeBlockTree t;
    t.AddDisk("sda", 1000, false, 3000, "8:0");              // not a valid sector size: 512 is used
    t.AddPartition("sda", "sda1", 1, 10, 100, "8:1");
    t.AddPartition("sda", "sda2", 2, 10, 100, "8:2");
    ::unlink((t.Sys() + "/sda/sda2/start").c_str());          // a partition without a start is left out
    const auto v = ListVolumes(t.Sys(), "");
    // With sda1 still listed, the disk gets no whole-disk entry, so dropping sda2 leaves exactly
    // one volume.
    ASSERT_EQ(v.size(), 1u);
    EXPECT_EQ(v[0].Name, "sda1");
    EXPECT_EQ(v[0].LogicalBlockSize, 512u);
    // A missing tree gives an empty list, not an error.
    EXPECT_TRUE(ListVolumes(t.Root() + "/missing", "").empty());
}

TEST(BlockDevice, ReadsExactlyOrFails) {
    testing::TFakeBlockTree t;
    t.MakeDevFile("img", 4096);
    t.WriteDev("img", 1000, {1, 2, 3});
    int fd = OpenReadOnly(t.Dev() + "/img");
    ASSERT_GE(fd, 0);
    TBlockDeviceSize size;
    ASSERT_TRUE(QueryBlockDevice(fd, size));
    EXPECT_EQ(size.Bytes, 4096u);
    EXPECT_EQ(size.SectorSize, 512u);
    uint8_t b[3] = {};
    EXPECT_TRUE(PReadAll(fd, b, 3, 1000));
    // The bytes 1, 2, 3 start at offset 1000, so the third one read comes from 1002.
    EXPECT_EQ(b[2], 3);
    uint8_t big[600];
    // Only 4096 - 3584 = 512 of the 600 bytes exist, and a partial read counts as a failure.
    EXPECT_FALSE(PReadAll(fd, big, sizeof big, 3584));  // runs past the end
    // An offset beyond the signed 64-bit range is refused before any read is tried.
    EXPECT_FALSE(PReadAll(fd, big, 1, UINT64_MAX));
    CloseHandle(fd);
    EXPECT_EQ(fd, -1);
}

TEST(BlockDevice, RightsMessageNamesTheDeviceAndTheGroup) {
    const std::string m = OpenErrorText("/dev/sdz", EACCES);
    EXPECT_NE(m.find("/dev/sdz"), std::string::npos);
    EXPECT_NE(m.find("disk group"), std::string::npos);
    EXPECT_NE(m.find("root"), std::string::npos);
    // Advice about rights appears only for rights errors; a missing device gets the system's own
    // text.
    EXPECT_EQ(OpenErrorText("/dev/sdz", ENOENT).find("disk group"), std::string::npos);
}

}  // namespace
}  // namespace rec::os
