#include "launcher/launcher_shell.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>
#include <unistd.h>

#include "foundation/testing_temp_dir.h"
#include "platform/os/process.h"

namespace rec::launcher {
namespace {

// The arguments the echo child wrote (each ended by NUL), waiting for them.
std::vector<std::string> EchoedArgs(const std::string& Out) {
    for (int i = 0; i < 1000 && ::access(Out.c_str(), F_OK) != 0; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    std::stringstream data;
    data << std::ifstream(Out).rdbuf();
    std::vector<std::string> args;
    std::string arg;
    while (std::getline(data, arg, '\0')) args.push_back(arg);
    return args;
}

TEST(TSystemLauncherShell, DocumentsAndPagesReachTheOpenerAsOneArgument) {
    test_support::TTempDir dir;
    const std::string out = dir / "args";
    ::setenv("ARGV_ECHO_OUT", out.c_str(), 1);
    os::SetDesktopOpener(ARGV_ECHO);

    // A readme marked executable (as FAT mounts mark every file) is still a
    // document: it goes to the opener and is never run.
    const std::string readme = dir / "Manual; x/Read me.txt";
    std::filesystem::create_directories(dir / "Manual; x");
    std::ofstream(readme) << "#!/bin/sh\ntouch " << (dir / "ran") << "\n";
    std::filesystem::permissions(readme, std::filesystem::perms::owner_all);

    TSystemLauncherShell shell;
    for (const std::string& target : {readme, dir / "Manual; x", std::string(kOnlineBackupPage)}) {
        ::unlink(out.c_str());
        if (target.starts_with("https:"))
            shell.OpenPage(target);
        else
            shell.OpenDocument(target);
        EXPECT_EQ(EchoedArgs(out), std::vector<std::string>{target});
    }
    EXPECT_FALSE(std::filesystem::exists(dir / "ran"));

    // An installer that is a program runs itself, without arguments.
    ::unlink(out.c_str());
    shell.StartProgram(ARGV_ECHO);
    EXPECT_TRUE(EchoedArgs(out).empty());
    EXPECT_TRUE(std::filesystem::exists(out));

    os::SetDesktopOpener("xdg-open");
    ::unsetenv("ARGV_ECHO_OUT");
}

}  // namespace
}  // namespace rec::launcher
