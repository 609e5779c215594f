// The FAT reader on volumes held in memory: names that must not become file
// names, folders without an end, and sectors that cannot be read.
#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <set>

#include "engine/devices/device.h"
#include "engine/devices/device_services.h"
#include "engine/fat/fat_directory.h"
#include "engine/fat/fat_drive.h"
#include "engine/fat/fat_file.h"
#include "foundation/debug_box.h"
#include "tests/fixtures/fake_device.h"
#include "tests/fixtures/fat_fixture_images.h"
#include "tests/fixtures/log_capture.h"

namespace rec {
namespace {

using testing::TMemoryDevice;

// A FAT32 volume made up sector by sector: the FAT is all free and every data
// sector is full of valid file entries, so the root folder never ends.
class TEndlessFolderDevice : public TDevice {
public:
    TEndlessFolderDevice() {
        BytesPerSec = 512;
        TotalSec = 200000;
        Name = "endless";
    }
    bool ReadRaw(uint32_t Count, void* Buffer, uint64_t LBA) override {
        auto* p = static_cast<uint8_t*>(Buffer);
        for (uint64_t s = LBA; s < LBA + Count; ++s, p += 512) {
            std::memset(p, 0, 512);
            if (s == 0) {
                p[0] = 0xEB;
                p[11] = 0x00, p[12] = 0x02;  // 512 bytes per sector
                p[13] = 1;
                p[14] = 32;  // reserved sectors
                p[16] = 1;
                const uint32_t total = 200000, fatsz = 1600, rootClus = 2;
                std::memcpy(p + 32, &total, 4);
                std::memcpy(p + 36, &fatsz, 4);
                std::memcpy(p + 44, &rootClus, 4);
                p[510] = 0x55, p[511] = 0xAA;
            } else if (s >= 32 + 1600) {
                for (int e = 0; e < 16; ++e) {
                    std::memcpy(p + e * 32, "FILE    TXT", 11);
                    p[e * 32 + 11] = 0x20;
                }
            }
        }
        return true;
    }
};

std::vector<uint8_t> LoadImage(const std::string& Name) {
    std::ifstream in(testing::FatFixtureDir() + "/" + Name, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

std::vector<std::string> RootNames(TFATdrive& D, bool Deleted = false) {
    ChildFilter = {uint8_t(Deleted), 0, 0};
    D.Root->ReadChildren();
    std::vector<std::string> names;
    for (auto& c : *D.Root->Children) names.push_back(c->GetName());
    return names;
}

// One long-name entry holding Chars (up to 13, NUL-ended when shorter).
std::array<uint8_t, 32> LongEntry(uint8_t Sequence, std::u16string Chars, uint8_t Checksum) {
    std::array<uint8_t, 32> e{};
    e[0] = Sequence;
    e[11] = 0x0F;
    e[13] = Checksum;
    static const size_t at[13] = {1, 3, 5, 7, 9, 14, 16, 18, 20, 22, 24, 28, 30};
    if (Chars.size() < 13) Chars += u'\0';
    Chars.resize(13, u'\xFFFF');
    for (size_t i = 0; i < 13; ++i) {
        e[at[i]] = static_cast<uint8_t>(Chars[i]);
        e[at[i] + 1] = static_cast<uint8_t>(Chars[i] >> 8);
    }
    return e;
}

std::array<uint8_t, 32> ShortEntry(const char* Name11) {
    std::array<uint8_t, 32> e{};
    std::memcpy(e.data(), Name11, 11);
    e[11] = 0x20;
    return e;
}

// The long-name checksum of an 8.3 name as stored (11 bytes).
uint8_t Sum(const char* Name11) {
    uint8_t s = 0;
    for (int i = 0; i < 11; ++i) s = static_cast<uint8_t>((s & 1 ? 0x80 : 0) + (s >> 1) + uint8_t(Name11[i]));
    return s;
}

// The names of a FAT16 root area holding only Entries (deleted ones too
// when Deleted).
std::vector<std::string> RootNamesOf(std::initializer_list<std::array<uint8_t, 32>> Entries, bool Deleted) {
    std::vector<uint8_t> image = LoadImage("fat16.img");
    if (image.size() < (1u << 20)) return {"no image"};
    TMemoryDevice dev(std::move(image));
    // The fixed root area of this FAT16 image starts at sector 1 + 2 * 32.
    uint8_t* root = dev.Bytes.data() + 65 * 512;
    std::memset(root, 0, 512);
    for (const auto& e : Entries) {
        std::memcpy(root, e.data(), 32);
        root += 32;
    }
    TFATdrive d;
    d.Device = &dev;
    if (!d.MountDrive(true, false)) return {"not mounted"};
    return RootNames(d, Deleted);
}

TEST(FatMemory, DotAndEmptyLongNamesFallBackToTheShortName) {
    // A leading 0x05 stands for 0xE5, which shows as the deleted-name character.
    EXPECT_EQ(RootNamesOf({LongEntry(0x41, u".", Sum("DOTNAME TXT")), ShortEntry("DOTNAME TXT"),
                           LongEntry(0x41, u"..", Sum("DOTDOT  TXT")), ShortEntry("DOTDOT  TXT"),
                           LongEntry(0x41, u"", Sum("EMPTYLFNTXT")), ShortEntry("EMPTYLFNTXT"),
                           LongEntry(0x41, u"a/b\\c", Sum("SLASHES TXT")), ShortEntry("SLASHES TXT"),
                           ShortEntry("\x05" "ABC    TXT")},
                          false),
              (std::vector<std::string>{"DOTNAME.TXT", "DOTDOT.TXT", "EMPTYLFN.TXT", "a_b_c", "_ABC.TXT"}));
}

TEST(FatMemory, LongNameOnlyWithTheChecksumOfItsShortEntry) {
    EXPECT_EQ(RootNamesOf({// A deleted name left before a live file that took the slot.
                           LongEntry(0xE5, u"Old long.txt", Sum("OLDLON~1TXT")), ShortEntry("B       TXT"),
                           LongEntry(0x41, u"Kept name.txt", Sum("KEPTNA~1TXT")), ShortEntry("KEPTNA~1TXT"),
                           LongEntry(0x41, u"Wrong sum.txt", Sum("KEPTNA~1TXT")), ShortEntry("WRONGS~1TXT"),
                           // A deleted file keeps its deleted name: its lost first
                           // byte leaves nothing to compare.
                           LongEntry(0xE5, u"Gone file.txt", Sum("GONEFI~1TXT")), ShortEntry("\xE5" "ONEFI~1TXT")},
                          true),
              (std::vector<std::string>{"B.TXT", "Kept name.txt", "WRONGS~1.TXT", "Gone file.txt"}));
}

TEST(FatMemory, FolderReadEndsAfterItsEntryLimit) {
    testing::TLogLines log;
    TEndlessFolderDevice dev;
    TFATdrive d;
    d.Device = &dev;
    ASSERT_TRUE(d.MountDrive(true, false));
    EXPECT_EQ(d.FATtype, ftFAT32);
    EXPECT_EQ(RootNames(d).size(), MaxFolderEntries);
    EXPECT_TRUE(log.Has("folder read ends after 65536 entries"));
}

TEST(FatMemory, FailedSectorInsideAChainFailsTheRead) {
    std::vector<uint8_t> image = LoadImage("fat16.img");
    ASSERT_GT(image.size(), 1u << 20);
    TOptions& opt = DeviceOptions();
    const TOptions saved = opt;
    opt.IgnoreAllErrors = false;
    opt.ignoreAllBadSec = false;
    TMemoryDevice dev(std::move(image));
    TFATdrive d;
    d.Device = &dev;
    ASSERT_TRUE(d.MountDrive(true, true));
    ChildFilter = {0, 0, 0};
    d.Root->ReadChildren();
    TFATFile* f = nullptr;
    for (auto& c : *d.Root->Children)
        if (c->GetName() == "Long file name with spaces.txt") f = dynamic_cast<TFATFile*>(c.get());
    ASSERT_NE(f, nullptr);
    // The second cluster of the file cannot be read.
    TChainState st;
    ASSERT_TRUE(f->ChainInit(st));
    const uint32_t second = d.NextClusterInFAT(f->FirstCluster, 1, true);
    dev.Bad.insert(d.PartOfs + d.ClusterToSector(second));
    std::vector<uint8_t> buf(f->Size, 0xCC);
    uint32_t got = 0;
    EXPECT_FALSE(f->ChainRead(st, static_cast<uint32_t>(f->Size), got, 1, buf.data()));
    EXPECT_EQ(got, 512u);  // the first cluster, nothing after it
    EXPECT_EQ(buf[600], 0xCC);
    opt = saved;
}

}  // namespace
}  // namespace rec

namespace rec {
namespace {

using testing::TMemoryDevice;

TEST(FatMemory, RootTestPassesAnEmptyRootAndRefusesAnUnreadableOne) {
    std::vector<uint8_t> image = LoadImage("fat16.img");
    ASSERT_GT(image.size(), 1u << 20);
    std::array<uint8_t, 32> label = ShortEntry("NEWLABEL   ");
    label[11] = 0x08;
    std::array<uint8_t, 32> junk{};
    junk.fill(0x01);  // control bytes in the name: no directory entry
    const struct {
        const char* Name;
        std::vector<std::array<uint8_t, 32>> Entries;  // the root's first entries, then zeros
        bool Strict;  // mounts with the root test (and without MountBadDrives)
    } cases[] = {
        {"empty (formatted, no label)", {}, true},
        {"volume label only", {label}, true},
        {"label and an orphan long name", {label, LongEntry(0x41, u"gone", 0x12)}, true},
        {"junk before the end", {junk}, false},
        {"label, then junk", {label, junk}, false},
    };
    TOptions& opt = DeviceOptions();
    for (const auto& t : cases) {
        SCOPED_TRACE(t.Name);
        TMemoryDevice dev(image);
        uint8_t* root = dev.Bytes.data() + 65 * 512;  // the fixed root area of this image
        std::memset(root, 0, 512 * 32);
        for (size_t i = 0; i < t.Entries.size(); ++i) std::memcpy(root + 32 * i, t.Entries[i].data(), 32);
        for (bool bad : {false, true}) {
            opt.MountBadDrives = bad;
            TFATdrive d;
            d.Device = &dev;
            EXPECT_EQ(d.MountDrive(true, true), t.Strict || bad) << "MountBadDrives " << bad;
            EXPECT_EQ(d.Root != nullptr, t.Strict || bad);
            if (d.Root) {
                EXPECT_TRUE(RootNames(d).empty());
            }
        }
        // Without the root test the geometry alone decides.
        TFATdrive loose;
        loose.Device = &dev;
        EXPECT_TRUE(loose.MountDrive(true, false));
    }
    opt.MountBadDrives = false;
}

}  // namespace
}  // namespace rec

namespace rec {
namespace {

TEST(FatMemory, RootClusterBelowTwoLocatesNoFolder) {
    std::vector<uint8_t> image = LoadImage("fat32.img");
    ASSERT_GT(image.size(), 1u << 20);
    for (uint32_t rootCluster : {0u, 1u, 2u}) {
        SCOPED_TRACE(rootCluster);
        TMemoryDevice dev(image);
        std::memcpy(dev.Bytes.data() + 44, &rootCluster, 4);
        TFATdrive d;
        d.Device = &dev;
        ASSERT_TRUE(d.MountDrive(true, false));
        const std::vector<std::string> names = RootNames(d);
        const std::set<std::string> distinct(names.begin(), names.end());
        EXPECT_EQ(distinct.size(), names.size());  // nothing twice
        // Clusters 0 and 1 are no clusters: no sector, an empty root, and the
        // root test refuses the drive.
        EXPECT_EQ(names.empty(), rootCluster < 2);
        EXPECT_EQ(d.ClusterToSector(rootCluster) == TFATdrive::NoSector, rootCluster < 2);
        TFATdrive strict;
        strict.Device = &dev;
        EXPECT_EQ(strict.MountDrive(true, true), rootCluster == 2);
    }
}

}  // namespace
}  // namespace rec

namespace rec {
namespace {

TEST(FatMemory, ChainClustersCountsEachClusterOnceAndStopsWhereAReadWould) {
    std::vector<uint8_t> image = LoadImage("fat16.img");
    ASSERT_GT(image.size(), 1u << 20);
    // Chains made up in FAT copy 1 of the FAT16 image (FAT at sector 1) from
    // cluster 6000 on, where nothing lies.
    const uint32_t a = 6000;
    const struct {
        const char* Name;
        std::vector<std::pair<uint32_t, uint16_t>> Links;  // cluster, FAT entry
        uint64_t Limit, Clusters;
    } cases[] = {
        {"ends", {{a, a + 1}, {a + 1, a + 2}, {a + 2, 0xFFFF}}, 100, 3},
        {"ends past the limit", {{a, a + 1}, {a + 1, a + 2}, {a + 2, 0xFFFF}}, 2, 2},
        {"links to itself", {{a, a}}, 100, 1},
        {"loops after a tail", {{a, a + 1}, {a + 1, a + 2}, {a + 2, a + 3}, {a + 3, a + 1}}, 100, 4},
        {"long loop, small limit", {{a, a + 1}, {a + 1, a + 2}, {a + 2, a + 3}, {a + 3, a}}, 3, 3},
        {"free entry: the next cluster on the disk", {{a, 0}, {a + 1, 0xFFFF}}, 100, 2},
        {"bad cluster mark", {{a, 0xFFF7}}, 100, 1},
        {"link beyond the volume", {{a, 0xFFF0}}, 100, 1},
    };
    for (const auto& t : cases) {
        SCOPED_TRACE(t.Name);
        TMemoryDevice dev(image);
        for (auto [cluster, value] : t.Links) {
            dev.Bytes[512 + 2 * cluster] = static_cast<uint8_t>(value);
            dev.Bytes[512 + 2 * cluster + 1] = static_cast<uint8_t>(value >> 8);
        }
        TFATdrive d;
        d.Device = &dev;
        ASSERT_TRUE(d.MountDrive(true, false));
        ASSERT_LT(uint64_t{a} + 8, d.CountOfClusters);
        EXPECT_EQ(d.ChainClusters(a, 1, true, t.Limit), t.Clusters);
        // Without the FAT (deleted files, FAT copy 0) the clusters run to the volume's end.
        EXPECT_EQ(d.ChainClusters(a, 0, true, 1u << 30), uint64_t{d.CountOfClusters} + 2 - a);
        EXPECT_EQ(d.ChainClusters(a, 1, false, 5), 5u);
    }
}

}  // namespace
}  // namespace rec
