// Wiping through a real FAT reader: a volume made by mkfs.fat and mtools is
// detected on a removable disk, and the test's own folder, holding the same
// files, stands in for the place the mount table names as its mount point.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>

#include "engine/devices/device_list.h"
#include "engine/devices/ldisk_io.h"
#include "engine/dialogs/wipe_report.h"
#include "engine/drives/drive_list.h"
#include "engine/model/custom_drive.h"
#include "engine/model/tree_view.h"
#include "foundation/testing_temp_dir.h"
#include "tests/fixtures/fake_block_tree.h"
#include "tests/fixtures/fake_device.h"
#include "tests/fixtures/partitioned_image.h"

namespace rec {
namespace {

namespace fs = std::filesystem;

// Reads the whole file in binary mode, so the comparisons below are byte for byte. A path that
// cannot be opened gives an empty string.
std::string Bytes(const std::string& Path) {
    std::ifstream in(Path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// Searches one level of the folder by exact name, reading its children first if that has not
// happened yet. The result still belongs to Folder, and null means no child has that name.
TCustomItem* Child(TCustomDirectory& Folder, const std::string& Name) {
    if (!Folder.ChildrenRead()) Folder.ReadChildren();
    for (auto& c : *Folder.Children)
        if (c->GetName() == Name) return c.get();
    return nullptr;
}

TEST(VolumeWipe, TheFatReadersNamesLeadToExactlyTheChosenFiles) {
    testing::TDeviceGlobals g;
    test_support::TTempDir dir;
    // "Report 2021.txt" has a blank and more than eight characters before its dot, so it depends
    // on a long name. The 3000 and 5000 byte files each span several 512-byte sectors.
    const std::map<std::string, std::string> files = {{"keep.txt", "keep"},
                                                      {"Docs/Report 2021.txt", std::string(3000, 'r')},
                                                      {"Docs/sub/deep.bin", std::string(5000, 'd')},
                                                      {"Docs/note.txt", "note"},
                                                      {"Other/x.txt", "x"}};
    const std::string image = dir / "stick.img";
    ASSERT_TRUE(testing::NewDiskImage(image, 4096));
    ASSERT_EQ(testing::AddFatVolume(image, 0, 4096, 12, "STICK", files), "");
    const std::string mount = dir / "mnt";
    // The same tree is written below the mount folder, which gives the wipe real files to remove.
    // Parent folders come first because ofstream does not create them.
    for (const auto& [path, content] : files) {
        fs::create_directories(fs::path(mount + "/" + path).parent_path());
        std::ofstream(mount + "/" + path, std::ios::binary) << content;
    }
    testing::TFakeBlockTree t;
    t.AddDisk("sdb", 4096, true, 512, "8:16");
    fs::copy_file(image, t.Dev() + "/sdb", fs::copy_options::overwrite_existing);
    // The mount line repeats the 8:16 given to the disk sdb above, which ties the mount folder to
    // that device.
    t.WriteMountInfo("30 1 8:16 / " + mount + " rw - vfat /dev/sdb rw\n");
    TLDiskIO ldisk(t.Sys(), t.Dev(), t.MountInfoPath());
    LDiskIO = &ldisk;
    TWipeform report;
    Wipeform = &report;
    // The two globals point at locals of this test. The guard clears them even when an ASSERT
    // returns early, and being declared after ldisk and report it runs before those are destroyed.
    struct TReset {
        ~TReset() {
            LDiskIO = nullptr;
            Wipeform = nullptr;
        }
    } reset;

    TDeviceList machine;
    ASSERT_TRUE(machine.DetectDevices(false));
    ASSERT_EQ(machine.Count(), 1);
    // Declared after machine, so the drives are destroyed before the device they were detected on.
    TDriveList drives;
    drives.DetectDrives(machine.Items(0));
    ASSERT_EQ(drives.Count(), 1);
    TCustomDrive& drive = *drives.Items(0);
    ASSERT_TRUE(drive.Root);
    auto* docs = Child(*drive.Root, "Docs") ? Child(*drive.Root, "Docs")->AsDirectory() : nullptr;
    ASSERT_NE(docs, nullptr);
    TCustomItem* reportFile = Child(*docs, "Report 2021.txt");
    TCustomItem* sub = Child(*docs, "sub");
    ASSERT_NE(reportFile, nullptr);
    ASSERT_NE(sub, nullptr);

    TTreeViewDouble list;
    // One file and one folder are selected, which covers both removing a single file and removing
    // a folder with its contents.
    for (TCustomItem* i : {reportFile, sub}) list.Selection.push_back(list.AddChild(nullptr, i->GetName(), i));
    EXPECT_TRUE(drive.WipeTreeItems(list)) << ::testing::PrintToString(report.Lines);
    EXPECT_FALSE(fs::exists(mount + "/Docs/Report 2021.txt"));
    EXPECT_FALSE(fs::exists(mount + "/Docs/sub"));
    // note.txt lies in the same folder as both wiped items, so its survival shows that the wipe
    // kept to the selection.
    EXPECT_EQ(Bytes(mount + "/Docs/note.txt"), "note");
    EXPECT_EQ(Bytes(mount + "/keep.txt"), "keep");
    EXPECT_EQ(Bytes(mount + "/Other/x.txt"), "x");
    EXPECT_EQ(report.Lines.back(), "Wipe successfully finished");
    // The volume's device itself is never written.
    EXPECT_EQ(Bytes(t.Dev() + "/sdb"), Bytes(image));
}

}  // namespace
}  // namespace rec
