/*
 * Runs TMemIniFile and ReadIniFileBytes against real files in the test's temporary folder,
 * covering parsing, number conversion, edits, special files and UTF-16 input. Files are prepared
 * and read back in binary, so line endings are compared byte for byte. The names absent.ini and
 * never-written.ini must stay unwritten, because tests count on those files being missing.
 */
#include "foundation/mem_ini_file.h"

#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

using namespace rec;

namespace {

std::string TempPath(const std::string& Name) {
    return ::testing::TempDir() + "mem_ini_" + Name;
}

void WriteBytes(const std::string& Path, const std::string& Bytes) {
    // The temporary stream is closed at the end of the statement, so the bytes are in the file
    // before a test opens it.
    std::ofstream(Path, std::ios::binary | std::ios::trunc) << Bytes;
}

std::string ReadBytes(const std::string& Path) {
    std::ifstream f(Path, std::ios::binary);
    return {std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>()};
}

using Lines = std::vector<std::string>;

}  // namespace

TEST(MemIniFile, LoadsSectionsTheWayTheFileFormatSays) {
    const std::string path = TempPath("load.ini");
    // Mixes all line endings: "Name" ends with LF, "Empty=" with a lone CR, the last line with
    // nothing and the others with CR LF.
    WriteBytes(path,
               "orphan=dropped\r\n"
               "  [ Main ]  \r\n"
               "; a comment\r\n"
               "\r\n"
               "  Name  =  Disk Doctor  \n"
               "Empty=\r"
               "a bare line\r\n"
               "Key=with=equals\r\n"
               "[Other]\r\n"
               "x=1\r\n"
               "[MAIN]\r\n"
               "name=second\r\n"
               "Later=yes");
    TMemIniFile ini(path);
    Lines v;
    ini.ReadSections(v);
    // "[MAIN]" reopens "Main" instead of adding a third section, and the first spelling is kept.
    EXPECT_EQ(v, (Lines{"Main", "Other"}));
    EXPECT_EQ(ini.ReadString("main", "NAME", "-"), "Disk Doctor");  // first of two equal names
    EXPECT_EQ(ini.ReadString("Main", "Empty", "-"), "");
    EXPECT_EQ(ini.ReadString("Main", "Key", "-"), "with=equals");
    EXPECT_EQ(ini.ReadString("Main", "Later", "-"), "yes");
    EXPECT_EQ(ini.ReadString("Main", "orphan", "-"), "-");
    EXPECT_EQ(ini.ReadString("Main", "a bare line", "-"), "-");
    EXPECT_EQ(ini.ReadString("Missing", "x", "-"), "-");
    ini.ReadSectionValues("Main", v);
    // Lines of the reopened section follow the earlier ones; the bare line and the second "name"
    // are kept too.
    EXPECT_EQ(v, (Lines{"Name=Disk Doctor", "Empty=", "a bare line", "Key=with=equals", "name=second", "Later=yes"}));
    ini.ReadSection("MAIN", v);
    // The bare line has no '=' and so is no key, while both spellings of the repeated name are
    // listed.
    EXPECT_EQ(v, (Lines{"Name", "Empty", "Key", "name", "Later"}));
    EXPECT_TRUE(ini.ValueExists("main", "later"));
    EXPECT_FALSE(ini.ValueExists("main", "orphan"));
    EXPECT_TRUE(ini.SectionExists("other"));
    EXPECT_FALSE(ini.SectionExists("orphan"));
}

TEST(MemIniFile, ReadIntegerAndReadBool) {
    TMemIniFile ini(TempPath("absent.ini"));
    // The default -7 marks a rejected text. "1F" lacks the prefix, "12 " ends in a space, and
    // 0x100000000 needs 33 bits, whereas 0xFFFFFFFF still fits and wraps to -1.
    const struct {
        const char* text;
        int32_t expected;
    } cases[] = {
        {"0x1F", 31},     {"0X1f", 31},          {"1F", -7},         {"0x", -7},       {"x10", -7},
        {"-12", -12},     {"+5", 5},             {"", -7},           {"12 ", -7},      {"2147483647", 2147483647},
        {"2147483648", -7}, {"-2147483648", INT32_MIN}, {"0xFFFFFFFF", -1}, {"0x100000000", -7}, {"0x-1", -7},
    };
    for (const auto& c : cases) {
        ini.WriteString("n", "v", c.text);
        EXPECT_EQ(ini.ReadInteger("n", "v", -7), c.expected) << c.text;
    }
    EXPECT_EQ(ini.ReadInteger("n", "missing", 9), 9);
    ini.WriteBool("b", "on", true);
    ini.WriteBool("b", "off", false);
    ini.WriteInteger("b", "two", 2);
    ini.WriteString("b", "word", "yes");
    EXPECT_EQ(ini.ReadString("b", "on", ""), "1");
    EXPECT_TRUE(ini.ReadBool("b", "on", false));
    EXPECT_FALSE(ini.ReadBool("b", "off", true));
    EXPECT_TRUE(ini.ReadBool("b", "two", false));
    // "yes" is no number, so the result is whichever default is passed, shown with both values.
    EXPECT_TRUE(ini.ReadBool("b", "word", true));
    EXPECT_FALSE(ini.ReadBool("b", "word", false));
    EXPECT_TRUE(ini.ReadBool("b", "missing", true));
}

TEST(MemIniFile, EditsStayInMemoryUntilUpdateFile) {
    const std::string path = TempPath("edit.ini");
    WriteBytes(path, "[A]\r\nk=1\r\nj=2\r\nm=3\r\n[B]\r\nz=9\r\n");
    TMemIniFile ini(path);
    ini.WriteString("a", "K", "one");      // existing key, other letter case
    ini.WriteString("New", "key", "");     // new section and key
    ini.DeleteKey("A", "j");
    ini.DeleteKey("A", "absent");
    EXPECT_EQ(ini.ReadString("A", "m", "-"), "3");  // lines after the deleted one still found
    ini.EraseSection("b");
    EXPECT_EQ(ini.ReadString("B", "z", "-"), "-");
    EXPECT_EQ(ini.ReadString("New", "KEY", "-"), "");
    // None of the edits above may have touched the file yet.
    EXPECT_EQ(ReadBytes(path), "[A]\r\nk=1\r\nj=2\r\nm=3\r\n[B]\r\nz=9\r\n");
    ini.UpdateFile();
    // "K=one" keeps the place of "k=1" with the new spelling, "[New]" comes last, and each section
    // now ends with an empty line that the input did not have.
    EXPECT_EQ(ReadBytes(path), "[A]\r\nK=one\r\nm=3\r\n\r\n[New]\r\nkey=\r\n\r\n");
    TMemIniFile again(path);
    Lines all;
    again.GetStrings(all);
    EXPECT_EQ(all, (Lines{"[A]", "K=one", "m=3", "", "[New]", "key=", ""}));
    // SetStrings replaces rather than merges, so section "A" is gone afterwards.
    again.SetStrings({"[S]", "a = b"});
    EXPECT_EQ(again.ReadString("s", "A", "-"), "b");
    EXPECT_EQ(again.ReadString("A", "m", "-"), "-");
    again.Clear();
    again.ReadSections(all);
    EXPECT_TRUE(all.empty());
}

TEST(MemIniFile, MissingFileIsEmptyAndUnreadableFileRaises) {
    TMemIniFile ini(TempPath("never-written.ini"));
    Lines v;
    ini.ReadSections(v);
    EXPECT_TRUE(v.empty());
    // A folder can be opened for reading on POSIX systems, so the error comes from the file type
    // check after the open.
    EXPECT_THROW(TMemIniFile(::testing::TempDir()), EFOpenError);  // a folder
}

// A FIFO (nobody writes it), an endless device and a file that is larger than
// any ini file: each is read at once and bounded, as an empty file or its head.
TEST(MemIniFile, ReadsOnlyRegularFilesAndBoundedly) {
    // A pipe left by an aborted run would make mkfifo fail, so it is removed first.
    const std::string fifo = TempPath("pipe.ini");
    ::unlink(fifo.c_str());
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    const auto start = std::chrono::steady_clock::now();
    for (const std::string& path : {fifo, std::string("/dev/zero")}) {
        TMemIniFile ini(path);
        std::vector<std::string> sections;
        ini.ReadSections(sections);
        EXPECT_TRUE(sections.empty()) << path;
        // Starts non-empty to prove that the buffer is cleared even when nothing is read.
        std::string bytes = "left";
        EXPECT_EQ(ReadIniFileBytes(path, bytes), TIniFileRead::NotAFile) << path;
        EXPECT_EQ(bytes, "");
    }
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));
    std::string bytes;
    EXPECT_EQ(ReadIniFileBytes(TempPath("absent.ini"), bytes), TIniFileRead::Missing);
    const std::string big = TempPath("big.ini");
    WriteBytes(big, "[S]\r\nK=1\r\n" + std::string(100, 'x'));
    // The limit of 10 falls exactly after "[S]\r\n" and "K=1\r\n", 5 bytes each, so none of the
    // 100 'x' bytes may appear.
    ASSERT_EQ(ReadIniFileBytes(big, bytes, 10), TIniFileRead::Read);
    EXPECT_EQ(bytes, "[S]\r\nK=1\r\n");
    ::unlink(fifo.c_str());
}

// UTF-16 text with its byte-order mark, either byte order.
TEST(MemIniFile, ReadsUtf16InBothByteOrders) {
    // U+65E5 has two different non-zero bytes, E5 65 in little-endian order, so a missing or
    // doubled swap changes the result.
    const std::u16string text = u"[Main]\r\nName=Gr\u00fc\u00dfe \u65e5\r\n";
    for (bool bigEndian : {false, true}) {
        std::string bytes = bigEndian ? "\xFE\xFF" : "\xFF\xFE";
        for (char16_t c : text) {
            const char hi = static_cast<char>(c >> 8), lo = static_cast<char>(c & 0xFF);
            bytes += bigEndian ? std::string{hi, lo} : std::string{lo, hi};
        }
        const std::string path = TempPath(bigEndian ? "utf16be.ini" : "utf16le.ini");
        WriteBytes(path, bytes);
        // The literal is split after \x9F because the following 'e' would otherwise be read as
        // another hex digit of the escape.
        EXPECT_EQ(TMemIniFile(path).ReadString("Main", "Name", "-"), "Gr\xC3\xBC\xC3\x9F" "e \xE6\x97\xA5") << bigEndian;
    }
}

