// Saving FAT files: byte-exact copies of what mtools wrote (live, deleted and
// fragmented files), the high-word trial of deleted FAT32 files, the FAT stream,
// name clashes, names from the medium that would leave the target, and failed
// targets and writes.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>

#include "engine/devices/device_services.h"
#include "engine/devices/local_device.h"
#include "engine/dialogs/file_dialogs.h"
#include "engine/dialogs/main_form_services.h"
#include "engine/fat/fat_directory.h"
#include "engine/fat/fat_drive.h"
#include "engine/fat/fat_file.h"
#include "engine/model/save_target.h"
#include "engine/model/tree_view.h"
#include "engine/dialogs/fat_select_dialog.h"
#include "engine/raw/file_sig_database.h"
#include "foundation/crypted_file_stream.h"
#include "foundation/message_box.h"
#include "foundation/oem_ini.h"
#include "foundation/oem_main.h"
#include "foundation/testing_temp_dir.h"
#include "platform/ui/dialog_types.h"
#include "tests/fixtures/fat_fixture_images.h"
#include "tests/fixtures/file_size_limit.h"
#include "tests/fixtures/log_capture.h"

namespace rec {
namespace {

namespace fs = std::filesystem;

std::string Fixture(const std::string& Name) { return testing::FatFixtureDir() + "/" + Name; }

std::string FileBytes(const std::string& Path) {
    std::ifstream in(Path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

uint32_t Fact(const std::string& Key) {
    std::ifstream in(Fixture("damage.txt"));
    for (std::string line; std::getline(in, line);)
        if (line.rfind(Key + "=", 0) == 0) return static_cast<uint32_t>(std::stoul(line.substr(Key.size() + 1)));
    throw std::runtime_error("no fact " + Key);
}

// Every file below Dir by its path relative to Dir, with its bytes.
std::map<std::string, std::string> TreeFiles(const std::string& Dir) {
    std::map<std::string, std::string> files;
    for (const auto& e : fs::recursive_directory_iterator(Dir))
        if (e.is_regular_file()) files[fs::relative(e.path(), Dir).string()] = FileBytes(e.path().string());
    return files;
}

struct TOpened {
    TImageFileDevice Device;
    TFATdrive Drive;
    explicit TOpened(const std::string& Image) {
        Device.BytesPerSec = 512;
        if (!Device.OpenImageFile(Image)) throw std::runtime_error("cannot open " + Image);
        Drive.Device = &Device;
        if (!Drive.MountDrive(true, true)) throw std::runtime_error("cannot mount " + Image);
    }
};

// Finds the item at a '/' path below Top, reading folders under Filter.
TCustomItem* Find(TCustomDirectory& Top, const std::string& Path, TChildFilter Filter = {0, 0, 0}) {
    TCustomDirectory* d = &Top;
    std::stringstream ss(Path);
    TCustomItem* item = nullptr;
    for (std::string part; std::getline(ss, part, '/');) {
        if (!d) return nullptr;
        ChildFilter = Filter;
        if (!d->ChildrenRead()) d->ReadChildren();
        item = nullptr;
        for (auto& c : *d->Children)
            if (c->GetName() == part) item = c.get();
        if (!item) return nullptr;
        d = item->AsDirectory();
    }
    return item;
}

// The questions of a save answered from a script: the folder dialog gives
// Target with the proposed name, message boxes answer Answer and are kept.
class SaveTest : public ::testing::Test {
protected:
    void SetUp() override {
        FileDialogs = &Dialogs;
        SetMessageBoxHandler([this](const std::string& Text, const std::string&, unsigned) {
            Boxes.push_back(Text);
            return Answer;
        });
        MainForm = &Form;
        Form.TreeLeft = &Folders;
        Saved = DeviceOptions();
        SaveContext = TSaveContext();
    }
    void TearDown() override {
        DeviceOptions() = Saved;
        MainForm = nullptr;
        FileDialogs = nullptr;
        SetMessageBoxHandler(nullptr);
        SaveContext = TSaveContext();
    }
    // One SaveTreeItems run over Items into Target.
    bool SaveRows(TCustomDrive& Drive, std::vector<TCustomItem*> Items, TTreeNode* Selected = nullptr) {
        Dialogs.AnswerFile(Target.Path() + "/" + Items.front()->GetName());
        Folders.SelectedNode = Selected;
        TTreeViewDouble list;
        for (TCustomItem* i : Items) list.Selection.push_back(list.AddChild(nullptr, i->GetName(), i));
        return Drive.SaveTreeItems(list);
    }
    bool Asked(const std::string& Part) const {
        for (auto& b : Boxes)
            if (b.find(Part) != std::string::npos) return true;
        return false;
    }

    ui::TScriptedFileDialogs Dialogs;
    TMainFormDouble Form;
    TTreeViewDouble Folders;
    TOptions Saved;
    std::vector<std::string> Boxes;
    int Answer = IDNO;
    test_support::TTempDir Target;
};

TEST_F(SaveTest, SavedTreesEqualWhatMtoolsExtractsAndKeepTheirDates) {
    for (const char* name : {"fat12", "fat16", "fat32"}) {
        SCOPED_TRACE(name);
        TOpened img(Fixture(std::string(name) + ".img"));
        const std::string out = Target / name;
        fs::create_directory(out);
        Dialogs.AnswerFile(out + "/Root");
        TTreeViewDouble list;
        list.Selection.push_back(list.AddChild(nullptr, "Root", img.Drive.Root.get()));
        ASSERT_TRUE(img.Drive.SaveTreeItems(list));
        EXPECT_TRUE(TreeFiles(out + "/Root") == TreeFiles(Fixture(std::string(name) + ".out")));
        EXPECT_EQ(SaveContext.FailedFiles, 0u);
        struct stat a{}, b{};
        ASSERT_EQ(::stat((out + "/Root/Docs/Report 2021.txt").c_str(), &a), 0);
        ASSERT_EQ(::stat((Fixture(std::string(name) + ".src") + "/Docs/Report 2021.txt").c_str(), &b), 0);
        EXPECT_EQ(a.st_mtime, b.st_mtime);
        EXPECT_TRUE(Boxes.empty());
    }
}

TEST_F(SaveTest, DeletedFilesAreSavedFromTheDeletedBranch) {
    TOpened img(Fixture("fat16.img"));
    Form.DeletedNode = Folders.AddChild(nullptr, "Deleted", img.Drive.Deleted.get());
    ASSERT_TRUE(SaveRows(img.Drive, {img.Drive.Deleted.get()}, Form.DeletedNode));
    const std::string src = Fixture("fat16.src") + "/";
    const std::string got = Target / "Deleted/";
    const std::pair<const char*, const char*> pairs[] = {
        {"Docs/Gone away.txt", "Docs/Gone away.txt"},
        {"Old folder/Inside old.txt", "Old folder/Inside old.txt"},
        {"Old folder/Sub/_EEP.TXT", "Old folder/Sub/DEEP.TXT"},
        {"_ELME.TXT", "DELME.TXT"},
    };
    for (auto [saved, source] : pairs) EXPECT_TRUE(FileBytes(got + saved) == FileBytes(src + source)) << saved;
    // Live files stay out of the deleted branch.
    EXPECT_FALSE(fs::exists(got + "Docs/Report 2021.txt"));
}

TEST_F(SaveTest, HighWordTrialFindsThePictureOfADeletedFat32Entry) {
    TFileSigDataBase db;
    TFileSig jpg;
    jpg.Extension = "JPG";
    jpg.Pattern1 = {{0xFF, 0xD8, 0xFF}, 0};
    db.Signatures.push_back(jpg);
    db.BuildIndex();
    Form.FileSigDB = &db;
    TOpened img(Fixture("fat32.img"));
    auto* f = dynamic_cast<TFATFile*>(Find(*img.Drive.Root, "_IGHPIC.JPG", {1, 1, 0}));
    ASSERT_NE(f, nullptr);
    const uint32_t cluster = Fact("high_picture_cluster");
    ASSERT_GT(cluster, 65535u);
    EXPECT_EQ(f->FirstCluster, cluster & 0xFFFF);
    EXPECT_EQ(f->ClusterCombinations(), cluster >> 16);
    const std::string source = FileBytes(Fixture("fat32.src/HIGHPIC.JPG"));
    SaveContext.TargetRoot = Target.Path() + "/";

    TOptions& opt = DeviceOptions();
    opt.IgnoreAllErrors = false;
    opt.tryAllWhenSaving = true;
    Answer = IDYES;
    ASSERT_TRUE(f->SaveTo(Target.Path() + "/"));
    EXPECT_TRUE(FileBytes(Target / "_IGHPIC.JPG") == source);
    ASSERT_EQ(Boxes.size(), 1u);
    EXPECT_NE(Boxes[0].find("automatic data recovery"), std::string::npos);

    // "No" goes on to the manual pass; with one combination it saves once more
    // from the stored cluster, over its own copy, without a question.
    Boxes.clear();
    fs::remove(Target / "_IGHPIC.JPG");
    Answer = IDNO;
    EXPECT_TRUE(f->SaveTo(Target.Path() + "/"));
    EXPECT_EQ(Boxes.size(), 1u);
    EXPECT_FALSE(FileBytes(Target / "_IGHPIC.JPG") == source);

    // Without trials: once from the stored cluster, no question.
    Boxes.clear();
    fs::remove(Target / "_IGHPIC.JPG");
    opt.tryAllWhenSaving = false;
    EXPECT_TRUE(f->SaveTo(Target.Path() + "/"));
    EXPECT_TRUE(Boxes.empty());
    EXPECT_FALSE(FileBytes(Target / "_IGHPIC.JPG") == source);

    // The viewer's stream finds the picture the same way.
    auto stream = f->CreateStream(false);
    ASSERT_NE(stream, nullptr);
    std::string head(source.size(), '\0');
    EXPECT_EQ(stream->Read(head.data(), static_cast<int64_t>(head.size())), static_cast<int64_t>(source.size()));
    EXPECT_TRUE(head == source);
    EXPECT_EQ(stream->Seek(0, TSeekOrigin::soEnd), static_cast<int64_t>(source.size()));
    EXPECT_EQ(stream->Seek(100, TSeekOrigin::soBeginning), 100);
    EXPECT_EQ(stream->Seek(0, TSeekOrigin::soEnd), static_cast<int64_t>(source.size()));
    char c = 0;
    EXPECT_EQ(stream->Read(&c, 1), 1);
    EXPECT_EQ(c, source[100]);
    EXPECT_EQ(stream->Write("x", 1), 0);
}

TEST_F(SaveTest, NameClashesAreRenamedOrReplacedOnlyWithConsent) {
    TOpened img(Fixture("fat16.img"));
    auto* readme = Find(*img.Drive.Root, "README.TXT");
    auto* report = Find(*img.Drive.Root, "Docs/Report 2021.txt");
    ASSERT_TRUE(readme && report);
    const auto put = [&](const std::string& Name, const std::string& Text) { std::ofstream(Target / Name) << Text; };

    // Auto-rename: the copy gets a number, the item keeps its name.
    DeviceOptions().AutoRenameDuplicates = true;
    put("README.TXT", "old");
    ASSERT_TRUE(SaveRows(img.Drive, {readme}));
    EXPECT_EQ(FileBytes(Target / "README.TXT"), "old");
    EXPECT_EQ(FileBytes(Target / "README0.TXT"), "hello\n");
    EXPECT_EQ(readme->GetName(), "README.TXT");
    EXPECT_TRUE(Boxes.empty());

    // Without it: "No" keeps the existing file, one "Yes" replaces the rest of the run silently.
    DeviceOptions().AutoRenameDuplicates = false;
    put("Report 2021.txt", "old");
    Answer = IDNO;
    ASSERT_TRUE(SaveRows(img.Drive, {readme, report}));
    EXPECT_EQ(Boxes.size(), 2u);
    EXPECT_EQ(FileBytes(Target / "README.TXT"), "old");
    EXPECT_EQ(FileBytes(Target / "Report 2021.txt"), "old");
    Boxes.clear();
    Answer = IDYES;
    ASSERT_TRUE(SaveRows(img.Drive, {readme, report}));
    EXPECT_EQ(Boxes.size(), 1u);
    EXPECT_TRUE(Asked("Would you like to replace the existing file?"));
    EXPECT_EQ(FileBytes(Target / "README.TXT"), "hello\n");
    EXPECT_TRUE(FileBytes(Target / "Report 2021.txt") == FileBytes(Fixture("fat16.out/Docs/Report 2021.txt")));

    // A link in the target is never followed, even with consent to replace.
    test_support::TTempDir elsewhere;
    std::ofstream(elsewhere / "victim") << "keep";
    fs::remove(Target / "README.TXT");
    fs::create_symlink(elsewhere / "victim", Target / "README.TXT");
    Boxes.clear();
    SaveRows(img.Drive, {readme});
    EXPECT_EQ(FileBytes(elsewhere / "victim"), "keep");
    EXPECT_TRUE(Asked("Error writing to file"));
}

TEST_F(SaveTest, NamesFromTheMediumStayInsideTheTarget) {
    TOpened img(Fixture("fat16.img"));
    auto* readme = Find(*img.Drive.Root, "README.TXT");
    auto* docs = Find(*img.Drive.Root, "Docs");
    auto* empty = Find(*img.Drive.Root, "EMPTY.DAT");  // the focused row, whose name the dialog gives
    ASSERT_TRUE(readme && docs && empty);
    const std::string inner = Target / "inner";
    fs::create_directory(inner);
    const auto before = TreeFiles(Target.Path());
    for (const char* bad : {"..", "a/b", "../x"}) {
        SCOPED_TRACE(bad);
        readme->SetName(bad);
        docs->SetName(bad);
        Dialogs.AnswerFile(inner + "/EMPTY.DAT");
        TTreeViewDouble list;
        for (TCustomItem* i : {empty, readme, docs}) list.Selection.push_back(list.AddChild(nullptr, "", i));
        ASSERT_TRUE(img.Drive.SaveTreeItems(list));
    }
    // Everything new lies below the chosen folder, under cleaned names.
    for (const auto& [path, bytes] : TreeFiles(Target.Path())) {
        if (!before.count(path)) {
            EXPECT_EQ(path.rfind("inner/", 0), 0u) << path;
        }
    }
    EXPECT_EQ(FileBytes(inner + "/__"), "hello\n");
    EXPECT_EQ(FileBytes(inner + "/a_b"), "hello\n");
    EXPECT_TRUE(FileBytes(inner + "/__0/Report 2021.txt") == FileBytes(Fixture("fat16.out/Docs/Report 2021.txt")));
    EXPECT_TRUE(fs::exists(inner + "/a_b0/Report 2021.txt"));
}

TEST_F(SaveTest, TargetWithoutRoomIsRefusedUntilTheUserCancels) {
    TOpened img(Fixture("fat16.img"));
    Dialogs.AnswerFile(Target / "x");
    Dialogs.CancelFile();
    EXPECT_FALSE(img.Drive.SelectSaveDirectory(nullptr, UINT64_MAX));
    EXPECT_TRUE(Dialogs.ScriptDone());
    ASSERT_EQ(Boxes.size(), 1u);
    EXPECT_NE(Boxes[0].find("Not enough disk space on drive"), std::string::npos);
}

TEST_F(SaveTest, FailedTargetsAndWritesAreFailuresWithTheirReason) {
    TOpened img(Fixture("fat16.img"));
    auto* readme = Find(*img.Drive.Root, "README.TXT");
    auto* report = Find(*img.Drive.Root, "Docs/Report 2021.txt");
    ASSERT_TRUE(readme && report);

    // A target that cannot be made (a folder has the name; "Yes" to replace,
    // then "Yes" to go on): the file fails and the question names the reason.
    fs::create_directory(Target / "README.TXT");
    DeviceOptions().AutoRenameDuplicates = false;
    Answer = IDYES;
    EXPECT_TRUE(SaveRows(img.Drive, {readme}));
    EXPECT_EQ(SaveContext.SavedFiles, 0u);
    EXPECT_EQ(SaveContext.FailedFiles, 1u);
    EXPECT_TRUE(Asked("Error writing to file"));
    EXPECT_TRUE(Asked("Is a directory"));

    // A write that fails part way (the file-size limit stands in for a full disk).
    Boxes.clear();
    SaveContext.TargetRoot = Target.Path() + "/";
    SaveContext.IgnoreErrors = 0;
    const uint64_t bytesBefore = SaveContext.SavedBytes;
    bool ok = false;
    {
        testing::TFileSizeLimit limit(1000);
        ok = static_cast<TCustomFile*>(report)->SaveTo(Target.Path() + "/");
    }
    EXPECT_FALSE(ok);
    EXPECT_TRUE(Asked("Could not write to destination file"));
    EXPECT_LE(SaveContext.SavedBytes - bytesBefore, 1000u);
}

TEST_F(SaveTest, SizeFieldsBeyondTheMediumAreCutToWhatCanBeRead) {
    // Three size fields of 0xFFFFFFFF: a live file of 3000 bytes in six
    // clusters, the same with its last cluster linking back to its first, a
    // deleted file; beside them a sound file.
    testing::TLogLines log;
    TOpened img(Fixture("sizes.img"));
    const std::string src = Fixture("sizes.src") + "/";
    const uint32_t cluster = img.Drive.BytePerClus;
    ASSERT_TRUE(SaveRows(img.Drive, {img.Drive.Root.get()}));
    EXPECT_EQ(SaveContext.SavedFiles, 3u);
    EXPECT_EQ(SaveContext.FailedFiles, 0u);
    for (const char* name : {"LIVE.BIN", "LOOP.BIN"}) {
        SCOPED_TRACE(name);
        const std::string got = FileBytes(Target / (std::string("Root/") + name));
        EXPECT_EQ(got.size(), 6u * cluster);  // what mcopy extracts of LIVE.BIN
        EXPECT_TRUE(got.substr(0, 3000) == FileBytes(src + name));
        EXPECT_TRUE(log.Has(std::string(name) + " claims 4294967295 bytes"));
    }
    EXPECT_TRUE(FileBytes(Target / "Root/AFTER.BIN") == FileBytes(src + "AFTER.BIN"));
    // The run's total and its free-space checks count what was written.
    EXPECT_TRUE(log.Has("...overall size is: " + std::to_string(2 * 6 * cluster + 3000)));

    // The deleted file is read from its first cluster to the volume's end.
    const uint64_t toEnd = (uint64_t{img.Drive.CountOfClusters} + 2 - Fact("sizes_gone_cluster")) * cluster;
    auto* gone = dynamic_cast<TFATFile*>(Find(*img.Drive.Deleted, "_ONE.BIN", {1, 1, 0}));
    ASSERT_NE(gone, nullptr);
    EXPECT_EQ(gone->SaveSize(), toEnd);
    Form.DeletedNode = Folders.AddChild(nullptr, "Deleted", img.Drive.Deleted.get());
    ASSERT_TRUE(SaveRows(img.Drive, {gone}, Form.DeletedNode));
    const std::string saved = FileBytes(Target / "_ONE.BIN");
    EXPECT_EQ(saved.size(), toEnd);
    EXPECT_TRUE(saved.substr(0, 3000) == FileBytes(src + "GONE.BIN"));

    // A stream along FAT copy 1 ends where the save does.
    auto* live = dynamic_cast<TFATFile*>(Find(*img.Drive.Root, "LIVE.BIN"));
    ASSERT_NE(live, nullptr);
    EXPECT_EQ(live->SaveSize(), 6u * cluster);
    TFATStream stream(live, 1);
    EXPECT_EQ(stream.Seek(0, TSeekOrigin::soEnd), 6 * int64_t{cluster});
}

TEST_F(SaveTest, SizeOfAllOnesFromASessionSavesWhatTheChainHolds) {
    // A session may give any 64-bit size: the readable size is what the chain
    // holds (no sum that wraps to nothing), and the save writes exactly that.
    TOpened img(Fixture("fat16.img"));
    auto* report = dynamic_cast<TFATFile*>(Find(*img.Drive.Root, "Docs/Report 2021.txt"));
    ASSERT_NE(report, nullptr);
    const uint64_t chain = (5000 + img.Drive.BytePerClus - 1) / img.Drive.BytePerClus * img.Drive.BytePerClus;
    for (const uint64_t size : {UINT64_MAX, UINT64_MAX - 1, uint64_t{UINT32_MAX} + 1, uint64_t{5000}}) {
        SCOPED_TRACE(size);
        report->Size = size;
        const uint64_t expected = std::min<uint64_t>(size, chain);
        EXPECT_EQ(report->SaveSize(), expected);
        test_support::TTempDir out;
        SaveContext = TSaveContext();
        Dialogs.AnswerFile(out.Path() + "/" + report->GetName());
        TTreeViewDouble list;
        list.Selection.push_back(list.AddChild(nullptr, report->GetName(), report));
        ASSERT_TRUE(img.Drive.SaveTreeItems(list));
        EXPECT_EQ(SaveContext.SavedFiles, 1u);
        const std::string saved = FileBytes(out / report->GetName());
        EXPECT_EQ(saved.size(), expected);
        EXPECT_TRUE(saved.substr(0, 5000) == FileBytes(Fixture("fat16.out") + "/Docs/Report 2021.txt"));
    }
}

TEST_F(SaveTest, ImageCutWhileOpenSaysWhichFilesGotBlanks) {
    // The image loses its second half after it was opened: with every error
    // ignored the files there are saved with blanks, and the run says how
    // many and names each.
    testing::TLogLines log;
    test_support::TTempDir work;
    const std::string image = work / "cut.img";
    fs::copy_file(Fixture("fat16.img"), image);
    TOpened img(image);
    // Cut at the first cluster of the middle file.
    std::vector<uint32_t> firsts;
    img.Drive.Root->ForEachChild(
        [&](TCustomItem& Item, void*) {
            if (auto* f = dynamic_cast<TFATFile*>(&Item); f && f->Size > 0) firsts.push_back(f->FirstCluster);
            return true;
        },
        nullptr);
    ASSERT_GE(firsts.size(), 4u);
    std::sort(firsts.begin(), firsts.end());
    const uint64_t cut = img.Drive.ClusterToSector(firsts[firsts.size() / 2]) * 512;
    ASSERT_EQ(::truncate(image.c_str(), static_cast<off_t>(cut)), 0);
    DeviceOptions().IgnoreAllErrors = true;
    ASSERT_TRUE(SaveRows(img.Drive, {img.Drive.Root.get()}));
    // The files whose saved bytes differ from what mcopy extracts are those with blanks.
    const auto saved = TreeFiles(Target / "Root");
    const auto wanted = TreeFiles(Fixture("fat16.out"));
    size_t blanked = 0;
    for (const auto& [path, bytes] : saved) {
        SCOPED_TRACE(path);
        ASSERT_TRUE(wanted.count(path));
        const bool differs = bytes != wanted.at(path);
        blanked += differs;
        EXPECT_EQ(log.Has("TCustomDrive.SaveFile: " + (Target / "Root/") + path + " saved with"), differs);
    }
    EXPECT_GT(blanked, 0u);
    EXPECT_LT(blanked, saved.size());
    EXPECT_EQ(SaveContext.FilledFiles, blanked);
    EXPECT_TRUE(Asked(std::to_string(blanked) + " saved files contain blanks"));

    // The whole image again: nothing filled, nothing to tell.
    Boxes.clear();
    TOpened whole(Fixture("fat16.img"));
    test_support::TTempDir again;
    Dialogs.AnswerFile(again.Path() + "/Root");
    Folders.SelectedNode = nullptr;
    TTreeViewDouble list;
    list.Selection.push_back(list.AddChild(nullptr, "Root", whole.Drive.Root.get()));
    ASSERT_TRUE(whole.Drive.SaveTreeItems(list));
    EXPECT_EQ(SaveContext.FilledFiles, 0u);
    EXPECT_TRUE(Boxes.empty());
}

TEST_F(SaveTest, FolderNamedByManyEntriesIsSavedOnce) {
    // 20 nested folders, each of the first 19 named by three entries of the
    // one before: one folder per level is saved, not 3^19.
    testing::TLogLines log;
    TOpened img(Fixture("fanout.img"));
    ASSERT_TRUE(SaveRows(img.Drive, {img.Drive.Root.get()}));
    size_t folders = 0, files = 0;
    for (const auto& e : fs::recursive_directory_iterator(Target / "Root")) (e.is_directory() ? folders : files)++;
    EXPECT_EQ(folders, 20u);
    EXPECT_EQ(files, 1u);
    EXPECT_EQ(SaveContext.SavedFiles, 1u);
    std::string last = "Root/L00";
    for (int i = 0; i < 19; ++i) last += "/D00";
    EXPECT_TRUE(fs::exists(Target / (last + "/LAST.TXT")));
    EXPECT_TRUE(log.Has("TCustomDrive.SaveDirectory: folder D01 was entered before"));
    // The run's steps are logged with their time.
    for (const char* step : {"User selected save files; selectedcount1", "Determining overall size of files to be saved...",
                             "...done (saving all files)"}) {
        const std::string head = std::string("TCustomDrive.SaveTreeItems: ") + step + "   ";
        bool timed = false;
        for (const auto& line : log.Lines)
            timed = timed || (line.rfind(head, 0) == 0 && line.size() > head.size() && std::isdigit(line[head.size()]));
        EXPECT_TRUE(timed) << step;
    }
}

// The FAT copy dialog of a save, answering from a script.
class TScriptedFATSelect : public TFATSelectDialog {
public:
    int Answer = -1;  // the item chosen; -1 cancels
    int Shown = 0;
    uint8_t PresetFATNo = 0xFF;

protected:
    int ShowChoice(const std::vector<std::string>&, int Selected) override {
        ++Shown;
        PresetFATNo = static_cast<uint8_t>(Selected);
        return Answer;
    }
};

TEST_F(SaveTest, ManualFATChoiceForABrokenChainAndItsCancel) {
    // SEVEN.BIN claims 7 clusters; its chain in both copies ends after 5, so
    // the check fails and names "no FAT" (consecutive clusters from the first).
    test_support::TTempDir program;
    {
        const std::string text = "[main]\r\nManualFATSelectionForBadFiles=1\r\n";
        TCryptedFileStream f(program / "oemconfig.ini", fmCreate);
        f.WriteBuffer(text.data(), static_cast<int64_t>(text.size()));
    }
    TOEMIni ini(program.Path());
    OEMIni = &ini;
    TScriptedFATSelect dialog;
    FATSelectDialog = &dialog;
    TOpened img(Fixture("condition.img"));
    auto* seven = Find(*img.Drive.Root, "SEVEN.BIN");
    ASSERT_NE(seven, nullptr);
    const std::string written = FileBytes(Fixture("condition.src/SEVEN.BIN"));
    const struct {
        const char* Name;
        int Answer;
        size_t Bytes;  // consecutive clusters give the whole file, copy 1 its 5 chained clusters
    } cases[] = {{"cancel keeps the checked copy", -1, 7 * 512}, {"FAT 1 chosen", 1, 5 * 512}};
    for (const auto& t : cases) {
        SCOPED_TRACE(t.Name);
        fs::remove(Target / "SEVEN.BIN");
        dialog.Answer = t.Answer;
        dialog.Shown = 0;
        ASSERT_TRUE(SaveRows(img.Drive, {seven}));
        EXPECT_EQ(dialog.Shown, 1);
        EXPECT_EQ(dialog.PresetFATNo, 0);
        EXPECT_EQ(dialog.NumFATs, 2);
        const std::string got = FileBytes(Target / "SEVEN.BIN");
        EXPECT_EQ(got.size(), t.Bytes);
        EXPECT_TRUE(got == written.substr(0, t.Bytes));
    }
    FATSelectDialog = nullptr;
    OEMIni = nullptr;
}

}  // namespace
}  // namespace rec
