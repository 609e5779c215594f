/*
 * Tests image files, local disks and volumes, and the device list built from them, mostly against
 * a fake device tree in place of real hardware. The image tests write a few telling bytes into a
 * file, open it and check the questions asked and the fields that result. The Machine fixture
 * builds a small computer and points the global PDiskIO and LDiskIO at readers for it, which is
 * how TLocalDevice and TDeviceList reach the fake disks. Its tests rely on the order in which the
 * fixture adds devices, since volume numbers, disk numbers and list positions follow from it. The
 * last test reads a real disk and is skipped where none can be opened.
 */
#include "engine/devices/local_device.h"

#include <fcntl.h>
#include <filesystem>
#include <gtest/gtest.h>
#include <memory>
#include <sys/stat.h>
#include <unistd.h>

#include "engine/devices/device_list.h"
#include "engine/devices/ldisk_io.h"
#include "engine/devices/pdisk_io.h"
#include "foundation/stream.h"
#include "platform/os/block_device.h"
#include "platform/os/block_device_list.h"
#include "tests/fixtures/fake_block_tree.h"
#include "tests/fixtures/fake_device.h"
#include "tests/fixtures/fake_scsi_drive.h"

namespace rec {
namespace {

using testing::TFakeBlockTree;

// Steps by 11 modulo 256, so the bytes take all 256 values before they repeat. Seed shifts the
// sequence: with 9 it starts 9, 20, 31.
std::vector<uint8_t> Pattern(size_t N, uint8_t Seed) {
    std::vector<uint8_t> v(N);
    for (size_t i = 0; i < N; ++i) v[i] = static_cast<uint8_t>(i * 11 + Seed);
    return v;
}

// First, B510 and B511 are written into the image at bytes 0, 510 and 511. InputOk, InputAnswer
// and YesNo are the replies of the fake dialogs; the other fields are what the open should
// produce.
struct TImageCase {
    const char* Name;
    uint8_t First, B510, B511;
    const char* Guess;
    bool InputOk;
    int InputAnswer;
    int YesNo;
    bool Result;
    uint16_t BytesPerSec;
    uint64_t TotalSec;
    uint16_t InfoFlags;
};

// GoogleTest finds this by its name and signature and prints the case name in place of a raw byte
// dump of the struct.
void PrintTo(const TImageCase& c, std::ostream* os) { *os << c.Name; }

class OpenImage : public ::testing::TestWithParam<TImageCase> {};

// The sector size question comes in each case, because a new device starts with BytesPerSec 0. The
// partition table question follows only once the size has been accepted.
TEST_P(OpenImage, QuestionsAndSize) {
    const auto& c = GetParam();
    testing::TDeviceGlobals g;
    TFakeBlockTree t;
    t.MakeDevFile("my disk.img", 1 << 20);
    t.WriteDev("my disk.img", 0, {c.First});
    t.WriteDev("my disk.img", 510, {c.B510, c.B511});
    g.Input.Ok = c.InputOk;
    g.Input.Answer = c.InputAnswer;
    // A reply is queued only where the second question is reached; a rejected size ends the open
    // before it.
    if (c.Result) g.Boxes.Answers = {c.YesNo};
    TImageFileDevice d;
    // Any value but 0 will do: it shows further down that opening resets the field.
    d.ReadAhead = 99;
    EXPECT_EQ(d.OpenImageFile(t.Dev() + "/my disk.img"), c.Result);
    ASSERT_EQ(g.Input.Prompts.size(), 1u);
    EXPECT_EQ(g.Input.Captions[0], "Define sector size");
    EXPECT_EQ(g.Input.Prompts[0], "Enter sector size of image in bytes (usually 512)");
    EXPECT_EQ(g.Input.Initial[0], 512);
    if (!c.Result) {
        // The file was already open when the size was rejected, so this proves that the error path
        // closed it.
        EXPECT_EQ(d.FileHandle, -1);
        return;
    }
    ASSERT_EQ(g.Boxes.Texts.size(), 1u);
    EXPECT_EQ(g.Boxes.Texts[0],
              std::string("Does this media have a partition table? (Floppy disk images and logical disk images do "
                          "not have one)\n\nDetected by program: ") +
                  c.Guess);
    EXPECT_EQ(g.Boxes.Captions[0], "");
    EXPECT_EQ(d.Name, "Image file: my disk.img");
    EXPECT_EQ(d.BytesPerSec, c.BytesPerSec);
    EXPECT_EQ(d.TotalSec, c.TotalSec);
    EXPECT_EQ(d.InfoFlags, c.InfoFlags);
    EXPECT_EQ(d.ReadAhead, 0u);
    EXPECT_EQ(d.DeviceType, 2);
}

// The image is 1 MiB: 2048 sectors of 512 bytes or 256 of 4096. InfoFlags is 2 after a successful
// open, and 3 when the answer was Yes. NoSignature answers Yes against the program's guess, which
// shows that the answer wins. CancelTakes512 leaves 4096 in the dialog to show that a cancelled
// entry is ignored. The two rejected sizes cover a number that is no sector size and a negative
// one.
INSTANTIATE_TEST_SUITE_P(
    Cases, OpenImage,
    ::testing::Values(
        TImageCase{"BootSectorWithoutTable", 0xEB, 0x55, 0xAA, "Image has no partition table", true, 512, IDNO, true,
                   512, 2048, 2},
        TImageCase{"PartitionTable", 0x33, 0x55, 0xAA, "Image is using partition table", true, 4096, IDYES, true,
                   4096, 256, 3},
        TImageCase{"NoSignature", 0xEB, 0x00, 0xAA, "Invalid image", true, 512, IDYES, true, 512, 2048, 3},
        TImageCase{"CancelTakes512", 0xEB, 0x55, 0xAA, "Image has no partition table", false, 4096, IDNO, true, 512,
                   2048, 2},
        TImageCase{"InvalidSectorSize", 0, 0, 0, "", true, 1000, IDNO, false, 0, 0, 0},
        TImageCase{"NegativeSectorSize", 0, 0, 0, "", true, -512, IDNO, false, 0, 0, 0}),
    [](const auto& info) { return std::string(info.param.Name); });

TEST(ImageFile, RestoredDeviceAsksNothingAndReadsAtItsSectorSize) {
    testing::TDeviceGlobals g;
    TFakeBlockTree t;
    t.MakeDevFile("a.img", 64 * 1024);
    const auto bytes = Pattern(4096, 9);
    t.WriteDev("a.img", 10 * 4096, bytes);
    TImageFileDevice d;
    // Setting the size before opening stands for a device that already knows it, so neither
    // question may appear.
    d.BytesPerSec = 4096;
    ASSERT_TRUE(d.OpenImageFile(t.Dev() + "/a.img"));
    EXPECT_TRUE(g.Input.Prompts.empty());
    EXPECT_TRUE(g.Boxes.Texts.empty());
    // 64 KiB in sectors of 4096 bytes gives 16, numbered 0 to 15. The pattern at byte 40960 is
    // therefore sector 10.
    EXPECT_EQ(d.TotalSec, 16u);
    std::vector<uint8_t> buf(4096);
    ASSERT_TRUE(d.ReadRaw(1, buf.data(), 10));
    EXPECT_EQ(buf, bytes);
    EXPECT_FALSE(d.ReadRaw(2, buf.data(), 15));  // runs past the end
    // The highest LBA that passes the check at this sector size is UINT64_MAX / 4096, so this one
    // is refused before a byte offset is computed.
    EXPECT_FALSE(d.ReadRaw(1, buf.data(), UINT64_MAX / 2));
}

// An image holding an ISO 9660 descriptor at byte 32768 is a disc: it opens
// as a CD/DVD device of 2048-byte sectors with one data track, asking nothing,
// whether a sector size was set before (512) or is still to be asked (0).
TEST(ImageFile, AnImageOfADiscOpensAsACdDvdDevice) {
    for (const uint16_t preset : {uint16_t{0}, uint16_t{512}}) {
        SCOPED_TRACE(preset);
        testing::TDeviceGlobals g;
        TFakeBlockTree t;
        // 40 sectors are 81920 bytes, long enough to hold the descriptor at sector 16, which is
        // byte 32768.
        t.MakeDevFile("disc.iso", 40 * 2048);
        t.WriteDev("disc.iso", 16 * 2048, {1, 'C', 'D', '0', '0', '1', 1});
        // The same size without a descriptor: the control that must stay a disk image.
        t.MakeDevFile("disk.img", 40 * 2048);
        TImageFileDevice disc, disk;
        disc.BytesPerSec = preset;
        disk.BytesPerSec = 512;
        ASSERT_TRUE(disc.OpenImageFile(t.Dev() + "/disc.iso"));
        EXPECT_EQ(disc.DeviceType, 5);
        EXPECT_EQ(disc.BytesPerSec, 2048);
        EXPECT_EQ(disc.TotalSec, 40u);
        EXPECT_EQ(disc.TOC[6], 1) << "the data track";
        EXPECT_TRUE(g.Input.Prompts.empty());
        EXPECT_TRUE(g.Boxes.Texts.empty());
        // A disc is turned away by its DeviceType before its first sector is looked at.
        EXPECT_FALSE(disc.GuessPartitionTable());
        ASSERT_TRUE(disk.OpenImageFile(t.Dev() + "/disk.img"));
        EXPECT_EQ(disk.DeviceType, 2);
    }
}

TEST(ImageFile, UnopenableOrShortFilesAndFailingInput) {
    testing::TDeviceGlobals g;
    TFakeBlockTree t;
    TImageFileDevice d;
    EXPECT_FALSE(d.OpenImageFile(t.Dev() + "/missing.img"));
    // One byte less than the 2048 that opening reads from the start of the file.
    t.MakeDevFile("short.img", 2047);
    EXPECT_FALSE(d.OpenImageFile(t.Dev() + "/short.img"));
    t.MakeDevFile("ok.img", 4096);
    // This file is long enough to get as far as the question. The exception must be caught inside
    // OpenImageFile and the handle closed.
    g.Input.Throw = true;  // letters typed into the number question
    EXPECT_FALSE(d.OpenImageFile(t.Dev() + "/ok.img"));
    EXPECT_EQ(d.FileHandle, -1);
}

// Both records go into one stream back to back, so a load that took more or fewer bytes than its
// save wrote would make the second device start in the wrong place.
TEST(DeviceRecords, SubclassFieldsFollowTheDeviceRecord) {
    testing::TDeviceGlobals g;
    TLocalDevice a;
    a.driver = 1;
    a.DriveNumber = 3;
    a.TotalSec = 77;
    TImageFileDevice b;
    b.FileName = "/home/user/Bilder/ümlaut 日本.img";
    b.TotalSec = 100;
    b.BadSectors = {{1, 2}};
    TMemoryStream s;
    a.SaveToStream(s);
    b.SaveToStream(s);
    // The 5 is the local device's own part, one byte of driver and four of DriveNumber. The whole
    // sum is 4099 bytes.
    EXPECT_EQ(s.Data().size(), 2 * (38u + 4 + 1964) + 5 + 16 + 4 + 2 * 31);  // 31 UTF-16 units
    s.SetPosition(0);
    TLocalDevice a2;
    TImageFileDevice b2;
    a2.LoadFromStream(s);
    b2.LoadFromStream(s);
    EXPECT_EQ(a2.driver, 1);
    EXPECT_EQ(a2.DriveNumber, 3u);
    EXPECT_EQ(a2.TotalSec, 77u);
    EXPECT_EQ(b2.FileName, b.FileName);
    EXPECT_EQ(b2.BadSectors, b.BadSectors);
}

// A machine with an NVMe disk (one partition, mounted), a SATA disk with 4096-byte
// sectors and two partitions, a removable stick without partitions, an optical
// drive, and devices that are not disks.
class Machine : public ::testing::Test {
protected:
    testing::TDeviceGlobals g;
    TFakeBlockTree t;
    // Not owned: it points at the drive made last by the factory in SetUp and is null until then.
    // It may be used only while the volume reader keeps that transport.
    testing::TFakeScsiDrive* cd = nullptr;
    std::unique_ptr<TPDiskIO> pdisk;
    std::unique_ptr<TLDiskIO> ldisk;

    // Volumes number from 1 in the order nvme0n1p1, sda1, sda2, sdb, sr0, and whole disks from 128
    // as nvme0n1, sda, sdb. Adding a device in between shifts the indexes used in the tests below.
    void SetUp() override {
        t.AddDisk("nvme0n1", 65536, false, 512, "259:0");
        // Start and length count 512-byte units, also on the disk with 4096-byte sectors.
        t.AddPartition("nvme0n1", "nvme0n1p1", 1, 2048, 60000, "259:1");
        t.AddDisk("sda", 131072, false, 4096, "8:0");
        t.AddPartition("sda", "sda1", 1, 2048, 40960, "8:1");
        t.AddPartition("sda", "sda2", 2, 43008, 81920, "8:2");
        t.AddDisk("sdb", 8192, true, 512, "8:16");
        t.AddDisk("sr0", 0, true, 2048, "11:0", false);
        // This one and zram0 must not turn up as disks or volumes; the tests check that the
        // numbers after the last real device are empty.
        t.AddDisk("loop0", 2048, false, 512, "7:0");
        t.AddDisk("zram0", 2048, false, 512, "252:0");
        // The number 259:1 ties this line to nvme0n1p1, the one mounted volume of the machine.
        t.WriteMountInfo("30 1 259:1 / /home rw - ext4 /dev/nvme0n1p1 rw\n");
        pdisk = std::make_unique<TPDiskIO>(t.Sys(), t.Dev());
        ldisk = std::make_unique<TLDiskIO>(t.Sys(), t.Dev(), t.MountInfoPath(),
                                           [this](const std::string& Path, std::string&) {
                                               auto d = std::make_unique<testing::TFakeScsiDrive>();
                                               d->MaxTransfer = 65536;
                                               cd = d.get();
                                               // The optical drive alone may be opened through SCSI
                                               // commands; a disk that came this way would fail
                                               // here.
                                               EXPECT_EQ(Path, t.Dev() + "/sr0");
                                               return d;
                                           });
        PDiskIO = pdisk.get();
        LDiskIO = ldisk.get();
    }
    // The readers are destroyed with the fixture after this, so the globals are cleared first and
    // do not dangle into the next test.
    void TearDown() override {
        PDiskIO = nullptr;
        LDiskIO = nullptr;
    }
};

// Numbers 0 and 1 give floppy paths whether or not such a drive exists; asking for the geometry is
// what shows that it is missing.
TEST_F(Machine, DiskNumbersFollowTheSystemsList) {
    EXPECT_EQ(pdisk->DiskPath(0), t.Dev() + "/fd0");
    EXPECT_EQ(pdisk->DiskPath(1), t.Dev() + "/fd1");
    EXPECT_EQ(pdisk->DiskPath(2), "");
    EXPECT_EQ(pdisk->DiskPath(128), t.Dev() + "/nvme0n1");
    EXPECT_EQ(pdisk->DiskPath(129), t.Dev() + "/sda");
    EXPECT_EQ(pdisk->DiskPath(130), t.Dev() + "/sdb");
    EXPECT_EQ(pdisk->DiskPath(131), "");
    TDiskGeometryRecord geo;
    EXPECT_FALSE(pdisk->GetGeometry(0, geo));  // no floppy drive
    ASSERT_TRUE(pdisk->GetGeometry(130, geo));
    EXPECT_EQ(geo.TotalSectors, 8192u);
    EXPECT_EQ(geo.BytesPerSector, 512u);
    EXPECT_EQ(geo.DiskType, 2);
    EXPECT_EQ(geo.Flags, 1);
    EXPECT_EQ(geo.TracksPerCylinder, 255u);
    EXPECT_EQ(geo.SectorsPerTrack, 63u);
    // One cylinder is 255 * 63 = 16065 sectors, and the stick has only 8192, so not one whole
    // cylinder fits.
    EXPECT_EQ(geo.Cylinders, 0u);
    EXPECT_EQ(RawGeometryMediaType(geo.RawGeometry), MediaRemovable);
    EXPECT_EQ(geo.RawGeometry[20], 0x00);  // bytes per sector 512, little-endian at 20
    EXPECT_EQ(geo.RawGeometry[21], 0x02);
}

// The disk still exists but cannot be opened, so the error has to name its path and be marked as
// one of rights. The device scan must then show that path to the user.
TEST_F(Machine, UnreadableDiskSaysWhichAndWhy) {
    if (::geteuid() == 0) GTEST_SKIP() << "root reads every file";
    ASSERT_EQ(::chmod((t.Dev() + "/sda").c_str(), 0), 0);
    TDiskGeometryRecord geo;
    EXPECT_FALSE(pdisk->GetGeometry(129, geo));
    EXPECT_TRUE(pdisk->LastErrorIsRights());
    EXPECT_NE(pdisk->LastError().find(t.Dev() + "/sda"), std::string::npos);
    EXPECT_NE(pdisk->LastError().find("disk group"), std::string::npos);
    TDeviceList list;
    list.DetectDevices(false);
    ASSERT_FALSE(g.Boxes.Texts.empty());
    EXPECT_NE(g.Boxes.Texts.back().find(t.Dev() + "/sda"), std::string::npos);
}

TEST_F(Machine, VolumesFromTheTree) {
    TDriveInfoRecord info;
    ASSERT_TRUE(ldisk->GetDriveInfo(3, info));  // sda2
    EXPECT_EQ(info.BytesPerSector, 4096u);
    // The tree counts 512-byte units and the volume 4096-byte sectors, so 81920 units become 10240
    // sectors.
    EXPECT_EQ(info.TotalSectors, 81920u * 512 / 4096);
    EXPECT_TRUE(info.PartitionInfoValid);
    // Puts together the low four bytes of the little-endian start offset: 43008 * 512 = 22020096,
    // which fits in them.
    EXPECT_EQ(info.PartitionInfo[0] | info.PartitionInfo[1] << 8 | info.PartitionInfo[2] << 16 |
                  info.PartitionInfo[3] << 24,
              43008 * 512);
    EXPECT_EQ(info.SystemDriveType, DRIVE_FIXED);
    ASSERT_TRUE(ldisk->GetDriveInfo(5, info));  // sr0: READ CAPACITY answers 359999 / 2048
    EXPECT_EQ(info.TotalSectors, 360000u);
    EXPECT_EQ(info.BytesPerSector, 2048u);
    EXPECT_EQ(info.DriveType, 4);
    // There are five volumes and numbering starts at 1, so 6 and 0 are the nearest indexes outside
    // the range.
    EXPECT_FALSE(ldisk->GetDriveInfo(6, info));
    EXPECT_FALSE(ldisk->GetDriveInfo(0, info));
    EXPECT_EQ(ldisk->MountPoint(1), "/home");
    EXPECT_EQ(ldisk->MountPoint(2), "");
}

// Positions 0 to 4 of the list are the volumes and 5 to 7 the whole disks. The checks below pick
// their devices by these positions.
TEST_F(Machine, DetectDevicesNumbersAndDescribes) {
    TDeviceList list;
    ASSERT_TRUE(list.DetectDevices(true));
    std::vector<std::string> names;
    for (int i = 0; i < list.Count(); ++i) names.push_back(list.GetDeviceDescription(i, false));
    EXPECT_EQ(names, (std::vector<std::string>{"Windows drive A:", "Windows drive B:", "Windows drive C:",
                                               "Windows drive D:", "Windows drive E:", "fixed disk #1",
                                               "fixed disk #2", "removable disk #1"}));
    EXPECT_EQ(list.Items(0)->Name, "Windows drive A:   (29.30 MB)");
    // The partition was added with 60000 sectors.
    EXPECT_EQ(list.Items(0)->TotalSec, 59999u);  // a volume with known position loses its last sector
    EXPECT_EQ(list.Items(3)->DeviceType, 2);
    EXPECT_EQ(list.Items(3)->Attr, 1);
    EXPECT_EQ(list.Items(4)->DeviceType, 5);
    EXPECT_EQ(list.Items(4)->TotalSec, 360000u);
    EXPECT_EQ(list.Items(4)->TOC[0], 0x40);
    EXPECT_EQ(list.Items(4)->FullTOC[0], 0x42);
    const auto* sda = static_cast<TLocalDevice*>(list.Items(6));
    EXPECT_EQ(sda->driver, 0);
    EXPECT_EQ(sda->DriveNumber, 129u);
    EXPECT_EQ(sda->BytesPerSec, 512);  // the device's own answer (a plain file here)
    EXPECT_EQ(sda->TotalSec, 131072u);
    EXPECT_EQ(sda->AutoDetectDrives, 0);
    EXPECT_EQ(sda->InfoFlags, 1);
    // Fixed and removable disks are counted apart: sda is the second fixed disk, while the stick
    // after it is removable disk number 1.
    EXPECT_EQ(sda->DeviceNumber, 2);
    EXPECT_EQ(list.Items(7)->DeviceNumber, 1);
    EXPECT_EQ(list.FirstWindowsDrive(), list.Items(0));
    // The optical drive is the last volume. The whole disks that follow it in the list do not
    // count as Windows drives.
    EXPECT_EQ(list.NextWindowsDrive(list.Items(4)), nullptr);
    EXPECT_EQ(g.Status.Title, "Scanning drives");
    EXPECT_EQ(g.View.Lines[0], "Checking BIOS drive 130");
    EXPECT_EQ(g.View.Lines[1], "Please wait...");
    EXPECT_EQ(g.Form.MessagePumps, 8);

    // With volumes switched off and disk 129 left out, nvme0n1 and sdb remain. The list is cleared
    // first so that the count covers the new scan alone.
    g.Options.LogDriveAccess = false;
    g.Options.PhysDriveAccess[129] = false;
    list.Clear();
    list.DetectDevices(false);
    EXPECT_EQ(list.Count(), 2);
}

TEST_F(Machine, PartitionAndDiskReadThroughTheCache) {
    TDeviceList list;
    list.DetectDevices(false);
    CacheEnabled = true;
    for (int index : {1, 6}) {  // sda1 has 4096-byte sectors: its LBA 3 is byte 12288
        TDevice* d = list.Items(index);
        const size_t bps = d->BytesPerSec;
        // The list position serves as the seed, so the volume and the disk get different data.
        const auto data = Pattern(3 * bps, static_cast<uint8_t>(index));
        t.WriteDev(index == 1 ? "sda1" : "sda", 3 * bps, data);
        d->SetUseCache(true);
        d->ReadAhead = 16;
        std::vector<uint8_t> buf(3 * bps);
        ASSERT_TRUE(d->ReadSec(3, buf.data(), false, 3)) << index;
        EXPECT_EQ(buf, data) << index;
        ASSERT_TRUE(d->ReadSec(2, buf.data(), false, 4)) << index;  // served by the slot
        // The second read asks for sectors 4 and 5. The data was written from sector 3 on, so the
        // result must match it from its second sector.
        EXPECT_TRUE(std::equal(buf.begin(), buf.begin() + 2 * bps, data.begin() + bps)) << index;
    }
}

TEST_F(Machine, OpticalDriveReadsDataAndAudio) {
    TDeviceList list;
    list.DetectDevices(false);
    auto* drive = static_cast<TLocalDevice*>(list.Items(4));
    std::vector<uint8_t> buf(40 * 2352);
    // 40 sectors of 2048 bytes are 81920, more than the MaxTransfer of 65536 set on the fake
    // drive. The check looks at the last sector, 1000 + 39.
    ASSERT_TRUE(drive->ReadSec(40, buf.data(), false, 1000));
    EXPECT_EQ(buf[39 * 2048 + 1], testing::DiscByte(1039, 1));
    // Makes the very next command fail, which is the read of the whole range, and so forces the
    // sector-by-sector path.
    cd->FailCommand = static_cast<int>(cd->Commands.size()) + 1;  // the whole audio range fails once
    ASSERT_TRUE(drive->ReadAudioSectors(50, 3, buf.data()));
    EXPECT_EQ(buf[0], testing::DiscByte(50, 0));  // read again sector by sector, the first one too
    EXPECT_EQ(buf[2 * 2352 + 9], testing::DiscByte(52, 9));
}

TEST_F(Machine, AudioReadFailsOnTheFifthUnreadableSectorInARow) {
    TDeviceList list;
    list.DetectDevices(false);
    auto* drive = static_cast<TLocalDevice*>(list.Items(4));
    // Filled with 0xEE so that the zeros found later must have been written by the read.
    std::vector<uint8_t> buf(10 * 2352, 0xEE);
    // Four bad sectors in a row are still accepted. Sectors 51 to 54 land at positions 1 to 4 of
    // the buffer, and 55 is good again.
    cd->BadLBAs = {51, 52, 53, 54};
    ASSERT_TRUE(drive->ReadAudioSectors(50, 10, buf.data()));
    EXPECT_EQ(buf[5], testing::DiscByte(50, 5));
    EXPECT_EQ(buf[1 * 2352 + 5], 0);
    EXPECT_EQ(buf[4 * 2352 + 5], 0);
    EXPECT_EQ(buf[5 * 2352 + 5], testing::DiscByte(55, 5));
    // Sector 55 makes it five in a row, and the read fails although 56 to 59 are good.
    cd->BadLBAs = {51, 52, 53, 54, 55};
    EXPECT_FALSE(drive->ReadAudioSectors(50, 10, buf.data()));
    // A new TLocalDevice has driver 0, a physical disk, which has no audio reads.
    TLocalDevice disk;  // not a volume
    EXPECT_FALSE(disk.ReadAudioSectors(0, 1, buf.data()));
}

// A device restored from its record must be found again in the list. One changed bit of its
// VolumeInfo is enough to lose the match, and an image file matches none of the machine's devices.
TEST_F(Machine, FindMatchingUsesTheStoredIdentity) {
    TDeviceList list;
    list.DetectDevices(false);
    TMemoryStream s;
    list.Items(2)->SaveToStream(s);
    s.SetPosition(0);
    TLocalDevice loaded;
    loaded.LoadFromStream(s);
    EXPECT_EQ(list.FindMatching(loaded), list.Items(2));
    loaded.VolumeInfo[0] ^= 1;  // another partition start
    EXPECT_EQ(list.FindMatching(loaded), nullptr);
    TImageFileDevice image;
    EXPECT_EQ(list.FindMatching(image), nullptr);
}

// The unit changes at 1000, not at 1024: 2000 sectors are exactly 1000 KB and appear as 0.98 MB.
// The last case has more sectors than 32 bits can count and stays in GB although it is above 1000.
TEST(DeviceList, SizeTexts) {
    struct {
        uint64_t Sectors;
        uint32_t Bps;
        const char* Text;
    } cases[] = {
        {1998, 512, "   (999.00 KB)"},
        {2000, 512, "   (0.98 MB)"},
        {2047 * 1000, 512, "   (999.51 MB)"},
        {2048 * 1000, 512, "   (0.98 GB)"},
        {7814037168ull, 512, "   (3726.02 GB)"},
    };
    for (const auto& c : cases) EXPECT_EQ(DeviceSizeText(c.Sectors, c.Bps), c.Text) << c.Sectors;
}

TEST(DeviceList, ImageDescriptionIsItsName) {
    testing::TDeviceGlobals g;
    TDeviceList list;
    auto image = std::make_unique<TImageFileDevice>();
    image->Name = "Image file: x.img";
    image->TotalSec = 4;
    image->BytesPerSec = 512;
    // The list takes ownership of the image; the returned pointer is just for looking it up.
    TDevice* added = list.Add(std::move(image));
    EXPECT_EQ(list.IndexOf(added), 0);
    EXPECT_EQ(list.GetDeviceDescription(0, true), "Image file: x.img   (2.00 KB)");
    EXPECT_EQ(list.FirstWindowsDrive(), nullptr);
}

// Opens the first disk once merely to learn whether it can be read, then closes it and goes
// through TPDiskIO. The cached read and the direct one must return the same four sectors.
TEST(RealDisk, FirstDiskReadsThroughTheCache) {
    testing::TDeviceGlobals g;
    const auto disks = os::ListWholeDisks(os::DefaultSysBlockDir);
    int fd = disks.empty() ? -1 : os::OpenReadOnly("/dev/" + disks[0]);
    if (fd < 0) GTEST_SKIP() << "no readable whole disk";
    os::CloseHandle(fd);
    TPDiskIO io;
    PDiskIO = &io;
    TDeviceList list;
    // Without volumes the first list entry is a physical disk.
    g.Options.LogDriveAccess = false;
    list.DetectDevices(false);
    ASSERT_GT(list.Count(), 0);
    TDevice* d = list.Items(0);
    CacheEnabled = true;
    d->SetUseCache(true);
    d->ReadAhead = 64;
    std::vector<uint8_t> cached(d->BytesPerSec * 4u), plain(d->BytesPerSec * 4u);
    EXPECT_TRUE(d->ReadSec(4, cached.data(), false, 0));
    EXPECT_TRUE(d->ReadRaw(4, plain.data(), 0));
    EXPECT_EQ(cached, plain);
    // The reader is a local object, so the global must let go of it before the test returns.
    PDiskIO = nullptr;
}

}  // namespace
}  // namespace rec
