// The compound-file reader over files made by gsf and over files built here
// byte by byte (version 3 and 4 sector sizes), then damaged: loops in the
// chains and in the directory tree, numbers beyond the data, cut files.
#include "platform/codecs/compound_file.h"

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "tests/fixtures/raw_fixture_images.h"

using namespace rec::codecs;

namespace {

constexpr uint32_t NoStream = 0xFFFFFFFF;

// The index of an entry in the vector passed to Build is its id, and the three links refer to
// those ids.
struct TEnt {
    std::u16string Name;
    uint8_t Type;
    uint32_t Left = NoStream, Right = NoStream, Child = NoStream;
};

// Stores the low byte first, so 0x12345678 becomes 78 56 34 12. B must already reach At + 3, as
// nothing is resized.
void Put32(std::vector<uint8_t>& B, size_t At, uint32_t V) {
    for (int i = 0; i < 4; ++i) B[At + i] = static_cast<uint8_t>(V >> (8 * i));
}
void Put16(std::vector<uint8_t>& B, size_t At, uint16_t V) {
    B[At] = static_cast<uint8_t>(V);
    B[At + 1] = static_cast<uint8_t>(V >> 8);
}

// A compound file of sector shift 9 or 12: sector 0 holds the allocation
// table, the directory follows from sector 1 in a chain.
std::vector<uint8_t> Build(int Shift, const std::vector<TEnt>& Entries) {
    const size_t S = size_t{1} << Shift;
    const size_t perSector = S / 128;
    // Rounded up: at shift 9 a sector holds 4 entries, so 21 entries need (21 + 3) / 4 = 6
    // sectors.
    const size_t dirSectors = (Entries.size() + perSector - 1) / perSector;
    std::vector<uint8_t> b((1 + 1 + dirSectors) * S, 0);
    const uint8_t sig[8] = {0xD0, 0xCF, 0x11, 0xE0, 0xA1, 0xB1, 0x1A, 0xE1};
    std::copy(sig, sig + 8, b.begin());
    Put16(b, 0x18, 0x3E);
    Put16(b, 0x1A, Shift == 9 ? 3 : 4);
    Put16(b, 0x1C, 0xFFFE);
    Put16(b, 0x1E, static_cast<uint16_t>(Shift));
    Put16(b, 0x20, 6);
    Put32(b, 0x2C, 1);  // one table sector
    Put32(b, 0x30, 1);  // the directory starts at sector 1
    Put32(b, 0x38, 4096);
    Put32(b, 0x3C, 0xFFFFFFFE);
    Put32(b, 0x44, 0xFFFFFFFE);
    for (int i = 0; i < 109; ++i) Put32(b, 0x4C + 4 * i, 0xFFFFFFFF);
    // Replaces the first of the 109 unused slots, naming sector 0 as the one table sector.
    Put32(b, 0x4C, 0);
    const size_t fat = S;
    for (size_t i = 0; i < S / 4; ++i) Put32(b, fat + 4 * i, 0xFFFFFFFF);
    Put32(b, fat, 0xFFFFFFFD);
    // Entry 1 + k of the table belongs to directory sector k. For six sectors, entries 1 to 5 hold
    // 2 to 6 and entry 6 holds the end mark. Only one table sector exists, so at shift 9 the
    // directory can have at most 127 sectors before these writes run into it.
    for (size_t k = 0; k < dirSectors; ++k)
        Put32(b, fat + 4 * (1 + k), k + 1 < dirSectors ? static_cast<uint32_t>(2 + k) : 0xFFFFFFFE);
    for (size_t i = 0; i < Entries.size(); ++i) {
        // The header and the table sector come first, so entry 0 starts at 1024 for shift 9 and at
        // 8192 for shift 12.
        const size_t at = 2 * S + i * 128;
        const TEnt& e = Entries[i];
        for (size_t c = 0; c < e.Name.size(); ++c) Put16(b, at + 2 * c, e.Name[c]);
        // The length is in bytes and counts the terminating zero, so "A" gives 4. A name over 31
        // characters would not leave room for that zero in the 64-byte field.
        Put16(b, at + 0x40, static_cast<uint16_t>(2 * (e.Name.size() + 1)));
        b[at + 0x42] = e.Type;
        Put32(b, at + 0x44, e.Left);
        Put32(b, at + 0x48, e.Right);
        Put32(b, at + 0x4C, e.Child);
    }
    return b;
}

std::vector<std::u16string> Names(const TCompoundFile& F) {
    std::vector<std::u16string> n;
    for (const TCompoundEntry& e : F.RootChildren()) n.push_back(e.Name);
    return n;
}

// Root with children b (left a, right c): the tree order is a, b, c.
std::vector<TEnt> ThreeStreams() {
    return {{u"Root Entry", 5, NoStream, NoStream, 2},
            {u"A", 2},
            {u"B", 2, 1, 3},
            {u"C", 2}};
}

// A file that cannot be opened yields an empty vector, which then fails the ASSERT on Open instead
// of passing unnoticed.
std::vector<uint8_t> FileBytes(const std::string& Path) {
    std::ifstream in(Path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

TEST(CompoundFile, ListsTheRootStreamsOfGsfFiles) {
    const std::string dir = rec::testing::RawFixtureDir() + "/ole/";
    struct {
        const char* File;
        std::vector<std::u16string> Streams;
    } cases[] = {{"word.doc", {u"CompObj", u"WordDocument"}},
                 {"book.xls", {u"Workbook", u"\x05SummaryInformation"}},
                 {"plain.ole", {u"Other", u"Stuff"}}};
    for (auto& c : cases) {
        SCOPED_TRACE(c.File);
        const std::vector<uint8_t> data = FileBytes(dir + c.File);
        TCompoundFile f;
        ASSERT_TRUE(f.Open(data));
        EXPECT_EQ(f.MajorVersion(), 3);
        std::vector<std::u16string> got = Names(f);
        std::vector<std::u16string> want = c.Streams;
        // Both lists are sorted because this test checks which streams are found, not the tree
        // order they come in.
        std::sort(got.begin(), got.end());
        std::sort(want.begin(), want.end());
        EXPECT_EQ(got, want);
        for (const TCompoundEntry& e : f.RootChildren()) EXPECT_EQ(e.Type, TCompoundEntryType::Stream);
    }
}

TEST(CompoundFile, WalksTheTreeInOrderForBothSectorSizes) {
    // The four entries fill a 512-byte directory sector exactly, but only an eighth of a 4096-byte
    // one. The zeroed rest is read as Unknown entries that no link reaches.
    for (int shift : {9, 12}) {
        SCOPED_TRACE(shift);
        const std::vector<uint8_t> data = Build(shift, ThreeStreams());
        TCompoundFile f;
        ASSERT_TRUE(f.Open(data));
        EXPECT_EQ(f.SectorSize(), 1u << shift);
        EXPECT_EQ(Names(f), (std::vector<std::u16string>{u"A", u"B", u"C"}));
    }
    // A directory over several sectors, the siblings as a right-leaning list.
    std::vector<TEnt> many{{u"Root Entry", 5, NoStream, NoStream, 1}};
    // Each entry links right to the next id and the last has no link. With the root that makes 21
    // entries over six sectors, so all 20 children appear only if the directory chain is followed
    // to its end.
    for (uint32_t i = 1; i <= 20; ++i)
        many.push_back({std::u16string(1, static_cast<char16_t>(u'a' + i)), 2, NoStream, i < 20 ? i + 1 : NoStream});
    TCompoundFile f;
    ASSERT_TRUE(f.Open(Build(9, many)));
    EXPECT_EQ(f.RootChildren().size(), 20u);
}

TEST(CompoundFile, RefusesWhatIsNoCompoundFile) {
    const std::vector<uint8_t> good = Build(9, ThreeStreams());
    // Each case overwrites one header or entry field of a valid file, so the refusal comes from
    // that field alone. The directory case sets the first sector to 0x1000 in a file with two
    // sectors, which leaves no entry to be the root.
    struct {
        const char* What;
        size_t At;
        std::vector<uint8_t> Bytes;
    } cases[] = {
        {"signature", 0, {0xD0, 0xCF, 0x11, 0xE0, 0xA1, 0xB1, 0x1A, 0xE0}},
        {"byte order", 0x1C, {0xFF, 0xFE}},
        {"sector shift 10", 0x1E, {10, 0}},
        {"version 4 with shift 9", 0x1A, {4, 0}},
        {"directory beyond the data", 0x30, {0x00, 0x10, 0, 0}},
        {"first entry not the root", 2 * 512 + 0x42, {2}},
    };
    for (auto& c : cases) {
        SCOPED_TRACE(c.What);
        std::vector<uint8_t> d = good;
        std::copy(c.Bytes.begin(), c.Bytes.end(), d.begin() + static_cast<ptrdiff_t>(c.At));
        TCompoundFile f;
        EXPECT_FALSE(f.Open(d));
    }
    TCompoundFile f;
    // One byte short of a header, so the length test refuses it before any field is read.
    EXPECT_FALSE(f.Open(std::span<const uint8_t>(good.data(), 511)));
    EXPECT_FALSE(f.Open(std::span<const uint8_t>(good.data(), 512)));  // a header and no sector
}

TEST(CompoundFile, DamagedChainsAndTreesEndCleanly) {
    const std::vector<uint8_t> good = Build(9, ThreeStreams());
    // Offset 512 + 4 is the table's entry for sector 1, the directory's only sector. Offsets of
    // the form 2 * 512 + id * 128 + field address a directory entry: id 1 is A, 2 is B, 3 is C.
    struct {
        const char* What;
        size_t At;
        uint32_t Value;
        // The number of children still reachable. Damage to the chain or the table leaves 3, as
        // the one directory sector is read before its successor is looked up. Cutting B's left
        // link loses A and cutting its right link loses C, so each leaves 2.
        size_t Children;
    } cases[] = {
        {"directory chain loops onto itself", 512 + 4, 1, 3},
        {"directory chain runs beyond the data", 512 + 4, 0x7FFFFFF0, 3},
        {"table sector beyond the data", 0x4C, 5000, 3},
        {"huge table and master-table counts", 0x2C, 0xFFFFFFFF, 3},
        {"child points back to the root", 2 * 512 + 2 * 128 + 0x44, 0, 2},
        {"left link points to itself", 2 * 512 + 2 * 128 + 0x44, 2, 2},
        {"right link loops to the parent", 2 * 512 + 3 * 128 + 0x48, 2, 3},
        {"link beyond the entries", 2 * 512 + 2 * 128 + 0x48, 1000000, 2},
        {"root child beyond the entries", 2 * 512 + 0x4C, 77, 0},
        {"an unused entry in the tree", 2 * 512 + 1 * 128 + 0x42, 0, 2},
    };
    for (auto& c : cases) {
        SCOPED_TRACE(c.What);
        std::vector<uint8_t> d = good;
        // Four bytes are written even for the type at 0x42, so that case also turns A's left link
        // into 0xFFFF0000. This lies beyond the entries and is ignored, and only A itself drops
        // out.
        Put32(d, c.At, c.Value);
        TCompoundFile f;
        // Open has to succeed in every case here, since the header and the root entry's type stay
        // intact.
        ASSERT_TRUE(f.Open(d));
        EXPECT_EQ(f.RootChildren().size(), c.Children);
    }
    // A name length beyond the name field reads at most its 32 characters.
    std::vector<uint8_t> d = good;
    // Entry 1 is A, the first in tree order, so front() below returns the entry with the changed
    // length.
    Put16(d, 2 * 512 + 128 + 0x40, 0xFFFF);
    TCompoundFile f;
    ASSERT_TRUE(f.Open(d));
    EXPECT_LE(f.RootChildren().front().Name.size(), 32u);
}

}  // namespace
