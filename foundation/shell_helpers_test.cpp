/*
 * Checks the command-line, process-start, variable and shell-information helpers with GoogleTest.
 * Tests that start a program use a child that writes its arguments, each followed by a zero byte,
 * to the path in ARGV_ECHO_OUT. The ShellHelpers fixture sets that path in a temporary folder, the
 * test starts the child through the helper in question, and ChildArgs reads the report back for
 * comparison. The environment, desktop opener and language hook belong to the whole process, so
 * TearDown resets what the next test would otherwise inherit.
 */
#include "foundation/shell_helpers.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <fcntl.h>
#include <fstream>
#include <sstream>
#include <thread>
#include <unistd.h>

#include "foundation/byte_helpers.h"
#include "foundation/program_files.h"
#include "foundation/testing_temp_dir.h"
#include "platform/os/environment.h"
#include "platform/os/process.h"

using namespace rec;

namespace {

const std::string kChild = ARGV_ECHO;

// The program's folder as "%apppath%" gives it: no trailing '/'.
std::string ProgramFolderText() {
    // A bare "/" keeps its slash; any longer path loses one, so "/opt/rec/" becomes "/opt/rec".
    std::string dir = ProgramDir();
    if (dir.size() > 1 && dir.back() == '/') dir.pop_back();
    return dir;
}

std::string ReadAll(const std::string& Path) {
    std::ifstream in(Path, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

// The arguments the child wrote, waiting up to ten seconds for them.
std::vector<std::string> ChildArgs(const std::string& Out) {
    // Needed for children started without waiting: 1000 tries of 10 ms. If no report appears, the
    // data is empty and the caller compares against an empty vector instead of hanging.
    for (int i = 0; i < 1000 && ::access(Out.c_str(), F_OK) != 0; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    std::vector<std::string> args;
    const std::string data = ReadAll(Out);
    // Cutting at the zero bytes keeps empty arguments: "a", zero, zero gives "a" and "".
    for (size_t pos = 0; pos < data.size();) {
        const size_t end = data.find('\0', pos);
        args.push_back(data.substr(pos, end - pos));
        pos = end + 1;
    }
    return args;
}

// Points the child's report at a fresh file and restores the environment after.
class ShellHelpers : public ::testing::Test {
protected:
    void SetUp() override {
        Out = Dir / "args";
        ::setenv("ARGV_ECHO_OUT", Out.c_str(), 1);
        ::unsetenv("ARGV_ECHO_EXIT");
        if (const char* home = std::getenv("HOME")) SavedHome = home;
    }
    void TearDown() override {
        ::unsetenv("ARGV_ECHO_OUT");
        ::unsetenv("ARGV_ECHO_EXIT");
        ::setenv("HOME", SavedHome.c_str(), 1);
        // A test may have made the child the opener or installed a hook; both outlive the fixture
        // object unless put back.
        os::SetDesktopOpener("xdg-open");
        SetLangAbbrevHook(nullptr);
    }
    test_support::TTempDir Dir;
    std::string Out;
    std::string SavedHome;
};

}  // namespace

TEST(CommandLine, SplitsLikeTheWindowsCommandLine) {
    using V = std::vector<std::string>;
    // The escaped rows are easier to check without the C++ escapes. Three backslashes before a
    // quote (2*1+1) give one backslash and a literal quote, two (2*1) give one backslash and a
    // quote that opens a group, and backslashes before any other character stay as they are, so
    // a\\b keeps both.
    const std::pair<const char*, V> cases[] = {
        {"prog a b", {"prog", "a", "b"}},
        {"  \"C:\\Program Files\\x.exe\"  -p  ", {"C:\\Program Files\\x.exe", "-p"}},
        {"p \"two words\" \"\" end", {"p", "two words", "", "end"}},
        {"p a\\\\b \"c\\\\\\\"d\"", {"p", "a\\\\b", "c\\\"d"}},
        {"p \\\\\"x y\"", {"p", "\\x y"}},
        {"p \"say \"\"hi\"\"\"", {"p", "say \"hi\""}},
        {"p a;b $(id) `x` | *", {"p", "a;b", "$(id)", "`x`", "|", "*"}},
        {"", {}},
        {"   ", {}},
    };
    for (const auto& [line, expected] : cases) EXPECT_EQ(SplitCommandLine(line), expected) << line;

    // Each row is the line, its program and its parameters. Unlike SplitCommandLine, the program
    // keeps its quotes. In the last row the only blank is inside quotes, so both parts are empty.
    const std::tuple<const char*, const char*, const char*> parts[] = {
        {"prog a b", "prog", "a b"},
        {"\"C:\\Program Files\\x.exe\" -p", "\"C:\\Program Files\\x.exe\"", "-p"},
        {"prog", "", ""},  // no blank: no program part
        {" prog a", "", "prog a"},
        {"\"a b\"", "", ""},
    };
    for (const auto& [line, program, params] : parts) {
        EXPECT_EQ(GetCmdLineProgram(line), program) << line;
        EXPECT_EQ(GetCmdLineParams(line), params) << line;
    }
}

TEST_F(ShellHelpers, RunProcessWaitsAndPassesArgumentsIntact) {
    ::setenv("ARGV_ECHO_EXIT", "7", 1);
    ::setenv("HOME", (Dir / "my home").c_str(), 1);  // a substituted value with a blank
    // The child's path is quoted in case it holds a blank. HOME holds one too, yet %homedir% must
    // arrive as a single argument, which works only because splitting comes before replacement.
    // The characters ; $( ) ` and * must arrive unchanged, since no shell reads the line.
    const std::string line = "\"" + kChild +
                             "\" \"with space\" \"say \\\"hi\\\"\" a;b $(id) `x` * %homedir% pre%apppath%post";
    // Neither start value can pass the checks below, so 7 and the process id must come from the
    // call.
    int exitCode = -1, pid = 0;
    ASSERT_TRUE(RunProcess(line, 0, true, &exitCode, &pid));
    EXPECT_EQ(exitCode, 7);
    EXPECT_GT(pid, 0);
    const std::vector<std::string> expected = {
        "with space", "say \"hi\"", "a;b", "$(id)", "`x`", "*", Dir / "my home/Documents",
        "pre" + ProgramFolderText() + "post"};
    EXPECT_EQ(ChildArgs(Out), expected);
}

TEST_F(ShellHelpers, RunProcessWithoutWaitAndFailures) {
    int exitCode = 0, pid = 0;
    ASSERT_TRUE(RunProcess(kChild + " x", 0, false, &exitCode, &pid));
    // Without Wait the exit code is this marker, even if the child has already ended by the time
    // of the check.
    EXPECT_EQ(exitCode, os::kStillActive);
    EXPECT_GT(pid, 0);
    EXPECT_EQ(ChildArgs(Out), std::vector<std::string>{"x"});

    EXPECT_FALSE(RunProcess(Dir / "no-such-program", 0, true, &exitCode));
    EXPECT_EQ(errno, ENOENT);
    EXPECT_FALSE(RunProcess("", 0, true));
}

TEST_F(ShellHelpers, ExecuteFileRunsProgramsAndOpensTheRest) {
    // A program with parameters, in the given folder.
    EXPECT_GT(ExecuteFileW("\"" + kChild + "\"", "-lang en -mailbox \"/m/in box.dbx\"", Dir.Path(), 3), 32);
    EXPECT_EQ(ChildArgs(Out), (std::vector<std::string>{"-lang", "en", "-mailbox", "/m/in box.dbx"}));
    EXPECT_EQ(ReadAll(Out + ".cwd"), Dir.Path());

    // Web addresses and documents go to the opener as one argument.
    os::SetDesktopOpener(kChild);
    // The child now plays the opener, so its report shows exactly what the desktop opener would be
    // given. Blanks and shell characters in a target must not split it, and the parameters of the
    // first row must not appear.
    const std::pair<std::string, std::string> opened[] = {
        {"https://example.com/a b;c?x=$(id)", "ignored params"},
        {Dir / "doc; rm -rf x.txt", ""},
        {Dir.Path(), ""},
    };
    {
        // The document has to exist before the loop opens it, because a missing path gives 2, as
        // checked further down.
        std::ofstream(Dir / "doc; rm -rf x.txt") << "text";
    }
    // The previous report is deleted on each round; ChildArgs waits only for the file to exist and
    // would otherwise return the previous target.
    for (const auto& [target, params] : opened) {
        ::unlink(Out.c_str());
        EXPECT_GT(ExecuteFileW(target, params, "", 1), 32) << target;
        EXPECT_EQ(ChildArgs(Out), std::vector<std::string>{target});
    }

    EXPECT_EQ(ExecuteFileW(Dir / "missing.txt", "", "", 1), 2);
    EXPECT_EQ(ExecuteFileW("", "", "", 1), 2);
    EXPECT_EQ(ExecuteFileW("no-such-program-anywhere", "", "", 1), 2);
}

TEST_F(ShellHelpers, CommandLineAndEnvironmentVariables) {
    ::setenv("HOME", "/home/tester", 1);
    ::setenv("XDG_CONFIG_HOME", (Dir / "cfg").c_str(), 1);
    ::mkdir((Dir / "cfg").c_str(), 0700);
    // The entry is read with $HOME expanded and its last slash dropped, giving
    // /home/tester/Schreibtisch. There is no entry for documents, so %homedir% falls back to
    // Documents under HOME. The temporary stream closes at the end of the statement, so the text
    // is in the file before the next call.
    std::ofstream(Dir / "cfg/user-dirs.dirs") << "# comment\nXDG_DESKTOP_DIR=\"$HOME/Schreibtisch/\"\n";
    const std::string folder = ProgramFolderText();
    EXPECT_EQ(ReplaceCmdLineVariables("%langcode%|%apppath%|%homedir%\\reg.ini|%desktopdir%|%HOMEDIR%"),
              "%langcode%|" + folder + "|/home/tester/Documents\\reg.ini|/home/tester/Schreibtisch|%HOMEDIR%");
    SetLangAbbrevHook([] { return std::string("ge"); });
    EXPECT_EQ(ReplaceCmdLineVariables("-lang %langcode% %langcode%"), "-lang ge ge");
    const std::string drive = ReplaceCmdLineVariables("%appdrive%");
    // With a start of 0, rfind can match only at the beginning, which makes this a prefix test.
    EXPECT_EQ(folder.rfind(drive, 0), 0u) << drive;  // the mount point holding the program
    ::unsetenv("XDG_CONFIG_HOME");

    ::setenv("REC_TEST_A", "alpha", 1);
    ::setenv("REC_TEST_B", "%REC_TEST_A%", 1);
    ::unsetenv("REC_TEST_UNSET");
    // Percent signs pair up from left to right: in the second row the first and second enclose one
    // name, the third and fourth the next. In the fourth row the last name has no closing sign
    // left and stays as text.
    const std::pair<const char*, const char*> cases[] = {
        {"%REC_TEST_A%\\x", "alpha\\x"},
        {"%REC_TEST_A%%REC_TEST_A%", "alphaalpha"},
        {"[%REC_TEST_UNSET%]", "[]"},
        {"50% of %REC_TEST_A", "50REC_TEST_A"},  // "% of %" names an unset variable
        {"no percent", "no percent"},
        {"%REC_TEST_B%", "%REC_TEST_A%"},  // values are not expanded again
    };
    for (const auto& [in, out] : cases) EXPECT_EQ(ExpandEnvVariables(in), out) << in;
}

TEST(ShellInfo, SystemTestsIconsAndTypeNames) {
    EXPECT_TRUE(IsWinNT());
    EXPECT_FALSE(IsWin9xFat32());
    EXPECT_FALSE(IsWinMajor6());
    const TSystemImageList* small = GetSystemImageList(false);
    ASSERT_NE(small, nullptr);
    EXPECT_EQ(small->IconSize, 16);
    EXPECT_EQ(GetSystemImageList(true)->IconSize, 32);
    const int folder = GetSystemIconIndex("x", FILE_ATTRIBUTE_DIRECTORY, true);
    const int file = GetSystemIconIndex("test.txt", FILE_ATTRIBUTE_NORMAL, true);
    EXPECT_EQ(small->IconNames.at(static_cast<size_t>(folder)), "folder");
    EXPECT_EQ(small->IconNames.at(static_cast<size_t>(file)), "text-x-generic");
    // The extension is matched without regard to case, a name that is only an extension still
    // counts, and the size flag does not change the index.
    EXPECT_EQ(GetSystemIconIndex("a.JpG", FILE_ATTRIBUTE_NORMAL, true), GetSystemIconIndex(".jpg", 0, false));
    EXPECT_EQ(small->IconNames.at(static_cast<size_t>(GetSystemIconIndex("a.qqq", 0, true))), "unknown");

    std::string type;
    EXPECT_TRUE(GetFileTypeName(".jpg", FILE_ATTRIBUTE_NORMAL, type));
    EXPECT_EQ(type, "JPG File");
    EXPECT_TRUE(GetFileTypeName("docs", FILE_ATTRIBUTE_DIRECTORY, type));
    EXPECT_EQ(type, "File Folder");
    EXPECT_TRUE(GetFileTypeName("README", FILE_ATTRIBUTE_NORMAL, type));
    EXPECT_EQ(type, "File");
    // Uncut, the text would be 100 letters plus " File", 105 characters.
    EXPECT_TRUE(GetFileTypeName("a." + std::string(100, 'x'), FILE_ATTRIBUTE_NORMAL, type));
    EXPECT_EQ(type.size(), 80u);
    EXPECT_FALSE(GetFileTypeName("", FILE_ATTRIBUTE_NORMAL, type));
}

TEST(ShellInfo, ProcessAndWindowLists) {
    const std::string list = GetProcessList();
    // An entry is a blank and the name padded to 20 characters: foundation_tests has 16, so four
    // blanks follow.
    EXPECT_NE(list.find(" foundation_tests    "), std::string::npos) << list;
    const size_t firstLine = list.find('\n');
    // Four entries of 21 characters put the first line end at index 84. With fewer than four
    // processes there is no line end to check.
    if (firstLine != std::string::npos) {
        EXPECT_EQ(firstLine, 4u * 21u);
    }
    EXPECT_EQ(GetVisibleWindowList(), "Error enumerating windows.");
}
