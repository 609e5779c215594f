#include "app/viewer_core/picture_decoder.h"

#include <gtest/gtest.h>

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <sstream>

#include "tests/fixtures/picture_fixture_images.h"

namespace rec {
namespace {

using testing::ReadPictureFixture;

struct Colour {
    uint32_t X, Y;
    int R, G, B;
};

std::vector<Colour> WrittenColours() {
    std::ifstream in(testing::PictureFixtureDir() + "/colours.tsv");
    std::vector<Colour> out;
    Colour c{};
    while (in >> c.X >> c.Y >> c.R >> c.G >> c.B) out.push_back(c);
    return out;
}

const char* Name(TPictureResult R) {
    switch (R) {
    case TPictureResult::Ok: return "Ok";
    case TPictureResult::Partial: return "Partial";
    case TPictureResult::NotPicture: return "NotPicture";
    case TPictureResult::TooLarge: return "TooLarge";
    case TPictureResult::Corrupt: return "Corrupt";
    }
    return "?";
}

void ExpectWellFormed(const TDecodedPicture& Pic) {
    if (Pic.HasPixels()) {
        EXPECT_GT(Pic.Width, 0u);
        EXPECT_GT(Pic.Height, 0u);
        EXPECT_EQ(Pic.Rgba.size(), size_t(Pic.Width) * Pic.Height * 4);
    } else {
        EXPECT_TRUE(Pic.Rgba.empty());
    }
}

// Whole pictures from Pillow and opj_compress decode to their size and colours.
TEST(PictureDecoder, WholePicturesKeepSizeAndColours) {
    struct Case {
        const char* File;
        TPictureFormat Format;
        bool Gray;
        int Tolerance;
    } cases[] = {
        {"photo.jpg", TPictureFormat::Jpeg, false, 24},
        {"progressive.jpg", TPictureFormat::Jpeg, false, 24},
        {"gray.jpg", TPictureFormat::Jpeg, true, 24},
        {"cmyk.jpg", TPictureFormat::Jpeg, false, 40},
        {"photo.png", TPictureFormat::Png, false, 0},
        {"gray16.png", TPictureFormat::Png, true, 2},
        {"rgba.png", TPictureFormat::Png, false, 0},
        {"photo.j2k", TPictureFormat::Jpeg2000Codestream, false, 0},
        {"photo.jp2", TPictureFormat::Jpeg2000Box, false, 0},
    };
    const auto colours = WrittenColours();
    ASSERT_EQ(colours.size(), 4u);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.File);
        const auto bytes = ReadPictureFixture(c.File);
        ASSERT_FALSE(bytes.empty());
        const TDecodedPicture pic = DecodePicture(bytes);
        EXPECT_EQ(pic.Format, c.Format);
        ASSERT_EQ(pic.Result, TPictureResult::Ok) << Name(pic.Result) << " " << pic.Message;
        ASSERT_EQ(pic.Width, 128u);
        ASSERT_EQ(pic.Height, 96u);
        ExpectWellFormed(pic);
        for (const Colour& want : colours) {
            const uint8_t* p = &pic.Rgba[(size_t(want.Y) * pic.Width + want.X) * 4];
            int r = want.R, g = want.G, b = want.B;
            if (c.Gray) r = g = b = (299 * want.R + 587 * want.G + 114 * want.B) / 1000;
            EXPECT_NEAR(p[0], r, c.Tolerance) << want.X << "," << want.Y;
            EXPECT_NEAR(p[1], g, c.Tolerance) << want.X << "," << want.Y;
            EXPECT_NEAR(p[2], b, c.Tolerance) << want.X << "," << want.Y;
        }
    }
    // A palette with a transparent entry keeps it as alpha.
    const TDecodedPicture pal = DecodePicture(ReadPictureFixture("palette.png"));
    ASSERT_EQ(pal.Result, TPictureResult::Ok);
    bool clear = false, solid = false;
    for (size_t i = 3; i < pal.Rgba.size(); i += 4) (pal.Rgba[i] == 0 ? clear : solid) = true;
    EXPECT_TRUE(clear && solid);
}

// Cut files give the rows before the cut; a header claiming 65535 x 65535 is
// refused before any pixel buffer (30000 x 30000 by our
// limit, 65535 x 65535 by the libraries themselves); bytes of no known format are not pictures.
TEST(PictureDecoder, CutHugeAndForeignInputs) {
    struct Case {
        const char* File;
        double Keep;  // fraction of the file kept (1 = whole)
        TPictureResult Want;
    } cases[] = {
        {"photo.jpg", 0.5, TPictureResult::Partial},
        {"progressive.jpg", 0.5, TPictureResult::Partial},
        {"photo.png", 0.5, TPictureResult::Partial},
        {"photo.j2k", 0.5, TPictureResult::Partial},
        {"photo.jp2", 0.5, TPictureResult::Partial},
        {"photo.jpg", 0.01, TPictureResult::Corrupt},
        {"photo.png", 0.005, TPictureResult::Corrupt},
        {"photo.j2k", 0.005, TPictureResult::Corrupt},
        {"big.jpg", 1, TPictureResult::TooLarge},
        {"big.png", 1, TPictureResult::TooLarge},
        {"big.j2k", 1, TPictureResult::TooLarge},
        {"colours.tsv", 1, TPictureResult::NotPicture},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.File) + " keep " + std::to_string(c.Keep));
        auto bytes = ReadPictureFixture(c.File);
        ASSERT_FALSE(bytes.empty());
        bytes.resize(size_t(double(bytes.size()) * c.Keep));
        const TDecodedPicture pic = DecodePicture(bytes);
        EXPECT_EQ(pic.Result, c.Want) << Name(pic.Result) << " " << pic.Message;
        ExpectWellFormed(pic);
        if (c.Want == TPictureResult::Partial) {
            ASSERT_EQ(pic.Width, 128u);
            // The first row was decoded: its first pixel is opaque red.
            EXPECT_EQ(pic.Rgba[3], 255);
            EXPECT_GT(pic.Rgba[0], 150);
        }
    }
    EXPECT_EQ(DecodePicture({}).Result, TPictureResult::NotPicture);
    // 65535 x 65535 is beyond what libjpeg and OpenJPEG take at all; each
    // says so, and no pixel buffer is made.
    for (const char* file : {"huge.jpg", "huge.png", "huge.j2k"}) {
        const TDecodedPicture pic = DecodePicture(ReadPictureFixture(file));
        EXPECT_TRUE(pic.Result == TPictureResult::TooLarge || pic.Result == TPictureResult::Corrupt) << file;
        EXPECT_TRUE(pic.Rgba.empty()) << file;
        EXPECT_FALSE(pic.Message.empty()) << file;
    }
}

// An 88-byte codestream: SIZ, COD, QCD and one empty tile part, over a
// picture of Width x Height in tiles of TileW x TileH, three components.
std::vector<uint8_t> TiledCodestream(uint32_t Width, uint32_t Height, uint32_t TileW, uint32_t TileH) {
    std::vector<uint8_t> b = {0xFF, 0x4F, 0xFF, 0x51, 0, 47, 0, 0};
    const auto be32 = [&](uint32_t V) {
        for (int k = 3; k >= 0; --k) b.push_back(uint8_t(V >> (8 * k)));
    };
    for (uint32_t v : {Width, Height, 0u, 0u, TileW, TileH, 0u, 0u}) be32(v);
    b.insert(b.end(), {0, 3, 7, 1, 1, 7, 1, 1, 7, 1, 1});
    b.insert(b.end(), {0xFF, 0x52, 0, 12, 0, 0, 0, 1, 0, 5, 4, 4, 0, 1});
    b.insert(b.end(), {0xFF, 0x5C, 0, 5, 0x22, 0x88, 0x00});
    b.insert(b.end(), {0xFF, 0x90, 0, 10, 0, 0, 0, 0, 0, 14, 0, 1, 0xFF, 0x93, 0xFF, 0xD9});
    return b;
}

// Thousands of tiles over a small picture are refused from the header,
// before OpenJPEG sets up every tile (57,538 tiles took it 670 MB); a JP2
// file holding such a codestream too. Pictures of a few large tiles or many
// fair-sized ones pass the check.
TEST(PictureDecoder, TileGridsAreBoundedBeforeDecoding) {
    const std::vector<uint8_t> many = TiledCodestream(28769, 8, 1, 4);
    ASSERT_EQ(many.size(), 88u);
    std::vector<uint8_t> jp2 = {0, 0, 0, 0x0C, 'j', 'P', ' ', ' ', 0x0D, 0x0A, 0x87, 0x0A,
                                0, 0, 0, 0x14, 'f', 't', 'y', 'p', 'j', 'p', '2', ' ', 0, 0, 0, 0, 'j', 'p', '2', ' ',
                                0, 0, 0, 0, 'j', 'p', '2', 'c'};
    jp2.insert(jp2.end(), many.begin(), many.end());
    for (const auto& bytes : {many, TiledCodestream(28769, 8, 16, 8), TiledCodestream(4000, 4000, 5000, 9000), jp2}) {
        const TDecodedPicture pic = DecodePicture(bytes);
        EXPECT_EQ(pic.Result, TPictureResult::TooLarge) << pic.Message;
        EXPECT_NE(pic.Message.find("tiles"), std::string::npos) << pic.Message;
    }
    for (const auto& bytes : {TiledCodestream(2000, 2000, 64, 64), TiledCodestream(320, 256, 16, 16),
                              TiledCodestream(128, 96, 128, 96)}) {
        const TDecodedPicture pic = DecodePicture(bytes);
        EXPECT_EQ(pic.Message.find("tiles"), std::string::npos) << pic.Message;
        ExpectWellFormed(pic);
    }
#ifndef __SANITIZE_ADDRESS__
    // In a child with 256 MiB of address space (the address sanitizer
    // reserves far more than that for itself).
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        const rlimit limit{256u << 20, 256u << 20};
        setrlimit(RLIMIT_AS, &limit);
        _exit(DecodePicture(many).Result == TPictureResult::TooLarge ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
#endif
}

// A progressive file whose last scan is repeated thousands of times (libjpeg
// only warns about the repeats) is refused at the scan limit instead of
// decoding the whole picture once per scan.
TEST(PictureDecoder, EndlessScansAreCut) {
    const auto jpg = ReadPictureFixture("progressive.jpg");
    size_t lastScan = 0;
    for (size_t i = 0; i + 1 < jpg.size(); ++i)
        if (jpg[i] == 0xFF && jpg[i + 1] == 0xDA) lastScan = i;
    ASSERT_GT(lastScan, 0u);
    ASSERT_EQ(jpg[jpg.size() - 2], 0xFF);
    ASSERT_EQ(jpg[jpg.size() - 1], 0xD9);
    const std::vector<uint8_t> scan(jpg.begin() + std::ptrdiff_t(lastScan), jpg.end() - 2);
    std::vector<uint8_t> bytes(jpg.begin(), jpg.end() - 2);
    for (int i = 0; i < kMaxJpegScans + 500; ++i) bytes.insert(bytes.end(), scan.begin(), scan.end());
    bytes.push_back(0xFF);
    bytes.push_back(0xD9);
    const TDecodedPicture pic = DecodePicture(bytes);
    EXPECT_FALSE(pic.Result == TPictureResult::Ok) << pic.Message;
    EXPECT_NE(pic.Message.find("scans"), std::string::npos) << pic.Message;
    ExpectWellFormed(pic);
}

// Every picture with bits flipped all along it, and cut at every length near
// the headers: each decode returns, with a result that matches its pixels.
TEST(PictureDecoder, FlippedAndCutCopiesAlwaysReturn) {
    for (const char* file : {"photo.jpg", "progressive.jpg", "cmyk.jpg", "photo.png", "palette.png", "photo.j2k",
                             "photo.jp2"}) {
        SCOPED_TRACE(file);
        const auto whole = ReadPictureFixture(file);
        for (size_t at = 0; at < whole.size(); at += 29) {
            auto bytes = whole;
            bytes[at] ^= uint8_t(1u << (at % 8));
            ExpectWellFormed(DecodePicture(bytes));
            bytes[at] = 0xFF;
            ExpectWellFormed(DecodePicture(bytes));
        }
        for (size_t len = 0; len < std::min<size_t>(whole.size(), 400); len += 7) {
            const std::vector<uint8_t> cut(whole.begin(), whole.begin() + len);
            ExpectWellFormed(DecodePicture(cut));
        }
    }
}

}  // namespace
}  // namespace rec
