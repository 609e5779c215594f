/*
 * Tests the shared item, folder and drive classes and the save helpers without a real source disk.
 * Small subclasses stub what a file system would supply, so the base-class code is what runs: tree
 * links, cloning, sorting, size bounds and tree rows. The save tests write real files into
 * temporary folders. They work on process-wide state such as SaveContext, the message box handler
 * and the device options, so a test that changes it puts it back in its last lines; otherwise
 * later tests would run with it.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>

#include <algorithm>
#include <filesystem>
#include <fstream>

#include "engine/devices/device_services.h"
#include "engine/model/custom_drive.h"
#include "engine/model/mail_reader_start.h"
#include "engine/model/save_target.h"
#include "engine/model/tree_view.h"
#include "foundation/format.h"
#include "foundation/message_box.h"
#include "foundation/testing_temp_dir.h"
#include "platform/os/process.h"
#include "platform/os/temp_folder.h"

namespace rec {
namespace {

// A file with no data behind it: it yields no stream and refuses to be saved, so only its name,
// size and flags matter.
class TTestFile : public TCustomFile {
public:
    std::unique_ptr<TCustomItem> NewSame() const override { return std::make_unique<TTestFile>(); }
    std::string GetFileListLine() override { return GetName(); }
    void UpdateTreeItem(TTreeNode& Row) override { Row.SetText(GetName()); }
    std::unique_ptr<TStream> CreateStream(bool) override { return nullptr; }
    bool SaveTo(const std::string&) override { return false; }
};

// A folder whose children are added by hand. ReadChildren brings in no entries and counts its
// calls, which lets a test show that a folder with children was not read again.
class TTestDir : public TCustomDirectory {
public:
    std::unique_ptr<TCustomItem> NewSame() const override { return std::make_unique<TTestDir>(); }
    std::string GetFileListLine() override { return GetName(); }
    void UpdateTreeItem(TTreeNode& Row) override { Row.SetText(GetName()); }
    bool ForEachChild(const TChildCallback&, void*) override { return true; }
    // Orders by Size whatever the column, with a folder counting as 0. The values are compared,
    // not subtracted, because the difference of two uint64_t sizes may not fit an int.
    int CompareChildren(TCustomItem& A, TCustomItem& B, int) override {
        const uint64_t a = A.AsFile() ? A.AsFile()->Size : 0, b = B.AsFile() ? B.AsFile()->Size : 0;
        return a < b ? -1 : a > b ? 1 : 0;
    }
    void ReadChildren() override {
        ++Reads;
        EnsureChildren();
    }
    void AddToPath(const std::string&, std::unique_ptr<TCustomItem>) override {}
    int Reads = 0;
};

// A drive that reads no sectors and does not mount. CreateRootItems must run before a test adds
// anything, and it sets Drive on both roots because AddFile and AddDir pass the parent's Drive on
// to the new child.
class TTestDrive : public TCustomDrive {
public:
    std::string GetFileListHeader() override { return {}; }
    bool ReadSec(uint32_t, void*, bool, uint64_t) override { return false; }
    bool MountDrive(bool, bool) override { return false; }
    void AddDriveToTreeLeft() override {}
    void AddTreeHeaderSections(TTreeView&) override {}
    void CreateRootItems() override {
        Root = std::make_unique<TTestDir>();
        Root->SetName("Root");
        Root->Drive = this;
        Deleted = std::make_unique<TTestDir>();
        Deleted->SetName("Deleted");
        Deleted->Drive = this;
    }
};

// The folder takes ownership; the returned pointer is only borrowed and ends with the child. The
// cast relies on AddChild handing back the item it was given.
TTestFile* AddFile(TCustomDirectory& D, const std::string& Name, uint64_t Size) {
    auto f = std::make_unique<TTestFile>();
    f->SetName(Name);
    f->Size = Size;
    f->Drive = D.Drive;
    return static_cast<TTestFile*>(D.AddChild(std::move(f)));
}

TTestDir* AddDir(TCustomDirectory& D, const std::string& Name) {
    auto d = std::make_unique<TTestDir>();
    d->SetName(Name);
    d->Drive = D.Drive;
    return static_cast<TTestDir*>(D.AddChild(std::move(d)));
}

TEST(Model, PathsSearchCountsAndDeletedBranch) {
    TTestDrive drive;
    drive.CreateRootItems();
    TTestDir* docs = AddDir(*drive.Root, "docs");
    TTestFile* a = AddFile(*docs, "a.txt", 10);
    TTestFile* top = AddFile(*drive.Root, "top.bin", 1);
    TTestDir* gone = AddDir(*drive.Deleted, "gone");
    TTestDir* inner = AddDir(*gone, "inner");
    // A path names the folders above the item, not the item itself, and a base folder passed in is
    // left out as well.
    EXPECT_EQ(top->GetPath(), "Root");
    EXPECT_EQ(a->GetPath(), "Root\\docs");
    EXPECT_EQ(a->GetPath(drive.Root.get()), "docs");
    // For a file the size has to match too: 10 finds a.txt, 11 does not. Letter case counts in
    // this lookup.
    EXPECT_EQ(docs->FindChildByName("a.txt", false, 10), a);
    EXPECT_EQ(docs->FindChildByName("a.txt", false, 11), nullptr);
    EXPECT_EQ(docs->FindChildByName("A.TXT", false, 10), nullptr);
    EXPECT_EQ(drive.Root->FindChildByName("docs", true, 0), docs);
    // The 9s match no expected result, so the test fails if the counts are added to instead of
    // set. The recursive count sees a.txt and top.bin, the flat one only top.bin.
    uint32_t dirs = 9, files = 9;
    drive.Root->CountFilesAndDirs(dirs, files, true);
    EXPECT_EQ(dirs, 1u);
    EXPECT_EQ(files, 2u);
    drive.Root->CountFilesAndDirs(dirs, files, false);
    EXPECT_EQ(files, 1u);
    // inner carries no deleted flag itself; lying below the Deleted root is enough. docs lies
    // below Root and counts only once its own flag is set.
    EXPECT_TRUE(inner->IsInDeletedBranch());
    EXPECT_FALSE(docs->IsInDeletedBranch());
    docs->Flags |= ifDeleted;
    EXPECT_TRUE(docs->IsInDeletedBranch());
    EXPECT_TRUE(drive.Root->HasSubdirectories());
    EXPECT_FALSE(docs->HasSubdirectories());
    EXPECT_EQ(drive.GetDisplayName(), "NONAME");
}

TEST(Model, SameChildrenCompares) {
    TTestDir x, y;
    EXPECT_TRUE(x.SameChildren(y));  // neither was read
    AddFile(x, "f", 1);
    EXPECT_FALSE(x.SameChildren(y));
    AddFile(y, "f", 2);
    EXPECT_TRUE(x.SameChildren(y));  // sizes do not count
    // Both sides now hold a "d", but one is a folder and the other a file, which makes the lists
    // differ.
    AddDir(x, "d");
    AddFile(y, "d", 0);
    EXPECT_FALSE(x.SameChildren(y));
}

TEST(Model, CopiesOwnTheirChildren) {
    TTestDrive drive;
    drive.CreateRootItems();
    TTestDir* docs = AddDir(*drive.Root, "docs");
    AddFile(*docs, "a.txt", 10);
    AddDir(*docs, "sub");
    TTestDir target;
    TCustomDirectory* copy = docs->clone(&target, true, true);
    ASSERT_NE(copy, nullptr);
    EXPECT_EQ(copy->Parent, &target);
    // target has neither name nor drive, so "Root" is the place of the source, which the copy
    // still reports.
    EXPECT_EQ(copy->GetLocation(), "Root");
    ASSERT_EQ(copy->ChildCount(), 2u);
    EXPECT_NE(copy->Children.get(), docs->Children.get());
    EXPECT_EQ((*copy->Children)[0]->Parent, copy);
    EXPECT_EQ((*copy->Children)[0]->GetLocation(), "Root\\docs");
    docs->Clear();  // the copy keeps its own
    EXPECT_EQ(copy->ChildCount(), 2u);

    // AssignTo between folders never hands over the child list.
    TTestDir plain;
    copy->AssignTo(plain);
    EXPECT_FALSE(plain.ChildrenRead());

    // Assigning a drive copies its tree. Drive and Parent in the copy must point at the new
    // drive's own objects; pointers into the source would dangle once that drive is gone.
    TTestDrive other;
    other.Assign(&drive);
    ASSERT_TRUE(other.Root);
    EXPECT_NE(other.Root.get(), drive.Root.get());
    EXPECT_EQ(other.Root->Drive, &other);
    ASSERT_EQ(other.Root->ChildCount(), 1u);
    EXPECT_EQ((*other.Root->Children)[0]->Drive, &other);
    EXPECT_EQ((*other.Root->Children)[0]->Parent, other.Root.get());
}

TEST(Model, CloneStopsAtTheDepthLimit) {
    TTestDir top;
    TTestDir* d = &top;
    // 300 nested folders, well past the limit of 256.
    for (int i = 0; i < 300; ++i) d = AddDir(*d, "n");
    TTestDir target;
    TCustomDirectory* copy = top.clone(&target, true, false);
    ASSERT_NE(copy, nullptr);
    int depth = 0;
    for (TCustomDirectory* c = copy; c->ChildCount() > 0; c = (*c->Children)[0]->AsDirectory()) ++depth;
    // The copy of top is itself the first of 256 levels, so 255 steps lead down to the last one.
    EXPECT_EQ(depth, MaxDirDepth - 1);
}

// A walk or save frees the folders it read and makes others, often at the
// same addresses: a folder without a place on a medium still never shares a
// key, with a live folder or with one freed before.
TEST(Model, MadeUpFolderKeysAreNeverReused) {
    std::vector<uint64_t> keys;
    for (int i = 0; i < 64; ++i) {
        auto d = std::make_unique<TTestDir>();
        keys.push_back(d->FolderKey());
    }
    std::sort(keys.begin(), keys.end());
    // After sorting, equal keys would stand side by side, so a look at neighbours finds any
    // repeat.
    EXPECT_EQ(std::adjacent_find(keys.begin(), keys.end()), keys.end());
    // The front key is the smallest, so this one check shows that all 64 lie in the range for
    // made-up keys.
    EXPECT_GE(keys.front(), MadeUpFolderKeys);
}

TEST(Model, SortAscendingAndDescending) {
    TTestDir d;
    AddFile(d, "x", 5);
    // A list of one child has nothing to compare and must come out unchanged.
    d.Sort(true, 0);
    EXPECT_EQ(d.ChildCount(), 1u);
    // With the 5 added above this makes twelve files; 3 and 5 occur twice, so equal sizes are
    // covered in both directions.
    const uint64_t sizes[] = {7, 3, 9, 1, 4, 8, 2, 6, 5, 0, 3};
    for (uint64_t s : sizes) AddFile(d, "f", s);
    const auto order = [&] {
        std::vector<uint64_t> v;
        for (auto& c : *d.Children) v.push_back(c->AsFile()->Size);
        return v;
    };
    d.Sort(true, 1);
    EXPECT_EQ(order(), (std::vector<uint64_t>{0, 1, 2, 3, 3, 4, 5, 5, 6, 7, 8, 9}));
    d.Sort(false, 1);
    EXPECT_EQ(order(), (std::vector<uint64_t>{9, 8, 7, 6, 5, 5, 4, 3, 3, 2, 1, 0}));
}

TEST(Model, LostFileSizeBounds) {
    // A reference to the live options, not a copy, hence the saved value that is written back at
    // the end.
    TOptions& o = DeviceOptions();
    const TOptions saved = o;
    o.LostMaxSize = 1000;
    o.LostMinSize = 100;
    // Each bound follows its own switch; files that are not lost keep their size.
    const struct {
        bool Lost, LimitMax, LimitMin;
        uint64_t Value, Size;
    } cases[] = {
        {true, true, true, 5000, 1000},  {true, true, true, 50, 100},   {true, true, true, 500, 500},
        {true, true, false, 5000, 1000}, {true, true, false, 50, 50},   {true, false, true, 5000, 5000},
        {true, false, true, 50, 100},    {true, false, false, 50, 50},  {true, false, false, 5000, 5000},
        {false, true, true, 5000, 5000}, {false, true, true, 50, 50},
    };
    for (const auto& t : cases) {
        SCOPED_TRACE(Format("lost %d, max %d, min %d, value %u", int{t.Lost}, int{t.LimitMax}, int{t.LimitMin}, t.Value));
        TTestFile f;
        // Flags and switches are set first because SetSize applies the bounds when it is called.
        // With both switches on, a lost file of 5000 is cut to 1000 and one of 50 is raised to
        // 100.
        f.Flags = t.Lost ? ifLost : 0;
        o.limitLostMaxSize = t.LimitMax;
        o.limitLostMinSize = t.LimitMin;
        f.SetSize(t.Value);
        EXPECT_EQ(f.Size, t.Size);
    }
    o = saved;
}

TEST(Model, PopulateTreeNodeAddsFoldersOnce) {
    TTestDrive drive;
    drive.CreateRootItems();
    TTestDir* docs = AddDir(*drive.Root, "docs");
    AddDir(*docs, "inner");
    AddFile(*drive.Root, "f", 1);
    TTreeViewDouble tree;
    TTreeNode* node = tree.AddChild(nullptr, "Root", drive.Root.get());
    drive.Root->PopulateTreeNode(tree, node, true);
    // Root has two children, but only the folder gets a row; the file "f" does not appear in the
    // tree.
    ASSERT_EQ(node->Count(), 1);
    EXPECT_EQ(node->Item(0)->Text(), "docs");
    EXPECT_EQ(node->Item(0)->Count(), 1);  // one level further
    EXPECT_EQ(static_cast<TTreeNodeDouble*>(node->Item(0))->ImageIndex, 3);
    EXPECT_TRUE(drive.Root->Expanded);
    // Filling the same node again must not add a second "docs" row.
    drive.Root->PopulateTreeNode(tree, node, true);
    EXPECT_EQ(node->Count(), 1);
    EXPECT_EQ(docs->Reads, 0);  // its children were there already
}

TEST(Model, ReadableAreaSteps) {
    TTestDrive drive;
    uint64_t p = 100;
    // The second argument is an exponent and the step a whole number near e to that power: e^0 = 1
    // moves 100 to 101, and e^2 then moves 101 by 7 to 108.
    EXPECT_TRUE(drive.MoveToReadableArea(p, 0, 200));
    EXPECT_EQ(p, 101u);
    EXPECT_TRUE(drive.MoveToReadableArea(p, 2, 200));
    EXPECT_EQ(p, 108u);  // e^2 = 7.39
    uint64_t far = 5;
    // e^200 is about 7e86, far beyond 64 bits, so the move is refused even with a limit just below
    // the uint64_t maximum.
    EXPECT_FALSE(drive.MoveToReadableArea(far, 200, ~0ull - 1));
    uint32_t q = 10;
    EXPECT_TRUE(AdvancePosition32(q, 13, 1));
    EXPECT_EQ(q, 13u);
    // The first call landed exactly on 13; this one is refused, and a refused call must leave the
    // position as it was.
    EXPECT_FALSE(AdvancePosition32(q, 13, 1));
    EXPECT_EQ(q, 13u);
}

// ---- Shared save pieces: the same-device test, the mail reader's argument
// vector, save-and-view into the private temporary folder.

// A file whose data is Data; a failing one makes no target.
class TDataFile : public TCustomFile {
public:
    std::string GetFileListLine() override { return GetName(); }
    void UpdateTreeItem(TTreeNode&) override {}
    std::unique_ptr<TStream> CreateStream(bool) override { return nullptr; }
    bool SaveTo(const std::string& TargetFolder) override {
        if (Fail) return false;
        // Goes through TSaveTarget, so name cleaning, the target root and the byte totals of
        // SaveContext take part in the tests.
        TSaveTarget out;
        return out.Create(TargetFolder, GetName(), false) &&
               out.Write(reinterpret_cast<const uint8_t*>(Data.data()), Data.size());
    }
    std::string Data;
    bool Fail = false;
};

TEST(SaveTarget, TargetOnTheSourceDeviceIsRecognised) {
    test_support::TTempDir dir;
    struct stat st{};
    ASSERT_EQ(::stat(dir.Path().c_str(), &st), 0);
    // The folder's own device number comes second in the list, so a check that stops at the first
    // entry would fail here.
    EXPECT_TRUE(TargetOnDevices(dir.Path(), {makedev(4000, 1), st.st_dev}));
    EXPECT_FALSE(TargetOnDevices(dir.Path(), {makedev(4000, 1)}));
    EXPECT_FALSE(TargetOnDevices(dir.Path(), {}));
    // Image files lie on no device of their own.
    EXPECT_TRUE(SourceDeviceNumbers(nullptr).empty());
}

TEST(SaveTarget, MailReaderGetsOneArgumentPerOption) {
    // The space and the double quotes in the path must arrive unchanged within one element.
    EXPECT_EQ(MailReaderArguments("/opt/p/velmora", "/t/My \"box\".dbx", false, "en"),
              (std::vector<std::string>{"/opt/p/velmora", "-lang", "en", "-mailbox", "/t/My \"box\".dbx"}));
    EXPECT_EQ(MailReaderArguments("v", "Inbox.dbx", true, "de"),
              (std::vector<std::string>{"v", "-showremovableonly", "-lang", "de", "-mailbox", "Inbox.dbx"}));
}

TEST(SaveTarget, SaveAndViewGivesThePathOnlyWhenSaved) {
    const std::string opener = os::DesktopOpener();
    // The command "true" succeeds and shows nothing, so no viewer opens on the machine that runs
    // the test.
    os::SetDesktopOpener("true");
    // Answers No to every message box, so the test does not wait for a user.
    SetMessageBoxHandler([](const std::string&, const std::string&, unsigned) { return IDNO; });
    TTestDrive drive;
    TDataFile f;
    // The name tries to climb out of the folder. Its slash becomes an underscore, which keeps
    // ".._view me.txt" inside the temporary folder.
    f.SetName("../view me.txt");
    f.Data = "shown";
    f.Size = f.Data.size();
    const std::string path = drive.SaveAndView(f);
    const std::string temp = os::PrivateTempFolder();
    ASSERT_FALSE(path.empty());
    EXPECT_EQ(path, temp + "/.._view me.txt");
    std::ifstream in(path);
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), "shown");

    f.SetName("fails.txt");
    f.Fail = true;
    // An empty path reports the failed save, and no file may be left behind under that name.
    EXPECT_EQ(drive.SaveAndView(f), "");
    EXPECT_FALSE(std::filesystem::exists(temp + "/fails.txt"));
    SetMessageBoxHandler(nullptr);
    os::SetDesktopOpener(opener);
    SaveContext = TSaveContext();
}

// A folder the save makes is known to hold only what the save put there:
// names met again in it are still seen (renamed here), and a name that
// differs in case only is asked of the disk (this one tells them apart).
TEST(SaveTarget, NamesMetAgainInAFolderMadeNowAreRenamed) {
    SetMessageBoxHandler([](const std::string&, const std::string&, unsigned) { return IDNO; });
    test_support::TTempDir target;
    TTestDrive drive;
    TTestDir folder;
    folder.SetName("F");
    folder.EnsureChildren();
    // The second a.txt becomes a0.txt, while A.txt keeps its name because the disk tells the two
    // apart. The second name with the non-ASCII letter gets a 0 in the same way.
    for (const char* name : {"a.txt", "a.txt", "A.txt", "b.txt", "\xc3\xa4.txt", "\xc3\xa4.txt"}) {
        auto f = std::make_unique<TDataFile>();
        f->SetName(name);
        f->Data = name;
        f->Size = f->Data.size();
        folder.AddChild(std::move(f));
    }
    // A folder that clashes with a file: its number goes at the very end, giving a.txt0, where a
    // file gets it before the extension.
    AddDir(folder, "a.txt");
    // Starts from a fresh context so that nothing noted by an earlier save affects the names; the
    // fields set next apply to this save alone.
    SaveContext = TSaveContext();
    SaveContext.TargetRoot = target.Path() + "/";
    SaveContext.AutoRename = 1;
    SaveContext.Recursive = 1;
    EXPECT_EQ(drive.SaveDirectory(folder, target.Path() + "/"), 2);
    std::vector<std::string> names;
    for (const auto& e : std::filesystem::directory_iterator(target / "F")) names.push_back(e.path().filename());
    // The directory iterator returns entries in no fixed order. Sorted by bytes, capitals come
    // first, and "a.txt0" precedes "a0.txt" because the dot is below the digit.
    std::sort(names.begin(), names.end());
    // The last literal is split because a hex escape takes in every hex digit that follows, so the
    // 0 would become part of it.
    EXPECT_EQ(names, (std::vector<std::string>{"A.txt", "a.txt", "a.txt0", "a0.txt", "b.txt", "\xc3\xa4.txt",
                                               "\xc3\xa4" "0.txt"}));
    // Six files were saved; the folder is not counted.
    EXPECT_EQ(SaveContext.SavedFiles, 6u);
    SetMessageBoxHandler(nullptr);
    SaveContext = TSaveContext();
}

}  // namespace
}  // namespace rec
