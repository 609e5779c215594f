/*
 * Forwards to the main window where there is one; without it the calls do nothing.
 */
#include "engine/dialogs/main_form_services.h"

namespace rec {

TMainFormServices* MainForm = nullptr;

void ProcessMainFormMessages() {
    if (MainForm) MainForm->ProcessMessages();
}

// The pointer is remembered, so the destructor switches on the same window even if MainForm
// changes meanwhile.
TMainFormDisabled::TMainFormDisabled() : FForm(MainForm) {
    if (FForm) FForm->SetEnabled(false);
}

TMainFormDisabled::~TMainFormDisabled() {
    if (FForm) FForm->SetEnabled(true);
}

void TMainFormDouble::ProcessMessages() {
    ++MessagePumps;
    if (OnProcessMessages) OnProcessMessages();
}

void TMainFormDouble::SetEnabled(bool Value) {
    FEnabled = Value;
    EnabledSwitches.push_back(Value);
}

}  // namespace rec
