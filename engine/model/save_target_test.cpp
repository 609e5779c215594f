// The shared save pieces: the same-device test, the mail reader's argument
// vector, and save-and-view into the private temporary folder.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>

#include <filesystem>
#include <fstream>

#include "engine/model/custom_drive.h"
#include "engine/model/mail_reader_start.h"
#include "engine/model/save_target.h"
#include "foundation/message_box.h"
#include "foundation/testing_temp_dir.h"
#include "platform/os/process.h"
#include "platform/os/temp_folder.h"

namespace rec {
namespace {

// A file whose data is Data; a failing one makes no target.
class TDataFile : public TCustomFile {
public:
    std::string GetFileListLine() override { return GetName(); }
    void UpdateTreeItem(TTreeNode&) override {}
    std::unique_ptr<TStream> CreateStream(bool) override { return nullptr; }
    // With Fail set the method returns before a TSaveTarget exists, so a failed save leaves
    // nothing on disk. Otherwise the name and data go through Create and Write as in a real save,
    // including the cleaning of the name.
    bool SaveTo(const std::string& TargetFolder) override {
        if (Fail) return false;
        TSaveTarget out;
        return out.Create(TargetFolder, GetName(), false) &&
               out.Write(reinterpret_cast<const uint8_t*>(Data.data()), Data.size());
    }
    std::string Data;
    bool Fail = false;
};

class TNoDrive : public TCustomDrive {
public:
    std::string GetFileListHeader() override { return {}; }
    bool ReadSec(uint32_t, void*, bool, uint64_t) override { return false; }
    bool MountDrive(bool, bool) override { return false; }
    void AddDriveToTreeLeft() override {}
    void AddTreeHeaderSections(TTreeView&) override {}
    void CreateRootItems() override {}
};

// The first list mixes an unrelated number with the folder's own, so one match among several has
// to be enough. A list without the folder's device, or an empty one, must not match.
TEST(SaveTarget, TargetOnTheSourceDeviceIsRecognised) {
    test_support::TTempDir dir;
    struct stat st{};
    ASSERT_EQ(::stat(dir.Path().c_str(), &st), 0);
    EXPECT_TRUE(TargetOnDevices(dir.Path(), {makedev(4000, 1), st.st_dev}));
    EXPECT_FALSE(TargetOnDevices(dir.Path(), {makedev(4000, 1)}));
    EXPECT_FALSE(TargetOnDevices(dir.Path(), {}));
    // Image files lie on no device of their own.
    EXPECT_TRUE(SourceDeviceNumbers(nullptr).empty());
}

// Each option and each value is its own element, so a path with a space and quotes arrives
// unchanged and needs no escaping.
TEST(SaveTarget, MailReaderGetsOneArgumentPerOption) {
    EXPECT_EQ(MailReaderArguments("/opt/p/velmora", "/t/My \"box\".dbx", false, "en"),
              (std::vector<std::string>{"/opt/p/velmora", "-lang", "en", "-mailbox", "/t/My \"box\".dbx"}));
    EXPECT_EQ(MailReaderArguments("v", "Inbox.dbx", true, "de"),
              (std::vector<std::string>{"v", "-showremovableonly", "-lang", "de", "-mailbox", "Inbox.dbx"}));
}

TEST(SaveTarget, SaveAndViewGivesThePathOnlyWhenSaved) {
    const std::string opener = os::DesktopOpener();
    // The command true exits at once, so the test opens no viewer. The opener is process-wide and
    // is put back at the end.
    os::SetDesktopOpener("true");
    // Message boxes are answered with IDNO, so no dialog can hold up the test.
    SetMessageBoxHandler([](const std::string&, const std::string&, unsigned) { return IDNO; });
    TNoDrive drive;
    TDataFile f;
    f.SetName("../view me.txt");
    f.Data = "shown";
    f.Size = f.Data.size();
    const std::string path = drive.SaveAndView(f);
    const std::string temp = os::PrivateTempFolder();
    ASSERT_FALSE(path.empty());
    // The slash in "../view me.txt" becomes an underscore, giving ".._view me.txt": the name stays
    // one component and cannot climb out of the temporary folder.
    EXPECT_EQ(path, temp + "/.._view me.txt");
    std::ifstream in(path);
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), "shown");

    f.SetName("fails.txt");
    f.Fail = true;
    EXPECT_EQ(drive.SaveAndView(f), "");
    EXPECT_FALSE(std::filesystem::exists(temp + "/fails.txt"));
    SetMessageBoxHandler(nullptr);
    os::SetDesktopOpener(opener);
    // Saving leaves counts and folder records in the global context; a fresh one keeps them from
    // other tests.
    SaveContext = TSaveContext();
}

}  // namespace
}  // namespace rec
