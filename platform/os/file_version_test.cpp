/*
 * Reads the version record back from the running test binary, then gives the reader a missing
 * file, a tiny text and damaged copies of that binary. As the copies start from a file that reads
 * correctly, only the damage can explain the refusal.
 */
#include "platform/os/file_version.h"

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <vector>

using namespace rec::os;

namespace {

std::vector<char> ReadSelf() {
    std::ifstream f("/proc/self/exe", std::ios::binary);
    return {std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>()};
}

std::string WriteTemp(const std::string& name, const std::vector<char>& bytes) {
    const std::string path = ::testing::TempDir() + name;
    std::ofstream(path, std::ios::binary).write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    return path;
}

TEST(FileVersion, ReadsTheStampedRecord) {
    FileVersionInfo v;
    ASSERT_TRUE(ReadFileVersionInfo("/proc/self/exe", v));
    EXPECT_EQ(v.Major, 1);
    EXPECT_EQ(v.Minor, 2);
    EXPECT_EQ(v.Release, 3);
    EXPECT_EQ(v.Build, 4);
}

TEST(FileVersion, FilesWithoutARecordOrDamagedOnesAnswerFalse) {
    FileVersionInfo v;
    EXPECT_FALSE(ReadFileVersionInfo("/no/such/file", v));
    EXPECT_FALSE(ReadFileVersionInfo(WriteTemp("fv_text", {'h', 'i'}), v));

    const std::vector<char> self = ReadSelf();
    ASSERT_GT(self.size(), 4096u);
    // Cut short: the section table lies past the end.
    std::vector<char> cut(self.begin(), self.begin() + 4096);
    EXPECT_FALSE(ReadFileVersionInfo(WriteTemp("fv_cut", cut), v));
    // Section table offset and count pointing anywhere.
    for (uint8_t fill : {0x00, 0x7F, 0xFF}) {
        std::vector<char> bad = self;
        // In a 64-bit header these bytes run from the section table's offset to the index of the
        // names section. Zeros give a section count of 0; with 0x7F or 0xFF the index equals the
        // count and so is out of range.
        for (int i = 0x28; i < 0x40; ++i) bad[i] = static_cast<char>(fill);
        EXPECT_FALSE(ReadFileVersionInfo(WriteTemp("fv_bad", bad), v)) << int(fill);
    }
}

}  // namespace
