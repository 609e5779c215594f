// The two welcome dialogs, offered at the start in place of the wizard: the
// extended one (three choices) and the standard one (two choices and help).
// The choice and what follows it are TWelcomeChoice's; TStartDialogs opens
// the wizard and the welcome dialogs one after another and passes the main
// window's events on to them.
#pragma once

#include <QDialog>
#include <memory>

#include "app/forms/welcome_logic.h"

class QLabel;
class QPushButton;

namespace rec {

class TMainForm;
class TDriveDlg;
class TWizardDialog;

class TWelcomeDialogBase : public QDialog {
public:
    TWelcomeDialogBase(TMainForm& Main, bool Extended);
    ~TWelcomeDialogBase() override;
    TWelcomeChoice& Choice() { return *FChoice; }
    void Execute();
    void ContinueStartChoice() { FChoice->ContinueStartChoice(); }
    // The drive dialog whose being up keeps the main window off after a choice.
    void SetDriveDialog(TDriveDlg* Drives);

    QPushButton* ButtonUndelete;
    QPushButton* ButtonSearch;

protected:
    class TMainAdapter;
    std::unique_ptr<TMainAdapter> FAdapter;
    std::unique_ptr<TWelcomeChoice> FChoice;
    void closeEvent(QCloseEvent* Event) override;
    void reject() override { FChoice->Skip(); }
    QPushButton* AddButton(const char* Name, const char* Caption, TStartChoice Choice);
};

class TWelcomeDialog : public TWelcomeDialogBase {
public:
    explicit TWelcomeDialog(TMainForm& Main);
    QPushButton* ButtonEmail;
    QPushButton* CancelBtn;
    // The explanations of the three choices (on the form, hidden).
    QLabel* LabelUndelete = nullptr;
    QLabel* LabelSearch = nullptr;
    QLabel* LabelEmail = nullptr;
};

class TWelcomeDialogStd : public TWelcomeDialogBase {
public:
    explicit TWelcomeDialogStd(TMainForm& Main);
    QPushButton* OKBtn;
    QPushButton* ButtonHelp;
    QLabel* Image1 = nullptr;
};

class TStartDialogs {
public:
    TStartDialogs(TMainForm& Main, TDriveDlg& Drives);
    ~TStartDialogs();
    // FirstStart: the wizard when the edition has one, else the welcome
    // dialogs; otherwise ("Launch Wizard") each that the edition has.
    void Run(bool FirstStart);
    TWizardDialog& Wizard() { return *FWizard; }
    TWelcomeDialog& Welcome() { return *FWelcome; }
    TWelcomeDialogStd& WelcomeStd() { return *FWelcomeStd; }

private:
    TMainForm& FMain;
    std::unique_ptr<TWizardDialog> FWizard;
    std::unique_ptr<TWelcomeDialog> FWelcome;
    std::unique_ptr<TWelcomeDialogStd> FWelcomeStd;
    TStartSequence FSequence;
};

}  // namespace rec
