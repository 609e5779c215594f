/*
 * Checks the system facts mainly on prepared input: a processor table as text, a fake block-device
 * tree, a hand-made environment and a table of permission cases. Where the running machine is
 * asked, only loose bounds are expected, because its values differ from host to host.
 */
#include "platform/os/system_info.h"

#include <gtest/gtest.h>

#include "tests/fixtures/fake_block_tree.h"

namespace rec::os {
namespace {

TEST(SystemInfo, ProcessorTableGivesNameIdentifierAndSpeed) {
    // The second block carries different values, so a leak from it would show as "Other", "second"
    // or 900 MHz.
    const std::string table =
        "processor\t: 0\nvendor_id\t: GenuineIntel\ncpu family\t: 6\nmodel\t\t: 142\n"
        "model name\t: Intel(R) Core(TM) i5-8250U CPU @ 1.60GHz\nstepping\t: 10\ncpu MHz\t\t: 1800.000\n\n"
        "processor\t: 1\nvendor_id\t: Other\nmodel name\t: second\ncpu MHz\t\t: 900.0\n";
    const TProcessorInfo p = ParseCpuInfo(table);
    EXPECT_EQ(p.Count, 2);
    EXPECT_EQ(p.Name, "Intel(R) Core(TM) i5-8250U CPU @ 1.60GHz");
    EXPECT_EQ(p.Identifier, "GenuineIntel Family 6 Model 142 Stepping 10");
    EXPECT_DOUBLE_EQ(p.SpeedHz, 1.8e9);
    // A table without those lines (other architectures): nothing invented.
    const TProcessorInfo arm = ParseCpuInfo("processor\t: 0\nBogoMIPS\t: 48.00\ncpu MHz : nonsense\n");
    EXPECT_EQ(arm.Count, 1);
    EXPECT_EQ(arm.Name, "");
    EXPECT_EQ(arm.Identifier, "");
    // strtod finds no number in "nonsense" and gives 0, the value for an unknown speed.
    EXPECT_EQ(arm.SpeedHz, 0);
    // 1e300 MHz becomes 1e306 Hz, which is finite but beyond the accepted 1e12.
    EXPECT_EQ(ParseCpuInfo("cpu MHz : 1e300\n").SpeedHz, 0);
    // The running system answers something sane.
    EXPECT_GE(GetProcessorInfo().Count, 1);
    EXPECT_GT(GetMemoryInfo().PhysicalBytes, 1ull << 20);
    EXPECT_EQ(GetKernelInfo().System, "Linux");
}

// Optical and removable drives have no file system or size on the page;
// sizes beyond 4 GiB keep every byte.
TEST(SystemInfo, DriveRowsByKind) {
    testing::TFakeBlockTree t;
    t.AddDisk("sda", 20000000, false, 512, "8:0", false);
    t.AddPartition("sda", "sda1", 1, 2048, 1024000, "8:1");
    t.AddPartition("sda", "sda2", 2, 1026048, 12000000, "8:2");
    t.AddDisk("sdb", 4096, true, 512, "8:16", false);
    t.AddDisk("sr0", 700000, true, 2048, "11:0", false);
    // Only sda1 has a line in the mount table, so sda2 must take its size from the tree.
    const auto rows = GetDriveRows(t.Sys(), "36 35 8:1 / / rw,relatime - ext4 /dev/sda1 rw\n");
    // The disk sda is represented by its two partitions and gets no row itself; sdb and sr0 have
    // no partitions and stand for themselves.
    ASSERT_EQ(rows.size(), 4u);
    EXPECT_EQ(rows[0].Name, "sda1 /");
    EXPECT_EQ(rows[0].FileSystem, "ext4");
    // The mount point "/" is that of the machine running the test, so its exact size cannot be
    // foretold.
    ASSERT_TRUE(rows[0].TotalBytes);  // statvfs of the real root
    EXPECT_GT(*rows[0].TotalBytes, 0u);
    EXPECT_EQ(rows[1].Name, "sda2");
    EXPECT_EQ(rows[1].FileSystem, "");
    // 12000000 sectors are 6144000000 bytes, more than the 4294967296 at which 32 bits wrap.
    EXPECT_EQ(rows[1].TotalBytes, std::optional<uint64_t>(12000000ull * 512));  // above 32 bits
    EXPECT_EQ(rows[2].Type, TDriveType::Removable);
    // This tests that no size is given, which is different from a size of zero.
    EXPECT_FALSE(rows[2].TotalBytes);
    EXPECT_EQ(rows[3].Name, "sr0");
    EXPECT_EQ(rows[3].Type, TDriveType::CdRom);
    EXPECT_EQ(rows[3].FileSystem, "");
    EXPECT_FALSE(rows[3].TotalBytes);
}

TEST(SystemInfo, EnvironmentSplitsAtTheFirstEquals) {
    // "=C:=C:\x" has its first "=" at position 0 and so gets an empty name. "EMPTY=" and
    // "NOEQUALS" both end with an empty value and can no longer be told apart.
    char a[] = "PATH=/bin:/usr/bin", b[] = "=C:=C:\\x", c[] = "EMPTY=", d[] = "NOEQUALS", e[] = "X=a=b";
    char* env[] = {a, b, c, d, e, nullptr};
    using P = std::pair<std::string, std::string>;
    EXPECT_EQ(SplitEnvironment(env), (std::vector<P>{{"PATH", "/bin:/usr/bin"},
                                                     {"", "C:=C:\\x"},
                                                     {"EMPTY", ""},
                                                     {"NOEQUALS", ""},
                                                     {"X", "a=b"}}));
}

TEST(SystemInfo, AdministratorMayReadTheDisks) {
    struct Case {
        unsigned Uid;
        std::vector<unsigned> Groups, DiskGroups;
        bool CanOpen, Want;
    } cases[] = {
        {0, {}, {}, false, true},           // the superuser
        {1000, {1000, 6}, {6}, false, true},  // in the disks' group
        {1000, {1000}, {6}, false, false},
        {1000, {1000}, {6}, true, true},     // a disk opened for reading (a granted device)
        {1000, {0}, {0}, false, false},      // group root alone is no licence
    };
    for (const Case& c : cases)
        EXPECT_EQ(IsAdminFrom(c.Uid, c.Groups, c.DiskGroups, c.CanOpen), c.Want) << c.Uid << " " << c.CanOpen;
    // Only for the superuser is the answer the same on every machine; for others it depends on the
    // local disks and groups.
    if (::geteuid() == 0) {
        EXPECT_TRUE(IsAdmin());
    }
}

}  // namespace
}  // namespace rec::os
