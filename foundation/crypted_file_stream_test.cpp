/*
 * Checks the scrambled file stream against a second formulation of the same mapping, so an error
 * in the class cannot cancel itself out in a round trip. One test writes through the class and
 * inspects the raw file, one reads a raw file through the class, and the last runs the
 * scramble_ini program and compares its output.
 */
#include "foundation/crypted_file_stream.h"

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <spawn.h>
#include <string>
#include <sys/wait.h>

#include "foundation/scramble_key.h"

using namespace rec;

namespace {

std::string TempPath(const std::string& Name) {
    return ::testing::TempDir() + "crypted_" + Name;
}

std::string ReadBytes(const std::string& Path) {
    std::ifstream f(Path, std::ios::binary);
    return {std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>()};
}

// The stored form written independently of the class: (b + K2) XOR K1 per byte.
std::string Scrambled(const std::string& Plain) {
    std::string r;
    for (const char c : Plain) {
        // char may be signed, hence the cast; the modulo does the wrapping that a uint8_t would
        // do.
        const unsigned sum = (static_cast<unsigned char>(c) + unsigned{ScrambleOffsetK2}) % 256;
        r += static_cast<char>(sum ^ ScrambleMaskK1);
    }
    return r;
}

std::string AllByteValues() {
    std::string s;
    for (int b = 0; b < 256; ++b) s += static_cast<char>(b);
    return s;
}

}  // namespace

TEST(CryptedFileStream, WritesEveryByteScrambledAndLeavesTheCallersBuffer) {
    const std::string path = TempPath("all.bin");
    const std::string plain = AllByteValues() + "[OEM]\r\n; note\r\nName=X\r\n";
    std::string buffer = plain;
    {
        // The block closes the stream before the file is read back.
        TCryptedFileStream f(path, fmCreate);
        f.WriteBuffer(buffer.data(), static_cast<int64_t>(buffer.size()));
    }
    EXPECT_EQ(buffer, plain);
    EXPECT_EQ(ReadBytes(path), Scrambled(plain));
    // Worked through: 0x41 + 0x3D = 0x7E, and 0x7E ^ 0x5A = 0x24.
    EXPECT_EQ(Scrambled("A"), "\x24");  // ('A' + 0x3D) ^ 0x5A: the shipped files depend on the pair
}

TEST(CryptedFileStream, ReadsAnyPartOfAFileWrittenElsewhere) {
    const std::string path = TempPath("read.bin");
    const std::string plain = AllByteValues() + std::string(40000, 'z');  // more than one chunk
    // The temporary stream is destroyed at the end of this statement, so the data is in the file
    // before it is opened below.
    std::ofstream(path, std::ios::binary | std::ios::trunc) << Scrambled(plain);
    TCryptedFileStream f(path, fmOpenRead);
    EXPECT_EQ(f.Size(), static_cast<int64_t>(plain.size()));
    std::string got(plain.size(), '\0');
    f.ReadBuffer(got.data(), static_cast<int64_t>(got.size()));
    EXPECT_EQ(got, plain);
    // A read from the middle has to decode without the bytes before it.
    f.SetPosition(200);
    char part[10];
    EXPECT_EQ(f.Read(part, 10), 10);
    EXPECT_EQ(std::string(part, 10), plain.substr(200, 10));
    EXPECT_THROW(TCryptedFileStream(TempPath("missing.bin"), fmOpenRead), EFOpenError);
}

TEST(CryptedFileStream, ScrambleToolTransformsTheFileByteForByte) {
    const std::string in = TempPath("plain.ini");
    const std::string out = TempPath("tool.ini");
    const std::string plain = "; shipped edition\r\n[OEM]\r\nName=X\r\n\r\n" + AllByteValues();
    std::ofstream(in, std::ios::binary | std::ios::trunc) << plain;
    std::string tool = RECOVERY_TEST_BINARY_DIR "/tools/scramble_ini";
    // The list must end in a null pointer, and posix_spawn wants non-const strings, hence the
    // casts.
    char* argv[] = {tool.data(), const_cast<char*>(in.c_str()), const_cast<char*>(out.c_str()), nullptr};
    pid_t pid;
    ASSERT_EQ(posix_spawn(&pid, tool.c_str(), nullptr, nullptr, argv, environ), 0);
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    // A successful spawn does not prove that the tool ran, so its exit status is checked before
    // its output.
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    EXPECT_EQ(ReadBytes(out), Scrambled(plain));
}
