/*
 * Checks the lookup without regard to letter case against a small folder made on disk, and the
 * trailing slash of the program's folder.
 */
#include "foundation/program_files.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sys/stat.h>
#include <unistd.h>

using namespace rec;

TEST(ProgramFiles, NamesAreFoundWhateverTheirLetterCase) {
    // The process id keeps test runs at the same time apart.
    const std::string dir = ::testing::TempDir() + "progfiles_" + std::to_string(::getpid()) + "/";
    ::mkdir(dir.c_str(), 0700);
    ::mkdir((dir + "Resources").c_str(), 0700);
    // The temporary stream closes at the end of the statement, so the file is complete before the
    // lookups.
    std::ofstream(dir + "Resources/buttonAbout.bmp") << "x";

    // The result carries the spelling on disk, not the one asked for.
    EXPECT_EQ(FindFileNoCase(dir, "resources\\buttonabout.BMP"), dir + "Resources/buttonAbout.bmp");
    EXPECT_EQ(FindFileNoCase(dir, "Resources/buttonAbout.bmp"), dir + "Resources/buttonAbout.bmp");
    EXPECT_EQ(FindFileNoCase(dir, "resources/smfile.bmp"), "");
    EXPECT_EQ(FindFileNoCase(dir, "../etc/passwd"), "");
    EXPECT_EQ(FindFileNoCase(dir, ""), "");
}

TEST(ProgramFiles, ProgramDirEndsWithASlash) {
    ASSERT_FALSE(ProgramDir().empty());
    EXPECT_EQ(ProgramDir().back(), '/');
}
