/*
 * Runs the translation over a small window built in code and checks the texts it leaves on the
 * widgets. The first test writes a German language file into a temporary folder, reads it,
 * switches to it and translates the form twice, with one text changed between the passes. The
 * second asks Qt for a font family that covers Japanese.
 */
#include "app/views/translate_widgets.h"

#include <gtest/gtest.h>

#include <QDialog>
#include <QGroupBox>
#include <QLabel>
#include <QFontDatabase>
#include <QMenu>
#include <QPushButton>
#include <QTabWidget>
#include <QTextDocument>
#include <fstream>

#include "foundation/testing_temp_dir.h"
#include "foundation/translation.h"
#include "platform/ui/plain_text.h"
#include "platform/ui/test_application.h"

using namespace rec;

TEST(TranslateWidgets, WindowTextsAreTranslatedAndTheEnglishKept) {
    ui::TestApplication();
    test_support::TTempDir dir;
    // Each sN is an English text and the dN of the same number its translation. The stream is a
    // temporary, so the file is flushed and closed at the end of this statement, before it is read
    // below.
    std::ofstream(dir / "de.lif") << "[languageinfo]\r\nbaseid=3000\r\ndname=Deutsch\r\nappendstringid=8\r\n"
                                     "[content]\r\ns0=Options\r\nd0=Optionen\r\ns1=&Save\r\nd1=&Speichern\r\n"
                                     "s2=Files\r\nd2=Dateien\r\ns3=Scan\r\nd3=Suche\r\ns4=Open\r\nd4=Öffnen\r\n"
                                     "s5=Saves the files\r\nd5=Speichert die Dateien\r\n"
                                     // a language file's markup is shown as it stands
                                     "s6=Size\r\nd6=<b>Gr\xC3\xB6\xC3\x9F""e</b> <img src=/dev/zero>\r\n"
                                     "s7=Shows the size\r\nd7=<i>Zeigt</i> &amp; <img src=/dev/zero>\r\n";
    TTranslation t;
    ASSERT_TRUE(t.ReadLanguageInfos(dir.Path()));
    ASSERT_TRUE(t.SwitchToLanguage(3000));

    QDialog form;
    form.setWindowTitle("Options");
    auto* button = new QPushButton("&Save", &form);
    button->setToolTip("Saves the files");
    auto* group = new QGroupBox("Files", &form);
    // This text has no entry in the language file, so it must come through unchanged.
    auto* label = new QLabel("Untranslated", group);
    auto* size = new QLabel("Size", group);
    size->setToolTip("Shows the size");
    auto* tabs = new QTabWidget(&form);
    tabs->addTab(new QWidget, "Scan");
    auto* menu = new QMenu("Open", &form);
    QAction* separator = menu->addSeparator();

    TranslateWidgets(t, form);
    EXPECT_EQ(form.windowTitle(), "Optionen");
    EXPECT_EQ(button->text(), "&Speichern");
    EXPECT_EQ(button->toolTip(), ui::PlainToolTip("Speichert die Dateien"));
    EXPECT_EQ(group->title(), "Dateien");
    EXPECT_EQ(label->text(), "Untranslated");
    EXPECT_EQ(size->text(), "<b>Größe</b> <img src=/dev/zero>");
    EXPECT_EQ(size->textFormat(), Qt::PlainText);
    // Qt renders the tool tip here as it would on screen. Were the text not escaped, the tags
    // would vanish and &amp; would come out as a bare &.
    QTextDocument tip;
    tip.setHtml(size->toolTip());
    EXPECT_EQ(tip.toPlainText(), "<i>Zeigt</i> &amp; <img src=/dev/zero>");
    EXPECT_EQ(tabs->tabText(0), "Suche");
    EXPECT_EQ(menu->title(), "Öffnen");
    EXPECT_TRUE(separator->text().isEmpty()) << "a separator gets no caption";
    EXPECT_TRUE(separator->isSeparator());

    // A second pass starts from the English texts, not from the translated ones.
    button->setText("changed by the program");
    TranslateWidgets(t, form);
    // The text set just before has no entry, so only the kept "&Save" can lead back here.
    EXPECT_EQ(button->text(), "&Speichern");
    EXPECT_EQ(form.windowTitle(), "Optionen");
}

// Japanese texts (the edition's Japanese language file, names from a medium)
// have a face that holds them, so they do not show as boxes.
TEST(TranslateWidgets, JapaneseTextsHaveAFace) {
    // Qt's font database needs the application object to exist first.
    ui::TestApplication();
    EXPECT_FALSE(QFontDatabase::families(QFontDatabase::Japanese).isEmpty());
}
