// CMyButton: the launcher's owner-drawn three-state bitmap button. Its bitmap
// number names the normal picture; the hover picture is the next number and
// the pressed one the number after. It draws no text.
#pragma once

#include <QAbstractButton>
#include <QImage>
#include <functional>

namespace rec::launcher {

class CMyButton : public QAbstractButton {
public:
    CMyButton(QWidget* Parent, const char* ObjectName, int ControlId, const QString& Caption);

    void SetBitmapId(int Id);
    int BitmapId() const { return FBitmapId; }
    int ControlId() const { return FControlId; }
    void SetHasHoverTexts(bool Value) { FHasHoverTexts = Value; }
    bool HasHoverTexts() const { return FHasHoverTexts; }
    bool Hover() const { return FHover; }
    // The bitmap number drawn now: pressed, hover or normal (always normal
    // while the button is disabled).
    int ShownBitmapId() const;

    // The pointer's first move over the button and its leaving it; a button with
    // hover texts tells OnHoverTexts (true on entering, false on leaving).
    void MouseHover();
    void MouseLeave();
    std::function<void(CMyButton&, bool)> OnHoverTexts;

protected:
    void paintEvent(QPaintEvent* Event) override;
    void enterEvent(QEnterEvent* Event) override;
    void leaveEvent(QEvent* Event) override;

private:
    int FControlId;
    int FBitmapId = 0;
    bool FHasHoverTexts = false;
    bool FHover = false;
    QImage FBitmaps[3];
};

}  // namespace rec::launcher
