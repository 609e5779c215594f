#include "app/views/viewer_dialog.h"

#include <gtest/gtest.h>

#include <dirent.h>
#include <sys/resource.h>
#include <unistd.h>

#include <QApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QStackedWidget>
#include <QTextBlock>
#include <QTextEdit>
#include <filesystem>
#include <fstream>

#include "app/viewer_core/text_converters.h"
#include "app/views/hex_dump.h"
#include "foundation/message_box.h"
#include "platform/os/temp_folder.h"
#include "platform/ui/scripted_user_interface.h"
#include "platform/ui/test_application.h"
#include "tests/fixtures/machine_settings.h"
#include "tests/fixtures/picture_fixture_images.h"

namespace rec {
namespace {

std::vector<uint8_t> Bytes(const std::string& S) { return {S.begin(), S.end()}; }

std::vector<uint8_t> Cut(std::vector<uint8_t> B, double Keep) {
    B.resize(size_t(double(B.size()) * Keep));
    return B;
}

// What one view showed while it ran.
struct TShown {
    std::string Page;
    bool HexEnabled = false;
    QSize Picture;
    std::string Text;
    bool Visible = false;
};

TShown ViewOnce(TViewerDialog& Viewer, ui::TScriptedUserInterface& Script, const std::vector<uint8_t>& Content,
                const std::string& Name, int Mode = 0) {
    TShown shown;
    Script.AnswerModal([&](QDialog&) {
        shown.Page = Viewer.CurrentPage();
        shown.HexEnabled = Viewer.HexDump1->isEnabled();
        shown.Picture = Viewer.Picture().size();
        shown.Text = Viewer.RichEdit1->toPlainText().toStdString();
        shown.Visible = Viewer.isVisible();
    });
    TMemoryStream stream(Content);
    const bool ok = Mode == 0 ? Viewer.View(stream, Name)
                    : Mode == 1 ? Viewer.ViewAsText(stream, Name)
                                : Viewer.ViewAsHex(stream, Name);
    EXPECT_TRUE(ok);
    EXPECT_TRUE(shown.Visible);
    return shown;
}

std::vector<std::string> TempFiles() {
    std::vector<std::string> out;
    const std::string dir = os::PrivateTempFolder();
    if (DIR* d = opendir(dir.c_str())) {
        while (dirent* e = readdir(d))
            if (e->d_name[0] != '.') out.push_back(e->d_name);
        closedir(d);
    }
    return out;
}

class ViewerTest : public testing::MachineSettingsTest {
protected:
    void SetUp() override {
        ui::TestApplication();
        MachineSettingsTest::SetUp();
    }
};

// Name x content x decoder outcome -> the page the view ends on. No document
// converters are installed, so a picture that does not decode ends in hex.
TEST_F(ViewerTest, ViewPicksThePageByNameAndContent) {
    using testing::ReadPictureFixture;
    const auto jpg = ReadPictureFixture("photo.jpg");
    struct Case {
        const char* Name;
        std::vector<uint8_t> Content;
        const char* Page;
        bool Picture;
    } cases[] = {
        {"photo.jpg", jpg, "image", true},
        {"PHOTO.JPEG", ReadPictureFixture("progressive.jpg"), "image", true},
        {"named.jpg", ReadPictureFixture("photo.png"), "image", true},  // the bytes tell the format
        {"cut.jpg", Cut(jpg, 0.5), "image", true},                      // the rows before the cut
        {"cut.png", Cut(ReadPictureFixture("photo.png"), 0.5), "image", true},
        {"photo.jp2", ReadPictureFixture("photo.jp2"), "image", true},
        {"photo.j2k", ReadPictureFixture("photo.j2k"), "image", true},
        {"huge.jpg", ReadPictureFixture("huge.jpg"), "hex", false},
        {"big.png", ReadPictureFixture("big.png"), "hex", false},
        {"big.j2k", ReadPictureFixture("big.j2k"), "hex", false},
        {"stub.jpg", Cut(jpg, 0.01), "hex", false},
        {"text.jpg", Bytes("not a picture"), "hex", false},
        {"photo.txt", jpg, "text", false},  // a text name is shown as text
        {"page.HTM", Bytes("<html><b>bold</b> words</html>"), "text", false},
        {"page.html", Bytes("<p>x</p>"), "text", false},
        {"notes.txt", Bytes("plain notes"), "text", false},
        {"letter.rtf", Bytes("{\\rtf1\\ansi {\\b Bold} text}"), "text", false},
        {"data.bin", Bytes("bytes"), "hex", false},
        {"noextension", Bytes("bytes"), "hex", false},
        {"empty.jpg", {}, "hex", false},
    };
    ui::TScriptedUserInterface script;
    TViewerDialog viewer;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        const TShown shown = ViewOnce(viewer, script, c.Content, c.Name);
        EXPECT_EQ(shown.Page, c.Page);
        EXPECT_EQ(!shown.Picture.isEmpty(), c.Picture);
        if (c.Picture) {
            EXPECT_EQ(shown.Picture, QSize(128, 96));
        }
        if (shown.Page == "hex") {
            EXPECT_TRUE(shown.HexEnabled);
        }
        // The text and hex views name themselves in the title.
        const char* title = shown.Page == "hex" ? "View as hex: " : std::string(c.Name).ends_with(".txt") ? "View as text: " : "View as file: ";
        EXPECT_EQ(viewer.Title(), title + std::string(c.Name));
    }
    EXPECT_TRUE(script.Messages.empty());  // no temporary file was asked for
    EXPECT_TRUE(script.ScriptDone());
    // The rich views show text, not markup.
    EXPECT_EQ(ViewOnce(viewer, script, Bytes("{\\rtf1\\ansi {\\b Bold} text}"), "a.rtf").Text, "Bold text");
    EXPECT_EQ(ViewOnce(viewer, script, Bytes("<b>bold</b> words"), "a.htm").Text.find("<b>"), std::string::npos);
}

// The picture of one file never stays on screen for the next.
TEST_F(ViewerTest, APictureDoesNotOutliveItsFile) {
    ui::TScriptedUserInterface script;
    TViewerDialog viewer;
    const auto jpg = testing::ReadPictureFixture("photo.jpg");
    EXPECT_EQ(ViewOnce(viewer, script, jpg, "a.jpg").Page, "image");
    EXPECT_FALSE(viewer.Image1->pixmap().isNull());
    const TShown next = ViewOnce(viewer, script, Bytes("damaged"), "b.jpg");
    EXPECT_EQ(next.Page, "hex");
    EXPECT_TRUE(next.Picture.isEmpty());
    EXPECT_TRUE(viewer.Image1->pixmap().isNull());
    ViewOnce(viewer, script, jpg, "a.jpg");
    ViewOnce(viewer, script, jpg, "a.jpg", 2);
    EXPECT_TRUE(viewer.Picture().isNull());
}

// A 105 KB PNG of 6000 x 6000 pixels (144 MB decoded): the view holds its
// pixels once. Copying them into the picture took a second 144 MB at once.
TEST_F(ViewerTest, ALargePictureIsDecodedOnce) {
    ui::TScriptedUserInterface script;
    TViewerDialog viewer;
    const auto png = testing::ReadPictureFixture("large.png");
    ASSERT_LT(png.size(), 200'000u);
    const auto peakMb = [] {
        rusage ru{};
        getrusage(RUSAGE_SELF, &ru);
        return double(ru.ru_maxrss) / 1024.0;
    };
    const double before = peakMb();
    EXPECT_EQ(ViewOnce(viewer, script, png, "large.png").Picture, QSize(6000, 6000));
    const double decoded = 6000.0 * 6000 * 4 / (1 << 20);
    EXPECT_LT(peakMb() - before, 1.5 * decoded);
    // Held in Qt's own premultiplied format, a half-transparent picture keeps its colours.
    ViewOnce(viewer, script, testing::ReadPictureFixture("rgba.png"), "rgba.png");
    std::ifstream colours(testing::PictureFixtureDir() + "/colours.tsv");
    int x = 0, y = 0, r = 0, g = 0, b = 0, n = 0;
    for (; colours >> x >> y >> r >> g >> b; ++n) {
        const QColor c = viewer.Picture().pixelColor(x, y);
        EXPECT_NEAR(c.red(), r, 3);
        EXPECT_NEAR(c.green(), g, 3);
        EXPECT_NEAR(c.blue(), b, 3);
        EXPECT_EQ(c.alpha(), 128);
    }
    EXPECT_EQ(n, 4);
}

TEST_F(ViewerTest, TextViewShowsNulBytesAsBlanks) {
    ui::TScriptedUserInterface script;
    TViewerDialog viewer;
    const std::vector<uint8_t> bytes = {'a', 0, 'b', 0, 0, 'c', 0xE9};
    for (int mode : {0, 1}) {
        const TShown shown = ViewOnce(viewer, script, bytes, "nul.txt", mode);
        EXPECT_EQ(shown.Page, "text");
        EXPECT_EQ(shown.Text, "a b  c\u00e9");
    }
    EXPECT_EQ(viewer.Title(), "View as text: nul.txt");
    EXPECT_EQ(viewer.RichEdit1->font().family().toStdString(), "Courier");
    EXPECT_EQ(viewer.RichEdit1->font().pixelSize(), 11);
}

// A page with a word far longer than a line (an HTML file of 500,000 entities
// without a blank) is wrapped anywhere: laid out at word boundaries it kept
// the viewer away for more than a minute. Ordinary text keeps word wrap.
TEST_F(ViewerTest, AVeryLongWordIsWrappedAnywhere) {
    ui::TScriptedUserInterface script;
    TViewerDialog viewer;
    std::string entities = "<html><body><p>";
    for (int i = 0; i < 20000; ++i) entities += "&amp;";
    entities += "</p></body></html>";
    const struct {
        std::string Name, Content;
        QTextOption::WrapMode Mode;
    } cases[] = {{"long.html", entities, QTextOption::WrapAnywhere},
                 {"long.txt", std::string(5000, 'x'), QTextOption::WrapAnywhere},
                 {"short.html", "<p>" + std::string(300, 'y') + " words &amp; words</p>",
                  QTextOption::WrapAtWordBoundaryOrAnywhere},
                 {"short.txt", "A line of words\nand another one", QTextOption::WrapAtWordBoundaryOrAnywhere}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        QTextOption::WrapMode mode{};
        script.AnswerModal([&](QDialog&) { mode = viewer.RichEdit1->wordWrapMode(); });
        TMemoryStream stream(std::vector<uint8_t>(c.Content.begin(), c.Content.end()));
        ASSERT_TRUE(viewer.View(stream, c.Name));
        EXPECT_EQ(mode, c.Mode);
    }
}

TEST_F(ViewerTest, EscapeClosesEveryPage) {
    ui::TScriptedUserInterface script;
    TViewerDialog viewer;
    const auto jpg = testing::ReadPictureFixture("photo.jpg");
    for (const char* name : {"a.jpg", "a.txt", "a.bin"}) {
        bool closed = false;
        script.AnswerModal([&](QDialog& d) {
            QKeyEvent esc(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
            QApplication::sendEvent(&d, &esc);
            closed = !d.isVisible();
        });
        TMemoryStream stream(jpg);
        viewer.View(stream, name);
        EXPECT_TRUE(closed) << name;
    }
}

TEST_F(ViewerTest, ImageClickTogglesFittedAndActualSize) {
    ui::TScriptedUserInterface script;
    TViewerDialog viewer;
    viewer.resize(300, 200);
    ViewOnce(viewer, script, testing::ReadPictureFixture("photo.jpg"), "a.jpg");
    EXPECT_TRUE(viewer.ImageFitted());
    viewer.Image1Click();
    EXPECT_FALSE(viewer.ImageFitted());
    EXPECT_EQ(viewer.Image1->pixmap().size(), QSize(128, 96));
}

TEST(ViewerTempFile, ExtensionKeepsLettersAndDigits) {
    struct Case {
        const char* Name;
        const char* Ext;
    } cases[] = {{"a.doc", ".DOC"}, {"a.d$o c", ".DOC"}, {"x.;rm -rf ~", ".RMRF"}, {"noext", ""},
                 {"a.../", ""},     {"a.W6", ".W6"},     {"a.verylongextensionname", ".VERYLONGEXTENSIO"}};
    for (const Case& c : cases) EXPECT_EQ(TViewerDialog::TempExtension(c.Name), c.Ext) << c.Name;
}

// With a converter for the extension the user is asked once; the copy lives
// in the private temporary folder only while the converter reads it.
TEST_F(ViewerTest, DocumentStepAsksOnceAndRemovesItsCopy) {
    Entry(std::string(kTextConvertersKey) + "\\Test",
          {{"Name", "Test"}, {"Path", TEST_CONVERTER_ACCEPT}, {"Extensions", "doc"}});
    Save();
    ASSERT_TRUE(TextConverterExists("x.doc"));

    ui::TScriptedUserInterface script;
    TViewerDialog viewer;
    const auto before = TempFiles();
    script.AnswerMessage(IDYES);
    std::vector<std::string> during;
    script.AnswerModal([&](QDialog&) { during = TempFiles(); });
    TMemoryStream doc(Bytes("TESTDOC hello"));
    ASSERT_TRUE(viewer.View(doc, "letter.doc"));
    EXPECT_EQ(viewer.CurrentPage(), "text");
    EXPECT_EQ(viewer.RichEdit1->toPlainText().toStdString(), "converted  hello");
    ASSERT_EQ(script.Messages.size(), 1u);
    EXPECT_EQ(script.Messages[0].Caption, "&Info");
    EXPECT_NE(script.Messages[0].Text.find(os::PrivateTempFolder()), std::string::npos);
    EXPECT_EQ(during, before);  // removed before the text is shown
    EXPECT_EQ(TempFiles(), before);

    // Declined: no copy, and the hex view shows the file.
    script.AnswerMessage(IDNO);
    const TShown no = ViewOnce(viewer, script, Bytes("TESTDOC hello"), "letter.doc");
    EXPECT_EQ(no.Page, "hex");
    EXPECT_EQ(script.Messages.size(), 2u);
    EXPECT_EQ(TempFiles(), before);

    // A file the converter does not recognise: its own bytes as text.
    script.AnswerMessage(IDYES);
    const TShown other = ViewOnce(viewer, script, Bytes("just words"), "other.doc");
    EXPECT_EQ(other.Page, "text");
    EXPECT_EQ(other.Text, "just words");
    EXPECT_EQ(TempFiles(), before);
    EXPECT_TRUE(script.ScriptDone());
}

}  // namespace
}  // namespace rec
