#include "engine/ntfs/ntfs_structures.h"

#include "engine/ntfs/ntfs_drive.h"

#include <cstring>
#include <gtest/gtest.h>
#include <vector>

namespace rec {
namespace {

using Bytes = std::vector<uint8_t>;

void Put(Bytes& b, size_t at, uint64_t v, int width) {
    for (int i = 0; i < width; ++i) b[at + i] = static_cast<uint8_t>(v >> (8 * i));
}

// A non-resident attribute of type 0x80 whose run list is Runs (header 64 bytes).
Bytes NonResident(const Bytes& Runs, uint64_t FirstVcn = 0, uint64_t LastVcn = 1000) {
    Bytes a(64 + Runs.size() + 1, 0);
    Put(a, 0, 0x80, 4);
    Put(a, 4, a.size(), 4);
    a[8] = 1;
    Put(a, 16, FirstVcn, 8);
    Put(a, 24, LastVcn, 8);
    Put(a, 32, 64, 2);
    std::memcpy(a.data() + 64, Runs.data(), Runs.size());
    return a;
}

TNtfsAttr Whole(const Bytes& a) { return AttributeAt(a, 0); }

struct RunCase {
    const char* Name;
    Bytes Runs;
    std::vector<std::pair<int64_t, uint32_t>> Expect;  // (lcn, length) per run; walk ends after
};

TEST(NtfsRunList, DecodesRunsAndStopsAtBadEntries) {
    const RunCase cases[] = {
        {"two real runs, second backwards", {0x21, 0x10, 0x00, 0x01, 0x11, 0x05, 0xF0}, {{256, 16}, {240, 5}}},
        {"sparse between keeps the base", {0x11, 0x04, 0x64, 0x01, 0x08, 0x11, 0x02, 0x0A}, {{100, 4}, {-1, 8}, {110, 2}}},
        {"first run sparse", {0x01, 0x10, 0x11, 0x03, 0x20}, {{-1, 16}, {32, 3}}},
        {"length above 32 bits keeps the low four bytes", {0x15, 0x07, 0, 0, 0, 1, 0x09}, {{9, 7}}},
        {"negative LCN ends the walk", {0x11, 0x02, 0x05, 0x11, 0x01, 0xF0}, {{5, 2}}},
        {"nine-byte offset field ends the walk", {0x91, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1}, {}},
        {"entry past the attribute ends the walk", {0x11, 0x02, 0x05, 0x44, 0x01}, {{5, 2}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        Bytes a = NonResident(c.Runs);
        if (std::string(c.Name).find("past the") != std::string::npos) {
            a.pop_back();  // the run list ends at the attribute's end
            Put(a, 4, a.size(), 4);
        }
        const TNtfsAttr attr = Whole(a);
        ASSERT_TRUE(attr);
        TRunCursor cur;
        std::vector<std::pair<int64_t, uint32_t>> got;
        while (NextRun(attr, cur)) got.emplace_back(cur.Lcn, cur.Length);
        EXPECT_EQ(got, c.Expect);
    }
}

TEST(NtfsRunList, FindRunAndFirstLcnFollowSparseRuns) {
    // 16 sparse, 4 at 100, 8 sparse, 2 at 110.
    const Bytes a = NonResident({0x01, 0x10, 0x11, 0x04, 0x64, 0x01, 0x08, 0x11, 0x02, 0x0A}, 0, 29);
    const TNtfsAttr attr = Whole(a);
    TRunHit h;
    ASSERT_TRUE(FindRun(attr, 17, h));
    EXPECT_EQ(h.Lcn, 101);
    EXPECT_EQ(h.Remaining, 3u);
    EXPECT_EQ(h.RunStartLcn, 100);
    ASSERT_TRUE(FindRun(attr, 21, h));
    EXPECT_EQ(h.Lcn, SparseLcn);
    EXPECT_EQ(h.Remaining, 7u);
    ASSERT_TRUE(FindRun(attr, 29, h));
    EXPECT_EQ(h.Lcn, 111);
    EXPECT_FALSE(FindRun(attr, 30, h));  // beyond the last VCN
    EXPECT_EQ(GetFirstLCN(attr), 100);
    EXPECT_EQ(GetFirstLCN(Whole(NonResident({0x01, 0x10, 0x01, 0x04}, 0, 19))), SparseLcn);
    EXPECT_EQ(GetFirstLCN(TNtfsAttr{}), SparseLcn);
    // An extent that starts at VCN 40 is walked from there.
    const Bytes secondBytes = NonResident({0x11, 0x08, 0x20}, 40, 47);
    const TNtfsAttr second = Whole(secondBytes);
    ASSERT_TRUE(FindRun(second, 42, h));
    EXPECT_EQ(h.Lcn, 34);
    EXPECT_FALSE(FindRun(second, 39, h));
}

TEST(NtfsAttributes, WalkAcceptsOnlyWholeAttributesInsideTheRecord) {
    Bytes rec(1024, 0);
    std::memcpy(rec.data(), "FILE", 4);
    Put(rec, 20, 56, 2);
    // Resident 0x30 named "ab" with a 4-byte value, then unnamed 0x80, then the end.
    Put(rec, 56, 0x30, 4);
    Put(rec, 60, 32, 4);
    rec[64 + 1] = 2;               // name length
    Put(rec, 66, 24, 2);           // name offset
    Put(rec, 72, 4, 4);            // value length
    Put(rec, 76, 28, 2);           // value offset
    Put(rec, 80, u'a', 2);
    Put(rec, 82, u'b', 2);
    Put(rec, 84, 0xDDCCBBAA, 4);
    Put(rec, 88, 0x80, 4);
    Put(rec, 92, 24, 4);
    Put(rec, 112, 0xFFFFFFFF, 4);
    EXPECT_TRUE(FindAttributeInRecord(rec, 0x30, 0, u"ab"));
    EXPECT_FALSE(FindAttributeInRecord(rec, 0x30, 0, u""));   // named one is not the unnamed one
    EXPECT_FALSE(FindAttributeInRecord(rec, 0x30, 1, u"ab"));
    const TNtfsAttr d = FindAttributeInRecord(rec, 0x80, 0, u"");
    ASSERT_TRUE(d);
    EXPECT_EQ(d.Offset, 88u);
    EXPECT_EQ(LoadU32(FindAttributeInRecord(rec, 0x30, 0, u"ab").Value(), 0), 0xDDCCBBAAu);

    // A value that claims to run past the record.
    Bytes bad = rec;
    Put(bad, 72, 2000, 4);
    const TNtfsAttr v = FindAttributeInRecord(bad, 0x30, 0, u"ab");
    ASSERT_TRUE(v);
    EXPECT_FALSE(v.ValueInsideRecord());
    EXPECT_TRUE(v.Value().empty());
    // An attribute whose length runs past the record ends the walk.
    bad = rec;
    Put(bad, 92, 2000, 4);
    EXPECT_FALSE(FindAttributeInRecord(bad, 0x80, 0, u""));
    // A non-resident header shorter than its fixed part is not an attribute.
    bad = rec;
    bad[96] = 1;
    EXPECT_FALSE(FindAttributeInRecord(bad, 0x80, 0, u""));
    // A name outside the attribute never matches.
    bad = rec;
    Put(bad, 66, 200, 2);
    EXPECT_FALSE(FindAttributeInRecord(bad, 0x30, 0, u"ab"));
    // A first-attribute offset at the very end finds nothing.
    bad = rec;
    Put(bad, 20, 1020, 2);
    EXPECT_FALSE(FindAttributeInRecord(bad, 0x30, 0, u"ab"));
}

TEST(NtfsFixups, StridesAndBounds) {
    auto record = [] {
        Bytes r(1024, 0);
        std::memcpy(r.data(), "FILE", 4);
        Put(r, 4, 48, 2);
        Put(r, 6, 3, 2);
        Put(r, 48, 0x0007, 2);
        Put(r, 50, 0x1111, 2);
        Put(r, 52, 0x2222, 2);
        Put(r, 510, 0x0007, 2);
        Put(r, 1022, 0x0007, 2);
        return r;
    };
    Bytes r = record();
    ApplyFixups(r, r.size());
    EXPECT_EQ(LoadU16(r, 510), 0x1111);
    EXPECT_EQ(LoadU16(r, 1022), 0x2222);

    // Read into a 600-byte buffer: only the first stride.
    Bytes full = record();
    Bytes part(full.begin(), full.begin() + 600);
    ApplyFixups(part, part.size());
    EXPECT_EQ(LoadU16(part, 510), 0x1111);

    // Array outside the buffer, and counts below 2: unchanged.
    for (auto [offset, count] : {std::pair{1023, 3}, std::pair{48, 1}, std::pair{48, 0}}) {
        Bytes x = record();
        Put(x, 4, offset, 2);
        Put(x, 6, count, 2);
        const Bytes before = x;
        ApplyFixups(x, x.size());
        EXPECT_EQ(x, before) << offset << " " << count;
    }
}

TEST(NtfsBootSector, Recogniser) {
    Bytes s(512, 0);
    s[0] = 0xEB;
    std::memcpy(s.data() + 3, "NTFS    ", 8);
    Put(s, 11, 512, 2);
    s[510] = 0x55;
    s[511] = 0xAA;
    EXPECT_TRUE(IsNTFSBootSector(s));
    for (uint16_t bps : {1024, 2048, 4096, 8192}) {
        Put(s, 11, bps, 2);
        EXPECT_TRUE(IsNTFSBootSector(s)) << bps;
    }
    Put(s, 11, 520, 2);
    EXPECT_FALSE(IsNTFSBootSector(s));
    Put(s, 11, 256, 2);
    EXPECT_FALSE(IsNTFSBootSector(s));
    Put(s, 11, 512, 2);
    std::memcpy(s.data() + 3, "NTFS  X ", 8);
    EXPECT_FALSE(IsNTFSBootSector(s));
    std::memcpy(s.data() + 3, "NTFS    ", 8);
    s[0] = 0xE9;
    EXPECT_FALSE(IsNTFSBootSector(s));
    EXPECT_FALSE(IsNTFSBootSector(Bytes(511, 0)));

    s[0] = 0xEB;
    Put(s, 40, 0x1122334455667788ull, 8);
    Put(s, 64, 0xF6, 4);
    TNtfsBootSector b = ParseBootSector(s);
    EXPECT_EQ(b.TotalSectors, 0x1122334455667788ull);
    EXPECT_EQ(b.ClustersPerFileRecord, 0xF6u);
    b.BytesPerSector = 4096;
    StoreBootSector(b, s);
    EXPECT_EQ(ParseBootSector(s).BytesPerSector, 4096);
}

// An INDX block with entries of the given (reference, flags).
Bytes IndexBlock(const std::vector<std::pair<uint64_t, uint16_t>>& Entries) {
    Bytes b(4096, 0);
    std::memcpy(b.data(), "INDX", 4);
    Put(b, 4, 40, 2);
    Put(b, 6, 0, 2);
    Put(b, 24, 40, 4);  // entries at 64
    size_t at = 64;
    for (auto [ref, flags] : Entries) {
        Put(b, at, ref, 8);
        Put(b, at + 8, 88, 2);
        Put(b, at + 12, flags, 2);
        at += 88;
    }
    return b;
}

TEST(NtfsIndexBlock, ValidOnlyWithACountedEntryBeforeTheEnd) {
    struct {
        std::vector<std::pair<uint64_t, uint16_t>> Entries;
        bool Valid;
        int Count;
    } cases[] = {
        {{{40, IndexEntryLast}}, false, 0},
        {{{40, 0}, {0, IndexEntryLast}}, true, 1},
        {{{40, 0}, {41, 0}, {0, IndexEntryLast}}, true, 2},
        {{{40, 0}, {0, 0}}, true, 2},  // a zero reference without the last flag is counted and ends
        {{{40, 0}, {41, 0}}, false, 2},  // never ends: runs into an empty entry
    };
    for (const auto& c : cases) {
        Bytes b = IndexBlock(c.Entries);
        const TIndexBlockTest t = IsIndexBlock(b, b.size());
        EXPECT_EQ(t.Valid, c.Valid) << c.Entries.size();
        EXPECT_EQ(t.EntryCount, c.Count) << c.Entries.size();
    }
    Bytes notIndex = IndexBlock({{40, 0}, {0, IndexEntryLast}});
    notIndex[0] = 'X';
    EXPECT_FALSE(IsIndexBlock(notIndex, notIndex.size()).Valid);
    // An entry offset that wraps or points outside ends the walk at once.
    Bytes wild = IndexBlock({{40, 0}, {0, IndexEntryLast}});
    Put(wild, 24, 0xFFFFFFF0u, 4);
    EXPECT_FALSE(IsIndexBlock(wild, wild.size()).Valid);
}

TEST(NtfsIndexEntry, SubNodeVcnAndBounds) {
    Bytes b(200, 0);
    Put(b, 0, 0x0005000000000123ull, 8);  // sequence 5, record 0x123
    Put(b, 8, 96, 2);
    Put(b, 12, IndexEntrySubNode, 2);
    Put(b, 88, 0x0001000000000007ull, 8);
    TIndexEntry e;
    ASSERT_TRUE(ParseIndexEntry(b, 0, e));
    EXPECT_EQ(e.RecordNumber(), 0x123u);
    EXPECT_EQ(e.SubNodeVcn, 7u);
    EXPECT_EQ(e.Key.size(), 80u);
    EXPECT_FALSE(ParseIndexEntry(b, 120, e));  // fewer than 84 bytes left
    Put(b, 8, 300, 2);
    EXPECT_FALSE(ParseIndexEntry(b, 0, e));    // length past the buffer
    Put(b, 8, 0, 2);
    EXPECT_FALSE(ParseIndexEntry(b, 0, e));
    // A closing entry needs only its header (and its sub-node VCN): one in the
    // last 24 bytes of a block is read, with the sub-tree it leads to.
    Bytes tail(200, 0);
    Put(tail, 176 + 8, 24, 2);
    Put(tail, 176 + 12, IndexEntryLast | IndexEntrySubNode, 2);
    Put(tail, 176 + 16, 9, 8);
    ASSERT_TRUE(ParseIndexEntry(tail, 176, e));
    EXPECT_EQ(e.SubNodeVcn, 9u);
    Put(tail, 184 + 8, 16, 2);
    Put(tail, 184 + 12, IndexEntryLast, 2);
    EXPECT_TRUE(ParseIndexEntry(tail, 184, e));
    Put(tail, 184 + 12, IndexEntryLast | IndexEntrySubNode, 2);
    EXPECT_FALSE(ParseIndexEntry(tail, 184, e));  // its sub-node VCN would lie past the block
    Put(tail, 176 + 12, 0, 2);
    EXPECT_FALSE(ParseIndexEntry(tail, 176, e));  // an entry with a key still needs 84 bytes
}

TEST(NtfsValues, FileNameAndAttributeListEntry) {
    Bytes v(66 + 6, 0);
    Put(v, 0, 0x12345678, 4);
    Put(v, 4, 0x0009, 2);
    Put(v, 6, 0xFFFF, 2);  // sequence number is not part of the reference
    Put(v, 48, 777, 8);
    Put(v, 56, FileNameFlagDirectory, 4);
    v[64] = 3;
    v[65] = NamespaceWin32;
    Put(v, 66, u'a', 2);
    Put(v, 68, 0xE9, 2);
    Put(v, 70, u'z', 2);
    TFileNameValue f;
    ASSERT_TRUE(ParseFileName(v, f));
    EXPECT_EQ(f.ParentRef, 0x912345678ull);
    EXPECT_EQ(f.RealSize, 777u);
    EXPECT_TRUE(f.IsDirectory());
    EXPECT_EQ(NameToUtf8(f.Name), "a\xC3\xA9z");
    v[64] = 4;  // the name no longer fits
    EXPECT_FALSE(ParseFileName(v, f));
    EXPECT_FALSE(ParseFileName(TBytes(v.data(), 65), f));

    Bytes list(64, 0);
    Put(list, 0, 0x80, 4);
    Put(list, 4, 32, 2);
    Put(list, 8, 40, 8);
    Put(list, 16, 0x22, 4);
    Put(list, 20, 1, 2);
    Put(list, 32, 0x80, 4);
    Put(list, 36, 32, 2);
    list[38] = 2;
    list[39] = 26;
    Put(list, 58, u'S', 2);
    Put(list, 60, u'1', 2);
    TAttrListEntry e;
    ASSERT_TRUE(ParseAttrListEntry(list, 0, e));
    EXPECT_EQ(e.FirstVcn, 40u);
    EXPECT_EQ(e.RecordNumber, 0x100000022ull);
    EXPECT_TRUE(e.Name.empty());
    ASSERT_TRUE(ParseAttrListEntry(list, 32, e));
    EXPECT_EQ(e.Name, u"S1");
    list[39] = 40;  // name past the list: matches no wanted name
    ASSERT_TRUE(ParseAttrListEntry(list, 32, e));
    EXPECT_NE(e.Name, u"S1");
    EXPECT_FALSE(e.Name.empty());
    EXPECT_FALSE(ParseAttrListEntry(list, 40, e));
}

TEST(NtfsAttrList, SelectsTheExtentOfTheWantedStream) {
    // Unnamed data in two extents (records 70 and 71), a named stream "side"
    // (record 72) after them, and a name in other letter case.
    Bytes list;
    auto entry = [&](uint32_t type, uint64_t vcn, uint32_t rec, std::u16string name) {
        Bytes e(32 + ((name.size() * 2 + 7) / 8) * 8, 0);
        Put(e, 0, type, 4);
        Put(e, 4, e.size(), 2);
        e[6] = static_cast<uint8_t>(name.size());
        e[7] = 26;
        Put(e, 8, vcn, 8);
        Put(e, 16, rec, 4);
        for (size_t i = 0; i < name.size(); ++i) Put(e, 26 + 2 * i, name[i], 2);
        list.insert(list.end(), e.begin(), e.end());
    };
    entry(0x10, 0, 70, u"");
    entry(0x80, 0, 70, u"");
    entry(0x80, 100, 71, u"");
    entry(0x80, 0, 72, u"side");
    TAttrListEntry e;
    struct {
        std::u16string Name;
        uint64_t Vcn;
        int Index;
        bool Found;
        uint64_t Record;
    } cases[] = {{u"", 0, 0, true, 70},     {u"", 99, 0, true, 70},   {u"", 150, 0, true, 71},
                 {u"side", 0, 0, true, 72}, {u"SIDE", 5, 0, true, 72}, {u"other", 0, 0, false, 0},
                 {u"", 0, 1, false, 0},     {u"", 150, 1, true, 71}};
    for (const auto& c : cases) {
        const bool found = SelectAttrListEntry(list, 0x80, c.Name, c.Index, c.Vcn, e);
        EXPECT_EQ(found, c.Found) << c.Vcn << " " << c.Index;
        if (found) {
            EXPECT_EQ(e.RecordNumber, c.Record) << c.Vcn << " " << c.Index;
        }
    }
}

TEST(NtfsChecked, ArithmeticAndBits) {
    const uint8_t buf[8] = {};
    EXPECT_EQ(OffsetPtr(nullptr, 1), nullptr);
    EXPECT_EQ(OffsetPtr(buf, UINT64_MAX), nullptr);
    EXPECT_EQ(OffsetPtr(buf, 3), buf + 3);
    EXPECT_TRUE(RangeInside(buf + 2, 6, buf, 8));
    EXPECT_FALSE(RangeInside(buf + 2, 7, buf, 8));
    EXPECT_FALSE(RangeInside(buf, UINT64_MAX, buf, 8));
    EXPECT_FALSE(RangeInside(nullptr, 0, buf, 8));
    EXPECT_EQ(SubOrZero(10, 3), 7u);
    EXPECT_EQ(SubOrZero(3, 10), 0u);
    EXPECT_EQ(SubOrZero(0, 0), 0u);
    EXPECT_EQ(MftRef48(0xFFFFFFFF, 0xFFFF), 0xFFFFFFFFFFFFull);
    uint8_t map[2] = {};
    SetBit(map, 3);
    SetBit(map, 15);
    SetBit(map, 16);  // outside: nothing
    EXPECT_TRUE(TestBit(map, 3));
    EXPECT_FALSE(TestBit(map, 4));
    EXPECT_FALSE(TestBit(map, 1ull << 35));
    EXPECT_EQ(CountBits(map, 16), 2u);
    EXPECT_EQ(CountBits(map, 15), 1u);
    // Ranges of every alignment against bit-by-bit counts.
    Bytes big(40);
    for (size_t i = 0; i < big.size(); ++i) big[i] = static_cast<uint8_t>(i * 37 + 11);
    for (uint64_t first : {0, 3, 8, 13, 64, 71}) {
        for (uint64_t end : {0, 5, 64, 130, 200, 319, 320, 1000}) {
            uint64_t want = 0;
            for (uint64_t b = first; b < end; ++b) want += TestBit(big, b);
            EXPECT_EQ(CountBitsInRange(big, first, end), want) << first << ".." << end;
        }
    }
    EXPECT_EQ(SystemFileNames[13], u"$Reparse");
}

TEST(NtfsCondition, CountsTheAllocatedClustersOnly) {
    TNTFSdrive d;
    d.BytesPerCluster = 4096;
    d.CountOfClusters = uint64_t{1} << 26;
    d.Bitmap.assign(d.CountOfClusters / 8, 0);
    // 4 at 100, 8 sparse, 2 at 110: 14 clusters.
    const Bytes runs = {0x11, 0x04, 0x64, 0x01, 0x08, 0x11, 0x02, 0x0A};
    const struct {
        const char* Name;
        std::vector<uint64_t> InUse;
        uint32_t Want;
    } cases[] = {
        {"all free", {}, cndGood},
        {"one of 14 taken", {111}, cndFair},
        {"the first run taken", {100, 101, 102, 103}, cndPoor},
        {"taken clusters outside the runs", {99, 104, 109, 112}, cndGood},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        std::fill(d.Bitmap.begin(), d.Bitmap.end(), 0);
        for (uint64_t l : c.InUse) SetBit(d.Bitmap, l);
        Bytes a = NonResident(runs, 0, 13);
        Put(a, 40, 14 * 4096, 8);
        EXPECT_EQ(d.CalcCondition(Whole(a)), c.Want);
    }
    // Runs of 2^32 - 1 clusters each over a volume of 2^26: only the 10
    // allocated clusters are looked at (the rest of the volume is in use).
    std::fill(d.Bitmap.begin(), d.Bitmap.end(), 0xFF);
    d.Bitmap[0] = 0;
    d.Bitmap[1] = 0;
    Bytes hostile;
    for (int i = 0; i < 200; ++i) hostile.insert(hostile.end(), {0x14, 0xFF, 0xFF, 0xFF, 0xFF, 0x00});
    Bytes a = NonResident(hostile, 0, 9);
    Put(a, 40, 10 * 4096, 8);
    EXPECT_EQ(d.CalcCondition(Whole(a)), cndGood);
    // An allocated size beyond the volume: at most the volume's bits are tested.
    Put(a, 40, ~uint64_t{0}, 8);
    EXPECT_EQ(d.CalcCondition(Whole(a)), cndPoor);
}

}  // namespace
}  // namespace rec
