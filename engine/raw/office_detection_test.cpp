// The ZIP directory reader and the Office tests: archives from zipfile and
// compound files from gsf, then crafted archives that once made the reader
// stand still, read past its chunk or trust a comment's length.
#include <gtest/gtest.h>

#include <fstream>
#include <functional>
#include <iterator>

#include "engine/dialogs/main_form_services.h"
#include "engine/raw/file_sig_database.h"
#include "engine/raw/zip_file.h"
#include "tests/fixtures/raw_fixture_images.h"

namespace rec {
namespace {

// The iterators start from the stream's buffer, so a file that cannot be opened gives an empty
// vector and no error; the checks after it then fail.
std::vector<uint8_t> FileBytes(const std::string& Path) {
    std::ifstream in(Path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

std::string Fixture(const std::string& Name) { return testing::RawFixtureDir() + "/" + Name; }

// Low byte first, as ZIP stores its numbers. Nothing checks the bounds, so the caller sizes B
// first.
void Put16(std::vector<uint8_t>& B, size_t At, uint16_t V) {
    B[At] = static_cast<uint8_t>(V);
    B[At + 1] = static_cast<uint8_t>(V >> 8);
}
void Put32(std::vector<uint8_t>& B, size_t At, uint32_t V) {
    for (int i = 0; i < 4; ++i) B[At + i] = static_cast<uint8_t>(V >> (8 * i));
}

// Size bytes of zeros behind a local header signature.
std::vector<uint8_t> Archive(size_t Size) {
    std::vector<uint8_t> b(Size, 0);
    Put32(b, 0, ZipLocalHeaderSig);
    return b;
}
// The fixed part of a central header is 46 bytes, with the three lengths at 28, 30 and 32. The
// name is filled only as far as B reaches, so a header may claim more bytes than exist; that is
// what the crafted cases rely on.
void CentralHeader(std::vector<uint8_t>& B, size_t At, uint16_t Name, uint16_t Extra, uint16_t Comment) {
    Put32(B, At, ZipCentralHeaderSig);
    Put16(B, At + 28, Name);
    Put16(B, At + 30, Extra);
    Put16(B, At + 32, Comment);
    for (size_t i = 0; i < Name && At + 46 + i < B.size(); ++i) B[At + 46 + i] = 'n';
}
// The record takes 22 bytes with the comment length at 20. Its entry count and directory offset
// stay as they are in B, zero in these tests, yet cases below expect items to be listed: the
// reader has to find the headers by walking, not by the counts.
void EndRecord(std::vector<uint8_t>& B, size_t At, uint16_t Comment) {
    Put32(B, At, ZipEndRecordSig);
    Put16(B, At + 20, Comment);
}

TEST(ZipFile, RealArchivesGiveTheirLengthAndOfficeType) {
    struct {
        const char* File;
        bool Office;
        const char* Type;
        size_t Entries;
    } cases[] = {{"nine.docx", true, "DOCX", 10}, {"ten.xlsx", true, "XLSX", 10}, {"eleven.zip", false, "", 3}};
    for (auto& c : cases) {
        SCOPED_TRACE(c.File);
        std::vector<uint8_t> data = FileBytes(Fixture(std::string("src/") + c.File));
        const size_t length = data.size();
        // Found files run on to the sector's end with foreign bytes.
        data.resize(length + 700, 0x5A);
        TMemoryStream s(data);
        TZipFile zip;
        ASSERT_TRUE(zip.ReadCentralDirectory(s));
        EXPECT_EQ(zip.ArchiveSize, length);
        EXPECT_EQ(zip.Items.size(), c.Entries);
        std::string type;
        uint32_t size = 0;
        TMemoryStream again(data);
        EXPECT_EQ(IsOfficeXml(nullptr, again, type, size), c.Office);
        // The length is reported for the plain archive too, where the answer is false.
        // TRawAnalyser::ExamineZip depends on this to size archives that are not Office files.
        EXPECT_EQ(size, length);
        if (c.Office) {
            EXPECT_EQ(type, c.Type);
        }
    }
    // The archive alone: its end record lies in the stream's last bytes.
    TMemoryStream exact(FileBytes(Fixture("src/nine.docx")));
    TZipFile zip;
    ASSERT_TRUE(zip.ReadCentralDirectory(exact));
    EXPECT_EQ(int64_t{zip.ArchiveSize}, exact.Size());
}

TEST(ZipFile, CraftedArchivesEndCleanly) {
    struct {
        const char* What;
        std::function<std::vector<uint8_t>()> Make;
        uint32_t MaxSize;
        bool Found;
        uint32_t ArchiveSize;
        size_t Items;
    } cases[] = {
        {"a header that never fits its chunk ends the walk",
         [] {
             std::vector<uint8_t> b = Archive(250000);
             // The header claims 46 + 3 * 65535 = 196651 bytes, so from 100000 it would end at
             // 296651, past the 250000 bytes there are.
             CentralHeader(b, 100000, 65535, 65535, 65535);
             return b;
         },
         16777216, false, 0, 0},
        {"a header that fills most of a chunk is read from the next one",
         [] {
             std::vector<uint8_t> b = Archive(700000);
             // Only 56 bytes lie before the border at 262144: the fixed part and 10 bytes of name.
             // The header ends at 262088 + 196651 = 458739, inside the stream, so it counts as an
             // item, but no end record follows and the archive is not found.
             CentralHeader(b, 262144 - 46 - 10, 65535, 65535, 65535);
             return b;
         },
         16777216, false, 0, 1},
        {"a header across the chunk border is read from the next chunk",
         [] {
             std::vector<uint8_t> b = Archive(600000);
             // The header starts at 262084 and takes 46 + 40 = 86 bytes, so its last 26 lie beyond
             // the border. The end record at 300000 then gives 300000 + 22 = 300022.
             CentralHeader(b, 262144 - 60, 40, 0, 0);
             EndRecord(b, 300000, 0);
             return b;
         },
         16777216, true, 300022, 1},
        {"a header whose strings run past the stream",
         [] {
             std::vector<uint8_t> b = Archive(2000);
             // 1900 + 46 + 500 = 2446 lies past the 2000 bytes of the stream, so the entry must
             // not be listed.
             CentralHeader(b, 1900, 500, 0, 0);
             return b;
         },
         16777216, false, 0, 0},
        {"a comment longer than the stream is cut",
         [] {
             std::vector<uint8_t> b = Archive(1000);
             // The record ends at 982 and claims 65535 bytes of comment, of which 18 exist; the
             // archive's size therefore stops at 1000.
             EndRecord(b, 960, 65535);
             return b;
         },
         16777216, true, 1000, 0},
        {"an end record in the final 22 bytes",
         [] {
             std::vector<uint8_t> b = Archive(100);
             // 78 + 22 = 100: the record's last byte is the stream's last byte, which a search
             // loop with a bound one too small would miss.
             EndRecord(b, 78, 0);
             return b;
         },
         16777216, true, 100, 0},
        {"an end beyond MaxSize",
         [] {
             std::vector<uint8_t> b = Archive(600000);
             // The record is intact, but it lies at 590000 and MaxSize is 300000, so the search
             // has to give up before it.
             EndRecord(b, 590000, 0);
             return b;
         },
         300000, false, 0, 0},
        {"no local header at the start",
         [] {
             std::vector<uint8_t> b = Archive(100);
             // One wrong byte spoils the local header signature. The intact end record at 50 must
             // not make up for it.
             b[0] = 'X';
             EndRecord(b, 50, 0);
             return b;
         },
         16777216, false, 0, 0},
    };
    for (auto& c : cases) {
        SCOPED_TRACE(c.What);
        TMemoryStream s(c.Make());
        TZipFile zip;
        // Set before the read, which it limits.
        zip.MaxSize = c.MaxSize;
        EXPECT_EQ(zip.ReadCentralDirectory(s), c.Found);
        EXPECT_EQ(zip.ArchiveSize, c.ArchiveSize);
        EXPECT_EQ(zip.Items.size(), c.Items);
    }
    // The comment as far as the stream holds it.
    std::vector<uint8_t> b = Archive(1000);
    EndRecord(b, 960, 65535);
    TMemoryStream s(b);
    TZipFile zip;
    ASSERT_TRUE(zip.ReadCentralDirectory(s));
    EXPECT_EQ(zip.Comment.size(), 1000u - 982u);
}

TEST(ZipFile, OfficeNeedsMoreThanEightEntriesAndAllThreeMarks) {
    // The first two rows differ by a single entry, eight against nine. "xlsomething" shows that
    // the prefix "xl" is enough without a slash, and the last row that the content types name is
    // matched by letter case.
    struct {
        std::vector<std::string> Names;
        bool Office;
        const char* Type;
    } cases[] = {
        {{"[Content_Types].xml", "docProps/a", "word/b", "x1", "x2", "x3", "x4", "x5"}, false, ""},
        {{"[Content_Types].xml", "docProps/a", "word/b", "x1", "x2", "x3", "x4", "x5", "x6"}, true, "DOCX"},
        {{"[Content_Types].xml", "docProps/a", "xlsomething", "x1", "x2", "x3", "x4", "x5", "x6"}, true, "XLSX"},
        {{"[Content_Types].xml", "docProps/a", "ppt/s", "x1", "x2", "x3", "x4", "x5", "x6"}, true, "PPTX"},
        {{"[Content_Types].xml", "word/b", "x1", "x2", "x3", "x4", "x5", "x6", "x7"}, false, ""},
        {{"[content_types].xml", "docProps/a", "word/b", "x1", "x2", "x3", "x4", "x5", "x6"}, false, ""},
    };
    for (auto& c : cases) {
        std::vector<uint8_t> b = Archive(20);
        for (const std::string& n : c.Names) {
            const size_t at = b.size();
            // The space must exist before CentralHeader writes into it. The real name then
            // replaces the 'n' bytes that CentralHeader put there.
            b.resize(at + 46 + n.size());
            CentralHeader(b, at, static_cast<uint16_t>(n.size()), 0, 0);
            std::copy(n.begin(), n.end(), b.begin() + static_cast<ptrdiff_t>(at + 46));
        }
        const size_t end = b.size();
        b.resize(end + 22);
        EndRecord(b, end, 0);
        TMemoryStream s(b);
        std::string type;
        uint32_t size = 0;
        EXPECT_EQ(IsOfficeXml(nullptr, s, type, size), c.Office) << c.Names[2];
        // Also holds for the rows that are no Office file: the archive is complete whatever its
        // names say.
        EXPECT_EQ(size, b.size());
        if (c.Office) {
            EXPECT_EQ(type, c.Type);
        }
    }
}

// A null Ext stands for a compound file without a known stream, for which detection must answer
// false.
TEST(OleFileType, StreamNamesGiveTheType) {
    const TFileSigDataBase db;
    struct {
        const char* File;
        const char* Ext;
    } cases[] = {{"word.doc", "DOC"}, {"book.xls", "XLS"}, {"works.wps", "WPS"},
                 {"pub.ppf", "PPF"},  {"visio.vsd", "VSD"}, {"plain.ole", nullptr}};
    for (auto& c : cases) {
        SCOPED_TRACE(c.File);
        const std::vector<uint8_t> data = FileBytes(Fixture(std::string("ole/") + c.File));
        std::string ext;
        EXPECT_EQ(db.DetectOleFileType(data.data(), data.size(), ext), c.Ext != nullptr);
        if (c.Ext) {
            EXPECT_EQ(ext, c.Ext);
        }
        // Cut anywhere, the bytes never lead the reader outside them.
        for (size_t cut : {size_t{0}, size_t{100}, size_t{512}, size_t{1536}, data.size() / 2, data.size() - 1}) {
            // A copy of exactly cut bytes, so that a read past the cut leaves the vector instead
            // of landing in the rest of data. The answer is not checked, as a cut file may still
            // show its streams or not.
            std::vector<uint8_t> part(data.begin(), data.begin() + static_cast<ptrdiff_t>(cut));
            std::string e;
            db.DetectOleFileType(part.data(), part.size(), e);
        }
    }
}

}  // namespace
}  // namespace rec
