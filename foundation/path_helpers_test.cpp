/*
 * Table-driven checks of the path helpers: splitting, shortening, cleaning names and testing
 * containment. Each test walks its rows and streams the input into the failure message, so a
 * broken row names itself. The helpers take '/' and '\' alike as separators in one path. Non-ASCII
 * text is written as UTF-8 byte escapes, because several expectations depend on the difference
 * between bytes and characters.
 */
#include "foundation/path_helpers.h"

#include <gtest/gtest.h>

using namespace rec;

TEST(PathHelpers, SplitsNamesOnEitherSeparator) {
    // The fields are tied together, and a new row must keep to it: Folder + Name gives Path, Base
    // + Ext gives Name, and Stripped + Ext gives Path. For "inbox." the extension is the bare dot,
    // so Base is "inbox".
    struct Case {
        const char* Path;
        const char* Name;
        const char* Folder;
        const char* Base;
        const char* Ext;
        const char* Stripped;
    };
    const Case cases[] = {
        {"C:\\x\\a.jpg", "a.jpg", "C:\\x\\", "a", ".jpg", "C:\\x\\a"},
        {"/home/u/photo.tar.gz", "photo.tar.gz", "/home/u/", "photo.tar", ".gz", "/home/u/photo.tar"},
        {"readme", "readme", "", "readme", "", "readme"},
        {"/a.d/readme", "readme", "/a.d/", "readme", "", "/a.d/readme"},  // a dot in a folder is no extension
        {"inbox.", "inbox.", "", "inbox", ".", "inbox"},
        {"/tmp/", "", "/tmp/", "", "", "/tmp/"},
        {"mixed/dir\\file.TXT", "file.TXT", "mixed/dir\\", "file", ".TXT", "mixed/dir\\file"},
        {"", "", "", "", "", ""},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(ExtractFileNameW(c.Path), c.Name) << c.Path;
        EXPECT_EQ(ExtractFilePathW(c.Path), c.Folder) << c.Path;
        EXPECT_EQ(ExtractFileBaseNameW(c.Path), c.Base) << c.Path;
        EXPECT_EQ(ExtractFileExtW(c.Path), c.Ext) << c.Path;
        EXPECT_EQ(StripFileExtW(c.Path), c.Stripped) << c.Path;
    }
    // Positions count from 1, so that 0 can mean that no delimiter occurs. In "C:\x\a" the last
    // backslash is the fifth character.
    EXPECT_EQ(LastDelimiterW("\\:", "C:\\x\\a"), 5u);
    EXPECT_EQ(LastDelimiterW(".", "abc"), 0u);
    // The position is that of the character's first byte: a is byte 1, the first a-umlaut bytes 2
    // and 3, b byte 4, and the last one starts at byte 5. Matching single bytes would give 6.
    EXPECT_EQ(LastDelimiterW("\xc3\xa4", "a\xc3\xa4" "b\xc3\xa4"), 5u);  // position of a whole character
    // A missing separator is added as '/', while a path that already ends in either separator
    // comes back as it was.
    EXPECT_EQ(IncludeTrailingBackslashW("/tmp"), "/tmp/");
    EXPECT_EQ(IncludeTrailingBackslashW("/tmp/"), "/tmp/");
    EXPECT_EQ(IncludeTrailingBackslashW("C:\\x\\"), "C:\\x\\");
    EXPECT_EQ(GetDriveRoot(""), "");
    EXPECT_EQ(GetDriveRoot("/"), "/");
    EXPECT_EQ(GetDriveRoot("/proc/self/status"), "/proc/");
    // The path need not exist: a missing file below /proc gets the same root as one that is there.
    EXPECT_EQ(GetDriveRoot("/proc/no/such/file"), "/proc/");
}

TEST(PathHelpers, ShortenPathCutsWholeMiddleFolders) {
    struct Case {
        const char* Path;
        // Counted in characters, not in bytes.
        size_t MaxLen;
        const char* Expected;
    };
    // The cut starts at the first folder and grows to the right until the path fits. The full path
    // has 25 characters; dropping one\two gives 21, enough for a limit of 22, while a limit of 20
    // also drops three and leaves 15. Root and file name stay, so the result for a limit of 5 is
    // still 15 long.
    const Case cases[] = {
        {"C:\\one\\two\\three\\file.txt", 20, "C:\\...\\file.txt"},  // one\two alone leaves 21
        {"C:\\one\\two\\three\\file.txt", 22, "C:\\...\\three\\file.txt"},
        {"C:\\one\\two\\three\\file.txt", 25, "C:\\one\\two\\three\\file.txt"},
        {"C:\\one\\two\\three\\file.txt", 5, "C:\\...\\file.txt"},  // largest cut
        {"/home/user/documents/report.pdf", 20, "/.../report.pdf"},
        {"/home/user/documents/report.pdf", 28, "/.../documents/report.pdf"},
        {"C:\\file.txt", 3, "C:\\file.txt"},  // one separator: nothing to cut
        {"a//b", 2, "a//b"},                 // a cut would make it longer
        {"/\xc3\xa4\xc3\xa4\xc3\xa4\xc3\xa4/x/f", 8, "/.../x/f"},
        {"/\xc3\xa4/b/f", 6, "/\xc3\xa4/b/f"},  // six characters, seven bytes
    };
    for (const auto& c : cases) EXPECT_EQ(ShortenPath(c.Path, c.MaxLen), c.Expected) << c.Path << " " << c.MaxLen;
}

TEST(PathHelpers, ReplacesCharactersAndInvalidNameCharacters) {
    std::string text = "a\\b\\c";
    ReplaceCharW(U'\\', U'/', text);
    EXPECT_EQ(text, "a/b/c");
    text = "x\xc3\xa4y\xc3\xa4";
    // The replaced character takes two bytes and its replacement one, so the text shrinks from six
    // bytes to four.
    ReplaceCharW(U'\u00e4', U'o', text);
    EXPECT_EQ(text, "xoyo");

    // The explicit length of 3 keeps the NUL, at which a plain literal would end. The NUL and the
    // nine ASCII characters after b make the count of 10; the a-umlaut stays.
    std::string name = std::string("a\0b", 3) + "\"*/:<>?\\|\xc3\xa4.txt";
    EXPECT_EQ(ReplaceInvalidFileNameChars(name), 10);
    EXPECT_EQ(name, "a_b_________\xc3\xa4.txt");
}

// Names a medium may carry that would ring, recolour a terminal, break a line
// or turn the order in which a name shows. Both cleanings replace each one.
TEST(PathHelpers, ControlAndBidiCharactersInNames) {
    // Some literals are split because a \x escape takes every hex digit that follows: "\x07c"
    // would be one number. The count is per character, so U+202E, three bytes long, counts once
    // and becomes a single underscore.
    const struct {
        std::string In, Out;
        int Count;
    } cases[] = {
        {"a\x01" "b\x07" "c\x1b[31m.txt", "a_b_c_[31m.txt", 3},
        {"line\nbreak\rname\t.txt", "line_break_name_.txt", 3},
        {"del\x7f", "del_", 1},
        {"evil\xe2\x80\xaetxt.exe", "evil_txt.exe", 1},                       // U+202E
        {"\xe2\x80\xaa\xe2\x80\xad\xe2\x81\xa6\xe2\x81\xa9x", "____x", 4},  // U+202A, 202D, 2066, 2069
        // Neighbours that stay: U+2029, U+202F, U+2065, U+206A, a cut sequence.
        {"\xe2\x80\xa9\xe2\x80\xaf\xe2\x81\xa5\xe2\x81\xaa", "\xe2\x80\xa9\xe2\x80\xaf\xe2\x81\xa5\xe2\x81\xaa", 0},
        {"end\xe2\x80", "end\xe2\x80", 0},
        {"\xc3\xa4\x20ok", "\xc3\xa4 ok", 0},
    };
    for (const auto& c : cases) {
        std::string name = c.In;
        // This helper changes its argument in place and returns the count, hence the copy. The
        // rows hold no backslash, since the two cleanings differ there: this one replaces it and
        // CleanFileNameComponent keeps it.
        EXPECT_EQ(ReplaceInvalidFileNameChars(name), c.Count) << c.In;
        EXPECT_EQ(name, c.Out) << c.In;
        EXPECT_EQ(CleanFileNameComponent(c.In), c.Out) << c.In;
    }
}

TEST(PathHelpers, MailFileExtensions) {
    // Letter case does not matter. A name ending in a bare dot counts as mail, one without a dot
    // does not, and a dot in a folder name is ignored.
    const std::pair<const char*, bool> cases[] = {
        {"inbox.mbx", true}, {"/m/Outlook.PST", true}, {"a.dbx", true}, {"b.Eml", true}, {"c.bmf", true},
        {"ends.in.dot.", true}, {"nodot", false},     {"a.txt", false}, {"/x.dbx/inbox", false},
    };
    for (const auto& [name, mail] : cases) EXPECT_EQ(IsMailFile(name), mail) << name;
}

TEST(PathHelpers, CleanNameComponentsFromMedia) {
    // An empty name and the two special folder names must become something else, while three dots
    // are an ordinary name. In "a/../b" replacing the slashes is enough, since the dots are then
    // only part of a longer name.
    const std::pair<std::string, std::string> cases[] = {
        {"", "_"},
        {".", "_"},
        {"..", "__"},
        {"...", "..."},
        {"a/../b", "a_.._b"},
        {std::string("nul\0x", 5), "nul_x"},
        {"back\\slash", "back\\slash"},
    };
    for (const auto& [in, out] : cases) EXPECT_EQ(CleanFileNameComponent(in), out) << in;
    // At most 255 bytes, never splitting a character.
    const std::string longName = std::string(254, 'n') + "\xc3\xa4" + "z";
    // The 254 letters and the two-byte character make 256 bytes, so the character goes as a whole,
    // and the z behind it is not moved up into the free byte.
    EXPECT_EQ(CleanFileNameComponent(longName), std::string(254, 'n'));
    EXPECT_EQ(CleanFileNameComponent(std::string(300, 'q')).size(), 255u);
}

TEST(PathHelpers, LongNamesKeepTheirExtension) {
    const std::string han = "\xe6\xbc\xa2";  // three bytes
    const auto repeat = [](const std::string& s, int n) {
        std::string out;
        for (int i = 0; i < n; ++i) out += s;
        return out;
    };
    // The stem is cut to make room for the extension. ".txt" leaves 251 of 255 bytes, which hold
    // 83 three-byte characters (249 bytes) or 125 two-byte ones (250 bytes). Without an extension
    // 85 three-byte characters fill the 255 exactly.
    const std::pair<std::string, std::string> cases[] = {
        {repeat(han, 200) + ".txt", repeat(han, 83) + ".txt"},
        {repeat("\xc3\xa9", 250) + "A.txt", repeat("\xc3\xa9", 125) + ".txt"},
        {repeat(han, 255), repeat(han, 85)},
        // An extension too long to keep is cut with the rest.
        {"a." + std::string(300, 'x'), "a." + std::string(253, 'x')},
    };
    for (const auto& [in, out] : cases) {
        const std::string clean = CleanFileNameComponent(in);
        EXPECT_EQ(clean, out);
        EXPECT_LE(clean.size(), 255u);
    }
}

TEST(PathHelpers, PathIsUnderResolvesDotsAsText) {
    struct Case {
        const char* Root;
        const char* Path;
        bool Under;
    };
    // Under means strictly below: the root itself is not under itself. Whole components are
    // compared, so "/saved" is not in "/save", and empty or "." parts drop out.
    // "/save/a/../../etc/passwd" resolves to "/etc/passwd" and is refused, as is a path whose ".."
    // climbs above its start.
    const Case cases[] = {
        {"/save", "/save/a/b.txt", true},
        {"/save/", "/save//a/./b", true},
        {"/save", "/save", false},
        {"/save", "/save/", false},
        {"/save", "/saved/x", false},
        {"/save", "/save/a/../../etc/passwd", false},
        {"/save", "/save/a/../b", true},
        {"/save", "/save/..", false},
        {"/save", "/../save/x", false},
        {"/save", "save/x", false},
        {"out", "out/x", true},
        {"/", "/x", true},
    };
    for (const auto& c : cases) EXPECT_EQ(PathIsUnder(c.Root, c.Path), c.Under) << c.Root << " " << c.Path;
}
