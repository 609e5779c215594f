/*
 * Draws a stream as rows of address, hex bytes and characters, and scrolls it by lines. Size,
 * font, column and stream changes go through Relayout, which computes the layout that painting,
 * scrolling and keys then rely on. The scroll bar has a fixed range, so thumb positions are
 * converted to lines and back. FSettingThumb marks the view's own thumb moves, which would
 * otherwise return through scrollContentsBy and replace the exact line with a rounded one.
 */
#include "app/views/hex_dump.h"

#include <QFontMetrics>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QScrollBar>

#include <algorithm>
#include <climits>

namespace rec {

THexDump::THexDump(QWidget* Parent) : QAbstractScrollArea(Parent) {
    setObjectName("HexDump");
    QFont F("Courier");
    F.setStyleHint(QFont::TypeWriter);
    F.setPointSize(9);
    setFont(F);
    setFocusPolicy(Qt::StrongFocus);
    // The number of bytes per line depends on the viewport width, which a bar that came and went
    // would change.
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    verticalScrollBar()->setRange(0, HexScrollRange - 1);
    verticalScrollBar()->setSingleStep(1);
    SetBorder(THexBorder::bsSingle);
    MeasureFont();
    connect(verticalScrollBar(), &QAbstractSlider::actionTriggered, this, [this](int A) { ScrollAction(A); });
}

// Two extra pixels separate the rows and one the characters; the width of 'D' serves as the cell
// for all columns.
void THexDump::MeasureFont() {
    QFontMetrics M(font());
    FLineHeight = M.height() + 2;
    FCharWidth = M.horizontalAdvance('D') + 1;
}

void THexDump::Relayout() {
    // The line height is 0 until MeasureFont has run, and no layout can be computed from it.
    if (FLineHeight < 1) return;
    FLayout = ComputeHexLayout(viewport()->width(), viewport()->height(), FCharWidth, FLineHeight,
                               FShowAddress, FShowCharacters, FWindow.DataSize());
    viewport()->update();
}

// The stream must stay alive until another one or null is set, because painting reads from it. The
// window is attached before Relayout, which needs the new data size.
void THexDump::SetStream(TStream* Stream) {
    FStream = Stream;
    FWindow.Attach(Stream);
    FCurrentLine = 0;
    FTopLine = 0;
    Relayout();
    FSettingThumb = true;
    verticalScrollBar()->setRange(0, HexScrollRange - 1);
    verticalScrollBar()->setValue(0);
    FSettingThumb = false;
}

void THexDump::SetShowAddress(bool Value) {
    FShowAddress = Value;
    Relayout();
}

void THexDump::SetShowCharacters(bool Value) {
    FShowCharacters = Value;
    Relayout();
}

void THexDump::SetBorder(THexBorder Value) {
    FBorder = Value;
    setFrameStyle(Value == THexBorder::bsSingle ? (QFrame::Box | QFrame::Plain) : QFrame::NoFrame);
    viewport()->update();
}

void THexDump::SetColor(QColor Value) {
    FColor = Value;
    viewport()->update();
}

void THexDump::SetColor(int Index, QColor Value) {
    FColors[size_t(Index)] = Value;
    viewport()->update();
}

// Clamps the line to the dump, then moves the thumb to match. The thumb is set under the flag
// because many lines can share one position.
void THexDump::SetTopLine(int32_t Line) {
    int32_t New = ClampHexLine(Line, FLayout.LineCount);
    if (New == FTopLine) return;
    int32_t Delta = New - FTopLine;
    FTopLine = New;
    FSettingThumb = true;
    verticalScrollBar()->setValue(HexLineToThumb(FTopLine, FLayout.ScrollScale));
    FSettingThumb = false;
    // A move by one line shifts the pixels already drawn and repaints the uncovered strip; larger
    // moves repaint everything.
    if (Delta == 1 || Delta == -1) viewport()->scroll(0, -Delta * FLineHeight);
    else viewport()->update();
}

void THexDump::scrollContentsBy(int, int) {
    if (FSettingThumb) return;
    SetTopLine(HexThumbToLine(verticalScrollBar()->value(), FLayout.ScrollScale));
}

void THexDump::ScrollAction(int Action) {
    int32_t Step = 0;
    switch (Action) {
        case QAbstractSlider::SliderSingleStepSub: Step = -1; break;
        case QAbstractSlider::SliderSingleStepAdd: Step = 1; break;
        // A page keeps one line of overlap: with 20 visible lines it moves by 19.
        case QAbstractSlider::SliderPageStepSub: Step = -(FLayout.VisibleLines - 1); break;
        case QAbstractSlider::SliderPageStepAdd: Step = FLayout.VisibleLines - 1; break;
        default: return;  // the thumb maps onto the whole dump
    }
    // Steps move by lines, not by thumb positions.
    SetTopLine(int32_t(std::clamp<int64_t>(int64_t(FTopLine) + Step, INT32_MIN, INT32_MAX)));
    // The signal comes after the action has moved the slider position but before the value
    // follows. The thumb is therefore set again here, even if SetTopLine found nothing to change.
    FSettingThumb = true;
    verticalScrollBar()->setValue(HexLineToThumb(FTopLine, FLayout.ScrollScale));
    FSettingThumb = false;
}

void THexDump::InvalidateMark(int32_t Line) {
    if (Line >= FTopLine && Line < FTopLine + FLayout.VisibleLines - 1)
        viewport()->update(QRect(0, (Line - FTopLine) * FLineHeight, 1, FLineHeight));
}

void THexDump::SetCurrentLine(int32_t Line) {
    if (Line == FCurrentLine) return;
    InvalidateMark(FCurrentLine);
    FCurrentLine = ClampHexLine(Line, FLayout.LineCount);
    InvalidateMark(FCurrentLine);
    if (FCurrentLine < FTopLine) SetTopLine(FCurrentLine);
    else if (FCurrentLine >= FTopLine + FLayout.VisibleLines - 1)
        SetTopLine(FCurrentLine - (FLayout.VisibleLines - 2));
}

void THexDump::paintEvent(QPaintEvent*) {
    QPainter P(viewport());
    P.fillRect(viewport()->rect(), FColor);
    int AddressWidth = FShowAddress ? FCharWidth * HexAddressColumns : 0;
    int Bpl = FLayout.BytesPerLine;
    QRect Row(1, 0, viewport()->width(), FLineHeight);
    QFontMetrics M(font());
    int Base = M.ascent() + 1;
    for (int32_t R = 0; R < FLayout.VisibleLines; ++R, Row.translate(0, FLineHeight)) {
        int64_t Line = int64_t(FTopLine) + R;
        if (!FStream || Line >= FLayout.LineCount) continue;  // cleared by the fill
        std::span<const uint8_t> Bytes = FWindow.Line(int32_t(Line), FLayout.VisibleLines, Bpl);
        if (FShowAddress) {
            P.setPen(FColors[0]);
            // Clipping keeps a wide address out of the hex column.
            P.setClipRect(QRect(Row.left(), Row.top(), AddressWidth, FLineHeight));
            P.drawText(Row.left(), Row.top() + Base, QString::fromLatin1(HexAddressText(Line * Bpl)));
            P.setClipping(false);
        }
        P.setPen(FColors[1]);
        std::string Hex = HexBytesText(Bytes);
        for (size_t I = 0; I < Bytes.size(); ++I)  // one tab stop every three characters
            P.drawText(Row.left() + AddressWidth + int(I) * 3 * FCharWidth, Row.top() + Base,
                       QString::fromLatin1(Hex.data() + I * 3, 2));
        if (FShowCharacters) {
            P.setPen(FColors[2]);
            // The characters start after three cells per byte: 16 bytes at a cell width of 8 take
            // 384 pixels, plus the address column.
            int X = Bpl * 3 * FCharWidth + AddressWidth;
            P.setClipRect(QRect(X, Row.top(), Row.right() - X, FLineHeight));
            std::string Chars = HexCharText(Bytes);
            // Drawing one character at a time keeps the columns aligned even if the font isn't
            // fixed-pitch.
            for (size_t I = 0; I < Chars.size(); ++I)
                P.drawText(X + int(I) * FCharWidth, Row.top() + Base, QString::fromLatin1(&Chars[I], 1));
            P.setClipping(false);
        }
    }
}

void THexDump::resizeEvent(QResizeEvent* Event) {
    QAbstractScrollArea::resizeEvent(Event);
    Relayout();
}

void THexDump::changeEvent(QEvent* Event) {
    QAbstractScrollArea::changeEvent(Event);
    if (Event->type() == QEvent::FontChange) {
        MeasureFont();
        Relayout();
    }
}

void THexDump::keyPressEvent(QKeyEvent* Event) {
    if (!FStream) return QAbstractScrollArea::keyPressEvent(Event);
    switch (Event->key()) {
        case Qt::Key_PageUp: SetCurrentLine(FCurrentLine - FLayout.VisibleLines); break;
        case Qt::Key_PageDown: SetCurrentLine(FCurrentLine + FLayout.VisibleLines); break;
        // For an empty stream this asks for line -1, which is clamped to 0.
        case Qt::Key_End: SetCurrentLine(FLayout.LineCount - 1); break;
        case Qt::Key_Home: SetCurrentLine(0); break;
        case Qt::Key_Up: SetCurrentLine(FCurrentLine - 1); break;
        case Qt::Key_Down: SetCurrentLine(FCurrentLine + 1); break;
        default: return QAbstractScrollArea::keyPressEvent(Event);
    }
}

void THexDump::mousePressEvent(QMouseEvent* Event) {
    if (!hasFocus()) setFocus(Qt::MouseFocusReason);
    // At a line height of 16, y = 49 is row 3, counted from the top line.
    if (Event->button() == Qt::LeftButton && FStream && FLineHeight > 0)
        SetCurrentLine(int32_t(Event->position().y()) / FLineHeight + FTopLine);
}

}  // namespace rec
