// CFernlightHoldDlg: the round window that floats on the desktop. Pressing its
// round centre (and moving the pointer) opens the launcher dialog; its "X"
// button ends the program.
#pragma once

#include <QDialog>
#include <QImage>
#include <functional>

namespace rec::launcher {

class CKXInstallDlg;
class CMyButton;

class CFernlightHoldDlg : public QDialog {
public:
    // RunLauncher runs the launcher dialog modally and gives its result; by
    // default a CKXInstallDlg through RunLauncherDialog.
    explicit CFernlightHoldDlg(std::function<int()> RunLauncher = {});

    static constexpr int kCentreX = 150;
    static constexpr int kCentreY = 130;
    static constexpr int kRadiusSquared = 8100;
    static bool InsideCircle(int X, int Y);

    void OnLButtonDown(const QPoint& Pos);
    void OnMouseMove(const QPoint& Pos);
    void OnMouseLeave();
    void OnAboutClicked();

    CMyButton* CloseBtn;
    int BackgroundId() const { return FBackgroundId; }
    int CursorMode() const { return FCursorMode; }
    bool Pressed() const { return FPressed; }

protected:
    void paintEvent(QPaintEvent* Event) override;
    void mousePressEvent(QMouseEvent* Event) override;
    void mouseMoveEvent(QMouseEvent* Event) override;
    void leaveEvent(QEvent* Event) override;
    void contextMenuEvent(QContextMenuEvent* Event) override;

private:
    void SetBackground(int Id);
    void SetCursorMode(int Mode);

    std::function<int()> FRunLauncher;
    QImage FBitmaps[2];  // normal (129) and under the pointer (131)
    int FBackgroundId = 129;
    bool FHover = false;
    bool FPressed = false;
    int FCursorMode = 0;
};

}  // namespace rec::launcher
