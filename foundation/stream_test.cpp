#include "foundation/stream.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <fstream>
#include <iterator>
#include <random>

#include "foundation/testing_temp_dir.h"

namespace rec {
namespace {

using test_support::TTempDir;

std::vector<uint8_t> FileBytes(const std::string& Path) {
    std::ifstream in(Path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// A file stream and a memory stream given the same mixed reads, writes, seeks
// and size changes answer alike and end with the same bytes: sizes around the
// buffer's, seeks inside and outside what is held, reads past the end.
TEST(FileStream, BehavesAsAMemoryStreamUnderMixedUse) {
    TTempDir dir;
    const std::string path = dir / "mixed.bin";
    std::mt19937 rng(7);
    const int64_t buf = static_cast<int64_t>(TFileStream::BufferBytes);
    const int64_t sizes[] = {1, 2, 4, 8, 16, 100, buf - 1, buf, buf + 1, 3 * buf};
    for (int round = 0; round < 4; ++round) {
        TFileStream file(path, fmCreate);
        TMemoryStream mem;
        for (int step = 0; step < 3000; ++step) {
            const int64_t count = rng() % 4 ? 1 + static_cast<int64_t>(rng() % 40) : sizes[rng() % std::size(sizes)];
            switch (rng() % 8) {
                case 0:
                case 1:
                case 2: {
                    std::vector<uint8_t> data(static_cast<size_t>(count));
                    for (auto& b : data) b = static_cast<uint8_t>(rng());
                    ASSERT_EQ(file.Write(data.data(), count), mem.Write(data.data(), count)) << step;
                    break;
                }
                case 3:
                case 4: {
                    std::vector<uint8_t> a(static_cast<size_t>(count)), b(static_cast<size_t>(count));
                    ASSERT_EQ(file.Read(a.data(), count), mem.Read(b.data(), count)) << step;
                    ASSERT_EQ(a, b) << step;
                    break;
                }
                case 5: {
                    // Anywhere, or at the end give or take a byte or two.
                    const int64_t size = mem.Size();
                    const int64_t near = size + static_cast<int64_t>(rng() % 5) - 2;
                    const int64_t to = rng() % 2 ? static_cast<int64_t>(rng() % static_cast<uint64_t>(size + 10))
                                                 : std::max<int64_t>(0, near);
                    ASSERT_EQ(file.Seek(to, TSeekOrigin::soBeginning), mem.Seek(to, TSeekOrigin::soBeginning));
                    break;
                }
                case 6: {
                    const int64_t by = static_cast<int64_t>(rng() % 64) - 32;
                    if (mem.Position() + by < 0) break;
                    ASSERT_EQ(file.Seek(by, TSeekOrigin::soCurrent), mem.Seek(by, TSeekOrigin::soCurrent));
                    break;
                }
                default:
                    if (rng() % 50 == 0) {
                        const int64_t to = mem.Size() / 2;
                        file.SetSize(to);
                        mem.SetSize(to);
                        const int64_t at = std::min(mem.Position(), to);
                        file.SetPosition(at);
                        mem.SetPosition(at);
                    } else if (count / 2 <= mem.Size()) {
                        ASSERT_EQ(file.Seek(-count / 2, TSeekOrigin::soEnd), mem.Seek(-count / 2, TSeekOrigin::soEnd));
                    }
                    break;
            }
            ASSERT_EQ(file.Position(), mem.Position()) << step;
            ASSERT_EQ(file.Size(), mem.Size()) << step;
        }
        file.Flush();
        EXPECT_EQ(FileBytes(path), mem.Data()) << round;
    }
}

// Bytes written in small pieces reach the file when the stream is flushed or
// closed, and a stream opened for reading sees what was written.
TEST(FileStream, SmallWritesReachTheFile) {
    TTempDir dir;
    const std::string path = dir / "small.bin";
    std::vector<uint8_t> expected;
    {
        TFileStream out(path, fmCreate);
        for (uint32_t i = 0; i < 50000; ++i) {
            const uint8_t b[3] = {static_cast<uint8_t>(i), static_cast<uint8_t>(i >> 8), 0x5A};
            out.WriteBuffer(b, 3);
            expected.insert(expected.end(), b, b + 3);
        }
        out.Flush();
        EXPECT_EQ(FileBytes(path), expected);
        out.WriteBuffer("tail", 4);
    }
    expected.insert(expected.end(), {'t', 'a', 'i', 'l'});
    EXPECT_EQ(FileBytes(path), expected);
    TFileStream in(path, fmOpenRead);
    std::vector<uint8_t> back(expected.size());
    for (size_t at = 0; at < back.size(); at += 7)
        in.ReadBuffer(back.data() + at, static_cast<int64_t>(std::min<size_t>(7, back.size() - at)));
    EXPECT_EQ(back, expected);
    uint8_t more = 0;
    EXPECT_EQ(in.Read(&more, 1), 0);
    EXPECT_THROW(in.ReadBuffer(&more, 1), EReadError);
}

// The read and write system calls this process has made so far (-1 where the
// system does not count them).
std::pair<int64_t, int64_t> SystemCalls() {
    std::ifstream in("/proc/self/io");
    std::string key;
    int64_t value = 0, reads = -1, writes = -1;
    while (in >> key >> value) {
        if (key == "syscr:") reads = value;
        if (key == "syscw:") writes = value;
    }
    return {reads, writes};
}

// Records of many small fields cost a system call per buffer, not per field.
TEST(FileStream, SmallFieldsShareSystemCalls) {
    if (SystemCalls().first < 0) GTEST_SKIP() << "no system-call counts";
    TTempDir dir;
    const std::string path = dir / "fields.bin";
    constexpr int Fields = 100000;  // 1.2 MB in fields of 2, 4 and 6 bytes
    const int64_t bound = 2 * (Fields * 12 / static_cast<int64_t>(TFileStream::BufferBytes)) + 10;
    const uint8_t bytes[6] = {1, 2, 3, 4, 5, 6};
    auto [reads0, writes0] = SystemCalls();
    {
        TFileStream out(path, fmCreate);
        for (int i = 0; i < Fields; ++i) {
            out.WriteBuffer(bytes, 2);
            out.WriteBuffer(bytes, 4);
            out.WriteBuffer(bytes, 6);
            if (i % 1000 == 0) {
                EXPECT_EQ(out.Position(), int64_t{i} * 12 + 12);
            }
        }
        out.Flush();
    }
    auto [reads1, writes1] = SystemCalls();
    EXPECT_LT(writes1 - writes0, bound);
    {
        TFileStream in(path, fmOpenRead);
        uint8_t b[6];
        for (int i = 0; i < Fields; ++i) {
            in.ReadBuffer(b, 2);
            in.ReadBuffer(b, 4);
            in.ReadBuffer(b, 6);
            ASSERT_EQ(b[5], 6);
            if (i % 1000 == 0) {
                EXPECT_EQ(in.Position(), int64_t{i} * 12 + 12);
                EXPECT_EQ(in.Size(), int64_t{Fields} * 12);
            }
        }
    }
    auto [reads2, writes2] = SystemCalls();
    EXPECT_LT(reads2 - reads1, bound);
}

// A write the file refuses is reported: by the flush when the bytes were held,
// at once when they were too many to hold.
TEST(FileStream, FailedWritesRaise) {
    if (::access("/dev/full", W_OK) != 0) GTEST_SKIP() << "no /dev/full";
    {
        TFileStream full("/dev/full", fmOpenWrite);
        full.WriteBuffer("abc", 3);
        EXPECT_THROW(full.Flush(), EWriteError);
        full.Flush();  // given up once, not again
    }
    TFileStream full("/dev/full", fmOpenWrite);
    const std::vector<uint8_t> big(TFileStream::BufferBytes * 2);
    EXPECT_THROW(full.WriteBuffer(big.data(), static_cast<int64_t>(big.size())), EWriteError);
}

}  // namespace
}  // namespace rec
