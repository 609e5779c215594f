/*
 * Checks version reading on a built library, and follows a help page from its name to the argument
 * the browser receives. The second test points the program folder, OEMIni and the message box
 * handler at local objects, so it must put them back before those go out of scope.
 */
#include "foundation/file_version.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <thread>
#include <fstream>

#include "foundation/crypted_file_stream.h"
#include "foundation/message_box.h"
#include "foundation/oem_main.h"
#include "foundation/program_files.h"
#include "foundation/testing_temp_dir.h"

using namespace rec;

TEST(FileVersion, ReadsTheStampedVersionOrClears) {
    TFileVersion v;
    const std::string lib = std::string(RECOVERY_TEST_BINARY_DIR) + "/tests/editions/edition_newer.so";
    ASSERT_TRUE(v.ReadFromFile(lib));
    EXPECT_EQ(v.VersionText, "2.1.0.0");
    EXPECT_EQ(v.Major, 2);
    EXPECT_EQ(v.Minor, 1);
    // The same object is used again to show that a failed read clears the earlier values.
    EXPECT_FALSE(v.ReadFromFile("/no/such/file"));
    EXPECT_EQ(v.VersionText, "");
    EXPECT_EQ(v.Major, 0);
}

TEST(OpenHelp, PageAddressAndBrowserCommand) {
    test_support::TTempDir dir;
    const std::string old = ProgramDir();
    // The blank in the folder name makes the path need escaping.
    SetProgramDir(dir.Path() + "/my programs");
    EXPECT_EQ(HelpPageUrl("english\\userguide.htm#start"),
              "file://" + dir.Path() + "/my%20programs/help/english/userguide.htm#start");

    {
        const std::string text = "[main]\r\nbrowsercmd=" ARGV_ECHO " \"%s\"\r\n";
        // The inner block ends the stream's life before ReadSettings reads the file.
        TCryptedFileStream f(dir / "oemconfig.ini", fmCreate);
        f.WriteBuffer(text.data(), static_cast<int64_t>(text.size()));
    }
    TOEMIni ini(dir.Path());
    ini.ReadSettings();
    OEMIni = &ini;
    ::setenv("ARGV_ECHO_OUT", (dir / "args").c_str(), 1);
    std::vector<std::string> shown;
    SetMessageBoxHandler([&](const std::string& t, const std::string&, unsigned) {
        shown.push_back(t);
        return IDOK;
    });
    OpenHelp("english\\recovery.htm");
    // A command without a blank has no program part: the start fails and says so.
    ini.browsercmd = "browser%s";
    OpenHelp("english\\recovery.htm");
    SetMessageBoxHandler(nullptr);
    OEMIni = nullptr;
    ::unsetenv("ARGV_ECHO_OUT");
    SetProgramDir(old);

    // The browser runs on its own; wait for what it was given.
    std::string got;
    // Waits at most 500 times 10 ms, about 5 seconds.
    for (int i = 0; i < 500 && got.empty(); ++i) {
        std::ifstream args(dir / "args", std::ios::binary);
        got.assign(std::istreambuf_iterator<char>(args), std::istreambuf_iterator<char>());
        if (got.empty()) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    // The closing NUL is part of the expected output; std::string(1, '\0') is needed because a
    // "\0" literal would add nothing.
    EXPECT_EQ(got, "file://" + dir.Path() + "/my%20programs/help/english/recovery.htm" + std::string(1, '\0'));
    // Just the second start, with the changed command, may show a dialog.
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_EQ(shown[0].rfind("Cannot launch: browserfile://", 0), 0u) << shown[0];
}
