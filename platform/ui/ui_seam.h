// The one way the program's windows ask the user something: message boxes,
// modal runs of its own dialogs, and file and folder dialogs. The Qt
// implementation is installed by default; a test installs a
// TScriptedUserInterface (see scripted_user_interface.h) for its lifetime.
#pragma once

#include <string>

#include "platform/ui/dialog_types.h"

class QDialog;
class QWidget;

namespace rec::ui {

class IUserInterface : public IFileDialogs {
public:
    // One of the TModalResult values of the buttons given (TMsgDlgBtn).
    virtual int MessageBox(const std::string& Text, const std::string& Caption, unsigned Buttons,
                           TMsgDlgType Type) = 0;
    // Runs one of the program's dialogs modally and returns its result code.
    virtual int RunModal(QDialog& Dialog) = 0;
};

// The installed implementation (the Qt one unless a test installed another).
IUserInterface& Ui();
// Installs Value; null puts the Qt implementation back.
void SetUi(IUserInterface* Value);

// File dialogs of the implementation installed at the moment of the call; the
// engine's file dialogs point here.
IFileDialogs& CurrentFileDialogs();

// The window that the program's dialogs stay in front of.
void SetMainWindow(QWidget* Window);
QWidget* MainWindow();

// Every dialog of the program is a window of its own, without a Qt parent, so
// that switching the main window off around long work leaves it usable; it is
// only made transient for the main window so that it stays in front of it.
void PrepareDialogWindow(QWidget& Dialog);

// Places Window (at its present size) in the middle of the work area of the
// screen it is on (the primary screen before it is shown), fully on it.
void CentreOnScreen(QWidget& Window);

// The Qt implementation.
class TQtUserInterface : public IUserInterface {
public:
    int MessageBox(const std::string& Text, const std::string& Caption, unsigned Buttons,
                   TMsgDlgType Type) override;
    TFileDialogResult FileDialog(const TFileDialogRequest& Request) override;
    int RunModal(QDialog& Dialog) override;
};

}  // namespace rec::ui
