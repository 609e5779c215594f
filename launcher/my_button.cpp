/*
 * Draws one of three pictures, loaded beforehand, stretched over the whole button. Enter and leave
 * events only forward to MouseHover and MouseLeave, so calling those directly has the same effect
 * as the pointer.
 */
#include "launcher/my_button.h"

#include <QPainter>

#include "launcher/launcher_bitmaps.h"

namespace rec::launcher {

CMyButton::CMyButton(QWidget* Parent, const char* ObjectName, int ControlId, const QString& Caption)
    : QAbstractButton(Parent), FControlId(ControlId) {
    setObjectName(ObjectName);
    setText(Caption);
    setFocusPolicy(Qt::NoFocus);
    setAttribute(Qt::WA_Hover);
}

void CMyButton::SetBitmapId(int Id) {
    FBitmapId = Id;
    for (int i = 0; i < 3; ++i) FBitmaps[i] = LoadBitmap(Id + i);
    update();
}

int CMyButton::ShownBitmapId() const {
    if (!isEnabled()) return FBitmapId;
    if (isDown()) return FBitmapId + 2;
    if (FHover) return FBitmapId + 1;
    return FBitmapId;
}

// The early return makes repeated calls report entering once until MouseLeave clears FHover;
// MouseLeave has no such check and reports at each call.
void CMyButton::MouseHover() {
    if (FHover) return;
    FHover = true;
    update();
    if (FHasHoverTexts && OnHoverTexts) OnHoverTexts(*this, true);
}

void CMyButton::MouseLeave() {
    FHover = false;
    if (FHasHoverTexts && OnHoverTexts) OnHoverTexts(*this, false);
    update();
}

void CMyButton::paintEvent(QPaintEvent*) {
    // The difference is 0, 1 or 2, which keeps the index inside FBitmaps.
    const QImage& bitmap = FBitmaps[ShownBitmapId() - FBitmapId];
    if (bitmap.isNull()) return;
    QPainter p(this);
    p.drawImage(rect(), bitmap);
}

void CMyButton::enterEvent(QEnterEvent*) { MouseHover(); }

void CMyButton::leaveEvent(QEvent*) { MouseLeave(); }

}  // namespace rec::launcher
