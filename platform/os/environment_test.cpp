/*
 * Checks which lines of a user folder settings text the parser accepts, and that the program's
 * reported path and folder fit together.
 */
#include "platform/os/environment.h"

#include <gtest/gtest.h>

using namespace rec::os;

TEST(Environment, UserDirsEntries) {
    const char* file =
        "# written by xdg-user-dirs-update\n"
        "XDG_DESKTOP_DIR=\"$HOME/Desktop\"\n"
        "  XDG_DOCUMENTS_DIR=\"$HOME/Dokumente/\"\r\n"
        "XDG_MUSIC_DIR=\"/srv/music\"\n"
        "XDG_VIDEOS_DIR=relative\n"
        "XDG_PICTURES_DIR=\"Pictures\"\n"
        "XDG_DOWNLOAD_DIR=\"$HOMEx/dl\"\n"
        "XDG_TEMPLATES_DIR=\"$HOME\"\n";
    // Indentation, a CR and a trailing slash are tolerated. An unquoted value, a quoted relative
    // one and $HOMEx, where $HOME runs on into another name, give an empty text. XDG_DESKTOP is
    // only the start of a key in the file, so it must not match.
    const std::pair<const char*, const char*> cases[] = {
        {"XDG_DESKTOP_DIR", "/home/u/Desktop"},   {"XDG_DOCUMENTS_DIR", "/home/u/Dokumente"},
        {"XDG_MUSIC_DIR", "/srv/music"},          {"XDG_VIDEOS_DIR", ""},
        {"XDG_PICTURES_DIR", ""},                 {"XDG_DOWNLOAD_DIR", ""},
        {"XDG_TEMPLATES_DIR", "/home/u"},         {"XDG_PUBLICSHARE_DIR", ""},
        {"XDG_DESKTOP", ""},
    };
    for (const auto& [key, value] : cases) EXPECT_EQ(ParseUserDirsEntry(file, key, "/home/u"), value) << key;
}

TEST(Environment, ProgramFolderHoldsTheTestBinary) {
    const std::string path = ProgramPath();
    const std::string folder = ProgramFolder();
    ASSERT_FALSE(folder.empty());
    EXPECT_EQ(path, folder + "/platform_os_tests");
}
