/*
 * Writes a nested RIFF file through the writer and compares the whole result, byte by byte, with a
 * hand-built image.
 */
#include "platform/codecs/riff_file.h"

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <vector>

#include "foundation/testing_temp_dir.h"

using namespace rec::codecs;

TEST(RiffWriter, NestedChunksKeepTheirSizesAndOddOnesArePadded) {
    rec::test_support::TTempDir dir;
    TRiffWriter w;
    ASSERT_EQ(w.Create(dir / "x.riff"), 0);
    ASSERT_EQ(w.CreateChunk(MakeFourCC("RIFF"), MakeFourCC("TEST")), 0);
    ASSERT_EQ(w.CreateChunk(MakeFourCC("abc")), 0);
    EXPECT_EQ(w.Write("xyz", 3), 3);
    ASSERT_EQ(w.Ascend(), 0);
    ASSERT_EQ(w.Close(), 0);  // closes the RIFF chunk too
    std::ifstream f(dir / "x.riff", std::ios::binary);
    const std::vector<uint8_t> b{std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>()};
    // The RIFF size 16 is 4 for the form type, 8 for the inner header, 3 data bytes and 1 pad
    // byte. The inner size stays 3, as padding is not counted there.
    const std::vector<uint8_t> expected = {'R', 'I', 'F', 'F', 16, 0, 0, 0, 'T', 'E', 'S', 'T',
                                           'a', 'b', 'c', ' ', 3,  0, 0, 0, 'x', 'y', 'z', 0};
    EXPECT_EQ(b, expected);
    EXPECT_EQ(w.Write("a", 1), -1);  // nothing open
}
