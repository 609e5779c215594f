// The drive list against a disk image with an MBR and two extended tables
// (FAT and NTFS volumes made by mkfs.fat, mtools and mkntfs at their sectors),
// and the session file written from it and read back.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>

#include "engine/devices/device_list.h"
#include "engine/devices/ldisk_io.h"
#include "engine/devices/local_device.h"
#include "engine/devices/pdisk_io.h"
#include "engine/drives/drive_list.h"
#include "engine/fat/fat_directory.h"
#include "engine/fat/fat_drive.h"
#include "engine/fat/fat_file.h"
#include "engine/model/session_record.h"
#include "engine/ntfs/ntfs_drive.h"
#include "engine/ntfs/ntfs_items.h"
#include "engine/raw/raw_drive.h"
#include "foundation/format.h"
#include "foundation/testing_temp_dir.h"
#include "tests/fixtures/fake_block_tree.h"
#include "tests/fixtures/fake_device.h"
#include "tests/fixtures/partitioned_image.h"

namespace rec {
namespace {

namespace fs = std::filesystem;
using testing::TPartitionEntry;

constexpr uint64_t DiskSectors = 16384;  // 8 MiB
constexpr uint64_t PrimaryAt = 2048, HiddenAt = 4096, ExtendedAt = 6144, LogicalAt = ExtendedAt + 63;
constexpr uint64_t SecondTableAt = ExtendedAt + 3072, NtfsAt = SecondTableAt + 2048;

struct TDiskImage {
    std::string Path, Error;
    bool NtfsFilled = false;
};

// The disk: MBR {FAT 0x0C at 2048; a FAT volume typed 0x17 at 4096; extended
// at 6144; the first partition again as 0x0E}. First extended table {FAT 0x0B
// at +63; the next table at base+3072; a FAT entry whose start only wraps to
// the 0x17 volume in 32 bits}. Second table {NTFS at +2048; a link back to the
// first table; a link to itself}.
std::string BuildDisk(const std::string& Path, bool& NtfsFilled) {
    using namespace testing;
    if (!NewDiskImage(Path, DiskSectors)) return "cannot make the image";
    std::string e = AddFatVolume(Path, PrimaryAt, 2048, 12, "PRIMA",
                                 {{"readme.txt", "primary\n"}, {"docs/a.txt", std::string(3000, 'a')},
                                  {"docs/deep/b.bin", FixtureBytes(1, 5000, false)}, {"gone.txt", "gone"}});
    if (e.empty()) e = AddFatVolume(Path, HiddenAt, 1024, 12, "HIDDEN", {{"hidden.txt", "no"}});
    if (e.empty()) e = AddFatVolume(Path, LogicalAt, 2048, 12, "LOGIC", {{"logic.txt", "logical"}});
    if (!e.empty()) return e;
    if (RunTool({"mdel", "-i", Path + "@@" + std::to_string(PrimaryAt * 512), "::/gone.txt"}) != 0) return "mdel failed";
    e = AddNtfsVolume(
        Path, NtfsAt, 4096,
        [](const std::string& M, std::string& Why) {
            fs::create_directories(M + "/music/old");
            const bool ok = detail::WriteWhole(M + "/music/song.txt", FixtureBytes(2, 9000, true)) &&
                            detail::WriteWhole(M + "/music/old/x.txt", "x") &&
                            detail::WriteWhole(M + "/erased.txt", FixtureBytes(3, 7000, false));
            ::sync();
            if (!ok || ::unlink((M + "/erased.txt").c_str()) != 0) Why = "fill";
            return ok;
        },
        NtfsFilled);
    if (!e.empty()) return e;
    const uint32_t wrapped = static_cast<uint32_t>((uint64_t{1} << 32) - ExtendedAt + HiddenAt);
    if (!WritePartitionTable(Path, 0,
                             {{0x0C, PrimaryAt, 2048}, {0x17, HiddenAt, 1024}, {0x05, ExtendedAt, 10240},
                              {0x0E, PrimaryAt, 2048}}) ||
        !WritePartitionTable(Path, ExtendedAt, {{0x0B, 63, 2048}, {0x05, 3072, 7168}, {0x06, wrapped, 1024}}) ||
        !WritePartitionTable(Path, SecondTableAt, {{0x07, 2048, 4096}, {0x05, 0, 100}, {0x0F, 3072, 100}}))
        return "cannot write the tables";
    return "";
}

// Built once per build tree; parallel test processes wait for one builder.
const TDiskImage& Disk() {
    static const TDiskImage image = [] {
        TDiskImage d;
        const std::string dir = std::string(RECOVERY_TEST_BINARY_DIR) + "/partition-fixtures";
        fs::create_directories(dir);
        d.Path = dir + "/disk-v1.img";
        const std::string filledMark = d.Path + ".ntfs-filled";
        const int lock = ::open((dir + "/lock").c_str(), O_CREAT | O_RDWR, 0644);
        if (lock >= 0) ::flock(lock, LOCK_EX);
        if (!fs::exists(d.Path)) {
            const std::string tmp = d.Path + ".tmp";
            d.Error = BuildDisk(tmp, d.NtfsFilled);
            if (d.Error.empty()) {
                if (d.NtfsFilled) std::ofstream(filledMark).put('1');
                fs::rename(tmp, d.Path);
            }
        }
        d.NtfsFilled = fs::exists(filledMark);
        if (lock >= 0) ::close(lock);
        return d;
    }();
    return image;
}

// Opens the disk image as an image file with a partition table.
TImageFileDevice* OpenDisk(TDeviceList& Devices, const std::string& Path) {
    auto device = std::make_unique<TImageFileDevice>();
    device->BytesPerSec = 512;
    device->InfoFlags = 1;
    if (!device->OpenImageFile(Path)) return nullptr;
    return static_cast<TImageFileDevice*>(Devices.Add(std::move(device)));
}

std::string Starts(const TDriveList& L) {
    std::string s;
    for (int i = 0; i < L.Count(); ++i)
        s += Format("%s %s@%u+%u;", dynamic_cast<TNTFSdrive*>(L.Items(i)) ? "NTFS" : "FAT", L.Items(i)->Name,
                    L.Items(i)->PartOfs, L.Items(i)->PartSectors);
    return s;
}

// Reads every folder below Folder and keeps what was read.
void KeepTree(TCustomDirectory& Folder) {
    if (!Folder.Children) Folder.ReadChildren();
    for (auto& c : *Folder.Children)
        if (TCustomDirectory* d = c->AsDirectory()) KeepTree(*d);
}

void KeepDrive(TCustomDrive& D) {
    ChildFilter = {0, 0, 0};
    KeepTree(*D.Root);
    if (auto* n = dynamic_cast<TNTFSdrive*>(&D)) {
        n->FindDeleted(nullptr);
    } else {
        ChildFilter = {1, 1, 0};
        KeepTree(*D.Deleted);
    }
}

// Every stored field of the items below Folder, without reading anything.
void DescribeTree(TCustomItem& Item, int Level, std::string& Out) {
    Out += std::string(size_t(Level), ' ') +
           Format("%s|%s|%u %u %u %u %u %u|%x|%u", Item.GetName(), Item.GetLocation(), Item.CreateTime,
                  Item.CreateDate, Item.WriteTime, Item.WriteDate, Item.AccessTime, Item.AccessDate, Item.Flags,
                  Item.Condition);
    if (auto* f = Item.AsFile()) Out += Format("|size %u", f->Size);
    if (auto* f = dynamic_cast<TFATFile*>(&Item)) Out += Format("|fat %u %u %u", f->Attributes, f->Sector, f->FirstCluster);
    if (auto* d = dynamic_cast<TFATDirectory*>(&Item)) Out += Format("|fat %u %u", d->FirstSector, d->FirstCluster);
    if (auto* f = dynamic_cast<TNTFSFile*>(&Item))
        Out += Format("|ntfs %u %u %u %u", f->Attributes, f->MFTfileRef, f->MFTsec, f->RawClus);
    if (auto* d = dynamic_cast<TNTFSDirectory*>(&Item)) Out += Format("|ntfs %u %u %u", d->Attributes, d->MFTfileRef, d->MFTsec);
    if (auto* f = dynamic_cast<TRawFile*>(&Item)) Out += Format("|raw %u %s", f->StartSector, f->Extension);
    if (dynamic_cast<TRawDirectory*>(&Item)) Out += "|raw folder";
    Out += '\n';
    if (auto* d = Item.AsDirectory()) {
        if (d->Children)
            for (auto& c : *d->Children) {
                EXPECT_EQ(c->Parent, d) << c->GetName();
                DescribeTree(*c, Level + 1, Out);
            }
    }
}

// Flags of a loaded drive that Ignore names are left out, as is 0x10.
std::string Describe(const TDriveList& L, uint32_t Ignore = 0) {
    std::string out;
    for (int i = 0; i < L.Count(); ++i) {
        TCustomDrive& d = *L.Items(i);
        out += Format("drive %s %x %u %u %u\n", d.Name, d.Flags & ~(dfFromSession | Ignore), d.PosBootSec, d.PartOfs, d.PartSectors);
        for (TCustomDirectory* top : d.TopFolders())
            if (top && top->ChildCount() > 0) DescribeTree(*top, 1, out);
    }
    return out;
}

// Every drive of L has no device and waits to be assigned one (0x80).
void ExpectWaitingForDevices(const TDriveList& L) {
    for (int i = 0; i < L.Count(); ++i) {
        EXPECT_EQ(L.Items(i)->Device, nullptr) << i;
        EXPECT_TRUE(L.Items(i)->Flags & dfDeviceMissing) << i;
    }
}

class DriveList : public ::testing::Test {
protected:
    void SetUp() override {
        if (!Disk().Error.empty()) GTEST_SKIP() << Disk().Error;
        device = OpenDisk(devices, Disk().Path);
        ASSERT_NE(device, nullptr);
    }
    testing::TDeviceGlobals g;
    TDeviceList devices;
    TImageFileDevice* device = nullptr;
    TDriveList drives;
};

TEST_F(DriveList, WalksBothExtendedTablesAndListsEachDriveOnce) {
    drives.DetectDrives(device);
    // Not the 0x17 volume (neither by its type nor by a 32-bit wrap), the
    // doubled primary entry once, the table links back and to itself end there.
    EXPECT_EQ(Starts(drives), Format("FAT PRIMA@%u+2048;FAT LOGIC@%u+2048;NTFS FixtureVol@%u+4096;", PrimaryAt,
                                     LogicalAt, NtfsAt));
    EXPECT_EQ(device->NoDriveDetected, 1);  // an image with a partition table keeps it
    EXPECT_TRUE(drives.HasDriveOnDevice(device));
    EXPECT_TRUE(drives.ExistsDriveAt(device, LogicalAt));
    EXPECT_FALSE(drives.ExistsDriveAt(device, HiddenAt));

    // A scan's boot sector at a listed drive's start and size is refused and stays the caller's.
    std::unique_ptr<TCustomDrive> again = std::make_unique<TFATdrive>();
    EXPECT_FALSE(drives.AddDriveFromBootSec(device, again, PrimaryAt, PrimaryAt, 0));
    ASSERT_NE(again, nullptr);
    EXPECT_EQ(drives.Count(), 3);
    // One at the 0x17 volume is new: added as a scan drive, then removed with the lost drives.
    std::unique_ptr<TCustomDrive> found = std::make_unique<TFATdrive>();
    EXPECT_TRUE(drives.AddDriveFromBootSec(device, found, HiddenAt, HiddenAt, 0));
    EXPECT_EQ(found, nullptr);
    EXPECT_EQ(drives.Items(3)->Name, "HIDDEN (3) (bootsector found)");
    EXPECT_TRUE(drives.HasLostDrives());
    drives.ClearLostDrives();
    EXPECT_FALSE(drives.HasLostDrives());
    EXPECT_EQ(drives.Count(), 3);
    // What left the list is not found there any more, and what stayed still is.
    std::unique_ptr<TCustomDrive> back = std::make_unique<TFATdrive>();
    EXPECT_TRUE(drives.AddDriveFromBootSec(device, back, HiddenAt, HiddenAt, 0));
    const TCustomDrive& hidden = *drives.Items(3);
    TFATdrive probe;
    probe.Device = device;
    probe.PartOfs = hidden.PartOfs;
    probe.PartSectors = hidden.PartSectors;
    EXPECT_TRUE(drives.DriveExists(probe));
    EXPECT_FALSE(drives.DriveExists(hidden)) << "a drive is not its own duplicate";
    drives.Clear();
    EXPECT_FALSE(drives.DriveExists(probe));
}

TEST_F(DriveList, ImagesWithoutPartitionTableAreOneVolume) {
    // The primary partition alone, as its own image file; and a blank image.
    const std::string dir = std::string(RECOVERY_TEST_BINARY_DIR) + "/partition-fixtures";
    const std::string vol = dir + "/volume-" + std::to_string(::getpid()) + ".img";
    const std::string blank = dir + "/blank-" + std::to_string(::getpid()) + ".img";
    {
        std::ifstream in(Disk().Path, std::ios::binary);
        std::string bytes(2048 * 512, '\0');
        in.seekg(PrimaryAt * 512);
        in.read(bytes.data(), static_cast<std::streamsize>(bytes.size()));
        std::ofstream(vol, std::ios::binary).write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
        std::ofstream(blank, std::ios::binary).write(std::string(65536, '\0').data(), 65536);
    }
    for (const auto& [path, expected] : {std::pair{vol, std::string("FAT PRIMA@0+2048;")}, {blank, std::string()}}) {
        TDeviceList list;
        TImageFileDevice* d = OpenDisk(list, path);
        ASSERT_NE(d, nullptr);
        d->InfoFlags &= ~1;
        TDriveList found;
        found.DetectDrives(d);
        EXPECT_EQ(Starts(found), expected) << path;
        EXPECT_EQ(d->NoDriveDetected, expected.empty() ? 1 : 0) << path;
    }
    fs::remove(vol);
    fs::remove(blank);
}

TEST_F(DriveList, SessionGivesBackTheDrivesFoldersAndFiles) {
    drives.DetectDrives(device);
    ASSERT_EQ(drives.Count(), 3);
    for (int i = 0; i < drives.Count(); ++i) KeepDrive(*drives.Items(i));
    const std::string before = Describe(drives);
    EXPECT_NE(before.find("b.bin"), std::string::npos) << before;  // names in the case mtools wrote
    EXPECT_NE(before.find("_one.txt"), std::string::npos);
    if (Disk().NtfsFilled) {
        EXPECT_NE(before.find("x.txt"), std::string::npos);
        EXPECT_NE(before.find("erased.txt"), std::string::npos);
    }
    TMemoryStream s;
    ASSERT_TRUE(drives.SaveToStream(s, true));

    TDeviceList devices2;
    TDriveList loaded;
    s.SetPosition(0);
    ASSERT_TRUE(loaded.LoadFromStream(s, true, &devices2));
    EXPECT_EQ(Describe(loaded), before);
    // The three drives on one image file share one device.
    ASSERT_EQ(devices2.Count(), 1);
    for (int i = 0; i < loaded.Count(); ++i) {
        EXPECT_EQ(loaded.Items(i)->Device, devices2.Items(0));
        EXPECT_TRUE(loaded.Items(i)->Flags & dfFromSession);
        EXPECT_FALSE(loaded.Items(i)->Flags & dfNotMounted);
    }
    // The loaded drives read their volumes again.
    auto* fat = dynamic_cast<TFATDirectory*>(loaded.Items(0)->Root.get());
    ASSERT_NE(fat, nullptr);
    TCustomItem* docs = fat->FindChildByName("docs", true, 0);
    ASSERT_NE(docs, nullptr);
    TCustomItem* a = docs->AsDirectory()->FindChildByName("a.txt", false, 3000);
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(g.Boxes.Texts.size(), 0u);
}

TEST_F(DriveList, SessionKeepsRawDrivesAndTheRawFindsOfOtherDrives) {
    drives.DetectDrives(device);
    ASSERT_EQ(drives.Count(), 3);
    const auto find = [](TCustomDrive* D, uint64_t Sector, const char* Ext, uint64_t Size) {
        auto f = std::make_unique<TRawFile>();
        f->Drive = D;
        f->StartSector = Sector;
        f->Extension = Ext;
        f->Size = Size;
        f->Flags = ifLost;
        f->Condition = cndGood;
        f->SetName(Format("sector %u.%s", Sector, Ext));
        return f;
    };
    auto raw = std::make_unique<TRawdrive>();
    raw->Device = device;
    raw->Flags = dfFoundByScan;
    raw->PartSectors = device->TotalSec;
    raw->CreateRootItems();
    raw->Name = "RawFS (2 lost files)";
    AddToTypeFolder(*raw->Root, "JPG", find(raw.get(), 4294967301ull, "JPG", 70000));
    AddToTypeFolder(*raw->Root, "DOCX", find(raw.get(), 12, "DOCX", 2096));
    drives.Add(std::move(raw));
    // Signature searches of the FAT and NTFS drives put finds below their "Other Lost".
    TCustomDrive* fat = drives.Items(0);
    AddToTypeFolder(*fat->OtherLost, "PNG", find(fat, 7, "PNG", 900));
    TCustomDrive* ntfs = drives.Items(2);
    AddToTypeFolder(*ntfs->OtherLost, "PDF", find(ntfs, 99, "PDF", 1536));
    const std::string before = Describe(drives);
    EXPECT_NE(before.find("sector 4294967301.JPG|"), std::string::npos) << before;
    EXPECT_NE(before.find("|raw 99 PDF"), std::string::npos) << before;
    EXPECT_NE(before.find("|raw 7 PNG"), std::string::npos) << before;

    TMemoryStream s;
    ASSERT_TRUE(drives.SaveToStream(s, false));
    TDeviceList devices2;
    TDriveList loaded;
    s.SetPosition(0);
    ASSERT_TRUE(loaded.LoadFromStream(s, false, &devices2));
    EXPECT_EQ(Describe(loaded), before);
    ASSERT_EQ(loaded.Count(), 4);
    EXPECT_NE(dynamic_cast<TRawdrive*>(loaded.Items(3)), nullptr);
    EXPECT_EQ(loaded.Items(3)->GetFileSystemName(), "RawFS");
}

TEST_F(DriveList, SessionOfDrivesOnADisk) {
    // The disk image as the machine's first hard disk.
    testing::TFakeBlockTree t;
    t.AddDisk("sda", DiskSectors, false, 512, "8:0");
    fs::copy_file(Disk().Path, t.Dev() + "/sda", fs::copy_options::overwrite_existing);
    TPDiskIO pdisk(t.Sys(), t.Dev());
    PDiskIO = &pdisk;
    g.Options.LogDriveAccess = false;
    g.Options.PhysDriveAccess[128] = true;
    TDeviceList machine;
    ASSERT_TRUE(machine.DetectDevices(false));
    ASSERT_EQ(machine.Count(), 1);
    drives.DetectDrives(machine.Items(0));
    ASSERT_EQ(drives.Count(), 3);
    for (int i = 0; i < drives.Count(); ++i) KeepDrive(*drives.Items(i));
    machine.Items(0)->BadSectors = {{100, 101}};
    const std::string before = Describe(drives);
    TMemoryStream s;
    ASSERT_TRUE(drives.SaveToStream(s, false));

    // The same machine again: the drives find their disk and its bad sectors.
    TDeviceList present;
    ASSERT_TRUE(present.DetectDevices(false));
    TDriveList loaded;
    s.SetPosition(0);
    ASSERT_TRUE(loaded.LoadFromStream(s, false, &present));
    EXPECT_EQ(Describe(loaded), before);
    EXPECT_EQ(present.Count(), 1);
    for (int i = 0; i < loaded.Count(); ++i) EXPECT_EQ(loaded.Items(i)->Device, present.Items(0));
    EXPECT_EQ(present.Items(0)->BadSectors, (std::vector<TBadSectorRange>{{100, 101}}));

    // A machine without that disk: each drive asks to be assigned and still shows its folders.
    TDeviceList none;
    TDriveList orphans;
    s.SetPosition(0);
    ASSERT_TRUE(orphans.LoadFromStream(s, false, &none));
    ASSERT_EQ(orphans.Count(), 3);
    EXPECT_EQ(none.Count(), 0);
    EXPECT_EQ(g.Boxes.Texts.size(), 3u);
    EXPECT_NE(g.Boxes.Texts[0].find("Drive PRIMA could not be assigned"), std::string::npos);
    ExpectWaitingForDevices(orphans);
    EXPECT_EQ(Describe(orphans, dfDeviceMissing | dfNotMounted), before);

    // A disk's record that claims to be an image file is still matched, never
    // taken as a device of its own.
    machine.Items(0)->InfoFlags |= 2;
    TMemoryStream flagged;
    ASSERT_TRUE(drives.SaveToStream(flagged, false));
    machine.Items(0)->InfoFlags &= ~2;
    TDeviceList stillNone;
    TDriveList claimed;
    flagged.SetPosition(0);
    ASSERT_TRUE(claimed.LoadFromStream(flagged, false, &stillNone));
    EXPECT_EQ(stillNone.Count(), 0);
    ExpectWaitingForDevices(claimed);
    EXPECT_EQ(Describe(claimed, dfDeviceMissing | dfNotMounted), before);
    PDiskIO = nullptr;
}

// A session written to and read from a file, as the drive dialog does: the
// file holds the bytes a memory stream gets, a saved load saves again alike,
// and a file cut short fails the load.
TEST_F(DriveList, SessionFilesRoundTrip) {
    drives.DetectDrives(device);
    ASSERT_EQ(drives.Count(), 3);
    for (int i = 0; i < drives.Count(); ++i) KeepDrive(*drives.Items(i));
    const std::string before = Describe(drives);
    test_support::TTempDir dir;
    const auto fileBytes = [](const std::string& Path) {
        std::ifstream in(Path, std::ios::binary);
        return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    };
    const auto saveTo = [](TDriveList& List, const std::string& Path) {
        TFileStream out(Path, fmCreate);
        return List.SaveToStream(out, false);
    };
    const auto loadFrom = [](TDriveList& List, TDeviceList& Devices, const std::string& Path) {
        TFileStream in(Path, fmOpenRead);
        return List.LoadFromStream(in, false, &Devices);
    };
    TMemoryStream mem;
    ASSERT_TRUE(drives.SaveToStream(mem, false));
    ASSERT_TRUE(saveTo(drives, dir / "first.kwx"));
    const std::vector<uint8_t> first = fileBytes(dir / "first.kwx");
    EXPECT_EQ(first, mem.Data());

    // Loaded drives are marked as from a session; from then on save, load and
    // save again give the same bytes.
    TDeviceList devices1, devices2;
    TDriveList loaded1, loaded2;
    ASSERT_TRUE(loadFrom(loaded1, devices1, dir / "first.kwx"));
    EXPECT_EQ(Describe(loaded1), before);
    ASSERT_TRUE(saveTo(loaded1, dir / "second.kwx"));
    ASSERT_TRUE(loadFrom(loaded2, devices2, dir / "second.kwx"));
    ASSERT_TRUE(saveTo(loaded2, dir / "third.kwx"));
    EXPECT_EQ(fileBytes(dir / "second.kwx"), fileBytes(dir / "third.kwx"));
    EXPECT_EQ(fileBytes(dir / "second.kwx").size(), first.size());

    for (const size_t cut : {size_t{7}, size_t{40}, first.size() / 3, first.size() / 2, first.size() - 1}) {
        {
            std::ofstream out(dir / "cut.kwx", std::ios::binary | std::ios::trunc);
            out.write(reinterpret_cast<const char*>(first.data()), static_cast<std::streamsize>(cut));
        }
        TDeviceList d;
        TDriveList l;
        EXPECT_FALSE(loadFrom(l, d, dir / "cut.kwx")) << cut;
    }
}

TEST_F(DriveList, SessionKeepsItsFoldersWhenItsImageCannotBeRead) {
    const std::string copy = std::string(RECOVERY_TEST_BINARY_DIR) + "/partition-fixtures/gone-" +
                             std::to_string(::getpid()) + ".img";
    fs::copy_file(Disk().Path, copy, fs::copy_options::overwrite_existing);
    TDeviceList list;
    TImageFileDevice* d = OpenDisk(list, copy);
    ASSERT_NE(d, nullptr);
    drives.DetectDrives(d);
    ASSERT_EQ(drives.Count(), 3);
    for (int i = 0; i < drives.Count(); ++i) KeepDrive(*drives.Items(i));
    const std::string before = Describe(drives);
    size_t folders = 0;
    for (size_t at = before.find("|fat "); at != std::string::npos; at = before.find("|fat ", at + 1)) ++folders;
    ASSERT_GT(folders, 3u);
    TMemoryStream removed, wideSectors;
    ASSERT_TRUE(drives.SaveToStream(removed, false));
    // The same drives saved as if their device had 4096-byte sectors.
    d->BytesPerSec = 4096;
    ASSERT_TRUE(drives.SaveToStream(wideSectors, false));
    d->BytesPerSec = 512;

    // The image is gone: every drive keeps its folders, waits for a device (0x80) and reads nothing.
    fs::remove(copy);
    TDeviceList none;
    TDriveList loaded;
    removed.SetPosition(0);
    ASSERT_TRUE(loaded.LoadFromStream(removed, false, &none));
    ASSERT_EQ(loaded.Count(), 3);
    EXPECT_EQ(none.Count(), 0);
    ExpectWaitingForDevices(loaded);
    EXPECT_EQ(Describe(loaded, dfDeviceMissing | dfUnreadable | dfNotMounted), before);

    // The image is there, but its record says 4096-byte sectors: no drive mounts
    // (their boot sectors say 512), none overflows a buffer, the folders stay.
    fs::copy_file(Disk().Path, copy, fs::copy_options::overwrite_existing);
    TDeviceList present;
    TDriveList wide;
    wideSectors.SetPosition(0);
    ASSERT_TRUE(wide.LoadFromStream(wideSectors, false, &present));
    ASSERT_EQ(wide.Count(), 3);
    for (int i = 0; i < wide.Count(); ++i) EXPECT_TRUE(wide.Items(i)->Flags & dfNotMounted) << i;
    EXPECT_EQ(Describe(wide, dfNotMounted), before);
    fs::remove(copy);
}

// Images of disks with 4096-byte sectors, opened as 512: the boot sector of
// the volume gives the sector size the image is read in.
TEST(DriveDetection, VolumesOf4096ByteSectorsAreReadInThatSize) {
    testing::TDeviceGlobals g;
    const std::string dir = std::string(RECOVERY_TEST_BINARY_DIR) + "/partition-fixtures";
    fs::create_directories(dir);
    const std::string fatImage = dir + "/fat4096-" + std::to_string(::getpid()) + ".img";
    const std::string fatContent = testing::FixtureBytes(31, 20000, false);
    {
        fs::remove(fatImage);
        ASSERT_EQ(testing::RunTool({"mkfs.fat", "-C", "-S", "4096", "-s", "1", "-n", "F4K", fatImage, "32768"}), 0);
        ::setenv("MTOOLS_SKIP_CHECK", "1", 1);
        ASSERT_EQ(testing::RunTool({"mmd", "-i", fatImage, "::/DOCS"}), 0);
        ASSERT_TRUE(testing::detail::WriteWhole(fatImage + ".src", fatContent));
        ASSERT_EQ(testing::RunTool({"mcopy", "-i", fatImage, fatImage + ".src", "::/DOCS/DATA.BIN"}), 0);
        fs::remove(fatImage + ".src");
    }
    const testing::TNtfsImage& ntfs = testing::SectorSize4096NtfsImage();
    struct {
        const char* Name;
        std::string Image, Folder, File, Content;
    } cases[] = {{"FAT", fatImage, "DOCS", "DATA.BIN", fatContent},
                 {"NTFS", ntfs.Path, "docs", "report.bin",
                  ntfs.Path.empty() ? std::string() : ntfs.File("docs/report.bin")->Content}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        if (c.Image.empty()) continue;  // no NTFS image without an ntfs-3g mount
        TDeviceList devices;
        auto opened = std::make_unique<TImageFileDevice>();
        opened->BytesPerSec = 512;
        ASSERT_TRUE(opened->OpenImageFile(c.Image));
        TDevice* device = devices.Add(std::move(opened));
        TDriveList found;
        found.DetectDrives(device);
        ASSERT_EQ(found.Count(), 1);
        EXPECT_EQ(device->BytesPerSec, 4096);
        EXPECT_EQ(device->TotalSec, fs::file_size(c.Image) / 4096);
        TCustomDrive& drive = *found.Items(0);
        KeepDrive(drive);
        TCustomItem* folder = drive.Root->FindChildByName(c.Folder, true, 0);
        ASSERT_NE(folder, nullptr);
        TCustomItem* file = folder->AsDirectory()->FindChildByName(c.File, false, c.Content.size());
        ASSERT_NE(file, nullptr);
        test_support::TTempDir out;
        ASSERT_TRUE(file->AsFile()->SaveTo(out.Path()));
        std::ifstream in(out / c.File, std::ios::binary);
        EXPECT_TRUE(std::string(std::istreambuf_iterator<char>(in), {}) == c.Content);
        // Its session reads the image in the same sectors again.
        const std::string before = Describe(found);
        TMemoryStream s;
        ASSERT_TRUE(found.SaveToStream(s, false));
        TDeviceList again;
        TDriveList loaded;
        s.SetPosition(0);
        ASSERT_TRUE(loaded.LoadFromStream(s, false, &again));
        ASSERT_EQ(loaded.Count(), 1);
        EXPECT_FALSE(loaded.Items(0)->Flags & dfNotMounted);
        EXPECT_EQ(loaded.Items(0)->Device->BytesPerSec, 4096);
        EXPECT_EQ(Describe(loaded), before);
    }
    // Both volumes as the partitions of one disk of 4096-byte sectors (its
    // table counts in them), opened as 512.
    if (!ntfs.Path.empty()) {
        const std::string disk = dir + "/disk4096-" + std::to_string(::getpid()) + ".img";
        const uint64_t fatAt = 256, fatSectors = fs::file_size(fatImage) / 4096;
        const uint64_t ntfsAt = fatAt + fatSectors, ntfsSectors = fs::file_size(ntfs.Path) / 4096;
        ASSERT_TRUE(testing::NewDiskImage(disk, (ntfsAt + ntfsSectors) * 8));
        ASSERT_TRUE(testing::WritePartitionTable(disk, 0, {{0x0C, uint32_t(fatAt), uint32_t(fatSectors)}, {0x07, uint32_t(ntfsAt), uint32_t(ntfsSectors)}}));
        for (const auto& [at, from] : {std::pair{fatAt, fatImage}, {ntfsAt, ntfs.Path}}) {
            std::ifstream in(from, std::ios::binary);
            ASSERT_TRUE(testing::WriteAt(disk, at * 4096, std::string(std::istreambuf_iterator<char>(in), {})));
        }
        TDeviceList devices;
        TImageFileDevice* device = OpenDisk(devices, disk);
        ASSERT_NE(device, nullptr);
        TDriveList found;
        found.DetectDrives(device);
        EXPECT_EQ(device->BytesPerSec, 4096);
        EXPECT_EQ(Starts(found), Format("FAT F4K@%u+%u;NTFS FixtureVol@%u+%u;", fatAt, fatSectors, ntfsAt, ntfsSectors));
        fs::remove(disk);
    }
    fs::remove(fatImage);
}

TEST_F(DriveList, EmptyListIsItsEightBytes) {
    TMemoryStream s;
    ASSERT_TRUE(drives.SaveToStream(s, false));
    EXPECT_EQ(s.Data(), (std::vector<uint8_t>{0x02, 0x00, 0xBB, 0xAA, 0, 0, 0, 0}));
    s.SetPosition(0);
    TDriveList loaded;
    EXPECT_TRUE(loaded.LoadFromStream(s, false, &devices));
    EXPECT_EQ(loaded.Count(), 0);
}

TEST_F(DriveList, DamagedSessionsFailFast) {
    drives.DetectDrives(device);
    for (int i = 0; i < drives.Count(); ++i) KeepDrive(*drives.Items(i));
    TMemoryStream s;
    ASSERT_TRUE(drives.SaveToStream(s, false));
    const std::vector<uint8_t> good = s.Data();
    const auto load = [&](std::vector<uint8_t> Bytes, int* Count = nullptr) {
        TMemoryStream in(std::move(Bytes));
        TDeviceList d;
        TDriveList l;
        const bool ok = l.LoadFromStream(in, false, &d);
        if (Count) *Count = l.Count();
        return ok;
    };
    // Every cut ends the load with False.
    for (size_t cut = 0; cut < good.size(); cut += 1 + good.size() / 97)
        EXPECT_FALSE(load({good.begin(), good.begin() + static_cast<std::ptrdiff_t>(cut)})) << cut;
    EXPECT_FALSE(load({good.begin(), good.end() - 1}));

    // Counts far beyond the bytes left: drives, children, and a string length.
    std::vector<uint8_t> drivesHuge = good;
    std::memset(&drivesHuge[4], 0xFF, 4);
    EXPECT_FALSE(load(drivesHuge));
    std::vector<uint8_t> wrongHeader = good;
    wrongHeader[0] ^= 1;
    EXPECT_FALSE(load(wrongHeader));
    EXPECT_NE(g.Boxes.Texts.back().find("drive list header"), std::string::npos);

    // A drive-record magic or class name changed: the entry ends the load, or is skipped.
    const uint64_t firstDrive = 8 + 16 * uint64_t{good[4]};
    std::vector<uint8_t> badMagic = good;
    badMagic[firstDrive] ^= 1;
    int count = -1;
    EXPECT_FALSE(load(badMagic, &count));
    EXPECT_EQ(count, 0);
    // A known class reads the record as its own; an unknown one is skipped.
    for (auto [other, drivesLoaded] : {std::pair{"TRAWDRIVE", 3}, std::pair{"TNONDRIVE", 2}}) {
        std::vector<uint8_t> renamed = good;
        ASSERT_EQ(std::memcmp(&renamed[firstDrive + 8], "TFATDRIVE", 9), 0);
        std::memcpy(&renamed[firstDrive + 8], other, 9);
        EXPECT_TRUE(load(renamed, &count)) << other;
        EXPECT_EQ(count, drivesLoaded) << other;
    }
}

TEST_F(DriveList, FolderRecordsAreBounded) {
    drives.DetectDrives(device);
    ASSERT_GE(drives.Count(), 1);
    TCustomDrive& fat = *drives.Items(0);
    // A child count that the bytes left cannot hold.
    {
        TMemoryStream s;
        TFATDirectory d;
        d.Drive = &fat;
        d.SaveToStream(s);
        std::vector<uint8_t> bytes = s.Data();
        std::memset(&bytes[bytes.size() - 4], 0xFF, 4);
        TMemoryStream in(bytes);
        TFATDirectory back;
        back.Drive = &fat;
        EXPECT_THROW(back.LoadFromStream(in), EReadError);
    }
    // Folders nested deeper than any walk enters are kept as deep as a walk
    // lists them: what is written loads again.
    TCustomDirectory* at = fat.Lost.get();
    for (int i = 0; i < 300; ++i) {
        auto sub = std::make_unique<TFATDirectory>();
        sub->Drive = &fat;
        sub->SetName("n" + std::to_string(i));
        at = static_cast<TCustomDirectory*>(at->AddChild(std::move(sub)));
    }
    TMemoryStream s;
    ASSERT_TRUE(drives.SaveToStream(s, false));
    s.SetPosition(0);
    TDeviceList d;
    TDriveList l;
    ASSERT_TRUE(l.LoadFromStream(s, false, &d));
    int depth = 0;
    for (TCustomDirectory* p = l.Items(0)->Lost.get(); p && p->ChildCount() > 0; p = (*p->Children)[0]->AsDirectory())
        ++depth;
    EXPECT_EQ(depth, MaxDirDepth + 1);
    // A record that gives children to a folder that deep fails the load.
    std::vector<std::unique_ptr<TFATDirectory>> chain(MaxDirDepth + 1);
    for (size_t i = 0; i < chain.size(); ++i) {
        chain[i] = std::make_unique<TFATDirectory>();
        if (i > 0) chain[i]->Parent = chain[i - 1].get();
    }
    TFATDirectory shallow;
    shallow.Drive = &fat;
    shallow.AddChild(std::make_unique<TFATDirectory>())->Drive = &fat;
    TMemoryStream rec;
    shallow.SaveToStream(rec);
    for (const bool deep : {false, true}) {
        TMemoryStream in(rec.Data());
        TFATDirectory back;
        back.Drive = &fat;
        back.Parent = chain[deep ? MaxDirDepth : MaxDirDepth - 1].get();
        if (deep)
            EXPECT_THROW(back.LoadFromStream(in), EReadError);
        else
            EXPECT_TRUE(back.LoadFromStream(in));
    }
}

// Fails every write after Limit bytes.
class TShortStream : public TMemoryStream {
public:
    explicit TShortStream(int64_t Limit) : FLimit(Limit) {}
    int64_t Write(const void* Buffer, int64_t Count) override {
        if (Position() + Count > FLimit) return 0;
        return TMemoryStream::Write(Buffer, Count);
    }

private:
    int64_t FLimit;
};

TEST_F(DriveList, CancelledOrFailedSaveReportsFailure) {
    drives.DetectDrives(device);
    ASSERT_EQ(drives.Count(), 3);
    TShortStream full(1000);
    EXPECT_FALSE(drives.SaveToStream(full, false));

    // Cancel while the first drive is written: the later entries stay zero.
    g.Form.OnProcessMessages = [this] { g.Status.CancelBtnClick(); };
    TMemoryStream s;
    EXPECT_FALSE(drives.SaveToStream(s, true));
    g.Form.OnProcessMessages = nullptr;
    const std::vector<uint8_t>& b = s.Data();
    ASSERT_GE(b.size(), 8u + 48u);
    EXPECT_NE(std::vector<uint8_t>(b.begin() + 8, b.begin() + 24), std::vector<uint8_t>(16, 0));
    EXPECT_EQ(std::vector<uint8_t>(b.begin() + 24, b.begin() + 56), std::vector<uint8_t>(32, 0));
    s.SetPosition(0);
    TDeviceList d;
    TDriveList l;
    EXPECT_FALSE(l.LoadFromStream(s, false, &d));
    EXPECT_EQ(l.Count(), 1);
}

// A volume of this machine: the mount table's type decides which file system
// is tried; an unmounted volume is tried by its boot sector.
TEST_F(DriveList, VolumesAreTriedAsTheMountTableSays) {
    std::vector<uint8_t> fat(2048 * 512);
    {
        std::ifstream in(Disk().Path, std::ios::binary);
        in.seekg(PrimaryAt * 512);
        in.read(reinterpret_cast<char*>(fat.data()), static_cast<std::streamsize>(fat.size()));
    }
    // (A volume's device is one sector shorter than its disk, as the system
    // reports volumes; the drive keeps its boot sector's own sector count.)
    for (const auto& [table, expected] : {std::pair{std::string(), std::string("FAT PRIMA@0+2048;")},
                                          {std::string("30 1 8:16 / /media/v rw - vfat /dev/sdb rw\n"),
                                           std::string("FAT PRIMA@0+2048;")},
                                          {std::string("30 1 8:16 / /media/v rw - ntfs3 /dev/sdb rw\n"), std::string()}}) {
        testing::TFakeBlockTree t;
        t.AddDisk("sdb", 2048, false, 512, "8:16");
        t.WriteDev("sdb", 0, fat);
        t.WriteMountInfo(table);
        TLDiskIO ldisk(t.Sys(), t.Dev(), t.MountInfoPath());
        LDiskIO = &ldisk;
        TDeviceList machine;
        ASSERT_TRUE(machine.DetectDevices(false));
        ASSERT_EQ(machine.Count(), 1);
        TDriveList found;
        found.DetectDrives(machine.Items(0));
        EXPECT_EQ(Starts(found), expected) << table;
        LDiskIO = nullptr;
    }
}

// Table sectors in memory (every other sector reads as zeros); records the reads.
class TTableDevice : public TDevice {
public:
    TTableDevice() {
        TotalSec = 1 << 20;
        BytesPerSec = 512;
        InfoFlags = 1;
    }
    void Table(uint64_t LBA, std::vector<TPartitionEntry> Entries) {
        std::vector<uint8_t> s(512, 0);
        for (size_t i = 0; i < Entries.size(); ++i) {
            const size_t at = 446 + 16 * i;
            s[at + 4] = Entries[i].Type;
            for (int b = 0; b < 4; ++b) {
                s[at + 8 + b] = static_cast<uint8_t>(Entries[i].Start >> (8 * b));
                s[at + 12 + b] = static_cast<uint8_t>(Entries[i].Sectors >> (8 * b));
            }
        }
        s[510] = 0x55;
        s[511] = 0xAA;
        Sectors[LBA] = s;
    }
    bool ReadRaw(uint32_t Count, void* Buffer, uint64_t LBA) override {
        auto* out = static_cast<uint8_t*>(Buffer);
        for (uint32_t i = 0; i < Count; ++i) {
            Reads.push_back(LBA + i);
            auto it = Sectors.find(LBA + i);
            if (it != Sectors.end())
                std::memcpy(out + 512 * i, it->second.data(), 512);
            else
                std::memset(out + 512 * i, 0, 512);
        }
        return true;
    }
    std::map<uint64_t, std::vector<uint8_t>> Sectors;
    std::vector<uint64_t> Reads;
};

TEST(PartitionTables, ChainsEndAtTheLevelLimitOrAtATableReadBefore) {
    testing::TDeviceGlobals g;
    // A chain of 30 extended tables, each one sector after the one before.
    TTableDevice chain;
    chain.Table(0, {{0x0F, 100, 1000}});
    for (uint32_t i = 0; i < 30; ++i) chain.Table(100 + i, {{0x05, i + 1, 10}});
    TDriveList l;
    l.DetectPartitions(&chain);
    std::vector<uint64_t> expected{0};
    for (uint64_t i = 0; i < 20; ++i) expected.push_back(100 + i);
    EXPECT_EQ(chain.Reads, expected);  // the MBR and 20 levels of extended tables

    // Links back to the MBR, to the first extended table and to itself: each table is read once.
    TTableDevice loop;
    loop.Table(0, {{0x05, 100, 1000}, {0x05, 100, 1000}});
    loop.Table(100, {{0x05, 0, 10}, {0x05, 50, 10}});
    loop.Table(150, {{0x05, 50, 10}, {0x0F, 0, 10}});
    l.DetectPartitions(&loop);
    EXPECT_EQ(loop.Reads, (std::vector<uint64_t>{0, 100, 150}));
    EXPECT_EQ(l.Count(), 0);
}

TEST(DriveDetection, RemovableMediaAreReadWithoutTheErrorQuestion) {
    testing::TDeviceGlobals g;
    for (const uint16_t attr : {uint16_t{1}, uint16_t{0}}) {
        testing::TFakeDevice dev(100);
        dev.Bad = {0};
        dev.Attr = attr;
        g.Retry.Answers = {TRetryAbortIgnoreDlg::Abort};
        g.Retry.Texts.clear();
        TDriveList found;
        found.DetectDrives(&dev);
        EXPECT_EQ(found.Count(), 0);
        EXPECT_EQ(g.Retry.Texts.size(), attr == 1 ? 0u : 1u) << attr;
    }
}

TEST(VolumeInfo, MountTableTypesGiveTheFileSystemNames) {
    for (const auto& [type, name] : std::vector<std::pair<std::string, std::string>>{
             {"vfat", "FAT"}, {"msdos", "FAT"}, {"exfat", "EXFAT"}, {"ntfs3", "NTFS"}, {"ntfs", "NTFS"},
             {"iso9660", "CDFS"}, {"udf", "UDF"}, {"ext4", "EXT4"}, {"", ""}})
        EXPECT_EQ(VolumeFileSystemName(type), name) << type;
}

}  // namespace
}  // namespace rec
