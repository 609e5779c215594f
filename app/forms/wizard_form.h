// The wizard window: a narrow tool window beside the main window with one
// page per step and the Back, Close and Help buttons. Its decisions are
// TWizardLogic's; this class shows the pages and passes the clicks on, and
// adapts the main window and the drive selection to the wizard's interfaces.
#pragma once

#include <QDialog>
#include <map>
#include <memory>

#include "app/forms/wizard_logic.h"

class QPushButton;
class QStackedWidget;

namespace rec {

class TMainForm;
class TDriveDlg;

class TWizardDialog : public QDialog {
public:
    TWizardDialog(TMainForm& Main, TDriveDlg& Drives);
    ~TWizardDialog() override;

    static constexpr int kClientWidth = 252;
    static constexpr int kClientHeight = 548;

    TWizardLogic& Logic() { return *FLogic; }
    bool Active() const { return FLogic->Active; }
    // The main window narrowed and moved so that the wizard fits to its right, then Start.
    void StartWizard();
    void Start();
    void FormActivate();
    // Called when a drive was opened, and when the selection of the main window changes.
    void ShowFindFilesPage();
    void SetSaveEnabled(bool State);
    // Closes the wizard; Closed is called afterwards (the start sequence goes on).
    std::function<void()> Closed;

    QStackedWidget* PageControl1;
    QPushButton* BitBtnBack;
    QPushButton* Button9;
    QPushButton* ButtonHelp;
    // Beside the pages: the intensive scans for lost drives (physical drive,
    // wrong format), shown with the page of those scans.
    QPushButton* SpeedButton1 = nullptr;
    QPushButton* SpeedButton2 = nullptr;
    QPushButton* Button(TWizardButton B) const;
    QWidget* PageWidget(TWizardPage P) const;

protected:
    void showEvent(QShowEvent* Event) override;
    void closeEvent(QCloseEvent* Event) override;
    // Escape closes the wizard as its Close button does.
    void reject() override { close(); }

private:
    class TMainAdapter;
    class TDrivesAdapter;
    TMainForm& FMain;
    std::unique_ptr<TMainAdapter> FMainAdapter;
    std::unique_ptr<TDrivesAdapter> FDrivesAdapter;
    std::unique_ptr<TWizardLogic> FLogic;
    std::map<TWizardButton, QPushButton*> FButtons;
    std::map<TWizardPage, QWidget*> FPages;
    bool FClosing = false;
    void BuildPages();
    void Sync();
};

}  // namespace rec
