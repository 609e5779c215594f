// Wiping on files of the test's own folder, which a fake mount table names as
// the mount point of the volume the drive lies on.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "engine/devices/ldisk_io.h"
#include "engine/devices/local_device.h"
#include "engine/dialogs/main_form_services.h"
#include "engine/dialogs/status_dialog.h"
#include "engine/dialogs/wipe_report.h"
#include "engine/model/custom_drive.h"
#include "engine/model/drive_wiping.h"
#include "engine/model/tree_view.h"
#include "foundation/testing_temp_dir.h"
#include "tests/fixtures/fake_block_tree.h"
#include "tests/fixtures/file_size_limit.h"

namespace rec {
namespace {

namespace fs = std::filesystem;

// The least a file item needs to exist. CreateStream gives nothing, because wiping works on the
// mounted file and not on a stream of the drive.
class TWipeFile : public TCustomFile {
public:
    std::string GetFileListLine() override { return GetName(); }
    void UpdateTreeItem(TTreeNode& Row) override { Row.SetText(GetName()); }
    std::unique_ptr<TStream> CreateStream(bool) override { return nullptr; }
    bool SaveTo(const std::string&) override { return false; }
};

class TWipeDir : public TCustomDirectory {
public:
    std::string GetFileListLine() override { return GetName(); }
    void UpdateTreeItem(TTreeNode& Row) override { Row.SetText(GetName()); }
    // Visits a folder before its contents and stops everything at the first false, which is how
    // the size count reacts to a cancel.
    bool ForEachChild(const TChildCallback& Callback, void* Data) override {
        for (auto& c : EnsureChildren()) {
            if (!Callback(*c, Data)) return false;
            if (TCustomDirectory* d = c->AsDirectory(); d && !d->ForEachChild(Callback, Data)) return false;
        }
        return true;
    }
    // A Key other than 0 replaces the usual key, so a test can give two folders the same identity.
    uint64_t FolderKey() const override { return Key ? Key : TCustomDirectory::FolderKey(); }
    int CompareChildren(TCustomItem&, TCustomItem&, int) override { return 0; }
    // Only makes sure a list exists; the tests put the children in themselves.
    void ReadChildren() override { EnsureChildren(); }
    void AddToPath(const std::string&, std::unique_ptr<TCustomItem>) override {}
    uint64_t Key = 0;
};

class TWipeDrive : public TCustomDrive {
public:
    std::string GetFileSystemName() override { return FileSystem; }
    std::string GetFileListHeader() override { return {}; }
    // Reading sectors fails throughout, so the wipe has to manage with the mounted files alone.
    bool ReadSec(uint32_t, void*, bool, uint64_t) override { return false; }
    bool MountDrive(bool, bool) override { return true; }
    void AddDriveToTreeLeft() override {}
    void AddTreeHeaderSections(TTreeView&) override {}
    // Makes the three top folders without parents. Only items below Root get a path from
    // WipePathNames; Searched is used to test the refusal.
    void CreateRootItems() override {
        for (auto [top, name] : {std::pair{&Root, "Root"}, {&Deleted, "Deleted"}, {&Searched, "Searched"}}) {
            *top = std::make_unique<TWipeDir>();
            (*top)->SetName(name);
            (*top)->Drive = this;
        }
    }
    std::string FileSystem = "FAT16";
};

// A file that cannot be opened reads as an empty string, so comparing with non-empty data also
// proves that the file is still there.
std::string Bytes(const std::string& Path) {
    std::ifstream in(Path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

void Put(const std::string& Path, const std::string& Data) {
    // The stream is a temporary and closes at the end of the statement, so the data is in the file
    // before the next step looks at it.
    std::ofstream(Path, std::ios::binary | std::ios::trunc) << Data;
}

// Keeps two pictures of one volume side by side: real files in the folder Mount and a tree of
// items under Drive.Root. The tests make them agree or differ on purpose and then look at both,
// and at the report lines.
class WipeTest : public ::testing::Test {
protected:
    void SetUp() override {
        fs::create_directory(Mount);
        // The number 8:16 has to be the same here and in the mount line below, since it ties the
        // disk to its mount point.
        Tree.AddDisk("sdb", 2048, true, 512, "8:16");
        Tree.WriteMountInfo("30 1 8:16 / " + Mount + " rw,relatime - vfat /dev/sdb rw\n");
        LDiskIO = &Disks;
        // These values pass the checks in VolumeDevice, and DriveNumber 1 leads to the volume on
        // sdb. The refusal test changes them one aspect at a time.
        Device.driver = 1;
        Device.DriveNumber = 1;
        Device.DeviceType = 2;
        Drive.Device = &Device;
        Drive.Name = "STICK";
        Drive.CreateRootItems();
        Wipeform = &Report;
        StatusDialog = &Status;
        MainForm = &Form;
    }
    void TearDown() override {
        // The globals point at members of this fixture, so they are cleared before the members go
        // away.
        LDiskIO = nullptr;
        Wipeform = nullptr;
        StatusDialog = nullptr;
        MainForm = nullptr;
    }

    // A file on the volume and its item under Folder (Root when null).
    TWipeFile* File(const std::string& Path, const std::string& Data, TCustomDirectory* Folder = nullptr) {
        Put(Mount + "/" + Path, Data);
        // The item gets only the last part of the path: "docs/a.bin" becomes "a.bin". The matching
        // folder item must therefore be passed as well, or the item would lie directly under Root.
        // A path without a slash is used whole.
        return Item(Path.substr(Path.rfind('/') + 1), Data.size(), Folder);
    }
    // Adds an item to the tree without touching the disk, for cases where the tree and the volume
    // must not agree.
    TWipeFile* Item(const std::string& Name, uint64_t Size, TCustomDirectory* Folder = nullptr) {
        auto f = std::make_unique<TWipeFile>();
        f->SetName(Name);
        f->Size = Size;
        f->Drive = &Drive;
        return static_cast<TWipeFile*>((Folder ? *Folder : *Drive.Root).AddChild(std::move(f)));
    }
    TWipeDir* Folder(const std::string& Path, TCustomDirectory* In = nullptr) {
        // Creates one level only, so an outer folder has to be made before the one inside it.
        fs::create_directory(Mount + "/" + Path);
        auto d = std::make_unique<TWipeDir>();
        d->SetName(Path.substr(Path.rfind('/') + 1));
        d->Drive = &Drive;
        auto* made = static_cast<TWipeDir*>((In ? *In : *Drive.Root).AddChild(std::move(d)));
        made->EnsureChildren();
        return made;
    }
    bool Wipe(std::vector<TCustomItem*> Items) {
        TTreeViewDouble list;
        // The order of Items becomes the order of the selected rows, which matters when a folder
        // and its contents are both chosen.
        for (TCustomItem* i : Items) list.Selection.push_back(list.AddChild(nullptr, i->GetName(), i));
        return Drive.WipeTreeItems(list);
    }
    // The whole line must match, so the tests also fix the numbers and the wording of the
    // messages.
    bool Reported(const std::string& Line) const {
        return std::find(Report.Lines.begin(), Report.Lines.end(), Line) != Report.Lines.end();
    }
    // WipeTreeItems reports its verdict last, so after a run this is the line that tells how it
    // ended.
    std::string Last() const { return Report.Lines.empty() ? std::string() : Report.Lines.back(); }

    // The members are built in this order and rely on it: Mount uses Dir, and Disks uses the paths
    // of Tree.
    test_support::TTempDir Dir;
    std::string Mount = Dir / "volume";
    testing::TFakeBlockTree Tree;
    TLDiskIO Disks{Tree.Sys(), Tree.Dev(), Tree.MountInfoPath()};
    TLocalDevice Device;
    TWipeDrive Drive;
    TWipeform Report;
    // Each reading of this clock is 1000 later than the one before, twice the UpdateInterval of
    // 500 that the wipe sets, and no test has to wait for real time.
    uint32_t Ticks = 0;
    TStatusDialog Status{[this] { return Ticks += 1000; }};
    TMainFormDouble Form;
};

TEST_F(WipeTest, FilesAreOverwrittenThroughEveryLinkAndRemoved) {
    TWipeDir* docs = Folder("docs");
    // Makes 3145733 bytes: one full buffer of 2097152 and a rest of 1048581, so the last write is
    // shorter than the buffer.
    const std::string data(3 * 1048576 + 5, 'x');  // two buffers' worth
    File("docs/a.bin", data, docs);
    // A second hard link shares the file's data and outlives the removal of a.bin, so the
    // overwritten bytes can still be read afterwards.
    ASSERT_EQ(::link((Mount + "/docs/a.bin").c_str(), (Mount + "/second.lnk").c_str()), 0);
    File("empty.txt", "");
    ::chmod((Mount + "/empty.txt").c_str(), 0444);  // read-only attribute
    File("docs/other.txt", "keep me", docs);
    ASSERT_EQ(docs->ChildCount(), 2u);
    // The front of docs is a.bin and the back of Root is empty.txt, so other.txt in the same
    // folder is not chosen.
    ASSERT_TRUE(Wipe({docs->Children->front().get(), Drive.Root->Children->back().get()}));

    EXPECT_FALSE(fs::exists(Mount + "/docs/a.bin"));
    // All bytes must be 0xAA with the length unchanged, which shows that the file was written in
    // place and not replaced.
    EXPECT_EQ(Bytes(Mount + "/second.lnk"), std::string(data.size(), '\xAA'));
    EXPECT_FALSE(fs::exists(Mount + "/empty.txt"));
    EXPECT_EQ(Bytes(Mount + "/docs/other.txt"), "keep me");
    EXPECT_TRUE(Reported("Total data size: 3145733 bytes"));
    EXPECT_TRUE(Reported("File wiped: " + Mount + "/docs/a.bin, 3145733 bytes"));
    EXPECT_TRUE(Reported("File wiped: " + Mount + "/empty.txt, 0 bytes"));
    EXPECT_TRUE(Reported("2 file(s) in 1 folder(s) wiped"));  // files only: one folder
    EXPECT_EQ(Last(), "Wipe successfully finished");
    // The wiped items are gone from the tree, the rest stays.
    ASSERT_EQ(docs->ChildCount(), 1u);
    EXPECT_EQ(docs->Children->front()->GetName(), "other.txt");
    EXPECT_EQ(Drive.Root->ChildCount(), 1u);
    // Progress ends exactly at the total; the empty file adds nothing to either.
    EXPECT_EQ(Status.Position, 3145733u);
}

TEST_F(WipeTest, FoldersAreEmptiedAndRemovedUnlessSomethingStaysInThem) {
    TWipeDir* dir = Folder("dir");
    TWipeDir* sub = Folder("dir/sub", dir);
    File("dir/one", "1", dir);
    File("dir/sub/two", "22", sub);
    TWipeDir* full = Folder("full");
    File("full/listed", "333", full);
    // This file is on the disk but not in the tree, so the wipe does not know of it and cannot
    // remove the folder around it.
    Put(Mount + "/full/not listed", "unknown to the drive");
    File("beside", "beside");
    // False because of full alone; dir, which comes first, is still wiped completely.
    EXPECT_FALSE(Wipe({dir, full}));

    EXPECT_FALSE(fs::exists(Mount + "/dir"));
    EXPECT_TRUE(Reported("Folder sub has been wiped"));
    EXPECT_TRUE(Reported("Folder dir has been wiped"));
    // The folder with a file the drive does not list keeps that file.
    EXPECT_FALSE(fs::exists(Mount + "/full/listed"));
    EXPECT_EQ(Bytes(Mount + "/full/not listed"), "unknown to the drive");
    EXPECT_TRUE(Reported("Error: could not remove folder full."));
    EXPECT_EQ(Bytes(Mount + "/beside"), "beside");
    // The files are one, two and listed; the folders are sub and dir. The folder full could not be
    // removed and is not counted.
    EXPECT_TRUE(Reported("3 file(s) in 2 folder(s) wiped"));
    EXPECT_EQ(Last(), "Wipe finished with write errors");
    ASSERT_EQ(Drive.Root->ChildCount(), 2u);  // "full" and "beside"
}

TEST_F(WipeTest, AnItemChosenWithTheFolderItLiesInIsWipedOnce) {
    TWipeDir* docs = Folder("docs");
    TWipeFile* a = File("docs/a", "aaa", docs);
    File("docs/b", "bb", docs);
    // When the turn of a comes, its folder is already marked as wiped. Gone skips it, so it gives
    // no error and is not counted twice.
    EXPECT_TRUE(Wipe({docs, a}));  // the file's row comes after its folder's
    EXPECT_FALSE(fs::exists(Mount + "/docs"));
    EXPECT_TRUE(Reported("2 file(s) in 1 folder(s) wiped"));
    EXPECT_EQ(Drive.Root->ChildCount(), 0u);
}

TEST_F(WipeTest, RefusedItemsAndDrivesAreNotTouched) {
    const std::string device =
        "Files/ folders on this device cannot be wiped. Please choose a logical drive in the drive selection.";
    const std::string found =
        "Files/ folders of a rebuilt, found or loaded drive cannot be wiped. Please choose a logical drive in the drive "
        "selection.";
    TImageFileDevice image;
    TLocalDevice disk;  // a physical disk
    TLocalDevice cd;
    // Driver and drive number are those of the accepted device, so DeviceType 5 alone causes the
    // refusal.
    cd.driver = 1;
    cd.DriveNumber = 1;
    cd.DeviceType = 5;
    // Setup changes the drive or the tree and returns the item to wipe; Refusal is the exact text
    // expected. Each Setup also leaves a file f with "data" on the volume, which the loop checks
    // after the run.
    struct TCase {
        const char* Name;
        std::function<TCustomItem*()> Setup;
        std::string Refusal;
    } cases[] = {
        {"image file", [&] { Drive.Device = &image; return File("f", "data"); }, device},
        {"physical disk", [&] { Drive.Device = &disk; return File("f", "data"); }, device},
        {"CD/DVD", [&] { Drive.Device = &cd; return File("f", "data"); }, device},
        {"session drive", [&] { Drive.Flags = dfFromSession; return File("f", "data"); }, found},
        {"rebuilt drive", [&] { Drive.Flags = dfRebuilt; return File("f", "data"); }, found},
        {"deleted file",
         [&] {
             TWipeFile* f = File("f", "data");
             f->Flags = ifDeleted;
             return f;
         },
         "Cannot wipe deleted or lost file: f"},
        {"file in a deleted folder",
         [&] {
             TWipeDir* d = Folder("d");
             d->Flags = ifDeleted;
             // The file lies at the top of the volume while its item goes into d. A wipe that
             // ignored the folder would hit this file.
             File("f", "data");
             return Item("f", 4, d);
         },
         "Cannot wipe deleted or lost file: f"},
        {"Searched copy",
         [&] {
             File("f", "data");
             return Item("f", 4, Drive.Searched.get());
         },
         "Cannot wipe f: only files and folders under \"Root\" can be wiped."},
        {"NTFS metadata file",
         [&] {
             Drive.FileSystem = "NTFS";
             File("f", "data");
             // There is no such file on the disk; the name directly under Root and the file system
             // name are enough for the refusal.
             return Item("$MFT", 4);
         },
         "Cannot wipe $MFT: it is part of the file system."},
        {"only a folder of it mounted",
         [&] {
             // The fourth field of a mount line is the folder of the volume that is mounted. With
             // /photos there, the mount point is not the top of the volume and paths from Root
             // would not fit it.
             Tree.WriteMountInfo("30 1 8:16 /photos " + Mount + " rw,relatime - vfat /dev/sdb rw\n");
             return File("f", "data");
         },
         "Drive STICK is not mounted; its files cannot be wiped."},
        {"not mounted",
         [&] {
             Tree.WriteMountInfo("");  // unmounted after the drive was detected
             return File("f", "data");
         },
         "Drive STICK is not mounted; its files cannot be wiped."},
    };
    for (auto& c : cases) {
        SCOPED_TRACE(c.Name);
        // The cases share one fixture, so whatever an earlier Setup may have changed is put back
        // first.
        Drive.Device = &Device;
        Drive.Flags = 0;
        Drive.FileSystem = "FAT16";
        Tree.WriteMountInfo("30 1 8:16 / " + Mount + " rw,relatime - vfat /dev/sdb rw\n");
        Drive.Root->Clear();
        Drive.Searched->Clear();
        Report.Clear();
        TCustomItem* item = c.Setup();
        // The same text must come from the question asked beforehand and from the run itself,
        // which reports it and fails.
        EXPECT_EQ(WipeItemRefusal(Drive, *item), c.Refusal);
        EXPECT_FALSE(Wipe({item}));
        EXPECT_TRUE(Reported(c.Refusal));
        EXPECT_EQ(Bytes(Mount + "/f"), "data");
        EXPECT_EQ(Last(), "Wipe finished with write errors");
        // Clears away what the case left on the disk, such as the folder d, so the next one starts
        // with an empty volume.
        fs::remove_all(Mount);
        fs::create_directory(Mount);
    }
}

TEST_F(WipeTest, PlantedLinksNamesAndChangedFilesLeaveEverythingAlone) {
    const std::string outside = Dir / "outside";
    fs::create_directory(outside);
    Put(outside + "/a.bin", "outside");
    // "docs" is a link out of the volume; "b.bin" a link to a file outside.
    ASSERT_EQ(::symlink(outside.c_str(), (Mount + "/docs").c_str()), 0);
    ASSERT_EQ(::symlink((outside + "/a.bin").c_str(), (Mount + "/b.bin").c_str()), 0);
    auto docs = std::make_unique<TWipeDir>();
    docs->SetName("docs");
    docs->Drive = &Drive;
    auto* linked = static_cast<TWipeDir*>(Drive.Root->AddChild(std::move(docs)));
    // The item's own name is harmless here; it is the folder on the way to it that is a link.
    TWipeFile* inLink = Item("a.bin", 7, linked);
    TWipeFile* link = Item("b.bin", 7);
    // A name that means the parent folder must not be followed as a step of the path.
    TWipeFile* dots = Item("..", 7);
    Put(Dir / "escape", "escape");
    TWipeFile* up = Item("escape", 6);
    // Joined to the mount point, this name would lead to the file escape beside the volume.
    up->SetName("../escape");
    TWipeFile* changed = File("changed", "12345");
    // The file has 5 bytes and the item says 4, so WipeFile must stop after comparing sizes and
    // before its first write.
    changed->Size = 4;
    // A pipe under a file's name is never opened (an open for writing would wait for a reader).
    ASSERT_EQ(::mkfifo((Mount + "/pipe").c_str(), 0600), 0);
    TWipeFile* pipe = Item("pipe", 0);
    EXPECT_FALSE(Wipe({inLink, link, dots, up, changed, pipe}));
    // Now the link itself is chosen as a folder. WipeDirectory fails to open it and returns before
    // it looks at the child.
    EXPECT_FALSE(Wipe({linked}));
    EXPECT_EQ(Bytes(outside + "/a.bin"), "outside");
    EXPECT_EQ(Bytes(Dir / "escape"), "escape");
    EXPECT_EQ(Bytes(Mount + "/changed"), "12345");
    EXPECT_TRUE(fs::is_symlink(Mount + "/docs"));
    EXPECT_TRUE(fs::is_symlink(Mount + "/b.bin"));
    // On Linux 40 is ELOOP, the answer to opening a link that must not be followed.
    EXPECT_TRUE(Reported("Error: cannot get access to file " + Mount + "/b.bin, 7 bytes. Code: 40, Msg: " +
                         std::string(::strerror(ELOOP))));
    EXPECT_TRUE(Reported("Error: file " + Mount + "/changed has 5 bytes, the list shows 4; it has changed and was "
                         "not wiped."));
    EXPECT_TRUE(Reported("Error: cannot get access to file " + Mount + "/pipe, 0 bytes. Code: 22, Msg: " +
                         std::string(::strerror(EINVAL))));
    EXPECT_TRUE(fs::is_fifo(Mount + "/pipe"));
    // Nothing was wiped; the 1 is only the lower bound that the closing line uses for folders.
    EXPECT_TRUE(Reported("0 file(s) in 1 folder(s) wiped"));
}

TEST_F(WipeTest, CancelInMidFileReportsThePositionAndKeepsTheFile) {
    const std::string data(5 * 1048576, 'y');
    TWipeFile* f = File("big", data);
    // Position first rises after a block is written, and WipeFile handles messages right after
    // that. The cancel therefore comes after exactly one buffer of 2097152 bytes.
    Form.OnProcessMessages = [this] {
        if (Status.Position > 0) Status.Cancelled = 1;
    };
    EXPECT_FALSE(Wipe({f}));
    EXPECT_TRUE(Reported("User canceled at file: " + Mount + "/big, position 2097152"));
    EXPECT_EQ(Last(), "Wipe has been aborted by user");
    const std::string now = Bytes(Mount + "/big");
    // The first 2097152 bytes are overwritten, and the remaining 3145728 still hold the old data.
    EXPECT_EQ(now, std::string(2097152, '\xAA') + data.substr(2097152));
}

TEST_F(WipeTest, AWriteThatFailsPartWayIsAnErrorAndTheFileStays) {
    const std::string data(3 * 1048576, 'z');
    TWipeFile* f = File("big", data);
    {
        // The limit cuts the first write of 2097152 bytes down to 1048576. The next one starts at
        // the limit and fails with EFBIG, so the error shows position 1048576. The braces lift the
        // limit before the checks below.
        testing::TFileSizeLimit limit(1048576);
        EXPECT_FALSE(Wipe({f}));
    }
    EXPECT_TRUE(Reported("Error: cannot wipe file " + Mount + "/big at position 1048576/3145728 bytes. Code: 27, Msg: " +
                         std::string(::strerror(EFBIG))));
    EXPECT_EQ(Last(), "Wipe finished with write errors");
    EXPECT_TRUE(fs::exists(Mount + "/big"));
    // A file that was only partly overwritten also keeps its item in the tree.
    EXPECT_EQ(Drive.Root->ChildCount(), 1u);
}

TEST_F(WipeTest, AFolderThatHoldsItselfIsNotEnteredAgain) {
    TWipeDir* a = Folder("a");
    a->Key = 77;
    auto loop = std::make_unique<TWipeDir>();
    loop->SetName("a");
    loop->Drive = &Drive;
    // The inner folder has the same key as the one being wiped, so it is turned away before its
    // path is opened. Its error then keeps the outer folder as well.
    loop->Key = 77;
    a->AddChild(std::move(loop));
    EXPECT_FALSE(Wipe({a}));
    EXPECT_TRUE(fs::exists(Mount + "/a"));
    EXPECT_TRUE(Reported("Error: folder a lies inside itself (damaged folder); it was not wiped."));
}

TEST(WipeReport, IsSavedWithCrLfLines) {
    test_support::TTempDir dir;
    TWipeform report;
    report.AddLine("first");
    // An empty line must be saved as a line of its own, which gives two line ends in a row.
    report.AddLine("");
    // The literal is split because the letter e is also a hex digit and would otherwise be read as
    // part of the escape before it.
    report.AddLine("Gr\xC3\xBC\xC3\x9F" "e");
    ASSERT_TRUE(report.SaveReport(dir / "r.txt"));
    EXPECT_EQ(Bytes(dir / "r.txt"), "first\r\n\r\nGr\xC3\xBC\xC3\x9F" "e\r\n");
    // Saving into a folder that does not exist fails with false; the folder is not created for it.
    EXPECT_FALSE(report.SaveReport(dir / "missing/r.txt"));
}

}  // namespace
}  // namespace rec
