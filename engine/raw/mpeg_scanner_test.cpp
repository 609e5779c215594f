// The MPEG scanners on crafted sectors: frame headers, the three-frame rule,
// the ID3 tag that ends a stream and names it, program streams, files the
// scanners did not open, and buffers that end inside a header.
#include <gtest/gtest.h>

#include <cstring>

#include "engine/devices/device.h"
#include "engine/devices/device_services.h"
#include "engine/dialogs/main_form_services.h"
#include "engine/raw/file_sig_database.h"
#include "engine/raw/raw_analyser.h"
#include "engine/raw/raw_scan_feed.h"
#include "tests/fixtures/fake_device.h"

namespace rec {
namespace {

TEST(MpegAudio, FrameHeaders) {
    const auto len = [](std::initializer_list<uint8_t> H) {
        uint16_t l = 0;
        return IsMpegAudioFrame(std::data(H), l) ? int{l} : -1;
    };
    EXPECT_EQ(len({0xFF, 0xFB, 0x90, 0x00}), 417);  // MPEG-1 Layer III, 128 kbit/s, 44100 Hz
    EXPECT_EQ(len({0xFF, 0xFB, 0x92, 0x00}), 418);  // with padding
    EXPECT_EQ(len({0xFF, 0xF3, 0x80, 0x00}), 208);  // MPEG-2 Layer III, 64 kbit/s, 22050 Hz
    EXPECT_EQ(len({0xFF, 0xFD, 0x90, 0x00}), 522);  // MPEG-1 Layer II, 160 kbit/s
    EXPECT_EQ(len({0xFF, 0xFF, 0x90, 0x00}), 312);  // MPEG-1 Layer I, 288 kbit/s
    EXPECT_EQ(len({0xFF, 0xF3, 0x10, 0x00}), -1);   // MPEG-2 Layer III, 8 kbit/s: 26 bytes, too short
    EXPECT_EQ(len({0xFF, 0xE3, 0x80, 0x00}), 417);  // MPEG-2.5 Layer III, 64 kbit/s, 11025 Hz
    EXPECT_EQ(len({0xFF, 0xFB, 0xF0, 0x00}), -1);   // bitrate index 15
    EXPECT_EQ(len({0xFF, 0xFB, 0x00, 0x00}), -1);   // bitrate index 0
    EXPECT_EQ(len({0xFF, 0xFB, 0x9C, 0x00}), -1);   // sample-rate index 3
    EXPECT_EQ(len({0xFF, 0xFB, 0x90, 0x02}), -1);   // emphasis 2
    EXPECT_EQ(len({0xFF, 0xEB, 0x90, 0x00}), -1);   // reserved version
    EXPECT_EQ(len({0xFF, 0xF9, 0x90, 0x00}), -1);   // reserved layer
    EXPECT_EQ(len({0xFE, 0xFB, 0x90, 0x00}), -1);   // no sync
}

TEST(MpegAudio, Id3TitlesBecomeCleanNames) {
    struct {
        std::string Title;
        std::string Name;
    } cases[] = {
        {"Song", "Song.MP3"},
        {"  Song\x01\t ", "Song.MP3"},
        {"../Evil/Tune", ".._Evil_Tune.MP3"},
        {"..", "__.MP3"},
        {"a\\b:c*d?", "a_b_c_d_.MP3"},
        {"Caf\xE9", "Caf\xC3\xA9.MP3"},
        {"", ""},
        {"   ", ""},
        {std::string("x\0y", 3), "x.MP3"},
    };
    for (auto& c : cases) {
        uint8_t t[30] = {};
        std::memcpy(t, c.Title.data(), std::min<size_t>(30, c.Title.size()));
        EXPECT_EQ(Id3TitleFileName(t), c.Name) << c.Title;
    }
}

// An analyser fed from a memory medium with the MPEG scanners switched as asked.
class MpegTest : public ::testing::Test {
protected:
    void SetUp() override {
        Form.FileSigDB = &Db;  // empty: no signature finds unless a test adds one
        Form.Options = &Options;
        MainForm = &Form;
        Options.FindMPEGAudio = Options.FindMPEGVideo = true;
        Device.BytesPerSec = 512;
        Device.TotalSec = 1 << 20;
    }
    void TearDown() override { MainForm = nullptr; }
    // Feeds Data (padded to whole sectors) sector by sector with the rest as look-ahead.
    void Feed(const std::vector<uint8_t>& Data) {
        A = std::make_unique<TRawAnalyser>();
        A->AnalyseSecStart(&Device);
        const size_t sectors = (Data.size() + 511) / 512;
        std::vector<uint8_t> padded(Data);
        padded.resize(sectors * 512, 0);
        for (size_t s = 0; s < sectors; ++s) {
            // Each call gets a heap block of exactly its bytes, so a read past them is caught.
            std::vector<uint8_t> view(padded.begin() + static_cast<ptrdiff_t>(s * 512), padded.end());
            A->AnalyseSec(&Device, s, view.data(), static_cast<uint32_t>(view.size()));
        }
        A->AnalyseSecStop(false);
    }
    std::vector<std::pair<std::string, uint64_t>> Files() {
        std::vector<std::pair<std::string, uint64_t>> r;
        if (!A->FoundDrive) return r;
        for (auto& folder : *A->FoundDrive->Root->Children)
            for (auto& f : *folder->AsDirectory()->Children)
                r.emplace_back(f->GetName(), f->AsFile()->Size);
        std::sort(r.begin(), r.end());
        return r;
    }

    TFileSigDataBase Db;
    TOptions Options{nullptr};
    TMainFormDouble Form;
    TDevice Device;
    std::unique_ptr<TRawAnalyser> A;
};

std::vector<uint8_t> Frames(int Count) {
    std::vector<uint8_t> b;
    for (int i = 0; i < Count; ++i) {
        const uint8_t h[4] = {0xFF, 0xFB, 0x90, 0x00};
        b.insert(b.end(), h, h + 4);
        b.insert(b.end(), 413, static_cast<uint8_t>(0x11 + i));
    }
    return b;
}

std::vector<uint8_t> Tag(const std::string& Title) {
    std::vector<uint8_t> t = {'T', 'A', 'G'};
    std::string title = Title;
    title.resize(30, '\0');
    t.insert(t.end(), title.begin(), title.end());
    t.resize(128, 0);
    return t;
}

TEST_F(MpegTest, ThreeFramesMakeAnMp3EndedAfterItsTag) {
    std::vector<uint8_t> d(1024, 0);
    std::vector<uint8_t> f = Frames(10);
    d.insert(d.end(), f.begin(), f.end());
    std::vector<uint8_t> t = Tag("Tune");
    d.insert(d.end(), t.begin(), t.end());
    d.resize(d.size() + 2048, 0);
    Feed(d);
    // Frames from byte 1024 on: the third (byte 1858) lies in sector 3.
    EXPECT_EQ(Files(), (std::vector<std::pair<std::string, uint64_t>>{{"Tune.MP3", 1024 + 10 * 417 + 128 - 3 * 512}}));
    EXPECT_EQ(A->MpegFileCount, 1u);
}

TEST_F(MpegTest, TwoFramesAreNoStreamAndAStreamWithoutTagEndsWithItsSector) {
    std::vector<uint8_t> d = Frames(2);
    d.resize(4096, 0);
    std::vector<uint8_t> f = Frames(5);
    d.insert(d.end(), f.begin(), f.end());
    d.resize(d.size() + 1024, 0);
    Feed(d);
    // The five frames run to byte 4096 + 2085: the stream ends with that sector.
    EXPECT_EQ(Files(), (std::vector<std::pair<std::string, uint64_t>>{{"sector 9.MP3", 4 * 512}}));
}

TEST_F(MpegTest, ScannersLeaveSignatureFindsAlone) {
    TFileSig jpg;
    jpg.Extension = "JPG";
    jpg.Pattern1 = {{0xFF, 0xD8, 0xFF}, 0};
    Db.Signatures.push_back(jpg);
    Db.BuildIndex();
    std::vector<uint8_t> d = {0xFF, 0xD8, 0xFF, 0xE0};
    d.resize(8 * 512, 0x20);
    Feed(d);
    EXPECT_EQ(Files(), (std::vector<std::pair<std::string, uint64_t>>{{"sector 0.JPG", 8 * 512}}));
}

TEST_F(MpegTest, ProgramStreamsEndAfterTheEndCode) {
    std::vector<uint8_t> d(512, 0);
    const auto pack = [&] {
        const uint8_t p[12] = {0, 0, 1, 0xBA, 0x21, 0, 1, 0, 1, 0x80, 0, 1};
        d.insert(d.end(), p, p + 12);
        for (int i = 0; i < 2; ++i) {
            const uint8_t h[6] = {0, 0, 1, 0xE0, 0x01, 0x00};
            d.insert(d.end(), h, h + 6);
            d.insert(d.end(), 256, 0x55);
        }
    };
    pack();
    pack();
    pack();
    const uint8_t end[4] = {0, 0, 1, 0xB9};
    d.insert(d.end(), end, end + 4);
    const size_t length = d.size() - 512;
    d.resize(d.size() + 1024, 0);
    Feed(d);
    EXPECT_EQ(Files(), (std::vector<std::pair<std::string, uint64_t>>{{"sector 1.MPG", length}}));
}

// An MPEG-1 pack header, then Packets PES packets of Payload bytes each.
void AppendPack(std::vector<uint8_t>& D, int Packets, uint16_t Payload) {
    const uint8_t p[12] = {0, 0, 1, 0xBA, 0x21, 0, 1, 0, 1, 0x80, 0, 1};
    D.insert(D.end(), p, p + 12);
    for (int i = 0; i < Packets; ++i) {
        const uint8_t h[6] = {0, 0, 1, 0xE0, static_cast<uint8_t>(Payload >> 8), static_cast<uint8_t>(Payload)};
        D.insert(D.end(), h, h + 6);
        D.insert(D.end(), Payload, 0x55);
    }
}

TEST_F(MpegTest, PacksOfManyPacketsAreFound) {
    for (const int packets : {1, 16, 17, 200}) {
        SCOPED_TRACE(std::to_string(packets) + " packets per pack");
        std::vector<uint8_t> d(512, 0);
        AppendPack(d, packets, 20);
        AppendPack(d, packets, 20);
        const uint8_t end[4] = {0, 0, 1, 0xB9};
        d.insert(d.end(), end, end + 4);
        const size_t length = d.size() - 512;
        d.resize((d.size() + 1024 + 511) / 512 * 512, 0);
        testing::TMemoryDevice dev(d);
        A = std::make_unique<TRawAnalyser>();
        A->AnalyseSecStart(&dev);
        ASSERT_TRUE(FeedRawAnalyser(*A, dev, 0, dev.TotalSec - 1));
        A->AnalyseSecStop(false);
        EXPECT_EQ(Files(), (std::vector<std::pair<std::string, uint64_t>>{{"sector 1.MPG", length}}));
    }
}

TEST_F(MpegTest, PackLookAheadReadsEachPacketOnce) {
    // Packets of 12 bytes whose payload is a pack header leading to the next
    // packet: every packet hides a pack start whose look-ahead runs to the
    // end of the buffer. Each packet header is read once, not once per pack.
    std::vector<uint8_t> d;
    const uint8_t unit[18] = {0, 0, 1, 0xE0, 0, 12, 0, 0, 1, 0xBA, 0x21, 0, 1, 0, 1, 0x80, 0, 1};
    while (d.size() < (1u << 20)) d.insert(d.end(), unit, unit + 18);
    const size_t units = d.size() / 18;
    d.resize((d.size() + 511) / 512 * 512, 0);
    testing::TMemoryDevice dev(d);
    A = std::make_unique<TRawAnalyser>();
    A->AnalyseSecStart(&dev);
    ASSERT_TRUE(FeedRawAnalyser(*A, dev, 0, dev.TotalSec - 1));
    A->AnalyseSecStop(false);
    EXPECT_LE(A->PacketsExamined, units);
    EXPECT_TRUE(Files().empty());  // no pack is followed by another within a look-ahead
}

TEST_F(MpegTest, HeadersAtTheBufferEndAreNeverReadPastIt) {
    // Frame headers, start codes and tags cut by the end of the last sector.
    const std::vector<std::vector<uint8_t>> tails = {
        {0xFF}, {0xFF, 0xFB}, {0xFF, 0xFB, 0x90}, {0, 0}, {0, 0, 1}, {0, 0, 1, 0xBA}, {0, 0, 1, 0xBA, 0x21},
        {0, 0, 1, 0xE0, 0xFF}, {'T', 'A'}, {'T', 'A', 'G'},
    };
    for (const auto& tail : tails) {
        std::vector<uint8_t> d = Frames(4);  // an open stream when the tail comes
        d.resize(3 * 512 - tail.size(), 0);
        d.insert(d.end(), tail.begin(), tail.end());
        Feed(d);
    }
    SUCCEED();
}

}  // namespace
}  // namespace rec
