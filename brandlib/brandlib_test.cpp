/*
 * Checks what the edition library's update hook really starts, by letting it launch an echo
 * program in place of an updater. The fixture names the echo's output file in the environment and
 * hands a fake settings object to the library before each test. A test then fills in settings,
 * calls RunUpdate through GetOemLib, and compares the recorded arguments or the message boxes with
 * what it expects.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <map>
#include <sstream>
#include <thread>

#include "brandlib/oem_lib.h"
#include "foundation/program_files.h"
#include "foundation/testing_temp_dir.h"
#include "platform/os/process.h"

extern "C" rec::TOEMIniabstract* SetOemIniClass(rec::TOEMIniabstract* Ini);
extern "C" rec::TOEMLibAbstract* GetOemLib();

using namespace rec;

namespace {

// Settings and application object in one: GetApplication returns this same object, so the
// library's error dialogs end up in boxes instead of on the screen.
class FakeSettings : public TOEMIniabstract, public TOEMApplication {
public:
    std::map<std::string, std::string> values;
    std::vector<std::string> boxes;
    std::string ReadString(const std::string& S, const std::string& I, const std::string& D) override {
        auto it = values.find(S + "/" + I);
        return it == values.end() ? D : it->second;
    }
    // Text that is no number reads as 0, not as the default; ReadBool builds on this, so a test
    // switches a flag on with "1", not with "true".
    int32_t ReadInteger(const std::string& S, const std::string& I, int32_t D) override {
        auto it = values.find(S + "/" + I);
        return it == values.end() ? D : std::atoi(it->second.c_str());
    }
    bool ReadBool(const std::string& S, const std::string& I, bool D) override { return ReadInteger(S, I, D) != 0; }
    void WriteString(const std::string&, const std::string&, const std::string&) override {}
    void WriteBool(const std::string&, const std::string&, bool) override {}
    void WriteInteger(const std::string&, const std::string&, int32_t) override {}
    TOEMApplication* GetApplication() override { return this; }
    TDebugBox* GetDebugBox() override { return nullptr; }
    TTranslation* GetTranslation() override { return nullptr; }
    TMemIniFile* GetIniFile() override { return nullptr; }
    void UpdateFile() override {}
    int MessageBox(const std::string& Text, const std::string&, unsigned) override {
        boxes.push_back(Text);
        return 1;
    }
};

// The arguments the test child received, waiting for it when it runs on its own.
std::vector<std::string> ChildArguments(const std::string& out) {
    // 500 tries with 10 ms between them give a child that nobody waits for about five seconds.
    for (int i = 0; i < 500; ++i) {
        std::ifstream f(out, std::ios::binary);
        if (f) {
            std::stringstream s;
            s << f.rdbuf();
            std::vector<std::string> args;
            std::string a;
            for (char c : s.str()) {
                // Each argument ends with a zero byte, so empty arguments and those with spaces
                // come back unchanged.
                if (c == '\0') {
                    args.push_back(a);
                    a.clear();
                } else {
                    a += c;
                }
            }
            return args;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return {{"<child never wrote>"}};
}

class RunUpdateTest : public ::testing::Test {
protected:
    void SetUp() override {
        ::setenv("ARGV_ECHO_OUT", (dir / "args").c_str(), 1);
        // The library keeps only the pointer, so each fixture has to hand over its own settings
        // before RunUpdate is called.
        SetOemIniClass(&settings);
    }
    void TearDown() override {
        // The opener outlives a single test, so the echo program set by the web address test is
        // taken out again here.
        os::SetDesktopOpener("xdg-open");
        ::unsetenv("ARGV_ECHO_OUT");
    }
    test_support::TTempDir dir;
    FakeSettings settings;
};

TEST_F(RunUpdateTest, WebAddressGoesToTheDesktopAsItStands) {
    os::SetDesktopOpener(ARGV_ECHO);
    // Capitals in the scheme still count as a web address. A command would have been split at the
    // space and had %apppath% replaced.
    settings.values["libspecific/updateurl"] = "HTTPS://update.invalid/%apppath%?a b";
    EXPECT_GT(GetOemLib()->RunUpdate(), 32);
    EXPECT_EQ(ChildArguments(dir / "args"), std::vector<std::string>{"HTTPS://update.invalid/%apppath%?a b"});
    EXPECT_TRUE(settings.boxes.empty());
}

TEST_F(RunUpdateTest, HiddenProcessGetsTheFolderFilledInAndIsAwaited) {
    settings.values["libspecific/updateurl"] = std::string(ARGV_ECHO) + " %apppath% \"two words\" ;rm";
    settings.values["libspecific/runUpdateURLAsHiddenProcess"] = "1";
    EXPECT_EQ(GetOemLib()->RunUpdate(), 33);
    std::string app = ProgramDir();
    // The variable is filled in without the trailing separator that ProgramDir returns.
    app.pop_back();
    const std::vector<std::string> expected{app, "two words", ";rm"};
    EXPECT_EQ(ChildArguments(dir / "args"), expected);
}

TEST_F(RunUpdateTest, ProgramCommandsRunThroughNoShell) {
    // "http" inside the text does not make it a web address.
    settings.values["libspecific/updateurl"] = std::string(ARGV_ECHO) + " --from=http://x \"%apppath%\"";
    EXPECT_GT(GetOemLib()->RunUpdate(), 32);
    std::string app = ProgramDir();
    app.pop_back();
    const std::vector<std::string> expected{"--from=http://x", app};
    EXPECT_EQ(ChildArguments(dir / "args"), expected);
}

TEST_F(RunUpdateTest, FailuresAreShownAndNothingIsStarted) {
    settings.values["libspecific/updateurl"] = "/no/such/updater --now";
    EXPECT_EQ(GetOemLib()->RunUpdate(), 0);
    settings.values["libspecific/runUpdateURLAsHiddenProcess"] = "1";
    EXPECT_EQ(GetOemLib()->RunUpdate(), 0);
    ASSERT_EQ(settings.boxes.size(), 2u);
    EXPECT_EQ(settings.boxes[0], "TOemLib.RunUpdate: Error launching /no/such/updater param=--now");
    // Only the start is compared: 2 is ENOENT, and the system's wording after it may differ.
    EXPECT_EQ(settings.boxes[1].rfind("TOemLib.RunUpdate: error in runprocess: 2, ", 0), 0u) << settings.boxes[1];
}

}  // namespace
