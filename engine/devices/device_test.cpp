/*
 * Tests the device read path, the shared cache, the session record and image creation on a fake
 * device that fails chosen sectors and logs its raw reads in Calls. Comparing that log with the
 * expected list of LBA and count pairs shows what went to the medium and what was served from a
 * slot or filled with blanks. Each test holds a TDeviceGlobals, through which it sets options,
 * scripts answers and reads back the questions, message boxes and progress. The image tests work
 * on real files in a temporary folder.
 */
#include "engine/devices/device.h"
#include "engine/devices/local_device.h"

#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>

#include <csignal>
#include <sys/resource.h>
#include <iterator>
#include <memory>
#include <unistd.h>

#include "foundation/stream.h"
#include "foundation/testing_temp_dir.h"
#include "tests/fixtures/fake_device.h"

namespace rec {
namespace {

using testing::MediumByte;
using testing::TFakeDevice;
using Ranges = std::vector<TBadSectorRange>;
using Calls = std::vector<std::pair<uint64_t, uint32_t>>;

constexpr int Retry = TRetryAbortIgnoreDlg::Retry, Ignore = TRetryAbortIgnoreDlg::Ignore,
              Abort = TRetryAbortIgnoreDlg::Abort, IgnoreAll = TRetryAbortIgnoreDlg::IgnoreAll,
              RetryAll = TRetryAbortIgnoreDlg::RetryAll;

// Which sectors of a read came back as the medium and which as 0x20.
std::string Picture(const std::vector<uint8_t>& Buf, uint64_t LBA, uint16_t Bps) {
    // Gives one letter per sector, counting from LBA because MediumByte takes the sector number on
    // the device. A '?' marks a sector that is neither, such as one still holding the 0xEE the
    // table test puts in beforehand.
    std::string s;
    for (size_t k = 0; k < Buf.size() / Bps; ++k) {
        bool medium = true, blank = true;
        for (size_t i = 0; i < Bps; ++i) {
            medium &= Buf[k * Bps + i] == MediumByte(LBA + k, i);
            blank &= Buf[k * Bps + i] == 0x20;
        }
        s += medium ? 'm' : blank ? '_' : '?';
    }
    return s;
}

// Bad holds the sectors the medium fails on, Known the recorded ranges before the read and After
// those expected afterwards. An empty Sectors skips the check of the buffer, as in the cases where
// the read fails.
struct TUncachedCase {
    const char* Name;
    std::set<uint64_t> Bad;
    Ranges Known;
    bool Record;
    bool IgnoreAllErrors;
    bool ShowDialog;
    uint64_t LBA;
    uint32_t Count;
    bool Result;
    std::string Sectors;  // 'm' medium, '_' 0x20
    Ranges After;
    Calls RawCalls;
};

// GoogleTest finds this overload by its name and prints the case name in failure messages instead
// of the raw bytes of the struct.
void PrintTo(const TUncachedCase& c, std::ostream* os) { *os << c.Name; }

// The instantiated suite is called Cases/ReadSecUncached, so it does not clash with the plain TEST
// cases further down that use the same suite name.
class ReadSecUncached : public ::testing::TestWithParam<TUncachedCase> {};

TEST_P(ReadSecUncached, Table) {
    const auto& c = GetParam();
    testing::TDeviceGlobals g;
    g.Options.IgnoreAllErrors = c.IgnoreAllErrors;
    TFakeDevice d(100);
    d.RecordBadSectors = c.Record;
    d.Bad = c.Bad;
    d.BadSectors = c.Known;
    // The fill differs from 0x20, so a blank sector in the result was really written by the read.
    std::vector<uint8_t> buf(c.Count * 512u, 0xEE);
    EXPECT_EQ(d.ReadSecUncached(c.Count, buf.data(), c.ShowDialog, c.LBA), c.Result);
    if (!c.Sectors.empty()) {
        EXPECT_EQ(Picture(buf, c.LBA, 512).substr(0, c.Sectors.size()), c.Sectors);
    }
    EXPECT_EQ(d.BadSectors, c.After);
    EXPECT_EQ(d.Calls, c.RawCalls);
    EXPECT_TRUE(g.Retry.Texts.empty());  // no case here asks
}

// Known ranges cut a request into chunks: with 14..15 known, 10..17 is read as 10..13 and 16..17,
// and the gap is blanked without a raw read. A chunk that fails is read again sector by sector:
// 10..15 with 12 and 13 bad gives one call of six sectors and six of one, and the two failures
// merge into one range. A failure next to a known range widens it, 11 before 12..14 giving 11..14.
// LBA 100 is one past the end of the device and fails without a raw read.
INSTANTIATE_TEST_SUITE_P(
    Cases, ReadSecUncached,
    ::testing::Values(
        TUncachedCase{"KnownRangeAtChunkStartIsFilled", {}, {{10, 12}}, true, false, true, 10, 6, true, "___mmm",
                      {{10, 12}}, {{13, 3}}},
        TUncachedCase{"ChunkEndsBeforeAKnownRange", {}, {{14, 15}}, true, false, true, 10, 8, true, "mmmm__mm",
                      {{14, 15}}, {{10, 4}, {16, 2}}},
        TUncachedCase{"KnownRangesIgnoredWithoutRecording", {}, {{10, 12}}, false, false, true, 10, 3, true, "mmm",
                      {{10, 12}}, {{10, 3}}},
        TUncachedCase{"FailedChunkRetriedBySectorAndMerged", {12, 13}, {}, true, true, true, 10, 6, true, "mm__mm",
                      {{12, 13}}, {{10, 6}, {10, 1}, {11, 1}, {12, 1}, {13, 1}, {14, 1}, {15, 1}}},
        TUncachedCase{"SectorAfterARangeExtendsIt", {10}, {{5, 9}}, true, true, true, 10, 2, true, "_m",
                      {{5, 10}}, {{10, 2}, {10, 1}, {11, 1}}},
        TUncachedCase{"SectorBeforeARangeStartsIt", {11}, {{12, 14}}, true, true, true, 10, 5, true, "m____",
                      {{11, 14}}, {{10, 2}, {10, 1}, {11, 1}}},
        TUncachedCase{"IgnoreAllWithoutRecording", {12}, {}, false, true, true, 11, 3, true, "m_m", {},
                      {{11, 3}, {11, 1}, {12, 1}, {13, 1}}},
        TUncachedCase{"NoDialogFailsAndRecords", {12}, {}, true, false, false, 12, 1, false, "", {{12, 12}},
                      {{12, 1}}},
        TUncachedCase{"InvalidLBA", {}, {}, true, true, true, 100, 1, false, "", {}, {}}),
    [](const auto& info) { return std::string(info.param.Name); });

struct TDialogCase {
    const char* Name;
    int FailTimes;            // sector 12 fails this often (-1: always)
    // Used up in order. The test expects exactly as many questions as there are answers, so a case
    // also fixes how often the user is asked.
    std::deque<int> Answers;
    bool Result;
    std::string Sectors;
    Ranges After;
    bool IgnoreAllSet, RetryAllSet;
};

void PrintTo(const TDialogCase& c, std::ostream* os) { *os << c.Name; }

class RetryDialog : public ::testing::TestWithParam<TDialogCase> {};

TEST_P(RetryDialog, Script) {
    const auto& c = GetParam();
    testing::TDeviceGlobals g;
    TFakeDevice d(100);
    d.RecordBadSectors = 1;
    // With FailTimes 1 the sector fails twice: in the read of 10..17, and then alone, which brings
    // the question. The retry after it succeeds.
    if (c.FailTimes < 0) d.Bad = {12};
    else d.FailTimes[12] = c.FailTimes + 1;  // +1: the first whole-chunk read fails too
    g.Retry.Answers = c.Answers;
    const size_t asked = c.Answers.size();
    std::vector<uint8_t> buf(8 * 512u);
    EXPECT_EQ(d.ReadSecUncached(8, buf.data(), true, 10), c.Result);
    EXPECT_EQ(g.Retry.Texts.size(), asked);
    EXPECT_TRUE(g.Retry.Answers.empty());
    if (!c.Sectors.empty()) {
        EXPECT_EQ(Picture(buf, 10, 512), c.Sectors);
    }
    EXPECT_EQ(d.BadSectors, c.After);
    // Both choices are stored in the options rather than in the device, so they outlast this read.
    EXPECT_EQ(g.Options.ignoreAllBadSec, c.IgnoreAllSet);
    EXPECT_EQ(g.Options.retryAllBadSec, c.RetryAllSet);
    ASSERT_FALSE(g.Retry.Texts.empty());
    // 12 is the failing sector and 6 the number of sectors from there to the end of the request,
    // 12..17.
    EXPECT_EQ(g.Retry.Texts[0], "Error reading sector!\nDevice: fake LBA: 12, blocks: 6\r\n\r\nAbort, Retry or Ignore?");
    EXPECT_EQ(g.Retry.Captions[0], "Read error");
}

// Abort fails the read but still records sector 12. After RetryAll the sector fails once more and
// a second question follows, which Ignore ends. In CloseCountsAsRetry the sector fails three
// times: in the chunk, alone, and after the answer 99; the try after -1 succeeds.
INSTANTIATE_TEST_SUITE_P(
    Answers, RetryDialog,
    ::testing::Values(TDialogCase{"RetryThenSuccess", 1, {Retry}, true, "mmmmmmmm", {}, false, false},
                      TDialogCase{"Ignore", -1, {Ignore}, true, "mm_mmmmm", {{12, 12}}, false, false},
                      TDialogCase{"Abort", -1, {Abort}, false, "", {{12, 12}}, false, false},
                      TDialogCase{"IgnoreAll", -1, {IgnoreAll}, true, "mm_mmmmm", {{12, 12}}, true, false},
                      TDialogCase{"RetryAll", -1, {RetryAll, Ignore}, true, "mm_mmmmm", {{12, 12}}, false, true},
                      TDialogCase{"CloseCountsAsRetry", 2, {99, -1}, true, "mmmmmmmm", {}, false, false}),
    [](const auto& info) { return std::string(info.param.Name); });

TEST(ReadSecUncached, IgnoreAllSetEarlierAsksNothing) {
    testing::TDeviceGlobals g;
    g.Options.ignoreAllBadSec = true;
    TFakeDevice d(100);
    d.Bad = {3};
    std::vector<uint8_t> buf(4 * 512u);
    EXPECT_TRUE(d.ReadSecUncached(4, buf.data(), true, 1));
    EXPECT_EQ(Picture(buf, 1, 512), "mm_m");
    EXPECT_TRUE(g.Retry.Texts.empty());
}

// The length of this range, Last - First + 1, wraps to 0 in 64 bits. A read that advanced by that
// length would stay at the same sector forever.
TEST(ReadSecUncached, KnownRangeToTheTopLbaEnds) {
    testing::TDeviceGlobals g;
    TFakeDevice d(100);
    d.RecordBadSectors = true;
    d.BadSectors = {{0, UINT64_MAX}};  // as a damaged session record could hold it
    std::vector<uint8_t> buf(2 * 512u, 0);
    EXPECT_TRUE(d.ReadSecUncached(2, buf.data(), false, 0));
    EXPECT_EQ(buf[0], 0x20);
    EXPECT_EQ(buf[1023], 0x20);
    EXPECT_TRUE(d.Calls.empty());
}

// A closed dialog counts as a retry, so treating the missing dialog the same way would repeat the
// read of a bad sector without end. The read has to fail instead.
TEST(ReadSecUncached, NoRegisteredQuestionFailsInsteadOfLooping) {
    testing::TDeviceGlobals g;
    RetryAbortIgnoreDlg = nullptr;
    TFakeDevice d(100);
    d.Bad = {3};
    std::vector<uint8_t> buf(512);
    EXPECT_FALSE(d.ReadSecUncached(1, buf.data(), true, 3));
}

// The cache switch and the slots are global, so SetUp turns the switch on after g has been built.
// Tests then turn on caching per device with Cached, because a read goes through the slots only
// when both switches are on and ReadAhead is not 0.
class Cache : public ::testing::Test {
protected:
    testing::TDeviceGlobals g;
    void SetUp() override { CacheEnabled = true; }
    // Reads without a dialog, so a bad sector fails the read instead of asking. Tests that care
    // only about the raw reads ignore the returned picture.
    static std::string Read(TFakeDevice& d, uint64_t LBA, uint32_t Count, bool Expect = true) {
        std::vector<uint8_t> buf(Count * size_t{d.BytesPerSec});
        EXPECT_EQ(d.ReadSec(Count, buf.data(), false, LBA), Expect);
        return Picture(buf, LBA, d.BytesPerSec);
    }
    static void Cached(TFakeDevice& d, uint32_t ReadAhead) {
        d.UseCache = 1;
        d.ReadAhead = ReadAhead;
    }
};

TEST_F(Cache, ReadAheadZeroNeverFillsASlot) {
    TFakeDevice d(100);
    Cached(d, 0);
    Read(d, 5, 2);
    Read(d, 5, 2);
    EXPECT_EQ(d.Calls, (Calls{{5, 2}, {5, 2}}));
}

// Turns off one switch at a time, first the device's and then the global one; either is enough to
// send the read to the medium.
TEST_F(Cache, OffSwitchesReadUncached) {
    TFakeDevice d(100);
    d.ReadAhead = 8;
    d.UseCache = 0;
    Read(d, 5, 2);
    d.UseCache = 1;
    CacheEnabled = false;
    Read(d, 5, 2);
    EXPECT_EQ(d.Calls, (Calls{{5, 2}, {5, 2}}));
}

TEST_F(Cache, FillsServesAndContinuesPastASlot) {
    TFakeDevice d(20);
    Cached(d, 8);
    EXPECT_EQ(Read(d, 0, 2), "mm");
    EXPECT_EQ(Read(d, 2, 4), "mmmm");     // inside the slot
    EXPECT_EQ(Read(d, 6, 4), "mmmm");     // 6..7 from the slot, the rest from a new fill at 8
    EXPECT_EQ(Read(d, 18, 2), "mm");      // the fill is cut at the end of the device
    // A fill starts at the sector that was missing, not at a multiple of ReadAhead: the read at 18
    // fills from 18.
    EXPECT_EQ(d.Calls, (Calls{{0, 8}, {8, 8}, {18, 2}}));
}

TEST_F(Cache, RequestsOfAWholeFillAreReadStraight) {
    TFakeDevice d(100);
    Cached(d, 8);
    EXPECT_EQ(Read(d, 0, 2), "mm");        // a fill of 0..7
    EXPECT_EQ(Read(d, 4, 12), std::string(12, 'm'));  // 4..7 from the slot, 8..15 straight
    EXPECT_EQ(Read(d, 20, 8), std::string(8, 'm'));   // a whole fill: straight, no slot
    EXPECT_EQ(Read(d, 21, 1), "m");        // so this one fills
    // The last entry shows that the straight read of 20..27 left nothing behind: sector 21 was
    // part of it and still has to be fetched.
    EXPECT_EQ(d.Calls, (Calls{{0, 8}, {8, 8}, {20, 8}, {21, 8}}));
}

// From CacheBypassBytes on, a request that misses the cache is read straight;
// one the slots hold is still served from them.
TEST_F(Cache, LargeRequestsMissingTheCacheAreReadStraight) {
    // 32768 / 512 = 64 sectors. The second request has 63, just under the limit, so it fills a
    // slot with 64..2111, and the third, 128..191, lies inside it.
    const uint32_t large = CacheBypassBytes / 512;
    TFakeDevice d(10000);
    Cached(d, 2048);
    EXPECT_EQ(Read(d, 0, large), std::string(large, 'm'));          // straight
    EXPECT_EQ(Read(d, large, large - 1), std::string(large - 1, 'm'));  // fills from here
    EXPECT_EQ(Read(d, 2 * large, large), std::string(large, 'm'));  // inside that slot
    EXPECT_EQ(d.Calls, (Calls{{0, large}, {large, 2048}}));
}

TEST_F(Cache, ReadAheadIsCappedToOneSlot) {
    TFakeDevice d(10000, 4096);
    Cached(d, 5000);
    Read(d, 0, 1);
    // One slot holds 1048576 / 4096 = 256 sectors of this size, far fewer than the 5000 asked for.
    EXPECT_EQ(d.Calls, (Calls{{0, 256}}));
}

// The request is for 0..1, but the fill covers 0..7 and meets the bad sector 6, so the read fails
// although its own sectors are readable.
TEST_F(Cache, FailedFillFailsTheRead) {
    TFakeDevice d(100);
    Cached(d, 8);
    d.Bad = {6};
    Read(d, 0, 2, false);
}

TEST_F(Cache, LeastUsedSlotIsReplaced) {
    TFakeDevice d(1000);
    Cached(d, 8);
    // Five places for four slots: the fifth fill takes the slot of the first.
    for (uint64_t lba : {0, 100, 200, 300, 400}) Read(d, lba, 1);
    d.Calls.clear();
    // Has to come before the read of 0, which needs a fill and takes a slot itself.
    Read(d, 100, 1);  // still cached
    EXPECT_TRUE(d.Calls.empty());
    Read(d, 0, 1);    // the oldest slot was given to 400
    EXPECT_EQ(d.Calls, (Calls{{0, 8}}));
}

TEST_F(Cache, DevicesDoNotShareOrInheritSlots) {
    auto a = std::make_unique<TFakeDevice>(100);
    Cached(*a, 8);
    Read(*a, 0, 1);
    TFakeDevice b(100);
    Cached(b, 8);
    Read(b, 0, 1);
    EXPECT_EQ(b.Calls, (Calls{{0, 8}}));
    // The slot must go with its device. If c gets the same address, a slot left behind would serve
    // it the sectors of a.
    a.reset();
    auto c = std::make_unique<TFakeDevice>(100);  // may take the freed address of a
    Cached(*c, 8);
    Read(*c, 0, 1);
    EXPECT_EQ(c->Calls, (Calls{{0, 8}}));
}

TEST_F(Cache, SectorSizeChangeDropsTheSlot) {
    TFakeDevice d(100, 512);
    Cached(d, 2048);
    Read(d, 0, 1);
    // The slot holds sectors 0..99 of 512 bytes. At 4096 bytes sector 1 starts elsewhere on the
    // medium, so the old data must not be served; the new fill runs from 1 to the end, 99 sectors.
    d.BytesPerSec = 4096;  // a record loaded into the same device
    d.Calls.clear();
    Read(d, 1, 1);
    EXPECT_EQ(d.Calls, (Calls{{1, 99}}));
}

// Most multi-byte values differ from byte to byte, so a swapped or shifted field shows. The ranges
// are out of order and one lies beyond 32 bits, to prove that order and full width survive.
void FillRecordFields(TDevice& d) {
    d.UseCache = 1;
    d.AutoDetectDrives = 0;
    d.RecordBadSectors = 1;
    d.NoDriveDetected = 0;
    d.DeviceType = 3;
    d.DeviceNumber = 0x1234;
    d.Attr = 1;
    d.TotalSec = 0x0102030405060708ull;
    d.SectorsPerTrack = 63;
    d.Heads = 7;
    d.TracksPerHead = 1023;
    d.BytesPerSec = 4096;
    d.InfoFlags = 3;
    d.CacheRecommended = 1;
    d.ReadAhead = 128;
    d.BadSectors = {{5, 9}, {1, 1}, {1ull << 40, (1ull << 40) + 3}};
    for (size_t i = 0; i < d.TOC.size(); ++i) d.TOC[i] = static_cast<uint8_t>(i);
    for (size_t i = 0; i < d.FullTOC.size(); ++i) d.FullTOC[i] = static_cast<uint8_t>(i * 3);
    for (size_t i = 0; i < d.DiskInfo.size(); ++i) d.DiskInfo[i] = static_cast<uint8_t>(100 + i);
    for (size_t i = 0; i < d.VolumeInfo.size(); ++i) d.VolumeInfo[i] = static_cast<uint8_t>(200 + i);
}

TEST(DeviceRecord, RoundTripAndLayout) {
    testing::TDeviceGlobals g;
    TFakeDevice a(1);
    FillRecordFields(a);
    TMemoryStream s;
    a.SaveToStream(s);
    const auto& bytes = s.Data();
    // 38 bytes of fixed fields, the range count, 16 bytes per range, then the raw blocks: 2054 in
    // all. The offsets below are the layout of session files, so a change that breaks them makes
    // saved sessions unreadable.
    ASSERT_EQ(bytes.size(), 38u + 4 + 3 * 16 + 804 + 1104 + 24 + 32);
    EXPECT_EQ(bytes[5], 0x34);  // DeviceNumber
    EXPECT_EQ(bytes[6], 0x12);
    EXPECT_EQ(bytes[9], 0x08);  // TotalSec, little-endian
    EXPECT_EQ(bytes[16], 0x01);
    EXPECT_EQ(bytes[30], 0x10);  // BytesPerSec 4096
    EXPECT_EQ(bytes[38], 3);    // range count
    EXPECT_EQ(bytes[42], 5);    // first range
    TFakeDevice b(1);
    b.BadSectors = {{77, 78}};  // freed by the load
    s.SetPosition(0);
    b.LoadFromStream(s);
    // The load must stop exactly at the end of the record, or whatever follows it in a session
    // would be read from the wrong place.
    EXPECT_EQ(s.Position(), static_cast<int64_t>(bytes.size()));
    TMemoryStream again;
    b.SaveToStream(again);
    // Saving the loaded device again compares all the stored fields at once.
    EXPECT_EQ(again.Data(), bytes);
    EXPECT_EQ(b.BadSectors, a.BadSectors);
    EXPECT_EQ(b.TotalSec, a.TotalSec);
}

TEST(DeviceRecord, DamagedRecordsAreRefused) {
    testing::TDeviceGlobals g;
    TFakeDevice a(1);
    FillRecordFields(a);
    TMemoryStream s;
    a.SaveToStream(s);
    // One count claims 4294967295 ranges. The other claims 4 instead of 3, which moves everything
    // after the ranges by 16 bytes and leaves the record short. The sector size becomes 0x0300, or
    // 768 bytes. The last case cuts the 2054 bytes to 1000.
    struct TDamage {
        const char* Name;
        size_t At;
        std::vector<uint8_t> Bytes;
        // 0 leaves the length as it is.
        size_t CutTo;
    } damages[] = {
        {"HugeRangeCount", 38, {0xFF, 0xFF, 0xFF, 0xFF}, 0},
        {"CountOneTooMany", 38, {4, 0, 0, 0}, 0},
        {"InvalidSectorSize", 29, {0x00, 0x03}, 0},
        {"Truncated", 0, {}, 1000},
    };
    for (const auto& d : damages) {
        std::vector<uint8_t> bytes = s.Data();
        std::copy(d.Bytes.begin(), d.Bytes.end(), bytes.begin() + static_cast<std::ptrdiff_t>(d.At));
        if (d.CutTo) bytes.resize(d.CutTo);
        TMemoryStream in(bytes);
        TFakeDevice b(1);
        EXPECT_THROW(b.LoadFromStream(in), EReadError) << d.Name;
        // The count has to be checked against the stream before memory is set aside for it;
        // 4294967295 ranges would take 64 GiB.
        EXPECT_LE(b.BadSectors.capacity(), 4u) << d.Name;
    }
}

class ImageCreation : public ::testing::Test {
protected:
    testing::TDeviceGlobals g;
    test_support::TTempDir Temp;
    // Must stay below Temp, since members are initialized in order of declaration.
    std::string Dir = Temp.Path();
    static std::vector<uint8_t> FileBytes(const std::string& P) {
        std::ifstream f(P, std::ios::binary);
        return {std::istreambuf_iterator<char>(f), {}};
    }
    static std::vector<uint8_t> Medium(uint64_t First, uint64_t Last) {
        std::vector<uint8_t> v;
        for (uint64_t s = First; s <= Last; ++s)
            for (size_t i = 0; i < 512; ++i) v.push_back(MediumByte(s, i));
        return v;
    }
};

TEST_F(ImageCreation, ImageIsTheSectorRange) {
    TFakeDevice d(6000);
    const std::string p = Dir + "/disk.img";
    ASSERT_TRUE(d.CreateImageFile(p, 100, 4300));
    EXPECT_EQ(FileBytes(p), Medium(100, 4300));
    // 100..4300 are 4201 sectors, moved as 2048 + 2048 + 105.
    EXPECT_EQ(d.Calls, (Calls{{100, 2048}, {2148, 2048}, {4196, 105}}));
    EXPECT_EQ(g.Status.Title, "Creating image file");
    EXPECT_EQ(g.View.Lines[0], "Please wait...");
    EXPECT_TRUE(g.View.BarVisible && g.Status.ShowTime && !g.View.AnimationVisible);
    EXPECT_EQ(g.Status.Total, 4201u);
    EXPECT_EQ(g.Status.UpdateInterval, 500u);
    EXPECT_EQ(g.Status.Position, 4201u);
    EXPECT_EQ(g.View.Hidden, 1);
    EXPECT_GE(g.Form.MessagePumps, 1);
    EXPECT_TRUE(g.Boxes.Texts.empty());
}

TEST_F(ImageCreation, ExistingFileIsOverwrittenOnlyOnYes) {
    TFakeDevice d(100);
    const std::string p = Dir + "/old.img";
    std::ofstream(p) << "keep me";
    g.Boxes.Answers = {IDNO};
    EXPECT_FALSE(d.CreateImageFile(p, 0, 9));
    EXPECT_EQ(g.Boxes.Texts.at(0), "Overwrite existing file " + p + "?");
    EXPECT_EQ(g.Boxes.FlagsSeen.at(0), unsigned{MB_YESNO | MB_ICONQUESTION});
    // The 7 bytes of "keep me" are still there, so the question comes before the file is emptied.
    EXPECT_EQ(FileBytes(p).size(), 7u);
    g.Boxes.Answers = {IDYES};
    EXPECT_TRUE(d.CreateImageFile(p, 0, 9));
    EXPECT_EQ(FileBytes(p), Medium(0, 9));
}

TEST_F(ImageCreation, CancelReadFailureAndCreateFailureReturnFalse) {
    TFakeDevice d(10000);
    g.Form.OnProcessMessages = [&] { g.Status.CancelBtnClick(); };  // the user cancels at the first refresh
    EXPECT_FALSE(d.CreateImageFile(Dir + "/cancel.img", 0, 9999));
    // The cancel takes effect after the first block, and the part written so far stays on disk.
    EXPECT_EQ(FileBytes(Dir + "/cancel.img").size(), 2048u * 512);
    EXPECT_EQ(g.View.Hidden, 1);

    // Left in place, the handler would cancel the next image before it reached the bad sector in
    // the second block, 2048..4095.
    g.Form.OnProcessMessages = nullptr;
    d.Bad = {3000};
    g.Retry.Answers = {Abort};
    EXPECT_FALSE(d.CreateImageFile(Dir + "/bad.img", 0, 9999));

    EXPECT_FALSE(d.CreateImageFile(Dir + "/no/such/folder.img", 0, 9));
    EXPECT_EQ(g.Boxes.Texts.back(), "Could not create file " + Dir + "/no/such/folder.img");
    EXPECT_EQ(g.Boxes.FlagsSeen.back(), unsigned{MB_ICONERROR});
    EXPECT_FALSE(d.CreateImageFile(Dir + "/reversed.img", 9, 0));
    EXPECT_FALSE(d.CreateImageFile(Dir + "/whole.img", 0, UINT64_MAX));  // ends at the device's end, no wrap
}

TEST_F(ImageCreation, WriteFailureIsReported) {
    TFakeDevice d(100);
    // A file-size limit of one block makes the second block's write fail.
    struct rlimit old {};
    ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &old), 0);
    // By default SIGXFSZ ends the process. Ignored, it lets the write fail with an error that the
    // code can report.
    auto* oldHandler = ::signal(SIGXFSZ, SIG_IGN);
    struct rlimit small = old;
    // Lowers just the soft limit: an ordinary process may raise that again afterwards, but not a
    // lowered hard limit.
    small.rlim_cur = 512;
    ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &small), 0);
    // The limit holds for the whole process, so it is put back before the checks, which may write
    // output of their own.
    const bool ok = d.CreateImageFile(Dir + "/limited.img", 0, 9);
    ::setrlimit(RLIMIT_FSIZE, &old);
    ::signal(SIGXFSZ, oldHandler);
    EXPECT_FALSE(ok);
    EXPECT_EQ(g.Boxes.Texts.back(), "Error writing to file " + Dir + "/limited.img");
}

TEST_F(ImageCreation, OnlyPlainFilesAreWritten) {
    TFakeDevice d(100);
    // With Yes ready for a question about overwriting, a refusal cannot come from the answer.
    g.Boxes.Answers = {IDYES, IDYES};
    // A device (the source itself could be named) and a link are refused before anything is written.
    EXPECT_FALSE(d.CreateImageFile("/dev/null", 0, 9));
    EXPECT_EQ(g.Boxes.Texts.back(), "Could not create file /dev/null");
    const std::string target = Dir + "/elsewhere.img";
    // The link points to a file that does not exist yet. Following it would create that file,
    // which the last check rules out.
    ASSERT_EQ(::symlink(target.c_str(), (Dir + "/link.img").c_str()), 0);
    EXPECT_FALSE(d.CreateImageFile(Dir + "/link.img", 0, 9));
    EXPECT_NE(::access(target.c_str(), F_OK), 0);
}

TEST_F(ImageCreation, TheSourceImageIsNeverItsOwnTarget) {
    // An image file opened as a device, imaged onto itself by each of its names.
    const std::string source = Dir + "/source.img";
    {
        // The inner scope closes the stream, so the data is on file before it is read back and
        // opened as a device.
        std::ofstream o(source, std::ios::binary);
        const std::vector<uint8_t> m = Medium(0, 63);
        o.write(reinterpret_cast<const char*>(m.data()), static_cast<std::streamsize>(m.size()));
    }
    const std::vector<uint8_t> before = FileBytes(source);
    // A hard link shares device and inode with the source but not its path, so comparing names
    // would miss it.
    ASSERT_EQ(::link(source.c_str(), (Dir + "/hard.img").c_str()), 0);
    ASSERT_EQ(::symlink(source.c_str(), (Dir + "/soft.img").c_str()), 0);
    TImageFileDevice d;
    d.BytesPerSec = 512;
    ASSERT_TRUE(d.OpenImageFile(source));
    // 64 sectors of 512 bytes, the 32768 bytes written above.
    ASSERT_EQ(d.TotalSec, 64u);
    for (const std::string& target : {source, Dir + "/hard.img", Dir + "/soft.img", Dir + "/./source.img"}) {
        SCOPED_TRACE(target);
        g.Boxes.Answers = {IDYES};  // "overwrite?" would be answered Yes: never asked that far
        EXPECT_FALSE(d.CreateImageFile(target, 0, 63));
        EXPECT_EQ(g.Boxes.Texts.back(), "Could not create file " + target);
        // Checked after each target, because merely opening the source for writing with truncation
        // would already have emptied it.
        EXPECT_EQ(FileBytes(source), before);
    }
    // Another file is written; a range past the device's last sector is refused before any file is made.
    EXPECT_TRUE(d.CreateImageFile(Dir + "/copy.img", 0, 63));
    EXPECT_EQ(FileBytes(Dir + "/copy.img"), before);
    EXPECT_FALSE(d.CreateImageFile(Dir + "/past.img", 60, 64));
    EXPECT_NE(::access((Dir + "/past.img").c_str(), F_OK), 0);
}

}  // namespace
}  // namespace rec
