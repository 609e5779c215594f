/*
 * Checks the scrambled ini file against real files in the test temp folder. WriteScrambled
 * produces the input through the same stream class that UpdateFile uses, so the tests can state
 * their content as plain text. They cover a full round trip, the limits of 64-bit numbers, and
 * files that are empty, missing or not regular.
 */
#include "foundation/encrypted_ini_file.h"

#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>

#include <fstream>
#include <string>
#include <vector>

#include "foundation/crypted_file_stream.h"

using namespace rec;

namespace {

std::string TempPath(const std::string& Name) {
    return ::testing::TempDir() + "encrypted_ini_" + Name;
}

void WriteScrambled(const std::string& Path, const std::string& Plain) {
    // The stream ends with this function, before a test opens the same path for reading.
    TCryptedFileStream f(Path, fmCreate);
    f.WriteBuffer(Plain.data(), static_cast<int64_t>(Plain.size()));
}

}  // namespace

TEST(EncryptedIniFile, RoundTripsThroughTheScrambledFile) {
    const std::string path = TempPath("oem.ini");
    WriteScrambled(path, "; edition\r\n[OEM]\r\nProductName=Disk Doctor\r\nBuild=0x10\r\n[Links]\r\nHome=x\r\n");
    TEncryptedIniFile ini(path);
    // Section and key are found regardless of case.
    EXPECT_EQ(ini.ReadString("oem", "productname", "-"), "Disk Doctor");
    ini.WriteString("Links", "Help", "h");
    ini.UpdateFile();
    TEncryptedIniFile again(path);
    std::vector<std::string> lines;
    again.GetStrings(lines);
    // The comment line is gone after loading, a blank line closes each section, and the new key
    // comes last in its section.
    EXPECT_EQ(lines, (std::vector<std::string>{"[OEM]", "ProductName=Disk Doctor", "Build=0x10", "", "[Links]",
                                               "Home=x", "Help=h", ""}));
}

TEST(EncryptedIniFile, ReadInt64) {
    const std::string path = TempPath("int64.ini");
    WriteScrambled(path,
                   "[n]\r\na=0x10\r\nb=16\r\nc=x10\r\nd=0x7FFFFFFFFFFFFFFF\r\ne=0xFFFFFFFFFFFFFFFF\r\n"
                   "f=-9223372036854775808\r\ng=9223372036854775808\r\nh=0x10000000000000000\r\ni=1F\r\n");
    TEncryptedIniFile ini(path);
    // The default -3 marks refused text. Sixteen hex F digits fill all 64 bits and read as -1,
    // while g is one above INT64_MAX and h needs 65 bits. Hex digits without the full "0x" are
    // refused too, as c and i show.
    const struct {
        const char* key;
        int64_t expected;
    } cases[] = {
        {"a", 16}, {"b", 16}, {"c", -3}, {"d", INT64_MAX}, {"e", -1},
        {"f", INT64_MIN}, {"g", -3}, {"h", -3}, {"i", -3}, {"missing", -3},
    };
    for (const auto& c : cases) EXPECT_EQ(ini.ReadInt64("N", c.key, -3), c.expected) << c.key;
}

TEST(EncryptedIniFile, ZeroByteFileIsEmptyAndMissingFileRaises) {
    const std::string path = TempPath("empty.ini");
    std::ofstream(path, std::ios::trunc).close();
    TEncryptedIniFile ini(path);
    // The old entry shows that ReadSections empties the list it is given.
    std::vector<std::string> sections{"stale"};
    ini.ReadSections(sections);
    EXPECT_TRUE(sections.empty());
    EXPECT_EQ(ini.ReadInt64("OEM", "Build", 5), 5);
    EXPECT_THROW(TEncryptedIniFile(TempPath("missing.ini")), EFOpenError);
}

// The edition file is read only when it is a regular file: a FIFO nobody writes
// and an endless device raise at once instead of blocking or reading forever.
TEST(EncryptedIniFile, RaisesAtOnceForWhatIsNoRegularFile) {
    const std::string fifo = TempPath("pipe.ini");
    ::unlink(fifo.c_str());
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    const auto start = std::chrono::steady_clock::now();
    for (const std::string& path : {fifo, std::string("/dev/zero"), ::testing::TempDir()}) {
        EXPECT_THROW(TEncryptedIniFile{path}, EFOpenError) << path;
    }
    // The time limit also catches a read that ends only after a long while; the steady clock
    // ignores changes of the system time.
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));
    ::unlink(fifo.c_str());
}
