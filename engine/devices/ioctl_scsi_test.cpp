/*
 * Runs TIoctlScsi against a fake drive that records each command and can limit the transfer size,
 * fail a chosen command or report a residue and a host status. The tests compare exact command
 * bytes, the splitting of long reads, and what the caller's buffer holds after a failure. Each
 * test gets a fresh fixture with the buffer and the fake drive already attached.
 */
#include "engine/devices/ioctl_scsi.h"

#include <gtest/gtest.h>
#include <memory>
#include <vector>

#include "tests/fixtures/fake_scsi_drive.h"

namespace rec {
namespace {

using Bytes = std::vector<uint8_t>;

// S keeps plain pointers to Drive and Buf. It is declared last and therefore destroyed first, so
// it never outlives them.
class Scsi : public ::testing::Test {
protected:
    testing::TFakeScsiDrive Drive;
    std::unique_ptr<uint8_t[]> Buf = std::make_unique<uint8_t[]>(2097152);
    TIoctlScsi S;
    void SetUp() override {
        // 2097152 is 512 * 4096, so the size is accepted, and the small reads below fit in one
        // command unless a test lowers the limit.
        ASSERT_TRUE(S.SetAlignedDataBuf(Buf.get(), 2097152));
        S.DeviceHandle = &Drive;
    }
};

TEST_F(Scsi, CommandBytesAndLengths) {
    Bytes data(3 * 2352);
    ASSERT_TRUE(S.readSectors(data.data(), 0x01020304, 3));
    ASSERT_TRUE(S.readAudioCDSectors(data.data(), 16, 2));
    uint32_t last = 0, block = 0;
    ASSERT_TRUE(S.readCapacity(last, block));
    std::array<uint8_t, 804> toc;
    std::array<uint8_t, 1104> full;
    ASSERT_TRUE(S.readTOC(toc));
    ASSERT_TRUE(S.readTOCFull(full));
    // Each row is command block, length and timeout. The address 0x01020304 has four different
    // bytes, so a wrong byte order would show. The allocation lengths are 804 = 0x0324 and 1104 =
    // 0x0450.
    const std::vector<testing::TFakeScsiDrive::TCommand> want = {
        {{0xA8, 0, 1, 2, 3, 4, 0, 0, 0, 3, 0, 0}, 3 * 2048, 10000},
        {{0xBE, 0, 0, 0, 0, 16, 0, 0, 2, 0x10, 0, 0}, 2 * 2352, 10000},
        {{0x25, 0, 0, 0, 0, 0, 0, 0, 0, 0}, 8, 1000},
        {{0x43, 0, 0, 0, 0, 0, 0, 0x03, 0x24, 0}, 804, 10000},
        {{0x43, 0, 2, 0, 0, 0, 0, 0x04, 0x50, 0}, 1104, 10000},
    };
    // This must stop the test on a mismatch, because the loop below indexes both lists by the same
    // count.
    ASSERT_EQ(Drive.Commands.size(), want.size());
    for (size_t i = 0; i < want.size(); ++i) {
        EXPECT_EQ(Drive.Commands[i].Cdb, want[i].Cdb) << i;
        EXPECT_EQ(Drive.Commands[i].Length, want[i].Length) << i;
        EXPECT_EQ(Drive.Commands[i].TimeoutMs, want[i].TimeoutMs) << i;
    }
    EXPECT_EQ(last, 359999u);
    EXPECT_EQ(block, 2048u);
    EXPECT_EQ(toc[0], 0x40);
    EXPECT_EQ(toc[20], 0);  // zeroed before the shorter answer
    EXPECT_EQ(full[0], 0x42);
}

TEST_F(Scsi, BufferMustBeWholePages) {
    TIoctlScsi t;
    EXPECT_FALSE(t.SetAlignedDataBuf(Buf.get(), 4095));
    EXPECT_FALSE(t.SetAlignedDataBuf(nullptr, 4096));
    EXPECT_FALSE(t.SetAlignedDataBuf(Buf.get(), 0));
    Bytes data(2048);
    // With a drive attached, the missing buffer is the only reason left for the read to fail.
    t.DeviceHandle = &Drive;
    EXPECT_FALSE(t.readSectors(data.data(), 0, 1));  // no buffer set
    EXPECT_TRUE(Drive.Commands.empty());
}

TEST_F(Scsi, TransferLimitSetsSectorsPerCommand) {
    struct {
        uint32_t Limit;
        bool Audio;
        uint32_t Count;
        std::vector<uint32_t> PerCommand;
    } cases[] = {
        {65536, false, 70, {32, 32, 6}},
        {65536, true, 30, {27, 3}},
        {1024, false, 3, {1, 1, 1}},  // below one sector: still one sector per command
        {0, false, 5, {5}},          // unknown limit: the whole buffer
    };
    for (const auto& c : cases) {
        Drive.Commands.clear();
        Drive.MaxTransfer = c.Limit;
        // Adjusting only lowers the size, so it is restored for each case. Otherwise the last case
        // would inherit 1024 and send five commands instead of one.
        S.AlignedBufSize = 2097152;
        S.adjustSCSIBufToDeviceCapabilities();
        Bytes data(c.Count * 2352);
        const bool ok = c.Audio ? S.readAudioCDSectors(data.data(), 100, c.Count) : S.readSectors(data.data(), 100, c.Count);
        EXPECT_TRUE(ok) << c.Limit;
        std::vector<uint32_t> got;
        // The sector count starts at byte 6 in both commands but is three bytes long in READ CD
        // and four in READ(12).
        for (auto& cmd : Drive.Commands) got.push_back(testing::TFakeScsiDrive::Be(&cmd.Cdb[6], c.Audio ? 3 : 4));
        EXPECT_EQ(got, c.PerCommand) << c.Limit;
        const uint32_t size = c.Audio ? 2352 : 2048;
        // Checking the last sector shows that both the address and the output position advanced
        // across the commands.
        EXPECT_EQ(data[(c.Count - 1) * size + 7], testing::DiscByte(100 + c.Count - 1, 7)) << c.Limit;
    }
}

TEST_F(Scsi, FailedThirdCommandKeepsTheFirstTwo) {
    Drive.MaxTransfer = 65536;
    S.adjustSCSIBufToDeviceCapabilities();
    Drive.FailCommand = 3;
    Bytes data(100 * 2048, 0xEE);
    // At 32 sectors per command, the two good commands deliver sectors 0 to 63. The 0xEE fill
    // shows that sector 64 was not touched.
    EXPECT_FALSE(S.readSectors(data.data(), 0, 100));
    EXPECT_EQ(Drive.Commands.size(), 3u);
    EXPECT_EQ(data[63 * 2048 + 5], testing::DiscByte(63, 5));
    EXPECT_EQ(data[64 * 2048], 0xEE);
}

TEST_F(Scsi, ShortOrFailedTransfersAreFailures) {
    Bytes data(4 * 2048);
    Drive.Resid = 2048;
    // A residue of 2048 leaves only 6144 of the 8192 bytes delivered. For the capacity query
    // below, it even exceeds the 8 bytes asked for.
    EXPECT_FALSE(S.readSectors(data.data(), 0, 4));
    uint32_t last = 0, block = 0;
    EXPECT_FALSE(S.readCapacity(last, block));
    Drive.Resid = 0;
    Drive.HostStatus = 7;
    EXPECT_FALSE(S.readSectors(data.data(), 0, 4));
    EXPECT_FALSE(S.readAudioCDSectors(data.data(), 0, 1));
    Drive.HostStatus = 0;
    // UINT32_MAX - LBA is 0 here, less than the two sectors asked for, so the read is refused
    // before a command is sent.
    EXPECT_FALSE(S.readSectors(data.data(), 0xFFFFFFFF, 2));  // past the 32-bit address range
    S.DeviceHandle = nullptr;
    EXPECT_FALSE(S.readSectors(data.data(), 0, 1));
    EXPECT_FALSE(S.readCapacity(last, block));
}

}  // namespace
}  // namespace rec
