/*
 * Draws a text label with its own line breaking, alignment and ellipsis. The setters store a value
 * and ask for a repaint; the lines are worked out afresh from the text, font and width whenever
 * they are painted or measured. Measuring and painting share TextFlags and ShownLines, so the fit
 * test counts the same lines that are drawn.
 */
#include "launcher/x_static.h"

#include <QFontMetrics>
#include <QPainter>
#include <QPalette>

#include "launcher/window_shape.h"

namespace rec::launcher {

// Adds one character at a time and breaks as soon as the line is too wide, at its last blank,
// which is dropped, or else before the new character. With one unit per character and Width 5, "ab
// cd ef" gives "ab cd" and "ef", and "abcdefg" gives "abcde" and "fg".
QStringList BreakTextLines(const QString& Text, int Width, bool WordWrap,
                           const std::function<int(const QString&)>& Measure) {
    QStringList lines;
    QString line;
    const qsizetype n = Text.size();
    for (qsizetype i = 0; i < n; ++i) {
        const QChar c = Text[i];
        if (c == u'\r' || c == u'\n') {
            lines << line;
            line.clear();
            const QChar pair = c == u'\r' ? u'\n' : u'\r';
            // Either order of the two characters counts as one break, while "\n\n" makes two.
            if (i + 1 < n && Text[i + 1] == pair) ++i;
            continue;
        }
        line += c;
        // A single character is kept even when it is wider than Width; breaking there would only
        // put an empty line before it.
        if (!WordWrap || line.size() < 2 || Measure(line) <= Width) continue;
        const qsizetype blank = line.lastIndexOf(u' ');
        if (blank >= 0) {
            lines << line.left(blank);
            line = line.mid(blank + 1);
        } else {
            lines << line.left(line.size() - 1);
            line = QString(c);
        }
    }
    // Added even when empty, so an empty text still counts as one line.
    lines << line;
    return lines;
}

CxStatic::CxStatic(QWidget* Parent, const char* ObjectName)
    : QWidget(Parent),
      FTextColour(palette().color(QPalette::WindowText)),
      FBkColour(palette().color(QPalette::Button)) {
    setObjectName(ObjectName);
    setAttribute(Qt::WA_TransparentForMouseEvents);
}

void CxStatic::SetWindowText(const QString& Text) {
    FText = Text;
    update();  // a control without its own background repaints its parent's part too
}

void CxStatic::SetTextColor(const QColor& Colour) {
    FTextColour = Colour;
    update();
}

void CxStatic::SetBkColor(const QColor& Colour) {
    FBkColour = Colour;
    update();
}

void CxStatic::SetTransparent(bool Transparent) {
    FTransparent = Transparent;
    update();
}

void CxStatic::SetWordWrap(bool WordWrap) {
    FWordWrap = WordWrap;
    update();
}

void CxStatic::SetStyle(unsigned Style) {
    FStyle = Style;
    update();
}

void CxStatic::SetFont(const QString& FaceName, int Size, int Weight) {
    QFont f = font();
    f.setFamily(FaceName);
    f.setPixelSize(Size);
    f.setWeight(static_cast<QFont::Weight>(Weight));
    setFont(f);
    update();
}

int CxStatic::TextFlags() const {
    int flags = Qt::TextSingleLine;
    if (!(FStyle & SS_NOPREFIX)) flags |= Qt::TextShowMnemonic;
    if (FText.contains(u'\t')) flags |= Qt::TextExpandTabs;
    return flags;
}

QStringList CxStatic::ShownLines() const {
    const int flags = TextFlags();
    const QFontMetrics fm(font());
    return BreakTextLines(FText, width(), FWordWrap, [&](const QString& s) { return fm.size(flags, s).width(); });
}

bool CxStatic::TextFits() const {
    return static_cast<int>(ShownLines().size()) * QFontMetrics(font()).height() <= height();
}

// TextFits reads the widget's font, so each smaller size must be set before the next test. From 14
// with MinSize 10 it goes no lower than 10, where the text may still not fit.
void CxStatic::ShrinkFontToFit(int MinSize) {
    QFont f = font();
    while (!TextFits() && f.pixelSize() > MinSize) {
        f.setPixelSize(f.pixelSize() - 1);
        setFont(f);
    }
    update();
}

void CxStatic::paintEvent(QPaintEvent*) {
    QPainter target(this);
    target.setFont(font());
    // Declared after target, so it goes first and copies its picture while target is still open.
    CMemDC mem(target, rect(), FTransparent, FBkColour);
    QPainter& p = mem.Painter();
    p.setPen(FTextColour);

    const int flags = TextFlags();
    const QFontMetrics fm(font());
    const QStringList lines = ShownLines();

    int align = Qt::AlignLeft;
    if (FStyle & SS_CENTER) align = Qt::AlignHCenter;
    // Tested last, so right alignment wins over centring.
    if (FStyle & SS_RIGHT) align = Qt::AlignRight;
    const int ellipsis = FStyle & SS_ELLIPSISMASK;
    const int lineHeight = fm.height();
    int y = 0;
    // Lines taller than the control give a negative start and are cut at both ends: three lines of
    // 10 in a height of 20 start at -5.
    if (FStyle & SS_CENTERIMAGE) y = (height() - lineHeight * static_cast<int>(lines.size())) / 2;
    for (const QString& line : lines) {
        QString shown = line;
        if (ellipsis && fm.size(flags, line).width() > width())
            shown = fm.elidedText(line, ellipsis == SS_PATHELLIPSIS ? Qt::ElideMiddle : Qt::ElideRight, width(),
                                  flags);
        p.drawText(QRect(0, y, width(), lineHeight), flags | align, shown);
        y += lineHeight;
    }
}

}  // namespace rec::launcher
