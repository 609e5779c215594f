/*
 * Installs itself as the current user interface for its lifetime and runs dialogs without
 * blocking: the dialog is shown, the next scripted action works it, and its result is read back.
 */
#include "platform/ui/scripted_user_interface.h"

#include <QAbstractButton>
#include <QDialog>
#include <stdexcept>

namespace rec::ui {

// The previous implementation is read before it is replaced; nested scripts must therefore go in
// reverse order.
TScriptedUserInterface::TScriptedUserInterface() : FPrevious(&Ui()) { SetUi(this); }

TScriptedUserInterface::~TScriptedUserInterface() { SetUi(FPrevious); }

int TScriptedUserInterface::RunModal(QDialog& Dialog) {
    const std::string name = Dialog.objectName().toStdString();
    ModalRuns.push_back(name);
    TModalAction action = NextAnswer(FModalActions, "dialog " + name);
    PrepareDialogWindow(Dialog);
    // Clears the result an earlier run of the same dialog left behind.
    Dialog.setResult(0);
    Dialog.show();
    action(Dialog);
    // A dialog the script left open counts as closed by its close box.
    if (Dialog.isVisible()) Dialog.close();
    return Dialog.result();
}

void Click(QWidget& Dialog, const char* ButtonName) {
    auto* button = Dialog.findChild<QAbstractButton*>(ButtonName);
    if (!button) throw std::logic_error(std::string("no button ") + ButtonName);
    button->click();
}

}  // namespace rec::ui
