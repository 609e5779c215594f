/*
 * Runs the file helpers against a real file system and compares results and disk state. Touch and
 * SetModified prepare files inside a temporary directory made for each test, and the helpers are
 * then asked about them or asked for a free name. The last test works in the run's private
 * temporary folder instead. It expects that folder to hold no REC files yet, so nothing in the
 * same process may create temporary names with these extensions before it.
 */
#include "foundation/file_helpers.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <ctime>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <utime.h>

#include "foundation/testing_temp_dir.h"
#include "platform/os/temp_folder.h"

using namespace rec;

namespace {

// An existing file is emptied first. A failed ASSERT leaves only this helper, so the calling test
// goes on, though it is marked as failed.
void Touch(const std::string& Path, const std::string& Content = "x") {
    const int fd = ::open(Path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    ASSERT_GE(fd, 0) << Path;
    ASSERT_EQ(::write(fd, Content.data(), Content.size()), static_cast<ssize_t>(Content.size()));
    ::close(fd);
}

void SetModified(const std::string& Path, time_t When) {
    const utimbuf times{When, When};
    ASSERT_EQ(::utime(Path.c_str(), &times), 0);
}

}  // namespace

TEST(FileHelpers, ExistenceAgeAndSize) {
    test_support::TTempDir dir;
    const std::string old = dir / "old.txt";
    Touch(old, "12345");
    SetModified(old, 0);  // 1970: no DOS date, but the file is there
    EXPECT_EQ(FileAgeW(old), -1);
    EXPECT_TRUE(FileExistsW(old));
    EXPECT_EQ(GetFileSize64W(old), 5);

    const std::string recent = dir / "recent.txt";
    Touch(recent);
    tm local{};
    // Noon local time, because DOS dates are local; tm_isdst = -1 lets mktime work out daylight
    // saving itself.
    local.tm_year = 2010 - 1900, local.tm_mon = 0, local.tm_mday = 1, local.tm_hour = 12, local.tm_isdst = -1;
    SetModified(recent, mktime(&local));
    // Date word: (2010-1980)<<9 | 1<<5 | 1 = 0x3C21. Time word: 12<<11 = 0x6000.
    EXPECT_EQ(FileAgeW(recent), static_cast<int32_t>(0x3C216000));

    EXPECT_EQ(FileAgeW(dir.Path()), -1);
    EXPECT_FALSE(FileExistsW(dir.Path()));
    EXPECT_TRUE(DirectoryExistsW(dir.Path()));
    EXPECT_FALSE(DirectoryExistsW(recent));
    EXPECT_FALSE(FileExistsW(dir / "missing"));
    EXPECT_EQ(GetFileSize64W(dir / "missing"), -1);
    // POSIX lets a folder be opened read-only, yet the helper must still answer -1 for it.
    EXPECT_EQ(GetFileSize64W(dir.Path()), -1);

    EXPECT_TRUE(RemoveFileW(recent));
    EXPECT_FALSE(FileExistsW(recent));
    EXPECT_FALSE(RemoveFileW(recent));
    EXPECT_GT(GetDiskFreeBytes(dir.Path()), 0u);
    EXPECT_EQ(GetDiskFreeBytes(dir / "missing"), 0u);
}

TEST(FileHelpers, UniqueNamesSkipEverythingTaken) {
    test_support::TTempDir dir;
    std::string name = dir / "a.jpg";
    ASSERT_TRUE(GetUniqueFileNameW(name));
    // No a.jpg exists here, and the name still gets a number: the bare name is not tried first.
    EXPECT_EQ(name, dir / "a0.jpg");

    Touch(dir / "readme0");
    ASSERT_EQ(::mkdir((dir / "readme1").c_str(), 0700), 0);                       // a folder takes the name too
    ASSERT_EQ(::symlink("/nonexistent", (dir / "readme2").c_str()), 0);          // and so does a dangling link
    name = dir / "readme";
    ASSERT_TRUE(GetUniqueFileNameW(name));
    EXPECT_EQ(name, dir / "readme3");

    std::string folder = dir / "out/";
    ASSERT_TRUE(GetUniqueDirectoryW(folder));
    // The trailing separator goes before the number is added, otherwise the result would be
    // "out/0".
    EXPECT_EQ(folder, dir / "out0");
    ASSERT_EQ(::mkdir(folder.c_str(), 0700), 0);
    Touch(dir / "out1");
    folder = dir / "out";
    ASSERT_TRUE(GetUniqueDirectoryW(folder));
    EXPECT_EQ(folder, dir / "out2");
    std::string shortDir = "/ab";
    EXPECT_FALSE(GetUniqueDirectoryW(shortDir));
    EXPECT_EQ(shortDir, "/ab");
}

TEST(FileHelpers, UniqueNamesOfLongNamesFitTheNameLimit) {
    test_support::TTempDir dir;
    std::string han;
    for (int i = 0; i < 85; ++i) han += "\xe6\xbc\xa2";  // 255 bytes of three-byte characters
    // 83 characters of three bytes plus ".doc" make 253 bytes, so one digit still fits into 255
    // and the stem stays whole. The 255-byte name has no room for a digit and loses its last
    // character: 252 + 1 = 253 bytes.
    const std::string doc = han.substr(0, 249) + ".doc";
    Touch(dir / han);
    Touch(dir / doc);
    // The stem gives way on a character boundary; number and extension stay.
    struct Case {
        std::string Name, Unique;
    } cases[] = {
        {dir / han, dir / (han.substr(0, 252) + "0")},
        {dir / doc, dir / (han.substr(0, 249) + "0.doc")},
    };
    for (auto& c : cases) {
        ASSERT_TRUE(GetUniqueFileNameW(c.Name));
        EXPECT_EQ(c.Name, c.Unique);
        Touch(c.Name);  // the name can be made
        EXPECT_TRUE(FileExistsW(c.Name));
    }
    std::string folder = dir / han;
    ASSERT_TRUE(GetUniqueDirectoryW(folder));
    EXPECT_EQ(folder, dir / (han.substr(0, 252) + "1"));  // "...0" is a file now
    ASSERT_EQ(::mkdir(folder.c_str(), 0700), 0);
    folder = dir / han;
    ASSERT_TRUE(GetUniqueDirectoryW(folder));
    EXPECT_EQ(folder, dir / (han.substr(0, 252) + "2"));
}

TEST(FileHelpers, TemporaryNamesLiveInAPrivateFolder) {
    const std::string folder = os::PrivateTempFolder();
    ASSERT_FALSE(folder.empty());
    EXPECT_EQ(os::PrivateTempFolder(), folder);  // one folder per run
    struct stat st {};
    ASSERT_EQ(::lstat(folder.c_str(), &st), 0);
    EXPECT_TRUE(S_ISDIR(st.st_mode));
    EXPECT_EQ(st.st_mode & 0777, 0700u);
    EXPECT_EQ(st.st_uid, ::getuid());

    const std::string first = GetUniqueTempFileNameW(".JPG");
    const std::string second = GetUniqueTempFileNameW(".JPG");
    // The call creates the file, which is why the same request made again moves on to REC1.
    EXPECT_EQ(first, folder + "/REC0.JPG");
    EXPECT_EQ(second, folder + "/REC1.JPG");
    ASSERT_EQ(::lstat(first.c_str(), &st), 0);
    EXPECT_TRUE(S_ISREG(st.st_mode));
    EXPECT_EQ(st.st_mode & 0777, 0600u);

    // A planted link is never followed or replaced.
    ASSERT_EQ(::symlink("/tmp/elsewhere", (folder + "/REC2.JPG").c_str()), 0);
    EXPECT_EQ(GetUniqueTempFileNameW(".JPG"), folder + "/REC3.JPG");
    EXPECT_EQ(os::CreateExclusiveFile(folder + "/REC2.JPG"), -1);
    // errno has to be read directly after the failed call, before another call can change it.
    EXPECT_EQ(errno, EEXIST);
    EXPECT_EQ(os::CreateExclusiveFile(first), -1);

    // An extension from a medium cannot leave the folder.
    const std::string odd = GetUniqueTempFileNameW("/../../x");
    // Separators become underscores while dots stay. The number starts at 0 again because a name
    // is taken only together with its extension.
    EXPECT_EQ(odd, folder + "/REC0_.._.._x");

    // The folder still holds files and a link at this point, so removal has to cope with contents.
    os::RemovePrivateTempFolder();
    EXPECT_NE(::lstat(folder.c_str(), &st), 0);
    const std::string again = os::PrivateTempFolder();
    EXPECT_FALSE(again.empty());
    EXPECT_NE(again, folder);
    os::RemovePrivateTempFolder();
}
