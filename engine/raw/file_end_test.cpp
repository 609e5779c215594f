// The end walkers: real files made by Pillow and the fixture builder end at
// their last byte however their bytes are cut into pieces, with other bytes
// behind them; crafted structures show what ends a file, what does not, and
// where a file cut short ends.
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>

#include "engine/raw/file_end.h"
#include "tests/fixtures/raw_fixture_images.h"

namespace rec {
namespace {

// A path that cannot be opened gives an empty string and no error, which the empty() assertion
// below catches for the fixture files.
std::string Bytes(const std::string& Path) {
    std::ifstream in(Path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Hands Data over in order and without gaps; the last piece is what is left, so 10 bytes in pieces
// of 7 go in as 7 and 3. Piece must be above 0, or the loop would not advance.
const TFileEndFinder& FeedInPieces(TFileEndFinder& F, const std::string& Data, size_t Piece) {
    for (size_t at = 0; at < Data.size(); at += Piece) {
        const size_t n = std::min(Piece, Data.size() - at);
        F.Feed(reinterpret_cast<const uint8_t*>(Data.data() + at), n);
    }
    return F;
}

TEST(FileEnd, RealFilesEndAtTheirLastByteHoweverTheyAreFed) {
    const std::string src = testing::RawFixtureDir() + "/src/";
    // Behind each file: another whole file (with end marks of its own) and zeros.
    const std::string behind = Bytes(src + "updated.pdf") + Bytes(src + "one.jpg") + std::string(700, '\0');
    for (const char* name : {"one.jpg", "thumb.jpg", "two.png", "frames.gif", "four.pdf", "updated.pdf",
                             "fifteen.mp3", "tagged.mp3"}) {
        const std::string file = Bytes(src + name);
        ASSERT_FALSE(file.empty()) << name;
        const std::string ext = std::string(name).substr(std::string(name).size() - 3);
        const bool lastMark = ext == "pdf";  // more may follow: the last mark before the next find counts
        for (const size_t piece : {size_t{1}, size_t{7}, size_t{512}, file.size() + behind.size()}) {
            SCOPED_TRACE(std::string(name) + " in pieces of " + std::to_string(piece));
            std::string upper = ext;
            for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
            auto f = MakeFileEndFinder(upper);
            ASSERT_TRUE(f);
            FeedInPieces(*f, file + behind, piece);
            // A PDF finder stays open after a mark, since more marks may follow, so End() is
            // checked for the other types alone and EndAt() for all.
            EXPECT_EQ(f->Done(), !lastMark);
            if (!lastMark) {
                EXPECT_EQ(f->End(), file.size());
            }
            // The data behind begins with a PDF that has marks of its own. They lie past both
            // limits, so the answer stays the file's own end; the 3 extra bytes also show that the
            // limit is not simply handed back.
            EXPECT_EQ(f->EndAt(file.size()), file.size());
            EXPECT_EQ(f->EndAt(file.size() + 3), file.size());
        }
    }
}

// Each frame is 4 header bytes and 413 of filler, 417 together, the step in the expected ends
// below. The filler is i + 1, so for small counts it holds no 0xFF that could pass for a header.
std::string Mp3Frames(int Count) {
    std::string s;
    for (int i = 0; i < Count; ++i) s += std::string("\xFF\xFB\x90\x00", 4) + std::string(413, static_cast<char>(i + 1));
    return s;
}

TEST(FileEnd, CraftedStructures) {
    // Ten header bytes, the last giving 5 bytes of content, and then those 5: the first frame
    // starts at 15. The explicit length keeps the zero bytes, at which a plain literal would end.
    const std::string id3 = std::string("ID3\x03\x00\x00\x00\x00\x00\x05", 10) + "abcde";
    const std::string scan = std::string("\xFF\xD8\xFF\xDA\x00\x03\x01", 7);
    // End equals Limit where no end is found inside the limit. In the first JPEG case 7 bytes of
    // scan header and 10 of scan data give 17: FF 00 is a stuffed byte, so the D9 after it is
    // data, and FF D0 is a restart marker.
    struct TCase {
        const char* What;
        const char* Ext;
        std::string Data;
        uint64_t Limit;
        uint64_t End;  // EndAt(Limit)
    } cases[] = {
        {"JPEG: end-of-image after stuffed bytes and restart markers", "JPG",
         scan + std::string("\x11\xFF\x00\xD9\xFF\xD0\x22\xFF\xFF\xD9", 10) + std::string(50, 'x'), 60, 17},
        {"JPEG: end-of-image before any scan is no end", "JPG", std::string("\xFF\xD8\xFF\xD9", 4) + "xxxx", 8, 8},
        {"JPEG: a segment running past the data", "JPG", std::string("\xFF\xD8\xFF\xE1\xFF\xFF", 6) + "xx", 8, 8},
        {"JPEG: the end lies beyond the limit", "JPG", scan + std::string("\x11\xFF\xD9", 3), 8, 8},
        {"PNG: a chunk type that is no name", "PNG",
         std::string("\x89PNG\r\n\x1A\n\x00\x00\x00\x00IE" "\x01" "D\x00\x00\x00\x00", 20) + "xx", 22, 22},
        {"PNG: IEND ends it", "PNG",
         std::string("\x89PNG\r\n\x1A\n\x00\x00\x00\x01tEXtZ1234\x00\x00\x00\x00IEND1234", 33) + "xx", 35, 33},
        {"GIF: the trailer after a sub-block", "GIF",
         std::string("GIF89a\x01\x00\x01\x00\x00\x00\x00\x21\xFE\x02hi\x00\x3B", 20) + "xx", 22, 20},
        {"GIF: an unknown block", "GIF", std::string("GIF89a\x01\x00\x01\x00\x00\x00\x00\x40\x3B", 15), 15, 15},
        {"PDF: a third '%' and CR LF", "PDF", "%PDF-1.4 %%%EOF\r\nxx", 19, 17},
        {"PDF: no line end", "PDF", "%PDF-1.4 %%EOFxx", 16, 14},
        {"PDF: two marks, the limit between them", "PDF", "%PDF %%EOF\n1 0 obj %%EOF\n", 20, 11},
        {"PDF: a mark cut by the limit", "PDF", "%PDF %%EO", 9, 9},
        {"MP3: cut inside the third frame", "MP3", id3 + Mp3Frames(3), 15 + 2 * 417 + 100, 15 + 2 * 417},
        {"MP3: frames of another sample rate end it", "MP3",
         id3 + Mp3Frames(2) + std::string("\xFF\xFB\x94\x00", 4) + std::string(600, 'x'), 1000, 15 + 2 * 417},
        {"MP3: no frame after the tag", "MP3", id3 + std::string(500, 'x'), 515, 515},
        {"MP3: an ID3 version-1 tag after the frames", "MP3", id3 + Mp3Frames(1) + "TAG" + std::string(200, ' '),
         700, 15 + 417 + 128},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.What);
        auto f = MakeFileEndFinder(c.Ext);
        ASSERT_TRUE(f);
        FeedInPieces(*f, c.Data, 3);
        EXPECT_EQ(f->EndAt(c.Limit), c.End);
    }
    EXPECT_FALSE(MakeFileEndFinder("TIF"));
}

TEST(FileEnd, CommittedMarksStillCount) {
    // The scan commits what lies before each sector; the last mark before stays.
    auto f = MakeFileEndFinder("PDF");
    // The mark and its line end fill bytes 0 to 10 and the filler brings the data to 611, so the
    // commit at 512 passes the mark.
    const std::string d = "%PDF %%EOF\n" + std::string(600, 'x');
    f->Feed(reinterpret_cast<const uint8_t*>(d.data()), d.size());
    f->Commit(512);
    EXPECT_EQ(f->EndAt(611), 11u);
}

}  // namespace
}  // namespace rec
