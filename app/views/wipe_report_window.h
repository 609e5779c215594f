// The wipe report window: the lines of TWipeform as plain text, OK and
// "Save report".
#pragma once

#include <QDialog>

#include "engine/dialogs/wipe_report.h"

class QLabel;
class QPlainTextEdit;
class QPushButton;

namespace rec {

class TWipeReportWindow : public QDialog {
public:
    explicit TWipeReportWindow(TWipeform& Report);
    ~TWipeReportWindow() override;

    QLabel* Label1;
    QPlainTextEdit* Memo1;
    QPushButton* ButtonOk;
    QPushButton* ButtonSaveReport;

    // Lays the controls out for the window's size and translates the buttons.
    void FormActivate();

protected:
    void showEvent(QShowEvent* Event) override;
    void resizeEvent(QResizeEvent* Event) override;

private:
    TWipeform& FReport;
};

}  // namespace rec
