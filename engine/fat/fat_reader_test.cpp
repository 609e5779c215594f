// The FAT reader against real images made by mkfs.fat and mtools (and damaged
// copies of them), and its entry routines against literal bytes.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <sstream>

#include "engine/devices/device_services.h"
#include "engine/devices/local_device.h"
#include "engine/dialogs/main_form_services.h"
#include "engine/model/tree_view.h"
#include "engine/fat/fat_directory.h"
#include "engine/fat/fat_drive.h"
#include "engine/fat/fat_file.h"
#include "foundation/debug_box.h"
#include "tests/fixtures/fake_device.h"
#include "tests/fixtures/fat_fixture_images.h"
#include "tests/fixtures/log_capture.h"

namespace rec {
namespace {

// The fixture directory is held by the testing helper and handed on by reference, so the paths
// built in this file start from one place.
const std::string& FixtureDir() { return testing::FatFixtureDir(); }

std::string Image(const std::string& Name) { return FixtureDir() + "/" + Name + ".img"; }

// Splits a file into rows at line ends and into cells at tabs. A file that can't be opened gives
// no rows, and an empty line gives a row without cells. An empty cell at the end of a line is
// dropped, because getline finds nothing left to read there.
std::vector<std::vector<std::string>> ReadTable(const std::string& Path) {
    std::ifstream in(Path);
    std::vector<std::vector<std::string>> rows;
    for (std::string line; std::getline(in, line);) {
        std::vector<std::string> cells;
        std::stringstream ss(line);
        for (std::string c; std::getline(ss, c, '\t');) cells.push_back(c);
        rows.push_back(cells);
    }
    return rows;
}

// Binary mode keeps line ends and zero bytes as they are. A missing file comes back as an empty
// string, so a wrong reference path shows up as a content mismatch and not as an exception.
std::string FileBytes(const std::string& Path) {
    std::ifstream in(Path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

using TLog = testing::TLogLines;

// Drive keeps a raw pointer to Device. Device is declared first, so it is destroyed last and the
// pointer stays good for the whole life of Drive. Copying or moving this struct would leave Drive
// pointing at the old Device.
struct TOpened {
    TImageFileDevice Device;
    TFATdrive Drive;
    bool Mounted = false;

    // BootSector is where the search for a boot sector starts, and it has to be set before
    // MountDrive runs. The mount may move PartOfs afterwards, as the backup tests check. An image
    // that can't be opened throws, while a failed mount is just recorded in Mounted, so a test can
    // still look at the Drive.
    explicit TOpened(const std::string& Path, uint64_t BootSector = 0) {
        Device.BytesPerSec = 512;
        if (!Device.OpenImageFile(Path)) throw std::runtime_error("cannot open " + Path);
        Drive.Device = &Device;
        Drive.PosBootSec = Drive.PartOfs = BootSector;
        Mounted = Drive.MountDrive(true, true);
    }
};

// Item points into the tree owned by the drive. It dangles once the Children of a folder above it
// are reset or the drive goes away.
struct TSeen {
    TCustomItem* Item;
    std::string Path;
};

// Gives the path relative to Top with forward slashes, the form the fixture tables use. An item
// directly below Top has an empty folder path and is named without a leading slash.
std::string PathOf(TCustomItem& Item, const TCustomItem* Top) {
    std::string p = Item.GetPath(Top);
    for (char& c : p)
        if (c == '\\') c = '/';
    return p.empty() ? Item.GetName() : p + "/" + Item.GetName();
}

// Walks Top under Filter (recursive); the children stay read.
std::vector<TSeen> Walk(TCustomDirectory& Top, TChildFilter Filter) {
    std::vector<TSeen> seen;
    // A stack replaces recursion, so the folder pushed last is read next and the order of the
    // result is not the order in the tree. The callers therefore compare sets, counts or single
    // paths.
    std::vector<TCustomDirectory*> todo{&Top};
    while (!todo.empty()) {
        TCustomDirectory* d = todo.back();
        todo.pop_back();
        // The filter is a shared variable that ReadChildren picks up, so it must be in place
        // before the call.
        ChildFilter = Filter;
        // A folder read earlier keeps the children it got then, whatever Filter says now. To see a
        // tree under another filter, reset the top folder's Children first.
        if (!d->ChildrenRead()) d->ReadChildren();
        for (auto& c : *d->Children) {
            seen.push_back({c.get(), PathOf(*c, &Top)});
            if (TCustomDirectory* sub = c->AsDirectory()) todo.push_back(sub);
        }
    }
    return seen;
}

// Builds rows in the layout of the .live tables: kind, path, size, date and time, with 0 and
// dashes for folders. Dates and times are the raw 16-bit fields of the entry. Being a set, it
// hides an entry listed twice, so a test that cares about duplicates has to count for itself.
std::set<std::string> LiveListing(TCustomDirectory& Root) {
    std::set<std::string> rows;
    for (auto& s : Walk(Root, {0, 0, 1})) {
        const TCustomFile* f = s.Item->AsFile();
        if (f)
            rows.insert(Format("F\t%s\t%u\t%u\t%u", s.Path, f->Size, s.Item->WriteDate, s.Item->WriteTime));
        else
            rows.insert(Format("D\t%s\t0\t-\t-", s.Path));
    }
    return rows;
}

// Joins the cells with tabs again, which drops a trailing tab and makes the rows comparable with
// those the listing functions build. A missing table gives an empty set, and a listing with rows
// then fails against it.
std::set<std::string> Expected(const std::string& Name, const char* Kind) {
    std::set<std::string> rows;
    for (auto& r : ReadTable(FixtureDir() + "/" + Name + "." + Kind)) {
        std::string line;
        for (auto& c : r) line += (line.empty() ? "" : "\t") + c;
        rows.insert(line);
    }
    return rows;
}

// Live folders can come up under this filter too, as the way to deleted files inside them. The
// IsDeleted test keeps them out of the rows.
std::set<std::string> DeletedListing(TCustomDirectory& Deleted) {
    std::set<std::string> rows;
    for (auto& s : Walk(Deleted, {1, 1, 1}))
        if (s.Item->IsDeleted()) rows.insert(std::string(s.Item->IsDirectory() ? "D" : "F") + "\t" + s.Path);
    return rows;
}

// Walks the whole tree and returns the first item with exactly this path, or nullptr. Filter
// affects just the folders that are not read yet. The item still belongs to the tree. Callers may
// put the result straight into a dynamic_cast, since a null pointer stays null there.
TCustomItem* Find(TCustomDirectory& Top, const std::string& Path, TChildFilter Filter) {
    for (auto& s : Walk(Top, Filter))
        if (s.Path == Path) return s.Item;
    return nullptr;
}

// Reads the file through FAT copy FATNo in steps of Piece bytes. The loop ends on a failed read or
// on a successful one that delivers 0 bytes, which is how ChainRead reports the end. Bytes
// delivered by a failing call are appended too, so a partly readable file can still be compared.
std::string ReadWhole(TFATFile& F, uint8_t FATNo, uint32_t Piece, bool* Ok = nullptr) {
    TChainState st;
    EXPECT_TRUE(F.ChainInit(st));
    std::string data;
    std::vector<uint8_t> buf(Piece);
    bool ok = true;
    for (;;) {
        uint32_t got = 0;
        ok = F.ChainRead(st, Piece, got, FATNo, buf.data());
        data.append(reinterpret_cast<char*>(buf.data()), got);
        if (!ok || got == 0) break;
    }
    if (Ok) *Ok = ok;
    return data;
}

// The names serve both as image names and as prefixes of the expected tables and extracted files.
const char* const kTypes[] = {"fat12", "fat16", "fat32"};

TEST(FatImages, LiveListingsEqualTheSourceTree) {
    for (const char* type : kTypes) {
        SCOPED_TRACE(type);
        TOpened o(Image(type));
        ASSERT_TRUE(o.Mounted);
        EXPECT_EQ(o.Drive.GetFileSystemName(), std::string(type) == "fat12"   ? "FAT12"
                                               : std::string(type) == "fat16" ? "FAT16"
                                                                              : "FAT32");
        // Adding 3 to the pointer skips "fat", so "fat12" leaves "12" and the expected label is
        // TEST12.
        EXPECT_EQ(o.Drive.Name, std::string("TEST") + (type + 3));
        EXPECT_EQ(o.Drive.Flags & dfNotMounted, 0u);
        EXPECT_EQ(LiveListing(*o.Drive.Root), Expected(type, "live"));
    }
}

TEST(FatImages, DeletedFilesAndFoldersUnderTheFilters) {
    for (const char* type : kTypes) {
        SCOPED_TRACE(type);
        TOpened o(Image(type));
        ASSERT_TRUE(o.Mounted);
        std::set<std::string> expected = Expected(type, "deleted");
        EXPECT_EQ(DeletedListing(*o.Drive.Deleted), expected);
        // Root without the filter shows nothing deleted; with it off for
        // DeletedOnly both kinds come.
        for (auto& s : Walk(*o.Drive.Root, {0, 0, 1})) EXPECT_FALSE(s.Item->IsDeleted()) << s.Path;
        // Walk does not read a folder twice, so without this reset the next loop would see the
        // live-only children again and count no deleted items.
        o.Drive.Root->Children.reset();
        size_t live = 0, deleted = 0;
        // The same tree now holds both kinds. Each item goes into one of the two counters, and
        // both sums must match the tables, so neither kind may hide or double the other.
        for (auto& s : Walk(*o.Drive.Root, {1, 0, 1})) (s.Item->IsDeleted() ? deleted : live)++;
        EXPECT_EQ(deleted, expected.size());
        EXPECT_EQ(live, Expected(type, "live").size());
        // Files of the Deleted folder with DeletedOnly are never live.
        for (auto& s : Walk(*o.Drive.Deleted, {1, 1, 1}))
            EXPECT_TRUE(s.Item->IsDirectory() || s.Item->IsDeleted()) << s.Path;
    }
}

TEST(FatImages, DeletedFolderFoundByItsHighWord) {
    std::ifstream facts(FixtureDir() + "/damage.txt");
    uint32_t high = 0;
    // The cluster number depends on how the image was made, so it is read from a key=value line.
    // The key with its equals sign is 20 characters long, hence substr(20).
    for (std::string line; std::getline(facts, line);)
        if (line.rfind("high_folder_cluster=", 0) == 0) high = static_cast<uint32_t>(std::stoul(line.substr(20)));
    // Above 65535 the number no longer fits the low 16 bits of an entry's cluster field. With a
    // smaller number the test would pass without the high word mattering.
    ASSERT_GT(high, 65535u);
    TOptions& opt = DeviceOptions();
    for (bool tryAll : {true, false}) {
        SCOPED_TRACE(tryAll);
        // The option is set before the drive is opened, so it is in force when the folders are
        // read. A new TOpened per round makes sure no children from the other setting remain.
        opt.tryAllWhenAddingDeletedChildren = tryAll;
        TOpened o(Image("fat32"));
        ASSERT_TRUE(o.Mounted);
        auto* d = dynamic_cast<TFATDirectory*>(Find(*o.Drive.Deleted, "High folder", {1, 1, 0}));
        if (tryAll) {
            ASSERT_NE(d, nullptr);
            EXPECT_EQ(d->FirstCluster, high);
            EXPECT_EQ(d->Condition, cndGood);
            EXPECT_NE(Find(*o.Drive.Deleted, "High folder/_IGH.TXT", {1, 1, 1}), nullptr);
        } else {
            EXPECT_EQ(d, nullptr);
        }
    }
    // DeviceOptions() hands out a reference to shared settings, so the value set here is what
    // later tests run with.
    opt.tryAllWhenAddingDeletedChildren = true;
}

TEST(FatImages, ChainReadsEqualWhatMcopyExtracts) {
    for (const char* type : kTypes) {
        SCOPED_TRACE(type);
        TOpened o(Image(type));
        ASSERT_TRUE(o.Mounted);
        int files = 0;
        for (auto& s : Walk(*o.Drive.Root, {0, 0, 1})) {
            auto* f = dynamic_cast<TFATFile*>(s.Item);
            if (!f) continue;
            // 9 is a value the test does not expect back, so the check below shows that CheckChain
            // really wrote the copy number.
            uint8_t fatNo = 9;
            uint32_t percent = 0;
            EXPECT_TRUE(f->CheckChain(fatNo, percent)) << s.Path;
            EXPECT_EQ(fatNo, 1) << s.Path;
            const std::string want = FileBytes(FixtureDir() + "/" + type + ".out/" + s.Path);
            EXPECT_EQ(want.size(), f->Size) << s.Path;
            // 777 is no multiple of 512, so the pieces start and end inside sectors and the state
            // in TChainState has to carry the offset on. Comparing inside EXPECT_TRUE keeps a
            // failure from printing whole files.
            EXPECT_TRUE(ReadWhole(*f, fatNo, 777) == want) << s.Path;
            ++files;
            if (f->Size > 1000) {
                // Seeking into the file and reading on gives the tail.
                TChainState st;
                f->ChainInit(st);
                // Offset 1000 lies 488 bytes into the second 512-byte sector, so the seek has to
                // land in the middle of a sector.
                ASSERT_TRUE(f->ChainSeek(st, 1000, fatNo)) << s.Path;
                std::vector<uint8_t> buf(f->Size);
                uint32_t got = 0;
                // Asks for the full size although 1000 bytes are already skipped. The read
                // succeeds and got is cut to what is left: a file of 3000 bytes gives 2000.
                EXPECT_TRUE(f->ChainRead(st, static_cast<uint32_t>(f->Size), got, fatNo, buf.data()));
                EXPECT_EQ(std::string(reinterpret_cast<char*>(buf.data()), got), want.substr(1000)) << s.Path;
                EXPECT_FALSE(f->ChainSeek(st, static_cast<uint32_t>(f->Size), fatNo));
            }
        }
        // Without a lower bound the loop would also pass if the walk found no files.
        EXPECT_GT(files, 40);
    }
}

TEST(FatImages, ZeroLengthAndBeyondTheEnd) {
    TOpened o(Image("fat16"));
    auto* f = dynamic_cast<TFATFile*>(Find(*o.Drive.Root, "EMPTY.DAT", {0, 0, 0}));
    ASSERT_NE(f, nullptr);
    TChainState st;
    ASSERT_TRUE(f->ChainInit(st));
    uint8_t b[16];
    // Starts off at 5 to show that the call sets got to 0 itself.
    uint32_t got = 5;
    EXPECT_TRUE(f->ChainRead(st, 16, got, 1, b));
    EXPECT_EQ(got, 0u);
    // Position 0 of an empty file is its end, where a read succeeds with 0 bytes. Position 1 is
    // past the end, and there the read fails. ReadWhole relies on that difference to stop without
    // an error.
    st.Position = 1;
    EXPECT_FALSE(f->ChainRead(st, 16, got, 1, b));
}

TEST(FatImages, ConditionTable) {
    // Deleted files: clusters still free is good, taken by another file poor.
    TOpened o(Image("fat16"));
    // ComputeCondition stores its result in the Condition field, so it has to run before the field
    // is read. A path that is not found, or is a folder, gives 0. The literal is 0u because both
    // returns of the lambda must have the same type.
    const auto condition = [&](const std::string& Path) {
        TCustomItem* i = Find(*o.Drive.Deleted, Path, {1, 1, 1});
        auto* f = dynamic_cast<TFATFile*>(i);
        if (!f) return 0u;
        f->ComputeCondition();
        return f->Condition;
    };
    EXPECT_EQ(condition("_ELME.TXT"), cndGood);
    EXPECT_EQ(condition("Frag/_OLE.BIN"), cndPoor);
    EXPECT_EQ(condition("Old folder/Inside old.txt"), cndGood);

    // Chains that end early: lost files at 71 % are fair, at 70 % poor, live
    // ones poor either way.
    TOpened c(Image("condition"));
    ASSERT_TRUE(c.Mounted);
    // Lost is the condition expected once the file is marked lost, Live the one expected before
    // that. The two percentages sit on either side of the limit.
    const struct {
        const char* Name;
        uint32_t Percent;
        uint32_t Lost, Live;
    } cases[] = {{"SEVEN.BIN", 71, cndFair, cndPoor}, {"TEN.BIN", 70, cndPoor, cndPoor}};
    for (auto& t : cases) {
        SCOPED_TRACE(t.Name);
        auto* f = dynamic_cast<TFATFile*>(Find(*c.Drive.Root, t.Name, {0, 0, 0}));
        ASSERT_NE(f, nullptr);
        uint8_t fatNo = 9;
        uint32_t percent = 0;
        EXPECT_FALSE(f->CheckChain(fatNo, percent));
        EXPECT_EQ(percent, t.Percent);
        f->ComputeCondition();
        EXPECT_EQ(f->Condition, t.Live);
        // The assignment replaces the other flags and turns the live file into a lost one.
        // Condition still holds the earlier result until ComputeCondition runs again.
        f->Flags = ifLost;
        f->ComputeCondition();
        EXPECT_EQ(f->Condition, t.Lost);
    }
    // A lost file whose chain is whole is fair; deleted and live ones good.
    auto* whole = dynamic_cast<TFATFile*>(Find(*o.Drive.Root, "Docs/Report 2021.txt", {0, 0, 0}));
    ASSERT_NE(whole, nullptr);
    whole->ComputeCondition();
    EXPECT_EQ(whole->Condition, cndGood);
    whole->Flags = ifLost;
    whole->ComputeCondition();
    EXPECT_EQ(whole->Condition, cndFair);
}

TEST(FatImages, CopyChoiceWithDifferingFATs) {
    TOpened o(Image("fatcopies"));
    ASSERT_TRUE(o.Mounted);
    auto* f = dynamic_cast<TFATFile*>(Find(*o.Drive.Root, "Big fragmented file.bin", {0, 0, 0}));
    ASSERT_NE(f, nullptr);
    uint8_t fatNo = 9;
    uint32_t percent = 0;
    EXPECT_TRUE(f->CheckChain(fatNo, percent));
    // The FAT copies differ, and CheckChain picks the one in which the chain is whole. The number
    // counts from 1 and is what ReadWhole takes to read through that copy.
    EXPECT_EQ(fatNo, 2);
    const std::string want = FileBytes(FixtureDir() + "/fat16.out/Big fragmented file.bin");
    EXPECT_TRUE(ReadWhole(*f, 2, 4096) == want);
    // Copy 1 lost the links: the read falls back to the next cluster on the
    // disk and runs into the other file that filled the hole.
    const std::string viaCopy1 = ReadWhole(*f, 1, 4096);
    // The length alone does not show the damage: the read goes on until the size in the entry is
    // reached, so it gives the right number of bytes with wrong content.
    EXPECT_EQ(viaCopy1.size(), want.size());
    EXPECT_FALSE(viaCopy1 == want);
}

TEST(FatImages, DamagedImagesEndCleanly) {
    {
        SCOPED_TRACE("looping chains");
        // The log capture is created before the image is opened, so it also gets what the mount
        // and the first reads write.
        TLog log;
        TOpened o(Image("loop"));
        ASSERT_TRUE(o.Mounted);
        std::set<std::string> many;
        // Counts every hit while the set keeps distinct paths. If the loop led back to folder
        // sectors already read, seen would grow past many.size().
        size_t seen = 0;
        for (auto& s : Walk(*o.Drive.Root, {0, 0, 1}))
            if (s.Path.rfind("Many/", 0) == 0) {
                many.insert(s.Path);
                ++seen;
            }
        EXPECT_EQ(seen, many.size());  // no entry twice
        EXPECT_GT(many.size(), 20u);
        EXPECT_LT(many.size(), 40u);
        EXPECT_TRUE(log.Has("looping chain"));
        auto* f = dynamic_cast<TFATFile*>(Find(*o.Drive.Root, "Long file name with spaces.txt", {0, 0, 0}));
        ASSERT_NE(f, nullptr);
        // The reference comes from the undamaged FAT16 image, so the loop must neither cut nor
        // lengthen this file.
        EXPECT_TRUE(ReadWhole(*f, 1, 512) == FileBytes(FixtureDir() + "/fat16.out/Long file name with spaces.txt"));
    }
    {
        SCOPED_TRACE("cross-linked");
        TOpened o(Image("cross"));
        ASSERT_TRUE(o.Mounted);
        auto* f = dynamic_cast<TFATFile*>(Find(*o.Drive.Root, "Frag/FRAG1.BIN", {0, 0, 0}));
        ASSERT_NE(f, nullptr);
        const std::string got = ReadWhole(*f, 1, 512);
        EXPECT_EQ(got.size(), f->Size);
        // The first 512 bytes are the file's own; after them its chain runs into the first cluster
        // of FRAG2.BIN. The reader follows the link as it stands and still stops at the size in
        // the entry.
        EXPECT_EQ(got.substr(512), FileBytes(FixtureDir() + "/fat16.out/Frag/FRAG2.BIN").substr(0, 512));
    }
    {
        SCOPED_TRACE("folder naming its ancestor");
        TLog log;
        TOpened o(Image("ancestor"));
        ASSERT_TRUE(o.Mounted);
        auto walk = Walk(*o.Drive.Root, {0, 0, 1});
        auto* deepest = Find(*o.Drive.Root, "Docs/Nested/Deeper/Deepest", {0, 0, 1});
        ASSERT_NE(deepest, nullptr);
        // The entry that leads back up is left out, so the folder counts as empty and the walk
        // above comes to an end.
        EXPECT_EQ(deepest->AsDirectory()->ChildCount(), 0u);
        EXPECT_TRUE(log.Has("names its ancestor"));
    }
    {
        SCOPED_TRACE("full root area");
        TOpened o(Image("fullroot"));
        ASSERT_TRUE(o.Mounted);
        auto walk = Walk(*o.Drive.Root, {1, 0, 1});
        EXPECT_EQ(walk.size(), 15u);
        // rfind with position 0 looks just at the start of the string, so npos means the path does
        // not begin with FAKE.
        for (auto& s : walk) EXPECT_EQ(s.Path.rfind("FAKE", 0), std::string::npos) << s.Path;
    }
}

TEST(FatImages, FolderNamedByManyEntriesIsEnteredOncePerWalk) {
    // Eleven chained folders each hold 14 entries naming the next one.
    TLog log;
    TOpened o(Image("shared"));
    ASSERT_TRUE(o.Mounted);
    // ForEachChild is called directly here, without Walk, so the shared filter has to be set by
    // hand.
    ChildFilter = {0, 0, 1};
    size_t seen = 0;
    std::map<std::string, int> names;
    // The callback returns false to stop the walk. Entering a folder again for every entry that
    // names it would multiply the visits by 14 per level, about 4 * 10^12 over eleven levels, so
    // the limit of 100000 makes such a walk fail instead of running on.
    o.Drive.Root->ForEachChild(
        [&](TCustomItem& Item, void*) {
            ++names[Item.GetName()];
            return ++seen < 100000;
        },
        nullptr);
    // One entry in the root, 11 * 14 = 154 in the chained folders and LAST.TXT at the end make
    // 156.
    EXPECT_EQ(seen, 1u + 11 * 14 + 1);  // every entry listed, each folder entered once
    EXPECT_EQ(names["D13"], 11);
    EXPECT_EQ(names["LAST.TXT"], 1);
    EXPECT_TRUE(log.Has("was entered before in this walk"));
    // Unlike Walk, ForEachChild does not leave the children in the tree.
    EXPECT_FALSE(o.Drive.Root->ChildrenRead());
}

TEST(FatImages, FreshlyFormattedVolumesMountWithAnEmptyRoot) {
    // An all-zero root (no label), a root holding only its label, and a volume
    // formatted again over the files of the FAT16 image, as detection mounts them.
    const struct {
        const char* Image;
        const char* Label;
        uint8_t Type;
    } cases[] = {{"blank12", "NO NAME", ftFAT12}, {"blank32", "BLANK", ftFAT32}, {"reformatted", "AGAIN", ftFAT16}};
    for (const auto& t : cases) {
        SCOPED_TRACE(t.Image);
        TOpened o(Image(t.Image));
        ASSERT_TRUE(o.Mounted);
        EXPECT_EQ(o.Drive.FATtype, t.Type);
        // Compares just as many characters as the label has, so the drive name may go on after it.
        EXPECT_EQ(o.Drive.Name.substr(0, std::strlen(t.Label)), t.Label);
        // The filter lets deleted entries through as well, so an empty walk means that the old
        // files left no entry in the new root.
        EXPECT_TRUE(Walk(*o.Drive.Root, {1, 0, 1}).empty());
        TFATdrive shown;  // not silent, as the drive list mounts a volume it detects
        shown.Device = &o.Device;
        EXPECT_TRUE(shown.MountDrive(false, true));
    }
    // The formatted-over volume still holds the old files' data where they were.
    TOpened before(Image("fat16")), after(Image("reformatted"));
    auto* f = dynamic_cast<TFATFile*>(Find(*before.Drive.Root, "Docs/Report 2021.txt", {0, 0, 0}));
    ASSERT_NE(f, nullptr);
    const uint8_t* old = after.Drive.ReadDataSector(after.Drive.ClusterToSector(f->FirstCluster));
    ASSERT_NE(old, nullptr);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(old), 512),
              FileBytes(FixtureDir() + "/fat16.src/Docs/Report 2021.txt").substr(0, 512));
}

TEST(FatImages, ShortNamesKeepTheCaseTheirLowerCaseFlagsGive) {
    // Names as mtools wrote them (byte 12 per name in the comments) and as fls lists them.
    TOpened o(Image("case"));
    ASSERT_TRUE(o.Mounted);
    std::set<std::string> live, deleted;
    for (auto& s : Walk(*o.Drive.Root, {1, 0, 1})) (s.Item->IsDeleted() ? deleted : live).insert(s.Path);
    EXPECT_EQ(live, (std::set<std::string>{
                        "both.txt",     // 0x18
                        "UPPER.TXT",    // 0x00
                        "baselow.TXT",  // 0x08
                        "EXTLOW.txt",   // 0x10
                        "Mixed.txt",    // a long name
                        "noext",        // 0x08
                        "NOEXT2",       // 0x00
                        "a.b",          // 0x18
                        "docs", "docs/inner.c", "DOCS2", "DOCS2/lower.h",
                    }));
    EXPECT_EQ(deleted, (std::set<std::string>{"_one.txt"}));
    // The tree was read with deleted entries, and LiveListing does not filter them out itself.
    // Without the reset "_one.txt" would turn up among the live rows.
    o.Drive.Root->Children.reset();
    EXPECT_EQ(LiveListing(*o.Drive.Root), Expected("case", "live"));
}

TEST(FatImages, BootSectorClaimingMoreSectorsThanTheDeviceHolds) {
    // 0xFFFFFFFF sectors on a 36 MB image: the volume keeps the block's
    // geometry, its entries are listed, and the reads stay inside the image.
    TLog log;
    TOpened o(Image("hugecount"));
    ASSERT_TRUE(o.Mounted);
    EXPECT_EQ(o.Drive.FATtype, ftFAT32);
    EXPECT_EQ(o.Drive.PartSectors, 0xFFFFFFFFu);
    // The count comes from the claimed size and not from the device, so cluster numbers beyond the
    // image are possible and the reads have to check against the device.
    EXPECT_EQ(o.Drive.CountOfClusters, (0xFFFFFFFFu - o.Drive.FirstDataSector) / o.Drive.Boot.BPB_SecPerClus());
    EXPECT_TRUE(log.Has("the device holds"));
    EXPECT_EQ(LiveListing(*o.Drive.Root), Expected("fat32", "live"));
    EXPECT_EQ(DeletedListing(*o.Drive.Deleted), Expected("fat32", "deleted"));
}

TEST(FatImages, BackupBootSector) {
    {
        SCOPED_TRACE("primary zeroed");
        TOpened at0(Image("noprimary"));
        EXPECT_FALSE(at0.Mounted);
        // A failed mount leaves the flag set and no root folder, so Root has to be tested before
        // use on a drive that may not be mounted.
        EXPECT_NE(at0.Drive.Flags & dfNotMounted, 0u);
        EXPECT_FALSE(at0.Drive.Root);
        // Found at the backup: no boot sector before it, but the FAT lies
        // where the backup's reserved sectors put it from 6 sectors earlier,
        // so the drive starts there.
        TLog log;
        TOpened at6(Image("noprimary"), 6);
        ASSERT_TRUE(at6.Mounted);
        EXPECT_EQ(at6.Drive.PartOfs, 0u);
        EXPECT_EQ(at6.Drive.BootSecIsCopy, 1);
        EXPECT_TRUE(log.Has("is gone; its FAT is there"));
        EXPECT_EQ(LiveListing(*at6.Drive.Root), Expected("fat32", "live"));
    }
    {
        SCOPED_TRACE("intact: the backup leads back to the primary");
        TOpened at6(Image("fat32"), 6);
        ASSERT_TRUE(at6.Mounted);
        EXPECT_EQ(at6.Drive.PartOfs, 0u);
        EXPECT_EQ(at6.Drive.BootSecIsCopy, 1);
        EXPECT_EQ(LiveListing(*at6.Drive.Root), Expected("fat32", "live"));
        // Both trees are dropped so that the second mount has to build them afresh.
        at6.Drive.Root.reset();
        at6.Drive.Deleted.reset();
        ASSERT_TRUE(at6.Drive.MountDrive(true, true));
        // The first mount already went back by 6 sectors. Mounting again must not take off another
        // 6, which would lie before sector 0.
        EXPECT_EQ(at6.Drive.PartOfs, 0u);
    }
}

// ---- geometry from made-up parameter blocks ----

struct TBootCase {
    // The tests fill this struct by position, as in {512, 1, 1, 2, 512, 0, 64}, so the order of
    // the fields must stay. With the defaults the data area starts at sector 1 + 2 * 64 + 32 =
    // 161.
    uint16_t BytesPSec = 512;
    uint8_t SecPerClus = 1;
    uint16_t Rsvd = 1;
    uint8_t NumFATs = 2;
    uint16_t RootEnt = 512;
    uint32_t TotSec = 0;
    uint16_t FATsz16 = 64;
};

// Writes the fields of the case at their places in the boot sector. The tests hand the result
// straight to CalcDriveInfo, so no image is needed.
TFATBootSector MakeBoot(const TBootCase& C) {
    TFATBootSector b;
    b.Bytes[0] = 0xEB;
    StoreLE16(b.Bytes, 11, C.BytesPSec);
    b.Bytes[13] = C.SecPerClus;
    StoreLE16(b.Bytes, 14, C.Rsvd);
    b.Bytes[16] = C.NumFATs;
    StoreLE16(b.Bytes, 17, C.RootEnt);
    StoreLE16(b.Bytes, 22, C.FATsz16);
    // The 32-bit sector count is stored as two halves, the low one first. 65686 is 0x10096, which
    // puts 0x0096 at byte 32 and 1 at byte 34.
    StoreLE16(b.Bytes, 32, static_cast<uint16_t>(C.TotSec));
    StoreLE16(b.Bytes, 34, static_cast<uint16_t>(C.TotSec >> 16));
    return b;
}

TEST(FatGeometry, TypeFollowsTheClusterCount) {
    // 4194304 sectors are more than any case asks for, so the size of the device does not affect
    // the result.
    testing::TFakeDevice dev(1u << 22);
    // One reserved sector, two FATs of 64 sectors, and 512 root entries of 32 bytes, which fill 32
    // sectors: 161 in all.
    const uint32_t firstData = 1 + 2 * 64 + 32;
    const struct {
        uint32_t Clusters;
        // The cases lie on both sides of the two limits. The FAT size and root entries stay the
        // same throughout, even for FAT32, so the cluster count alone decides the type.
        uint8_t Type;
    } cases[] = {{4084, ftFAT12}, {4085, ftFAT16}, {65524, ftFAT16}, {65525, ftFAT32}};
    for (auto& t : cases) {
        SCOPED_TRACE(t.Clusters);
        TFATdrive d;
        d.Device = &dev;
        TBootCase c;
        // A cluster is one sector here, so each added sector is one more cluster: 161 + 4085 =
        // 4246 sectors give 4085 clusters.
        c.TotSec = firstData + t.Clusters;
        d.Boot = MakeBoot(c);
        EXPECT_TRUE(d.CalcDriveInfo(true));
        EXPECT_EQ(d.CountOfClusters, t.Clusters);
        EXPECT_EQ(d.FATtype, t.Type);
    }
}

TEST(FatGeometry, BadParameterBlocksRefuse) {
    testing::TFakeDevice dev(1u << 16);
    const struct {
        const char* Name;
        // The fields are bytes per sector, sectors per cluster, reserved sectors, FATs, root
        // entries, total sectors and FAT size. In the second case 128 * 512 = 65536 bytes per
        // cluster is refused.
        TBootCase Case;
        const char* Log;
    } cases[] = {
        {"zero bytes per sector", {0, 1, 1, 2, 512, 20000, 64}, "BPB_BytesPSec corrected"},
        {"64 KiB clusters", {512, 128, 1, 2, 512, 20000, 64}, "bootSecSeemsWrong=1"},
        {"no sector count", {512, 1, 1, 2, 512, 0, 64}, "bootSecSeemsWrong=1"},
        {"sector size of another device", {1024, 1, 1, 2, 512, 20000, 64}, "does not fit the device"},
    };
    for (auto& t : cases) {
        SCOPED_TRACE(t.Name);
        TLog log;
        TFATdrive d;
        d.Device = &dev;
        d.Boot = MakeBoot(t.Case);
        EXPECT_FALSE(d.CalcDriveInfo(true));
        EXPECT_TRUE(log.Has(t.Log));
    }
    // Both sector counts 0: the size still comes from the device.
    TFATdrive d;
    d.Device = &dev;
    d.Boot = MakeBoot({512, 1, 1, 2, 512, 0, 64});
    // The result is ignored because the loop has already shown that this block is refused. What
    // counts is that PartSectors is filled in all the same.
    d.CalcDriveInfo(true);
    EXPECT_EQ(d.PartSectors, dev.TotalSec);
    // A device smaller than the block (a cut image): the block's own count
    // decides the size, the type and the clusters; the log tells how many the device holds.
    testing::TFakeDevice small(5000);
    TLog log;
    TFATdrive s;
    s.Device = &small;
    s.Boot = MakeBoot({512, 1, 1, 2, 512, 60000, 64});
    EXPECT_TRUE(s.CalcDriveInfo(true));
    EXPECT_EQ(s.PartSectors, 60000u);
    EXPECT_EQ(s.CountOfClusters, 60000u - (1 + 128 + 32));
    EXPECT_EQ(s.FATtype, ftFAT16);
    // Both numbers leave out the 161 sectors before the data area: 60000 - 161 = 59839 and 5000 -
    // 161 = 4839.
    EXPECT_TRUE(log.Has("the boot sector counts 59839 clusters, the device holds 4839 of them"));
}

TEST(FatImages, CutImageKeepsItsTypeAndReadsWhatItHolds) {
    TOpened whole(Image("fat32"));
    ASSERT_TRUE(whole.Mounted);
    TImageFileDevice half;
    half.BytesPerSec = 512;
    ASSERT_TRUE(half.OpenImageFile(Image("fat32")));
    // The file stays whole and just the sector count is halved, so a read past the limit would
    // find real data if nothing checked TotalSec.
    half.TotalSec /= 2;
    TFATdrive d;
    d.Device = &half;
    ASSERT_TRUE(d.MountDrive(true, true));
    EXPECT_EQ(d.FATtype, ftFAT32);
    EXPECT_EQ(d.PartSectors, whole.Drive.PartSectors);
    EXPECT_EQ(d.CountOfClusters, whole.Drive.CountOfClusters);
    EXPECT_EQ(LiveListing(*d.Root), Expected("fat32", "live"));
    // The last cluster the device holds reads; the first past the device's end
    // reads as nothing, never as another sector.
    const uint32_t held = static_cast<uint32_t>((half.TotalSec - d.FirstDataSector) / d.Boot.BPB_SecPerClus());
    EXPECT_NE(d.ReadDataSector(d.ClusterToSector(held + 1)), nullptr);
    EXPECT_EQ(d.ReadDataSector(d.ClusterToSector(held + 2)), nullptr);
    EXPECT_EQ(d.ReadDataSector(d.ClusterToSector(whole.Drive.CountOfClusters + 1)), nullptr);
}

TEST(FatGeometry, GetFATRangeAndTwelveBitEntries) {
    // Entries 2 and 3 of a FAT12 share the bytes 03 40 00: 0x003 and 0x004.
    const uint8_t fat[] = {0xF8, 0xFF, 0xFF, 0x03, 0x40, 0x00};
    // Entry 2 starts at byte 3 and takes the low 12 bits of 0x4003, which is 0x003. Entry 3 starts
    // at byte 4 and takes the upper 12 bits of 0x0040, which is 0x004.
    EXPECT_EQ(DecodeFATEntry(ftFAT12, fat, 2), 0x003u);
    EXPECT_EQ(DecodeFATEntry(ftFAT12, fat, 3), 0x004u);
    EXPECT_EQ(DecodeFATEntry(ftFAT16, fat, 1), 0x03FFu);
    EXPECT_EQ(DecodeFATEntry(ftFAT32, fat, 0), 0x03FFFFF8u);  // upper 4 bits masked
    // Entry 1 would need bytes 4 to 7, but the array ends after byte 5. The decoder returns 0 and
    // does not read on.
    EXPECT_EQ(DecodeFATEntry(ftFAT32, fat, 1), 0u);           // beyond the bytes

    TOpened o(Image("fat16"));
    ASSERT_TRUE(o.Mounted);
    TLog log;
    // The first two FAT entries belong to no cluster, so the highest valid number is the count
    // plus 1.
    const uint32_t last = o.Drive.CountOfClusters + 1;
    EXPECT_EQ(o.Drive.GetFAT(1, 0), 0u);
    EXPECT_EQ(o.Drive.GetFAT(last + 1, 0), 0u);
    EXPECT_TRUE(log.Has("GetFAT: error, wrong parameter"));
    // Clears the messages of the two wrong calls, or the next check would find them again.
    log.Lines.clear();
    o.Drive.GetFAT(last, 0);
    EXPECT_FALSE(log.Has("wrong parameter"));
    EXPECT_EQ(o.Drive.GetFAT(2, 0), 0xFFFFu);  // README.TXT, one cluster long
}

// ---- entries and names from literal bytes ----

TDirEntry Entry(const char* Name11, uint8_t Attr, uint32_t Cluster = 0, uint32_t Size = 0) {
    // Bytes not set below stay zero, dates and times among them. The copy takes exactly 11 bytes,
    // so Name11 must be padded with spaces to 8 + 3 characters.
    TDirEntry e{};
    std::memcpy(e.data(), Name11, 11);
    e[11] = Attr;
    // The cluster number is split: the high half goes to byte 20, the low half to byte 26. Cluster
    // 65541 (0x10005) is stored as 1 and 5.
    StoreLE16(e, 20, static_cast<uint16_t>(Cluster >> 16));
    StoreLE16(e, 26, static_cast<uint16_t>(Cluster));
    StoreLE16(e, 28, static_cast<uint16_t>(Size));
    StoreLE16(e, 30, static_cast<uint16_t>(Size >> 16));
    return e;
}

TEST(FatEntries, ShortNamesAndLabels) {
    EXPECT_EQ(TFATAnalyser::ShortName(Entry("README  TXT", 0x20)), "README.TXT");
    const struct {
        uint8_t Flags;
        const char* Name;
    } cases[] = {{0x00, "README.TXT"}, {0x08, "readme.TXT"}, {0x10, "README.txt"}, {0x18, "readme.txt"},
                 {0xE7, "README.TXT"}};  // other bits of byte 12 change nothing
    for (const auto& t : cases) {
        TDirEntry e = Entry("README  TXT", 0x20);
        e[12] = t.Flags;
        EXPECT_EQ(TFATAnalyser::ShortName(e), t.Name) << int{t.Flags};
    }
    // Only ASCII letters change; the deleted marker and digits stay.
    TDirEntry del = Entry("\xE5" "1B\xC4    TXT", 0x20);
    del[12] = 0x18;
    // Byte 0xC4 comes out as the two UTF-8 bytes C3 84 and keeps its upper case, while B and TXT
    // turn to lower case. ShortName leaves the deleted marker in place, and ApplyDeletedChar then
    // makes it an underscore.
    EXPECT_EQ(TFATAnalyser::ApplyDeletedChar(TFATAnalyser::ShortName(del)), "_1b\xC3\x84.txt");
    TDirEntry label = Entry("MY DISK    ", 0x08);
    // These flags would lower both parts of a file name; LabelText takes no notice of them.
    label[12] = 0x18;
    EXPECT_EQ(TFATAnalyser::LabelText(label), "MYDISK");
    // Spaces inside the two parts are dropped as well, not just the padding at their ends.
    EXPECT_EQ(TFATAnalyser::ShortName(Entry("A B     C D", 0x20)), "AB.CD");
    EXPECT_EQ(TFATAnalyser::ShortName(Entry("NOEXT      ", 0x20)), "NOEXT");
    EXPECT_EQ(TFATAnalyser::LabelText(Entry("MY DISK    ", 0x08)), "MYDISK");
    EXPECT_EQ(TFATAnalyser::ApplyDeletedChar(TFATAnalyser::ShortName(Entry("\xE5" "ILE    TXT", 0x20))), "_ILE.TXT");
}

TEST(FatEntries, ValidEntryRules) {
    const uint32_t maxCluster = 1000;
    TDirEntry badDate = Entry("GOOD    TXT", 0x20, 5);
    // The day is in the low 5 bits and the month in the 4 bits above them.
    StoreLE16(badDate, 24, (13 << 5) | 1);  // month 13
    TDirEntry dayZero = Entry("GOOD    TXT", 0x20, 5);
    // Month 1 with day 0 is refused, though the plain entries, whose whole date field is 0, pass
    // as having no date.
    StoreLE16(dayZero, 24, 1 << 5);
    TDirEntry badTime = Entry("GOOD    TXT", 0x20, 5);
    // The hour is in the top 5 bits, which can hold up to 31, so 24 fits the field and has to be
    // refused by its value.
    StoreLE16(badTime, 22, 24 << 11);
    const struct {
        const char* Name;
        // With 1000 clusters the numbers run from 2 to 1001, so 1001 is accepted and 1002 is not.
        TDirEntry E;
        bool Valid;
    } cases[] = {
        {"plain", Entry("GOOD    TXT", 0x20, 5), true},
        {"first byte 0x05", Entry("\x05OOD    TXT", 0x20, 5), true},
        {"first byte 0x03", Entry("\x03OOD    TXT", 0x20, 5), false},
        {"dot in the name", Entry("GO.D    TXT", 0x20, 5), false},
        {"cluster MaxCluster + 1", Entry("GOOD    TXT", 0x20, maxCluster + 1), true},
        {"cluster MaxCluster + 2", Entry("GOOD    TXT", 0x20, maxCluster + 2), false},
        {"label with a cluster", Entry("LABEL      ", 0x08, 3), false},
        {"label", Entry("LABEL      ", 0x08), true},
        {"attribute 0x40", Entry("GOOD    TXT", 0x60, 5), false},
        {"month 13", badDate, false},
        {"day 0", dayZero, false},
        {"hour 24", badTime, false},
        {"zero bytes", TDirEntry{}, true},
        {"high bytes", Entry("\xC4\xD6\xDC     TXT", 0x20, 5), true},
    };
    for (auto& t : cases) EXPECT_EQ(TFATAnalyser::IsValidEntry(t.E, maxCluster), t.Valid) << t.Name;
}

TEST(FatEntries, ClassesAndDirectorySectors) {
    EXPECT_EQ(TFATAnalyser::ClassifyEntry(ftFAT12, 0), ecFree);
    // The bad range differs by type: 0xFF0 still counts as a link on FAT12, while 0xFFF1 is
    // already bad on FAT16.
    EXPECT_EQ(TFATAnalyser::ClassifyEntry(ftFAT12, 0xFF0), ecLink);
    EXPECT_EQ(TFATAnalyser::ClassifyEntry(ftFAT12, 0xFF7), ecBad);
    EXPECT_EQ(TFATAnalyser::ClassifyEntry(ftFAT12, 0xFF8), ecEnd);
    EXPECT_EQ(TFATAnalyser::ClassifyEntry(ftFAT16, 0xFFF1), ecBad);
    EXPECT_EQ(TFATAnalyser::ClassifyEntry(ftFAT32, 0x0FFFFFF8), ecEnd);
    EXPECT_EQ(TFATAnalyser::ClassifyEntry(0, 7), ecLink);

    std::vector<uint8_t> sector(512, 0);
    EXPECT_FALSE(TFATAnalyser::IsDirectorySector(sector, 1 << 20, 1000));  // first byte 0
    const TDirEntry dot = Entry(".          ", 0x10, 5), dotdot = Entry("..         ", 0x10, 0);
    std::copy(dot.begin(), dot.end(), sector.begin());
    std::copy(dotdot.begin(), dotdot.end(), sector.begin() + 32);
    EXPECT_TRUE(TFATAnalyser::IsDirectorySector(sector, 1 << 20, 1000));
    // The size of 2 MiB is over the limit of 1 MiB passed as the second argument. One entry that
    // breaks a rule is enough to refuse the whole sector.
    const TDirEntry big = Entry("BIG     BIN", 0x20, 5, 2 << 20);
    std::copy(big.begin(), big.end(), sector.begin() + 64);
    EXPECT_FALSE(TFATAnalyser::IsDirectorySector(sector, 1 << 20, 1000));
    // The limit is now 1 GiB, so the large file is no reason to refuse. The sector fails because
    // just 256 bytes of it are given.
    EXPECT_FALSE(TFATAnalyser::IsDirectorySector(std::span(sector).first(256), 1 << 30, 1000));
}

// A folder sector may open with the later parts of a long name begun in the
// sector before; they are long-name parts only when they look like them.
TEST(FatEntries, DirectorySectorOpeningInsideALongName) {
    // A valid short entry follows the long-name part in every case, so the result depends on the
    // first entry alone.
    const TDirEntry file = Entry("NSTOKE~1INC", 0x20, 7, 900);
    const struct {
        const char* Name;
        uint8_t Order, Type, ClusterHigh;
        bool Directory;
    } cases[] = {{"part 1 of the name", 0x01, 0, 0, true},
                 {"part 3", 0x03, 0, 0, true},
                 {"no part 0", 0x00 | 0x80, 0, 0, false},
                 {"no part 21", 0x15, 0, 0, false},
                 {"type byte set", 0x01, 1, 0, false},
                 {"cluster field set", 0x01, 0, 1, false}};
    for (const auto& t : cases) {
        std::vector<uint8_t> sector(512, 0);
        // The text holds zero bytes between its letters. Entry copies a fixed 11 bytes, so they
        // don't end the name early.
        TDirEntry part = Entry("\x01N\0S\0T\0o\0k\0", 0x0F);
        part[0] = t.Order;
        part[12] = t.Type;
        part[27] = t.ClusterHigh;
        std::copy(part.begin(), part.end(), sector.begin());
        std::copy(file.begin(), file.end(), sector.begin() + 32);
        EXPECT_EQ(TFATAnalyser::IsDirectorySector(sector, 1 << 20, 1000), t.Directory) << t.Name;
    }
}

TEST(FatEntries, SortsFoldersFirstAndDatesByTheWriteStamp) {
    TFATDirectory d;
    const auto add = [&](bool Folder, const char* Name, uint16_t WriteDate, uint16_t CreateDate) {
        std::unique_ptr<TCustomItem> i;
        if (Folder)
            i = std::make_unique<TFATDirectory>();
        else
            i = std::make_unique<TFATFile>();
        i->SetName(Name);
        i->WriteDate = WriteDate;
        i->CreateDate = CreateDate;
        d.AddChild(std::move(i));
    };
    // The two stamps order the files in opposite ways: "a" comes first by write date (100 before
    // 300), "b" by creation date (1 before 3). The expected order shows that column 7 uses the
    // write date. The folder leads although its date lies between them.
    add(false, "b", 300, 1);
    add(false, "a", 100, 3);
    add(true, "z", 200, 2);
    d.Sort(true, 7);  // "Date created"
    std::vector<std::string> names;
    for (auto& c : *d.Children) names.push_back(c->GetName());
    EXPECT_EQ(names, (std::vector<std::string>{"z", "a", "b"}));
}

}  // namespace
}  // namespace rec

namespace rec {
namespace {

TEST(FatImages, DriveTreeRowsAndLines) {
    TMainFormDouble form;
    TTreeViewDouble tree;
    form.TreeLeft = &tree;
    // MainForm is a global that points at a local object here, so it has to be cleared before the
    // test ends.
    MainForm = &form;
    TOpened o(Image("fat16"));
    ASSERT_TRUE(o.Mounted);
    o.Drive.AddDriveToTreeLeft();
    ASSERT_EQ(tree.TopCount(), 5);
    EXPECT_EQ(tree.Updates, 0);
    const char* captions[] = {"Root", "Deleted", "Lost", "Other Lost", "Searched"};
    const int icons[] = {iiFolder, iiRecycle, iiFolderFound, iiFolderFound, iiFileFound};
    for (int i = 0; i < 5; ++i) {
        EXPECT_EQ(tree.Top(i)->Text(), captions[i]);
        EXPECT_EQ(tree.Top(i)->ImageIndex, icons[i]);
        EXPECT_TRUE(tree.Top(i)->Collapsed);
    }
    EXPECT_EQ(form.RootNode, tree.Top(0));
    EXPECT_EQ(form.DeletedNode, tree.Top(1));
    // Collects the direct children of a node. A set is used because the order of the entries on
    // the disk does not matter here.
    const auto captionsBelow = [](TTreeNode* Node) {
        std::set<std::string> s;
        for (int i = 0; i < Node->Count(); ++i) s.insert(Node->Item(i)->Text());
        return s;
    };
    EXPECT_EQ(captionsBelow(tree.Top(0)), (std::set<std::string>{"Docs", "Many", "Frag"}));
    EXPECT_EQ(captionsBelow(tree.Top(1)), (std::set<std::string>{"Docs", "Many", "Frag", "Old folder"}));
    // Takes the first node below Root to be Docs, the folder that holds Nested.
    EXPECT_EQ(captionsBelow(tree.Top(0)->Item(0)), (std::set<std::string>{"Nested"}));

    TTreeViewDouble list;
    o.Drive.AddTreeHeaderSections(list);
    ASSERT_EQ(list.Sections.size(), 9u);
    EXPECT_EQ(list.Sections[3], (THeaderSection{"Cluster", 60, TSectionKind::Number, true}));
    EXPECT_EQ(list.Sections[8].Width, 400);

    auto* f = dynamic_cast<TFATFile*>(Find(*o.Drive.Deleted, "_ELME.TXT", {1, 1, 0}));
    ASSERT_NE(f, nullptr);
    auto row = TTreeViewDouble::NewRow();
    f->UpdateTreeItem(*row);
    EXPECT_EQ(row->Cell(0), "_ELME.TXT");
    EXPECT_EQ(row->Cell(1), "300");
    EXPECT_EQ(row->Cell(2), "04.03.2021 05:06");
    EXPECT_EQ(row->Cell(3), std::to_string(f->FirstCluster));
    EXPECT_EQ(row->Cell(4), "good");
    EXPECT_EQ(row->Cell(5), "TXT File");
    // The row keeps a pointer to the file, so the file has to outlive the row.
    EXPECT_EQ(row->Data(), f);
    EXPECT_EQ(row->ImageIndex, iiFileDeleted);
    // 300 bytes are shown as 1 KB, not 0. The comparison stops after 35 characters, so the columns
    // that follow are not checked.
    EXPECT_EQ(f->GetFileListLine().substr(0, 35), "_ELME.TXT                      1 KB");
    EXPECT_EQ(o.Drive.GetFileListHeader().substr(0, 32), "Name                        Size");
    MainForm = nullptr;
}

}  // namespace
}  // namespace rec
