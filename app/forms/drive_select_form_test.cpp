// The drive selection window over real images (FAT by mkfs.fat and mtools,
// NTFS by mkntfs and ntfs-3g, a partitioned disk): the two lists against the
// views, flags, options and edition rules; the description of a FAT32 and an
// NTFS drive and of a device; image files of a sector range; sessions saved
// and loaded while a drive is open; OK opening the drive in the main window.
#include "app/forms/drive_select_form.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTabWidget>
#include <QTreeWidget>

#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>

#include "app/forms/main_form.h"
#include "app/forms/sector_dialogs.h"
#include "engine/devices/device_list.h"
#include "engine/devices/local_device.h"
#include "engine/devices/pdisk_io.h"
#include "engine/model/save_target.h"
#include "engine/drives/drive_list.h"
#include "engine/fat/fat_drive.h"
#include "engine/model/custom_drive.h"
#include "engine/ntfs/ntfs_drive.h"
#include "foundation/crypted_file_stream.h"
#include "foundation/message_box.h"
#include "foundation/oem_ini.h"
#include "foundation/oem_main.h"
#include "foundation/options.h"
#include "foundation/testing_temp_dir.h"
#include "platform/ui/scripted_user_interface.h"
#include "platform/ui/test_application.h"
#include "tests/fixtures/edition_config.h"
#include "tests/fixtures/fat_fixture_images.h"
#include "tests/fixtures/ntfs_image.h"
#include "tests/fixtures/partitioned_image.h"

namespace rec {
namespace {

// Reads in binary through stream buffer iterators, which skip no whitespace and translate no line
// ends, so sector bytes compare exactly. A file that cannot be opened gives an empty string, not
// an error.
std::string ReadWhole(const std::string& Path) {
    std::ifstream f(Path, std::ios::binary);
    return {std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>()};
}

// A disk image with a partition table and one FAT16 volume at sector 2048.
const std::string& PartitionedDisk() {
    // Runs its builder once per process, on the first call, and keeps the outcome. A failed build
    // is kept too, as an empty path, so callers can check for emptiness before they open it.
    static const std::string path = [] {
        // The disk stays beside the FAT fixtures from one run to the next. An existing file is
        // reused unread, so a change to the layout below takes effect only after the old file is
        // deleted.
        const std::string p = testing::FatFixtureDir() + "/../drive-dialog-disk.img";
        if (!std::filesystem::exists(p)) {
            // Test processes run side by side: each builds its own copy and
            // renames it into place whole.
            const std::string tmp = p + ".tmp." + std::to_string(::getpid());
            // The steps depend on each other and stop at the first failure: the blank disk, then
            // its table, then the volume inside the partition. The disk has 2048 + 40960 = 43008
            // sectors, so the partition ends exactly at the last one. The start and length in the
            // table must match those given to AddFatVolume, whose empty result means success.
            if (!testing::NewDiskImage(tmp, 2048 + 40960) ||
                !testing::WritePartitionTable(tmp, 0, {{0x06, 2048, 40960}}) ||
                !testing::AddFatVolume(tmp, 2048, 40960, 16, "PARTED", {{"a.txt", "partitioned\n"}}).empty())
                return std::string();
            // The rename replaces the target in one step, so another process sees either no file
            // or a complete one. If two processes built it at once, the later rename wins with an
            // equivalent disk.
            std::filesystem::rename(tmp, p);
        }
        return p;
    }();
    return path;
}

// Gives each test a main window and a drive dialog over it, with its own settings folder and
// edition file. Message boxes are recorded in Messages and answered with Answer rather than shown,
// so a test can check both what was said and how often.
class DriveDlgTest : public ::testing::Test {
protected:
    // The order matters. The application must exist before any widget, the message handler before
    // anything that may report, and OEMIni before the dialog, whose pages depend on the edition
    // settings. XDG_CONFIG_HOME points into Temp so that the user's own settings stay out of the
    // tests.
    DriveDlgTest() {
        ui::TestApplication();
        ::setenv("XDG_CONFIG_HOME", (Temp / "config").c_str(), 1);
        // The handler captures this, so the destructor has to put the previous one back before the
        // fixture's members are gone.
        FPrevious = SetMessageBoxHandler([this](const std::string& Text, const std::string&, unsigned) {
            Messages.push_back(Text);
            return Answer;
        });
        testing::WriteEditionConfig(Program.Path(), "[main]\r\nenableFindLostDrives=1\r\n");
        Ini = std::make_unique<TOEMIni>(Program.Path());
        Ini->ReadSettings();
        OEMIni = Ini.get();
        Form = std::make_unique<TMainForm>();
        Dialog = std::make_unique<TDriveDlg>(*Form);
    }
    // Tears down in reverse: the dialog holds a reference to the main window and goes first.
    // OEMIni is cleared while the object it points to still exists, and the message handler stays
    // in place until both windows are gone.
    ~DriveDlgTest() override {
        Dialog.reset();
        Form.reset();
        OEMIni = nullptr;
        SetMessageBoxHandler(FPrevious);
    }
    void Open(const std::string& Path) { ASSERT_TRUE(Form->OpenImageFile(Path, false)) << Path; }
    std::vector<std::string> Rows(QTreeWidget* Tree) const {
        std::vector<std::string> rows;
        for (int i = 0; i < Tree->topLevelItemCount(); ++i) rows.push_back(Tree->topLevelItem(i)->text(0).toStdString());
        return rows;
    }
    // Brings the logical page to the front first, because the dialog takes its selection from the
    // page that is showing. A failed ASSERT_LT leaves only this helper; the calling test carries
    // on.
    void SelectLogical(int Row) {
        Dialog->PageControl1->setCurrentWidget(Dialog->TabsheetLogicalDrv);
        ASSERT_LT(Row, Dialog->TreeLog->topLevelItemCount());
        Dialog->TreeLog->topLevelItem(Row)->setSelected(true);
    }
    std::string Memo() const { return Dialog->Memo1->toPlainText().toStdString(); }

    // Members are destroyed in reverse order of declaration, so both folders outlast everything
    // that was set up from them.
    test_support::TTempDir Temp, Program;
    std::unique_ptr<TOEMIni> Ini;
    std::unique_ptr<TMainForm> Form;
    std::unique_ptr<TDriveDlg> Dialog;
    std::vector<std::string> Messages;
    // Given to every message box until a test changes it, so a test that needs a yes must set
    // IDYES before the call that asks.
    int Answer = IDOK;
    MessageBoxHandler FPrevious;
};

// Each row gives a device type, drive flags, and the two pictures expected. A drive without a
// deciding flag takes its device's picture, as types 0 and 1 show; flags 0x08 and 0x20 change
// nothing. Flags can also combine: 0x01 alone gives 4 and 0x10 gives 10, but 0x11 gives 9.
TEST(DriveImages, IndexByDeviceTypeAndDriveFlags) {
    struct Case {
        uint8_t Type;
        uint32_t Flags;
        int Device, Drive;
    } cases[] = {
        {0, 0, 1, 1},    {1, 0, 0, 0},     {2, 0x01, 0, 4}, {3, 0x02, 1, 5}, {4, 0x04, 3, 7},
        {5, 0x10, 2, 10}, {6, 0x11, 1, 9}, {9, 0x08, 1, 1}, {3, 0x20, 1, 1},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(DeviceImageIndex(c.Type), c.Device) << int(c.Type);
        EXPECT_EQ(DriveImageIndex(c.Type, c.Flags), c.Drive) << int(c.Type) << " " << c.Flags;
    }
}

TEST(DriveListFilter, ViewsRemovableOnlyAndLostOrRebuiltDrives) {
    TLocalDevice fixed, removable;
    fixed.DeviceType = 3;
    removable.DeviceType = 2;
    // The image device has the same type, 2, as the removable one, so only its class can tell them
    // apart in the results below.
    TImageFileDevice image;
    image.DeviceType = 2;
    TFATdrive lost, rebuilt, found, plain, nowhere;
    // Four drives sit on the fixed device, so whatever hides that device hides them as well. The
    // fifth, nowhere, keeps no device and must be refused by every filter.
    lost.Device = rebuilt.Device = found.Device = plain.Device = &fixed;
    lost.Flags = 0x01;
    rebuilt.Flags = 0x02;
    found.Flags = 0x04;
    // The expected columns are three devices, then four drives. Turning off ShowRebuiltDrives
    // hides both the 0x02 and the 0x04 drive, while ShowLostDrives governs only the 0x01 one.
    struct Case {
        TDriveListFilter Filter;
        bool Fixed, Removable, Image, Lost, Rebuilt, Found, Plain;
    } cases[] = {
        {{}, true, true, false, true, true, true, true},
        {{.ImageView = true}, false, false, true, false, false, false, false},
        {{.OnlyRemovable = true}, false, true, false, false, false, false, false},
        {{.ShowLostDrives = false}, true, true, false, false, true, true, true},
        {{.ShowRebuiltDrives = false}, true, true, false, true, false, false, true},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(c.Filter.ShowsDevice(fixed), c.Fixed);
        EXPECT_EQ(c.Filter.ShowsDevice(removable), c.Removable);
        EXPECT_EQ(c.Filter.ShowsDevice(image), c.Image);
        EXPECT_EQ(c.Filter.ShowsDrive(lost), c.Lost);
        EXPECT_EQ(c.Filter.ShowsDrive(rebuilt), c.Rebuilt);
        EXPECT_EQ(c.Filter.ShowsDrive(found), c.Found);
        EXPECT_EQ(c.Filter.ShowsDrive(plain), c.Plain);
        EXPECT_FALSE(c.Filter.ShowsDrive(nowhere));  // no device
    }
}

// Follows the lists through a change of view, of flags and of options. The trees are a snapshot: a
// change made directly to a drive or an option shows only after FillDriveTrees runs again.
TEST_F(DriveDlgTest, TreesShowWhatTheListsHoldForTheView) {
    Open(testing::FatFixtureDir() + "/fat32.img");
    Open(testing::FatFixtureDir() + "/fat12.img");
    ASSERT_FALSE(PartitionedDisk().empty());
    Open(PartitionedDisk());
    Dialog->FillDriveTrees();
    EXPECT_TRUE(Rows(Dialog->TreeLog).empty()) << "local view: no image drives";
    Dialog->MenuViewImagedrivesClick();
    const auto rows = Rows(Dialog->TreeLog);
    ASSERT_EQ(rows.size(), 3u);
    for (const std::string& r : rows) EXPECT_NE(r.find("   on "), std::string::npos) << r;
    // Only the device with a partition table is a physical entry.
    ASSERT_EQ(Rows(Dialog->TreePhys).size(), 1u);
    EXPECT_NE(Rows(Dialog->TreePhys)[0].find("drive-dialog-disk.img"), std::string::npos);

    Form->DriveList->Items(0)->Flags |= 0x01;
    Form->DriveList->Items(1)->Flags |= 0x04;
    // The picture index is kept under Qt::UserRole + 1. It is still the plain drive's 0 here,
    // although the flag was set two lines earlier, because the tree has not been refilled.
    EXPECT_EQ(Dialog->TreeLog->topLevelItem(0)->data(0, Qt::UserRole + 1).toInt(), 0);
    Dialog->FillDriveTrees();
    EXPECT_EQ(Dialog->TreeLog->topLevelItem(0)->data(0, Qt::UserRole + 1).toInt(),
              DriveImageIndex(Form->DriveList->Items(0)->Device->DeviceType, 0x01));
    // Of the three drives, one is flagged 0x01, one 0x04 and one is plain. Hiding lost drives
    // leaves two rows; hiding rebuilt ones as well drops the 0x04 drive and leaves one.
    Form->Options->ShowLostDrives = false;
    Dialog->FillDriveTrees();
    EXPECT_EQ(Rows(Dialog->TreeLog).size(), 2u);
    Form->Options->ShowRebuiltDrives = false;
    Dialog->FillDriveTrees();
    EXPECT_EQ(Rows(Dialog->TreeLog).size(), 1u);
}

TEST_F(DriveDlgTest, ThePhysicalPageIsGoneWithoutLostDriveSearch) {
    // The fixture's dialog was built with the lost-drive search enabled, so a second one is built
    // with no OEMIni. indexOf returns -1 for a widget that is not among the tabs.
    Dialog.reset();
    OEMIni = nullptr;
    Dialog = std::make_unique<TDriveDlg>(*Form);
    EXPECT_EQ(Dialog->PageControl1->indexOf(Dialog->TabSheetPhysicalDrv), -1);
    Dialog->ShowDriveInfo();
    EXPECT_EQ(Dialog->Labelstatus->text().toStdString(), "Select logical drive that contains data to be recovered.");
    // With nothing selected the scan returns without a message.
    Dialog->ScanForLostDrives(false, false);
    EXPECT_TRUE(Messages.empty());
}

TEST_F(DriveDlgTest, InfoMemoOfAFat32Drive) {
    Open(testing::FatFixtureDir() + "/fat32.img");
    Dialog->MenuViewImagedrivesClick();
    SelectLogical(0);
    const std::string memo = Memo();
    auto* fat = Form->DriveList->Items(0);
    const uint64_t sectors = fat->PartSectors;
    EXPECT_NE(memo.find("File system: FAT32\n"), std::string::npos) << memo;
    EXPECT_NE(memo.find("Size: " + MegabyteText(sectors * 512) + "\n"), std::string::npos) << memo;
    // The line pairs the drive's sector count with that of its whole device, with a slash and one
    // space between them.
    EXPECT_NE(memo.find(std::to_string(sectors) + "/ " + std::to_string(fat->Device->TotalSec) + "\n"),
              std::string::npos);
    EXPECT_NE(memo.find("Sector: 0\n"), std::string::npos);
    EXPECT_NE(memo.find("Root Cluster: 2\n"), std::string::npos) << memo;
    EXPECT_NE(memo.find("BytesPerCluster: 512\n"), std::string::npos) << memo;
    EXPECT_NE(memo.find("Cluster 2 at sector: "), std::string::npos);
    EXPECT_EQ(memo.find("Files: "), std::string::npos) << "counts only for found drives";
    EXPECT_TRUE(Dialog->ButtonOK->isEnabled());
    // Describing the selected drive also sets this option from its file system; the NTFS test
    // below expects it to be false.
    EXPECT_TRUE(Form->Options->hasFAT);

    // A drive found by a scan shows its counts and says what it is.
    fat->Flags |= 0x04;
    // The flag was changed behind the dialog's back and the selection did not move, so the
    // description has to be refreshed by hand.
    Dialog->ShowDriveInfo();
    EXPECT_NE(Memo().find("Files: "), std::string::npos);
    EXPECT_NE(Memo().find("The files of this drive were found during the last drive scan."), std::string::npos);
    EXPECT_EQ(Dialog->Labelstatus->text().toStdString(),
              "A drive containing lost files found by scanning for file system specific data");
}

TEST_F(DriveDlgTest, InfoMemoOfAnNtfsDrive) {
    const testing::TNtfsImage& img = testing::StandardNtfsImage(4096);
    // The image records why it could not be built, for instance when its tools are not installed;
    // the test is then skipped, not failed.
    if (!img.Error.empty()) GTEST_SKIP() << img.Error;
    Open(img.Path);
    Dialog->MenuViewImagedrivesClick();
    SelectLogical(0);
    auto* ntfs = dynamic_cast<TNTFSdrive*>(Form->DriveList->Items(0));
    ASSERT_NE(ntfs, nullptr);
    const std::string memo = Memo();
    EXPECT_NE(memo.find("File system: NTFS\n"), std::string::npos) << memo;
    // The cluster numbers are compared with the parsed boot sector rather than fixed values, since
    // the formatting tool chooses where the tables go.
    EXPECT_NE(memo.find("MFT LCN: " + std::to_string(ntfs->Boot().MetaMFTStartLcn) + "\n"), std::string::npos);
    EXPECT_NE(memo.find("MFT mirror LCN: " + std::to_string(ntfs->Boot().MFTMirrStartLcn) + "\n"), std::string::npos);
    EXPECT_NE(memo.find("BytesPerCluster: 4096\n"), std::string::npos) << memo;
    EXPECT_FALSE(Form->Options->hasFAT);
}

TEST(DeviceInfo, SizesAndLastSector) {
    TImageFileDevice d;
    d.Name = "disk <b>x</b>";
    d.BytesPerSec = 512;
    struct Case {
        uint64_t Sectors;
        const char* Size;
        const char* End;
    } cases[] = {{4000000, "Size: 1.91 GB", "End sector 3999999"},
                 {1000000, "Size: 488.28 MB", "End sector 999999"},
                 {1, "Size: 0.00 MB", "End sector 0"},
                 {0, "Size: 0.00 MB", "End sector 0"}};
    for (const Case& c : cases) {
        d.TotalSec = c.Sectors;
        const auto lines = DeviceInfoLines(d);
        ASSERT_EQ(lines.size(), 5u);
        EXPECT_EQ(lines[0], d.Name);
        EXPECT_EQ(lines[1], c.Size);
        EXPECT_EQ(lines[2], "Start sector 0");
        EXPECT_EQ(lines[3], c.End);
        EXPECT_EQ(lines[4], "Bytes in a sector: 512");
    }
}

TEST_F(DriveDlgTest, AnImageOfASectorRangeHoldsTheSameBytes) {
    // A copy of its own: the write onto the image below must be refused, and
    // were it not, it must not spoil the disk the other tests share.
    const std::string disk = Temp / "disk.img";
    std::filesystem::copy_file(PartitionedDisk(), disk);
    Open(disk);
    // The image just opened is the last device in the list.
    TDevice* device = Form->DeviceList->Items(Form->DeviceList->Count() - 1);
    const std::string target = Temp / "range.img";
    ASSERT_TRUE(Dialog->SaveImage(*device, 2048, 2048 + 99, target));
    // Both ends of the range are included: 2048 to 2147 is 100 sectors, or 51200 bytes starting at
    // byte 1048576.
    EXPECT_EQ(ReadWhole(target), ReadWhole(disk).substr(2048 * 512, 100 * 512));

    // Ranges that leave the device, run backwards, or target the image itself are refused.
    Messages.clear();
    // Sectors count from 0, so TotalSec is already one past the last valid sector. Each refusal
    // shows one message and creates no file.
    EXPECT_FALSE(Dialog->SaveImage(*device, 0, device->TotalSec, Temp / "past.img"));
    EXPECT_FALSE(Dialog->SaveImage(*device, 10, 9, Temp / "backwards.img"));
    EXPECT_FALSE(std::filesystem::exists(Temp / "past.img"));
    EXPECT_EQ(Messages.size(), 2u);
    const std::string before = ReadWhole(disk);
    Answer = IDYES;  // even when asked to overwrite
    EXPECT_FALSE(Dialog->SaveImage(*device, 0, 99, disk));
    EXPECT_EQ(ReadWhole(disk), before);
}

// Looks for the real disk that holds the temporary folder and offers it as the source. SaveImage
// must refuse before it creates the target.
TEST_F(DriveDlgTest, AnImageIsNeverWrittenOntoTheDiskBeingImaged) {
    // The whole disk that holds the temporary folder, as a physical device.
    struct stat st {};
    ASSERT_EQ(::stat(Temp.Path().c_str(), &st), 0);
    TPDiskIO disks;
    // The global points at a local object from here on, so each way out, the skip included, has to
    // restore it.
    TPDiskIO* previous = PDiskIO;
    PDiskIO = &disks;
    TLocalDevice device;
    device.driver = 0;
    device.BytesPerSec = 512;
    device.TotalSec = 1 << 20;
    bool found = false;
    for (uint32_t n = 128; n < 160 && !found; ++n) {
        const std::string path = disks.DiskPath(n);
        struct stat node {};
        if (path.empty() || ::stat(path.c_str(), &node) != 0 || !S_ISBLK(node.st_mode)) continue;
        device.DriveNumber = n;
        // Ends the search once the disk's device numbers include the one the temporary folder lies
        // on. DriveNumber is set first because the lookup goes by the device's fields.
        found = TargetOnDevices(Temp.Path(), SourceDeviceNumbers(&device));
    }
    if (!found) {
        PDiskIO = previous;
        GTEST_SKIP() << "the temporary folder is on no disk of /dev";
    }
    EXPECT_TRUE(ImageTargetOnDevice(device, Temp / "disk.img"));
    EXPECT_FALSE(Dialog->SaveImage(device, 0, 9, Temp / "disk.img"));
    EXPECT_EQ(Messages, std::vector<std::string>{"Cannot save on the same drive!"});
    EXPECT_FALSE(std::filesystem::exists(Temp / "disk.img"));
    PDiskIO = previous;
}

TEST_F(DriveDlgTest, ImageCommandTakesTheRangeOfTheSectorDialog) {
    Open(PartitionedDisk());
    Dialog->MenuViewImagedrivesClick();
    Dialog->PageControl1->setCurrentWidget(Dialog->TabSheetPhysicalDrv);
    Dialog->TreePhys->topLevelItem(0)->setSelected(true);
    ui::TScriptedUserInterface script;
    const std::string target = Temp / "cmd.img";
    // The answer is queued before the command starts, because the command waits inside the modal
    // dialog and the test cannot act until it returns.
    script.AnswerModal([&](QDialog&) {
        Dialog->SectorDialog->EditStartSec->setText("1");
        Dialog->SectorDialog->EditStartSecChange();
        Dialog->SectorDialog->EditEndSec->setText("3");
        Dialog->SectorDialog->EditEndSecChange();
        ui::Click(*Dialog->SectorDialog, "OKBtn");
    });
    script.Files.AnswerFile(target);
    Dialog->MenuSaveImagefileClick();
    EXPECT_TRUE(script.ScriptDone());
    // Sectors 1 to 3 inclusive are three sectors, so 1536 bytes starting at byte 512.
    EXPECT_EQ(ReadWhole(target), ReadWhole(PartitionedDisk()).substr(512, 3 * 512));
}

TEST_F(DriveDlgTest, OkOpensTheChosenDriveInTheMainWindow) {
    Open(testing::FatFixtureDir() + "/fat12.img");
    Open(testing::FatFixtureDir() + "/fat32.img");
    Dialog->MenuViewImagedrivesClick();
    // Stands in for Execute, which turns the main window off while the dialog is up; OK has to
    // turn it on again.
    Form->setEnabled(false);
    // Row 0 is the image opened first, not the latest one, so OK has to switch the main window to
    // it.
    SelectLogical(0);
    Dialog->ButtonOKClick();
    EXPECT_EQ(Dialog->SelectedDrive, Form->DriveList->Items(0));
    EXPECT_EQ(Form->currDrv, Form->DriveList->Items(0));
    EXPECT_TRUE(Form->isEnabled());
    EXPECT_FALSE(Dialog->isVisible());

    // Escape closes as Cancel does: the main window comes back.
    Form->setEnabled(false);
    Dialog->Execute(true);
    EXPECT_FALSE(Form->isEnabled());
    QKeyEvent escape(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
    // sendEvent delivers the key at once, without an event loop. QDialog answers Escape by calling
    // reject, which the dialog overrides to close as Cancel does.
    QApplication::sendEvent(Dialog.get(), &escape);
    EXPECT_FALSE(Dialog->isVisible());
    EXPECT_TRUE(Form->isEnabled());
}

TEST_F(DriveDlgTest, LoadingASessionFirstLetsGoOfTheOpenDrive) {
    Open(testing::FatFixtureDir() + "/fat16.img");
    const std::string session = Temp / "run.kwx";
    ASSERT_TRUE(Dialog->SaveSession(session));
    // The spelling has to match the program's message letter for letter.
    EXPECT_EQ(Messages.back(), "BRAMBLEDRIVE session sucessfully saved.");
    // The case needs a drive that is open at this point, or the release checked after loading
    // would prove nothing.
    ASSERT_NE(Form->currDrv, nullptr);
    ASSERT_TRUE(Dialog->LoadSession(session));
    EXPECT_EQ(Messages.back(), "BRAMBLEDRIVE session sucessfully loaded.");
    EXPECT_EQ(Form->currDrv, nullptr);
    EXPECT_EQ(Form->TreeLeftWidget->topLevelItemCount(), 0);
    // The loaded drives replace those in the list; had they been added, there would be two.
    ASSERT_EQ(Form->DriveList->Count(), 1);
    Dialog->MenuViewImagedrivesClick();
    EXPECT_EQ(Rows(Dialog->TreeLog).size(), 1u);
    EXPECT_TRUE(Dialog->isEnabled());

    // A file that is no session: no success, the window usable.
    const std::string junk = Temp / "junk.kwx";
    // The unnamed stream is closed at the end of this statement, so the text is on disk before the
    // load reads it.
    std::ofstream(junk) << "<b>not a session</b>";
    EXPECT_FALSE(Dialog->LoadSession(junk));
    // A position of 0 means that the message begins with this text; what follows it is left open.
    EXPECT_EQ(Messages.back().find("Could not load session"), 0u);
    EXPECT_TRUE(Dialog->isEnabled());
    EXPECT_FALSE(Dialog->LoadSession(Temp / "missing.kwx"));
}

TEST_F(DriveDlgTest, ScansRunAndForgetTheBadSectorAnswers) {
    Open(PartitionedDisk());
    Dialog->MenuViewImagedrivesClick();
    Dialog->PageControl1->setCurrentWidget(Dialog->TabSheetPhysicalDrv);
    ASSERT_EQ(Dialog->TreePhys->topLevelItemCount(), 1);
    Dialog->TreePhys->topLevelItem(0)->setSelected(true);
    EXPECT_FALSE(Dialog->LogicalPage());
    EXPECT_NE(Dialog->CurrentDevice(), nullptr);
    EXPECT_TRUE(Dialog->ButtonQuickScan->isEnabled());
    EXPECT_FALSE(Dialog->ButtonOK->isEnabled());
    // Both answers are set beforehand so that the checks after the scan can see them being
    // cleared.
    Form->Options->retryAllBadSec = Form->Options->ignoreAllBadSec = true;
    const int before = Form->DriveList->Count();
    Dialog->ScanForLostDrives(false, true);
    EXPECT_TRUE(Messages.empty());
    EXPECT_GE(Form->DriveList->Count(), before) << "a quick scan only adds drives";
    EXPECT_FALSE(Form->Options->retryAllBadSec);
    EXPECT_FALSE(Form->Options->ignoreAllBadSec);

    // A CD-ROM device is never scanned.
    Messages.clear();
    Form->DeviceList->Items(Form->DeviceList->Count() - 1)->DeviceType = 5;
    // The type was changed directly on the device, so the buttons have to be brought up to date by
    // hand.
    Dialog->UpdateSelection();
    EXPECT_FALSE(Dialog->ButtonQuickScan->isEnabled());
    EXPECT_FALSE(Dialog->ButtonFullScan->isEnabled());
    // The calls go past the disabled buttons, so the operations themselves must turn the device
    // down, and do so without a message.
    Dialog->ScanForLostDrives(false, false);
    Dialog->ButtonOKClick();
    EXPECT_TRUE(Messages.empty());
}

TEST_F(DriveDlgTest, OkOnADeviceClearsLostDrivesOnRequestThenScans) {
    Open(PartitionedDisk());  // opened in the main window too
    ASSERT_EQ(Form->DriveList->Count(), 1);
    Form->DriveList->Items(0)->Flags |= 0x01;  // as a scan would have found it
    Dialog->MenuViewImagedrivesClick();
    Dialog->PageControl1->setCurrentWidget(Dialog->TabSheetPhysicalDrv);
    Dialog->TreePhys->topLevelItem(0)->setSelected(true);
    ui::TScriptedUserInterface script;
    // Accepts the sector range as the dialog offers it; the full scan asks for it before it
    // starts.
    script.AnswerModal([&](QDialog&) { ui::Click(*Dialog->SectorDialog, "OKBtn"); });
    Answer = IDYES;
    Dialog->ButtonOKClick();
    EXPECT_TRUE(script.ScriptDone());
    // The lost drive was removed, then the full scan found the volume again.
    ASSERT_EQ(Form->DriveList->Count(), 1);
    EXPECT_EQ(Form->currDrv, nullptr) << "the window let go of the removed drive";
    // The one message is the question about clearing lost drives, which Answer meets with yes. The
    // scan itself reports nothing through a message box.
    EXPECT_EQ(Messages.size(), 1u);
}

}  // namespace
}  // namespace rec
