// The FAT analyser on whole disks of several volumes made by mkfs.fat and
// mtools, damaged the way users' disks are: what every drive it rebuilds
// reads must be the bytes of the file of that name, and every file of the
// volumes must be read right by some drive.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <map>

#include "engine/devices/device_services.h"
#include "engine/devices/local_device.h"
#include "engine/fat/fat_analyser.h"
#include "engine/fat/fat_directory.h"
#include "engine/fat/fat_drive.h"
#include "engine/fat/fat_file.h"
#include "tests/fixtures/fake_device.h"
#include "tests/fixtures/fat_disks.h"
#include "tests/fixtures/fat_scan.h"

namespace rec {
namespace {

using namespace testing;

TReadBack ScanAndRead(TDisk& Disk, TFATAnalyser& A) {
    Disk.Open();
    ScanWithFATAnalyser(A, Disk.Device);
    TReadBack r;
    for (auto& d : A.AddedDrives) Walk(*d->Root, Disk, d->Name + " at " + std::to_string(d->PartOfs), r, 0);
    return r;
}

std::vector<std::string> DriveStarts(const TFATAnalyser& A) {
    std::vector<std::string> s;
    for (auto& d : A.AddedDrives) s.push_back(d->Name + " at " + std::to_string(d->PartOfs));
    return s;
}

// Scans the disk with A: every file a rebuilt drive shows is read right,
// and every file of the disk is read right by some drive.
void ScanAndExpectEveryFileRight(TDisk& Disk, TFATAnalyser& A) {
    const TReadBack r = ScanAndRead(Disk, A);
    EXPECT_EQ(r.Wrong, std::vector<std::string>{}) << ::testing::PrintToString(DriveStarts(A));
    EXPECT_EQ(Missing(Disk, r), std::vector<std::string>{}) << ::testing::PrintToString(DriveStarts(A));
}

// The boot sectors of every volume, the FAT32 backup six sectors on included.
void ZeroBootSectors(TDisk& D, bool KeepFAT32Backup = false) {
    for (const TVolume& v : D.Volumes) {
        D.Zero(v.Start);
        if (v.Bits == 32 && !KeepFAT32Backup) D.Zero(v.Start + 6);
    }
}

const std::vector<TVolume> kThreeVolumes = {
    {2048, 8192, 12, 2, "X"}, {12288, 40960, 16, 4, "Y"}, {55296, 140000, 32, 1, "Z"}};

TEST(FatAnalyserDisks, SeveralVolumesWithTheTableZeroedReadRightOrNotAtAll) {
    TDeviceGlobals g;
    ChildFilter = {0, 0, 0};
    struct TCase {
        const char* Name;
        std::vector<TVolume> Volumes;
        bool BootSectors;
    };
    // P has 16 reserved sectors, as formatters leave for alignment.
    const std::vector<TVolume> two = {{2048, 40960, 16, 4, "P", 16}, {45056, 40960, 16, 1, "Q"}};
    for (const TCase& c : {TCase{"disks_two", two, false}, TCase{"disks_two_boot", two, true},
                           TCase{"disks_three", kThreeVolumes, false},
                           TCase{"disks_three_boot", kThreeVolumes, true}}) {
        SCOPED_TRACE(c.Name);
        TDisk disk(c.Name, 200000, c.Volumes);
        disk.Zero(0);
        if (c.BootSectors) ZeroBootSectors(disk);
        TFATAnalyser a;
        ScanAndExpectEveryFileRight(disk, a);
        // Each drive starts in one volume, reaches no other, and reads it
        // with its FAT, of its type.
        for (auto& d : a.AddedDrives) {
            auto* f = dynamic_cast<TFATdrive*>(d.get());
            ASSERT_TRUE(f);
            const auto v = std::find_if(c.Volumes.begin(), c.Volumes.end(), [&](const TVolume& V) {
                return V.Start <= f->PartOfs && f->PartOfs < V.Start + V.Sectors;
            });
            ASSERT_NE(v, c.Volumes.end()) << f->Name << " at " << f->PartOfs;
            const uint64_t next = v + 1 == c.Volumes.end() ? 200000 : (v + 1)->Start;
            EXPECT_LE(f->PartOfs + f->PartSectors, next) << f->Name << ", " << f->PartSectors << " sectors";
            EXPECT_EQ(f->FATtype, v->Bits == 12 ? ftFAT12 : v->Bits == 16 ? ftFAT16 : ftFAT32) << f->Name;
            EXPECT_NE(f->UseFAT, 0) << f->Name;
        }
        // One drive a volume, where the volume starts; at least as large as
        // the volume and not into the next one.
        for (size_t i = 0; i < c.Volumes.size(); ++i) {
            const TVolume& v = c.Volumes[i];
            std::vector<const TCustomDrive*> in;
            for (auto& d : a.AddedDrives)
                if (v.Start <= d->PartOfs && d->PartOfs < v.Start + v.Sectors) in.push_back(d.get());
            ASSERT_EQ(in.size(), 1u) << v.Tag << ": " << ::testing::PrintToString(DriveStarts(a));
            EXPECT_EQ(in[0]->PartOfs, v.Start) << in[0]->Name;
            EXPECT_GE(in[0]->PartSectors, v.Sectors) << in[0]->Name;
        }
    }
}

// A lone FAT16 whose first file, deleted, held every cluster the first FAT
// sector lists: that sector has no links, and the FAT sector where a later
// file's chain starts begins with an end-of-chain entry.
TEST(FatAnalyserDisks, FATWithoutLinksInItsFirstSectorIsFoundWhereItStarts) {
    TDeviceGlobals g;
    ChildFilter = {0, 0, 0};
    TDisk disk("disks_first_fat_sector", 24576, {});
    const std::string at = disk.Path + "@@" + std::to_string(2048 * 512);
    RunOrThrow({"mkfs.fat", "--offset=2048", "-F", "16", "-s", "1", "-n", "LONE", disk.Path, "10240"});
    const auto put = [&](const std::string& Name, size_t Size) {
        disk.Files[Name] = Bytes(Name, Size);
        detail::WriteWhole(disk.Dir + "/src.bin", disk.Files[Name]);
        RunOrThrow({"mcopy", "-o", "-i", at, disk.Dir + "/src.bin", "::/" + Name});
    };
    put("GONE.BIN", 586 * 512);   // clusters 2-587
    put("PAD.BIN", 181 * 512);    // 588-768: FAT sector 3 begins with its end
    put("LATE.BIN", 100 * 512);   // 769-868
    RunOrThrow({"mmd", "-i", at, "::/SUB"});
    put("SUB/NOTE.TXT", 100);
    RunOrThrow({"mdel", "-i", at, "::/GONE.BIN"});
    disk.Files.erase("GONE.BIN");
    disk.Files["NOTE.TXT"] = disk.Files["SUB/NOTE.TXT"];
    disk.Files.erase("SUB/NOTE.TXT");
    disk.Zero(2048);
    TFATAnalyser a;
    const TReadBack r = ScanAndRead(disk, a);
    ASSERT_FALSE(a.AddedDrives.empty());
    EXPECT_EQ(a.AddedDrives[0]->PartOfs, 2048u);  // the FAT at 2049, one reserved sector
    EXPECT_EQ(r.Wrong, std::vector<std::string>{}) << ::testing::PrintToString(DriveStarts(a));
    EXPECT_EQ(Missing(disk, r), std::vector<std::string>{}) << ::testing::PrintToString(DriveStarts(a));
}

// A drive read with twice the volume's cluster size finds, where it looks
// for a folder, another folder's sector: folders D0-D39 at clusters 2-41,
// Di read at cluster 2 + 2i where D2i lies. A folder whose "." names
// another cluster is not that folder, so it lists none of the other's files.
TEST(FatAnalyserDisks, FolderWhoseDotNamesAnotherClusterIsNotRead) {
    TDeviceGlobals g;
    ChildFilter = {0, 0, 0};
    TDisk disk("disks_dot_elsewhere", 12288, {});
    const std::string at = disk.FormatAt2048(16, 1, "DOTS", 4200);
    for (int i = 0; i < 40; ++i) RunOrThrow({"mmd", "-i", at, "::/D" + std::to_string(i)});
    for (int i = 0; i < 40; ++i) {
        const std::string n = "F" + std::to_string(i) + ".DAT";
        disk.Put(at, "D" + std::to_string(i) + "/" + n, Bytes(n, 600));
    }
    WriteAt(disk.Path, 2048 * 512 + 13, std::string(1, '\x02'));  // sectors per cluster: 2, not 1
    disk.Open();
    TFATdrive drive;
    drive.Device = &disk.Device;
    drive.PosBootSec = drive.PartOfs = 2048;
    ASSERT_TRUE(drive.MountDrive(true, true));
    drive.Root->ReadChildren();
    std::vector<std::string> others;
    for (auto& c : *drive.Root->Children) {
        TCustomDirectory* d = c->AsDirectory();
        if (!d) continue;
        d->ReadChildren();
        for (auto& f : *d->Children)
            if (f->GetName() != "F" + d->GetName().substr(1) + ".DAT") others.push_back(d->GetName() + "/" + f->GetName());
    }
    EXPECT_EQ(others, std::vector<std::string>{});
}

// A FAT32 whose boot sectors are gone holds, between its folders and their
// files, a file whose first bytes read as the start of a FAT12 (as one
// sector in some thousands of compressed data does). That is no volume: the
// FAT32's drive is as large as its FAT and reads the chains in it, so a
// fragmented file is read right.
TEST(FatAnalyserDisks, FileBeginningAsAFATInsideAVolumeIsNoVolume) {
    TDeviceGlobals g;
    ChildFilter = {0, 0, 0};
    TDisk disk("disks_fat_in_data", 145000, {});
    const std::string at = disk.FormatAt2048(32, 1, "INDATA", 70000);
    const auto put = [&](const std::string& Path, std::string Bytes) { disk.Put(at, Path, std::move(Bytes)); };
    for (int i = 0; i < 8; ++i) RunOrThrow({"mmd", "-i", at, "::/D" + std::to_string(i)});
    put("FAKE.BIN", "\xf8\xbf\xff" + Bytes("FAKE.BIN", 20000));
    for (int i = 0; i < 8; ++i) {
        const std::string d = "D" + std::to_string(i) + "/";
        put(d + "A" + std::to_string(i) + ".DAT", Bytes("A" + std::to_string(i), 3000 + 500 * i));
        put(d + "HOLE" + std::to_string(i) + ".DAT", Bytes("HOLE" + std::to_string(i), 4096));
        put(d + "B" + std::to_string(i) + ".DAT", Bytes("B" + std::to_string(i), 2000));
    }
    for (int i = 0; i < 8; ++i) {
        const std::string d = "D" + std::to_string(i) + "/";
        RunOrThrow({"mdel", "-i", at, "::/" + d + "HOLE" + std::to_string(i) + ".DAT"});
        disk.Files.erase("HOLE" + std::to_string(i) + ".DAT");
    }
    put("D0/SPLIT.DAT", Bytes("SPLIT.DAT", 60000));  // fills the holes, in pieces
    disk.Zero(2048);
    disk.Zero(2048 + 6);
    TFATAnalyser a;
    ScanAndExpectEveryFileRight(disk, a);
    for (auto& d : a.AddedDrives) {
        auto* f = dynamic_cast<TFATdrive*>(d.get());
        ASSERT_TRUE(f);
        EXPECT_NE(f->UseFAT, 0) << f->Name;
        EXPECT_GE(f->PartOfs + f->PartSectors, 2048u + 135000) << f->Name;  // not cut short at FAKE.BIN
    }
}

// A FAT16 without its boot sector whose root holds one folder, at cluster
// 2 (where any cluster size finds it), and that folder only folders: the
// cluster size is learnt from the chains of the files below them, not
// guessed from the size of the disk.
TEST(FatAnalyserDisks, ClusterSizeOfARootOfOneFolderIsLearntBelowIt) {
    TDeviceGlobals g;
    ChildFilter = {0, 0, 0};
    TDisk disk("disks_one_folder_root", 200000, {});
    const std::string at = disk.FormatAt2048(16, 16, "ONEDIR", 40000);
    RunOrThrow({"mmd", "-i", at, "::/DOC"});
    for (int i = 0; i < 6; ++i) {
        const std::string n = "P" + std::to_string(i);
        RunOrThrow({"mmd", "-i", at, "::/DOC/" + n});
        for (int k = 0; k < 3; ++k) {
            const std::string name = n + "F" + std::to_string(k) + ".DAT";
            disk.Put(at, "DOC/" + n + "/" + name, Bytes(name, size_t{3000} + size_t(i) * 2500 + size_t(k) * 9000));
        }
    }
    disk.Zero(2048);
    TFATAnalyser a;
    ScanAndExpectEveryFileRight(disk, a);
    for (auto& d : a.AddedDrives) {
        auto* f = dynamic_cast<TFATdrive*>(d.get());
        ASSERT_TRUE(f);
        EXPECT_EQ(f->BytePerClus, 16u * 512) << f->Name;
    }
}

// A FAT16 of 4-sector clusters quick-formatted over with 1-sector clusters:
// the new FAT and root know nothing of the old files. The first, deleted
// file held the sectors the new FATs and root overwrite.
TEST(FatAnalyserDisks, VolumeFormattedOverWithAnotherClusterSize) {
    TDeviceGlobals g;
    ChildFilter = {0, 0, 0};
    TDisk disk("disks_reformatted", 45056, {{2048, 40960, 16, 4, "R"}}, 400000);
    RunOrThrow({"mkfs.fat", "--offset=2048", "-F", "16", "-s", "1", "-n", "NEWVOL", disk.Path, "20480"});
    for (const std::string root : {"R1R.TXT", "R2R.BIN"}) disk.Files.erase(root);  // the new root took their place

    // The lost-data search of the new drive: folders whose "." names
    // another cluster, their files not good.
    disk.Open();
    {
        TFATdrive drive;
        drive.Device = &disk.Device;
        drive.PosBootSec = drive.PartOfs = 2048;
        ASSERT_TRUE(drive.MountDrive(true, true));
        g.Options.FindLostFiles = false;
        FindLostDataParams = {0, &g.Status};
        ASSERT_TRUE(drive.FindLostData());
        FindLostDataParams = {};
        TReadBack r;
        Walk(*drive.Lost, disk, "lost", r, 0);
        ASSERT_FALSE(r.Wrong.empty());
        size_t good = 0;
        std::function<void(TCustomDirectory&, int)> conditions = [&](TCustomDirectory& D, int Level) {
            if (!D.Children || Level > 12) return;
            for (auto& c : *D.Children) {
                if (TCustomDirectory* d = c->AsDirectory()) conditions(*d, Level + 1);
                if (auto* f = dynamic_cast<TFATFile*>(c.get())) {
                    f->ComputeCondition();
                    good += f->Condition == cndGood;
                }
            }
        };
        conditions(*drive.Lost, 0);
        EXPECT_EQ(good, 0u);
    }

    // The full scan learns the old geometry from the folders.
    TFATAnalyser a;
    ScanAndExpectEveryFileRight(disk, a);
}

// Formatted over with larger clusters: the new FAT holds fewer clusters
// than the old volume used, so it bounds neither the old folders' reading
// nor its size.
TEST(FatAnalyserDisks, VolumeFormattedOverWithLargerClustersKeepsItsSize) {
    TDeviceGlobals g;
    ChildFilter = {0, 0, 0};
    TDisk disk("disks_reformatted_larger", 45056, {{2048, 40960, 16, 2, "L"}}, 400000);
    RunOrThrow({"mkfs.fat", "--offset=2048", "-F", "16", "-s", "8", "-n", "NEWVOL", disk.Path, "20480"});
    TFATAnalyser a;
    ScanAndExpectEveryFileRight(disk, a);
    for (auto& d : a.AddedDrives)
        if (auto* f = dynamic_cast<TFATdrive*>(d.get()); f && !f->UseFAT)
            EXPECT_GE(f->PartOfs + f->PartSectors, 2048u + 40960) << f->Name;
}

// The first boot sector of a FAT32 is gone, its backup six sectors on is
// not: mounted where the backup lies, the drive starts six sectors earlier.
TEST(FatAnalyserDisks, FAT32WithOnlyItsBackupBootSector) {
    TDeviceGlobals g;
    ChildFilter = {0, 0, 0};
    TDisk disk("disks_backup_boot", 145000, {{2048, 140000, 32, 1, "K"}});
    disk.Zero(0);
    disk.Zero(2048);
    disk.Open();
    TFATdrive drive;
    drive.Device = &disk.Device;
    drive.PosBootSec = drive.PartOfs = 2048 + 6;
    ASSERT_TRUE(drive.MountDrive(true, true));
    EXPECT_EQ(drive.PartOfs, 2048u);
    EXPECT_EQ(drive.BootSecIsCopy, 1);
    TReadBack r;
    Walk(*drive.Root, disk, "backup", r, 0);
    EXPECT_EQ(r.Wrong, std::vector<std::string>{});
    EXPECT_EQ(Missing(disk, r), std::vector<std::string>{});

    // A copy of a boot sector whose FAT is not where it names it stays put.
    disk.Zero(2048 + 32);
    TFATdrive stays;
    stays.Device = &disk.Device;
    stays.PosBootSec = stays.PartOfs = 2048 + 6;
    stays.MountDrive(true, false);
    EXPECT_EQ(stays.PartOfs, 2048u + 6);
}

// A FAT12 of 16-sector clusters whose FAT formatters padded to 16 sectors:
// its FAT holds more entries than a FAT12 can use, and it is still a FAT12.
// Its root names one folder: no two folders tell the cluster size, the
// file chains do.
TEST(FatAnalyserDisks, FAT12WithAPaddedFATIsReadAsFAT12) {
    TDeviceGlobals g;
    ChildFilter = {0, 0, 0};
    TDisk disk("disks_padded_fat12", 40960, {});
    const std::string at = disk.FormatAt2048(12, 16, "PADDED", 16384);
    RunOrThrow({"mmd", "-i", at, "::/SUB"});
    for (int i = 0; i < 12; ++i) {
        const std::string n = "F" + std::to_string(i) + ".BIN";
        disk.Put(at, (i < 6 ? "SUB/" : "") + n, Bytes(n, size_t{700} + size_t(i) * 9100));
    }
    disk.Zero(2048);
    TFATAnalyser a;
    ScanAndExpectEveryFileRight(disk, a);
    for (auto& d : a.AddedDrives)
        if (auto* f = dynamic_cast<TFATdrive*>(d.get())) EXPECT_EQ(f->FATtype, ftFAT12) << f->Name;
}

// A file in the first volume whose bytes begin as a FAT12 does: followed
// as a FAT, it must not keep the next volume's FAT from being found, nor
// lend its clusters to that volume's folders.
TEST(FatAnalyserDisks, FileBeginningAsAFATDoesNotHideTheNextVolume) {
    TDeviceGlobals g;
    ChildFilter = {0, 0, 0};
    const std::vector<TVolume> volumes = {{2048, 40960, 16, 4, "P"}, {45056, 140000, 32, 1, "Q"}};
    TDisk disk("disks_fat_like_file", 190000, volumes);
    disk.Put(disk.Path + "@@" + std::to_string(2048 * 512), "FAKE.BIN", "\xf8\xff\xff" + Bytes("FAKE.BIN", 30000));
    disk.Zero(0);
    ZeroBootSectors(disk);
    TFATAnalyser a;
    ScanAndExpectEveryFileRight(disk, a);
    // The second volume is read through its own FAT, from where it starts.
    size_t second = 0;
    for (auto& d : a.AddedDrives) {
        auto* f = dynamic_cast<TFATdrive*>(d.get());
        if (!f || f->PartOfs + f->FirstDataSector < volumes[1].Start) continue;
        ++second;
        EXPECT_EQ(f->PartOfs, volumes[1].Start) << f->Name;
        EXPECT_NE(f->UseFAT, 0) << f->Name;
        EXPECT_EQ(f->FATtype, ftFAT32) << f->Name;
    }
    EXPECT_EQ(second, 1u) << ::testing::PrintToString(DriveStarts(a));
}

}  // namespace
}  // namespace rec
