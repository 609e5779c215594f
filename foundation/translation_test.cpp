/*
 * Tests the translation against small language files written to a temporary folder. The fixture
 * creates the files and the branding settings before each test, and the tests then list the
 * languages, switch to one and check texts, message boxes, language ids, fonts and element trees.
 * Because a translation object accepts just one successful switch, a test that needs two languages
 * uses two objects. FakeItem stands in for the window elements.
 */
#include "foundation/translation.h"

#include <gtest/gtest.h>

#include <fstream>

#include "foundation/message_box.h"
#include "foundation/oem_interfaces.h"
#include "foundation/testing_temp_dir.h"

using namespace rec;
using rec::test_support::TTempDir;

namespace {

// Binary mode keeps the "\r\n" line ends as written. The temporary stream closes at the end of the
// statement, so the file is complete when the function returns.
void WriteFile(const std::string& path, const std::string& text) { std::ofstream(path, std::ios::binary) << text; }

class TranslationTest : public ::testing::Test {
protected:
    // Nothing is loaded here: each test calls ReadLanguageInfos itself, so a test can also look at
    // the state before that.
    void SetUp() override {
        settings.productname = "Short";
        settings.productnamelong = "Long Name";
        settings.company = "Firm";
        settings.version = "2.1";
        settings.website = "site";
        t.SetSettings(&settings);
        // Each entry covers a rule of the loader: s2 repeats the source of s0 and must lose, s4
        // has no source, and s1 and s6 hold one and two line breaks. The huge appendstringid
        // checks that loading visits existing keys rather than counting up. The font entry has an
        // empty target, and the charset name is unknown.
        WriteFile(dir / "german.lif",
                  "[languageinfo]\r\nbaseid=3000\r\nmslangid=0x0407\r\ndname=Deutsch\r\ncharset=NOT_A_CHARSET\r\n"
                  "appendstringid=999999999\r\nReplaceFontFrom1=Tahoma\r\nReplaceFontTo1=\r\n"
                  "ReplaceFont1Enlargement=2\r\nDisableBoldFont1=1\r\nminfontsize=9\r\n"
                  "[content]\r\n"
                  "s0=Open drive\r\nd0=Laufwerk öffnen\r\n"
                  "s1=Line one\\nLine two\r\nd1=Zeile eins\\nZeile zwei\r\n"
                  "s2=Open drive\r\nd2=second entry loses\r\n"
                  "s3=About $productnameshort$\r\nd3=Über $productnameshort$ von $companyname$\r\n"
                  "s4=\r\nd4=empty source\r\n"
                  // hashes to -2^31, which the table refuses: skipped, the rest still loads
                  "s5=QduhhB\r\nd5=never stored\r\n"
                  "s6=Three\\nline\\ntext\r\nd6=Drei\\nZeilen\\nText\r\n");
        // Shares the primary language 0x007 with german.lif but has another sub-language (0x0807
        // against 0x0407). It has no content, as only its ids matter.
        WriteFile(dir / "swiss.lif", "[languageinfo]\r\nbaseid=3100\r\nmslangid=0x0807\r\ndname=Schweiz\r\n");
        // An empty display name keeps this file out of the list, though the rest of it is valid.
        WriteFile(dir / "hidden.lif", "[languageinfo]\r\nbaseid=5\r\ndname=\r\n");
        // Has a display name but the wrong extension, so it must be passed over by its name.
        WriteFile(dir / "notes.txt", "[languageinfo]\r\ndname=x\r\n");
    }
    TTempDir dir;
    // Declared before t, which keeps a pointer to it, so the settings outlive the translation
    // object.
    TOEMSettings settings;
    TTranslation t;
};

TEST_F(TranslationTest, ListsLanguageFilesWithADisplayName) {
    ASSERT_TRUE(t.ReadLanguageInfos(dir.Path()));
    // Four files are in the folder; hidden.lif and notes.txt drop out, and sorting by name puts
    // german.lif at index 0.
    ASSERT_EQ(t.LanguageCount(), 2);
    TLanguageInfo info;
    ASSERT_TRUE(t.GetLanguageInfo(0, info));
    EXPECT_EQ(info.dname, "Deutsch");
    EXPECT_EQ(info.CharsetValue, 1);  // unknown name: the default set
    EXPECT_EQ(info.ReplacementCount, 1);
    // With two records the valid indexes are 0 and 1, so 2 is the first one out of range.
    EXPECT_FALSE(t.GetLanguageInfo(2, info));
    TTranslation none;
    EXPECT_FALSE(none.ReadLanguageInfos(dir / "missing"));
}

TEST_F(TranslationTest, TranslateTextTable) {
    // Before a language is loaded: trimmed, placeholders untouched.
    EXPECT_EQ(t.Translate("  $productnameshort$ \r\n"), "$productnameshort$");
    ASSERT_TRUE(t.ReadLanguageInfos(dir.Path()));
    ASSERT_TRUE(t.SwitchToLanguage(3000));  // a huge entry count does not hang
    // The cases run through one loaded table. Two breaks in a row form a different key from one,
    // so that text comes back unchanged, with its own "\n" kept. "QduhhB" is in the file but not
    // in the table, "open drive" shows that case counts, and "$version$" is filled although the
    // text has no entry.
    struct Case {
        const char* in;
        const char* out;
    } cases[] = {
        {"Open drive", "Laufwerk öffnen"},
        {"  Open drive\t", "Laufwerk öffnen"},
        // every way of writing a line break finds the same entry
        {"Line one\r\nLine two", "Zeile eins\r\nZeile zwei"},
        {"Line one\nLine two", "Zeile eins\r\nZeile zwei"},
        {"Line one\rLine two", "Zeile eins\r\nZeile zwei"},
        {"Three\nline\r\ntext", "Drei\r\nZeilen\r\nText"},
        {"Line one\n\nLine two", "Line one\n\nLine two"},
        {"QduhhB", "QduhhB"},
        {"About $productnameshort$", "Über Short von Firm"},
        {"Not in the file $version$", "Not in the file 2.1"},
        {"open drive", "open drive"},
        {"", ""},
    };
    // The input is printed on failure, since all cases share this one line.
    for (const Case& c : cases) EXPECT_EQ(t.Translate(c.in), c.out) << c.in;
    EXPECT_EQ(t.GetLangAbbrev(), "ge");
    // The language is chosen once per run.
    EXPECT_FALSE(t.SwitchToLanguage(3100));
    // A refused switch must leave the current language as it was.
    EXPECT_EQ(t.CurrentBaseID, 3000);
}

TEST_F(TranslationTest, TestModeReportsMissingTexts) {
    ASSERT_TRUE(t.ReadLanguageInfos(dir.Path()));
    ASSERT_TRUE(t.SwitchToLanguage(3000));
    t.TranslTestMode = true;
    std::vector<std::string> shown;
    // The handler stores each message instead of opening a box, and holds a reference to the local
    // vector, so it has to be removed before the test ends.
    SetMessageBoxHandler([&](const std::string& text, const std::string& caption, unsigned) {
        shown.push_back(caption + "|" + text);
        return IDOK;
    });
    EXPECT_EQ(t.Translate("Unknown"), "Unknown");
    EXPECT_EQ(t.Translate("Open drive"), "Laufwerk öffnen");
    SetMessageBoxHandler(nullptr);
    // Exactly one message: the text that was found must not be reported.
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_EQ(shown[0], "Translation ERROR!|translation string not found (check lif-file): Unknown");
}

TEST_F(TranslationTest, LanguageIdMatchesSubLanguageOnlyWhenAsked) {
    ASSERT_TRUE(t.ReadLanguageInfos(dir.Path()));
    // A second object is needed because t is used up by its successful switch below.
    TTranslation other;
    ASSERT_TRUE(other.ReadLanguageInfos(dir.Path()));
    EXPECT_TRUE(t.SwitchToLanguageByLangID(0x0807, true));
    EXPECT_EQ(t.CurrentBaseID, 3100);
    // No file has the full id 0x0C07. The failed search leaves CurrentBaseID at 0, which is why
    // the next call on the same object can still succeed.
    EXPECT_FALSE(other.SwitchToLanguageByLangID(0x0C07, true));
    EXPECT_TRUE(other.SwitchToLanguageByLangID(0x0C07, false));
    EXPECT_EQ(other.CurrentBaseID, 3000);  // first listed with the primary language
}

TEST_F(TranslationTest, FontsFollowTheLanguageRules) {
    ASSERT_TRUE(t.ReadLanguageInfos(dir.Path()));
    ASSERT_TRUE(t.SwitchToLanguage(3000));
    TFontSpec f = t.AdjustFont({"Tahoma", 6, true, 0});
    EXPECT_EQ(f.Name, "Times New Roman");  // no target: the default font
    EXPECT_EQ(f.Size, 9);                  // 6 + 2, then raised to the smallest size
    EXPECT_FALSE(f.Bold);
    // The font came in with 0; the language's value replaces it, here 1 from the unknown charset
    // name.
    EXPECT_EQ(f.Charset, 1);
    // A font that matches no entry keeps its name.
    EXPECT_EQ(t.AdjustFont({"Arial", 10, true, 0}).Name, "Arial");
}

// An element whose captions and hint are plain fields, so a test can read what the translation
// wrote. HasFont keeps its default of false, so fonts play no part here.
struct FakeItem : TTranslatable {
    Kind kind;
    std::vector<std::string> captions;
    std::string hint;
    // Not owned: the items are locals of the test and must outlive the walk.
    std::vector<FakeItem*> children;
    FakeItem(Kind k, std::vector<std::string> c, std::string h = "") : kind(k), captions(std::move(c)), hint(std::move(h)) {}
    Kind ComponentKind() const override { return kind; }
    // True even for an empty hint, which Translate returns as an empty text.
    bool HasHint() const override { return true; }
    std::string Hint() const override { return hint; }
    void SetHint(const std::string& h) override { hint = h; }
    std::vector<std::string> Captions() const override { return captions; }
    void SetCaptions(const std::vector<std::string>& c) override { captions = c; }
    std::vector<std::unique_ptr<TTranslatable>> Owned() const override {
        std::vector<std::unique_ptr<TTranslatable>> r;
        for (FakeItem* c : children) r.push_back(std::make_unique<Ref>(c));
        return r;
    }
    // Owned has to hand out unique_ptrs, but the children live on the test's stack and must not be
    // deleted. A Ref can be deleted freely and passes each call on to the real item, so changes
    // outlast it.
    struct Ref : TTranslatable {
        FakeItem* p;
        explicit Ref(FakeItem* x) : p(x) {}
        Kind ComponentKind() const override { return p->ComponentKind(); }
        bool HasHint() const override { return true; }
        std::string Hint() const override { return p->Hint(); }
        void SetHint(const std::string& h) override { p->SetHint(h); }
        std::vector<std::string> Captions() const override { return p->Captions(); }
        void SetCaptions(const std::vector<std::string>& c) override { p->SetCaptions(c); }
        // Passing this on as well lets the walk reach deeper levels through the wrappers.
        std::vector<std::unique_ptr<TTranslatable>> Owned() const override { return p->Owned(); }
    };
};

TEST_F(TranslationTest, TranslateComponentWalksOwnedElements) {
    ASSERT_TRUE(t.ReadLanguageInfos(dir.Path()));
    ASSERT_TRUE(t.SwitchToLanguage(3000));
    using K = TTranslatable::Kind;
    FakeItem form(K::Form, {"Open drive"});
    FakeItem sep(K::MenuItem, {"-"});
    FakeItem item(K::MenuItem, {"Open drive"}, "Open drive");
    // Has a caption that the table knows, so an unchanged text at the end proves that FontOnly
    // captions are skipped rather than just not found.
    FakeItem tree(K::FontOnly, {"Open drive"});
    form.children = {&sep, &item, &tree};
    t.TranslateComponent(form);
    EXPECT_EQ(form.captions[0], "Laufwerk öffnen");
    EXPECT_EQ(sep.captions[0], "-");
    EXPECT_EQ(item.captions[0], "Laufwerk öffnen");
    EXPECT_EQ(item.hint, "Laufwerk öffnen");
    EXPECT_EQ(tree.captions[0], "Open drive");
}

}  // namespace
