// The database file the build writes from filesig_table.txt, as the program loads it.
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <set>
#include <string>
#include <vector>

#include "engine/raw/file_sig_database.h"
#include "engine/raw/file_sig_table.h"
#include "engine/raw/file_sig_test_support.h"
#include "foundation/message_box.h"

using namespace rec;
using namespace rec::test_support;

namespace {

class ShippedFileSigDb : public ::testing::Test {
protected:
    // The handler is in place before Reload, so a box shown while the database loads is recorded;
    // HoldsTheTableLineForLine checks that there was none.
    void SetUp() override {
        SetMessageBoxHandler([this](const std::string& t, const std::string&, unsigned) {
            Boxes.push_back(t);
            return IDOK;
        });
        Db.FileName = SHIPPED_FILESIG_DB;
        Db.Reload();
        Db.BuildIndex();
    }
    // The handler holds a pointer to this fixture and must not outlive it.
    void TearDown() override { SetMessageBoxHandler(nullptr); }

    std::vector<std::string> Boxes;
    TFileSigDataBase Db;
};

// A 512-byte sector: the given bytes at their offsets, zeros elsewhere.
std::vector<uint8_t> Sector(std::initializer_list<std::pair<size_t, std::string>> Parts) {
    std::vector<uint8_t> s(512, 0);
    // No range is checked: each offset plus the length of its bytes has to stay within 512. An
    // empty list gives a sector of zeros.
    for (const auto& [at, bytes] : Parts) std::copy(bytes.begin(), bytes.end(), s.begin() + static_cast<ptrdiff_t>(at));
    return s;
}

// Takes the count explicitly, because a string made from a bare pointer would end at the first
// zero byte.
std::string S(const char* Bytes, size_t Count) { return std::string(Bytes, Count); }

}  // namespace

// Parses the text table and loads the built database separately, then compares summaries of both,
// so an added, lost or changed signature shows up, as does a different order.
TEST_F(ShippedFileSigDb, HoldsTheTableLineForLine) {
    EXPECT_TRUE(Boxes.empty());
    std::ifstream in(RECOVERY_TEST_SOURCE_DIR "/engine/raw/filesig_table.txt", std::ios::binary);
    const std::string text{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    std::vector<TFileSig> table;
    std::string error;
    ASSERT_TRUE(ParseFileSigTable(text, table, error)) << error;
    // The fixture's database has already had its index built, so a second one is compared just as
    // it was loaded.
    TFileSigDataBase fresh;
    fresh.FileName = SHIPPED_FILESIG_DB;
    fresh.Reload();
    EXPECT_EQ(Summaries(fresh.Signatures), Summaries(table));
}

TEST_F(ShippedFileSigDb, FindsTheCommonTypes) {
    // Size is what FindSignature has to report: 0 where nothing matches or the match brings no
    // size.
    struct TCase {
        const char* Name;
        std::vector<uint8_t> Buffer;
        const char* Extension;  // "" none
        int32_t Size;
    };
    // Sizes are read from the sector. The BMP holds 36 00 0C 00, little-endian 0x0C0036; the AVI
    // holds 0x3F8 = 1,016 and gets 8 more for its header, 1,024; the cabinet's 0x2710 is 10,000 as
    // it stands. Some literals are split, as in "\x00" "AVI", because a hex escape would swallow a
    // following letter such as A or f. The last three sectors must match nothing: two letters "BM"
    // do not make a bitmap.
    const std::vector<TCase> cases = {
        {"JPEG", Sector({{0, S("\xFF\xD8\xFF\xE0\x00\x10JFIF", 10)}}), "JPG", 0},
        {"Exif JPEG", Sector({{0, S("\xFF\xD8\xFF\xE1", 4)}}), "JPG", 0},
        {"PNG", Sector({{0, S("\x89PNG\r\n\x1A\n\x00\x00\x00\x0DIHDR", 16)}}), "PNG", 0},
        {"GIF 87", Sector({{0, "GIF87a"}}), "GIF", 0},
        {"GIF 89", Sector({{0, "GIF89a"}}), "GIF", 0},
        {"BMP with its size", Sector({{0, S("BM\x36\x00\x0C\x00\x00\x00\x00\x00\x36\x00\x00\x00\x28", 15)}}), "BMP", 0x0C0036},
        {"TIFF little-endian", Sector({{0, S("II*\x00\x08\x00\x00\x00", 8)}}), "TIF", 0},
        {"TIFF big-endian", Sector({{0, S("MM\x00*\x00\x00\x00\x08", 8)}}), "TIF", 0},
        {"Canon CRW", Sector({{0, S("II\x1A\x00\x00\x00HEAPCCDR", 14)}}), "CRW", 0},
        {"Sigma X3F", Sector({{0, "FOVb"}}), "X3F", 0},
        {"Fujifilm RAF", Sector({{0, "FUJIFILMCCD-RAW 0201"}}), "RAF", 0},
        {"PDF", Sector({{0, "%PDF-1.7\n"}}), "PDF", 0},
        {"ZIP", Sector({{0, S("PK\x03\x04\x14\x00", 6)}}), "ZIP", 0},
        {"OLE", Sector({{0, S("\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1", 8)}}), "MOF", 0},
        {"AVI with its size", Sector({{0, S("RIFF\xF8\x03\x00\x00" "AVI LIST", 16)}}), "AVI", 1024},
        {"WAV with its size", Sector({{0, S("RIFF\x24\x08\x00\x00" "WAVEfmt ", 16)}}), "WAV", 0x82C},
        {"MPEG-2 program stream", Sector({{0, S("\x00\x00\x01\xBA\x44", 5)}, {14, S("\x00\x00\x01\xBB", 4)}}), "MPG", 0},
        {"MPEG-1 program stream", Sector({{0, S("\x00\x00\x01\xBA\x21", 5)}, {12, S("\x00\x00\x01\xBB", 4)}}), "MPG", 0},
        {"MP3 with ID3", Sector({{0, S("ID3\x03\x00\x00", 6)}}), "MP3", 0},
        {"MP4", Sector({{0, S("\x00\x00\x00\x18" "ftypisom", 12)}}), "MP4", 0},
        {"QuickTime", Sector({{0, S("\x00\x00\x00\x14" "ftypqt  ", 12)}}), "MOV", 0},
        {"RAR", Sector({{0, S("Rar!\x1A\x07\x00", 7)}}), "RAR", 0},
        {"7-Zip", Sector({{0, S("7z\xBC\xAF\x27\x1C", 6)}}), "7Z", 0},
        {"gzip", Sector({{0, S("\x1F\x8B\x08\x00", 4)}}), "GZ", 0},
        {"cabinet with its size", Sector({{0, S("MSCF\x00\x00\x00\x00\x10\x27\x00\x00", 12)}}), "CAB", 10000},
        {"tar", Sector({{0, "notes.txt"}, {257, S("ustar\x00" "00", 8)}}), "TAR", 0},
        {"EMF with its size", Sector({{0, S("\x01\x00\x00\x00\x6C", 5)}, {40, S(" EMF\x00\x00\x01\x00\x00\x20\x00\x00", 12)}}), "EMF", 0x2000},
        {"Matroska", Sector({{0, S("\x1A\x45\xDF\xA3", 4)}}), "MKV", 0},
        {"Ogg", Sector({{0, S("OggS\x00\x02", 6)}}), "OGG", 0},
        {"zeros", Sector({}), "", 0},
        {"text", Sector({{0, "Dear reader, this sector holds plain text."}}), "", 0},
        {"BM in text", Sector({{0, "BMW and Audi"}}), "", 0},
    };
    // Collects the extensions found, so the check at the end notices when a case for one of the
    // listed types is dropped.
    std::set<std::string> seen;
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        // Starts at -1, a value no case expects, so a call that fails to set the size is noticed
        // even when nothing is found.
        int32_t size = -1;
        const TFileSig* found = Db.FindSignature(c.Buffer.data(), static_cast<uint32_t>(c.Buffer.size()), size);
        EXPECT_EQ(found ? found->Extension : "", c.Extension);
        EXPECT_EQ(size, c.Size);
        if (found) seen.insert(found->Extension);
    }
    // These types must each have been found at least once above.
    for (const char* ext : {"JPG", "AVI", "MPG", "ZIP", "MOF", "TIF", "CRW", "X3F", "RAF"}) EXPECT_TRUE(seen.count(ext)) << ext;
}
