// The hex view: a stream shown as an address column, the bytes in hex and
// the bytes as characters. Only the lines on screen are read, through a
// 2048-byte window, so found files of any size open at once. No editing and
// no visible selection; keys and mouse move a current line kept on screen.
#pragma once

#include <QAbstractScrollArea>
#include <QColor>

#include "app/viewer_core/hex_dump_layout.h"

namespace rec {

enum class THexBorder { bsNone, bsSingle };

class THexDump : public QAbstractScrollArea {
public:
    explicit THexDump(QWidget* Parent = nullptr);

    // Stream is not owned; nil detaches.
    void SetStream(TStream* Stream);
    bool HasStream() const { return FStream != nullptr; }

    bool ShowAddress() const { return FShowAddress; }
    void SetShowAddress(bool Value);
    bool ShowCharacters() const { return FShowCharacters; }
    void SetShowCharacters(bool Value);
    THexBorder Border() const { return FBorder; }
    void SetBorder(THexBorder Value);
    QColor Color() const { return FColor; }
    void SetColor(QColor Value);
    // 0 AddressColor, 1 HexDataColor, 2 AnsiCharColor.
    QColor GetColor(int Index) const { return FColors[size_t(Index)]; }
    void SetColor(int Index, QColor Value);

    int32_t TopLine() const { return FTopLine; }
    void SetTopLine(int32_t Line);
    int32_t CurrentLine() const { return FCurrentLine; }
    void SetCurrentLine(int32_t Line);
    const THexLayout& Layout() const { return FLayout; }
    int32_t DataSize() const { return FWindow.DataSize(); }
    int LineHeight() const { return FLineHeight; }
    int CharWidth() const { return FCharWidth; }

protected:
    void paintEvent(QPaintEvent* Event) override;
    void resizeEvent(QResizeEvent* Event) override;
    void changeEvent(QEvent* Event) override;
    void keyPressEvent(QKeyEvent* Event) override;
    void mousePressEvent(QMouseEvent* Event) override;
    void scrollContentsBy(int Dx, int Dy) override;

private:
    void MeasureFont();
    void Relayout();
    void InvalidateMark(int32_t Line);
    void ScrollAction(int Action);

    TStream* FStream = nullptr;
    THexWindow FWindow;
    THexLayout FLayout;
    int32_t FTopLine = 0;
    int32_t FCurrentLine = 0;
    int FLineHeight = 0;
    int FCharWidth = 0;
    bool FShowAddress = true;
    bool FShowCharacters = true;
    bool FSettingThumb = false;
    THexBorder FBorder = THexBorder::bsSingle;
    QColor FColor = Qt::white;
    std::array<QColor, 3> FColors{QColor(Qt::black), QColor(Qt::black), QColor(Qt::black)};
};

}  // namespace rec
