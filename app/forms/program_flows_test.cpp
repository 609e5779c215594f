// The program as a person uses it: the real windows of recovery (made and
// wired as the start-up makes them) over the real engine and the default
// edition, on images made by the real tools. Only what a person answers is
// scripted: the file chosen, the sector size typed, the questions.
#include <gtest/gtest.h>

#include <QApplication>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTabWidget>
#include <QToolBar>
#include <QToolButton>

#include <filesystem>
#include <fstream>

#include "app/forms/drive_select_form.h"
#include "app/forms/main_form.h"
#include "app/forms/program_windows.h"
#include "app/views/engine_windows.h"
#include "app/views/viewer_dialog.h"
#include "engine/devices/device.h"
#include "engine/model/custom_drive.h"
#include "engine/model/custom_item.h"
#include "foundation/message_box.h"
#include "foundation/oem_ini.h"
#include "foundation/oem_main.h"
#include "foundation/options.h"
#include "foundation/testing_temp_dir.h"
#include "platform/ui/scripted_user_interface.h"
#include "platform/ui/test_application.h"
#include "tests/fixtures/fat_fixture_images.h"
#include "tests/fixtures/ntfs_image.h"
#include "tests/fixtures/partitioned_image.h"

namespace rec {
namespace {

namespace fs = std::filesystem;

std::string Bytes(const fs::path& Path) {
    std::ifstream in(Path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// Every file below Saved, by its path from there, with its bytes.
std::map<std::string, std::string> Tree(const fs::path& Saved) {
    std::map<std::string, std::string> files;
    for (const auto& e : fs::recursive_directory_iterator(Saved))
        if (e.is_regular_file()) files[fs::relative(e.path(), Saved).string()] = Bytes(e.path());
    return files;
}

// The part of a saved tree below the folder that holds Marker (a file of the
// medium's root), by the paths from that folder: the save adds folders of its
// own above (the drive's, a disc's track and volume).
std::map<std::string, std::string> Below(const std::map<std::string, std::string>& Saved, const std::string& Marker) {
    std::string prefix;
    bool found = false;
    for (const auto& [path, bytes] : Saved)
        if (path == Marker || (path.size() > Marker.size() && path.compare(path.size() - Marker.size() - 1, std::string::npos, "/" + Marker) == 0)) {
            prefix = path.substr(0, path.size() - Marker.size());
            found = true;
        }
    std::map<std::string, std::string> below;
    if (!found) return below;
    for (const auto& [path, bytes] : Saved)
        if (path.compare(0, prefix.size(), prefix) == 0) below[path.substr(prefix.size())] = bytes;
    return below;
}

std::vector<std::string> Paths(const std::map<std::string, std::string>& Files) {
    std::vector<std::string> paths;
    for (const auto& [path, bytes] : Files) paths.push_back(path);
    return paths;
}

class ProgramFlowsTest : public ::testing::Test {
protected:
    ProgramFlowsTest() {
        ui::TestApplication();
        ::setenv("XDG_CONFIG_HOME", (Temp / "config").c_str(), 1);
        Edition = std::make_unique<TOEMIni>(std::string(RECOVERY_PROGRAM_DIR) + "/");
        Edition->ReadSettings();
        OEMIni = Edition.get();
        Engine = std::make_unique<TEngineWindows>();
        Windows = std::make_unique<TProgramWindows>();
        // The machine's own disks stay out of these runs; the wizard is not
        // started (it holds the Wizard button off while it runs).
        Main().FirstDriveScan = false;
        Main().Options->SkipWizardOnStart = true;
        Main().resize(900, 600);
        Main().show();
        QApplication::processEvents();
    }
    ~ProgramFlowsTest() override {
        Windows.reset();
        Engine.reset();
        OEMIni = nullptr;
    }

    TMainForm& Main() { return *Windows->MainForm; }

    // The questions of a disk image being opened: 512 bytes a sector, and
    // TableAnswer to whether it has a partition table.
    void AnswerDiskQuestions(int TableAnswer) {
        Script.AnswerModal([](QDialog& D) {
            D.findChild<QLineEdit*>("InputEdit")->setText("512");
            ui::Click(D, "OKBtn");
        });
        Script.AnswerMessage(TableAnswer);
    }

    // Object > Open image file..., answering the file dialog and, for a disk
    // image, the sector size and the partition-table question.
    void OpenImage(const std::string& Image, bool DiskQuestions) {
        Script.Files.AnswerFile(Image);
        if (DiskQuestions) AnswerDiskQuestions(IDNO);
        Main().Action("MenuOpenImage")->trigger();
        ASSERT_NE(Main().currDrv, nullptr) << Image;
    }

    // The Root folder selected in the folder tree and saved with Object > Save
    // to...: the files saved, by their paths below Root.
    std::map<std::string, std::string> SaveRoot(const std::string& Folder = "saved") {
        const fs::path target = Temp / Folder;
        fs::create_directories(target);
        Main().SelectFolderNode(Main().RootNode);
        Main().TreeLeftWidget->setFocus();
        Main().TreeLeftWidget->setCurrentItem(dynamic_cast<TQtTreeItem*>(Main().RootNode));
        // The folder is chosen as a file in it, as the save dialog offers it.
        Script.Files.AnswerFile((target / "recovery.dat").string());
        Main().Action("MenuSaveTo")->trigger();
        return Tree(fs::exists(target / "Root") ? target / "Root" : target);
    }

    // The row of the content list by its name, selected alone.
    void SelectRow(const std::string& Name) {
        QTreeWidget* list = Main().TreeRightWidget;
        list->clearSelection();
        for (int i = 0; i < list->topLevelItemCount(); ++i)
            if (list->topLevelItem(i)->text(0).toStdString() == Name) {
                list->setCurrentItem(list->topLevelItem(i), 0, QItemSelectionModel::ClearAndSelect);
                return;
            }
        ADD_FAILURE() << "no row " << Name;
    }

    std::vector<std::string> RowNames() const {
        std::vector<std::string> names;
        for (int i = 0; i < Windows->MainForm->TreeRightWidget->topLevelItemCount(); ++i)
            names.push_back(Windows->MainForm->TreeRightWidget->topLevelItem(i)->text(0).toStdString());
        return names;
    }

    test_support::TTempDir Temp;
    ui::TScriptedUserInterface Script;
    std::unique_ptr<TOEMIni> Edition;
    std::unique_ptr<TEngineWindows> Engine;
    std::unique_ptr<TProgramWindows> Windows;
};

// The FAT image of the README opened through the menu; Root saved holds the
// files mtools put in, byte for byte.
TEST_F(ProgramFlowsTest, OpenAFatImageAndSaveRoot) {
    const std::string dir = testing::FatFixtureDir();
    OpenImage(dir + "/fat16.img", true);
    const auto rows = RowNames();
    EXPECT_NE(std::find(rows.begin(), rows.end(), "README.TXT"), rows.end());
    EXPECT_NE(std::find(rows.begin(), rows.end(), "Docs"), rows.end());
    const auto saved = Below(SaveRoot(), "README.TXT");
    ASSERT_FALSE(saved.empty());
    size_t compared = 0;
    for (const auto& [path, bytes] : saved) {
        const fs::path src = fs::path(dir) / "fat16.src" / path;
        ASSERT_TRUE(fs::exists(src)) << path;
        EXPECT_EQ(bytes, Bytes(src)) << path;
        ++compared;
    }
    EXPECT_GE(compared, 10u);
}

// An ISO 9660 image made by xorriso opens as a CD/DVD drive through the same
// menu, without the questions of a disk image, and its Root saves whole.
TEST_F(ProgramFlowsTest, OpenAnIsoImageAndSaveRoot) {
    const std::string out = (fs::path(RECOVERY_TEST_BINARY_DIR) / "fixtures" / "iso").string();
    ASSERT_EQ(testing::RunTool({"python3", std::string(RECOVERY_TEST_SOURCE_DIR) + "/tests/fixtures/iso_images.py", out}), 0);
    OpenImage(out + "/joliet.iso", false);
    EXPECT_EQ(Main().CurrentDevice->DeviceType, 5);
    EXPECT_EQ(Main().CurrentDevice->BytesPerSec, 2048);
    // The disc's primary volume names its files in ISO 9660's own letters
    // (REPORT_2.TXT): the files are compared by their bytes.
    const auto saved = Below(SaveRoot(), "README.TXT");
    std::vector<std::string> savedBytes, sourceBytes;
    for (const auto& [path, bytes] : saved) savedBytes.push_back(bytes);
    for (const auto& [path, bytes] : Tree(out + "/src")) sourceBytes.push_back(bytes);
    std::sort(savedBytes.begin(), savedBytes.end());
    std::sort(sourceBytes.begin(), sourceBytes.end());
    EXPECT_EQ(saved.size(), sourceBytes.size());
    EXPECT_TRUE(savedBytes == sourceBytes);
}

// An NTFS image made by mkntfs and ntfs-3g: opened, Root saved; the search
// for lost data asks for its cluster range in the cluster window first.
TEST_F(ProgramFlowsTest, OpenAnNtfsImageSaveRootAndFindLostDataAsksTheRange) {
    const testing::TNtfsImage& image = testing::StandardNtfsImage(4096);
    ASSERT_FALSE(image.Path.empty()) << image.Error;
    OpenImage(image.Path, true);
    std::string marker;
    for (const auto& f : image.Files)
        if (!f.Deleted && f.Path.find('/') == std::string::npos && f.Path.find(':') == std::string::npos) marker = f.Path;
    const auto saved = Below(SaveRoot(), marker);
    size_t compared = 0;
    for (const auto& f : image.Files) {
        if (f.Deleted || f.Path.find(':') != std::string::npos) continue;
        auto it = saved.find(f.Path);
        if (it == saved.end()) continue;
        EXPECT_TRUE(it->second == f.Content) << f.Path;
        ++compared;
    }
    EXPECT_GE(compared, 5u);

    Script.ModalRuns.clear();
    Script.AnswerModal([](QDialog& D) { ui::Click(D, "CancelBtn"); });
    Main().Action("MenuFindLostData")->trigger();
    EXPECT_EQ(Script.ModalRuns, std::vector<std::string>{"ClusterDialog"});
}

TEST_F(ProgramFlowsTest, FindLostDataOnFatAsksTheRange) {
    OpenImage(testing::FatFixtureDir() + "/fat16.img", true);
    Script.ModalRuns.clear();
    Script.AnswerModal([](QDialog& D) { ui::Click(D, "CancelBtn"); });
    Main().Action("MenuFindLostData")->trigger();
    EXPECT_EQ(Script.ModalRuns, std::vector<std::string>{"ClusterDialog"});
}

// A disk whose partition table is gone: a FAT16 and a FAT32 volume made by
// mkfs.fat and filled by mtools, then sector 0 zeroed. Each volume's files by
// their paths from its root.
struct TLostVolume {
    uint64_t Start, Sectors;
    int FatBits;
    const char* Label;
    const char* Marker;  // a file of its root
    std::map<std::string, std::string> Files;
};

std::vector<TLostVolume> LostVolumes() {
    std::string big(40000, '\0');
    for (size_t i = 0; i < big.size(); ++i) big[i] = static_cast<char>((i * 131 + i / 977) & 0xFF);
    return {{2048, 32768, 16, "LOST16", "FIRST.TXT",
             {{"FIRST.TXT", "on the first volume\n"}, {"Notes/plan.txt", "plan\n"}, {"Notes/big.bin", big}}},
            {34816, 69632, 32, "LOST32", "SECOND.TXT",
             {{"SECOND.TXT", "on the second volume\n"}, {"deep/er/down.txt", "down\n"}, {"wide.bin", big + big}}}};
}

std::string MakeDiskWithoutTable(const std::string& Image, const std::vector<TLostVolume>& Volumes) {
    if (!testing::NewDiskImage(Image, Volumes.back().Start + Volumes.back().Sectors)) return "cannot make " + Image;
    std::vector<testing::TPartitionEntry> table;
    for (const auto& v : Volumes)
        table.push_back({uint8_t(v.FatBits == 32 ? 0x0C : 0x06), uint32_t(v.Start), uint32_t(v.Sectors)});
    if (!testing::WritePartitionTable(Image, 0, table)) return "cannot write the table";
    for (const auto& v : Volumes)
        if (std::string e = testing::AddFatVolume(Image, v.Start, v.Sectors, v.FatBits, v.Label, v.Files); !e.empty())
            return e;
    return testing::WriteAt(Image, 0, std::string(512, '\0')) ? "" : "cannot zero sector 0";
}

// The drive dialog's Quick scan and Full scan, as a person runs them on that
// disk: Object > Open drive... (the first one scans the machine's devices,
// none of which this run may touch), Drive > Open from image file... in the
// dialog, the image on the physical page, the scan button, OK in the sector
// range; then each volume found is opened with OK and its Root saved, byte
// for byte what mtools wrote. A scan that stops before its first sector (a
// progress window still cancelled by the device scan) finds nothing.
class DriveDialogScanTest : public ProgramFlowsTest, public ::testing::WithParamInterface<const char*> {};

TEST_P(DriveDialogScanTest, FindsTheVolumesOfADiskWithoutTableAndSavesTheirFiles) {
    const char* button = GetParam();
    const auto volumes = LostVolumes();
    const std::string image = Temp / "no-table.img";
    ASSERT_EQ(MakeDiskWithoutTable(image, volumes), "");
    // A person's first Open drive...: the device scan, over no device of this machine.
    Main().FirstDriveScan = true;
    Main().Options->LogDriveAccess = false;
    Main().Options->PhysDriveAccess.fill(false);
    TDriveDlg& dialog = *Windows->DriveDialog;
    Main().Action("MenuOpenDrive")->trigger();
    ASSERT_TRUE(dialog.isVisible());

    Script.Files.AnswerFile(image);
    AnswerDiskQuestions(IDYES);  // a whole disk has a partition table
    dialog.MenuOpenImagefile->trigger();
    ASSERT_EQ(dialog.PageControl1->currentWidget(), dialog.TabSheetPhysicalDrv) << "no drive was found on it";
    ASSERT_EQ(dialog.TreePhys->topLevelItemCount(), 1);
    dialog.TreePhys->setCurrentItem(dialog.TreePhys->topLevelItem(0));
    ASSERT_NE(dialog.CurrentDevice(), nullptr);
    const uint64_t sectors = dialog.CurrentDevice()->TotalSec;

    QPushButton* scan = dialog.findChild<QPushButton*>(button);
    ASSERT_TRUE(scan && scan->isVisible() && scan->isEnabled());
    Script.ModalRuns.clear();
    Script.AnswerModal([&](QDialog& D) {
        EXPECT_EQ(D.findChild<QLineEdit*>("EditStartSec")->text(), "0");
        EXPECT_EQ(D.findChild<QLineEdit*>("EditEndSec")->text().toULongLong(), sectors - 1);
        ui::Click(D, "OKBtn");
    });
    scan->click();
    EXPECT_EQ(Script.ModalRuns, std::vector<std::string>{"SectorDialog"});
    EXPECT_TRUE(dialog.isVisible());
    ASSERT_EQ(dialog.PageControl1->currentWidget(), dialog.TabsheetLogicalDrv);

    for (const auto& v : volumes) {
        SCOPED_TRACE(v.Label);
        if (!dialog.isVisible()) Main().Action("MenuOpenDrive")->trigger();
        QTreeWidgetItem* row = nullptr;
        for (int i = 0; i < dialog.TreeLog->topLevelItemCount() && !row; ++i) {
            dialog.TreeLog->setCurrentItem(dialog.TreeLog->topLevelItem(i));
            if (dialog.CurrentDrive() && dialog.CurrentDrive()->PartOfs == v.Start)
                row = dialog.TreeLog->currentItem();
        }
        ASSERT_NE(row, nullptr) << "no drive found at sector " << v.Start;
        ASSERT_TRUE(dialog.ButtonOK->isEnabled());
        ui::Click(dialog, "ButtonOK");
        ASSERT_NE(Main().currDrv, nullptr);
        EXPECT_EQ(Main().currDrv->PartOfs, v.Start);
        EXPECT_FALSE(dialog.isVisible());
        const auto saved = Below(SaveRoot(std::string(button) + "-" + v.Label), v.Marker);
        EXPECT_EQ(Paths(saved), Paths(v.Files));
        for (const auto& [path, bytes] : v.Files)
            EXPECT_TRUE(saved.count(path) && saved.at(path) == bytes) << path;
    }
    EXPECT_TRUE(Script.ScriptDone());
}

INSTANTIATE_TEST_SUITE_P(QuickAndFull, DriveDialogScanTest, ::testing::Values("ButtonQuickScan", "ButtonFullScan"),
                         [](const auto& Info) { return std::string(Info.param); });

// A 320 x 200 picture on the medium is shown at its size in the viewer, not
// fitted to a scroll area that has no size yet.
TEST_F(ProgramFlowsTest, APictureShowsAtItsSize) {
    const std::string image = Temp / "pictures.img";
    const std::string picture = Temp / "photo.png";
    QImage pixels(320, 200, QImage::Format_RGB32);
    pixels.fill(QColor(30, 120, 200));
    ASSERT_TRUE(pixels.save(QString::fromStdString(picture), "PNG"));
    ASSERT_EQ(std::system(("mkfs.fat -C '" + image + "' 2048 >/dev/null && MTOOLS_SKIP_CHECK=1 mcopy -i '" + image +
                           "' '" + picture + "' ::/photo.png")
                              .c_str()),
              0);
    OpenImage(image, true);
    SelectRow("photo.png");
    QSize shown;
    std::string page;
    Script.AnswerModal([&](QDialog& D) {
        for (int i = 0; i < 5; ++i) QApplication::processEvents();
        auto& viewer = dynamic_cast<TViewerDialog&>(D);
        page = viewer.CurrentPage();
        shown = viewer.Image1->pixmap().size();
        D.reject();
    });
    Main().Action("MenuViewAsFile")->trigger();
    EXPECT_EQ(page, "image");
    EXPECT_EQ(shown, QSize(320, 200));
}

// Object > Properties... shows the file's fields and writes back what is typed.
TEST_F(ProgramFlowsTest, PropertiesOfAFatFile) {
    OpenImage(testing::FatFixtureDir() + "/fat16.img", true);
    SelectRow("README.TXT");
    TCustomFile* file = Main().FocusedItem->Data()->AsFile();
    ASSERT_NE(file, nullptr);
    std::string cluster;
    Script.AnswerModal([&](QDialog& D) {
        EXPECT_EQ(D.findChild<QLineEdit*>("EditName")->text(), "README.TXT");
        EXPECT_EQ(D.findChild<QLineEdit*>("EditSize")->text().toULongLong(), file->Size);
        EXPECT_FALSE(D.findChild<QLineEdit*>("EditCluster")->isHidden());
        EXPECT_TRUE(D.findChild<QLineEdit*>("EditMFTindex")->isHidden());
        D.findChild<QLineEdit*>("EditSize")->setText("7");
        ui::Click(D, "ButtonOK");
    });
    Main().Action("MenuProperties")->trigger();
    EXPECT_EQ(Script.ModalRuns.back(), "ItemPropertiesDialog");
    EXPECT_EQ(file->Size, 7u);
}

// The default edition's toolbars, with a drive open and a file selected: a
// button that is shown can be pressed (a command the edition hides takes its
// button with it).
TEST_F(ProgramFlowsTest, NoShownToolbarButtonStaysDisabledWithAFileSelected) {
    OpenImage(testing::FatFixtureDir() + "/fat16.img", true);
    // A file in a folder below Root (so that Up Folder has somewhere to go).
    SelectRow("Docs");
    Main().TreeRightDblClick();
    SelectRow("Report 2021.txt");
    QApplication::processEvents();
    int shown = 0;
    for (QToolBar* bar : {Main().Toolbar1, Main().LeftToolbar})
        for (QToolButton* b : bar->findChildren<QToolButton*>()) {
            if (b->objectName().isEmpty() || !b->isVisible()) continue;
            ++shown;
            EXPECT_TRUE(b->isEnabled()) << b->objectName().toStdString();
        }
    EXPECT_GE(shown, 5);
    EXPECT_FALSE(Main().Button("ButtonFindLostData")->isVisible()) << "the default edition has no such button";
    EXPECT_FALSE(Main().Action("MenuWebsitelink")->isVisible()) << "the default edition names no web site";
}

}  // namespace
}  // namespace rec
