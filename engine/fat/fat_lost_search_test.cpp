// The lost-data search of FAT drives on images made by mkfs.fat and mcopy,
// with folders cut off from the root by zeroing their entries.
#include <gtest/gtest.h>

#include <set>

#include "engine/devices/local_device.h"
#include "engine/dialogs/cluster_dialog.h"
#include "engine/fat/fat_directory.h"
#include "engine/fat/fat_drive.h"
#include "engine/fat/fat_file.h"
#include "engine/fat/fat_lost_search.h"
#include "foundation/debug_box.h"
#include "tests/fixtures/fake_device.h"
#include "tests/fixtures/fat_scan.h"
#include "tests/fixtures/fat_tool_images.h"

namespace rec {
namespace {

using namespace testing;

// top.txt in the root, then A/a.txt and A/B/b.bin; A's root entry zeroed.
struct TOrphanImage {
    std::string Dir, Path;
    std::string BData;
    uint32_t ACluster = 0, BCluster = 0;
    TFatLayout Layout;

    explicit TOrphanImage(const std::string& Name, const char* FatType = "16") {
        Dir = ScratchDir(Name);
        Path = Dir + "/o.img";
        for (int i = 0; i < 5000; ++i) BData += static_cast<char>(i * 31 + i / 7);
        WriteText(Dir + "/src/top.txt", "top\n");
        WriteText(Dir + "/src/A/a.txt", "hello\n");
        WriteText(Dir + "/src/A/B/b.bin", BData);
        RunTool({"mkfs.fat", "-C", "-F", FatType, "-s", "1", "-n", "ORPH", Path, "8192"});
        RunTool({"mcopy", "-i", Path, Dir + "/src/top.txt", "::/"});
        RunTool({"mcopy", "-s", "-i", Path, Dir + "/src/A", "::/"});
        auto b = ReadBytes(Path);
        Layout = ReadLayout(b);
        const size_t e = FindEntry(b, Layout.RootStart(), 16, "A          ");
        if (e == std::string::npos) throw std::runtime_error("no entry A");
        ACluster = b[e + 26] | b[e + 27] << 8;
        const size_t be = FindEntry(b, Layout.Cluster(ACluster), 16, "B          ");
        BCluster = b.at(be + 26) | b.at(be + 27) << 8;
        std::fill(b.begin() + static_cast<ptrdiff_t>(e), b.begin() + static_cast<ptrdiff_t>(e + 32), 0);
        WriteBytes(Path, b);
    }
};

struct TMounted {
    TImageFileDevice Device;
    TFATdrive Drive;
    explicit TMounted(const std::string& Path) {
        Device.BytesPerSec = 512;
        if (!Device.OpenImageFile(Path)) throw std::runtime_error("cannot open " + Path);
        Drive.Device = &Device;
        if (!Drive.MountDrive(true, true)) throw std::runtime_error("not mounted: " + Path);
    }
};

std::set<std::string> Names(TCustomDirectory& D) {
    std::set<std::string> n;
    if (!D.Children) D.ReadChildren();
    for (auto& c : *D.Children) n.insert(c->GetName());
    return n;
}

TCustomItem* Child(TCustomDirectory& D, const std::string& Name) {
    if (!D.Children) D.ReadChildren();
    for (auto& c : *D.Children)
        if (c->GetName() == Name) return c.get();
    return nullptr;
}

struct TSearchGlobals {
    TDeviceGlobals G;
    TSearchGlobals() {
        G.Options.FindLostFiles = false;
        FindLostDataParams = {0, &G.Status};
        ChildFilter = {0, 0, 0};
    }
    ~TSearchGlobals() {
        FindLostDataParams = {};
        ClusterDialog = nullptr;
    }
};

TEST(FatLostSearch, OrphanedSubtreeIsOneLostFolderAndItsFilesReadBack) {
    TSearchGlobals g;
    TOrphanImage img("lost_orphan");
    TMounted m(img.Path);
    EXPECT_EQ(Names(*m.Drive.Root), (std::set<std::string>{"top.txt"}));
    ASSERT_TRUE(m.Drive.FindLostData());
    const std::string a = "cluster " + std::to_string(img.ACluster);
    // The live root's sectors are not lost; B is reached through A and is
    // not a lost folder of its own.
    EXPECT_EQ(Names(*m.Drive.Lost), (std::set<std::string>{a}));
    auto* lost = dynamic_cast<TFATDirectory*>(Child(*m.Drive.Lost, a));
    ASSERT_TRUE(lost);
    EXPECT_EQ(lost->Flags, ifLost);
    EXPECT_EQ(lost->FirstCluster, img.ACluster);
    EXPECT_EQ(Names(*lost), (std::set<std::string>{"a.txt", "B"}));
    auto* b = Child(*lost, "B")->AsDirectory();
    auto* bin = Child(*b, "b.bin")->AsFile();
    ASSERT_TRUE(bin);
    EXPECT_EQ(bin->Flags & ifLost, ifLost);
    EXPECT_EQ(ReadWholeFile(*bin), img.BData);
    EXPECT_EQ(ReadWholeFile(*Child(*lost, "a.txt")->AsFile()), "hello\n");
    EXPECT_EQ(m.Drive.OtherLost->ChildCount(), 0u);  // FindLostFiles off
}

TEST(FatLostSearch, LostChildFoundFirstIsTakenBackIntoItsParent) {
    TSearchGlobals g;
    TOrphanImage img("lost_child_first");
    // Move A's cluster above B's: copy A's folder cluster to a free cluster
    // at the end and point B's ".." there, so B is found first.
    auto bytes = ReadBytes(img.Path);
    const uint32_t high = 4000;
    std::copy_n(bytes.begin() + static_cast<ptrdiff_t>(img.Layout.Cluster(img.ACluster)), 512,
                bytes.begin() + static_cast<ptrdiff_t>(img.Layout.Cluster(high)));
    std::fill_n(bytes.begin() + static_cast<ptrdiff_t>(img.Layout.Cluster(img.ACluster)), 512, 0);
    const uint64_t dot = img.Layout.Cluster(high);
    bytes[dot + 26] = high & 0xFF, bytes[dot + 27] = high >> 8;
    const uint64_t dotdot = img.Layout.Cluster(img.BCluster) + 32;
    bytes[dotdot + 26] = high & 0xFF, bytes[dotdot + 27] = high >> 8;
    for (uint32_t copy = 0; copy < img.Layout.NumFATs; ++copy) {
        const uint64_t f = img.Layout.FATStart(copy);
        bytes[f + 2 * high] = 0xFF, bytes[f + 2 * high + 1] = 0xFF;
        bytes[f + 2 * img.ACluster] = 0, bytes[f + 2 * img.ACluster + 1] = 0;
    }
    WriteBytes(img.Path, bytes);
    TMounted m(img.Path);
    ASSERT_TRUE(m.Drive.FindLostData());
    const std::set<std::string> names = Names(*m.Drive.Lost);
    EXPECT_TRUE(names.count("cluster " + std::to_string(high)));
    EXPECT_FALSE(names.count("cluster " + std::to_string(img.BCluster)));
    EXPECT_EQ(names.size(), 1u);  // the live root area is not lost
}

TEST(FatLostSearch, LoopingChainsAndFolderCyclesEnd) {
    TSearchGlobals g;
    TOrphanImage img("lost_loops");
    auto bytes = ReadBytes(img.Path);
    // A's cluster links to itself in every FAT copy; B names A as a subfolder,
    // and A names itself.
    for (uint32_t copy = 0; copy < img.Layout.NumFATs; ++copy) {
        const uint64_t f = img.Layout.FATStart(copy) + 2 * img.ACluster;
        bytes[f] = img.ACluster & 0xFF, bytes[f + 1] = img.ACluster >> 8;
    }
    const uint64_t b = img.Layout.Cluster(img.BCluster);
    const uint64_t a = img.Layout.Cluster(img.ACluster);
    const auto putDir = [&](uint64_t At, const char* Name, uint32_t Cluster) {
        std::copy_n(Name, 11, bytes.begin() + static_cast<ptrdiff_t>(At));
        bytes[At + 11] = 0x10;
        bytes[At + 26] = Cluster & 0xFF, bytes[At + 27] = Cluster >> 8;
    };
    putDir(b + 3 * 32, "LOOP       ", img.ACluster);
    putDir(a + 5 * 32, "SELF       ", img.ACluster);
    WriteBytes(img.Path, bytes);
    TMounted m(img.Path);
    ASSERT_TRUE(m.Drive.FindLostData());
    EXPECT_TRUE(Names(*m.Drive.Lost).count("cluster " + std::to_string(img.ACluster)));
}

TEST(FatLostSearch, RangesAndTheBadClusterCopy) {
    TSearchGlobals g;
    TOrphanImage img("lost_ranges");
    const std::string a = "cluster " + std::to_string(img.ACluster);
    {
        // FAT copy 2 marks A's cluster bad, copy 1 does not: the skip reads
        // the copy the drive follows.
        auto bytes = ReadBytes(img.Path);
        const uint64_t f = img.Layout.FATStart(1) + 2 * img.ACluster;
        bytes[f] = 0xF7, bytes[f + 1] = 0xFF;
        WriteBytes(img.Path, bytes);
    }
    for (uint8_t useFAT : {1, 2}) {
        SCOPED_TRACE(useFAT);
        TMounted m(img.Path);
        m.Drive.SkipBadClus = 1;
        m.Drive.UseFAT = useFAT;
        ASSERT_TRUE(m.Drive.FindLostData());
        EXPECT_EQ(Names(*m.Drive.Lost).count(a), useFAT == 1 ? 1u : 0u);
    }

    class TRange : public TClusterDialog {
    public:
        bool Ok = true;
        std::string Start, End;
        uint32_t ShownEnd = 0;

    protected:
        bool ShowModal() override {
            FormActivate();
            ShownEnd = EndClus;
            EditStartClus = Start;
            EditEndClus = End;
            return Ok;
        }
    } dialog;
    ClusterDialog = &dialog;
    FindLostDataParams.ShowRangeDialog = 1;
    TMounted m(img.Path);
    // The upper limit is the last cluster the volume holds.
    dialog.Ok = false;
    EXPECT_FALSE(m.Drive.FindLostData());
    EXPECT_EQ(dialog.ShownEnd, m.Drive.CountOfClusters + 1);
    dialog.Ok = true;
    dialog.Start = std::to_string(img.ACluster);
    dialog.End = std::to_string(img.ACluster + 1);
    ASSERT_TRUE(m.Drive.FindLostData());
    EXPECT_TRUE(Names(*m.Drive.Lost).count(a));
    // A range of one cluster is not searched: what was found stays.
    dialog.Start = dialog.End = "100";
    EXPECT_FALSE(m.Drive.FindLostData());
    EXPECT_TRUE(Names(*m.Drive.Lost).count(a));
    dialog.Start = std::to_string(img.ACluster + 1);
    dialog.End = "999999";  // beyond the limit: the limit stays
    ASSERT_TRUE(m.Drive.FindLostData());
    EXPECT_FALSE(Names(*m.Drive.Lost).count(a));
}

TEST(FatLostSearch, CutImageBoundsTheBitmapByTheDevice) {
    TSearchGlobals g;
    TOrphanImage img("lost_cut");
    auto bytes = ReadBytes(img.Path);
    bytes.resize(bytes.size() / 2);
    WriteBytes(img.Path, bytes);
    TMounted m(img.Path);
    const uint32_t last = LastClusterOfVolume(m.Drive);
    EXPECT_LE(last, m.Drive.CountOfClusters + 1);
    EXPECT_EQ(uint64_t{last}, (m.Device.TotalSec - m.Drive.FirstDataSector) / m.Drive.Boot.BPB_SecPerClus() + 1);
    ASSERT_TRUE(m.Drive.FindLostData());
    EXPECT_TRUE(Names(*m.Drive.Lost).count("cluster " + std::to_string(img.ACluster)));
}

TEST(FatLostSearch, BitmapCountsItsBits) {
    TClusterBitmap b(130);
    for (uint64_t n : {0, 63, 64, 129, 130, 5000}) b.SetBit(n);
    EXPECT_EQ(b.CountBits(), 4u);
    EXPECT_TRUE(b.TestBit(129));
    EXPECT_FALSE(b.TestBit(130));
}

}  // namespace
}  // namespace rec

namespace rec {
namespace {

TEST(FatLostSearch, DamagedFAT12RootGivesAFolderPerDirectorySector) {
    TSearchGlobals g;
    const std::string dir = ScratchDir("lost_fat12_root");
    const std::string path = dir + "/f.img";
    RunTool({"mkfs.fat", "-C", "-F", "12", "-n", "FLOPPY", path, "1440"});
    for (int i = 0; i < 40; ++i) {
        const std::string f = dir + "/F" + std::to_string(i) + ".TXT";
        WriteText(f, "file " + std::to_string(i) + "\n");
        RunTool({"mcopy", "-i", path, f, "::/"});
    }
    auto b = ReadBytes(path);
    const TFatLayout l = ReadLayout(b);
    // 41 entries fill two root sectors and part of a third; an entry that
    // starts with 0 ends the live root in the first, the two behind it are
    // found.
    const uint64_t first = l.RootStart() / 512;
    b[l.RootStart() + 15 * 32] = 0;
    WriteBytes(path, b);
    TMounted m(path);
    ASSERT_TRUE(m.Drive.FindLostData());
    EXPECT_EQ(Names(*m.Drive.Lost), (std::set<std::string>{"sector " + std::to_string(first + 1) + " (root)",
                                                           "sector " + std::to_string(first + 2) + " (root)"}));
    auto* second = Child(*m.Drive.Lost, "sector " + std::to_string(first + 1) + " (root)")->AsDirectory();
    // The folder read from its sector runs on into the next.
    EXPECT_EQ(Names(*second).size(), 41u - 16u);
}

}  // namespace
}  // namespace rec

namespace rec {
namespace {

TEST(FatLostSearch, CancelKeepsWhatWasFoundAndEndsTheSearch) {
    TSearchGlobals g;
    TOrphanImage img("lost_cancel");
    TMounted m(img.Path);
    // The user cancels once the first lost folder is listed.
    g.G.Form.OnProcessMessages = [&] {
        if (m.Drive.Lost->ChildCount() > 0) g.G.Status.Cancelled = 1;
    };
    ASSERT_TRUE(m.Drive.FindLostData());
    EXPECT_EQ(Names(*m.Drive.Lost), (std::set<std::string>{"cluster " + std::to_string(img.ACluster)}));
    EXPECT_TRUE(g.G.Form.Enabled());  // the main window is on again
    EXPECT_FALSE(g.G.View.Visible);
}

}  // namespace
}  // namespace rec

namespace rec {
namespace {

TEST(FatLostSearch, RootLikeClustersAndEmptyDeletedFolders) {
    TSearchGlobals g;
    TOrphanImage img("lost_rootlike");
    auto b = ReadBytes(img.Path);
    const uint32_t rootCopy = 3000, emptyFolder = 3100;
    // A copy of the root sector (volume label, TOP.TXT) in a free cluster:
    // a root of an earlier format.
    std::copy_n(b.begin() + static_cast<ptrdiff_t>(img.Layout.RootStart()), 512,
                b.begin() + static_cast<ptrdiff_t>(img.Layout.Cluster(rootCopy)));
    // A copy of B's folder whose entries after "." and ".." are all deleted.
    const uint64_t e = img.Layout.Cluster(emptyFolder);
    std::copy_n(b.begin() + static_cast<ptrdiff_t>(img.Layout.Cluster(img.BCluster)), 512,
                b.begin() + static_cast<ptrdiff_t>(e));
    for (int i = 2; i < 16 && b[e + i * 32] != 0; ++i) b[e + i * 32] = kDeletedMark;
    b[e + 26] = emptyFolder & 0xFF, b[e + 27] = emptyFolder >> 8;
    WriteBytes(img.Path, b);
    TMounted m(img.Path);
    ASSERT_TRUE(m.Drive.FindLostData());
    const std::set<std::string> names = Names(*m.Drive.Lost);
    EXPECT_TRUE(names.count("(Root) cluster " + std::to_string(rootCopy))) << ::testing::PrintToString(names);
    EXPECT_FALSE(names.count("cluster " + std::to_string(emptyFolder)));
    auto* root = Child(*m.Drive.Lost, "(Root) cluster " + std::to_string(rootCopy))->AsDirectory();
    EXPECT_EQ(Names(*root), (std::set<std::string>{"top.txt"}));
}

}  // namespace
}  // namespace rec
