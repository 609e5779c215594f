/*
 * Shows a wipe report in a dialog that follows the report object through callbacks. The
 * constructor builds the controls, hooks four callbacks into the report and replays the lines it
 * already holds; later lines, clearing, enabling and modal execution arrive through those
 * callbacks. Saving goes the other way, from the button click to the report. The report is held by
 * reference and must outlive the window, whose destructor unhooks the callbacks.
 */
#include "app/views/wipe_report_window.h"

#include <QApplication>
#include <QLabel>
#include <QMainWindow>
#include <QPlainTextEdit>
#include <QPushButton>

#include "engine/dialogs/dialog_texts.h"
#include "platform/ui/plain_text.h"
#include "platform/ui/ui_seam.h"

namespace rec {

TWipeReportWindow::TWipeReportWindow(TWipeform& Report) : QDialog(nullptr), FReport(Report) {
    setObjectName("Wipeform");
    resize(656, 487);
    Label1 = ui::NewPlainLabel(this, "Label1", QString::fromUtf8(DialogText("Wipe report")));
    Label1->setAlignment(Qt::AlignCenter);
    // The report names files of the medium: a plain-text view, never markup.
    Memo1 = new QPlainTextEdit(this);
    Memo1->setObjectName("Memo1");
    Memo1->setReadOnly(true);
    Memo1->setLineWrapMode(QPlainTextEdit::WidgetWidth);
    Memo1->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    ButtonOk = new QPushButton(this);
    ButtonOk->setObjectName("ButtonOk");
    ButtonOk->setDefault(true);
    ButtonSaveReport = new QPushButton(this);
    ButtonSaveReport->setObjectName("ButtonSaveReport");
    connect(ButtonOk, &QPushButton::clicked, this, &QDialog::accept);
    connect(ButtonSaveReport, &QPushButton::clicked, this, [this] { FReport.ButtonSaveReportClick(); });
    FReport.OnLineAdded = [this](const std::string& Line) {
        // The explicit length passes the whole string, even past an embedded NUL.
        Memo1->appendPlainText(QString::fromUtf8(Line.data(), static_cast<qsizetype>(Line.size())));
    };
    FReport.OnCleared = [this] { Memo1->clear(); };
    FReport.OnExecute = [this] { ui::Ui().RunModal(*this); };
    FReport.OnEnabled = [this](bool Enabled) { setEnabled(Enabled); };
    for (const std::string& line : FReport.Lines) FReport.OnLineAdded(line);
    FormActivate();
}

TWipeReportWindow::~TWipeReportWindow() {
    // The callbacks capture this window, so a later report call would otherwise reach a destroyed
    // object.
    FReport.OnLineAdded = nullptr;
    FReport.OnCleared = nullptr;
    FReport.OnExecute = nullptr;
    FReport.OnEnabled = nullptr;
}

void TWipeReportWindow::FormActivate() {
    const int w = width(), h = height();
    Label1->setGeometry(0, 8, w, 20);
    // At 656 x 487 the memo is 626 x 367 and its bottom() is 406, which puts the buttons at y =
    // 411. The clamps keep its size from going negative in a tiny window.
    Memo1->setGeometry(15, 40, std::max(0, w - 30), std::max(0, h - 120));
    const int y = Memo1->geometry().bottom() + 5;
    ButtonOk->setText(QString::fromUtf8(DialogText("&OK")));
    ButtonSaveReport->setText(QString::fromUtf8(DialogText("&Save report")));
    ButtonOk->setGeometry(w / 2 - 20 - 120, y, 120, 28);
    ButtonSaveReport->setGeometry(w / 2 + 20, y, 120, 28);
}

void TWipeReportWindow::showEvent(QShowEvent* Event) {
    FormActivate();
    // Centred on the main window (the window has no Qt parent, see DESIGN).
    for (QWidget* w : QApplication::topLevelWidgets())
        if (qobject_cast<QMainWindow*>(w) && w->isVisible()) {
            // Subtracting the window's own centre turns the target centre into a top-left corner:
            // (500, 400) gives (173, 157) at 656 x 487.
            move(w->geometry().center() - rect().center());
            break;
        }
    QDialog::showEvent(Event);
}

void TWipeReportWindow::resizeEvent(QResizeEvent* Event) {
    FormActivate();
    QDialog::resizeEvent(Event);
}

}  // namespace rec
