// The read-error question: Retry, Ignore, Abort, Retry all, Ignore all.
#pragma once

#include <QDialog>

#include "engine/dialogs/prompt_dialogs.h"

class QLabel;
class QPushButton;

namespace rec {

class TRetryAbortIgnoreWindow : public QDialog, public TRetryAbortIgnoreDlg {
public:
    // Results of the buttons while the window runs.
    enum { mrRetryAll = 10, mrIgnoreAll = 9 };

    TRetryAbortIgnoreWindow();

    QLabel* Label1;
    QLabel* Image1;
    QPushButton* RetryBtn;
    QPushButton* IgnoreBtn;
    QPushButton* AbortBtn;
    QPushButton* RetryAllBtn;
    QPushButton* IgnoreAllBtn;

    int Execute(const std::string& Text, const std::string& Caption) override;

    // The answer for the result a run of the window ended with.
    static int ResultOf(int ModalResult);

protected:
    // Escape is the Abort button; the close box (reject) counts as Retry.
    void keyPressEvent(QKeyEvent* Event) override;
};

}  // namespace rec
