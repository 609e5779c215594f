/*
 * Runs real child processes through RunInChild and checks how each kind of ending is reported,
 * then feeds hand-made bytes straight to ParseChildRecords. The process tests use small limits so
 * that the runaway cases end soon. The parser test needs no child, which lets it try a cut at
 * every position of a record.
 */
#include "mailreader/isolated_child.h"

#include <gtest/gtest.h>
#include <sys/mman.h>
#include <unistd.h>

#include <csignal>
#include <cstdlib>

namespace rec::mail {
namespace {

TEST(IsolatedChildTest, RecordsComeBackFromAFinishedChild) {
    TChildResult result = RunInChild([](TChildWriter& out) {
        // The field with a leading zero byte shows that lengths, not terminators, delimit fields;
        // 1 << 40 needs more than 32 bits.
        return out.Write(1, {"one", std::string("\0two", 4)}) && out.Write(2, {}) && out.Write(3, {NumberField(1ull << 40)});
    });
    EXPECT_EQ(result.End, TChildEnd::Finished);
    ASSERT_EQ(result.Records.size(), 3u);
    EXPECT_EQ(result.Records[0].Kind, 1);
    EXPECT_EQ(result.Records[0].Fields, (std::vector<std::string>{"one", std::string("\0two", 4)}));
    EXPECT_TRUE(result.Records[1].Fields.empty());
    EXPECT_EQ(FieldNumber(result.Records[2].Fields[0]), std::optional<uint64_t>(1ull << 40));
    EXPECT_EQ(FieldNumber("short"), std::nullopt);
}

TEST(IsolatedChildTest, AChildThatDoesNotFinishIsAFailure) {
    struct Case {
        const char* Name;
        std::function<bool(TChildWriter&)> Work;
        TChildEnd End;
    };
    TChildLimits limits;
    limits.Seconds = 2;
    // Each endless record takes 5 + 4 + 65536 = 65545 bytes, so at most 15 whole ones fit into
    // this 1 MiB.
    limits.MaxOutput = 1 << 20;
    // The first case negates a successful Write, so the work returns false. The exit(0) case fails
    // because the child's exit handler turns status 0 into 1.
    const Case cases[] = {
        {"work gives up", [](TChildWriter& out) { return !out.Write(1, {"partial"}); }, TChildEnd::Failed},
        {"a library exits with 0", [](TChildWriter& out) { out.Write(1, {"partial"}); std::exit(0); return true; }, TChildEnd::Failed},
        {"a library exits with 1", [](TChildWriter&) { std::exit(1); return true; }, TChildEnd::Failed},
        {"killed by a signal", [](TChildWriter&) { std::raise(SIGKILL); return true; }, TChildEnd::Failed},
        {"hangs", [](TChildWriter&) { pause(); return true; }, TChildEnd::TimedOut},
        {"writes without end", [](TChildWriter& out) { while (out.Write(1, {std::string(65536, 'x')})) {} return true; },
         TChildEnd::TooLarge},
    };
    for (const Case& c : cases) {
        TChildResult result = RunInChild(c.Work, limits);
        EXPECT_EQ(result.End, c.End) << c.Name;
        for (const TChildRecord& record : result.Records) EXPECT_EQ(record.Kind, 1) << c.Name;  // no end mark
    }
}

// The cap is on what the child adds: a parent that already maps more than
// the cap (a desktop program can) still gets work done, and a child that
// adds more than the cap fails.
TEST(IsolatedChildTest, MemoryCapCountsOnlyWhatTheChildAdds) {
    // PROT_NONE with MAP_NORESERVE takes up 3 GiB of address space without using memory, and the
    // forked child inherits it. A cap of 256 MiB on the total would refuse even the 64 MiB request
    // below.
    const size_t reserved = size_t{3} << 30;
    void* parentMap = mmap(nullptr, reserved, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
    ASSERT_NE(parentMap, MAP_FAILED);
    TChildLimits limits;
    limits.MemoryBytes = size_t{256} << 20;
    auto allocate = [](size_t bytes) {
        return [bytes](TChildWriter& out) {
            void* p = mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
            if (p == MAP_FAILED) return false;
            // The volatile write keeps the compiler from dropping the access to the mapping's last
            // byte.
            static_cast<volatile char*>(p)[bytes - 1] = 1;
            return out.Write(1, {"mapped"});
        };
    };
    EXPECT_EQ(RunInChild(allocate(size_t{64} << 20), limits).End, TChildEnd::Finished);
    EXPECT_EQ(RunInChild(allocate(size_t{512} << 20), limits).End, TChildEnd::Failed);
    munmap(parentMap, reserved);
}

TEST(IsolatedChildTest, DamagedRecordsEndTheList) {
    // Kind 1, one field, length 2, then the text: 5 + 4 + 2 = 11 bytes. The literal is split
    // before "ab" because those letters would otherwise be read as digits of the hex escape.
    const std::string one("\x01\x01\x00\x00\x00\x02\x00\x00\x00" "ab", 11);
    bool complete = false;
    EXPECT_EQ(ParseChildRecords(one + one, &complete).size(), 2u);
    EXPECT_TRUE(complete);
    // Cut 0 appends nothing and stays complete; cuts 1 to 10 stop inside the second record, which
    // costs that record but not the first.
    for (size_t cut = 0; cut < one.size(); ++cut) {
        std::vector<TChildRecord> records = ParseChildRecords(one + one.substr(0, cut), &complete);
        EXPECT_EQ(records.size(), 1u) << cut;
        EXPECT_EQ(complete, cut == 0) << cut;
    }
    // A count or length far beyond the bytes that follow is refused.
    EXPECT_TRUE(ParseChildRecords(std::string("\x01\xff\xff\xff\xff", 5), &complete).empty());
    EXPECT_FALSE(complete);
    // The count of 1 is plausible here, but the length claims 0x7fffffff bytes where 2 are left.
    EXPECT_TRUE(ParseChildRecords(std::string("\x01\x01\x00\x00\x00\xff\xff\xff\x7f" "ab", 11), &complete).empty());
    EXPECT_FALSE(complete);
}

}  // namespace
}  // namespace rec::mail
