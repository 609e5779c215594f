/*
 * Checks the converter and filter lists against a settings store written by each test, and a real
 * import through two small converter libraries. A test adds registry entries, saves them, and then
 * asks for the lists, in that order because a list is kept once it has been read. The listing
 * tests need library files that merely exist; only the import test loads any.
 */
#include "app/viewer_core/text_converters.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "foundation/rtf_reader.h"
#include "tests/fixtures/machine_settings.h"

namespace rec {
namespace {

class ConverterListTest : public testing::MachineSettingsTest {
protected:
    // Creates the parent folders and a one-byte file. That is enough for IsValid, which looks for
    // an existing file and does not load it.
    std::string Touch(const std::string& Name) {
        const std::string path = base + "/" + Name;
        std::filesystem::create_directories(std::filesystem::path(path).parent_path());
        std::ofstream(path) << "x";
        return path;
    }

};

std::vector<std::string> Names(const TConverterList& List) {
    std::vector<std::string> out;
    for (const auto& i : List) out.push_back(i.Name);
    return out;
}

TEST_F(ConverterListTest, OnlyWholeEntriesAtAbsolutePathsAreListed) {
    const std::string key = kTextConvertersKey;
    const std::string lib = Touch("libs/Conv.so");
    // The good entry carries the untidy input: blanks around the name and path, mixed case, an
    // empty item and a leading dot. Entries 2 to 5 each break one condition of validity.
    Entry(key + "\\1", {{"Name", "  Good  "}, {"Path", " " + lib + " "}, {"Extensions", " DOC , ,Txt,.wri"}});
    Entry(key + "\\2", {{"Name", "Missing"}, {"Path", base + "/libs/none.so"}, {"Extensions", "doc"}});
    Entry(key + "\\3", {{"Name", "NoExtensions"}, {"Path", lib}});
    Entry(key + "\\4", {{"Name", "Relative"}, {"Path", "libs/Conv.so"}, {"Extensions", "doc"}});
    // Differs from the existing Conv.so only in letter case, so this expectation needs a
    // case-sensitive file system.
    Entry(key + "\\5", {{"Name", "Lowered"}, {"Path", base + "/libs/conv.so"}, {"Extensions", "doc"}});
    // The word processor's folder gives its own converters when they are there.
    const std::string wordpad = Touch("wordpad/write.wpc");
    Entry(kWordpadKey + 1, {{"", "\"" + base + "/wordpad/WORDPAD.EXE\""}});
    Save();

    EXPECT_EQ(Names(GetImportConverters()), (std::vector<std::string>{"Good", "Wordpad"}));
    const TConverterInfo& good = GetImportConverters().front();
    EXPECT_EQ(good.Path, lib);  // case kept
    EXPECT_EQ(good.Extensions, (std::vector<std::string>{"doc", "txt", "wri"}));
    EXPECT_EQ(GetImportConverters().back().Path, wordpad);
    EXPECT_EQ(GetImportFilter(), "Good (*.doc;*.txt;*.wri)|*.doc;*.txt;*.wri|Wordpad (*.wri;*.txt;*.rtf)|*.wri;*.txt;*.rtf");
    EXPECT_TRUE(TextConverterExists("letter.DOC"));
    EXPECT_TRUE(TextConverterExists("notes.rtf"));
    EXPECT_FALSE(TextConverterExists("picture.jpg"));
    // A name without a dot has no extension, even if the whole name equals a listed one.
    EXPECT_FALSE(TextConverterExists("doc"));
}

TEST_F(ConverterListTest, EmptyStoreGivesEmptyLists) {
    EXPECT_TRUE(GetImportConverters().empty());
    EXPECT_TRUE(GetImportFilters().empty());
    EXPECT_EQ(GetImportFilter(), "");
    EXPECT_FALSE(TextConverterExists("a.doc"));
    EXPECT_FALSE(GraphicsFilterExists("a.wmf"));
    TMemoryStream out;
    // The file does not exist either, but with an empty list the loop has no converter to try and
    // nothing is opened or thrown.
    ImportAsRtf(base + "/a.doc", out);
    EXPECT_EQ(out.Size(), 0);
}

TEST_F(ConverterListTest, GraphicsFiltersPreferExtensionsEx) {
    const std::string key = kGraphicsFiltersKey;
    const std::string lib = Touch("filters/cgm.so");
    // Has both values, so "old" must not match below; WPG has only Extensions and falls back to
    // it.
    Entry(key + "\\CGM", {{"Name", "CGM"}, {"Path", lib}, {"Extensions", "old"}, {"ExtensionsEx", "cgm, CGMX"}});
    Entry(key + "\\WPG", {{"Name", "WPG"}, {"Path", lib}, {"Extensions", "wpg"}});
    Save();
    EXPECT_EQ(Names(GetImportFilters()), (std::vector<std::string>{"CGM", "WPG"}));
    EXPECT_TRUE(GraphicsFilterExists("x.CgmX"));
    EXPECT_FALSE(GraphicsFilterExists("x.old"));
    EXPECT_TRUE(GraphicsFilterExists("x.wpg"));
}

// A converter that does not recognise the file is passed over for the next
// one of the extension; the one that does writes its RTF through the buffer.
TEST_F(ConverterListTest, ImportAsRtfAsksEachConverterInTurn) {
    const std::string key = kTextConvertersKey;
    Entry(key + "\\1", {{"Name", "Refuses"}, {"Path", TEST_CONVERTER_REFUSE}, {"Extensions", "doc"}});
    Entry(key + "\\2", {{"Name", "Accepts"}, {"Path", TEST_CONVERTER_ACCEPT}, {"Extensions", "doc"}});
    Save();
    ASSERT_EQ(GetImportConverters().size(), 2u);
    const std::string doc = base + "/letter.doc";
    std::string body(5000, 'w');
    // The temporary stream is closed at the end of the statement, so the text is on disk before
    // the library opens the file.
    std::ofstream(doc) << "TESTDOC" << body;
    TMemoryStream rtf;
    ImportAsRtf(doc, rtf);
    const std::string text(rtf.Data().begin(), rtf.Data().end());
    ASSERT_TRUE(IsRtf(text));
    EXPECT_EQ(ReadRtf(text).PlainText(), "converted " + body);
    // Nobody recognises it: nothing is written, and no library stays loaded.
    const std::string other = base + "/other.doc";
    std::ofstream(other) << "plain";
    TMemoryStream none;
    ImportAsRtf(other, none);
    EXPECT_EQ(none.Size(), 0);
    // Proves that the refused import released its library: with a module still loaded, ImportAsRtf
    // would throw. The 5000 letters of the body plus the RTF markup explain the bound below.
    ImportAsRtf(doc, none);
    EXPECT_GT(none.Size(), 5000);
}

}  // namespace
}  // namespace rec
