/*
 * Feeds RTF strings through ReadRtf and FillTextDocument, then inspects the resulting blocks,
 * fragments and fonts. Both documents start with old content, so a fill that appended would fail.
 */
#include "richtext/rtf_text_document.h"

#include <gtest/gtest.h>

#include <QTextBlock>
#include <QTextDocument>
#include <QTextFragment>

#include "platform/ui/test_application.h"

namespace rec {
namespace {

// Paragraphs keep their alignment and runs their character formats; markup in
// the text stays text.
TEST(RtfTextDocument, FillsParagraphsAndFormats) {
    ui::TestApplication();
    QTextDocument doc;
    doc.setHtml("<p>old</p>");
    // \fs32 means 16 pt, and \cf1 the red entry after the empty first one. Of the two spaces after
    // \b0, the first ends the control word and the second is text.
    FillTextDocument(doc,
                     ReadRtf("{\\rtf1\\ansi{\\fonttbl{\\f0 Arial;}{\\f1 Courier New;}}{\\colortbl;\\red255\\green0\\blue0;}"
                             "\\pard\\qc\\f1\\fs32\\cf1\\b Bold\\b0  <img src=x>{\\i\\ul\\strike it}\\par\\pard\\qr right}"),
                     QFont("Sans", 10));
    EXPECT_EQ(doc.toPlainText(), "Bold <img src=x>it\nright");
    ASSERT_EQ(doc.blockCount(), 2);
    const QTextBlock first = doc.firstBlock();
    EXPECT_EQ(first.blockFormat().alignment() & Qt::AlignHorizontal_Mask, Qt::AlignHCenter);
    EXPECT_EQ(first.next().blockFormat().alignment() & Qt::AlignHorizontal_Mask, Qt::AlignRight);
    std::vector<QTextFragment> runs;
    // A fragment is a stretch of text sharing one format, so the three runs stay apart.
    for (auto it = first.begin(); !it.atEnd(); ++it) runs.push_back(it.fragment());
    ASSERT_EQ(runs.size(), 3u);
    const QTextCharFormat bold = runs[0].charFormat();
    EXPECT_EQ(runs[0].text(), "Bold");
    EXPECT_TRUE(bold.font().bold());
    EXPECT_EQ(bold.font().families().value(0), "Courier New");
    EXPECT_DOUBLE_EQ(bold.font().pointSizeF(), 16.0);
    EXPECT_EQ(bold.foreground().color(), QColor(255, 0, 0));
    EXPECT_EQ(runs[1].text(), " <img src=x>");
    EXPECT_FALSE(runs[1].charFormat().font().bold());
    const QFont it = runs[2].charFormat().font();
    EXPECT_TRUE(it.italic() && it.underline() && it.strikeOut());
    EXPECT_EQ(doc.defaultFont().family(), "Sans");
    // toHtml writes a literal angle bracket as an entity, so a match would mean the text had
    // become a real image.
    EXPECT_EQ(doc.toHtml().indexOf("<img"), -1);
}

TEST(RtfTextDocument, EmptyDocumentLeavesOneEmptyBlock) {
    ui::TestApplication();
    QTextDocument doc;
    doc.setPlainText("old");
    FillTextDocument(doc, ReadRtf(""), QFont());
    EXPECT_EQ(doc.toPlainText(), "");
    // A QTextDocument keeps at least one block, so empty means 1 here, not 0.
    EXPECT_EQ(doc.blockCount(), 1);
}

}  // namespace
}  // namespace rec
