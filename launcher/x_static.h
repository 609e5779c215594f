// CxStatic: a static text control that draws its text itself (colour, font,
// transparency, word wrap), so that texts can sit on the launcher's bitmaps.
// The text is always drawn as plain text; '&' marks a mnemonic ("&&" is one
// '&') unless the control has the no-prefix style.
#pragma once

#include <QColor>
#include <QString>
#include <QStringList>
#include <QWidget>
#include <functional>

namespace rec::launcher {

// Breaks Text into the lines a control of Width pixels shows: CR, LF and the
// pairs CR LF and LF CR end a line; with WordWrap, when the line so far is
// wider than Width it ends before its last blank (the blank is dropped) or,
// when it holds no blank, before the current character. A line keeps at least
// one character, so a control narrower than one letter still ends.
QStringList BreakTextLines(const QString& Text, int Width, bool WordWrap,
                           const std::function<int(const QString&)>& Measure);

class CxStatic : public QWidget {
public:
    // The static styles that change the drawing.
    enum TStyle : unsigned {
        SS_CENTER = 0x0001,
        SS_RIGHT = 0x0002,
        SS_CENTERIMAGE = 0x0200,  // vertically centred
        SS_NOPREFIX = 0x0080,
        SS_ENDELLIPSIS = 0x4000,
        SS_PATHELLIPSIS = 0x8000,
        SS_WORDELLIPSIS = 0xC000,
        SS_ELLIPSISMASK = 0xC000,
    };

    explicit CxStatic(QWidget* Parent, const char* ObjectName);

    void SetWindowText(const QString& Text);
    const QString& WindowText() const { return FText; }
    void SetTextColor(const QColor& Colour);
    void SetBkColor(const QColor& Colour);
    void SetTransparent(bool Transparent);
    void SetWordWrap(bool WordWrap);
    void SetStyle(unsigned Style);
    // Face name, size in pixels, weight on the 100-900 scale (700 is bold).
    void SetFont(const QString& FaceName, int Size, int Weight);

    // The lines the control shows for its text, and whether all of them fit
    // its height.
    QStringList ShownLines() const;
    bool TextFits() const;
    // Lowers the font's pixel size, down to MinSize, until the text fits.
    void ShrinkFontToFit(int MinSize);

    bool Transparent() const { return FTransparent; }
    QColor TextColor() const { return FTextColour; }
    QColor BkColor() const { return FBkColour; }

protected:
    void paintEvent(QPaintEvent* Event) override;

private:
    int TextFlags() const;

    QString FText;
    QColor FTextColour;
    QColor FBkColour;
    bool FTransparent = false;
    bool FWordWrap = true;
    unsigned FStyle = 0;
};

}  // namespace rec::launcher
