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

struct TLines : IDebugBoxWindow {
    std::vector<std::string>* Lines;
    explicit TLines(std::vector<std::string>* L) : Lines(L) {}
    void SetCaption(const std::string&) override {}
    void SetBounds(int, int, int, int) override {}
    void SetVisible(bool) override {}
    void AddLine(const std::string& Line) override { Lines->push_back(Line); }
    int ScreenWidth() const override { return 1024; }
    int ScreenHeight() const override { return 768; }
};

bool Logged(const std::vector<std::string>& Lines, const std::string& Part) {
    for (auto& l : Lines)
        if (l.find(Part) != std::string::npos) return true;
    return false;
}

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
    std::vector<std::string> lines;
    TDebugBox box(std::make_unique<TLines>(&lines));
    DebugBoxInstance = &box;
    DebugLevel = 3;
    TEndlessFolderDevice dev;
    TFATdrive d;
    d.Device = &dev;
    ASSERT_TRUE(d.MountDrive(true, false));
    EXPECT_EQ(d.FATtype, ftFAT32);
    EXPECT_EQ(RootNames(d).size(), MaxFolderEntries);
    EXPECT_TRUE(Logged(lines, "folder read ends after 65536 entries"));
    DebugBoxInstance = nullptr;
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

TEST(FatMemory, EmptyRootMountsOnlyWithMountBadDrives) {
    std::vector<uint8_t> image = LoadImage("fat16.img");
    ASSERT_GT(image.size(), 1u << 20);
    TMemoryDevice dev(std::move(image));
    std::memset(dev.Bytes.data() + 65 * 512, 0, 512);  // the root's first sector: its end at once
    TOptions& opt = DeviceOptions();
    for (bool bad : {false, true}) {
        SCOPED_TRACE(bad);
        opt.MountBadDrives = bad;
        TFATdrive d;
        d.Device = &dev;
        EXPECT_EQ(d.MountDrive(true, true), bad);
        EXPECT_EQ(d.Root != nullptr, bad);
        // Without the root test the geometry alone decides.
        TFATdrive loose;
        loose.Device = &dev;
        EXPECT_TRUE(loose.MountDrive(true, false));
    }
    opt.MountBadDrives = false;
}

}  // namespace
}  // namespace rec
