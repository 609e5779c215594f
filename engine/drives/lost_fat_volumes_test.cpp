// The full lost-drive scan on a disk of two FAT16 volumes whose partition
// table is gone and whose boot sectors are not: each volume is listed once,
// by its boot sector, and the drive built from the folders found holds only
// those its volume's tree no longer reaches, at that volume's place.
#include <gtest/gtest.h>

#include "engine/drives/drive_list.h"
#include "engine/drives/lost_drive_scan.h"
#include "engine/fat/fat_drive.h"
#include "tests/fixtures/fat_disks.h"
#include "tests/fixtures/fat_tool_images.h"

namespace rec {
namespace {

using namespace testing;

TEST(LostFatVolumes, EachVolumeIsListedOnceAndOnlyItsLostFoldersBesideIt) {
    TDeviceGlobals g;
    ChildFilter = {0, 0, 0};
    g.Options.FindLostFiles = false;
    const TVolume p{2048, 40960, 16, 4, "P"}, q{45056, 40960, 16, 1, "Q"};
    TDisk disk("lost_fat_volumes", 90112, {p, q});
    disk.Zero(0);
    // The first cluster of Q's folder AQ is overwritten: the folders below
    // it are reached by no tree any more.
    const std::vector<uint8_t> bytes = ReadBytes(disk.Path);
    const TFatLayout l = ReadLayout(bytes, q.Start * 512);
    const size_t entry = FindEntry(bytes, l.RootStart(), l.RootEntries, "AQ         ");
    ASSERT_NE(entry, std::string::npos);
    const uint32_t aq = bytes[entry + 26] | bytes[entry + 27] << 8;
    disk.Zero(l.Cluster(aq) / 512, l.SecPerClus);
    disk.Open();

    TDriveList drives;
    FindLostDrives(disk.Device, drives, 0, disk.Device.TotalSec - 1);
    std::vector<TCustomDrive*> rebuilt;
    int listedP = 0, listedQ = 0;
    TReadBack listed;
    for (int i = 0; i < drives.Count(); ++i) {
        TCustomDrive* d = drives.Items(i);
        if (!dynamic_cast<TFATdrive*>(d)) continue;
        if (d->Flags & dfRebuilt) {
            rebuilt.push_back(d);
            continue;
        }
        listedP += d->PartOfs == p.Start;
        listedQ += d->PartOfs == q.Start;
        Walk(*d->Root, disk, d->Name, listed, 0);
    }
    EXPECT_EQ(listedP, 1);
    EXPECT_EQ(listedQ, 1);
    ASSERT_EQ(rebuilt.size(), 1u);
    EXPECT_EQ(rebuilt[0]->PartOfs, q.Start);
    EXPECT_EQ(rebuilt[0]->PartSectors, q.Sectors);
    // Every file is read right, and the drive of the lost folders reads
    // those below AQ alone, each once, none that the listed drives show.
    TReadBack lost;
    Walk(*rebuilt[0]->Root, disk, "lost", lost, 0);
    EXPECT_EQ(listed.Wrong, std::vector<std::string>{});
    EXPECT_EQ(lost.Wrong, std::vector<std::string>{});
    EXPECT_FALSE(lost.Exact.empty());
    const auto belowAQ = [](const std::string& N) {
        return N.rfind("BQF", 0) == 0 || N.rfind("CQF", 0) == 0 ||
               (N[0] == 'S' && N.size() > 5 && N.compare(N.size() - 5, 5, "Q.DAT") == 0);
    };
    for (const auto& [name, count] : lost.Exact) {
        EXPECT_TRUE(belowAQ(name)) << name;
        EXPECT_EQ(count, 1) << name;
        EXPECT_EQ(listed.Exact.count(name), 0u) << name;
    }
    for (const auto& [name, bytes] : disk.Files)
        if (name.rfind("AQF", 0) != 0) EXPECT_TRUE(listed.Exact.count(name) + lost.Exact.count(name)) << name;

    // A second scan finds everything listed already.
    const int before = drives.Count();
    FindLostDrives(disk.Device, drives, 0, disk.Device.TotalSec - 1);
    EXPECT_EQ(drives.Count(), before);
}

// Files whose bytes begin as a FAT's first sector, each followed by the
// same bytes again as its copy, inside volumes that their boot sectors
// list: they are no volumes, and lend the listed volumes no other reading.
TEST(LostFatVolumes, FilesBeginningAsAFATInListedVolumesMakeNoDrive) {
    TDeviceGlobals g;
    ChildFilter = {0, 0, 0};
    g.Options.FindLostFiles = false;
    const TVolume p{2048, 140000, 32, 1, "P"}, q{143360, 40960, 16, 4, "Q"};
    TDisk disk("lost_fat_like_files", 190000, {p, q});
    for (const TVolume& v : {p, q}) {
        const std::string at = disk.Path + "@@" + std::to_string(v.Start * 512);
        for (const std::string head : {std::string("\xf8\xff\xff", 3), std::string("\xf8\xff\xff\xff", 4)}) {
            std::string fat = head + std::string(8192 - head.size(), '\0');
            const std::string name = "FAT" + std::to_string(head.size()) + v.Tag + ".BIN";
            disk.Put(at, name, fat + fat + Bytes(name, 20000));
        }
    }
    disk.Zero(0);
    disk.Open();
    TDriveList drives;
    FindLostDrives(disk.Device, drives, 0, disk.Device.TotalSec - 1);
    TReadBack r;
    for (int i = 0; i < drives.Count(); ++i) {
        TCustomDrive* d = drives.Items(i);
        if (!dynamic_cast<TFATdrive*>(d)) continue;
        EXPECT_EQ(d->Flags & dfRebuilt, 0) << d->Name << " at " << d->PartOfs;
        Walk(*d->Root, disk, d->Name, r, 0);
    }
    EXPECT_EQ(r.Wrong, std::vector<std::string>{});
    EXPECT_EQ(Missing(disk, r), std::vector<std::string>{});
}

}  // namespace
}  // namespace rec
