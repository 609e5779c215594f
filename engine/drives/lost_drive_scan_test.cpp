// The quick and full lost-drive scans: on a disk image with a FAT and an NTFS
// volume whose partition table (and, for the full scan, boot sectors) were
// zeroed, and with recording analysers on a medium in memory.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <set>

#include "engine/devices/local_device.h"
#include "engine/drives/drive_list.h"
#include "engine/drives/lost_drive_scan.h"
#include "engine/ntfs/ntfs_analyser.h"
#include "engine/ntfs/ntfs_drive.h"
#include "engine/ntfs/ntfs_items.h"
#include "foundation/testing_temp_dir.h"
#include "tests/fixtures/fake_device.h"
#include "tests/fixtures/partitioned_image.h"

namespace rec {
namespace {

namespace fs = std::filesystem;

constexpr uint64_t DiskSectors = 163840;  // 80 MiB
// Takes sectors 2048 to 34815, so a gap lies between this volume and the next.
constexpr uint64_t FatAt = 2048, FatSectors = 32768;
// Starts on a multiple of 2048, where the quick scan looks. It ends at sector 139263, leaving
// 24576 sectors of the disk behind it.
constexpr uint64_t NtfsAt = 40960, NtfsSectors = 98304;

// At 20000 bytes too long for a usual NTFS file record, so reading it back means following cluster
// runs. The four bytes of top.txt can lie in the record itself.
const std::string ReportText = testing::FixtureBytes(31, 20000, false);
const std::string NotesText = testing::FixtureBytes(32, 7000, true);

// An Error that is not empty means the image could not be built, and the tests that need it are
// skipped.
struct TLostDisk {
    std::string Path, Error;
};

// The NTFS volumes' files: docs/report.bin, docs/deep/notes.txt and top.txt.
bool FillLostNtfs(const std::string& M, std::string& Why) {
    fs::create_directories(M + "/docs/deep");
    // Stops at the first file that cannot be written; the reason handed back is the same for all
    // three.
    const bool ok = testing::detail::WriteWhole(M + "/docs/report.bin", ReportText) &&
                    testing::detail::WriteWhole(M + "/docs/deep/notes.txt", NotesText) &&
                    testing::detail::WriteWhole(M + "/top.txt", "top\n");
    if (!ok) Why = "fill";
    return ok;
}

// MBR {FAT16 at 2048, NTFS at 40960}; the NTFS volume holds docs/report.bin,
// docs/deep/notes.txt and top.txt.
const TLostDisk& LostDisk() {
    // Built at most once per run. The flag is set before the attempt, so a failure is remembered
    // and returned to each later caller instead of being tried again.
    static TLostDisk disk;
    static bool done = false;
    if (done) return disk;
    done = true;
    testing::BuildFixtureOnce("lost-disk-v1.img", disk.Path, disk.Error, [](const std::string& Tmp) {
        using namespace testing;
        if (!NewDiskImage(Tmp, DiskSectors)) return std::string("cannot make the image");
        std::string e = AddFatVolume(Tmp, FatAt, FatSectors, 16, "FATVOL", {{"fat.txt", "on the FAT volume\n"}});
        if (!e.empty()) return e;
        // Separate from the error text, because the volume may be made while filling it fails.
        bool filled = false;
        e = AddNtfsVolume(Tmp, NtfsAt, NtfsSectors, FillLostNtfs, filled);
        if (!e.empty()) return e;
        if (!filled) return std::string("the NTFS volume could not be filled (needs ntfs-3g and fuse)");
        // The types are 0x06 for FAT16 and 0x07 for NTFS. An empty string reports success to
        // BuildFixtureOnce.
        return WritePartitionTable(Tmp, 0, {{0x06, FatAt, FatSectors}, {0x07, NtfsAt, NtfsSectors}})
                   ? std::string()
                   : std::string("cannot write the table");
    });
    return disk;
}

// A disk without a table whose one volume, NTFS, lies after the first geometry
// window of a scan from sector 0, in the last window, which the disk's end cuts short.
constexpr uint64_t LateDiskSectors = NtfsWindowSectors + 43008;
// 2048 + 40960 = 43008, so the volume ends with the disk's last sector, which holds the backup
// boot sector.
constexpr uint64_t LateNtfsAt = NtfsWindowSectors + 2048, LateNtfsSectors = 40960;
const TLostDisk& LateDisk() {
    // No partition table is written to this image, so only the volume's own contents can lead to
    // it.
    static TLostDisk disk;
    static bool done = false;
    if (done) return disk;
    done = true;
    testing::BuildFixtureOnce("late-ntfs-disk-v1.img", disk.Path, disk.Error, [](const std::string& Tmp) {
        if (!testing::NewDiskImage(Tmp, LateDiskSectors)) return std::string("cannot make the image");
        bool filled = false;
        // Reports a failed volume first; the text about filling is used only when the volume
        // itself was made.
        std::string e = testing::AddNtfsVolume(Tmp, LateNtfsAt, LateNtfsSectors, FillLostNtfs, filled);
        if (e.empty() && !filled) e = "the NTFS volume could not be filled (needs ntfs-3g and fuse)";
        return e;
    });
    return disk;
}

uint64_t LoadLE(const std::string& B, size_t At, int Width) {
    uint64_t v = 0;
    // Goes from the highest byte down, so the bytes 34 12 give 0x1234. The cast keeps bytes from
    // 0x80 up from being widened as negative numbers.
    for (int i = Width - 1; i >= 0; --i) v = v << 8 | static_cast<uint8_t>(B[At + i]);
    return v;
}

std::string ReadAt(const std::string& Path, uint64_t Offset, size_t Size) {
    std::ifstream in(Path, std::ios::binary);
    // Filled with zeros first, so a short read leaves zeros at the end and the size stays as
    // asked.
    std::string b(Size, '\0');
    in.seekg(static_cast<std::streamoff>(Offset));
    in.read(b.data(), static_cast<std::streamsize>(Size));
    return b;
}

// A copy of the disk with sector 0 zeroed and, with Boots, the boot sectors too.
std::string DamagedCopy(const std::string& Dir, bool Boots) {
    // The two kinds of damage get different names, so both copies can lie in one folder, and the
    // shared image is never changed.
    const std::string p = Dir + (Boots ? "/noboot.img" : "/notable.img");
    fs::copy_file(LostDisk().Path, p, fs::copy_options::overwrite_existing);
    const std::string zero(512, '\0');
    testing::WriteAt(p, 0, zero);
    // The last sector of the NTFS volume is its backup boot sector. Left in place, the full scan
    // could build a drive from it, and the test would not show a rebuild from the file records.
    if (Boots)
        for (uint64_t s : {FatAt, NtfsAt, NtfsAt + NtfsSectors - 1}) testing::WriteAt(p, s * 512, zero);
    return p;
}

// Returns just the bytes that were read, or nothing without a stream, so a short read shows up as
// a mismatch in the comparison.
std::string ReadAll(TCustomFile& F) {
    auto s = F.CreateStream(true);
    if (!s) return {};
    std::string out(F.Size, '\0');
    const int64_t n = s->Read(out.data(), static_cast<int64_t>(out.size()));
    out.resize(n > 0 ? static_cast<size_t>(n) : 0);
    return out;
}

// The first item named Name below Folder (children already there are searched, none read).
TCustomItem* FindLoaded(TCustomDirectory& Folder, const std::string& Name, int Level = 0) {
    // Unread folders are passed over, so a hit proves that the scan itself loaded the item. The
    // level limit ends the search should folders contain each other.
    if (!Folder.Children || Level > 20) return nullptr;
    for (auto& c : *Folder.Children) {
        if (c->GetName() == Name) return c.get();
        if (TCustomDirectory* d = c->AsDirectory())
            if (TCustomItem* f = FindLoaded(*d, Name, Level + 1)) return f;
    }
    return nullptr;
}

// The item at Path below Folder, reading folders on the way.
TCustomItem* FindPath(TCustomDirectory& Folder, const std::string& Path) {
    // Takes the path part by part: for "docs/report.bin" it looks for "docs", moves on to position
    // 5 and then looks for the rest.
    TCustomDirectory* at = &Folder;
    size_t from = 0;
    while (at) {
        if (!at->Children) at->ReadChildren();
        const size_t slash = Path.find('/', from);
        const std::string part = Path.substr(from, slash - from);
        TCustomItem* next = nullptr;
        // Runs through all children without stopping, so the last one of that name is taken.
        for (auto& c : *at->Children)
            if (c->GetName() == part) next = c.get();
        // After the last part the item found is the answer; a part that is missing gives null at
        // any depth.
        if (!next || slash == std::string::npos) return next;
        // Null if a file stands in the middle of the path, which ends the loop and returns null.
        at = next->AsDirectory();
        from = slash + 1;
    }
    return nullptr;
}

// Each test gets its own temporary folder and its own globals, so options changed in one do not
// reach the next.
class LostScanTest : public ::testing::Test {
protected:
    void SetUp() override {
        if (!LostDisk().Error.empty()) GTEST_SKIP() << LostDisk().Error;
        Globals.Options.FindLostFiles = false;  // no signature database here
    }
    std::unique_ptr<TImageFileDevice> Open(const std::string& Path) {
        auto d = std::make_unique<TImageFileDevice>();
        // Set before the file is opened, as all positions in these tests count sectors of 512
        // bytes.
        d->BytesPerSec = 512;
        EXPECT_TRUE(d->OpenImageFile(Path));
        return d;
    }
    std::vector<TCustomDrive*> Named(const TDriveList& L, const std::string& Part) {
        // The drive's name is the only mark by which the tests tell the rebuilt kinds apart, so
        // they depend on its wording.
        std::vector<TCustomDrive*> out;
        for (int i = 0; i < L.Count(); ++i)
            if (L.Items(i)->Name.find(Part) != std::string::npos) out.push_back(L.Items(i));
        return out;
    }
    // A full scan of the whole device; the one ".1)" and the one ".2)" NTFS
    // drive it rebuilt (null when there is not exactly one).
    std::pair<TCustomDrive*, TCustomDrive*> FullScanNtfsPair(TDevice& Device, TDriveList& Drives) {
        FindLostDrives(Device, Drives, 0, Device.TotalSec - 1);
        const auto one = Named(Drives, ".1) ");
        const auto two = Named(Drives, ".2) ");
        // These checks do not end the test; the null returned for a wrong count lets the caller's
        // ASSERT_TRUE do that before a pointer is used.
        EXPECT_EQ(one.size(), 1u);
        EXPECT_EQ(two.size(), 1u);
        return {one.size() == 1 ? one[0] : nullptr, two.size() == 1 ? two[0] : nullptr};
    }
    testing::TDeviceGlobals Globals;
    test_support::TTempDir Temp;
};

// Only the table is gone here. Both volumes start on multiples of 2048, so the quick scan passes
// over their boot sectors.
TEST_F(LostScanTest, QuickScanFindsEachVolumeOnceAndASecondScanAddsNone) {
    auto device = Open(DamagedCopy(Temp.Path(), false));
    TDriveList drives;
    // TotalSec is one past the last sector, so this call also covers the lowering of EndSec.
    EXPECT_EQ(FindLostDrivesQuick(*device, drives, 0, device->TotalSec), 2);
    ASSERT_EQ(drives.Count(), 2);
    EXPECT_EQ(drives.Items(0)->PartOfs, FatAt);
    EXPECT_EQ(drives.Items(1)->PartOfs, NtfsAt);
    for (int i = 0; i < 2; ++i) EXPECT_EQ(drives.Items(i)->Flags & dfBootSecFound, dfBootSecFound);
    auto* report = dynamic_cast<TCustomFile*>(FindPath(*drives.Items(1)->Root, "docs/report.bin"));
    ASSERT_NE(report, nullptr);
    EXPECT_EQ(ReadAll(*report), ReportText);
    // Both starts are now occupied in the list, so the same boot sectors are met again without a
    // new drive.
    EXPECT_EQ(FindLostDrivesQuick(*device, drives, 0, device->TotalSec), 0);
    EXPECT_EQ(drives.Count(), 2);
}

// With the table and the boot sectors zeroed, the start, the cluster size and the MFT have to be
// worked out from the file records.
TEST_F(LostScanTest, FullScanRebuildsBothNtfsDrivesFromTheMftAlone) {
    auto device = Open(DamagedCopy(Temp.Path(), true));
    TDriveList drives;
    const auto [one, two] = FullScanNtfsPair(*device, drives);
    ASSERT_TRUE(one && two);
    EXPECT_EQ(one->PartOfs, NtfsAt);
    // The lost boot sector held the true size, so the rebuilt drive reaches to the disk's end:
    // 163840 - 40960 = 122880 sectors instead of 98304.
    EXPECT_EQ(one->PartSectors, DiskSectors - NtfsAt);
    EXPECT_EQ(one->Flags, dfRebuilt);
    EXPECT_EQ(two->Flags, dfRebuilt | dfFoundByScan);
    EXPECT_NE(two->Name.find(" Files"), std::string::npos);

    // The drive read from the rebuilt boot sector.
    auto* report = dynamic_cast<TCustomFile*>(FindPath(*one->Root, "docs/report.bin"));
    auto* notes = dynamic_cast<TCustomFile*>(FindPath(*one->Root, "docs/deep/notes.txt"));
    ASSERT_TRUE(report && notes);
    EXPECT_EQ(ReadAll(*report), ReportText);
    EXPECT_EQ(ReadAll(*notes), NotesText);

    // The drive of the found records: the found folder "docs" read its index,
    // its placeholder went into it, and the files read through their records.
    auto* found = dynamic_cast<TCustomFile*>(FindLoaded(*two->Root, "report.bin"));
    // Looked up without reading folders, so the file must already be in the tree the scan built.
    ASSERT_NE(found, nullptr);
    EXPECT_EQ(found->Parent->GetName(), "docs");
    EXPECT_EQ(ReadAll(*found), ReportText);
    auto* deep = dynamic_cast<TCustomFile*>(FindLoaded(*two->Root, "notes.txt"));
    ASSERT_NE(deep, nullptr);
    EXPECT_EQ(ReadAll(*deep), NotesText);
    for (auto& holder : *two->Root->Children)
        EXPECT_NE(holder->GetName().find("MFT "), std::string::npos) << holder->GetName();

    // A second full scan finds the ".1)" drive listed already.
    const int before = static_cast<int>(Named(drives, ".1) ").size());
    // Only the number of ".1)" drives is compared, so the test says nothing about the others.
    FindLostDrives(*device, drives, 0, device->TotalSec - 1);
    EXPECT_EQ(static_cast<int>(Named(drives, ".1) ").size()), before);
}

// The analyser alone over part of the disk.
struct TPartialScan {
    // What the analyser held just before its stop, the drives it had after it, and the message
    // boxes shown in between.
    size_t SysFiles = 0;
    size_t Drives = 0;
    std::vector<std::string> Boxes;
};
// Feeds the analyser directly, without a drive list or the scan's block buffer, so a test can
// choose exactly which part of the disk it sees.
TPartialScan ScanPart(TDevice& Device, uint64_t First, uint64_t Last, testing::TDeviceGlobals& G) {
    TNTFSanalyser a;
    uint32_t need = 0;
    a.AnalyseSecStart(&Device, need);
    std::vector<uint8_t> buf(64 * 512);
    for (uint64_t s = First; s <= Last; ++s) {
        // Reads anew for each sector, with up to 64 sectors on offer; at the end of the range the
        // number falls to 1.
        const uint64_t n = std::min<uint64_t>(64, Last - s + 1);
        if (!Device.ReadSec(static_cast<uint32_t>(n), buf.data(), false, s)) break;
        a.AnalyseSec(&Device, s, buf.data(), static_cast<uint32_t>(n * 512));
    }
    TPartialScan r;
    // Taken before the stop, so it reflects what the sectors alone gave.
    r.SysFiles = a.SysFiles.size();
    // Drops earlier messages, so that only those of the stop are counted.
    G.Boxes.Texts.clear();
    a.AnalyseSecStop(nullptr);
    r.Drives = a.FoundDrives.size();
    r.Boxes = G.Boxes.Texts;
    return r;
}

TEST_F(LostScanTest, MirrorAloneOrAShortScanGivesNoDriveAndAsksForALargerArea) {
    auto device = Open(DamagedCopy(Temp.Path(), true));
    // From behind the MFT's first records to the end: the mirror's four records only.
    const TPartialScan mirror = ScanPart(*device, NtfsAt + 200, DiskSectors - 1, Globals);
    EXPECT_EQ(mirror.SysFiles, 0u);
    EXPECT_EQ(mirror.Drives, 0u);
    ASSERT_EQ(mirror.Boxes.size(), 1u);
    EXPECT_NE(mirror.Boxes[0].find("Please scan a larger area."), std::string::npos);
    // The whole volume in fewer than 131072 sectors: the window that the
    // scan's end cuts short gives the geometry.
    const TPartialScan shorter = ScanPart(*device, NtfsAt, NtfsAt + NtfsWindowSectors - 2, Globals);
    EXPECT_EQ(shorter.SysFiles, 1u);
    EXPECT_EQ(shorter.Drives, 2u);
    EXPECT_TRUE(shorter.Boxes.empty());
}

// Every file loaded below Folder whose name is one of the volume's holds its
// bytes; the names met are put into Seen.
void ExpectLoadedFilesExact(TCustomDirectory& Folder, std::set<std::string>& Seen, int Level = 0) {
    // The expected contents by file name. Files with other names, such as those of the file system
    // itself, are passed over.
    static const std::map<std::string, std::string> want = {
        {"report.bin", ReportText}, {"notes.txt", NotesText}, {"top.txt", "top\n"}};
    if (!Folder.Children || Level > 20) return;
    for (auto& c : *Folder.Children) {
        if (TCustomDirectory* d = c->AsDirectory()) ExpectLoadedFilesExact(*d, Seen, Level + 1);
        else if (auto* f = dynamic_cast<TCustomFile*>(c.get()); f && want.count(f->GetName())) {
            EXPECT_EQ(ReadAll(*f), want.at(f->GetName())) << f->GetName();
            // The comparison alone would also pass on an empty tree; the caller checks this set to
            // be sure that all three files were met.
            Seen.insert(f->GetName());
        }
    }
}

TEST_F(LostScanTest, FullScanRebuildsAnNtfsVolumeInTheLastPartialWindow) {
    if (!LateDisk().Error.empty()) GTEST_SKIP() << LateDisk().Error;
    const std::string p = Temp.Path() + "/late.img";
    fs::copy_file(LateDisk().Path, p, fs::copy_options::overwrite_existing);
    const std::string zero(512, '\0');
    // Zeroes the boot sector and its backup in the volume's last sector, so the file records are
    // all that is left to go by.
    for (uint64_t s : {LateNtfsAt, LateNtfsAt + LateNtfsSectors - 1}) testing::WriteAt(p, s * 512, zero);
    auto device = Open(p);
    TDriveList drives;
    const auto [one, two] = FullScanNtfsPair(*device, drives);
    ASSERT_TRUE(one && two);
    EXPECT_EQ(one->PartOfs, LateNtfsAt);
    EXPECT_EQ(two->PartOfs, LateNtfsAt);
    auto* report = dynamic_cast<TCustomFile*>(FindPath(*one->Root, "docs/report.bin"));
    ASSERT_NE(report, nullptr);
    EXPECT_EQ(ReadAll(*report), ReportText);
    std::set<std::string> seen;
    ExpectLoadedFilesExact(*two->Root, seen);
    // A set ignores repeats, so a file that the tree holds twice does not fail the test, but each
    // copy's bytes were compared.
    EXPECT_EQ(seen, (std::set<std::string>{"report.bin", "notes.txt", "top.txt"}));
}

TEST_F(LostScanTest, AnMftWhoseFirstRecordsAreOverwrittenIsRebuiltFromItsMirror) {
    const std::string p = DamagedCopy(Temp.Path(), true);
    // Read from the undamaged image, because the boot sector in the copy is already zeroed.
    const std::string boot = ReadAt(LostDisk().Path, NtfsAt * 512, 512);
    // Byte 13 of an NTFS boot sector is the number of sectors per cluster; the MFT's first cluster
    // stands at 0x30 and the mirror's at 0x38.
    const uint64_t spc = static_cast<uint8_t>(boot[13]);
    const uint64_t mftLcn = LoadLE(boot, 0x30, 8), mirrLcn = LoadLE(boot, 0x38, 8);
    // If both lay at the same cluster, the wipe below would destroy the mirror too. With 8 sectors
    // per cluster, cluster 4 would be disk sector 40960 + 32 = 40992.
    ASSERT_NE(mftLcn, mirrLcn);
    // Records 0 to 63 ($MFT to the root folder and the reserved ones) are gone.
    testing::WriteAt(p, (NtfsAt + mftLcn * spc) * 512, std::string(64 * 1024, '\0'));
    auto device = Open(p);
    TDriveList drives;
    const auto [one, two] = FullScanNtfsPair(*device, drives);
    ASSERT_TRUE(one && two);
    EXPECT_EQ(two->PartOfs, NtfsAt);
    std::set<std::string> seen;
    ExpectLoadedFilesExact(*two->Root, seen);
    // All three files have records above number 63, so they have to survive the wipe.
    EXPECT_EQ(seen, (std::set<std::string>{"report.bin", "notes.txt", "top.txt"}));
    // The folder that read its own index holds its file under its name.
    auto* found = dynamic_cast<TCustomFile*>(FindLoaded(*two->Root, "report.bin"));
    ASSERT_NE(found, nullptr);
    EXPECT_EQ(found->Parent->GetName(), "docs");
    // The drive read through the rebuilt boot sector takes the MFT's runs
    // from the mirror.
    auto* viaMirror = dynamic_cast<TNTFSdrive*>(one);
    ASSERT_NE(viaMirror, nullptr);
    // Record 0 on the disk is zeroed, so a valid one here must have come from somewhere else.
    EXPECT_TRUE(IsFileRecord(viaMirror->MFTRecord0));
}

// A disk laid out with a primary FAT16 volume and an extended partition whose
// logical FAT12 drive begins one track (63 sectors) after its table.
TEST_F(LostScanTest, QuickScanOnAnImageFindsTheLogicalDriveOneTrackAfterItsTable) {
    const std::string p = Temp.Path() + "/logical.img";
    // The table lies at 36864, which is 18 times 2048 and so a candidate. The logical drive begins
    // at 36927, which is neither a multiple of 2048 nor a cylinder boundary, and is reached only
    // by the step of one track after a table.
    constexpr uint64_t disk = 65536, ext = 36864, logical = ext + 63, logicalSectors = disk - logical;
    const std::string inner = testing::FixtureBytes(40, 9000, false);
    ASSERT_TRUE(testing::NewDiskImage(p, disk));
    ASSERT_EQ(testing::AddFatVolume(p, 2048, 32768, 16, "PRIMARY", {{"a.txt", "primary\n"}}), "");
    ASSERT_EQ(testing::AddFatVolume(p, logical, logicalSectors, 12, "LOGICAL", {{"inner/b.bin", inner}}), "");
    ASSERT_TRUE(testing::WritePartitionTable(p, 0, {{0x06, 2048, 32768}, {0x05, ext, disk - ext}}));
    // The start in this entry counts from the table's own sector. 63 is one track with the
    // geometry below, as IsPartitionTableSector demands.
    ASSERT_TRUE(testing::WritePartitionTable(p, ext, {{0x01, 63, logicalSectors}}));
    auto device = Open(p);
    // The geometry a disk of this size reports.
    EXPECT_EQ(device->SectorsPerTrack, 63u);
    EXPECT_EQ(device->Heads, 255u);
    // 65536 sectors over 16065 per cylinder give 4; the part cylinder at the end is dropped.
    EXPECT_EQ(device->TracksPerHead, disk / (255 * 63));
    TDriveList drives;
    EXPECT_EQ(FindLostDrivesQuick(*device, drives, 0, device->TotalSec), 2);
    ASSERT_EQ(drives.Count(), 2);
    EXPECT_EQ(drives.Items(0)->PartOfs, 2048u);
    EXPECT_EQ(drives.Items(1)->PartOfs, logical);
    auto* b = dynamic_cast<TCustomFile*>(FindPath(*drives.Items(1)->Root, "inner/b.bin"));
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(ReadAll(*b), inner);
}

TEST_F(LostScanTest, WithEveryAnalysisOffTheFullScanStillFindsBootSectors) {
    // SetUp has already turned the signature search off, so with these two no analyser is shown
    // any sector.
    Globals.Options.FindFATData = Globals.Options.FindNTFSData = false;
    auto device = Open(DamagedCopy(Temp.Path(), false));
    TDriveList drives;
    FindLostDrives(*device, drives, 0, device->TotalSec - 1);
    // At least two, as the full scan also passes the backup boot sector at the end of the NTFS
    // volume, which is intact in this copy.
    ASSERT_GE(drives.Count(), 2);
    EXPECT_EQ(drives.Items(0)->PartOfs, FatAt);
    EXPECT_EQ(drives.Items(1)->PartOfs, NtfsAt);
    // The analysers are stopped all the same, so this checks that they build nothing without
    // having seen sectors.
    EXPECT_TRUE(Named(drives, "rebuilt").empty());
}

// ---- Recording analysers on a medium in memory

struct TSeen {
    // In the order of the calls, so the tests can find gaps, repeats and a wrong order.
    std::vector<uint64_t> Sectors;
    bool Started = false, Stopped = false;
    // Starts true and can only turn false, so one wrong offer anywhere in the scan stays visible.
    bool BytesRight = true;
    uint64_t LastByteSector = 0;  // the highest sector whose bytes were offered
};

// Writes what it is given into a TSeen owned by the caller, which must outlive it. It reports no
// finds, so the list stays free of its drives.
class TRecordingAnalyser : public TSectorAnalyser {
public:
    TRecordingAnalyser(TSeen& S, uint32_t LookAhead) : FSeen(S), FLookAhead(LookAhead) {}
    void Start(TDevice&, uint32_t& LookAheadBytes) override {
        FSeen.Started = true;
        LookAheadBytes = FLookAhead;
    }
    void Sector(TDevice& Device, uint64_t Sector, const uint8_t* Buffer, uint32_t Available) override {
        FSeen.Sectors.push_back(Sector);
        // The last sector that the offered bytes reach: sector 10 with 32768 bytes covers 64
        // sectors and ends at 73.
        const uint64_t last = Sector + Available / Device.BytesPerSec - 1;
        FSeen.LastByteSector = std::max(FSeen.LastByteSector, last);
        // The medium's bytes depend on sector and offset, so checking one near the start and the
        // very last one shows whether the buffer has shifted. The index 511 assumes sectors of 512
        // bytes.
        if (Buffer[3] != testing::MediumByte(Sector, 3) || Buffer[Available - 1] != testing::MediumByte(last, 511))
            FSeen.BytesRight = false;
        // Called after the sector is noted, so a sector that triggers a cancel is still in the
        // record.
        if (OnSector) OnSector(Sector);
    }
    void Stop(TStatusDialog*) override { FSeen.Stopped = true; }
    uint64_t DrivesFound() const override { return 0; }
    uint64_t FoldersFound() const override { return 0; }
    uint64_t FilesFound() const override { return 0; }
    std::function<void(uint64_t)> OnSector;

private:
    TSeen& FSeen;
    uint32_t FLookAhead;
};

struct TRecordingSet {
    // Declared before Set, so they are destroyed after the analysers that refer to them. A copied
    // set would still write to the original's records.
    TSeen Fat, Ntfs, Raw;
    TScanAnalysers Set;
    // 1024 bytes are 2 sectors, less than the 64 that the scan offers at least.
    explicit TRecordingSet(uint32_t NtfsLookAhead = 1024) {
        Set.Fat = std::make_unique<TRecordingAnalyser>(Fat, 0);
        Set.Ntfs = std::make_unique<TRecordingAnalyser>(Ntfs, NtfsLookAhead);
        Set.Raw = std::make_unique<TRecordingAnalyser>(Raw, 0);
    }
};

TEST(LostScanFeed, EveryAnalyserSeesEverySectorOnceAndNothingPastTheEnd) {
    // The ranges cover several blocks, less than one block, exactly one block with the least
    // look-ahead (2112 sectors), and a look-ahead of 128 sectors, above the least.
    struct Case {
        uint64_t First, Last;
        uint32_t NtfsLookAhead;
    } cases[] = {{10, 6000, 1024}, {100, 1000, 1024}, {0, 2048 + 63, 1024}, {5, 4200, 128 * 512}};
    for (const Case& c : cases) {
        testing::TDeviceGlobals g;
        // A new device for each case, so its list of calls belongs to one scan.
        testing::TFakeDevice device(8000);
        TDriveList drives;
        TRecordingSet r(c.NtfsLookAhead);
        FindLostDrives(device, drives, c.First, c.Last, &r.Set);
        for (TSeen* s : {&r.Fat, &r.Ntfs, &r.Raw}) {
            ASSERT_EQ(s->Sectors.size(), c.Last - c.First + 1) << c.First << ".." << c.Last;
            for (size_t i = 0; i < s->Sectors.size(); ++i) ASSERT_EQ(s->Sectors[i], c.First + i);
            EXPECT_TRUE(s->BytesRight);
            // Shows that the look-ahead reaches the end of the range and stops there, although the
            // device has sectors behind it.
            EXPECT_EQ(s->LastByteSector, c.Last);
            EXPECT_TRUE(s->Started && s->Stopped);
        }
        // Each call is a start sector and a count, so this is the last sector it touched.
        for (const auto& [lba, count] : device.Calls) EXPECT_LE(lba + count - 1, c.Last);
        uint64_t read = 0;
        for (const auto& call : device.Calls) read += call.second;
        // For 5 to 4200 the reads are 2176 and 2020 sectors, together 4196; the third block finds
        // its 100 sectors already in the buffer.
        EXPECT_EQ(read, c.Last - c.First + 1) << "each sector is read once";
    }
}

TEST(LostScanFeed, ACancelledOrUnreadableScanStillStopsAllThreeAnalysers) {
    {
        testing::TDeviceGlobals g;
        testing::TFakeDevice device(8000);
        TDriveList drives;
        TRecordingSet r;
        // The signature analyser comes last for each sector, so the other two have already been
        // shown sector 3000 when the cancel is set.
        static_cast<TRecordingAnalyser*>(r.Set.Raw.get())->OnSector = [&](uint64_t S) {
            if (S == 3000) g.Status.Cancelled = 1;
        };
        FindLostDrives(device, drives, 0, 7999, &r.Set);
        // The scan asks for a cancel after each sector, not after each block, so nothing behind
        // 3000 is shown.
        EXPECT_EQ(r.Fat.Sectors.back(), 3000u);
        EXPECT_TRUE(r.Fat.Stopped && r.Ntfs.Stopped && r.Raw.Stopped);
    }
    {
        testing::TDeviceGlobals g;
        // Answers the retry question with Abort, so the read of the bad sector fails for good.
        g.Retry.Answers = {TRetryAbortIgnoreDlg::Abort};
        testing::TFakeDevice device(8000);
        device.Bad = {5000};
        TDriveList drives;
        TRecordingSet r;
        FindLostDrives(device, drives, 0, 7999, &r.Set);
        // The third read takes 4160 to 6207 and fails on 5000, so the last sector shown is 4095,
        // the end of the second block.
        EXPECT_LT(r.Ntfs.Sectors.back(), 5000u);
        EXPECT_TRUE(r.Fat.Stopped && r.Ntfs.Stopped && r.Raw.Stopped);
    }
}

TEST(LostScanFeed, OptionsSwitchTheAnalysersOffButNotTheirStop) {
    testing::TDeviceGlobals g;
    // Leaves only the NTFS analyser fed, so it gets all 3000 sectors while the other two get none.
    g.Options.FindFATData = g.Options.FindLostFiles = false;
    testing::TFakeDevice device(3000);
    TDriveList drives;
    TRecordingSet r;
    FindLostDrives(device, drives, 0, 2999, &r.Set);
    EXPECT_TRUE(r.Fat.Sectors.empty());
    EXPECT_TRUE(r.Raw.Sectors.empty());
    EXPECT_EQ(r.Ntfs.Sectors.size(), 3000u);
    // A stop without any sectors has to be possible for an analyser, since the scan does not look
    // at the options there.
    EXPECT_TRUE(r.Fat.Stopped && r.Raw.Stopped);
}

// ---- Quick scan candidates

// Records the sectors read.
class TGeometryDevice : public testing::TFakeDevice {
public:
    // Sets the geometry directly, so a test can choose values that the candidates are then worked
    // out from, zeros included.
    TGeometryDevice(uint64_t Sectors, uint32_t Spt, uint32_t Cylinders) : TFakeDevice(Sectors) {
        SectorsPerTrack = Spt;
        TracksPerHead = Cylinders;
    }
    bool ReadRaw(uint32_t Count, void* Buffer, uint64_t LBA) override {
        // The medium's bytes come first and the table is laid over them; the other way round they
        // would overwrite it.
        if (!TFakeDevice::ReadRaw(Count, Buffer, LBA)) return false;
        // Copies to the front of the buffer, so a table shows only if its sector is the first of
        // the read. The quick scan reads one sector at a time.
        if (auto t = Tables.find(LBA); t != Tables.end()) std::memcpy(Buffer, t->second.data(), 512);
        return true;
    }
    std::map<uint64_t, std::vector<uint8_t>> Tables;
};

// Keeps the start of each call and drops its length, which is enough for reads of one sector.
std::vector<uint64_t> ReadSectors(const testing::TFakeDevice& D) {
    std::vector<uint64_t> out;
    for (const auto& c : D.Calls) out.push_back(c.first);
    return out;
}

TEST(QuickScanCandidates, TrackThenMultiplesOf2048AndCylindersAndOneTrackAfterATable) {
    testing::TDeviceGlobals g;
    // 16065-sector cylinders (63 x 255).
    TGeometryDevice device(16065 * 3, 63, 3);
    std::vector<uint8_t> table(512, 0);
    table[510] = 0x55, table[511] = 0xAA;
    // One entry in use. Both numbers fit into their lowest byte, and the boot flag, head and
    // sector stay 0, as the table test allows.
    table[446 + 4] = 0x07, table[446 + 8] = 63, table[446 + 12] = 100;  // start 63, 100 sectors
    // On the first cylinder boundary, where the scan arrives from 14336 before it would reach
    // 16384.
    device.Tables[16065] = table;
    TDriveList drives;
    FindLostDrivesQuick(device, drives, 0, device.TotalSec);
    // 16128 is the table's sector plus one track, after which the multiples of 2048 go on. 32130
    // is the second cylinder boundary, with no table and so no step of one track. The third,
    // 48195, lies just past the last sector, so 47104 ends the list.
    const std::vector<uint64_t> want = {63,    2048,  4096,  6144,  8192,  10240, 12288, 14336, 16065, 16128,
                                        16384, 18432, 20480, 22528, 24576, 26624, 28672, 30720, 32130, 32768, 34816,
                                        36864, 38912, 40960, 43008, 45056, 47104};
    EXPECT_EQ(ReadSectors(device), want);
}

TEST(QuickScanCandidates, ZeroGeometryNeverDividesAndStillAdvances) {
    testing::TDeviceGlobals g;
    // Sectors per track and cylinders are both 0, so neither a track nor a cylinder boundary can
    // be worked out.
    TGeometryDevice device(10000, 0, 0);
    TDriveList drives;
    FindLostDrivesQuick(device, drives, 0, device.TotalSec);
    // Only the multiples of 2048 remain: without a track length there is no candidate at 63, and
    // 10240 lies past the end.
    EXPECT_EQ(ReadSectors(device), (std::vector<uint64_t>{2048, 4096, 6144, 8192}));
    std::vector<uint8_t> table(512, 0);
    table[510] = 0x55, table[511] = 0xAA;
    table[446 + 4] = 0x07, table[446 + 8] = 63, table[446 + 12] = 100;
    // The same bytes pass in the test above, where a geometry is known; here no start can be
    // checked against a cylinder boundary.
    EXPECT_FALSE(IsPartitionTableSector(device, table));
}

}  // namespace
}  // namespace rec
