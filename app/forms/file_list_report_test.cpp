// The file-list report as fixed listings (a small tree, a fixed clock), and
// the main window's report commands over a real FAT image: saving, printing
// to a PDF file, and the wipe refused on an image file.
#include "app/forms/file_list_report.h"

#include <gtest/gtest.h>

#include <QPlainTextEdit>
#include <QPrinter>
#include <QTreeWidget>

#include <cstdlib>
#include <fstream>
#include <map>

#include "app/forms/main_form.h"
#include "app/views/wipe_report_window.h"
#include "engine/devices/ldisk_io.h"
#include "engine/drives/drive_list.h"
#include "engine/devices/device.h"
#include "engine/dialogs/file_dialogs.h"
#include "engine/dialogs/wipe_report.h"
#include "engine/model/custom_drive.h"
#include "engine/model/tree_view.h"
#include "foundation/message_box.h"
#include "foundation/testing_temp_dir.h"
#include "platform/ui/dialog_types.h"
#include "platform/ui/scripted_user_interface.h"
#include "platform/ui/test_application.h"
#include "tests/fixtures/fake_block_tree.h"
#include "tests/fixtures/partitioned_image.h"
#include "tests/fixtures/fat_fixture_images.h"

namespace rec {
namespace {

// Tests the file list and the wipe report in two ways. FileListTest builds a small tree of stub
// items in memory, lets WriteFileListLines walk it and compares the collected lines with whole
// expected texts. ReportCommands drives a real TMainForm over FAT images, with message boxes, file
// dialogs and the print dialog answered by hooks. Both depend on the global ReportClock being
// replaced by a fixed time before a report is written, and put it back afterwards.
class TListFile : public TCustomFile {
public:
    std::string GetFileListLine() override { return GetName() + " " + std::to_string(Size); }
    void UpdateTreeItem(TTreeNode&) override {}
    std::unique_ptr<TStream> CreateStream(bool) override { return nullptr; }
    bool SaveTo(const std::string&) override { return false; }
};

// Walks as the FAT folders do: the children first, then each subfolder.
class TListDir : public TCustomDirectory {
public:
    std::string GetFileListLine() override { return "[" + GetName() + "]"; }
    void UpdateTreeItem(TTreeNode&) override {}
    // For the fixture's tree a recursive walk of Root gives docs, pics, top.bin, then a.txt,
    // b.txt, then old, then c.jpg. A False from Callback ends the whole walk, since each level
    // passes it up at once.
    bool ForEachChild(const TChildCallback& Callback, void* Data) override {
        for (auto& c : EnsureChildren())
            if (!Callback(*c, Data)) return false;
        // A second loop, so that the folder's own items are all reported before a subfolder's.
        // Going down inside the first loop would put a.txt between the lines of docs and pics.
        if (ChildFilter.Recursive)
            for (auto& c : *Children)
                if (TCustomDirectory* d = c->AsDirectory(); d && !d->ForEachChild(Callback, Data)) return false;
        return true;
    }
    uint64_t FolderKey() const override { return Key; }
    // Every pair counts as equal, so this class gives no order of its own; the expected listings
    // have the items in the order they were added.
    int CompareChildren(TCustomItem&, TCustomItem&, int) override { return 0; }
    // The tests add the children themselves, so nothing is read here; the list only has to exist,
    // even for an empty folder.
    void ReadChildren() override { EnsureChildren(); }
    void AddToPath(const std::string&, std::unique_ptr<TCustomItem>) override {}
    uint64_t Key = 0;
};

// Supplies the two texts the listing quotes: the file system name for the head and the column
// titles between the rules. ReadSec fails, so a listing that needed sector data would not get it
// here.
class TListDrive : public TCustomDrive {
public:
    std::string GetFileSystemName() override { return "FAT16"; }
    std::string GetFileListHeader() override { return "Name Size"; }
    bool ReadSec(uint32_t, void*, bool, uint64_t) override { return false; }
    bool MountDrive(bool, bool) override { return true; }
    void AddDriveToTreeLeft() override {}
    void AddTreeHeaderSections(TTreeView&) override {}
    void CreateRootItems() override {}
};

// The new folder belongs to In; the returned pointer is only a view and dies with the tree. The
// cast relies on AddChild handing back the item it was given.
TListDir* Dir(TCustomDirectory& In, const std::string& Name, uint64_t Key) {
    auto d = std::make_unique<TListDir>();
    d->SetName(Name);
    d->Key = Key;
    return static_cast<TListDir*>(In.AddChild(std::move(d)));
}

void Add(TCustomDirectory& In, const std::string& Name, uint64_t Size) {
    auto f = std::make_unique<TListFile>();
    f->SetName(Name);
    f->Size = Size;
    In.AddChild(std::move(f));
}

// The last line gets its line break too, so an expected text has to end with one; no lines at all
// give an empty string.
std::string Join(const std::vector<std::string>& Lines) {
    std::string s;
    for (auto& l : Lines) s += l + "\n";
    return s;
}

// 07.03.2026 14:05:09 UTC, with the zone UTC.
time_t FixedClock() {
    ::setenv("TZ", "UTC", 1);
    ::tzset();
    struct tm t{};
    t.tm_year = 2026 - 1900;
    // Months count from 0, so 2 is March.
    t.tm_mon = 2;
    t.tm_mday = 7;
    t.tm_hour = 14;
    t.tm_min = 5;
    t.tm_sec = 9;
    // timegm reads the fields as UTC whatever the zone. TZ is set above for the code that turns
    // the time back into local time, which then shows 14:05 on any machine.
    return ::timegm(&t);
}

// The tree, with folder keys in brackets: Root (1) holds docs (2), pics (3) and top.bin; docs
// holds a.txt and b.txt; pics holds old (4), which holds c.jpg. The name, offset and sector count
// set here must agree with Head.
class FileListTest : public ::testing::Test {
protected:
    void SetUp() override {
        Device.Name = "Image1";
        Drive.Device = &Device;
        Drive.Name = "DATA";
        Drive.PartOfs = 63;
        Drive.PartSectors = 2048;
        auto root = std::make_unique<TListDir>();
        root->SetName("Root");
        root->Key = 1;
        Drive.Root = std::move(root);
        Docs = Dir(*Drive.Root, "docs", 2);
        Add(*Docs, "a.txt", 10);
        Add(*Docs, "b.txt", 2000);
        Pics = Dir(*Drive.Root, "pics", 3);
        Old = Dir(*Pics, "old", 4);
        Add(*Old, "c.jpg", 5);
        Add(*Drive.Root, "top.bin", 1);
        const time_t now = FixedClock();
        Saved = ReportClock;
        // The time is captured by value because the clock is called after SetUp has returned.
        ReportClock = [now] { return now; };
    }
    void TearDown() override { ReportClock = Saved; }
    // Runs one listing without the deleted filter and returns its lines as one text; Complete,
    // when given, receives the result of WriteFileListLines.
    std::string List(TCustomDirectory& Folder, bool Recursive, bool* Complete = nullptr) {
        std::vector<std::string> lines;
        const bool done = WriteFileListLines([&](const std::string& L) { lines.push_back(L); }, Drive, Folder,
                                             Recursive, false);
        if (Complete) *Complete = done;
        return Join(lines);
    }
    // The expected heading of one folder. Items counts the folder's direct children, files and
    // subfolders alike, so Root has 3 even in a recursive list.
    static std::string Block(const std::string& Path, int Items) {
        return "\n\nFile content of directory: \"" + Path + "\" on 07.03.2026 14:05:09  ( " + std::to_string(Items) +
               " item(s) )\n" + Rule + "\nName Size\n" + Rule + "\n";
    }

    static inline const std::string Rule = std::string(140, '-');
    const std::string Head =
        "$productnamelong$ - File List Report of drive: \"DATA\"\n\n"
        "( Drive partition offset: 63, Partition sectors: 2048, File system: FAT16, Device: Image1 )\n";
    const std::string Tail = "\n" + Rule + "\nReport generated by $productnameshort$\n\n\n";
    // Declared before Drive, which keeps a pointer to it, and so destroyed after it.
    TDevice Device;
    TListDrive Drive;
    // Views into the tree owned by Drive.Root, filled by SetUp.
    TListDir *Docs = nullptr, *Pics = nullptr, *Old = nullptr;
    std::function<time_t()> Saved;
};

TEST_F(FileListTest, FlatAndRecursiveListings) {
    EXPECT_EQ(List(*Docs, false), Head + Block("Root\\docs", 2) + "a.txt 10\nb.txt 2000\n" + Tail);
    // Without Recursive the subfolders still appear as lines, but get no block of their own.
    EXPECT_EQ(List(*Drive.Root, false), Head + Block("Root", 3) + "[docs]\n[pics]\ntop.bin 1\n" + Tail);
    EXPECT_EQ(List(*Drive.Root, true), Head + Block("Root", 3) + "[docs]\n[pics]\ntop.bin 1\n" +
                                           Block("Root\\docs", 2) + "a.txt 10\nb.txt 2000\n" +
                                           Block("Root\\pics", 1) + "[old]\n" + Block("Root\\pics\\old", 1) +
                                           "c.jpg 5\n" + Tail);
}

// "again" shares only its key, 3, with pics, the folder above old. The walk stops on reaching it:
// the heading of old already counts 3 items, yet only c.jpg is written, and the closing lines
// still follow.
TEST_F(FileListTest, AFolderNamingOneItLiesInEndsTheList) {
    Dir(*Old, "again", 3);  // names "pics" again, as a damaged folder entry can
    // Shows that the list ends rather than skipping one entry: with a mere skip, "after 7" would
    // be in the text.
    Add(*Old, "after", 7);
    bool complete = true;
    const std::string text = List(*Drive.Root, true, &complete);
    EXPECT_FALSE(complete);
    EXPECT_EQ(text, Head + Block("Root", 3) + "[docs]\n[pics]\ntop.bin 1\n" + Block("Root\\docs", 2) +
                        "a.txt 10\nb.txt 2000\n" + Block("Root\\pics", 1) + "[old]\n" +
                        Block("Root\\pics\\old", 3) + "c.jpg 5\n" + Tail);
}

TEST(ReportNames, StampsUseTwoBlanksAndMinutes) {
    const time_t t = FixedClock();
    EXPECT_EQ(ReportStamp(t), "07.03.2026  14.05");
    EXPECT_EQ(FileListFileName(t), "07.03.2026  14.05.txt");
    EXPECT_EQ(WipeReportFileName(t), "Wipe report 07.03.2026  14.05.txt");
    TWipeform report;
    ReportClock = [t] { return t; };
    // No device is set and the numbers stay 0, which is why the expected head has an empty name
    // after "Device:".
    TListDrive drive;
    drive.Name = "DATA";
    WriteWipeReportHead(report, drive);
    WriteWipeReportTail(report);
    EXPECT_EQ(Join(report.Lines),
              "$productnamelong$ - Wipe report of drive: \"DATA\"\n07.03.2026  14.05\n\n"
              "( Drive partition offset: 0, Partition sectors: 0, File system: FAT16, Device:  )\n\n\n"
              "Report generated by $productnameshort$\n");
    // There is no fixture to restore the clock here. The checks above are EXPECTs, which go on
    // after a failure, so this line is still reached.
    ReportClock = [] { return std::time(nullptr); };
}

class ReportCommands : public ::testing::Test {
protected:
    ReportCommands() {
        // Qt needs its application object before the first widget, so this precedes the creation
        // of the form.
        ui::TestApplication();
        ::setenv("XDG_CONFIG_HOME", (Temp / "config").c_str(), 1);
        // Stands in for the message box: the text is kept for the checks, and the value Answer has
        // at that moment is the button pressed.
        FPrevious = SetMessageBoxHandler([this](const std::string& Text, const std::string&, unsigned) {
            Messages.push_back(Text);
            return Answer;
        });
        FileDialogs = &Files;
        const time_t now = FixedClock();
        ReportClock = [now] { return now; };
        Form = std::make_unique<TMainForm>();
    }
    // The form goes first, while the hooks it may call and the Files object are still there. The
    // print hook must be dropped because a test's lambda refers to that test's local variables.
    ~ReportCommands() override {
        Form.reset();
        FileDialogs = nullptr;
        ExecutePrintDialog = nullptr;
        ReportClock = [] { return std::time(nullptr); };
        SetMessageBoxHandler(FPrevious);
    }
    // Works on a copy in the temporary folder, so the shared fixture image stays as it is, and
    // selects the root as the folder for the commands.
    void OpenFat16() {
        Image = Temp / "fat16.img";
        std::filesystem::copy_file(testing::FatFixtureDir() + "/fat16.img", Image);
        ASSERT_TRUE(Form->OpenImageFile(Image, false));
        Form->SelectFolderNode(Form->RootNode);
    }
    // Binary mode keeps CR LF pairs as they are in the file. A file that cannot be opened gives an
    // empty string.
    static std::string Bytes(const std::string& Path) {
        std::ifstream in(Path, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    }

    // Declared first, so the folder outlives the other members.
    test_support::TTempDir Temp;
    std::string Image;
    ui::TScriptedFileDialogs Files;
    std::vector<std::string> Messages;
    // No by default, which makes a file list non-recursive; tests that need a Yes set it before
    // the command.
    int Answer = IDNO;
    MessageBoxHandler FPrevious;
    std::unique_ptr<TMainForm> Form;
};

TEST_F(ReportCommands, SavedFileListHasCrLfLinesAndAProposedTxtName) {
    OpenFat16();
    const std::string out = Temp / "list.txt";
    // Queued beforehand, because the command asks for the file name while it runs.
    Files.AnswerFile(out);
    Form->MenuSaveFileListClick();
    ASSERT_EQ(Files.Requests.size(), 1u);
    EXPECT_EQ(Files.Requests[0].FileName, "07.03.2026  14.05.txt");
    EXPECT_EQ(Files.Requests[0].FilterIndex, 2);
    ASSERT_EQ(Messages.size(), 1u);
    EXPECT_EQ(Messages[0], "Generate full folder structure report (recursive)?");
    const std::string text = Bytes(out);
    EXPECT_EQ(text.rfind("$productnamelong$ - File List Report of drive: \"", 0), 0u);
    EXPECT_NE(text.find("\r\n\r\nFile content of directory: \"Root\" on 07.03.2026 14:05:09  ( "), std::string::npos);
    EXPECT_NE(text.find("Many"), std::string::npos);
    EXPECT_EQ(text.find("entry number 13"), std::string::npos);  // not recursive
    size_t lone = 0;
    // Counts line feeds without a carriage return before them; one at the very start counts as
    // well.
    for (size_t i = 0; i < text.size(); ++i)
        if (text[i] == '\n' && (i == 0 || text[i - 1] != '\r')) ++lone;
    EXPECT_EQ(lone, 0u);
    EXPECT_EQ(text.substr(text.size() - 4), "\r\n\r\n");
}

TEST_F(ReportCommands, FileListPrintsToAPdfFileWithoutAPrinter) {
    OpenFat16();
    const std::string pdf = Temp / "list.pdf";
    // Plays the user who picks a PDF file and confirms; True lets the printing go on.
    ExecutePrintDialog = [&](QPrinter& Printer) {
        Printer.setOutputFormat(QPrinter::PdfFormat);
        Printer.setOutputFileName(QString::fromStdString(pdf));
        return true;
    };
    Answer = IDYES;  // recursive: more than one page
    Form->MenuPrintFileListClick();
    const std::string bytes = Bytes(pdf);
    ASSERT_GT(bytes.size(), 1000u);
    EXPECT_EQ(bytes.substr(0, 5), "%PDF-");
    EXPECT_EQ(Messages.size(), 1u);  // only the question
}

TEST_F(ReportCommands, WipeOnAnImageFileIsRefusedAndChangesNothing) {
    OpenFat16();
    const std::string before = Bytes(Image);
    QTreeWidget* list = Form->TreeRightWidget;
    ASSERT_GT(list->topLevelItemCount(), 0);
    list->setCurrentItem(list->topLevelItem(0));
    // Makes sure an item is chosen, so that the refusal below comes from the device and not from
    // an empty selection.
    ASSERT_NE(Form->FocusedItem, nullptr);
    Form->Wipe();
    ASSERT_EQ(Messages.size(), 1u);
    EXPECT_EQ(Messages[0],
              "Files/ folders on this device cannot be wiped. Please choose a logical drive in the drive selection.");
    EXPECT_EQ(Bytes(Image), before);
}

// The same files exist twice: inside a FAT image that serves as the fake disk sdb, which the
// program reads, and as plain files under mnt, which the wipe removes. Nothing is really mounted;
// the mount table line joins the two.
TEST_F(ReportCommands, WipeOnAMountedVolumeRemovesTheChosenFolderAndShowsTheReport) {
    const std::map<std::string, std::string> files = {
        {"keep.txt", "keep"}, {"Docs/a.txt", std::string(3000, 'a')}, {"Docs/sub/b.bin", "b"}};
    const std::string image = Temp / "stick.img";
    ASSERT_TRUE(testing::NewDiskImage(image, 4096));
    ASSERT_EQ(testing::AddFatVolume(image, 0, 4096, 12, "STICK", files), "");
    const std::string mount = Temp / "mnt";
    for (const auto& [path, content] : files) {
        std::filesystem::create_directories(std::filesystem::path(mount + "/" + path).parent_path());
        std::ofstream(mount + "/" + path, std::ios::binary) << content;
    }
    testing::TFakeBlockTree t;
    t.AddDisk("sdb", 4096, true, 512, "8:16");
    // Without overwrite_existing, copy_file fails when the target is already there.
    std::filesystem::copy_file(image, t.Dev() + "/sdb", std::filesystem::copy_options::overwrite_existing);
    // 8:16 is the device number given to AddDisk, which ties the mount folder to sdb.
    t.WriteMountInfo("30 1 8:16 / " + mount + " rw - vfat /dev/sdb rw\n");
    TLDiskIO ldisk(t.Sys(), t.Dev(), t.MountInfoPath());
    LDiskIO = &ldisk;
    TWipeform report;
    TWipeReportWindow window(report);
    Wipeform = &report;
    ui::TScriptedUserInterface script;
    std::vector<std::string> shown;
    // The memo is read while the report dialog is open, then the button closes it so that Wipe can
    // return.
    script.AnswerModal([&](QDialog& d) {
        shown.push_back(window.Memo1->toPlainText().toStdString());
        ui::Click(d, "ButtonOk");
    });
    // Clears the globals on every way out, a failed ASSERT included. Being declared after ldisk
    // and report, it runs before they are destroyed, and the form, which lives longer than this
    // function, never sees dangling pointers.
    struct TReset {
        ~TReset() {
            LDiskIO = nullptr;
            Wipeform = nullptr;
        }
    } reset;
    ASSERT_TRUE(Form->ScanDevicesAndDrives());
    ASSERT_EQ(Form->DriveList->Count(), 1);
    Form->OpenSelectedDrive(Form->DriveList->Items(0));
    Form->SelectFolderNode(Form->RootNode);
    QTreeWidget* list = Form->TreeRightWidget;
    QTreeWidgetItem* docs = nullptr;
    for (int i = 0; i < list->topLevelItemCount(); ++i)
        if (list->topLevelItem(i)->text(0) == "Docs") docs = list->topLevelItem(i);
    ASSERT_NE(docs, nullptr);
    // Leaves Docs as the only selected item, so keep.txt must survive the wipe.
    list->clearSelection();
    list->setCurrentItem(docs, 0, QItemSelectionModel::Select);
    Answer = IDYES;
    // Drops messages from opening the drive, so the count below covers the wipe alone.
    Messages.clear();
    Form->Wipe();
    ASSERT_EQ(Messages.size(), 1u);
    EXPECT_EQ(Messages[0], "WARNING: Selected files/folders will be irrecoverable erased. Do you wish to continue?");
    EXPECT_FALSE(std::filesystem::exists(mount + "/Docs"));
    EXPECT_EQ(Bytes(mount + "/keep.txt"), "keep");
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_EQ(shown[0].rfind("$productnamelong$ - Wipe report of drive: \"STICK\"\n07.03.2026  14.05\n", 0), 0u)
        << shown[0];
    EXPECT_NE(shown[0].find("File wiped: " + mount + "/Docs/a.txt, 3000 bytes"), std::string::npos);
    EXPECT_NE(shown[0].find("Folder Docs has been wiped"), std::string::npos);
    EXPECT_NE(shown[0].find("Wipe successfully finished\n\nReport generated by $productnameshort$"),
              std::string::npos);
    EXPECT_EQ(report.ReportFileName, "Wipe report 07.03.2026  14.05.txt");
    // The trees are built again without the wiped folder.
    for (int i = 0; i < list->topLevelItemCount(); ++i) EXPECT_NE(list->topLevelItem(i)->text(0), "Docs");
    // The wipe went through the files of the mount folder; the bytes of the disk itself are
    // unchanged.
    EXPECT_EQ(Bytes(t.Dev() + "/sdb"), Bytes(image));
}

}  // namespace
}  // namespace rec
