// The FAT analyser of device scans: its buffer tests and geometry rules on
// literal bytes, and whole scans of images made by mkfs.fat inside a
// partition table, with the table and boot sectors zeroed afterwards.
#include <gtest/gtest.h>

#include <cstring>
#include <set>
#include <tuple>

#include "engine/devices/local_device.h"
#include "engine/fat/fat_analyser.h"
#include "engine/fat/fat_directory.h"
#include "engine/fat/fat_drive.h"
#include "engine/fat/fat_file.h"
#include "tests/fixtures/fake_device.h"
#include "tests/fixtures/fat_scan.h"
#include "tests/fixtures/fat_tool_images.h"

namespace rec {
namespace {

using namespace testing;
using TSector = std::vector<uint8_t>;

// A FAT16 start sector: media word, end-of-chain word, then one chain from
// cluster 2 whose entries make Pairs pairs of consecutive links.
TSector FAT16Start(uint16_t Media, int Pairs) {
    TSector s(512, 0);
    s[0] = static_cast<uint8_t>(Media), s[1] = static_cast<uint8_t>(Media >> 8);
    s[2] = s[3] = 0xFF;
    for (int i = 0; i < Pairs + 2 && 4 + 2 * i + 1 < 512; ++i) {
        const uint16_t v = static_cast<uint16_t>(i == Pairs + 1 ? 0xFFFF : 3 + i);
        s[4 + 2 * i] = v & 0xFF, s[4 + 2 * i + 1] = v >> 8;
    }
    return s;
}

void PutEntry(TSector& S, int Index, const char* Name83, uint8_t Attr, uint32_t Cluster, uint32_t Size = 0) {
    uint8_t* e = S.data() + Index * 32;
    std::memset(e, 0, 32);
    std::memcpy(e, Name83, 11);
    e[11] = Attr;
    e[20] = static_cast<uint8_t>(Cluster >> 16), e[21] = static_cast<uint8_t>(Cluster >> 24);
    e[26] = static_cast<uint8_t>(Cluster), e[27] = static_cast<uint8_t>(Cluster >> 8);
    for (int i = 0; i < 4; ++i) e[28 + i] = static_cast<uint8_t>(Size >> (8 * i));
    e[24] = 0x21, e[25] = 0x52;  // a valid date
}

// A directory sector with Used file entries, the rest 0.
TSector DirSector(int Used, bool DotEntries = false, uint32_t Own = 0, uint32_t Parent = 0) {
    TSector s(512, 0);
    int i = 0;
    if (DotEntries) {
        PutEntry(s, i++, ".          ", faDirectory, Own);
        PutEntry(s, i++, "..         ", faDirectory, Parent);
    }
    for (int n = 0; i < Used; ++i, ++n) {
        char name[12];
        std::snprintf(name, sizeof name, "FILE%04dTXT", n);
        PutEntry(s, i, name, faArchive, 100 + n, 10);
    }
    return s;
}

TEST(FatAnalyserBuffers, FATStartNeedsMoreThan32LinkPairsAndTheMediaPattern) {
    uint32_t maxEntry = 0;
    uint8_t type = 0;
    bool media = false;
    // 32 counting pairs are one short of a start; 33 make it.
    const TSector at32 = FAT16Start(0xFFF8, 32), at33 = FAT16Start(0xFFF8, 33);
    EXPECT_FALSE(TFATAnalyser::DetectFATType(at32.data(), 512, maxEntry, type, media));
    ASSERT_TRUE(TFATAnalyser::DetectFATType(at33.data(), 512, maxEntry, type, media));
    EXPECT_EQ(type, ftFAT16);
    EXPECT_TRUE(media);
    EXPECT_EQ(maxEntry, 0xFFFFu);
    EXPECT_TRUE(TFATAnalyser::IsFATStart(at33.data(), 512));
    // A sector from the middle of a FAT: runs of links, no media word.
    TSector middle(512, 0);
    for (int i = 0; i < 256; ++i) middle[2 * i] = static_cast<uint8_t>(i + 10), middle[2 * i + 1] = 0x01;
    ASSERT_TRUE(TFATAnalyser::DetectFATType(middle.data(), 512, maxEntry, type, media));
    EXPECT_FALSE(media);
    EXPECT_FALSE(TFATAnalyser::IsFATStart(middle.data(), 512));
    // All pattern bits must be set; others may be.
    const uint8_t f016[] = {0xF8, 0xFF};
    EXPECT_TRUE(TFATAnalyser::FATStartMatches(f016, 2, ftFAT16));
    const uint8_t notMedia[] = {0xF8, 0x7F};
    EXPECT_FALSE(TFATAnalyser::FATStartMatches(notMedia, 2, ftFAT16));
    EXPECT_EQ(TFATAnalyser::FATEntryInBuffer(f016, 2, 1, ftFAT16), 0u);  // outside the bytes
}

TEST(FatAnalyserBuffers, FirstFATSectorHoldsTheMediaAndEndOfChainEntries) {
    const struct {
        std::vector<uint8_t> Start;
        uint8_t Type;
    } cases[] = {
        {{0xF8, 0xFF, 0xFF, 0x00}, ftFAT12},                          // as mkfs.fat writes them
        {{0xF0, 0xFF, 0xFF, 0xFF}, ftFAT16},
        {{0xF8, 0xFF, 0xFF, 0x7F}, ftFAT16},                          // the volume's dirty flag
        {{0xF8, 0xFF, 0xFF, 0x0F, 0xFF, 0xFF, 0xFF, 0x0F}, ftFAT32},
        {{0xFF, 0xFF, 0x02, 0x03}, 0},                                // a chain's end, then links
        {{0xF8, 0xFF, 0x02, 0x03}, 0},                                // a link where the end belongs
        {{0xF8, 0xFF, 0xFF, 0xFF, 0x05, 0x00, 0x06, 0x00}, ftFAT16},  // not FAT32: entry 0's top nibble
    };
    for (const auto& c : cases) {
        TSector s(512, 0);
        std::copy(c.Start.begin(), c.Start.end(), s.begin());
        EXPECT_EQ(TFATAnalyser::FirstFATSectorType(s.data(), s.size()), c.Type) << ::testing::PrintToString(c.Start);
    }
}

TEST(FatAnalyserScan, CopyWithin15DifferingBytesAndTheDataStartRule) {
    TFakeDevice dev(100000);
    TFATAnalyser a;
    a.AnalyseSecStart(&dev);
    const TSector fat = FAT16Start(0xFFF8, 40);
    a.AnalyseSec(&dev, 10, fat.data(), 512);
    ASSERT_EQ(a.FATList.size(), 1u);
    EXPECT_EQ(a.FATActive, 1);
    for (const auto& [changed, copies] : {std::pair{16, 1u}, std::pair{15, 2u}}) {
        TSector other = fat;
        for (int i = 0; i < changed; ++i) other[200 + i] ^= 0x01;
        a.AnalyseSec(&dev, 30, other.data(), 512);
        EXPECT_EQ(a.FATList.size(), 1u) << changed;  // never a new FAT while one is followed
        EXPECT_EQ(a.FATList[0].Copies, copies) << changed;
    }
    EXPECT_EQ(a.FATList[0].Size, 20u);
    EXPECT_EQ(a.FATList[0].End, 29);

    // A folder start at cluster 100 in sector 500: the guess of 8 sectors
    // per cluster gives 500 - 98 * 8 < 0 and is halved to 4 (data at 108).
    a.SecPerClus = 8;
    a.AnalyseSec(&dev, 500, DirSector(4, true, 100, 0).data(), 512);
    EXPECT_EQ(a.SecPerClus, 4);
    EXPECT_EQ(a.DataStart, 108u);
    a.SecPerClus = 8;
    a.AnalyseSec(&dev, 50, DirSector(4, true, 100, 0).data(), 512);
    EXPECT_EQ(a.SecPerClus, 0);
    EXPECT_EQ(a.DataStart, 0u);
    a.AnalyseSecStop(nullptr);
}

TEST(FatAnalyserScan, FATAtSectorZeroNeverYieldsADriveDuringTheScan) {
    TFakeDevice dev(60000);
    TFATAnalyser a;
    a.AnalyseSecStart(&dev);
    a.AnalyseSec(&dev, 0, FAT16Start(0xFFF8, 40).data(), 512);
    TSector root = DirSector(3);
    PutEntry(root, 3, "LABEL      ", faVolumeLabel, 0);
    a.AnalyseSec(&dev, 5, root.data(), 512);
    EXPECT_EQ(a.RootConfirmed, 1);
    EXPECT_EQ(a.DrivesAdded, 0u);
    EXPECT_EQ(a.FATActive, 1);
    a.AnalyseSecStop(nullptr);
    EXPECT_TRUE(a.AddedDrives.empty());
}

TEST(FatAnalyserScan, FoundFoldersFollowTheirSectors) {
    TFakeDevice dev(60000);
    TFATAnalyser a;
    a.AnalyseSecStart(&dev);
    // Two adjacent full sectors: one folder.
    a.AnalyseSec(&dev, 200, DirSector(16).data(), 512);
    a.AnalyseSec(&dev, 201, DirSector(16).data(), 512);
    ASSERT_EQ(a.SectorDirList.size(), 1u);
    EXPECT_EQ(a.SectorDirList[0].Dir->GetName(), "sector 200");
    EXPECT_EQ(a.SectorDirList[0].Dir->ChildCount(), 32u);
    // The next ends before its 16th entry: the one after starts anew.
    a.AnalyseSec(&dev, 202, DirSector(5).data(), 512);
    a.AnalyseSec(&dev, 203, DirSector(5).data(), 512);
    ASSERT_EQ(a.SectorDirList.size(), 2u);
    EXPECT_EQ(a.SectorDirList[1].Dir->GetName(), "sector 203");
    // "." and ".." always start a folder of their own.
    a.AnalyseSec(&dev, 204, DirSector(16, true, 77, 5).data(), 512);
    ASSERT_EQ(a.SubdirList.size(), 1u);
    EXPECT_EQ(a.SubdirList[0].Dir->GetName(), "cluster 77");
    EXPECT_EQ(a.SubdirList[0].Dir->FirstCluster, 77u);
    EXPECT_EQ(a.SubdirList[0].ParentCluster, 5u);
    EXPECT_EQ(a.SubdirList[0].Dir->ChildCount(), 14u);  // the files, not "." and ".."
    EXPECT_EQ(a.DirCount, 5u);
    a.AnalyseSecStop(nullptr);
    EXPECT_TRUE(a.SubdirList.empty());
    EXPECT_TRUE(a.SectorDirList.empty());
}

TEST(FatAnalyserBuffers, EntriesOfASectorNamesAndDeletedFiles) {
    TFakeDevice dev(60000);
    TFATAnalyser a;
    a.Device = &dev;
    TSector s = DirSector(2);
    PutEntry(s, 2, "GONE    TXT", faArchive, 300, 5);
    s[2 * 32] = kDeletedMark;
    // A long name whose entries run past the end of the bytes: lost, the
    // file behind it (outside) is not read either; inside, a run is kept.
    PutEntry(s, 15, "x          ", faLongName, 0);
    s[15 * 32] = 0x41;
    TFATDirectory d;
    uint32_t index = 0;
    a.AddEntriesOfBuffer(d, s.data(), 512, index, false, false);
    std::set<std::string> names;
    for (auto& c : *d.Children) names.insert(c->GetName());
    EXPECT_EQ(names, (std::set<std::string>{"FILE0000.TXT", "FILE0001.TXT"}));

    // The long name inside the bytes names its file; cut at the end, the
    // short name serves.
    TSector l(512, 0);
    PutEntry(l, 1, "LONGFI~1TXT", faArchive, 50, 3);
    const uint8_t sum = TDirEntryView{*reinterpret_cast<const TDirEntry*>(l.data() + 32)}.ShortNameChecksum();
    PutEntry(l, 0, "           ", faLongName, 0);
    l[0] = 0x41;
    l[13] = sum;
    const char16_t name[] = u"long.txt";
    const size_t at[] = {1, 3, 5, 7, 9, 14, 16, 18};
    for (int i = 0; i < 8; ++i) l[at[i]] = static_cast<uint8_t>(name[i]), l[at[i] + 1] = 0;
    l[14] = static_cast<uint8_t>(name[5]);
    std::string got;
    TDirEntry e;
    index = 0;
    ASSERT_TRUE(TFATAnalyser::NextNamedEntryInBuffer(l.data(), 512, false, got, e, index));
    EXPECT_EQ(got, "long.txt");
    index = 0;
    // Without its short entry in the bytes the run names itself and is
    // passed over as an entry with the label bit.
    ASSERT_TRUE(TFATAnalyser::NextNamedEntryInBuffer(l.data(), 32, false, got, e, index));
    EXPECT_EQ(e[11], faLongName);
}

TEST(FatAnalyserGeometry, RebuiltBootSectorsAndClusterGuesses) {
    TFakeDevice dev(100);
    TFATBootSector b;
    TFATAnalyser::BuildBootSector(&dev, b, ftFAT12, 1, 224, 0, 6, 2, 2000);
    EXPECT_EQ(b.BPB_TotSec16(), 2027);
    EXPECT_EQ(b.BPB_RootEntCnt(), 224);
    EXPECT_EQ(b.BPB_FATsz16(), 6);
    EXPECT_EQ(b.Bytes[21], 0xF8);
    EXPECT_EQ(b.Bytes[0], 0);
    dev.Attr = 1;
    TFATAnalyser::BuildBootSector(&dev, b, ftFAT32, 8, 0, 2, 7813, 2, 1000000);
    EXPECT_EQ(b.BPB_TotSec16(), 0);
    EXPECT_EQ(b.BPB_TotSec32(), 8015627u);
    EXPECT_EQ(b.BPB_FATsz32(), 7813u);
    EXPECT_EQ(b.BPB_RootClus(), 2u);
    EXPECT_EQ(b.Bytes[21], 0xF0);

    const struct {
        uint8_t Type;
        uint64_t Total;
        uint16_t Spc;
    } guesses[] = {
        {ftFAT12, 1474, 2}, {ftFAT12, 1503, 2}, {ftFAT12, 1440, 1}, {ftFAT12, 180, 2},  {ftFAT12, 362, 2},
        {ftFAT12, 720, 1},  {ftFAT16, 65535, 1}, {ftFAT16, 600000, 16}, {ftFAT16, 5000000, 128},
        {ftFAT16, 40000000, 0}, {ftFAT32, 200000, 2}, {ftFAT32, 70000000, 0}, {0, 1000, 0},
    };
    for (const auto& g : guesses) {
        TFakeDevice d(g.Total);
        EXPECT_EQ(TFATAnalyser::GuessSectorsPerCluster(g.Type, &d), g.Spc) << int{g.Type} << " " << g.Total;
    }
    EXPECT_EQ(TFATAnalyser::ClusterSizeFAT16(8400), 0);
    EXPECT_EQ(TFATAnalyser::ClusterSizeFAT16(8401), 2);
    EXPECT_EQ(TFATAnalyser::ClusterSizeFAT32(600000), 8);
    EXPECT_EQ(TFATAnalyser::ClusterSizeFAT32(0xFFFFFFFFu), 64);
}

}  // namespace
}  // namespace rec

namespace rec {
namespace {

// A FAT volume made by mkfs.fat at sector 2048 of a disk whose partition
// table names it; afterwards the table and the boot sector are zeroed.
struct TLostVolume {
    static constexpr uint64_t Offset = 2048;
    std::string Dir, Path;
    std::string Big, Note, Deep;
    TFatLayout Layout;
    std::vector<uint8_t> Bytes;

    TLostVolume(const std::string& Name, const char* FatType, const std::vector<std::string>& Folders,
                uint64_t KiB = 8192) {
        Dir = ScratchDir(Name);
        Path = Dir + "/disk.img";
        for (int i = 0; i < 40000; ++i) Big += static_cast<char>((i * 131 + i / 251) & 0xFF);
        Note = "note\n";
        Deep = std::string(1500, 'd');
        WriteText(Dir + "/src/big.bin", Big);
        WriteText(Dir + "/src/note.txt", Note);
        WriteText(Dir + "/src/deep.txt", Deep);
        {
            std::vector<uint8_t> disk((Offset + KiB * 2) * 512, 0);
            disk[446 + 4] = 0x06;  // the partition the table named
            disk[510] = 0x55, disk[511] = 0xAA;
            WriteBytes(Path, disk);
        }
        RunTool({"mkfs.fat", "--offset=2048", "-F", FatType, "-s", "1", "-n", "LOSTVOL", Path, std::to_string(KiB)});
        const std::string at = Path + "@@" + std::to_string(Offset * 512);
        RunTool({"mcopy", "-i", at, Dir + "/src/big.bin", "::/BIG.BIN"});
        for (const std::string& f : Folders) RunTool({"mmd", "-i", at, "::/" + f});
        RunTool({"mcopy", "-i", at, Dir + "/src/note.txt", "::/" + Folders.at(0) + "/NOTE.TXT"});
        RunTool({"mcopy", "-i", at, Dir + "/src/deep.txt", "::/" + Folders.back() + "/DEEP.TXT"});
        Bytes = ReadBytes(Path);
        Layout = ReadLayout(Bytes, Offset * 512);
    }
    // Zeroes the partition table and the boot sector, then scans the disk.
    void ZeroAndScan(TFATAnalyser& A) {
        std::fill_n(Bytes.begin(), 512, 0);
        std::fill_n(Bytes.begin() + static_cast<ptrdiff_t>(Offset * 512), 512, 0);
        WriteBytes(Path, Bytes);
        Device.BytesPerSec = 512;
        if (!Device.OpenImageFile(Path)) throw std::runtime_error("cannot open " + Path);
        ScanWithFATAnalyser(A, Device);
    }
    TImageFileDevice Device;
    uint32_t ClusterOf(uint64_t FolderAt, const std::string& Name83) const {
        const size_t e = FindEntry(Bytes, FolderAt, 16, Name83);
        if (e == std::string::npos) throw std::runtime_error("no entry " + Name83);
        return Bytes[e + 26] | Bytes[e + 27] << 8;
    }
};

void Paths(TCustomDirectory& Folder, const std::string& At, std::set<std::string>& Out, int Level = 0);

TCustomItem* ChildNamed(TCustomDirectory& D, const std::string& Name) {
    if (!D.Children) D.ReadChildren();
    for (auto& c : *D.Children)
        if (c->GetName() == Name) return c.get();
    return nullptr;
}

std::set<std::string> ChildNames(TCustomDirectory& D) {
    std::set<std::string> n;
    if (!D.Children) D.ReadChildren();
    for (auto& c : *D.Children) n.insert(c->GetName());
    return n;
}

std::string Content(TCustomItem* Item) {
    TCustomFile* f = Item ? Item->AsFile() : nullptr;
    if (!f) return "(none)";
    auto s = f->CreateStream(true);
    if (!s) return "(no stream)";
    std::string out(f->Size, '\0');
    out.resize(static_cast<size_t>(std::max<int64_t>(s->Read(out.data(), static_cast<int64_t>(out.size())), 0)));
    return out;
}

TEST(FatAnalyserImages, LostFAT16VolumeIsRebuiltWithItsRootAndFiles) {
    TDeviceGlobals g;
    ChildFilter = {0, 0, 0};
    TLostVolume v("analyser_fat16", "16", {"DOCS", "DOCS/SUB"});
    TFATAnalyser a;
    v.ZeroAndScan(a);
    ASSERT_EQ(a.DrivesAdded, 1u);
    // One volume, one drive: the folders found are all in its tree.
    ASSERT_EQ(a.AddedDrives.size(), 1u);

    // The drive around the FAT, its root and label.
    auto* d = dynamic_cast<TFATdrive*>(a.AddedDrives[0].get());
    ASSERT_TRUE(d);
    EXPECT_EQ(d->Name, "LOSTVOL (1)FAT (rebuilt)");
    EXPECT_EQ(d->Flags & dfRebuilt, dfRebuilt);
    EXPECT_EQ(d->PartOfs, TLostVolume::Offset);
    EXPECT_EQ(d->FATtype, ftFAT16);
    EXPECT_EQ(d->PartOfs + d->FirstDataSector, v.Layout.DataStart() / 512);
    EXPECT_EQ(ChildNames(*d->Root), (std::set<std::string>{"BIG.BIN", "DOCS"}));
    EXPECT_EQ(Content(ChildNamed(*d->Root, "BIG.BIN")), v.Big);
    auto* docs = ChildNamed(*d->Root, "DOCS")->AsDirectory();
    auto* sub = ChildNamed(*docs, "SUB")->AsDirectory();
    EXPECT_EQ(Content(ChildNamed(*docs, "NOTE.TXT")), v.Note);
    EXPECT_EQ(Content(ChildNamed(*sub, "DEEP.TXT")), v.Deep);
    const uint32_t docsCluster = v.ClusterOf(v.Layout.RootStart(), "DOCS       ");

    // With the root overwritten no drive is made around the FAT: the drive
    // built around the folders found has their tree merged.
    std::fill(v.Bytes.begin() + static_cast<ptrdiff_t>(v.Layout.RootStart()),
              v.Bytes.begin() + static_cast<ptrdiff_t>(v.Layout.DataStart()), uint8_t{0xF6});
    TFATAnalyser b;
    v.ZeroAndScan(b);
    ASSERT_EQ(b.AddedDrives.size(), 1u);
    auto* e = dynamic_cast<TFATdrive*>(b.AddedDrives[0].get());
    ASSERT_TRUE(e);
    EXPECT_EQ(e->Name, " (1) FAT (rebuilt), 2 Files");
    EXPECT_EQ(e->PartOfs + e->FirstDataSector, v.Layout.DataStart() / 512);
    EXPECT_EQ(ChildNames(*e->Root), (std::set<std::string>{"cluster 0"}));
    auto* top = ChildNamed(*e->Root, "cluster 0")->AsDirectory();
    ASSERT_EQ(ChildNames(*top), (std::set<std::string>{"cluster " + std::to_string(docsCluster)}));
    auto* foundDocs = top->Children->front()->AsDirectory();
    EXPECT_EQ(ChildNames(*foundDocs), (std::set<std::string>{"NOTE.TXT", "SUB"}));
    auto* foundSub = ChildNamed(*foundDocs, "SUB")->AsDirectory();
    EXPECT_EQ(foundSub->Drive, e);
    EXPECT_EQ(Content(ChildNamed(*foundSub, "DEEP.TXT")), v.Deep);
}

TEST(FatAnalyserImages, EachFATTypeIsRebuiltAndReadsBackByteExact) {
    TDeviceGlobals g;
    ChildFilter = {0, 0, 0};
    for (auto [type, kib] : {std::pair{"12", 1440}, std::pair{"32", 40960}}) {
        SCOPED_TRACE(type);
        TLostVolume v(std::string("analyser_type") + type, type, {"DOCS", "DOCS/SUB"}, kib);
        TFATAnalyser a;
        v.ZeroAndScan(a);
        ASSERT_EQ(a.AddedDrives.size(), 1u);
        auto& d = *a.AddedDrives[0];
        EXPECT_EQ(d.Name, "LOSTVOL (1)FAT (rebuilt)");
        EXPECT_EQ(ChildNames(*d.Root), (std::set<std::string>{"BIG.BIN", "DOCS"}));
        EXPECT_EQ(Content(ChildNamed(*d.Root, "BIG.BIN")), v.Big);
        auto* sub = ChildNamed(*ChildNamed(*d.Root, "DOCS")->AsDirectory(), "SUB")->AsDirectory();
        EXPECT_EQ(Content(ChildNamed(*sub, "DEEP.TXT")), v.Deep);
    }
}

// Clusters of more than one sector, and the one large file in the folder at cluster 2,
// which lies where the data starts whatever the cluster size: no folder
// start tells the size, the file's chain against its length does.
TEST(FatAnalyserImages, ClusterSizeComesFromAFileChainWhenNoFolderTellsIt) {
    TDeviceGlobals g;
    ChildFilter = {0, 0, 0};
    constexpr uint64_t offset = 2048;
    std::string data;
    for (int i = 0; i < 300000; ++i) data += static_cast<char>((i * 131 + i / 251) & 0xFF);
    struct TCase {
        const char* Type;
        uint64_t KiB;
        const char* Sectors;
    };
    for (auto [type, kib, sectors] : {TCase{"16", 20000, "4"}, TCase{"12", 8000, "4"}, TCase{"32", 70000, "2"}}) {
        SCOPED_TRACE(type);
        const std::string dir = ScratchDir(std::string("analyser_cluster_size") + type), path = dir + "/disk.img";
        WriteText(dir + "/data.bin", data);
        WriteText(dir + "/hello.txt", "hello\n");
        WriteBytes(path, std::vector<uint8_t>((offset + kib * 2 + 4096) * 512, 0));
        RunTool({"mkfs.fat", "--offset=2048", "-F", type, "-s", sectors, "-n", "LOSTVOL", path, std::to_string(kib)});
        const std::string at = path + "@@" + std::to_string(offset * 512);
        RunTool({"mmd", "-i", at, "::/DOCS"});
        RunTool({"mcopy", "-i", at, dir + "/hello.txt", dir + "/data.bin", "::/DOCS/"});
        RunTool({"mcopy", "-i", at, dir + "/hello.txt", "::/"});
        std::vector<uint8_t> bytes = ReadBytes(path);
        ASSERT_EQ(ReadLayout(bytes, offset * 512).SecPerClus, uint32_t(std::stoi(sectors)));
        std::fill_n(bytes.begin() + static_cast<ptrdiff_t>(offset * 512), 512, 0);
        WriteBytes(path, bytes);
        TImageFileDevice device;
        device.BytesPerSec = 512;
        ASSERT_TRUE(device.OpenImageFile(path));
        TFATAnalyser a;
        ScanWithFATAnalyser(a, device);
        ASSERT_FALSE(a.AddedDrives.empty());
        auto& d = *a.AddedDrives[0];
        EXPECT_EQ(d.Name, "LOSTVOL (1)FAT (rebuilt)");
        auto* docs = ChildNamed(*d.Root, "DOCS");
        ASSERT_TRUE(docs && docs->AsDirectory());
        const std::string saved = Content(ChildNamed(*docs->AsDirectory(), "data.bin"));
        EXPECT_EQ(saved.size(), data.size());
        EXPECT_TRUE(saved == data);  // not printed: 300,000 bytes
        EXPECT_EQ(Content(ChildNamed(*d.Root, "hello.txt")), "hello\n");
    }
}

TEST(FatAnalyserImages, OrphanedSubtreeHangsBelowOneClusterFolder) {
    TDeviceGlobals g;
    ChildFilter = {0, 0, 0};
    TLostVolume v("analyser_orphan", "16", {"P", "P/A", "P/A/B"});
    // P's folder cluster is overwritten: A and B are reached by no folder.
    const uint32_t p = v.ClusterOf(v.Layout.RootStart(), "P          ");
    const uint32_t ac = v.ClusterOf(v.Layout.Cluster(p), "A          ");
    std::fill_n(v.Bytes.begin() + static_cast<ptrdiff_t>(v.Layout.Cluster(p)), 512, 0x5A);
    TFATAnalyser a;
    v.ZeroAndScan(a);
    ASSERT_EQ(a.AddedDrives.size(), 2u);
    auto* e = dynamic_cast<TFATdrive*>(a.AddedDrives[1].get());
    ASSERT_TRUE(e);
    size_t clusterFolders = 0;
    TCustomDirectory* held = nullptr;
    for (auto& c : *e->Root->Children)
        if (c->GetName().rfind("cluster ", 0) == 0) ++clusterFolders, held = c->AsDirectory();
    EXPECT_EQ(clusterFolders, 1u);
    ASSERT_TRUE(held);
    EXPECT_EQ(held->GetName(), "cluster " + std::to_string(p));
    ASSERT_EQ(ChildNames(*held), (std::set<std::string>{"cluster " + std::to_string(ac)}));
    auto* foundA = held->Children->front()->AsDirectory();
    auto* foundB = ChildNamed(*foundA, "B")->AsDirectory();
    ASSERT_TRUE(foundB);
    EXPECT_EQ(Content(ChildNamed(*foundB, "DEEP.TXT")), v.Deep);
}

}  // namespace
}  // namespace rec

namespace rec {
namespace {

// Found folders given straight to the end of a scan: Cluster at sector
// DataStart + Cluster - 2 (one sector per cluster), with Entries as its
// subfolder entries (cluster, name).
struct TEndOfScan {
    TFakeDevice Device{100000};
    TFATAnalyser A;
    TEndOfScan() { A.AnalyseSecStart(&Device); }

    TFATDirectory* Found(uint32_t Cluster, uint32_t Parent, uint64_t DataStart,
                         std::vector<std::pair<uint32_t, std::string>> Entries = {}) {
        auto d = std::make_unique<TFATDirectory>();
        d->FirstCluster = Cluster;
        d->FirstSector = DataStart + Cluster - 2;
        d->SetName("cluster " + std::to_string(Cluster));
        d->EnsureChildren();
        for (auto& [c, n] : Entries) {
            auto e = std::make_unique<TFATDirectory>();
            e->FirstCluster = c;
            e->SetName(n);
            d->AddChild(std::move(e));
        }
        TFATDirectory* raw = d.get();
        A.SubdirList.push_back({std::move(d), Parent});
        return raw;
    }
    void SectorFolder(uint64_t Sector) {
        auto d = std::make_unique<TFATDirectory>();
        d->FirstSector = Sector;
        d->SetName("sector " + std::to_string(Sector));
        d->EnsureChildren();
        A.SectorDirList.push_back({std::move(d), 0});
    }
    TFATdrive& Drive(size_t I) { return *dynamic_cast<TFATdrive*>(A.AddedDrives.at(I).get()); }
};

// The folders below Folder, as paths, each folder visited once.
void Paths(TCustomDirectory& Folder, const std::string& At, std::set<std::string>& Out, int Level) {
    ASSERT_LT(Level, 20) << "the tree loops at " << At;
    if (!Folder.Children) return;
    for (auto& c : *Folder.Children) {
        const std::string p = At + "/" + c->GetName();
        Out.insert(p);
        if (TCustomDirectory* d = c->AsDirectory()) Paths(*d, p, Out, Level + 1);
    }
}

TEST(FatAnalyserEnd, DuplicateFolderSetsMergeWithoutReachingFreedFolders) {
    TDeviceGlobals g;
    TEndOfScan s;
    // The same three folders twice (a copy of the volume's folders further
    // on): A holds B, B holds C.
    for (uint64_t ds : {1000, 5000}) {
        s.Found(10, 0, ds, {{20, "B"}});
        s.Found(20, 10, ds, {{30, "C"}});
        s.Found(30, 20, ds);
    }
    s.A.AnalyseSecStop(nullptr);
    // Each copy is its own way of reading the folders: a drive each, its
    // tree merged.
    ASSERT_EQ(s.A.AddedDrives.size(), 2u);
    for (size_t d = 0; d < 2; ++d) {
        std::set<std::string> paths;
        Paths(*s.Drive(d).Root, "", paths);
        EXPECT_TRUE(paths.count("/cluster 0/cluster 10/B/C")) << ::testing::PrintToString(paths);
        EXPECT_FALSE(paths.count("/cluster 10"));
        EXPECT_FALSE(paths.count("/cluster 20"));
    }
    EXPECT_EQ(s.Drive(1).PartOfs + s.Drive(1).FirstDataSector, 5000u);
}

TEST(FatAnalyserEnd, FoldersNamingEachOtherAsParentMakeNoLoop) {
    TDeviceGlobals g;
    TEndOfScan s;
    s.Found(10, 20, 1000, {{20, "Y"}});
    s.Found(20, 10, 1000, {{10, "X"}});
    s.A.AnalyseSecStop(nullptr);
    ASSERT_EQ(s.A.AddedDrives.size(), 1u);
    std::set<std::string> paths;
    Paths(*s.Drive(0).Root, "", paths);
    // One of the two stays at the top, the other inside it.
    EXPECT_TRUE(paths.count("/cluster 10/cluster 20/X") || paths.count("/cluster 20/cluster 10/Y") ||
                paths.count("/cluster 10/cluster 20") || paths.count("/cluster 20/cluster 10"))
        << ::testing::PrintToString(paths);
}

TEST(FatAnalyserEnd, DrivesAreDroppedOnlyBeyondTheCountOption) {
    for (int count : {128, 129}) {
        SCOPED_TRACE(count);
        TDeviceGlobals g;
        TEndOfScan s;
        // Each pair lies below every drive made before it: a drive each.
        for (int i = 0; i < count; ++i) {
            const uint64_t ds = 90000 - 500 * uint64_t(i);
            s.Found(2, 0, ds);
            s.Found(3, 2, ds);
        }
        s.A.AnalyseSecStop(nullptr);
        ASSERT_EQ(s.A.AddedDrives.size(), count == 128 ? 128u : 0u);
        if (count == 128) {
            // Sorted by partition offset, all named with one number.
            EXPECT_LT(s.Drive(0).PartOfs, s.Drive(1).PartOfs);
            EXPECT_EQ(s.Drive(0).Name, " (1) FAT (rebuilt), 0 Files");
            EXPECT_EQ(s.Drive(127).Name, s.Drive(0).Name);
        }
    }
}

TEST(FatAnalyserEnd, FoldersGoToTheNearestFATAndDriveBeforeThem) {
    TDeviceGlobals g;
    TEndOfScan s;
    TLostFAT low, high;
    low.Start = 100, low.Size = 20, low.Copies = 2, low.Type = ftFAT16, low.Clusters = 5000;
    high.Start = 5000, high.Size = 20, high.Copies = 2, high.Type = ftFAT16, high.Clusters = 5000;
    s.A.FATList = {low, high};
    s.Found(2, 0, 6000);
    s.Found(3, 2, 6000);
    s.Found(2, 0, 200);
    s.Found(3, 2, 200);
    s.SectorFolder(50);    // below every drive: dropped
    s.SectorFolder(4000);  // above the first drive only
    s.SectorFolder(7000);  // above both
    s.A.CreateDrivesForDirFound(nullptr);
    ASSERT_EQ(s.A.AddedDrives.size(), 2u);
    EXPECT_EQ(s.Drive(0).PartOfs, 99u);    // the FAT at 100
    EXPECT_EQ(s.Drive(1).PartOfs, 4999u);  // the FAT at 5000, not the first on the disk
    EXPECT_EQ(s.Drive(1).PartOfs + s.Drive(1).FirstDataSector, 6000u);
    EXPECT_TRUE(ChildNamed(*s.Drive(0).Root, "sector 4000"));
    EXPECT_FALSE(ChildNamed(*s.Drive(0).Root, "sector 7000"));
    EXPECT_TRUE(ChildNamed(*s.Drive(1).Root, "sector 7000"));
    EXPECT_TRUE(s.A.SectorDirList.empty());
}

TEST(FatAnalyserScan, FoundFoldersAreKeptUpToTheCap) {
    TDeviceGlobals g;
    TFakeDevice dev(1000000);
    TFATAnalyser a;
    a.AnalyseSecStart(&dev);
    a.MaxFoundEntries = 15000;
    // Every sector starts a folder of 14 entries, as crafted data can.
    for (uint32_t i = 0; i < 20000; ++i) {
        const TSector s = DirSector(16, true, 100 + i, 99);
        a.AnalyseSec(&dev, 5000 + i, s.data(), 512);
    }
    EXPECT_TRUE(a.FoundCapped);
    EXPECT_EQ(a.SubdirList.size(), 1000u);  // 15 items a folder
    a.AnalyseSecStop(nullptr);
    EXPECT_EQ(a.AddedDrives.size(), 1u);  // what was kept is still built
}

// Folders of two volumes in the order a scan meets them, each volume's
// folders a partner of the other's first; and two folders whose distance
// fits no cluster size exactly.
TEST(FatAnalyserEnd, PartnersComeFromTheSameFATAndDivideExactly) {
    TDeviceGlobals g;
    TEndOfScan s;
    TLostFAT low, high;
    low.Start = 100, low.Size = 20, low.Copies = 2, low.Type = ftFAT16;
    high.Start = 5000, high.Size = 20, high.Copies = 2, high.Type = ftFAT16;
    s.A.FATList = {low, high};
    const auto found = [&](uint32_t Cluster, uint64_t DataStart, uint64_t Spc) {
        s.Found(Cluster, 0, 0)->FirstSector = DataStart + (Cluster - 2) * Spc;
    };
    for (uint32_t c : {5, 9, 30, 31}) found(c, 200, 4);    // behind the FAT at 100
    for (uint32_t c : {7, 8, 40}) found(c, 5100, 1);       // behind the one at 5000
    found(10, 20000, 1);
    s.A.SubdirList.back().Dir->FirstSector = 20000;      // 10 at 20000, 13 at 20010: 10 / 3
    found(13, 20000, 1);
    s.A.SubdirList.back().Dir->FirstSector = 20010;
    const std::vector<TFolderGeometry> g2 = s.A.FindFolderGeometries();
    ASSERT_EQ(g2.size(), 2u);
    std::set<std::tuple<uint64_t, uint16_t, uint64_t, size_t>> got;
    for (const TFolderGeometry& x : g2) got.insert({x.FAT ? x.FAT->Start : 0, x.SecPerClus, x.DataStart, x.Folders.size()});
    EXPECT_EQ(got, (std::set<std::tuple<uint64_t, uint16_t, uint64_t, size_t>>{{100, 4, 200, 4}, {5000, 1, 5100, 3}}));
}

TEST(FatAnalyserScan, FATsAreRecordedUpToTheCap) {
    TDeviceGlobals g;
    TFakeDevice dev(1000000);
    TFATAnalyser a;
    a.AnalyseSecStart(&dev);
    // A FAT start in every sector, no two alike: each would be a new FAT
    // once the one before is given up.
    for (uint32_t i = 0; i < TFATAnalyser::kMaxLostFATs + 10; ++i) {
        TSector s = FAT16Start(0xFFF8, 40);
        s[300] = static_cast<uint8_t>(i), s[301] = static_cast<uint8_t>(i >> 8), s[302] = static_cast<uint8_t>(i >> 16);
        for (int k = 303; k < 340; ++k) s[k] = static_cast<uint8_t>(i + k);
        a.FATActive = 0;
        a.AnalyseSec(&dev, 10 + i, s.data(), 512);
    }
    EXPECT_EQ(a.FATList.size(), TFATAnalyser::kMaxLostFATs);
    EXPECT_TRUE(a.FATsCapped);
    a.AnalyseSecStop(nullptr);
}

TEST(FatAnalyserScan, NoClusterGuessForALargeDeviceStillLetsLaterVolumesIn) {
    TFakeDevice dev(40000000);  // beyond the FAT16 guesses
    TFATAnalyser a;
    a.AnalyseSecStart(&dev);
    a.AnalyseSec(&dev, 10, FAT16Start(0xFFF8, 40).data(), 512);
    TSector root = DirSector(3);
    PutEntry(root, 3, "LABEL      ", faVolumeLabel, 0);
    a.AnalyseSec(&dev, 200, root.data(), 512);
    EXPECT_EQ(a.FATActive, 0);  // the drive was attempted (the fake medium does not mount)
    a.AnalyseSec(&dev, 9000, FAT16Start(0xFFF0, 150).data(), 512);
    EXPECT_EQ(a.FATList.size(), 2u);
    EXPECT_EQ(a.FATActive, 1);
    a.AnalyseSecStop(nullptr);
}

}  // namespace
}  // namespace rec
