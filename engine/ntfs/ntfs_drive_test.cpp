/*
 * Runs the NTFS drive end to end on volume images and on copies of them patched in memory. A test
 * usually opens or copies an image, mounts it through TMounted, walks the folder tree into maps
 * keyed by path, and compares these with the fixture's own contents or with what the NTFS command
 * line tools print. Patched copies follow one order: find the record, undo its update sequence,
 * change fields, store it back with StoreRecord, and only then mount. Some switches, such as
 * SaveContext and DecompressionBound, are process-wide, so a test that sets one puts it back
 * before it goes on. Item pointers gathered by a walk belong to the mounted drive and end with it.
 */
#include "engine/ntfs/ntfs_drive.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <sstream>

#include <sys/stat.h>

#include <cstdlib>

#include "engine/devices/local_device.h"
#include "engine/model/tree_view.h"
#include "engine/ntfs/ntfs_items.h"
#include "engine/model/save_target.h"
#include "engine/ntfs/ntfs_save.h"
#include "foundation/debug_box.h"
#include "foundation/testing_temp_dir.h"
#include "tests/fixtures/fake_device.h"
#include "tests/fixtures/ntfs_image.h"

namespace rec {
namespace {

using testing::StandardNtfsImage;
using testing::TNtfsImage;

// Binary mode keeps line ends and zero bytes as they are. A file that does not open gives an empty
// string, so a missing output shows up as a content mismatch and not as an error here.
std::string ReadWhole(const std::string& Path) {
    std::ifstream in(Path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// A device over bytes in memory (damaged copies of an image).
class TMemoryDevice : public TDevice {
public:
    // TotalSec is rounded down, so an incomplete last sector is not addressable and each sector
    // below TotalSec lies wholly inside Data. The same bytes can be offered with another
    // SectorSize to imitate a device that does not match the volume.
    explicit TMemoryDevice(std::string Bytes, uint16_t SectorSize = 512) : Data(std::move(Bytes)) {
        BytesPerSec = SectorSize;
        TotalSec = Data.size() / SectorSize;
        Name = "memory";
    }
    bool ReadRaw(uint32_t Count, void* Buffer, uint64_t LBA) override {
        // LBA is compared first so that the subtraction cannot wrap. With 100 sectors, a read of 3
        // from LBA 98 is refused because 3 is more than the 2 left. A refused read leaves Buffer
        // untouched; there are no partial reads.
        if (LBA > TotalSec || Count > TotalSec - LBA) return false;
        std::memcpy(Buffer, Data.data() + LBA * BytesPerSec, uint64_t(Count) * BytesPerSec);
        return true;
    }
    std::string Data;
};

// Counts what is read from it.
struct TCountingDevice : TMemoryDevice {
    using TMemoryDevice::TMemoryDevice;
    bool ReadRaw(uint32_t Count, void* Buffer, uint64_t LBA) override {
        // Counted before the range check of the base class, so a refused read adds to the totals
        // as well.
        BytesRead += uint64_t{Count} * BytesPerSec;
        ++Reads;
        return TMemoryDevice::ReadRaw(Count, Buffer, LBA);
    }
    uint64_t BytesRead = 0, Reads = 0;
};

// The order of the members matters. Drive keeps a plain pointer to Device and both work with the
// globals, and members are destroyed from last to first: the drive goes before its device, and the
// device before the globals.
struct TMounted {
    testing::TDeviceGlobals Globals;
    std::unique_ptr<TDevice> Device;
    TNTFSdrive Drive;
    bool Mounted = false;

    // Dev must not be null, since its sector count is read before the mount. The result of the
    // mount is kept in Mounted and not asserted, because several tests expect a refusal and then
    // look at what the drive was left with.
    explicit TMounted(std::unique_ptr<TDevice> Dev, bool Strict = false) : Device(std::move(Dev)) {
        if (getenv("NTFS_TEST_LOG")) {
            // Static, so the pointer stored in DebugBoxInstance stays valid after this constructor
            // returns and one box serves all mounts of the process.
            static TDebugBox box;
            DebugBoxInstance = &box;
            DebugLevel = 3;
            box.OpenLogFile("/tmp/ntfs_test.log");
        }
        Drive.Device = Device.get();
        Drive.PartSectors = Device->TotalSec;
        // The first argument is Silent: problems found at mount are not put to the user, so no
        // correction is offered. A test that wants to answer such a question has to call
        // MountDrive itself.
        Mounted = Drive.MountDrive(true, Strict);
    }
};

// Gives null when the file does not open. SectorSize is what the device reports as its sector
// size; it is not taken from the image's boot sector.
std::unique_ptr<TDevice> OpenImage(const std::string& Path, uint16_t SectorSize = 512) {
    auto d = std::make_unique<TImageFileDevice>();
    d->BytesPerSec = SectorSize;
    if (!d->OpenImageFile(Path)) return nullptr;
    return d;
}

// GTEST_SKIP returns from the function it stands in, so this belongs directly in a test body;
// inside a helper the test would carry on after it. An empty Path means there is no image, and
// Error then gives the reason.
#define REQUIRE_IMAGE(img)                                      \
    if ((img).Path.empty()) GTEST_SKIP() << (img).Error;

// Every item under Folder as "path|d" or "path|size", read from the index.
void Walk(TCustomDirectory& Folder, const std::string& Prefix, std::map<std::string, uint64_t>& Out,
          std::map<std::string, TCustomItem*>* Items = nullptr, int Depth = 0) {
    // A folder that has been read is not read again, so a second walk over the same tree starts no
    // new index reads.
    if (!Folder.ChildrenRead()) Folder.ReadChildren();
    for (auto& c : *Folder.Children) {
        const std::string p = Prefix + c->GetName();
        // The two maps use different keys for a folder: Items has "keep" while Out has "keep/".
        // When two items share a path, the later one replaces the earlier in both.
        if (Items) (*Items)[p] = c.get();
        if (TCustomDirectory* d = c->AsDirectory()) {
            Out[p + "/"] = 0;
            // The limit bounds the recursion on damaged volumes, where folders could lead back to
            // one another. The starting folder is depth 0; a folder at depth 20 is still listed,
            // but its subfolders are not entered.
            if (Depth < 20) Walk(*d, p + "/", Out, Items, Depth + 1);
        } else {
            Out[p] = c->AsFile()->Size;
        }
    }
}

// The listing of ntfsls: the same shape.
std::map<std::string, uint64_t> NtfslsListing(const std::string& Image) {
    // The tool's exit status is not looked at. If it fails, the map comes back empty, so callers
    // must make sure that the comparison is not one of two empty listings.
    std::string out;
    testing::RunTool({"ntfsls", "-R", "-l", "-F", Image}, &out);
    std::map<std::string, uint64_t> m;
    std::istringstream in(out);
    std::string line, dir;
    while (std::getline(in, line)) {
        if (line.empty()) continue;
        // A folder heading starts with a slash, while an item row starts with its size. For
        // "/keep/sub/:" the first and last characters are cut, giving "keep/sub/"; trailing
        // slashes are stripped and one is put back. The root's "/:" becomes the empty prefix, so
        // root items have no leading slash, just as in Walk.
        if (line.back() == ':' && line[0] == '/') {
            dir = line.substr(1, line.size() - 2);
            while (!dir.empty() && dir.back() == '/') dir.pop_back();
            if (!dir.empty()) dir += "/";
            continue;
        }
        // size, month, day, time, year, name
        std::istringstream f(line);
        uint64_t size = 0;
        std::string mon, day, time, year;
        f >> size >> mon >> day >> time >> year;
        std::string name;
        // The rest of the line is taken whole, because names such as "LongFileName Document.txt"
        // contain spaces. The column padding in front is removed on the next line.
        std::getline(f, name);
        name.erase(0, name.find_first_not_of(' '));
        if (name == "./" || name == "../") continue;
        // With -F the tool appends a slash to folders. They are stored with that slash and size 0,
        // which is the form Walk gives them.
        if (!name.empty() && name.back() == '/') m[dir + name] = 0;
        else {
            // The -F option also marks some files with a trailing '*' or '@', which is not part of
            // the name on the volume.
            if (!name.empty() && (name.back() == '*' || name.back() == '@')) name.pop_back();
            m[dir + name] = size;
        }
    }
    return m;
}

// Every item under the root by path.
std::map<std::string, TCustomItem*> RootItems(TMounted& M) {
    // The pointers returned are owned by M's folder tree. The map itself may be a temporary, but M
    // has to live as long as the items are used.
    std::map<std::string, uint64_t> list;
    std::map<std::string, TCustomItem*> items;
    Walk(*M.Drive.Root, "", list, &items);
    return items;
}

template <typename T>
T* ItemAs(const std::map<std::string, TCustomItem*>& Items, const std::string& Path) {
    // Null stands both for a path that is not there and for an item of another type, so one null
    // check in the caller covers the two cases.
    auto it = Items.find(Path);
    return it == Items.end() ? nullptr : dynamic_cast<T*>(it->second);
}

// The parameter is the cluster size in bytes, which selects the image and gives the expected
// BytesPerCluster.
class NtfsImages : public ::testing::TestWithParam<uint32_t> {};

TEST_P(NtfsImages, RootListingEqualsNtfsls) {
    const TNtfsImage& img = StandardNtfsImage(GetParam());
    REQUIRE_IMAGE(img);
    TMounted m(OpenImage(img.Path));
    ASSERT_TRUE(m.Mounted);
    EXPECT_EQ(m.Drive.BytesPerCluster, GetParam());
    EXPECT_EQ(m.Drive.Name, "FixtureVol");
    std::map<std::string, uint64_t> ours;
    Walk(*m.Drive.Root, "", ours);
    const auto theirs = NtfslsListing(img.Path);
    // Guards against a test that passes for nothing: if the tool failed or printed almost nothing,
    // there would be no entries to compare against.
    ASSERT_GT(theirs.size(), size_t(testing::NtfsManyFiles));
    for (auto& [p, size] : theirs) {
        auto it = ours.find(p);
        if (it == ours.end()) ADD_FAILURE() << "missing " << p;
        else if (it->second != size) ADD_FAILURE() << p << " size " << it->second << " instead of " << size;
    }
    // The loop above finds missing items and wrong sizes; this one finds items the drive lists and
    // the tool does not. ADD_FAILURE does not end the test, so all differences are reported in one
    // run.
    for (auto& [p, size] : ours)
        if (!theirs.count(p)) ADD_FAILURE() << "extra " << p;
    // The large folder has INDX blocks, the small one only its index root; both list fully.
    int many = 0;
    // rfind with position 0 tests for a prefix. The entry "many/" is the folder itself and is left
    // out of the count of its files.
    for (auto& [p, s] : ours) many += p.rfind("many/", 0) == 0 && p != "many/";
    EXPECT_EQ(many, testing::NtfsManyFiles);
    EXPECT_TRUE(ours.count("few/two.txt"));
    // The POSIX-only names written by Linux are there; the DOS name is not a second entry.
    EXPECT_TRUE(ours.count("small.txt"));
    EXPECT_TRUE(ours.count("LongFileName Document.txt"));
    EXPECT_FALSE(ours.count("LONGFI~1.TXT"));
}

TEST_P(NtfsImages, SavedFilesEqualTheSources) {
    const TNtfsImage& img = StandardNtfsImage(GetParam());
    REQUIRE_IMAGE(img);
    TMounted m(OpenImage(img.Path));
    ASSERT_TRUE(m.Mounted);
    const auto items = RootItems(m);
    test_support::TTempDir dir;
    for (const char* p : {"small.txt", "LongFileName Document.txt", "frag.bin", "frag2.bin", "sparse.bin", "comp/c.txt",
                          "ads.txt", "links/l0", "many/file_with_a_long_name_123.txt", "few/two.txt"}) {
        const testing::TNtfsFixtureFile* src = img.File(p);
        if (!src) continue;  // no compressed folder on 64 KiB clusters
        SCOPED_TRACE(p);
        ASSERT_TRUE(items.count(p));
        auto* f = ItemAs<TNTFSFile>(items, p);
        ASSERT_NE(f, nullptr);
        ASSERT_TRUE(f->SaveTo(dir.Path()));
        // SaveTo puts the file straight into the target folder under its own name: "links/l0" is
        // read back as "l0", without its parent folder.
        const std::string saved = ReadWhole(dir / f->GetName());
        // Compared inside EXPECT_TRUE so that a failure prints the two sizes and not whole binary
        // files.
        EXPECT_TRUE(saved == src->Content) << saved.size() << " vs " << src->Content.size();
        std::string cat;
        // A second, independent reader of the same image. It confirms that the fixture's recorded
        // content is what the volume really holds.
        testing::RunTool({"ntfscat", img.Path, std::string("/") + p}, &cat);
        EXPECT_TRUE(saved == cat);
    }
    if (img.File("comp/c.txt")) {
        auto* c = ItemAs<TNTFSFile>(items, "comp/c.txt");
        EXPECT_TRUE(c->Attributes & 0x800);
    }
}

TEST_P(NtfsImages, StreamReadsAndSeeks) {
    const TNtfsImage& img = StandardNtfsImage(GetParam());
    REQUIRE_IMAGE(img);
    TMounted m(OpenImage(img.Path));
    ASSERT_TRUE(m.Mounted);
    const auto items = RootItems(m);
    auto* f = ItemAs<TNTFSFile>(items, "frag.bin");
    ASSERT_NE(f, nullptr);
    auto s = f->CreateStream(true);
    const std::string& src = img.File("frag.bin")->Content;
    EXPECT_EQ(s->Seek(0, TSeekOrigin::soEnd), static_cast<int64_t>(src.size()));
    EXPECT_EQ(s->Seek(1000, TSeekOrigin::soBeginning), 1000);
    EXPECT_EQ(s->Seek(static_cast<int64_t>(src.size()), TSeekOrigin::soBeginning), 1000);  // at the size: stays
    // Ten bytes more than a cluster, starting at offset 1000, makes the read begin and end inside
    // clusters. With 4096-byte clusters it covers bytes 1000 to 5105, so it crosses from cluster 0
    // into cluster 1; with 512-byte clusters it covers 1000 to 1521, in clusters 1 and 2.
    std::string buf(GetParam() + 10, '\0');
    ASSERT_EQ(s->Read(buf.data(), static_cast<int64_t>(buf.size())), static_cast<int64_t>(buf.size()));
    EXPECT_EQ(buf, src.substr(1000, buf.size()));
    // The stream takes no data: a write reports zero bytes written instead of touching the device.
    EXPECT_EQ(s->Write("x", 1), 0);
}

TEST_P(NtfsImages, DeletedItemsUnderRebuiltParents) {
    const TNtfsImage& img = StandardNtfsImage(GetParam());
    REQUIRE_IMAGE(img);
    TMounted m(OpenImage(img.Path));
    ASSERT_TRUE(m.Mounted);
    // The Deleted folder is filled by this search, so it has to run before the walk. Null means
    // there is no status dialog, and so nothing that could cancel it.
    m.Drive.FindDeleted(nullptr);
    std::map<std::string, uint64_t> list;
    std::map<std::string, TCustomItem*> items;
    Walk(*m.Drive.Deleted, "", list, &items);
    test_support::TTempDir dir;
    for (const char* p : {"gone_root.txt", "keep/sub/gone.txt", "gonedir/inner.txt"}) {
        SCOPED_TRACE(p);
        ASSERT_TRUE(items.count(p));
        auto* f = ItemAs<TNTFSFile>(items, p);
        ASSERT_NE(f, nullptr);
        EXPECT_TRUE(f->IsDeleted());
        EXPECT_EQ(f->Condition, cndGood);  // its clusters are free and not reused
        ASSERT_TRUE(f->SaveTo(dir.Path()));
        EXPECT_TRUE(ReadWhole(dir / f->GetName()) == img.File(p)->Content);
    }
    // Indexing with [] would insert a null pointer for a path that is not there. It cannot happen
    // here: the files below these two folders were asserted above, and Walk enters a folder in the
    // map before its children.
    EXPECT_FALSE(items["keep"]->IsDeleted());        // a live parent rebuilt from its record
    EXPECT_TRUE(items["gonedir"]->IsDeleted());      // a deleted folder met as a parent first
    EXPECT_FALSE(items.count("small.txt"));          // live files are not offered
}

TEST(NtfsDeleted, CancelStopsTheSearchAndKeepsWhatWasFound) {
    const TNtfsImage& img = StandardNtfsImage(4096);
    REQUIRE_IMAGE(img);
    TMounted m(OpenImage(img.Path));
    ASSERT_TRUE(m.Mounted);
    TStatusDialog& status = m.Globals.Status;
    int pumps = 0;
    m.Globals.Form.OnProcessMessages = [&] {
        // Cancel is pressed from inside the message pump, as a user's click would arrive, on the
        // third time the search lets messages through.
        if (++pumps == 3) status.CancelBtnClick();
    };
    m.Drive.FindDeleted(&status);
    // Shows that the search had more than three records ahead of it, so the short list below is
    // the work of the cancel and not of a small volume.
    EXPECT_GT(status.Total, 3u);
    // Three records were read before the Cancel button was seen.
    std::map<std::string, uint64_t> list;
    Walk(*m.Drive.Deleted, "", list);
    EXPECT_LT(list.size(), 3u);
}

TEST(NtfsTree, TopFoldersColumnsAndRows) {
    const TNtfsImage& img = StandardNtfsImage(4096);
    REQUIRE_IMAGE(img);
    TMounted m(OpenImage(img.Path));
    ASSERT_TRUE(m.Mounted);
    TTreeViewDouble tree;
    m.Globals.Form.TreeLeft = &tree;
    m.Drive.AddDriveToTreeLeft();
    ASSERT_EQ(tree.TopCount(), 5);
    const char* names[] = {"Root", "Deleted", "Lost", "Other Lost", "Searched"};
    const int icons[] = {3, 8, 5, 5, 2};
    for (int i = 0; i < 5; ++i) {
        EXPECT_EQ(tree.Top(i)->Text(), names[i]);
        EXPECT_EQ(tree.Top(i)->ImageIndex, icons[i]);
        EXPECT_TRUE(tree.Top(i)->Collapsed);
    }
    EXPECT_EQ(m.Globals.Form.RootNode, tree.Top(0));
    EXPECT_EQ(m.Globals.Form.SearchedNode, tree.Top(4));
    EXPECT_GT(tree.Top(0)->Count(), 3);  // the root's folders
    EXPECT_GT(tree.Top(1)->Count(), 0);  // the deleted items were searched for
    EXPECT_EQ(tree.Updates, 0);
    const size_t deleted = m.Drive.Deleted->ChildCount();
    m.Drive.AddDriveToTreeLeft();  // not searched again
    EXPECT_EQ(m.Drive.Deleted->ChildCount(), deleted);

    m.Drive.AddTreeHeaderSections(tree);
    ASSERT_EQ(tree.Sections.size(), 9u);
    // The extra parentheses are needed: without them the preprocessor would split the macro's
    // arguments at the commas inside the braces.
    EXPECT_EQ(tree.Sections[3], (THeaderSection{"MFT entry", 60, TSectionKind::Number, true}));
    EXPECT_EQ(tree.Sections[8], (THeaderSection{"Location", 400, TSectionKind::Text, false}));
    // Compares the start of the header, which holds the name column of 28 characters and the size
    // column of 8; the columns after them are not tested here.
    EXPECT_EQ(m.Drive.GetFileListHeader().substr(0, 36), "Name                        Size    ");

    const auto items = RootItems(m);
    auto row = TTreeViewDouble::NewRow();
    ItemAs<TNTFSFile>(items, "frag.bin")->UpdateTreeItem(*row);
    EXPECT_EQ(row->Cell(0), "frag.bin");
    // The size is 24476 bytes: five whole clusters of 4096 (20480) and 3996 bytes in a sixth. The
    // tests that patch this file rely on that partly filled last cluster.
    EXPECT_EQ(row->Cell(1), "24476");
    EXPECT_EQ(row->Cell(3), std::to_string(ItemAs<TNTFSFile>(items, "frag.bin")->MFTfileRef));
    EXPECT_EQ(row->Cell(4), "");  // live: no condition
    EXPECT_EQ(row->Cell(2).size(), 16u);  // dd.mm.yyyy hh:nn
}

// Runs each TEST_P above once per cluster size; the lambda turns the size into a readable suffix
// such as "c4096".
INSTANTIATE_TEST_SUITE_P(ClusterSizes, NtfsImages, ::testing::Values(512u, 4096u, 65536u),
                         [](const auto& Info) { return "c" + std::to_string(Info.param); });

TEST(NtfsSave, CompressedStoredFormWithoutDecompression) {
    const TNtfsImage& img = StandardNtfsImage(4096);
    REQUIRE_IMAGE(img);
    TMounted m(OpenImage(img.Path));
    ASSERT_TRUE(m.Mounted);
    const auto items = RootItems(m);
    auto* f = ItemAs<TNTFSFile>(items, "comp/c.txt");
    ASSERT_NE(f, nullptr);
    test_support::TTempDir dir;
    // The switch is process-wide. It is put back before the result is asserted, because a failing
    // ASSERT leaves the function at once and would keep decompression off for the tests that
    // follow.
    DecompressionBound = false;
    const bool ok = f->SaveTo(dir.Path());
    DecompressionBound = true;
    ASSERT_TRUE(ok);
    // The stored form is saved under a name of its own, so it cannot be taken for the readable
    // file.
    EXPECT_FALSE(std::filesystem::exists(dir / "c.txt"));
    const std::string stored = ReadWhole(dir / "c.txt.$compressed");
    EXPECT_EQ(stored.size(), f->Size);
    EXPECT_NE(stored, img.File("comp/c.txt")->Content);
    // The second unit does not compress: it is stored as it is.
    EXPECT_TRUE(stored.substr(70000, 60000) == img.File("comp/c.txt")->Content.substr(70000, 60000));
    // A compression unit is 16 clusters of 4096, or 65536 bytes. Bytes 0 to 59999 lie in the first
    // unit, and bytes 70000 to 129999 lie in the second, which runs from 65536 to 131071.
    EXPECT_FALSE(stored.substr(0, 60000) == img.File("comp/c.txt")->Content.substr(0, 60000));
}

// ---- Damaged copies

std::string ImageBytes(uint32_t ClusterSize) { return ReadWhole(StandardNtfsImage(ClusterSize).Path); }

// Byte offset of MFT record Number in an image (found by its number field).
size_t RecordOffset(const std::string& Img, uint32_t Number) {
    // Steps by 512 bytes because a record starts on a sector. The number is at offset 44, away
    // from the last two bytes of the sector, so it reads correctly without undoing the update
    // sequence. The first match wins when a record also has a copy further on, and records not in
    // use are found too. Without a match the result is npos.
    for (size_t off = 0; off + 1024 <= Img.size(); off += 512)
        if (std::memcmp(Img.data() + off, "FILE", 4) == 0 && LoadU32(TBytes(reinterpret_cast<const uint8_t*>(Img.data()) + off, 1024), 44) == Number &&
            off / 512 > 0)
            return off;
    return std::string::npos;
}

// Mounts, lists everything, finds deleted items and saves every file.
void ExerciseAll(std::string Bytes) {
    // Asserts nothing itself. A refused mount is a valid end, and so is a save that fails; the
    // test is that each step returns without a crash or an endless loop.
    TMounted m(std::make_unique<TMemoryDevice>(std::move(Bytes)));
    if (!m.Mounted) return;
    std::map<std::string, uint64_t> list;
    std::map<std::string, TCustomItem*> items;
    Walk(*m.Drive.Root, "", list, &items);
    m.Drive.FindDeleted(nullptr);
    // The live and the deleted items go into the same map, so where two share a path only the
    // deleted one is saved below.
    Walk(*m.Drive.Deleted, "", list, &items);
    test_support::TTempDir dir;
    SaveContext.IgnoreErrors = true;
    for (auto& [p, it] : items)
        if (auto* f = dynamic_cast<TNTFSFile*>(it)) {
            // A damaged size field can claim any length, so files of 4 MiB or more are not saved.
            // This keeps the time and the disk space of the test bounded.
            if (f->Size < (4u << 20)) f->SaveTo(dir.Path());
        }
    SaveContext.IgnoreErrors = false;
}

TEST(NtfsDamage, RandomBytesInTheMftEndCleanly) {
    const TNtfsImage& img = StandardNtfsImage(4096);
    REQUIRE_IMAGE(img);
    const std::string clean = ImageBytes(4096);
    const size_t mft = RecordOffset(clean, 0);
    ASSERT_NE(mft, std::string::npos);
    // A xorshift generator with a fixed, non-zero start: each run makes the same damage, so a
    // failing round can be repeated. The state is carried from round to round, which gives each
    // round other bytes. Zero would stay zero for good.
    uint64_t x = 12345;
    for (int round = 0; round < 12; ++round) {
        std::string bad = clean;
        for (int k = 0; k < 400; ++k) {
            x ^= x << 13;
            x ^= x >> 7;
            x ^= x << 17;
            // The first 16 records hold the volume's own files. They are spared so that the volume
            // still mounts and the damage reaches the folder and file code. The sum counts on the
            // MFT lying in one piece from record 0.
            const size_t at = mft + 1024 * 16 + (x % (1024 * 120));  // records 16 .. 135
            bad[at] = static_cast<char>(x >> 32);
        }
        SCOPED_TRACE(round);
        ExerciseAll(bad);
    }
}

TEST(NtfsDamage, HostileFieldsEndCleanly) {
    const TNtfsImage& img = StandardNtfsImage(4096);
    REQUIRE_IMAGE(img);
    const std::string clean = ImageBytes(4096);
    const size_t mft = RecordOffset(clean, 0);
    ASSERT_NE(mft, std::string::npos);
    // Fields of every user record set to extreme values, one kind at a time.
    const std::pair<int, uint64_t> fields[] = {
        {4, 0xFFFF}, {6, 0xFFFF}, {6, 0}, {6, 1}, {20, 0xFFFF}, {20, 1020},  // header
    };
    for (auto [offset, value] : fields) {
        std::string bad = clean;
        // Records are taken to follow one another at 1024 bytes from record 0. The value is
        // written to both bytes of the field, low byte first.
        for (uint32_t n = 16; n < 120; ++n) {
            const size_t r = mft + size_t(n) * 1024;
            for (int i = 0; i < 2; ++i) bad[r + offset + i] = static_cast<char>(value >> (8 * i));
        }
        SCOPED_TRACE(offset);
        ExerciseAll(bad);
    }
    // Attribute lengths and run lists: every byte value at the first attribute's fields.
    for (int field : {4, 5, 6, 8, 9, 10, 16, 20, 32, 40, 48, 64, 65, 66, 72, 73}) {
        std::string bad = clean;
        for (uint32_t n = 16; n < 120; ++n) {
            const size_t r = mft + size_t(n) * 1024;
            const uint16_t first = static_cast<uint8_t>(bad[r + 20]) | (static_cast<uint8_t>(bad[r + 21]) << 8);
            // A first attribute that starts this late leaves no room for the fields patched below,
            // so the record is left alone.
            if (first > 900) continue;
            // The second attribute (the file name) and the third (data or index root).
            size_t a = r + first;
            for (int hop = 0; hop < 2; ++hop) {
                const uint32_t len = LoadU32(TBytes(reinterpret_cast<const uint8_t*>(bad.data()) + a, 8), 4);
                // Stops on a length that cannot be followed: zero would never advance, and a large
                // one would leave the record. The patch then goes to the attribute reached so far.
                if (len == 0 || len > 1024 || a + len >= r + 1000) break;
                a += len;
            }
            // The value depends on the record, so one pass tries many: 0xEF for record 16 down to
            // 0x88 for record 119. They all have the top bit set, which makes a length very large
            // and a signed byte negative. The bound keeps the write inside this record.
            if (a + field < r + 1020) bad[a + field] = static_cast<char>(0xFF - (n & 0x7F));
        }
        SCOPED_TRACE(field);
        ExerciseAll(bad);
    }
}

// ---- Mount geometry

std::string SmallImage() { return ImageBytes(4096); }

TEST(NtfsMount, GeometryChecksAndCorrections) {
    const TNtfsImage& img = StandardNtfsImage(4096);
    REQUIRE_IMAGE(img);
    const std::string clean = SmallImage();
    // Gives a copy of the image with the W low bytes of V written at offset At, low byte first.
    // The image itself is never changed, so the cases do not affect each other.
    auto with = [&](size_t At, uint64_t V, int W) {
        std::string b = clean;
        for (int i = 0; i < W; ++i) b[At + i] = static_cast<char>(V >> (8 * i));
        return b;
    };
    {
        TMounted m(std::make_unique<TMemoryDevice>(with(11, 4096, 2)));
        EXPECT_FALSE(m.Mounted);  // silent: not corrected
        EXPECT_TRUE(m.Drive.Flags & dfNotMounted);
    }
    {
        // Answered Yes: read as 512-byte sectors.
        testing::TDeviceGlobals g;
        auto dev = std::make_unique<TMemoryDevice>(with(11, 4096, 2));
        // Mounted by hand and not through TMounted, which mounts silently: here the question must
        // be asked so that the prepared answer can be given. The correction is then looked for in
        // the boot sector the drive holds in memory.
        TNTFSdrive d;
        d.Device = dev.get();
        g.Boxes.Answers = {IDYES};
        EXPECT_TRUE(d.MountDrive(false, false));
        EXPECT_EQ(LoadU16(d.BootSector, 11), 512);
        EXPECT_EQ(g.Boxes.Texts.size(), 1u);
    }
    struct {
        uint32_t Value;
        uint32_t Expect;
    } records[] = {{0xF6, 1024}, {0xE0, 1024}, {0xF4, 4096}};
    // The field is a signed byte when it is negative, and the record size is then two to that
    // power: 0xF6 is -10, giving 1024, and 0xF4 is -12, giving 4096. 0xE0 is -32; two to the 32nd
    // is no usable record size, and 1024 is taken instead. The geometry alone is checked, as
    // records of a changed size need not read.
    for (auto c : records) {
        TMounted m(std::make_unique<TMemoryDevice>(with(64, c.Value, 4)));
        EXPECT_EQ(m.Drive.BytesPerFileRecord, c.Expect) << c.Value;
    }
    {
        // 2 clusters of 8 sectors: 8192 bytes, within the cap (the records then do not read).
        TMounted m(std::make_unique<TMemoryDevice>(with(64, 2, 4)));
        EXPECT_EQ(m.Drive.BytesPerFileRecord, 8192u);
    }
    {
        // A record size above the cap is refused like a zero one, silently.
        TMounted m(std::make_unique<TMemoryDevice>(with(64, 127, 4)));
        // 127 clusters of 4096 bytes would be a record of 520192 bytes. Besides the refusal, the
        // geometry must be back at zero, so that nothing later computes with half of it.
        EXPECT_FALSE(m.Mounted);
        EXPECT_EQ(m.Drive.BytesPerCluster, 0u);
    }
    {
        TMounted m(std::make_unique<TMemoryDevice>(with(68, 0xEE, 4)));
        EXPECT_EQ(m.Drive.BytesPerIndexBlock, 4096u);  // 2^18 is more than 2^16: one cluster
    }
    {
        // Zero sectors per cluster and a non-strict mount: no geometry, so no forced success.
        TMounted m(std::make_unique<TMemoryDevice>(with(13, 0, 1)));
        EXPECT_FALSE(m.Mounted);
        EXPECT_EQ(m.Drive.BytesPerCluster, 0u);
    }
}

TEST(NtfsMount, BitmapRulesAndStrictMounts) {
    const TNtfsImage& img = StandardNtfsImage(4096);
    REQUIRE_IMAGE(img);
    const std::string clean = SmallImage();
    {
        TMounted m(std::make_unique<TMemoryDevice>(clean), true);
        EXPECT_TRUE(m.Mounted);
        EXPECT_FALSE(m.Drive.Bitmap.empty());
        EXPECT_TRUE(m.Drive.BadClusAttr);
        EXPECT_TRUE(m.Drive.ClusterInUse(0));
        // A cluster number far past the volume must be answered with no, without indexing the
        // bitmap beyond its end.
        EXPECT_FALSE(m.Drive.ClusterInUse(uint64_t(1) << 35));
    }
    // TotalSectors doubled in the boot sector: the bitmap no longer fits the
    // cluster count, and the device is smaller than the volume (corrected only when asked).
    std::string big = clean;
    const uint64_t total = LoadU64(TBytes(reinterpret_cast<const uint8_t*>(big.data()), 512), 40);
    for (int i = 0; i < 8; ++i) big[40 + i] = static_cast<char>((total * 2) >> (8 * i));
    // The image grows together with the claimed size. The added half reads as zeros, so the misfit
    // is between the bitmap and the cluster count.
    big.resize(big.size() * 2, '\0');
    {
        TMounted m(std::make_unique<TMemoryDevice>(big), true);
        EXPECT_TRUE(m.Drive.Bitmap.empty());
        EXPECT_FALSE(m.Mounted);
    }
    {
        // The same bytes as above with Strict off: the missing bitmap alone does not stop an
        // ordinary mount.
        TMounted m(std::make_unique<TMemoryDevice>(big), false);
        EXPECT_TRUE(m.Mounted);
    }
}

// ---- The raw encrypted-file export

// The export as the layout table gives it, written here without the engine's helpers.
std::string IndependentEfsExport(const std::string& Efs, const std::string& Stored, uint64_t Size) {
    std::string o;
    // Numbers are appended low byte first whatever the byte order of the machine, so that the
    // expected bytes do not depend on it.
    auto u32 = [&](uint32_t v) {
        for (int i = 0; i < 4; ++i) o.push_back(static_cast<char>(v >> (8 * i)));
    };
    auto u16 = [&](uint16_t v) {
        o.push_back(static_cast<char>(v));
        o.push_back(static_cast<char>(v >> 8));
    };
    // Each character becomes a 16-bit unit, so "ROBS" takes eight bytes. No terminator is written.
    auto wide = [&](const char* s) {
        for (; *s; ++s) u16(static_cast<uint8_t>(*s));
    };
    auto zeros = [&](size_t n) { o.append(n, '\0'); };
    u32(0x100), wide("ROBS"), zeros(8);
    // The leading 30 is the length of this block with the number itself included: 4 + 8 + 12 + 4 +
    // 2. The 2 before the last bytes is the length of the stream name that follows.
    u32(30), wide("NTFS"), zeros(12), u32(2), o.push_back('\x10'), o.push_back('\x19');
    // Counts itself too: 4 for the length, 8 for the tag and 4 for the zero make the 16 added to
    // the data.
    u32(static_cast<uint32_t>(Efs.size() + 16)), wide("GURE"), u32(0);
    o += Efs;
    // Again a whole block: 4 + 8 + 12 + 4 and 14 bytes of name, as "::$DATA" has seven characters
    // of two bytes, make 42.
    u32(42), wide("NTFS"), zeros(12), u32(14), wide("::$DATA");
    for (size_t at = 0, n = 0; at < Stored.size(); at += 65536, ++n) {
        const size_t len = std::min<size_t>(65536, Stored.size() - at);
        // The part of the chunk that belongs to the file, without the rest of its last cluster.
        // For 24476 bytes stored in 24576, the one chunk has len 24576 and within 24476. A chunk
        // that starts at or after Size has none, and the test before the subtraction keeps it from
        // wrapping.
        const uint32_t within = at < Size ? static_cast<uint32_t>(std::min<uint64_t>(len, Size - at)) : 0;
        // 470 is what stands before the data: 24 bytes on this line, 24 on the next and 422 zeros.
        // The 454 that follows is the same without the first 16 bytes. The zero, the number n and
        // the zero together read as one 64-bit value of n times 65536, the chunk's start.
        u32(static_cast<uint32_t>(len + 470)), wide("GURE"), u32(0), u16(0), u32(static_cast<uint32_t>(n)), u16(0);
        u32(454), u32(within), u32(within), u32(0x10100000), u32(0x00010109), u32(static_cast<uint32_t>(len));
        zeros(422);
        o += Stored.substr(at, len);
    }
    return o;
}

// Writes Record (a FILE record or an INDX block, fixed up in memory) back with its update sequence.
void StoreRecord(std::string& Img, size_t At, std::vector<uint8_t> Record) {
    // Does the reverse of ApplyFixups. Record must have been fixed up before, or the sequence
    // number would be saved as if it were data. It is passed by value, so the caller's copy stays
    // editable.
    const uint16_t usaOff = LoadU16(Record, 4), count = LoadU16(Record, 6);
    const uint16_t usn = LoadU16(Record, usaOff);
    for (uint16_t i = 1; i < count; ++i) {
        // The last two bytes of each sector move into the array at the head, and the sequence
        // number takes their place, because a reader compares them with it. For a record of 1024
        // bytes with a count of 3, these are bytes 510 and 1022.
        const size_t end = i * 512u - 2;
        Record[usaOff + 2 * i] = Record[end];
        Record[usaOff + 2 * i + 1] = Record[end + 1];
        Record[end] = static_cast<uint8_t>(usn);
        Record[end + 1] = static_cast<uint8_t>(usn >> 8);
    }
    std::memcpy(Img.data() + At, Record.data(), Record.size());
}

TEST(NtfsEncrypted, RawExportLayoutAndKeptExport) {
    const TNtfsImage& img = StandardNtfsImage(4096);
    REQUIRE_IMAGE(img);
    std::string bytes = ImageBytes(4096);
    // Find the records of frag.bin (one stored chunk, short of its allocation)
    // and sparse.bin (sixteen chunks) and give each an "$EFS" stream.
    uint32_t numbers[2] = {0, 0};
    {
        TMounted m(std::make_unique<TMemoryDevice>(bytes));
        ASSERT_TRUE(m.Mounted);
        std::map<std::string, uint64_t> list;
        std::map<std::string, TCustomItem*> items;
        Walk(*m.Drive.Root, "", list, &items);
        // Only the record numbers leave this block. The item pointers end with the mount, and the
        // bytes are patched afterwards.
        numbers[0] = static_cast<uint32_t>(ItemAs<TNTFSFile>(items, "frag.bin")->MFTfileRef);
        numbers[1] = static_cast<uint32_t>(ItemAs<TNTFSFile>(items, "sparse.bin")->MFTfileRef);
    }
    std::string efs(200, '\0');
    for (size_t i = 4; i < efs.size(); ++i) efs[i] = static_cast<char>(i * 7);
    // The stream starts with its own length as a 32-bit number. 200 fits into the lowest byte, and
    // the three above it are zero because the pattern starts at byte 4.
    efs[0] = static_cast<char>(200);
    for (uint32_t n : numbers) {
        const size_t at = RecordOffset(bytes, n);
        ASSERT_NE(at, std::string::npos);
        std::vector<uint8_t> rec(bytes.begin() + at, bytes.begin() + at + 1024);
        ApplyFixups(rec, rec.size());
        if (n == numbers[0]) {
            // frag.bin's data claims 64 MiB allocated: the export still ends
            // with its last cluster (it read past its runs and failed).
            const TNtfsAttr data = FindAttributeInRecord(rec, AttrData, 0, u"");
            ASSERT_TRUE(data && data.NonResident());
            for (int i = 0; i < 8; ++i) rec[data.Offset + 40 + i] = static_cast<uint8_t>((64ull << 20) >> (8 * i));
        }
        // Append a resident 0x100 attribute named "$EFS" where the end marker was.
        size_t end = LoadU16(rec, 20);
        while (LoadU32(rec, end) != AttrEnd) end += LoadU32(rec, end + 4);
        // 24 bytes of header, 8 for the four characters of the name and 200 of value: 232, which
        // is a multiple of 8 as an attribute's length has to be.
        const uint32_t len = 24 + 8 + 200;
        ASSERT_LT(end + len + 8, 1024u);
        std::vector<uint8_t> a(len, 0);
        auto put = [&](size_t o, uint64_t v, int w) {
            for (int i = 0; i < w; ++i) a[o + i] = static_cast<uint8_t>(v >> (8 * i));
        };
        // In order: type, whole length, name length in characters, name offset 24, value length
        // 200 and value offset 32. The non-resident flag at offset 8 stays zero, so the value lies
        // in the record itself.
        put(0, AttrLoggedUtilityStream, 4), put(4, len, 4), put(9, 4, 1), put(10, 24, 2), put(16, 200, 4), put(20, 32, 2);
        for (int i = 0; i < 4; ++i) put(24 + 2 * i, static_cast<uint8_t>("$EFS"[i]), 2);
        std::memcpy(a.data() + 32, efs.data(), efs.size());
        std::memcpy(rec.data() + end, a.data(), len);
        // The marker that ended the record was overwritten by the new attribute, so a new one goes
        // behind it. Without it a reader would run into leftover bytes.
        for (int i = 0; i < 4; ++i) rec[end + len + i] = 0xFF;
        StoreRecord(bytes, at, rec);
    }
    TMounted m(std::make_unique<TMemoryDevice>(bytes));
    ASSERT_TRUE(m.Mounted);
    std::map<std::string, uint64_t> list;
    std::map<std::string, TCustomItem*> items;
    Walk(*m.Drive.Root, "", list, &items);
    test_support::TTempDir dir;
    for (const char* p : {"frag.bin", "sparse.bin"}) {
        SCOPED_TRACE(p);
        auto* f = ItemAs<TNTFSFile>(items, p);
        ASSERT_NE(f, nullptr);
        // The patch does not write this bit anywhere, so the drive has to derive it from the
        // presence of the "$EFS" stream.
        EXPECT_TRUE(f->Attributes & 0x4000);
        ASSERT_TRUE(f->SaveTo(dir.Path()));
        // Without raw import functions the export stays as the saved form.
        EXPECT_FALSE(std::filesystem::exists(dir / p));
        const std::string got = ReadWhole(dir / (std::string(p) + ".$efs"));
        const std::string& content = img.File(p)->Content;
        // Rounds up to whole clusters: 24476 becomes 24576. For frag.bin this is the true
        // allocation and not the 64 MiB its record claims, so the expected export ends with the
        // last real cluster.
        const uint64_t allocated = (content.size() + 4095) / 4096 * 4096;
        std::string stored = content;
        stored.resize(allocated, '\0');  // the rest of the last cluster as on the disk
        EXPECT_TRUE(got == IndependentEfsExport(efs, stored, content.size())) << got.size();
    }
}

// The cluster of a file's data at Vcn, and its record number.
struct TFileSpot {
    uint64_t Record = 0;
    // Stays -1 when the path, the record or a run for the cluster is not found. Callers that go on
    // to use the value first ask for more than zero.
    int64_t Lcn = -1;
};
TFileSpot SpotOf(const std::string& Bytes, const std::string& Path, uint64_t Vcn, uint32_t Type = AttrData,
                 std::u16string_view Name = u"") {
    // Mounts a private copy, so the caller may change its bytes afterwards. For a folder without
    // the wanted attribute the record number is still given and Lcn stays -1, which is enough for
    // callers that need the number alone.
    TMounted m(std::make_unique<TMemoryDevice>(Bytes));
    const auto items = RootItems(m);
    TFileSpot spot;
    auto it = items.find(Path);
    if (it == items.end()) return spot;
    if (auto* f = dynamic_cast<TNTFSFile*>(it->second)) spot.Record = f->MFTfileRef;
    if (auto* d = dynamic_cast<TNTFSDirectory*>(it->second)) spot.Record = d->MFTfileRef;
    // The second buffer is for an attribute that lies in another record than the file's own. Both
    // are kept until the run has been looked up.
    TRecordBuffer rec = m.Drive.NewRecordBuffer(), ext = m.Drive.NewRecordBuffer();
    if (!m.Drive.ReadFileRecord(spot.Record, rec.data(), 0)) return spot;
    TRunHit h;
    const TNtfsAttr a = m.Drive.FindAttribute(rec, Type, 0, Vcn, ext, 0, Name);
    if (FindRun(a, Vcn, h)) spot.Lcn = h.Lcn;
    return spot;
}

TEST(NtfsSave, ReadErrorsFailTheSaveOrAreFilled) {
    const TNtfsImage& img = StandardNtfsImage(4096);
    REQUIRE_IMAGE(img);
    const std::string bytes = ImageBytes(4096);
    const TFileSpot spot = SpotOf(bytes, "frag.bin", 2);
    ASSERT_GT(spot.Lcn, 0);
    for (int answer : {TRetryAbortIgnoreDlg::Abort, TRetryAbortIgnoreDlg::Ignore}) {
        SCOPED_TRACE(answer);
        struct TBadDevice : TMemoryDevice {
            using TMemoryDevice::TMemoryDevice;
            bool ReadRaw(uint32_t Count, void* Buffer, uint64_t LBA) override {
                // A request that touches the bad sector fails as a whole, also when its other
                // sectors are good. Getting the rest of the file therefore needs smaller reads
                // around the sector.
                if (LBA <= BadSector && BadSector < LBA + Count) return false;
                return TMemoryDevice::ReadRaw(Count, Buffer, LBA);
            }
            uint64_t BadSector = 0;
        };
        auto dev = std::make_unique<TBadDevice>(bytes);
        // Set before the mount, because the default of 0 would make the boot sector unreadable.
        // Eight sectors make a cluster, so this is the fourth sector of the file's cluster 2.
        dev->BadSector = uint64_t(spot.Lcn) * 8 + 3;
        TMounted m(std::move(dev));
        ASSERT_TRUE(m.Mounted);
        m.Globals.Retry.Answers = {answer};
        SaveContext.IgnoreErrors = true;
        const auto items = RootItems(m);
        test_support::TTempDir dir;
        const bool ok = ItemAs<TNTFSFile>(items, "frag.bin")->SaveTo(dir.Path());
        SaveContext.IgnoreErrors = false;
        // One bad sector must lead to one question, and not to one for each smaller read that is
        // tried around it.
        EXPECT_EQ(m.Globals.Retry.Texts.size(), 1u);
        const std::string saved = ReadWhole(dir / "frag.bin");
        const std::string& src = img.File("frag.bin")->Content;
        if (answer == TRetryAbortIgnoreDlg::Abort) {
            EXPECT_FALSE(ok);
            EXPECT_LT(saved.size(), src.size());
        } else {
            // The unreadable sector is filled; everything else is the file.
            EXPECT_TRUE(ok);
            ASSERT_EQ(saved.size(), src.size());
            // The same sector seen from the file: two clusters and three sectors, 8192 + 1536 =
            // 9728. Just the 512 bytes from there may differ; the test does not say what they are
            // filled with, only that they are not the source.
            const size_t bad = 2 * 4096 + 3 * 512;
            EXPECT_TRUE(saved.substr(0, bad) == src.substr(0, bad));
            EXPECT_TRUE(saved.substr(bad + 512) == src.substr(bad + 512));
            EXPECT_FALSE(saved.substr(bad, 512) == src.substr(bad, 512));
        }
    }
}

TEST(NtfsSave, TruncatedRunListIsNoSuccess) {
    const TNtfsImage& img = StandardNtfsImage(4096);
    REQUIRE_IMAGE(img);
    for (const char* p : {"frag.bin", "comp/c.txt"}) {
        SCOPED_TRACE(p);
        std::string bytes = ImageBytes(4096);
        const TFileSpot spot = SpotOf(bytes, p, 0);
        const size_t at = RecordOffset(bytes, static_cast<uint32_t>(spot.Record));
        ASSERT_NE(at, std::string::npos);
        std::vector<uint8_t> rec(bytes.begin() + at, bytes.begin() + at + 1024);
        ApplyFixups(rec, rec.size());
        const TNtfsAttr data = FindAttributeInRecord(rec, AttrData, 0, u"");
        ASSERT_TRUE(data && data.NonResident());
        // End the run list after its first entry.
        const size_t runs = data.Offset + data.RunListOffset();
        // A zero byte ends a run list, so writing it where the second entry began leaves one run.
        // The sizes in the attribute still claim the whole file, and the save has to notice that
        // the runs do not reach that far.
        rec[runs + RunEntrySize(TBytes(rec).subspan(runs))] = 0;
        StoreRecord(bytes, at, rec);
        TMounted m(std::make_unique<TMemoryDevice>(bytes));
        ASSERT_TRUE(m.Mounted);
        const auto items = RootItems(m);
        test_support::TTempDir dir;
        SaveContext.IgnoreErrors = true;
        // Ignoring errors does not turn this into a success: clusters without a run are not a read
        // error that can be passed over.
        EXPECT_FALSE(ItemAs<TNTFSFile>(items, p)->SaveTo(dir.Path()));
        SaveContext.IgnoreErrors = false;
    }
}

TEST(NtfsFolders, IndexBlockCycleEnds) {
    const TNtfsImage& img = StandardNtfsImage(4096);
    REQUIRE_IMAGE(img);
    std::string bytes = ImageBytes(4096);
    const TFileSpot spot = SpotOf(bytes, "many", 0, AttrIndexAllocation, NameI30);
    ASSERT_GT(spot.Lcn, 0);
    const size_t at = size_t(spot.Lcn) * 4096;
    std::vector<uint8_t> block(bytes.begin() + at, bytes.begin() + at + 4096);
    ASSERT_TRUE(HasSignature(block, "INDX"));
    ApplyFixups(block, block.size());
    // Every entry of block 0 points back to block 0 as its sub-node.
    uint64_t off = 24 + LoadU32(block, 24);
    TIndexEntry e;
    int changed = 0;
    while (ParseIndexEntry(block, off, e) && !(e.Flags & IndexEntryLast)) {
        block[off + 12] |= IndexEntrySubNode;
        // The cluster number of a sub-node is the last eight bytes of an entry. The entry is not
        // made longer, so the number overwrites what stood there, which can be the end of a name.
        // This is why the test below asks for a range and not for the full listing.
        std::memset(block.data() + off + e.Length - 8, 0, 8);
        off += e.Length;
        ++changed;
    }
    ASSERT_GT(changed, 10);
    StoreRecord(bytes, at, block);
    TMounted m(std::make_unique<TMemoryDevice>(bytes));
    ASSERT_TRUE(m.Mounted);
    const auto items = RootItems(m);
    int many = 0;
    // Folders have no trailing slash in this map, so "many" itself is not counted. Paths are
    // unique keys, so the count cannot show repeated entries; what matters most is that the
    // reading comes to an end.
    for (auto& [p, i] : items) many += p.rfind("many/", 0) == 0;
    EXPECT_GT(many, 10);
    EXPECT_LE(many, testing::NtfsManyFiles);
}

// The offset in Img of the index entry named Name in record Record's index root.
size_t IndexRootEntry(const std::string& Img, uint64_t Record, const std::u16string& Name) {
    const size_t rec = RecordOffset(Img, static_cast<uint32_t>(Record));
    if (rec == std::string::npos) return rec;
    // The key is the start of a stored name as it lies on disk: its length in characters, its
    // namespace and the 16-bit characters. The namespace is not known beforehand, so all four
    // values are tried.
    std::string key(2, '\0');
    key[0] = static_cast<char>(Name.size());
    for (char16_t c : Name) key += {static_cast<char>(c & 0xFF), static_cast<char>(c >> 8)};
    for (char ns = 0; ns < 4; ++ns) {
        key[1] = ns;
        const size_t at = Img.find(key, rec);
        // In an index entry the name value starts at 16, and the length byte stands at 64 within
        // it, so the entry begins 80 bytes before the match. A match beyond the record's 1024
        // bytes belongs to something else and is not taken.
        if (at != std::string::npos && at < rec + 1024) return at - 16 - 64;
    }
    return std::string::npos;
}

TEST(NtfsFolders, EntriesNamingTheFolderOrOneAboveAreLeftOut) {
    const TNtfsImage& img = StandardNtfsImage(4096);
    REQUIRE_IMAGE(img);
    const std::string clean = ImageBytes(4096);
    const uint64_t keep = SpotOf(clean, "keep", 0).Record, sub = SpotOf(clean, "keep/sub", 0).Record;
    // Numbers below 16 are the volume's own files. The check also catches a path that was not
    // found, for which SpotOf gives 0.
    ASSERT_GE(keep, 16u);
    ASSERT_GE(sub, 16u);
    const struct {
        const char* Name;
        uint64_t InRecord;
        std::u16string Entry;
    } cases[] = {{"keep/sub names keep itself", keep, u"sub"}, {"keep/sub/stay.txt names keep", sub, u"stay.txt"}};
    for (const auto& t : cases) {
        SCOPED_TRACE(t.Name);
        std::string bytes = clean;
        const size_t at = IndexRootEntry(bytes, t.InRecord, t.Entry);
        ASSERT_NE(at, std::string::npos);
        // The record number and the directory flag of the entry's name; no
        // byte of a sector's update sequence is touched.
        for (size_t p : {at, at + 5, at + 16 + 59}) ASSERT_LT(p % 512, 510u);
        // Six bytes hold the record number; the two above them hold the sequence number and are
        // left as they are.
        for (int i = 0; i < 6; ++i) bytes[at + i] = static_cast<char>(keep >> (8 * i));
        bytes[at + 16 + 59] |= 0x10;
        TMounted m(std::make_unique<TMemoryDevice>(bytes));
        ASSERT_TRUE(m.Mounted);
        ChildFilter = {0, 0, 1};
        std::set<std::string> paths;
        size_t seen = 0;
        m.Drive.Root->ForEachChild(
            [&](TCustomItem& Item, void*) {
                paths.insert(Item.GetPath() + "\\" + Item.GetName());
                // Returning false stops the walk. If a folder did contain itself, the test would
                // end after 5000 items and fail on the checks below instead of running on.
                return ++seen < 5000;
            },
            nullptr);
        EXPECT_EQ(seen, paths.size());
        size_t underKeep = 0;
        for (const auto& p : paths) underKeep += p.find("\\keep\\") != std::string::npos;
        // In the first case the entry in keep is dropped and nothing remains below it. In the
        // second, sub stays and its own entry is dropped, which leaves one path. Following the
        // loop would give more, such as keep inside keep.
        EXPECT_LE(underKeep, 1u);
        EXPECT_EQ(std::count_if(paths.begin(), paths.end(),
                                [](const std::string& p) { return p.ends_with("\\few\\two.txt"); }),
                  1);
    }
}

TEST(NtfsDeleted, MftBitmapIsSizedByTheVolume) {
    const TNtfsImage& img = StandardNtfsImage(4096);
    REQUIRE_IMAGE(img);
    std::string bytes = ImageBytes(4096);
    // The $MFT record's bitmap claims 200 MiB.
    const size_t rec = RecordOffset(bytes, 0);
    ASSERT_NE(rec, std::string::npos);
    const TBytes r(reinterpret_cast<const uint8_t*>(bytes.data()) + rec, 1024);
    size_t at = LoadU16(r, 20);
    while (at + 48 < 1024 && LoadU32(r, at) != AttrBitmap && LoadU32(r, at + 4) != 0) at += LoadU32(r, at + 4);
    ASSERT_EQ(LoadU32(r, at), AttrBitmap);
    ASSERT_EQ(r[at + 8], 1);  // non-resident
    // The field is written straight into the stored record, without undoing the update sequence,
    // so it must not touch the last two bytes of a sector. It is aligned to 8 bytes, so testing
    // its last byte is enough.
    ASSERT_LT((rec + at + 47) % 512, 510u);
    for (int i = 0; i < 8; ++i) bytes[rec + at + 40 + i] = static_cast<char>((200ull << 20) >> (8 * i));
    test_support::TTempDir dir;
    TDebugBox box;
    DebugBoxInstance = &box;
    DebugLevel = 1;
    box.OpenLogFile(dir / "log.txt");
    {
        TMounted m(std::make_unique<TMemoryDevice>(bytes));
        ASSERT_TRUE(m.Mounted);
        m.Drive.FindDeleted(nullptr);
        EXPECT_GT(m.Drive.Deleted->ChildCount(), 0u);
        // One bit for each record the volume could hold at most, rounded up to bytes: 1001 records
        // need 126. The log line must show this figure and not the 200 MiB claimed.
        const uint64_t records = m.Drive.CountOfClusters * m.Drive.BytesPerCluster / m.Drive.BytesPerFileRecord;
        // Detached before the log is read and before the box goes out of scope, since the global
        // would otherwise point at a destroyed object.
        DebugBoxInstance = nullptr;
        EXPECT_NE(ReadWhole(dir / "log.txt").find(Format("AttributeBitmap size: %d bytes", (records + 7) / 8)),
                  std::string::npos);
    }
}

// Counts what is read from it, and stops the test (with an exception no
// engine handler takes) once more than Budget bytes were asked for.
struct TBudgetDevice : TCountingDevice {
    // Not derived from std::exception, so a handler for standard exceptions lets it pass up to the
    // test.
    struct TOverBudget {};
    TBudgetDevice(std::string Bytes, uint64_t Budget) : TCountingDevice(std::move(Bytes)), Budget(Budget) {}
    bool ReadRaw(uint32_t Count, void* Buffer, uint64_t LBA) override {
        // Tested before the read, against what was asked for so far. The request that crosses the
        // budget still goes through, and the next one throws.
        if (BytesRead > Budget) throw TOverBudget{};
        return TCountingDevice::ReadRaw(Count, Buffer, LBA);
    }
    uint64_t Budget;
};

// The $MFT record's own data extent is cut after record 15, and the record is
// given a list of ListBytes of entries that all name record Holder as the
// holder of the MFT's data. A list naming a record past the cut makes every
// record read past it a lookup through that list; the listing must still be
// the clean one, read from the MFT as it lies, with the list read once.
TEST(NtfsAttrList, ListsNamingOneRecordForTheMftEndWithTheListing) {
    const TNtfsImage& img = StandardNtfsImage(4096);
    REQUIRE_IMAGE(img);
    const std::string clean = ImageBytes(4096);
    std::map<std::string, uint64_t> cleanListing;
    size_t cleanDeleted = 0;
    uint64_t cleanRead = 0, listAt = 0;
    {
        auto counting = std::make_unique<TCountingDevice>(clean);
        // The device is moved into the mount, so a plain pointer is kept to read its counters; it
        // is valid as long as m is.
        TCountingDevice* dev = counting.get();
        TMounted m(std::move(counting));
        ASSERT_TRUE(m.Mounted);
        Walk(*m.Drive.Root, "", cleanListing);
        m.Drive.FindDeleted(nullptr);
        cleanDeleted = m.Drive.Deleted->ChildCount();
        cleanRead = dev->BytesRead;
        // 4 MiB of free clusters for the largest list.
        const uint64_t want = MaxAttrListBytes / 4096;
        // Counts free clusters in a row, and a used one sets the count back to zero. The list
        // needs 1024 of them: if they start at cluster 5000, the count reaches 1024 at 6023, and
        // 6023 - 1024 + 1 gives 5000 again.
        for (uint64_t lcn = 1, run = 0; lcn < m.Drive.CountOfClusters && !listAt; ++lcn) {
            run = m.Drive.ClusterInUse(lcn) ? 0 : run + 1;
            if (run == want) listAt = lcn - want + 1;
        }
    }
    ASSERT_GT(listAt, 0u);
    // The run written below stores its cluster in three signed bytes, so 2 to the 23rd or more
    // would read back as negative.
    ASSERT_LT(listAt, 1u << 23);
    const struct {
        uint32_t Holder;
        uint64_t ListBytes;
    } cases[] = {{0, MaxAttrListBytes}, {5, 4096}, {24, 4096}};
    for (const auto& t : cases) {
        SCOPED_TRACE("list naming record " + std::to_string(t.Holder));
        std::string bytes = clean;
        const uint64_t listClusters = t.ListBytes / 4096;
        // Entries of 32 bytes: 131072 of them in the largest list and 128 in the small ones. Each
        // gives the type, its length at 4, the name offset at 7 and the holding record from 16 on.
        // The first cluster at 8 stays zero, so all of them claim to start the data.
        for (uint64_t i = 0; i < t.ListBytes / 32; ++i) {
            char* e = bytes.data() + listAt * 4096 + i * 32;
            std::memset(e, 0, 32);
            e[0] = static_cast<char>(AttrData);
            e[4] = 32;
            e[7] = 26;
            for (int k = 0; k < 4; ++k) e[16 + k] = static_cast<char>(t.Holder >> (8 * k));
        }
        const size_t rec0 = RecordOffset(bytes, 0);
        ASSERT_NE(rec0, std::string::npos);
        std::vector<uint8_t> rec(bytes.begin() + rec0, bytes.begin() + rec0 + 1024);
        ApplyFixups(rec, rec.size());
        const TNtfsAttr data = FindAttributeInRecord(rec, AttrData, 0, u"");
        ASSERT_TRUE(data && data.NonResident());
        std::memset(rec.data() + data.Offset + 24, 0, 8);
        // The last cluster number of the extent becomes 3. Four clusters of four records each
        // leave records 0 to 15 inside it. The run list itself is not changed.
        rec[data.Offset + 24] = 3;
        size_t end = LoadU16(rec, 20);
        while (LoadU32(rec, end) != AttrEnd) end += LoadU32(rec, end + 4);
        ASSERT_LT(end + 72 + 8, 1000u);
        std::vector<uint8_t> a(72, 0);
        auto put = [&](size_t o, uint64_t v, int w) {
            for (int i = 0; i < w; ++i) a[o + i] = static_cast<uint8_t>(v >> (8 * i));
        };
        put(0, AttrAttributeList, 4), put(4, 72, 4), put(8, 1, 1), put(10, 64, 2), put(24, listClusters - 1, 8);
        put(32, 64, 2), put(40, t.ListBytes, 8), put(48, t.ListBytes, 8), put(56, t.ListBytes, 8);
        // The header byte 0x32 stands for two bytes of length and three of cluster number. With
        // the header that makes six bytes, and the zeros already in the buffer end the list.
        put(64, 0x32, 1), put(65, listClusters, 2), put(67, listAt, 3);
        std::memcpy(rec.data() + end, a.data(), a.size());
        std::memset(rec.data() + end + 72, 0xFF, 4);
        StoreRecord(bytes, rec0, rec);

        // The clean walk's reads, the list once and a margin.
        const uint64_t limit = 2 * cleanRead + 3 * t.ListBytes;
        std::map<std::string, uint64_t> listed;
        size_t deleted = 0;
        try {
            TMounted m(std::make_unique<TBudgetDevice>(bytes, limit));
            ASSERT_TRUE(m.Mounted);
            Walk(*m.Drive.Root, "", listed);
            m.Drive.FindDeleted(nullptr);
            deleted = m.Drive.Deleted->ChildCount();
        } catch (const TBudgetDevice::TOverBudget&) {
            ADD_FAILURE() << "more than " << limit << " bytes read";
            continue;
        }
        EXPECT_TRUE(listed == cleanListing) << listed.size() << " of " << cleanListing.size();
        EXPECT_EQ(deleted, cleanDeleted);
    }
}

// The MFT's data in two extents: record 0 keeps the runs of records 0 to 15,
// record 15 holds the rest, which is moved elsewhere (its old place zeroed);
// a resident list in record 0 names both. Only the runs followed through the
// list find the records past 15.
TEST(NtfsRecords, MftInTwoExtentsIsReadThroughItsList) {
    const TNtfsImage& img = StandardNtfsImage(4096);
    REQUIRE_IMAGE(img);
    const std::string clean = ImageBytes(4096);
    std::map<std::string, uint64_t> cleanListing;
    size_t cleanDeleted = 0;
    uint64_t mftLcn = 0, mftClusters = 0, moveTo = 0;
    {
        TMounted m(std::make_unique<TMemoryDevice>(clean));
        ASSERT_TRUE(m.Mounted);
        Walk(*m.Drive.Root, "", cleanListing);
        m.Drive.FindDeleted(nullptr);
        cleanDeleted = m.Drive.Deleted->ChildCount();
        const TNtfsAttr data = FindAttributeInRecord(m.Drive.MFTRecord0, AttrData, 0, u"");
        TRunHit h;
        ASSERT_TRUE(FindRun(data, 0, h));
        mftLcn = static_cast<uint64_t>(h.Lcn);
        mftClusters = data.LastVcn() + 1;
        ASSERT_EQ(h.Remaining, mftClusters);  // one run, as mkntfs leaves it
        for (uint64_t lcn = 1, run = 0; lcn < m.Drive.CountOfClusters && !moveTo; ++lcn) {
            run = m.Drive.ClusterInUse(lcn) ? 0 : run + 1;
            if (run == mftClusters) moveTo = lcn - mftClusters + 1;
        }
    }
    ASSERT_GT(moveTo, 0u);
    ASSERT_LT(moveTo, 1u << 23);
    // The length of the moved run has to fit the single byte it gets in the run list below.
    ASSERT_LT(mftClusters - 4, 256u);
    std::string bytes = clean;
    const uint64_t tail = mftClusters - 4;
    std::memcpy(bytes.data() + moveTo * 4096, clean.data() + (mftLcn + 4) * 4096, tail * 4096);
    // Zeroed so that a reader which ignores the list and keeps on reading behind the first extent
    // finds no records there.
    std::memset(bytes.data() + (mftLcn + 4) * 4096, 0, tail * 4096);
    auto put = [](std::vector<uint8_t>& R, size_t O, uint64_t V, int W) {
        for (int i = 0; i < W; ++i) R[O + i] = static_cast<uint8_t>(V >> (8 * i));
    };
    // Record 15 is in cluster 3 of the MFT, since four records share a cluster. It is therefore
    // still in the old place, inside the extent that record 0 maps itself.
    const size_t rec0 = RecordOffset(bytes, 0), rec15 = RecordOffset(bytes, 15);
    ASSERT_NE(rec0, std::string::npos);
    ASSERT_NE(rec15, std::string::npos);
    // Record 0: its data extent holds VCNs 0 to 3 in one run, and a resident
    // list of two entries follows its last attribute.
    std::vector<uint8_t> r0(bytes.begin() + rec0, bytes.begin() + rec0 + 1024);
    ApplyFixups(r0, r0.size());
    const TNtfsAttr data = FindAttributeInRecord(r0, AttrData, 0, u"");
    ASSERT_TRUE(data && data.NonResident());
    put(r0, data.Offset + 24, 3, 8);
    const size_t runs0 = data.Offset + data.RunListOffset();
    // 0x31 means one byte of length and three of cluster number: four clusters at the old start of
    // the MFT. The last zero ends the list.
    const uint8_t first[] = {0x31, 4, uint8_t(mftLcn), uint8_t(mftLcn >> 8), uint8_t(mftLcn >> 16), 0};
    ASSERT_LE(runs0 + sizeof first, size_t{data.Offset} + data.Length);
    std::memset(r0.data() + runs0, 0, data.Offset + data.Length - runs0);
    std::memcpy(r0.data() + runs0, first, sizeof first);
    size_t end = LoadU16(r0, 20);
    while (LoadU32(r0, end) != AttrEnd) end += LoadU32(r0, end + 4);
    ASSERT_LT(end + 88 + 8, 1000u);
    std::vector<uint8_t> list(88, 0);
    // A resident attribute of 88 bytes: 24 of header and a value of 64, which is two entries of
    // 32.
    put(list, 0, AttrAttributeList, 4), put(list, 4, 88, 4), put(list, 16, 64, 4), put(list, 20, 24, 2);
    for (int i = 0; i < 2; ++i) {
        const size_t e = 24 + 32 * i;
        put(list, e, AttrData, 4), put(list, e + 4, 32, 2), put(list, e + 7, 26, 1);
        // The first entry says that the data from cluster 0 on is in record 0, the second that
        // from cluster 4 on it is in record 15.
        put(list, e + 8, i == 0 ? 0 : 4, 8), put(list, e + 16, i == 0 ? 0 : 15, 4);
    }
    std::memcpy(r0.data() + end, list.data(), list.size());
    put(r0, end + 88, AttrEnd, 4);
    // The used size in the header has to cover the new attribute and the end marker with its
    // padding.
    put(r0, 24, end + 88 + 8, 4);
    StoreRecord(bytes, rec0, r0);
    // Record 15: an extension of record 0 whose one attribute is the data
    // extent of VCNs 4 on, in one run at its new place.
    std::vector<uint8_t> r15(bytes.begin() + rec15, bytes.begin() + rec15 + 1024);
    ApplyFixups(r15, r15.size());
    const size_t at = LoadU16(r15, 20);
    std::memset(r15.data() + at, 0, 1024 - 8 - at);
    put(r15, 32, 0, 8);  // base record 0
    put(r15, at, AttrData, 4), put(r15, at + 4, 72, 4), put(r15, at + 8, 1, 1);
    // First cluster 4 joins directly to the first extent's last cluster 3; a gap would end the
    // resolved runs there. The size fields stay zero, since the first extent of an attribute
    // carries them.
    put(r15, at + 16, 4, 8), put(r15, at + 24, mftClusters - 1, 8), put(r15, at + 32, 64, 2);
    // (Each extent's runs count their offsets from LCN 0.)
    const uint8_t second[] = {0x31, uint8_t(tail), uint8_t(moveTo), uint8_t(moveTo >> 8), uint8_t(moveTo >> 16), 0};
    std::memcpy(r15.data() + at + 64, second, sizeof second);
    put(r15, at + 72, AttrEnd, 4);
    put(r15, 24, at + 72 + 8, 4);
    StoreRecord(bytes, rec15, r15);

    TMounted m(std::make_unique<TMemoryDevice>(bytes));
    ASSERT_TRUE(m.Mounted);
    std::map<std::string, uint64_t> listed;
    Walk(*m.Drive.Root, "", listed);
    m.Drive.FindDeleted(nullptr);
    EXPECT_TRUE(listed == cleanListing) << listed.size() << " of " << cleanListing.size();
    EXPECT_EQ(m.Drive.Deleted->ChildCount(), cleanDeleted);
    const TResolvedRuns& runs = m.Drive.MftRuns();
    ASSERT_EQ(runs.size(), 2u);
    EXPECT_EQ(runs[1].Vcn, 4u);
    EXPECT_EQ(runs[1].Lcn, static_cast<int64_t>(moveTo));
}

TEST(NtfsRecords, RecordsAreReadARunOfTheMftAtATime) {
    const TNtfsImage& img = StandardNtfsImage(4096);
    REQUIRE_IMAGE(img);
    const std::string bytes = ImageBytes(4096);
    auto counting = std::make_unique<TCountingDevice>(bytes);
    TCountingDevice* dev = counting.get();
    TMounted m(std::move(counting));
    ASSERT_TRUE(m.Mounted);
    const size_t mft = RecordOffset(bytes, 0);
    ASSERT_NE(mft, std::string::npos);
    TRecordBuffer rec = m.Drive.NewRecordBuffer();
    const uint64_t inMft = AttrDataSize(FindAttributeInRecord(m.Drive.MFTRecord0, AttrData, 0, u"")) / 1024;
    ASSERT_GT(inMft, 350u);
    // Taken after the mount, so that the reads made for mounting do not count against the limit.
    const uint64_t before = dev->Reads;
    uint64_t records = 0;
    for (uint64_t n = 0; n < inMft; ++n) {
        // Some records may not read, for instance ones that were never written. They are passed
        // over here, and the check after the loop limits them to fewer than 20.
        if (!m.Drive.ReadFileRecord(n, rec.data(), 0)) continue;
        ++records;
        // Each as it lies in the MFT, fixed up.
        std::vector<uint8_t> raw(bytes.begin() + mft + n * 1024, bytes.begin() + mft + (n + 1) * 1024);
        ApplyFixups(raw, raw.size());
        ASSERT_EQ(rec, raw) << n;
    }
    EXPECT_GT(records, inMft - 20);
    // Windows of up to 1 MiB of MFT per device read: the whole MFT of this volume in a few.
    EXPECT_LE(dev->Reads - before, 12u);
    // Records read in no order cost no more than their own clusters each.
    TMounted again(std::make_unique<TCountingDevice>(bytes));
    ASSERT_TRUE(again.Mounted);
    auto* counted = static_cast<TCountingDevice*>(again.Device.get());
    const uint64_t bytesBefore = counted->BytesRead;
    for (uint64_t k = 0; k < inMft; ++k) {
        // Steps of 149 jump over more than 37 clusters of the MFT at a time, so consecutive reads
        // never share a cluster by chance.
        const uint64_t n = (k * 149) % inMft;  // 149 is prime to the record count's factors here
        ASSERT_EQ(again.Drive.ReadFileRecord(n, rec.data(), 0), m.Drive.ReadFileRecord(n, rec.data(), 0)) << n;
    }
    // A record costs at most the one 4096-byte cluster it lies in. Filling the large window for
    // each scattered read would go far over this.
    EXPECT_LE(counted->BytesRead - bytesBefore, inMft * 4096) << counted->BytesRead - bytesBefore;
}

TEST(NtfsFiles, FileWithoutRecordReadsClustersAndGetsASafeName) {
    const TNtfsImage& img = StandardNtfsImage(4096);
    REQUIRE_IMAGE(img);
    const std::string bytes = ImageBytes(4096);
    const TFileSpot first = SpotOf(bytes, "frag.bin", 0);
    ASSERT_GT(first.Lcn, 0);
    TMounted m(std::make_unique<TMemoryDevice>(bytes));
    ASSERT_TRUE(m.Mounted);
    test_support::TTempDir dir;
    for (const char* name : {"..", ".", ""}) {
        // The folder takes ownership of the new item, which has no MFT record: its first cluster
        // and its size are all there is to read it by.
        auto* f = static_cast<TNTFSFile*>(m.Drive.Lost->AddChild(std::make_unique<TNTFSFile>()));
        f->Drive = &m.Drive;
        f->SetName(name);
        f->RawClus = static_cast<uint64_t>(first.Lcn);
        f->Size = 10000;
        // "" cleans to the "_" that "." made: an existing file is never replaced unasked.
        EXPECT_EQ(f->SaveTo(dir.Path()), std::string(name) != "") << name;
    }
    // Clusters one after another: frag.bin and frag2.bin were written in turn.
    const std::string expect = img.File("frag.bin")->Content.substr(0, 4096) +
                               img.File("frag2.bin")->Content.substr(0, 4096) +
                               img.File("frag.bin")->Content.substr(4096, 10000 - 8192);
    for (const char* saved : {"__", "_"}) EXPECT_TRUE(ReadWhole(dir / saved) == expect) << saved;
    // Exactly two files: the refused save left nothing extra behind under another name.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.Path()), {}), 2);
}

TEST(NtfsClusters, BadClustersAreZerosWhenSkipped) {
    const TNtfsImage& img = StandardNtfsImage(4096);
    REQUIRE_IMAGE(img);
    std::string bytes = ImageBytes(4096);
    const TFileSpot spot = SpotOf(bytes, "frag.bin", 0);
    ASSERT_GT(spot.Lcn, 0);
    const uint64_t bad = static_cast<uint64_t>(spot.Lcn) + 1;
    // Give the bad-cluster stream one real cluster: sparse, 1 at `bad`, sparse.
    const size_t at = RecordOffset(bytes, 8);
    ASSERT_NE(at, std::string::npos);
    std::vector<uint8_t> rec(bytes.begin() + at, bytes.begin() + at + 1024);
    ApplyFixups(rec, rec.size());
    const TNtfsAttr a = FindAttributeInRecord(rec, AttrData, 0, NameBad);
    ASSERT_TRUE(a && a.NonResident());
    // The attribute grows below, so it has to be the last one of the record; otherwise it would
    // overwrite its neighbour.
    ASSERT_EQ(LoadU32(rec, a.Offset + a.Length), AttrEnd);
    const uint64_t clusters = a.LastVcn() + 1;
    const uint64_t after = clusters - bad - 1;
    // 0x02 is a run with two bytes of length and no cluster number, which means nothing on disk;
    // 0x21 has one byte of length and two of cluster number. The three lengths add up to the
    // volume: in one of 10000 clusters with number 300 bad, they are 300, 1 and 9699.
    const uint8_t runs[] = {0x02, uint8_t(bad), uint8_t(bad >> 8), 0x21, 0x01, uint8_t(bad), uint8_t(bad >> 8),
                            0x02, uint8_t(after), uint8_t(after >> 8), 0x00};
    const size_t runAt = a.Offset + a.RunListOffset();
    std::memcpy(rec.data() + runAt, runs, sizeof runs);
    // Rounded up to a multiple of 8. With the run list at offset 72, for example, 72 + 11 = 83
    // becomes 88. The end marker then moves to the new end.
    const uint32_t newLength = static_cast<uint32_t>((runAt - a.Offset + sizeof runs + 7) / 8 * 8);
    for (int i = 0; i < 4; ++i) rec[a.Offset + 4 + i] = static_cast<uint8_t>(newLength >> (8 * i));
    for (int i = 0; i < 4; ++i) rec[a.Offset + newLength + i] = 0xFF;
    StoreRecord(bytes, at, rec);

    TMounted m(std::make_unique<TMemoryDevice>(bytes));
    ASSERT_TRUE(m.Mounted);
    ASSERT_TRUE(m.Drive.BadClusAttr);
    // Filled with 0xEE so that zeros found later were written by the read and were not there
    // before.
    std::vector<uint8_t> buf(3 * 4096, 0xEE);
    const auto cluster = [&](uint64_t Lcn) { return std::string(bytes, Lcn * 4096, 4096); };
    const auto part = [&](int I) { return std::string(reinterpret_cast<const char*>(buf.data()) + I * 4096, 4096); };
    m.Drive.SkipBadClus = 1;
    // The result is false although the buffer is complete: the good neighbours are delivered, the
    // bad cluster is zeros, and the caller is told that something was left out.
    EXPECT_FALSE(m.Drive.ReadLCN(3, buf.data(), 0, buf.size(), bad - 1));
    EXPECT_EQ(part(0), cluster(bad - 1));
    EXPECT_EQ(part(1), std::string(4096, '\0'));
    EXPECT_EQ(part(2), cluster(bad + 1));
    m.Drive.SkipBadClus = 0;
    EXPECT_TRUE(m.Drive.ReadLCN(3, buf.data(), 0, buf.size(), bad - 1));
    EXPECT_EQ(part(1), cluster(bad));
    // The volume's last cluster is still inside; one further is not.
    const uint64_t last = m.Drive.CountOfClusters - 1;
    EXPECT_TRUE(m.Drive.ReadLCN(1, buf.data(), 0, buf.size(), last));
    EXPECT_FALSE(m.Drive.ReadLCN(2, buf.data(), 0, buf.size(), last));
    EXPECT_FALSE(m.Drive.ReadLCN(3, buf.data(), 0, 4096, 0));  // buffer too small
}

TEST(NtfsDeleted, ParentReusedForAFileBecomesAPlaceholder) {
    const TNtfsImage& img = StandardNtfsImage(4096);
    REQUIRE_IMAGE(img);
    std::string bytes = ImageBytes(4096);
    uint64_t gone = 0, small = 0;
    {
        TMounted m(std::make_unique<TMemoryDevice>(bytes));
        ASSERT_TRUE(m.Mounted);
        small = ItemAs<TNTFSFile>(RootItems(m), "small.txt")->MFTfileRef;
        m.Drive.FindDeleted(nullptr);
        std::map<std::string, uint64_t> list;
        std::map<std::string, TCustomItem*> items;
        Walk(*m.Drive.Deleted, "", list, &items);
        gone = ItemAs<TNTFSFile>(items, "keep/sub/gone.txt")->MFTfileRef;
    }
    // The deleted file's name now names a file as its parent folder.
    const size_t at = RecordOffset(bytes, static_cast<uint32_t>(gone));
    ASSERT_NE(at, std::string::npos);
    std::vector<uint8_t> rec(bytes.begin() + at, bytes.begin() + at + 1024);
    ApplyFixups(rec, rec.size());
    const TNtfsAttr fn = FindAttributeInRecord(rec, AttrFileName, 0, u"");
    ASSERT_TRUE(fn);
    const size_t value = fn.Offset + fn.ValueOffset();
    // A file name value starts with the number of its parent folder in six bytes. The two bytes of
    // sequence number after them are not changed.
    for (int i = 0; i < 6; ++i) rec[value + i] = static_cast<uint8_t>(small >> (8 * i));
    StoreRecord(bytes, at, rec);
    TMounted m(std::make_unique<TMemoryDevice>(bytes));
    ASSERT_TRUE(m.Mounted);
    m.Drive.FindDeleted(nullptr);
    std::map<std::string, uint64_t> list;
    std::map<std::string, TCustomItem*> items;
    Walk(*m.Drive.Deleted, "", list, &items);
    // A parent that turns out to be no folder is shown under its record number, and the deleted
    // file is still offered beneath it.
    const std::string placeholder = "MFT " + std::to_string(small);
    ASSERT_TRUE(items.count(placeholder + "/gone.txt"));
    EXPECT_TRUE(items[placeholder]->IsDeleted());
    EXPECT_FALSE(items.count("keep/sub/gone.txt"));
    EXPECT_TRUE(items.count("gone_root.txt"));
}

// ---- Index layouts, sector sizes and hostile sizes

TEST(NtfsFolders, FolderOf20000NamesListsEveryName) {
    // Names of random length leave closing entries (with the sub-trees they
    // lead to) in the last bytes of INDX blocks; every name is listed once.
    const testing::TNtfsBigFolderImage& img = testing::BigFolderNtfsImage();
    REQUIRE_IMAGE(img);
    TMounted m(OpenImage(img.Path));
    ASSERT_TRUE(m.Mounted);
    m.Drive.Root->ReadChildren();
    TCustomItem* big = m.Drive.Root->FindChildByName("big", true, 0);
    ASSERT_NE(big, nullptr);
    std::set<std::string> ours;
    size_t listed = 0;
    big->AsDirectory()->ReadChildren();
    for (auto& c : *big->AsDirectory()->Children) {
        ours.insert(c->GetName());
        ++listed;
    }
    const std::set<std::string> written(img.Names.begin(), img.Names.end());
    // Counted apart from the set, which would hide a name listed twice.
    EXPECT_EQ(listed, written.size());
    EXPECT_TRUE(ours == written) << ours.size() << " of " << written.size();
    // The same names as fls gives, where it is installed.
    std::string out;
    if (testing::RunTool({"fls", "-r", "-p", img.Path}, &out) == 0) {
        std::set<std::string> theirs;
        std::istringstream in(out);
        std::string line;
        while (std::getline(in, line)) {
            const size_t tab = line.find('\t');
            // Rows for regular files start with "r/r " and have the path after a tab. The prefix
            // "big/" is four characters, so the name begins five after the tab.
            if (line.rfind("r/r ", 0) == 0 && tab != std::string::npos && line.compare(tab + 1, 4, "big/") == 0)
                theirs.insert(line.substr(tab + 5));
        }
        EXPECT_TRUE(ours == theirs) << theirs.size();
    }
}

TEST(NtfsSectors, VolumeOf4096ByteSectorsReadsOnADeviceOfThatSize) {
    const TNtfsImage& img = testing::SectorSize4096NtfsImage();
    REQUIRE_IMAGE(img);
    TMounted m(OpenImage(img.Path, 4096));
    ASSERT_TRUE(m.Mounted);
    EXPECT_EQ(m.Drive.BytesPerFileRecord, 4096u);
    std::map<std::string, uint64_t> ours;
    std::map<std::string, TCustomItem*> items;
    Walk(*m.Drive.Root, "", ours, &items);
    EXPECT_TRUE(ours == NtfslsListing(img.Path)) << ours.size();
    test_support::TTempDir dir;
    for (const char* p : {"a.txt", "docs/report.bin", "docs/deep/notes.txt", "many/entry_with_a_longer_name_7.txt"}) {
        SCOPED_TRACE(p);
        auto* f = ItemAs<TNTFSFile>(items, p);
        ASSERT_NE(f, nullptr);
        ASSERT_TRUE(f->SaveTo(dir.Path()));
        EXPECT_TRUE(ReadWhole(dir / f->GetName()) == img.File(p)->Content);
    }
    m.Drive.FindDeleted(nullptr);
    std::map<std::string, uint64_t> deleted;
    std::map<std::string, TCustomItem*> gone;
    Walk(*m.Drive.Deleted, "", deleted, &gone);
    auto* g = ItemAs<TNTFSFile>(gone, "docs/gone.bin");
    ASSERT_NE(g, nullptr);
    ASSERT_TRUE(g->SaveTo(dir.Path()));
    EXPECT_TRUE(ReadWhole(dir / "gone.bin") == img.File("docs/gone.bin")->Content);
}

TEST(NtfsSectors, DeviceOfAnotherSectorSizeIsRefusedNotOverflowed) {
    // A session's device record (or a 4Kn bridge) may give sectors of another
    // size than the volume's: every read is sized from the device, and the
    // mount is refused.
    const TNtfsImage& small = StandardNtfsImage(4096);
    REQUIRE_IMAGE(small);
    const TNtfsImage& big = testing::SectorSize4096NtfsImage();
    REQUIRE_IMAGE(big);
    struct {
        const char* Name;
        std::string Path;
        uint16_t DeviceSector;
    } cases[] = {{"512-byte volume, 4096-byte device", small.Path, 4096},
                 {"512-byte volume, 2048-byte device", small.Path, 2048},
                 {"4096-byte volume, 1024-byte device", big.Path, 1024}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        TMounted m(std::make_unique<TMemoryDevice>(ReadWhole(c.Path), c.DeviceSector));
        EXPECT_FALSE(m.Mounted);
        EXPECT_TRUE(m.Drive.Flags & dfNotMounted);
    }
    // A drive whose boot sector came with it (a rebuilt one) reads no record
    // into a buffer its device's sectors overflow.
    TMounted m(std::make_unique<TMemoryDevice>(ReadWhole(small.Path), 512));
    ASSERT_TRUE(m.Mounted);
    // The same bytes offered in sectors of 4096. The drive keeps the geometry of the 512-byte
    // mount, so one record's two sectors would now be 8192 bytes for a buffer of 1024, and one
    // cluster's eight would be 32768 for a buffer of 4096.
    TMemoryDevice wide(ReadWhole(small.Path), 4096);
    m.Drive.Device = &wide;
    TRecordBuffer rec = m.Drive.NewRecordBuffer();
    EXPECT_FALSE(m.Drive.ReadFileRecord(16, rec.data(), 0));
    std::vector<uint8_t> cluster(4096);
    EXPECT_FALSE(m.Drive.ReadLCN(1, cluster.data(), 0, cluster.size(), 5));
    m.Drive.Flags |= dfRebuilt;
    EXPECT_FALSE(m.Drive.MountDrive(true, false));
    // The second device is declared after m and destroyed before it, so the drive gets its own
    // device back first.
    m.Drive.Device = m.Device.get();
}

TEST(NtfsSave, NoWindowStillGivesTheFilesOwnTimes) {
    const TNtfsImage& img = StandardNtfsImage(4096);
    REQUIRE_IMAGE(img);
    std::string bytes = ImageBytes(4096);
    const uint64_t number = SpotOf(bytes, "small.txt", 0).Record;
    const size_t at = RecordOffset(bytes, static_cast<uint32_t>(number));
    ASSERT_NE(at, std::string::npos);
    // Its modification and access times: 6 May 2011 07:08:10 and 1 Feb 2012 10:20:30 (UTC).
    const int64_t written = 1304665690, accessed = 1328091630;
    std::vector<uint8_t> rec(bytes.begin() + at, bytes.begin() + at + 1024);
    ApplyFixups(rec, rec.size());
    const TNtfsAttr si = FindAttributeInRecord(rec, AttrStandardInformation, 0, u"");
    ASSERT_TRUE(si);
    const auto putTime = [&](size_t Field, int64_t Unix) {
        // NTFS counts units of 100 nanoseconds from 1601. The sum adds the 11644473600 seconds
        // between 1601 and 1970 and multiplies by ten million.
        const uint64_t ft = (static_cast<uint64_t>(Unix) + 11644473600ull) * 10000000ull;
        for (int i = 0; i < 8; ++i) rec[si.Offset + si.ValueOffset() + Field + i] = static_cast<uint8_t>(ft >> (8 * i));
    };
    putTime(8, written);
    putTime(24, accessed);
    StoreRecord(bytes, at, rec);
    TMounted m(std::make_unique<TMemoryDevice>(bytes));
    ASSERT_TRUE(m.Mounted);
    auto* f = ItemAs<TNTFSFile>(RootItems(m), "small.txt");
    ASSERT_NE(f, nullptr);
    test_support::TTempDir dir;
    MainForm = nullptr;  // as a program without a window saves: the options' defaults
    ASSERT_TRUE(f->SaveTo(dir.Path()));
    struct stat st{};
    ASSERT_EQ(::stat((dir / "small.txt").c_str(), &st), 0);
    // Kept to the two seconds of a DOS time.
    EXPECT_LE(std::llabs(static_cast<long long>(st.st_mtime) - written), 2);
    EXPECT_LE(std::llabs(static_cast<long long>(st.st_atime) - accessed), 2);
}

TEST(NtfsEncrypted, EfsStreamsClaimingMoreThanTheyHoldFailTheSave) {
    const TNtfsImage& img = StandardNtfsImage(4096);
    REQUIRE_IMAGE(img);
    const std::string clean = ImageBytes(4096);
    const uint64_t number = SpotOf(clean, "frag.bin", 0).Record;
    const int64_t lcn = SpotOf(clean, "frag.bin", 0).Lcn;
    ASSERT_GT(lcn, 0);
    // A non-resident "$EFS" stream of one real cluster (frag.bin's first) whose
    // sizes claim the figures of each case.
    const struct {
        const char* Name;
        uint64_t DataSize, Allocated;
    } cases[] = {{"256 MiB on one cluster", 256ull << 20, 256ull << 20},
                 {"larger than the volume", 1ull << 40, 1ull << 40},
                 {"20 MiB mapped by one cluster", 20ull << 20, 20ull << 20},
                 {"more data than allocated", 8192, 4096}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        std::string bytes = clean;
        const size_t at = RecordOffset(bytes, static_cast<uint32_t>(number));
        ASSERT_NE(at, std::string::npos);
        std::vector<uint8_t> rec(bytes.begin() + at, bytes.begin() + at + 1024);
        ApplyFixups(rec, rec.size());
        size_t end = LoadU16(rec, 20);
        while (LoadU32(rec, end) != AttrEnd) end += LoadU32(rec, end + 4);
        // 64 bytes of header, 8 of name and 8 for the run list, of which four are used and the
        // rest end it.
        const uint32_t len = 80;
        ASSERT_LT(end + len + 8, 1000u);
        std::vector<uint8_t> a(len, 0);
        auto put = [&](size_t o, uint64_t v, int w) {
            for (int i = 0; i < w; ++i) a[o + i] = static_cast<uint8_t>(v >> (8 * i));
        };
        put(0, AttrLoggedUtilityStream, 4), put(4, len, 4), put(8, 1, 1), put(9, 4, 1), put(10, 64, 2);
        // First and last cluster are both 0, so the attribute maps one cluster whatever the sizes
        // behind them claim.
        put(16, 0, 8), put(24, 0, 8), put(32, 72, 2), put(40, c.Allocated, 8), put(48, c.DataSize, 8),
            put(56, c.DataSize, 8);
        for (int i = 0; i < 4; ++i) put(64 + 2 * i, static_cast<uint8_t>("$EFS"[i]), 2);
        put(72, 0x21, 1), put(73, 1, 1), put(74, static_cast<uint64_t>(lcn), 2);  // one cluster at lcn
        std::memcpy(rec.data() + end, a.data(), len);
        for (int i = 0; i < 4; ++i) rec[end + len + i] = 0xFF;
        StoreRecord(bytes, at, rec);
        TMounted m(std::make_unique<TMemoryDevice>(bytes));
        ASSERT_TRUE(m.Mounted);
        auto* f = ItemAs<TNTFSFile>(RootItems(m), "frag.bin");
        ASSERT_NE(f, nullptr);
        ASSERT_TRUE(f->Attributes & 0x4000);
        test_support::TTempDir dir;
        SaveContext.IgnoreErrors = true;
        // Errors are being ignored, and still the save has to fail, because the stream's data
        // cannot be had in full. The next check makes sure that no partial export is left under
        // the final name.
        EXPECT_FALSE(f->SaveTo(dir.Path()));
        SaveContext.IgnoreErrors = false;
        EXPECT_FALSE(std::filesystem::exists(dir / "frag.bin.$efs"));
    }
}

}  // namespace
}  // namespace rec
