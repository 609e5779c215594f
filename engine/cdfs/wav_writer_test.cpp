/*
 * Checks finished WAV files byte by byte and once more through Python's wave module, a reader that
 * shares no code with the writer. The other tests cover creation that must fail: a missing folder,
 * a symbolic link, and a header cut short by a file-size limit. After such a cut, writing and
 * finalizing must leave the file as it is.
 */
#include "engine/cdfs/wav_writer.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <iterator>
#include <unistd.h>
#include <vector>

#include "foundation/testing_temp_dir.h"
#include "tests/fixtures/file_size_limit.h"

using namespace rec;

namespace {

std::vector<uint8_t> ReadFile(const std::string& path) {
    std::ifstream f(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>()};
}

uint32_t Le32(const std::vector<uint8_t>& b, size_t at) {
    // The top byte is widened to unsigned first, because shifted as an int a value of 0x80 or more
    // would not fit. The caller makes sure that at + 3 lies inside b.
    return b[at] | (b[at + 1] << 8) | (b[at + 2] << 16) | (static_cast<uint32_t>(b[at + 3]) << 24);
}

// What Python's wave module reads from the file: channels, rate, sample width, frames.
std::string PythonWave(const std::string& path) {
    // The path stands in single quotes, so it must not contain one. Error output is merged in, so
    // a Python failure shows up in the comparison.
    const std::string cmd = "python3 -c \"import wave,sys; w=wave.open(sys.argv[1]); "
                            "print(w.getnchannels(), w.getframerate(), w.getsampwidth(), w.getnframes())\" '" +
                            path + "' 2>&1";
    std::string out;
    if (FILE* p = ::popen(cmd.c_str(), "r")) {
        char buf[256];
        while (std::fgets(buf, sizeof buf, p)) out += buf;
        ::pclose(p);
    }
    return out;
}

TEST(WavWriter, TrackOfSectorsIsAWaveFileOfTheirBytes) {
    test_support::TTempDir dir;
    for (int sectors : {0, 3}) {
        const std::string path = dir / ("track" + std::to_string(sectors) + ".wav");
        TWavWriter w;
        ASSERT_TRUE(w.CreateWaveFile(path));
        std::vector<uint8_t> sector(2352);
        for (int s = 0; s < sectors; ++s) {
            for (size_t i = 0; i < sector.size(); ++i) sector[i] = static_cast<uint8_t>(i * 7 + s);
            EXPECT_EQ(w.Write(sector.data(), 2352), 2352);
        }
        w.FinalizeFileWrite();
        EXPECT_EQ(w.Write(sector.data(), 10), 0);  // closed

        const std::vector<uint8_t> b = ReadFile(path);
        const size_t data = static_cast<size_t>(sectors) * 2352;
        // RIFF header 12, format chunk 8 + 18, data chunk header 8: 46 bytes before the samples,
        // so three sectors make 46 + 7056 = 7102.
        ASSERT_EQ(b.size(), 12 + 8 + 18 + 8 + data);
        EXPECT_EQ(std::string(b.begin(), b.begin() + 4), "RIFF");
        EXPECT_EQ(Le32(b, 4), b.size() - 8);
        EXPECT_EQ(std::string(b.begin() + 8, b.begin() + 16), "WAVEfmt ");
        EXPECT_EQ(Le32(b, 16), 18u);
        EXPECT_EQ(Le32(b, 24), 44100u);
        EXPECT_EQ(Le32(b, 28), 176400u);
        EXPECT_EQ(std::string(b.begin() + 38, b.begin() + 42), "data");
        EXPECT_EQ(Le32(b, 42), data);
        if (sectors) {
            // The last byte has i = 2351 and s = 2: 16459, cut to 8 bits, is 75.
            EXPECT_EQ(b.back(), static_cast<uint8_t>(2351 * 7 + 2));
        }
        // A frame is 4 bytes, so a sector holds 2352 / 4 = 588 frames.
        EXPECT_EQ(PythonWave(path), "2 44100 2 " + std::to_string(sectors * 588) + "\n");
    }
}

TEST(WavWriter, FileThatCannotBeMadeFails) {
    test_support::TTempDir dir;
    TWavWriter w;
    EXPECT_FALSE(w.CreateWaveFile(dir / "no/such/folder/t.wav"));
    // The link's target does not exist; creation must refuse the link and not make the target
    // through it.
    ASSERT_EQ(::symlink((dir / "elsewhere.wav").c_str(), (dir / "link.wav").c_str()), 0);
    EXPECT_FALSE(w.CreateWaveFile(dir / "link.wav"));
    EXPECT_NE(::access((dir / "elsewhere.wav").c_str(), F_OK), 0);
}

TEST(WavWriter, FileWhoseHeaderCannotBeWrittenTakesNoSamples) {
    // The file-size limit stops the header inside the format record: the file
    // is closed, and a later Write puts nothing into it.
    test_support::TTempDir dir;
    const std::string path = dir / "t.wav";
    TWavWriter w;
    bool made = true;
    {
        // RIFF header and format chunk header take 20 bytes, and the 18 format bytes would end at
        // 38, past the limit of 30. The limit ends with this block, so the later Write returns 0
        // because the file is closed.
        rec::testing::TFileSizeLimit limit(30);
        made = w.CreateWaveFile(path);
    }
    EXPECT_FALSE(made);
    const size_t before = ReadFile(path).size();
    EXPECT_LE(before, 30u);
    const std::vector<uint8_t> samples(2352, 0x55);
    EXPECT_EQ(w.Write(samples.data(), static_cast<int64_t>(samples.size())), 0);
    w.FinalizeFileWrite();
    EXPECT_EQ(ReadFile(path).size(), before);
}

}  // namespace
