/*
 * Checks the database stream against plain file reads and an independently computed stored form.
 * One file gets a plain head, a scrambled middle and a plain tail, and is then read back with the
 * flag switched at the same places. The middle holds every byte value once, so the mapping is
 * tested in full.
 */
#include "engine/raw/sig_db_crypted_stream.h"

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <string>

#include "engine/raw/file_sig_test_support.h"
#include "foundation/testing_temp_dir.h"

using namespace rec;
using namespace rec::test_support;

namespace {

std::string AllByteValues() {
    std::string s;
    // The counter is an int, as a byte could never reach 256 and end the loop.
    for (int b = 0; b < 256; ++b) s += static_cast<char>(b);
    return s;
}

std::string ReadFile(const std::string& Path) {
    std::ifstream f(Path, std::ios::binary);
    return {std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>()};
}

// The stored form of Plain by the documented read step (see StoredFor).
std::string Stored(const std::string& Plain) {
    std::string r;
    for (const char c : Plain) r += static_cast<char>(StoredFor(static_cast<uint8_t>(c)));
    return r;
}

}  // namespace

TEST(SigDbCryptedStream, ScrambledOnlyWhileTheFlagIsOn) {
    TTempDir dir;
    const std::string plain = AllByteValues();
    std::string buffer = plain;
    {
        TSigDbCryptedStream f(dir / "w.bin", fmCreate);
        EXPECT_FALSE(f.Scrambled);
        f.WriteBuffer("head", 4);
        f.Scrambled = true;
        f.WriteBuffer(buffer.data(), 256);
        f.Scrambled = false;
        f.WriteBuffer("tail", 4);
    }
    EXPECT_EQ(buffer, plain);  // the caller's bytes stay
    EXPECT_EQ(ReadFile(dir / "w.bin"), "head" + Stored(plain) + "tail");
    EXPECT_NE(Stored(plain), plain);

    TSigDbCryptedStream f(dir / "w.bin", fmOpenRead);
    char head[4];
    std::string got(256, '\0');
    f.ReadBuffer(head, 4);
    f.Scrambled = true;
    f.ReadBuffer(got.data(), 256);
    f.Scrambled = false;
    EXPECT_EQ(std::string(head, 4), "head");
    EXPECT_EQ(got, plain);
    // Ten bytes are asked for, but only the four of the tail remain.
    EXPECT_EQ(f.Read(head, 10), 4);
    EXPECT_EQ(std::string(head, 4), "tail");
}
