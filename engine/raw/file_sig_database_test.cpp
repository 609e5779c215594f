/*
 * Checks loading, saving, sorting and searching of signature lists. The loader tests build
 * database bytes in memory, write them to a temporary folder, load them and compare the list as
 * one text line per signature; a fixture records message boxes in place of showing them. The index
 * tests fill Signatures directly, call BuildIndex and then search small buffers.
 */
#include "engine/raw/file_sig_database.h"

#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "engine/raw/file_sig_test_support.h"
#include "foundation/format.h"
#include "foundation/message_box.h"
#include "foundation/stream.h"
#include "foundation/testing_temp_dir.h"

using namespace rec;
using namespace rec::test_support;

namespace {

struct TBox {
    std::string Text, Caption;
    unsigned Flags;
};

// Records each message box and answers OK, so a failing load does not wait for a user. The handler
// holds a pointer to the fixture, and TearDown has to remove it before Boxes is gone.
class FileSigDataBaseTest : public ::testing::Test {
protected:
    void SetUp() override {
        SetMessageBoxHandler([this](const std::string& t, const std::string& c, unsigned f) {
            Boxes.push_back({t, c, f});
            return IDOK;
        });
    }
    void TearDown() override { SetMessageBoxHandler(nullptr); }

    std::vector<TBox> Boxes;
    TTempDir Dir;
    TFileSigDataBase Db;
};

std::string ReadFile(const std::string& Path) {
    std::ifstream f(Path, std::ios::binary);
    return {std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>()};
}

// A record that sets every field to a value of its own.
TFileSig FullSig() {
    // The numbers are the default size, then width, offset, multiplier and addend of the size
    // field. They all differ, so swapped fields show; -7 checks the sign, and the empty Info3 a
    // string of length 0.
    TFileSig s = Sig("JPG", {Pat("\xFF\xD8", 0), Pat("JFIF", 6), Pat("\x01", 300)}, {1000, 4, 2, 3, -7});
    s.Info1 = "picture";
    s.Info2 = "image/jpeg";
    s.Info3 = "";
    s.Info4 = "note";
    return s;
}

TBytes Cut(TBytes B, size_t Size) {
    B.resize(Size);
    return B;
}

}  // namespace

TEST_F(FileSigDataBaseTest, LoadsEveryFieldInOrderAndSkipsTheRestOfARecord) {
    TBytes padded = PlainRecord(Sig("ZIP", {Pat("PK\x03\x04", 0)}));
    padded.insert(padded.end(), {0xEE, 0xEE, 0xEE});  // bytes beyond the fields
    // With a header body of 60 the first record starts at byte 64, so a loader that went on right
    // after its 49 header bytes would take filler for a record length.
    TDbBytes file(60);                                  // a header body longer than the part read
    file.Record(FullSig()).Record(padded).Record(Sig("PNG", {Pat("\x89PNG", 0)}));
    file.WriteTo(Dir / "sig.db");

    Db.LoadFromFile(Dir / "sig.db");
    EXPECT_TRUE(Boxes.empty());
    // PNG in third place shows that the three surplus bytes of the ZIP record were passed over by
    // its length and not read as the next record.
    EXPECT_EQ(Summaries(Db.Signatures),
              (std::vector<std::string>{
                  "JPG|picture|image/jpeg||note|FFD8@0 4A464946@6 01@300|1000 4 2 3 -7",
                  "ZIP|||||504B0304@0 @0 @0|0 0 0 0 0",
                  "PNG|||||89504E47@0 @0 @0|0 0 0 0 0",
              }));
    EXPECT_EQ(std::vector<uint8_t>(Db.Header.begin(), Db.Header.end()),
              std::vector<uint8_t>(file.Bytes.begin(), file.Bytes.begin() + 49));
}

TEST_F(FileSigDataBaseTest, LoadTable) {
    const TBytes full = PlainRecord(FullSig());
    const TBytes zip = PlainRecord(Sig("ZIP", {Pat("PK\x03\x04", 0)}));
    TBytes hugeCount = full;  // Info2's count (after "JPG" and "picture") far beyond the file
    // The extension takes 4 + 3 bytes and Info1 4 + 7, which puts the count at byte 18. Lowest
    // byte first, F0 FF FF FF is 4294967280.
    hugeCount[4 + 3 + 4 + 7 + 0] = 0xF0;
    for (int i = 1; i < 4; ++i) hugeCount[4 + 3 + 4 + 7 + i] = 0xFF;
    const std::string fullLine = Summary(FullSig());
    const std::string zipLine = "ZIP|||||504B0304@0 @0 @0|0 0 0 0 0";
    // Stands first in each expected list, since a load adds to the list and leaves it alone when
    // it fails.
    const std::string kept = "OLD|||||4F@0 @0 @0|0 0 0 0 0";  // in the list before the load
    const size_t header = 49;
    TBytes pastEnd = TDbBytes().Record(zip).Bytes;
    // Byte 2 of the length is worth 65536 a unit, so 0x10 adds 1048576. The first record is then
    // sought behind the file's end, and the load ends without a record or a box.
    pastEnd[2] = 0x10;  // the header length, 45 + 2^20

    struct TCase {
        const char* Name;
        TBytes File;  // empty: no file at all
        const char* Message;
        std::vector<std::string> Expected;
    };
    // The truncated case keeps 20 bytes of string counts, 3 + 7 + 10 + 4 of text, the 7 bytes of
    // Pattern1, and then the length and 2 of the 4 data bytes of Pattern2. Pattern2 thus stays
    // absent, the fields after it keep their defaults, and the record still loads.
    const std::vector<TCase> cases = {
        {"missing file", {}, "Cannot find signature database %s!", {kept}},
        {"bad magic", TDbBytes(45, "\x09" "FILESIGDX").Record(zip).Bytes, "Signature database %s has bad format!", {kept}},
        {"magic length byte", TDbBytes(45, "\x08" "FILESIGDB").Record(zip).Bytes, "Signature database %s has bad format!", {kept}},
        {"shorter than the magic", Cut(TDbBytes().Bytes, 10), "Signature database %s has bad format!", {kept}},
        {"no records", TDbBytes().Bytes, "", {kept}},
        {"header length past the end", pastEnd, "", {kept}},
        // Extension, Info1..4 and Pattern1 whole; the file ends inside Pattern2's data.
        {"truncated last record",
         Cut(TDbBytes().Record(zip).Record(full).Bytes, header + 4 + zip.size() + 4 + 4 * 5 + 3 + 7 + 10 + 4 + 1 + 2 + 4 + 1 + 2),
         "",
         {kept, zipLine, "JPG|picture|image/jpeg||note|FFD8@0 @0 @0|0 0 0 0 0"}},
        // Records without a first pattern are left out.
        {"file ends inside a record length", Cut(TDbBytes().Record(zip).Record(zip).Bytes, header + 4 + zip.size() + 2), "",
         {kept, zipLine}},
        // The string count fails its record; the next record loads.
        {"string count beyond the file", TDbBytes().Record(hugeCount).Record(zip).Bytes, "", {kept, zipLine}},
        // A count that the file holds but the record does not.
        {"string count beyond the record", TDbBytes().Record(Cut(full, 4 + 3 + 4 + 7)).Record(zip).Bytes, "",
         {kept, zipLine}},
        {"negative pattern offset", TDbBytes().Record(Sig("NEG", {Pat("A", 0), Pat("B", -4)})).Record(zip).Bytes, "",
         {kept, zipLine}},
        {"pattern offset past the cap", TDbBytes().Record(Sig("FAR", {Pat("A", FileSigMaxOffset + 1)})).Record(zip).Bytes,
         "", {kept, zipLine}},
        {"size field past the cap", TDbBytes().Record(Sig("SZF", {Pat("A", 0)}, {0, 4, -1, 1, 0})).Record(zip).Bytes, "",
         {kept, zipLine}},
        {"offsets at the cap", TDbBytes().Record(Sig("CAP", {Pat("A", FileSigMaxOffset)}, {0, 4, FileSigMaxOffset, 1, 0})).Bytes,
         "", {kept, "CAP|||||41@1048576 @0 @0|0 4 1048576 1 0"}},
        // A record length beyond the file: its fields load, then the file ends.
        {"record length beyond the file", TDbBytes().Record(full, 0xFFFFFFF0u).Record(zip).Bytes, "", {kept, fullLine}},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        Boxes.clear();
        Db.Clear();
        Db.Signatures.push_back(Sig("OLD", {Pat("O", 0)}));
        const std::string path = Dir / (std::string(c.Name) + ".db");
        // The first case writes nothing, so its path does not exist.
        if (!c.File.empty()) std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(c.File.data()), static_cast<std::streamsize>(c.File.size()));
        Db.LoadFromFile(path);
        EXPECT_EQ(Summaries(Db.Signatures), c.Expected);
        if (*c.Message) {
            ASSERT_EQ(Boxes.size(), 1u);
            EXPECT_EQ(Boxes[0].Text, Format(c.Message, path));
            EXPECT_EQ(Boxes[0].Flags, unsigned{MB_OK | MB_ICONERROR});
            EXPECT_EQ(Boxes[0].Caption, "");  // a box without a caption of its own
        } else {
            EXPECT_TRUE(Boxes.empty());
        }
    }
    // A folder cannot be read as a database.
    Boxes.clear();
    Db.LoadFromFile(Dir.Path());
    ASSERT_EQ(Boxes.size(), 1u);
    EXPECT_EQ(Boxes[0].Text, "Cannot find signature database " + Dir.Path() + "!");
}

TEST_F(FileSigDataBaseTest, SaveToFileWritesTheDocumentedBytesAndReadsBack) {
    TFileSig extra = Sig("X3F", {Pat("FOVb", 0)});
    // A zero byte, 0xFF and the separator of the summary lines: strings are stored by count, so
    // none of these may end one early.
    extra.Info3 = std::string("\x00\xFF|", 3);
    Db.Signatures = {FullSig(), extra, Sig("NONE", {})};
    Db.SaveToFile(Dir / "out.db");
    const TBytes expected = TDbBytes().Record(FullSig()).Record(extra).Record(Sig("NONE", {})).Bytes;
    EXPECT_EQ(ReadFile(Dir / "out.db"), std::string(expected.begin(), expected.end()));

    TFileSigDataBase again;
    again.FileName = Dir / "out.db";
    again.Reload();
    // The record without patterns is written but not taken back.
    EXPECT_EQ(Summaries(again.Signatures), Summaries({FullSig(), extra}));

    // One byte more than the length byte can hold.
    Db.Signatures = {Sig("LONG", {Pat(std::string(256, 'x'), 0)})};
    EXPECT_THROW(Db.SaveToFile(Dir / "long.db"), std::invalid_argument);
    EXPECT_THROW(Db.SaveToFile(Dir / "no/such/folder.db"), EStreamError);
}

TEST_F(FileSigDataBaseTest, ReloadReplacesTheListAndDropsTheIndex) {
    TDbBytes().Record(Sig("ZIP", {Pat("PK", 0)})).WriteTo(Dir / "a.db");
    Db.FileName = Dir / "a.db";
    Db.Signatures.push_back(Sig("OLD", {Pat("O", 0)}));
    Db.BuildIndex();
    Db.Reload();
    EXPECT_EQ(Summaries(Db.Signatures), (std::vector<std::string>{"ZIP|||||504B@0 @0 @0|0 0 0 0 0"}));
    int32_t size = -1;
    // The O at the front fits the signature of the old index, whose position 0 now belongs to ZIP;
    // a null result shows that the old slots are gone.
    const uint8_t buf[] = {'O', 'P', 'K'};
    EXPECT_EQ(Db.FindSignature(buf, 3, size), nullptr);  // until the next BuildIndex
    Db.BuildIndex();
    EXPECT_EQ(Db.FindSignature(buf + 1, 2, size)->Extension, "ZIP");
}

TEST(FileSig, DerivedPositions) {
    // The patterns cover 10..11, 11..14 and 3. At 11 both AB and ZZZZ have a byte, and the B of
    // the earlier pattern counts; the string below runs from position 2 to 15.
    const TFileSig s = Sig("A", {Pat("AB", 10), Pat("ZZZZ", 11), Pat("C", 3)});
    EXPECT_EQ(s.FirstPatternPos(), 3);
    EXPECT_EQ(s.LastPatternPos(), 14);
    // The first pattern that covers a position gives its byte.
    std::string bytes;
    for (int pos = 2; pos <= 15; ++pos) bytes += s.GetByteAt(pos) < 0 ? '.' : static_cast<char>(s.GetByteAt(pos));
    EXPECT_EQ(bytes, ".C......ABZZZ.");
    const TFileSig none = Sig("N", {});
    EXPECT_EQ(none.FirstPatternPos(), 2147483647);
    EXPECT_EQ(none.LastPatternPos(), 0);
    EXPECT_EQ(none.GetByteAt(0), -1);
    // Offset and length add up to 2147483648, one more than a signed 32-bit number holds, so the
    // sum needs 64 bits.
    EXPECT_EQ(Sig("E", {Pat("QR", 2147483646)}).LastPatternPos(), 2147483647);
}

TEST(FileSig, CompareFileSigsOrder) {
    struct TCase {
        const char* Name;
        TFileSig A, B;
        int Expected;
    };
    // In the missing-byte case both agree on A and B; at position 2 one has nothing and the other
    // X, so the C at 5 is not reached. In the negative-offset case xyA at -2 puts its A at
    // position 0, where it meets the B.
    const std::vector<TCase> cases = {
        {"following pattern bytes decide", Sig("A", {Pat("AB", 0), Pat("C", 5)}), Sig("B", {Pat("AB", 0), Pat("D", 5)}), -1},
        {"shorter span first on equal bytes", Sig("A", {Pat("AB", 0)}), Sig("B", {Pat("AB", 0), Pat("C", 5)}), -1},
        {"a missing byte is lowest", Sig("A", {Pat("AB", 0), Pat("C", 5)}), Sig("B", {Pat("ABX", 0), Pat("C", 5)}), -1},
        {"later first offset first", Sig("A", {Pat("\x01", 4)}), Sig("B", {Pat(std::string(1, '\0'), 0)}), -1},
        {"bytes compare unsigned", Sig("A", {Pat("\x7F", 0)}), Sig("B", {Pat("\x80", 0)}), -1},
        {"same bytes from other patterns", Sig("A", {Pat("ABC", 0)}), Sig("B", {Pat("C", 2), Pat("AB", 0)}), 0},
        {"no patterns at all", Sig("A", {}), Sig("B", {}), 0},
        {"far offsets", Sig("A", {Pat("Q", 2147483000)}), Sig("B", {Pat("R", 2147483000)}), -1},
        {"negative offsets count from 0", Sig("A", {Pat("xyA", -2)}), Sig("B", {Pat("B", 0)}), -1},
    };
    // The far-offset case has 2147483000 empty positions before its byte; the time limit below is
    // there to catch a walk over them.
    const auto start = std::chrono::steady_clock::now();
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        EXPECT_EQ(TFileSig::CompareFileSigs(c.A, c.B), c.Expected);
        // Swapping the two has to turn the sign, or the sorted order would depend on which one the
        // sort passes first.
        EXPECT_EQ(TFileSig::CompareFileSigs(c.B, c.A), -c.Expected);
    }
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(1));  // no walk over empty positions
}

TEST(FileSigIndex, SlotsRunsAndTies) {
    TFileSigDataBase db;
    // Loaded out of order on purpose.
    db.Signatures = {
        Sig("OTHER", {Pat("AB", 0), Pat("D", 5)}),  Sig("LONG", {Pat("AB", 0), Pat("C", 5)}),
        Sig("SHORT", {Pat("AB", 0)}),               Sig("BEE", {Pat("B", 0)}),
        Sig("BOX", {Pat("ftyp", 4)}),               Sig("HEAD", {Pat(std::string("\x00\x00\x00\x18", 4), 0)}),
        Sig("GAP", {Pat("Q", 3), Pat("Z", 0)}),     Sig("NOP1", {TFileSigPattern{}, Pat("Y", 3), Pat("Y", 0)}),
    };
    db.BuildIndex();

    std::vector<std::string> order;
    for (const TFileSig& s : db.Signatures) order.push_back(s.Extension);
    // BOX begins at 4 and comes first. The rest begin at 0 and go by byte: 00, A, B, Y, Z. Among
    // the three with AB, SHORT has the shorter span, and C comes before D at position 5.
    EXPECT_EQ(order, (std::vector<std::string>{"BOX", "HEAD", "SHORT", "LONG", "OTHER", "BEE", "NOP1", "GAP"}));
    ASSERT_TRUE(db.Index[0].Table && db.Index[1].Table);
    // Two first offsets, 4 and 0, fill two slots; the missing table in the third ends the index.
    EXPECT_FALSE(db.Index[2].Table);
    EXPECT_EQ((std::vector<int>{db.Index[0].Offset, db.Index[0].FirstIndex, db.Index[0].LastIndex}),
              (std::vector<int>{4, 0, 0}));
    EXPECT_EQ((std::vector<int>{db.Index[1].Offset, db.Index[1].FirstIndex, db.Index[1].LastIndex}),
              (std::vector<int>{0, 1, 7}));
    EXPECT_EQ(db.Index[1].Table->Count(), 5);  // 00, A, B, Y, Z

    struct TCase {
        std::string Buffer;
        const char* Expected;  // "" none
    };
    // With ftyp at 4 both BOX and HEAD match, and BOX is tried first. With ftyx the f still leads
    // to BOX, but its full compare fails and the search goes on to the slot for offset 0.
    const std::vector<TCase> cases = {
        {"AB", "SHORT"},
        {"AB...C", "SHORT"},       // all three match: the one sorting first wins
        {"AX...D", ""},
        {"B", "BEE"},
        {std::string("\x00\x00\x00\x18" "ftyp", 8), "BOX"},  // the larger first offset first
        {std::string("\x00\x00\x00\x18" "ftyx", 8), "HEAD"},
        {"Z..Q", "GAP"},
        {"Y..Y", ""},              // no Pattern1: never matches
        {"A", ""},                 // a pattern beyond the buffer never matches
        {"", ""},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Buffer);
        const std::vector<uint8_t> buf(c.Buffer.begin(), c.Buffer.end());  // exactly sized
        int32_t size = -1;
        const TFileSig* found = db.FindSignature(buf.data(), static_cast<uint32_t>(buf.size()), size);
        EXPECT_EQ(found ? found->Extension : "", c.Expected);
        EXPECT_EQ(size, 0);
    }
    int32_t size = -1;
    EXPECT_EQ(db.FindSignature(nullptr, 100, size), nullptr);
    EXPECT_EQ(size, 0);
}

TEST(FileSigIndex, NegativeOffsetsAndAnEmptyDatabaseFindNothing) {
    TFileSigDataBase db;
    int32_t size = -1;
    const std::vector<uint8_t> buf(512, 'A');
    db.BuildIndex();
    EXPECT_EQ(db.FindSignature(buf.data(), 512, size), nullptr);
    // The smallest offsets are -1 and -5, and both slots are skipped. NEG2 is not found either,
    // although its first pattern fits a buffer full of A.
    db.Signatures = {Sig("NEG", {Pat("AA", -1)}), Sig("NEG2", {Pat("A", 0), Pat("A", -5)})};
    db.BuildIndex();
    EXPECT_EQ(db.FindSignature(buf.data(), 512, size), nullptr);  // nothing read before the buffer
}

TEST(FileSigIndex, SizeFromTheSizeField) {
    struct TCase {
        const char* Name;
        std::vector<int32_t> Numbers;  // default, width, offset, multiplier, addend
        std::string Buffer;
        int32_t Expected;
    };
    // Worked through: 255 * 2 + 3 is 513; 10 27 00 00 is 10000, and 8 more make 10008; 2147483647
    // * 2 + 2 is 4294967296, whose low 32 bits are 0; 2 * -512 is -1024, so a size can come out
    // negative.
    const std::vector<TCase> cases = {
        {"width 1", {0, 1, 1, 2, 3}, "S\xFF", 513},
        {"width 2", {0, 2, 1, 1, 0}, "S\x34\xF2", 0xF234},
        {"width 4", {0, 4, 2, 1, 8}, std::string("S.\x10\x27\x00\x00", 6), 10008},
        {"width 4 negative", {0, 4, 1, 1, 8}, "S\xFF\xFF\xFF\xFF", 8},
        {"product wraps to 32 bits", {0, 4, 1, 2, 2}, std::string("S\xFF\xFF\xFF\x7F", 5), 0},
        {"negative multiplier", {0, 1, 1, -512, 0}, "S\x02", -1024},
        {"other width reads 0", {0, 3, 1, 1, 77}, "S\x05\x05\x05", 77},
        {"width 0 gives 0 despite a default", {4096, 0, 1, 1, 8}, "S\x05", 0},
        {"field beyond the buffer", {0, 4, 1, 1, 8}, std::string("S\x05\x00\x00", 4), 0},
        {"field at a negative offset", {0, 1, -1, 1, 8}, "S\x05", 0},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        TFileSigDataBase db;
        db.Signatures = {Sig("S", {Pat("S", 0)})};
        int32_t* numbers[] = {&db.Signatures[0].DefaultSize, &db.Signatures[0].SizeFieldWidth,
                              &db.Signatures[0].SizeFieldOffset, &db.Signatures[0].SizeMultiplier,
                              &db.Signatures[0].SizeAddend};
        for (size_t i = 0; i < 5; ++i) *numbers[i] = c.Numbers[i];
        db.BuildIndex();
        const std::vector<uint8_t> buf(c.Buffer.begin(), c.Buffer.end());
        int32_t size = -1;
        // The signature is found in each case: a size field outside the buffer changes the size,
        // not the match.
        ASSERT_NE(db.FindSignature(buf.data(), static_cast<uint32_t>(buf.size()), size), nullptr);
        EXPECT_EQ(size, c.Expected);
    }
}

TEST(FileSigIndex, MoreFirstOffsetsThanSlotsKeepsTheSmallest) {
    TFileSigDataBase db;
    for (int32_t off = 599; off >= 0; --off) db.Signatures.push_back(Sig("O" + std::to_string(off), {Pat("Z", off)}));
    db.BuildIndex();
    EXPECT_TRUE(db.Index[FileSigIndexSlots - 1].Table);
    // The 600 first offsets, 0 to 599, meet 512 slots: the 88 largest are dropped, so slot 0
    // starts at 511 and the last slot holds 0.
    EXPECT_EQ(db.Index[0].Offset, 511);
    EXPECT_EQ(db.Index[FileSigIndexSlots - 1].Offset, 0);
    // 511 and 512 are the two sides of that cut.
    for (const int32_t off : {0, 300, 511, 512, 599}) {
        SCOPED_TRACE(off);
        std::vector<uint8_t> buf(600, '.');
        buf[static_cast<size_t>(off)] = 'Z';
        int32_t size = -1;
        const TFileSig* found = db.FindSignature(buf.data(), 600, size);
        EXPECT_EQ(found ? found->Extension : "", off < 512 ? "O" + std::to_string(off) : "");
    }
}
