/*
 * Writes ini files byte by byte into the test temp folder, loads them through the wide ini class
 * and compares the values as UTF-8. The second test also saves the file and compares the bytes on
 * disk.
 */
#include "foundation/wide_ini_file.h"

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <string>

using namespace rec;

namespace {

std::string TempPath(const std::string& Name) {
    return ::testing::TempDir() + "wide_ini_" + Name;
}

// The temporary stream closes at the end of the statement, so the bytes are written out before an
// ini file opens the path. Binary mode keeps CR LF and zero bytes as given.
void WriteBytes(const std::string& Path, const std::string& Bytes) {
    std::ofstream(Path, std::ios::binary | std::ios::trunc) << Bytes;
}

// UTF-16LE bytes of ASCII text, with the characters given as code units spliced in.
std::string Utf16(const std::string& Ascii) {
    std::string r;
    for (const char c : Ascii) {
        r += c;
        r += '\0';
    }
    return r;
}

}  // namespace

TEST(WideMemIniFile, ReadsEveryEncodingALanguageFileMayHave) {
    // "Привет" U+041F U+0440 U+0438 U+0432 U+0435 U+0442 and U+1F600 (a surrogate pair).
    const std::string russianUtf16 = "\x1F\x04\x40\x04\x38\x04\x32\x04\x35\x04\x42\x04";
    // The length is explicit because the third byte is zero and would otherwise end the string.
    const std::string smileUtf16("\x3D\xD8\x00\xDE", 4);
    const std::string russianUtf8 = "\xD0\x9F\xD1\x80\xD0\xB8\xD0\xB2\xD0\xB5\xD1\x82";
    // In the Windows-1252 row, FC cannot start a UTF-8 sequence, which forces the fallback. There
    // 80 becomes the euro sign, and 81 comes out as U+0081.
    const struct {
        const char* what;
        std::string bytes;
        std::string d0;
    } cases[] = {
        {"UTF-16LE",
         "\xFF\xFE" + Utf16("[content]\r\nd0=") + russianUtf16 + smileUtf16 + Utf16("\r\nS0=Open\r\n"),
         russianUtf8 + "\xF0\x9F\x98\x80"},
        {"UTF-8 with mark", "\xEF\xBB\xBF[content]\r\nd0=" + russianUtf8 + "\r\ns0=Open\r\n", russianUtf8},
        {"UTF-8", "[content]\nd0=Gr\xC3\xBC\xC3\x9F" "e\ns0=Open\n", "Gr\xC3\xBC\xC3\x9F" "e"},
        {"Windows-1252", "[content]\r\nd0=Gr\xFC\xDF" "e \x80\x81\r\ns0=Open\r\n",
         "Gr\xC3\xBC\xC3\x9F" "e \xE2\x82\xAC\xC2\x81"},
    };
    for (const auto& c : cases) {
        const std::string path = TempPath("enc.lif");
        WriteBytes(path, c.bytes);
        TWideMemIniFile ini(path);
        // The files say "content", and the UTF-16 one "S0", so these lookups also show that
        // section and key names ignore case.
        EXPECT_EQ(ini.ReadString("Content", "d0", "-"), c.d0) << c.what;
        EXPECT_EQ(ini.ReadStringFromFile("content", "s0", "-"), "Open") << c.what;
    }
}

TEST(WideMemIniFile, UpdateFileWritesUtf8) {
    const std::string path = TempPath("out.lif");
    WriteBytes(path, "\xFF\xFE" + Utf16("[a]\r\nk=v\r\n"));
    TWideMemIniFile ini(path);
    ini.WriteString("a", "w", "\xE2\x82\xAC");
    ini.UpdateFile();
    std::ifstream f(path, std::ios::binary);
    const std::string bytes{std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>()};
    // The UTF-16 mark is gone, the new key follows the existing one, and a blank line closes the
    // section.
    EXPECT_EQ(bytes, "[a]\r\nk=v\r\nw=\xE2\x82\xAC\r\n\r\n");
    TWideCustomIniFile& base = ini;
    // The value "v" is not a number, so the default 4 comes back.
    EXPECT_EQ(base.ReadInteger("a", "k", 4), 4);
}
