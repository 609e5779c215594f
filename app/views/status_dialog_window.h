// The progress window: shows what TStatusDialog decides and hands the Cancel
// button, the close box and its activation back to it.
#pragma once

#include <QDialog>

#include "engine/dialogs/status_dialog.h"

class QFrame;
class QLabel;
class QProgressBar;
class QPushButton;

namespace rec {

// A small picture of a folder being searched; plays one frame per refresh.
class TSearchAnimation : public QWidget {
public:
    explicit TSearchAnimation(QWidget* Parent);
    void ShowFrame(uint32_t Frame);
    uint32_t Frame() const { return FFrame; }

protected:
    void paintEvent(QPaintEvent* Event) override;

private:
    uint32_t FFrame = 1;
};

class TStatusDialogWindow : public QDialog, public IStatusView {
public:
    explicit TStatusDialogWindow(TStatusDialog& Rules);
    ~TStatusDialogWindow() override;

    QFrame* Bevel1;
    QLabel* Label1;
    QLabel* Label2;
    QLabel* Label3;
    QLabel* Label4;
    QProgressBar* ProgressBar1;
    QLabel* Label5;
    TSearchAnimation* Animate1;
    QPushButton* CancelBtn;

    void SetCaption(const std::string& Title) override;
    void SetLine(int Line, const std::string& Text) override;
    void SetTimeText(const std::string& Text) override;
    void SetBarVisible(bool Visible) override;
    void SetBarPosition(int Percent) override;
    void SetAnimationVisible(bool Visible) override;
    void ShowFrame(uint32_t Frame) override;
    void ShowWindow() override;
    void HideWindow() override;

protected:
    void closeEvent(QCloseEvent* Event) override;
    void changeEvent(QEvent* Event) override;
    // Escape is the Cancel button: it asks the operation to stop and leaves
    // closing the window to it.
    void reject() override;

private:
    void CancelBtnClick();

    TStatusDialog& FRules;
};

}  // namespace rec
