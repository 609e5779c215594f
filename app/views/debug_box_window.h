// The window of the debug log: a small stay-on-top tool window whose list
// fills it, in a small font.
#pragma once

#include <QWidget>

#include "foundation/debug_box.h"

class QListWidget;

namespace rec {

class TDebugBoxWindow : public QWidget, public IDebugBoxWindow {
public:
    TDebugBoxWindow();

    QListWidget* ListBox;

    void SetCaption(const std::string& Caption) override;
    void SetBounds(int Left, int Top, int Width, int Height) override;
    void SetVisible(bool Visible) override;
    void AddLine(const std::string& Line) override;
    int ScreenWidth() const override;
    int ScreenHeight() const override;
};

}  // namespace rec
