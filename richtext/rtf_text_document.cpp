/*
 * Rebuilds a QTextDocument from parsed RTF through a single cursor, turning each paragraph into a
 * text block and each run into text with its own character format.
 */
#include "richtext/rtf_text_document.h"

#include <QTextBlockFormat>
#include <QTextCharFormat>
#include <QTextCursor>
#include <QTextDocument>

namespace rec {

namespace {

Qt::Alignment ToQt(TRtfAlign A) {
    switch (A) {
    case TRtfAlign::Center: return Qt::AlignHCenter;
    case TRtfAlign::Right: return Qt::AlignRight;
    case TRtfAlign::Justify: return Qt::AlignJustify;
    case TRtfAlign::Left: break;
    }
    return Qt::AlignLeft;
}

QTextCharFormat ToQt(const TRtfCharFormat& F, const QFont& Base) {
    QTextCharFormat f;
    QFont font = Base;
    // The base family follows the named one as a fallback for when that font is not installed.
    if (!F.Font.empty()) font.setFamilies({QString::fromStdString(F.Font), Base.family()});
    // Sizes arrive in half points, so 21 becomes 10.5 pt.
    font.setPointSizeF(F.HalfPoints / 2.0);
    font.setBold(F.Bold);
    font.setItalic(F.Italic);
    font.setUnderline(F.Underline);
    font.setStrikeOut(F.Strike);
    f.setFont(font);
    // A negative Rgb leaves the foreground unset; 0xFF0000 gives (255, 0, 0).
    if (F.Rgb >= 0) f.setForeground(QColor(int(F.Rgb >> 16) & 0xFF, int(F.Rgb >> 8) & 0xFF, int(F.Rgb) & 0xFF));
    return f;
}

}  // namespace

void FillTextDocument(QTextDocument& Document, const TRtfDocument& Rtf, const QFont& Base) {
    Document.clear();
    Document.setDefaultFont(Base);
    QTextCursor cursor(&Document);
    cursor.beginEditBlock();
    for (size_t i = 0; i < Rtf.Paragraphs.size(); ++i) {
        const TRtfParagraph& p = Rtf.Paragraphs[i];
        QTextBlockFormat block;
        block.setAlignment(ToQt(p.Align));
        // A cleared document still holds one block; inserting for the first paragraph too would
        // leave a blank line on top.
        if (i == 0) cursor.setBlockFormat(block);
        else cursor.insertBlock(block);
        for (const TRtfRun& r : p.Runs) cursor.insertText(QString::fromUtf8(r.Text.data(), qsizetype(r.Text.size())), ToQt(r.Format, Base));
    }
    cursor.endEditBlock();
}

}  // namespace rec
