/*
 * Runs TRegistry against real files, with a fixture that points both configuration variables at a
 * folder named for the test, away from the user's settings. User values are written through one
 * object and read through a second one, which shows that they went through the file. The machine's
 * part is laid down as text before the registry opens it, since the class refuses to write that
 * root.
 */
#include "platform/os/registry.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sys/stat.h>
#include <unistd.h>

using namespace rec::os;

namespace {

class RegistryTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The process id and the test's name keep parallel runs and neighbouring tests out of each
        // other's files.
        base = ::testing::TempDir() + "registry_" + std::to_string(::getpid()) + "_" +
               ::testing::UnitTest::GetInstance()->current_test_info()->name();
        ::mkdir(base.c_str(), 0700);
        ::setenv("XDG_CONFIG_HOME", (base + "/user").c_str(), 1);
        ::setenv("XDG_CONFIG_DIRS", (base + "/machine").c_str(), 1);
    }
    std::string base;
};

TEST_F(RegistryTest, ValuesSurviveAnotherRegistryObject) {
    {
        TRegistry r;
        r.SetRootKey(RegRoot::HKEY_CURRENT_USER);
        // The refusal shows that the folder starts empty; only CanCreate makes the key appear.
        ASSERT_FALSE(r.OpenKey("Software\\X", false));
        ASSERT_TRUE(r.OpenKey("Software\\X", true));
        r.WriteInteger("LanguageBaseID", -2);
        r.WriteBool("LogDriveAccess", false);
        r.WriteString("FileListFontName", "Quote \" back\\slash\nline");
        // The second byte is zero, so a value cut at a NUL would come back as 1 byte instead of 2.
        const uint8_t bytes[] = {0x5F, 0x00};
        r.WriteBinaryData("DeletedChar", bytes, 2);
        r.CloseKey();
    }
    struct stat st {};
    ASSERT_EQ(::stat(TRegistry::UserFolder().c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u);

    // No root is set here, because a new object starts at HKEY_CURRENT_USER.
    TRegistry r;
    ASSERT_TRUE(r.OpenKey("software\\x", false));  // key names ignore letter case
    EXPECT_EQ(r.ReadInteger("LanguageBaseID"), -2);
    EXPECT_FALSE(r.ReadBool("logdriveaccess"));
    EXPECT_EQ(r.ReadString("FileListFontName"), "Quote \" back\\slash\nline");
    uint8_t buf[4] = {};
    EXPECT_EQ(r.ReadBinaryData("DeletedChar", buf, sizeof buf), 2u);
    EXPECT_EQ(buf[0], 0x5F);
    // A buffer of 1 is too small for the 2 stored bytes, and the read raises instead of
    // truncating.
    EXPECT_THROW(r.ReadBinaryData("DeletedChar", buf, 1), ERegistryException);
}

TEST_F(RegistryTest, MissingValuesAndWrongTypesRaise) {
    TRegistry r;
    ASSERT_TRUE(r.OpenKey("Software\\X", true));
    // The text looks like a number on purpose: the stored type decides, and nothing is converted.
    r.WriteString("Text", "1");
    EXPECT_THROW(r.ReadInteger("Text"), ERegistryException);
    EXPECT_THROW(r.ReadString("Missing"), ERegistryException);
    EXPECT_THROW(r.ReadBool("Missing"), ERegistryException);
}

TEST_F(RegistryTest, MachinePartIsReadOnly) {
    const std::string dir = base + "/machine/recovery/registry";
    std::filesystem::create_directories(dir);
    // The stream is a temporary, so the file is flushed and closed before the registry reads it.
    // The two malformed lines must not cost the good one.
    std::ofstream(dir + "/HKEY_LOCAL_MACHINE.reg") << "[Software\\X]\n\"EnableCache\"=dword:00000001\n"
                                                   << "\"Broken\"=dword:xyz\n\"Name\"=\"unterminated\n";
    TRegistry r;
    r.SetRootKey(RegRoot::HKEY_LOCAL_MACHINE);
    ASSERT_TRUE(r.OpenKey("Software\\X", false));
    EXPECT_TRUE(r.ReadBool("EnableCache"));
    EXPECT_FALSE(r.ValueExists("Broken"));
    EXPECT_FALSE(r.ValueExists("Name"));
    EXPECT_THROW(r.WriteBool("EnableCache", false), ERegistryException);
    EXPECT_FALSE(r.OpenKey("Software\\New", true));
}

TEST_F(RegistryTest, SubkeyNamesAreDirectChildrenOnce) {
    const std::string dir = base + "/machine/recovery/registry";
    std::filesystem::create_directories(dir);
    std::ofstream(dir + "/HKEY_LOCAL_MACHINE.reg") << "[Tools\\Import]\n[Tools\\Import\\B]\n[tools\\import\\a]\n"
                                                   << "[Tools\\Import\\B\\Deep]\n[Tools\\Import\\B2]\n"
                                                   << "[Tools\\Import\\C\\OnlyDeep]\n[Tools\\Importer]\n";
    TRegistry r;
    r.SetRootKey(RegRoot::HKEY_LOCAL_MACHINE);
    EXPECT_TRUE(r.GetKeyNames().empty());  // no key open
    ASSERT_TRUE(r.OpenKey("Tools\\Import", false));
    // B is listed once despite B\Deep, and C counts though only C\OnlyDeep names it. Importer
    // shares the letters but lacks the separator. Order ignores case, so "a" precedes "B".
    EXPECT_EQ(r.GetKeyNames(), (std::vector<std::string>{"a", "B", "B2", "C"}));
}

}  // namespace
