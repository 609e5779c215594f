#include "engine/raw/image_detection.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <vector>

#include "foundation/testing_temp_dir.h"

using namespace rec;
using Bytes = std::vector<uint8_t>;

namespace {

Bytes ReadFile(const std::string& path) {
    std::ifstream f(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>()};
}

void WriteFile(const std::string& path, const Bytes& b) {
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(b.data()), static_cast<std::streamsize>(b.size()));
}

void Put16(Bytes& b, size_t at, uint32_t v, bool le = true) {
    if (b.size() < at + 2) b.resize(at + 2);
    b[at] = static_cast<uint8_t>(le ? v : v >> 8);
    b[at + 1] = static_cast<uint8_t>(le ? v >> 8 : v);
}

void Put32(Bytes& b, size_t at, uint32_t v, bool le = true) {
    if (b.size() < at + 4) b.resize(at + 4);
    for (int i = 0; i < 4; ++i) b[at + i] = static_cast<uint8_t>(v >> (le ? 8 * i : 8 * (3 - i)));
}

// A little-endian TIFF whose IFDs come first: IFD k at 8 + k * 64, each with one
// strip (offset and byte count), chained; the strips follow all the IFDs.
Bytes TiffIfdFirst(int ifds, uint32_t stripBytes) {
    Bytes b = {'I', 'I', 42, 0};
    Put32(b, 4, 8);
    const uint32_t dataStart = 8 + ifds * 64;
    for (int k = 0; k < ifds; ++k) {
        const size_t at = 8 + k * 64;
        Put16(b, at, 2);
        Put16(b, at + 2, 273), Put16(b, at + 4, 4), Put32(b, at + 6, 1), Put32(b, at + 10, dataStart + k * stripBytes);
        Put16(b, at + 14, 279), Put16(b, at + 16, 4), Put32(b, at + 18, 1), Put32(b, at + 22, stripBytes);
        Put32(b, at + 26, k + 1 < ifds ? static_cast<uint32_t>(at + 64) : 0);
    }
    b.resize(dataStart + ifds * stripBytes, 0x55);
    return b;
}

class TrueSizeTest : public ::testing::Test {
protected:
    // Saves Data with Junk bytes behind it, runs the detection, returns the size left.
    uint64_t Finish(const std::string& name, Bytes data, size_t junk = 1000) {
        data.insert(data.end(), junk, 0xEE);
        const std::string path = dir / name;
        WriteFile(path, data);
        TImageDetection d;
        d.finishFile(path);
        return std::filesystem::file_size(path);
    }
    test_support::TTempDir dir;
};

TEST_F(TrueSizeTest, TiffWrittenByTheTiffToolsIsCutAtItsEnd) {
    const std::string ppm = dir / "in.ppm", tif = dir / "out.tif";
    {
        std::ofstream f(ppm, std::ios::binary);
        f << "P6\n40 30\n255\n";
        for (int i = 0; i < 40 * 30 * 3; ++i) f.put(static_cast<char>(i * 7));
    }
    const std::string cmd = "ppm2tiff '" + ppm + "' '" + tif + "' 2>/dev/null";
    if (std::system(cmd.c_str()) != 0) GTEST_SKIP() << "ppm2tiff is not installed";
    const Bytes original = ReadFile(tif);
    ASSERT_GT(original.size(), 3600u);
    EXPECT_EQ(Finish("a.TIF", original), original.size());
    // Converted again with several strips, big-endian.
    const std::string big = dir / "big.tif";
    if (std::system(("tiffcp -B -r 7 '" + tif + "' '" + big + "' 2>/dev/null").c_str()) == 0) {
        const Bytes b = ReadFile(big);
        EXPECT_EQ(Finish("b.TIF", b), b.size());
    }
}

TEST_F(TrueSizeTest, TiffTable) {
    const Bytes first = TiffIfdFirst(1, 500);
    EXPECT_EQ(Finish("first.TIF", first), first.size());
    EXPECT_EQ(Finish("lower.tif", first), first.size() + 1000);  // lower case: not examined
    // Six IFDs in the chain: only the first four count.
    const Bytes six = TiffIfdFirst(6, 100);
    EXPECT_EQ(Finish("six.TIF", six), 8 + 6 * 64 + 4 * 100u);
    // Damaged: a first IFD beyond the file, an entry count beyond the file.
    Bytes far = first;
    Put32(far, 4, 0x7FFFFFF0);
    EXPECT_EQ(Finish("far.TIF", far), far.size() + 1000);
    Bytes many = first;
    Put16(many, 8, 0xFFFF);
    EXPECT_EQ(Finish("many.TIF", many, 10), many.size() + 10);
    // A strip said to end far beyond what was saved never makes the file longer.
    Bytes longer = first;
    Put32(longer, 8 + 22, 1 << 30);
    EXPECT_EQ(Finish("longer.TIF", longer), longer.size() + 1000);
}

TEST_F(TrueSizeTest, CameraRawSkeletons) {
    // X3F: "FOVb", data, a "SECd" directory of 2 entries, then its offset.
    Bytes x3f = {'F', 'O', 'V', 'b'};
    x3f.resize(300, 0x11);
    const uint32_t dir3 = static_cast<uint32_t>(x3f.size());
    x3f.insert(x3f.end(), {'S', 'E', 'C', 'd'});
    Put32(x3f, dir3 + 4, 0x20000);
    Put32(x3f, dir3 + 8, 2);
    x3f.resize(dir3 + 12 + 2 * 12, 0x22);
    Put32(x3f, x3f.size(), dir3);
    EXPECT_EQ(Finish("cam.X3F", x3f), x3f.size());

    // CRW: "II", header length 26, "HEAPCCDR", heap with a directory of 3 entries at its end.
    Bytes crw = {'I', 'I'};
    Put32(crw, 2, 26);
    crw.insert(crw.end(), {'H', 'E', 'A', 'P', 'C', 'C', 'D', 'R'});
    crw.resize(26 + 400, 0x33);
    const uint32_t heapDir = static_cast<uint32_t>(crw.size() - 26);
    Put16(crw, crw.size(), 3);
    crw.resize(crw.size() + 3 * 10, 0x44);
    Put32(crw, crw.size(), heapDir);
    EXPECT_EQ(Finish("cam.CRW", crw), crw.size());

    // RAF: big-endian offset and length of the raw block at byte 100.
    Bytes raf(2000, 0x66);
    Put32(raf, 100, 1000, false);
    Put32(raf, 104, 500, false);
    EXPECT_EQ(Finish("cam.RAF", raf, 0), 1500u);
    Put32(raf, 104, 5000, false);
    EXPECT_EQ(Finish("long.RAF", raf, 0), 2000u);  // never lengthened
    EXPECT_EQ(Finish("short.RAF", Bytes(50, 1), 0), 50u);
    EXPECT_EQ(Finish("zero.RAF", Bytes(2000, 0), 0), 2000u);  // no block named: never cut to nothing
}

TEST_F(TrueSizeTest, DirectoriesNamedOverAndOverAreReadOnce) {
    // One Exif directory whose thousands of entries all name the same maker
    // note, whose entries all name the same embedded picture.
    const uint32_t count = 4000;
    Bytes b = {'I', 'I', 42, 0};
    Put32(b, 4, 8);
    Put16(b, 8, 1);  // IFD0: one entry, the Exif IFD
    Put16(b, 10, 34665), Put16(b, 12, 4), Put32(b, 14, 1), Put32(b, 18, 26);
    Put32(b, 22, 0);
    const uint32_t exif = 26, maker = exif + 2 + count * 12 + 4;
    Put16(b, exif, count);
    for (uint32_t i = 0; i < count; ++i) {
        const size_t e = exif + 2 + i * 12;
        Put16(b, e, 37500), Put16(b, e + 2, 7), Put32(b, e + 4, 4), Put32(b, e + 8, maker);
    }
    Put32(b, exif + 2 + count * 12, 0);
    Put16(b, maker, count);
    const uint32_t jpeg = maker + 2 + count * 12 + 4;
    for (uint32_t i = 0; i < count; ++i) {
        const size_t e = maker + 2 + i * 12;
        Put16(b, e, 129), Put16(b, e + 2, 7), Put32(b, e + 4, 4), Put32(b, e + 8, jpeg);
    }
    Put32(b, maker + 2 + count * 12, 0);
    b.resize(jpeg + 200000, 0x00);  // a picture without an end marker
    TImageDetection d;
    d.ParseTif(b);
    EXPECT_EQ(d.TrueSize, static_cast<int64_t>(maker + 2 + count * 12 + 4));
}

}  // namespace
