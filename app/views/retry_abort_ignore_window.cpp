/*
 * Asks what to do after an error and turns the way the window was closed into one of five answers.
 * Each button ends the modal run with its own result code, and Execute passes that code through
 * ResultOf. Escape and the close box take different paths: the first is caught as a key and means
 * Abort, the second falls through to Retry.
 */
#include "app/views/retry_abort_ignore_window.h"

#include <QKeyEvent>
#include <QLabel>
#include <QPushButton>
#include <QStyle>

#include "engine/dialogs/dialog_texts.h"
#include "platform/ui/dialog_types.h"
#include "platform/ui/plain_text.h"
#include "platform/ui/ui_seam.h"

namespace rec {

TRetryAbortIgnoreWindow::TRetryAbortIgnoreWindow() : QDialog(nullptr) {
    setObjectName("RetryAbortIgnoreDlg");
    setWindowFlags(Qt::Dialog | Qt::WindowTitleHint | Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint);
    setFixedSize(391, 232);
    Label1 = ui::NewPlainLabel(this, "Label1");
    Label1->setWordWrap(true);
    Label1->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    Label1->setGeometry(71, 8, 303, 121);
    Image1 = new QLabel(this);
    Image1->setObjectName("Image1");
    Image1->setGeometry(16, 41, 32, 32);
    Image1->setPixmap(style()->standardIcon(QStyle::SP_MessageBoxWarning).pixmap(32, 32));

    // One row per button; Button points at the member that receives the created widget, so the
    // loop below fills all five pointers.
    struct {
        QPushButton** Button;
        const char* Name;
        const char* Caption;
        int Result, Left, Top;
    } buttons[] = {
        {&RetryBtn, "RetryBtn", "&Retry", ui::mrRetry, 8, 152},
        {&IgnoreBtn, "IgnoreBtn", "&Ignore", ui::mrIgnore, 134, 152},
        {&AbortBtn, "AbortBtn", "&Abort", ui::mrAbort, 260, 152},
        {&RetryAllBtn, "RetryAllBtn", "Retry &all", mrRetryAll, 8, 192},
        {&IgnoreAllBtn, "IgnoreAllBtn", "Ignore a&ll", mrIgnoreAll, 134, 192},
    };
    for (const auto& b : buttons) {
        auto* button = new QPushButton(QString::fromStdString(DialogText(b.Caption)), this);
        button->setObjectName(b.Name);
        button->setGeometry(b.Left, b.Top, 121, 30);
        // The click comes long after this table is gone, so the handler captures a copy of the
        // code and not the row.
        const int result = b.Result;
        connect(button, &QPushButton::clicked, this, [this, result] { done(result); });
        *b.Button = button;
    }
}

// Retry is the default and not only the answer to mrRetry: the close box ends the run with
// QDialog::Rejected, which is 0 and has no case here.
int TRetryAbortIgnoreWindow::ResultOf(int ModalResult) {
    switch (ModalResult) {
    case ui::mrIgnore: return Ignore;
    case ui::mrAbort: return Abort;
    case mrIgnoreAll: return IgnoreAll;
    case mrRetryAll: return RetryAll;
    default: return Retry;
    }
}

int TRetryAbortIgnoreWindow::Execute(const std::string& Text, const std::string& Caption) {
    Label1->setText(QString::fromStdString(Text));
    setWindowTitle(QString::fromStdString(Caption));
    // The texts are set before this call because it blocks until the window is closed.
    return ResultOf(ui::Ui().RunModal(*this));
}

// QDialog would treat Escape as a reject, which ResultOf turns into Retry; ending the run with
// mrAbort first makes it Abort. The return keeps the base class from handling the same key again.
void TRetryAbortIgnoreWindow::keyPressEvent(QKeyEvent* Event) {
    if (Event->key() == Qt::Key_Escape && Event->modifiers() == Qt::NoModifier) {
        done(ui::mrAbort);
        return;
    }
    QDialog::keyPressEvent(Event);
}

}  // namespace rec
