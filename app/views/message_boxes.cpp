/*
 * Translates a system-style message box call into one on the UI seam and its answer back. The
 * flags are split into a button group and an icon, each looked up on its own, and the seam's modal
 * result becomes an ID value. A scope object installs this route and puts the former handler back
 * at its end.
 */
#include "app/views/message_boxes.h"

#include "platform/ui/ui_seam.h"

namespace rec {

namespace {

unsigned ButtonsOf(unsigned Flags) {
    // The low four bits hold one number, not separate flags, so they are compared as a whole:
    // MB_YESNO | MB_ICONQUESTION is 0x24, which gives 4 here and 0x20 in TypeOf.
    switch (Flags & 0x0F) {
    case MB_OKCANCEL: return ui::mbOKCancel;
    case MB_ABORTRETRYIGNORE: return ui::mbAbort | ui::mbRetry | ui::mbIgnore;
    case MB_YESNOCANCEL: return ui::mbYesNo | ui::mbCancel;
    case MB_YESNO: return ui::mbYesNo;
    case MB_RETRYCANCEL: return ui::mbRetry | ui::mbCancel;
    default: return ui::mbOK;
    }
}

ui::TMsgDlgType TypeOf(unsigned Flags) {
    switch (Flags & 0xF0) {
    case MB_ICONERROR: return ui::TMsgDlgType::mtError;
    case MB_ICONQUESTION: return ui::TMsgDlgType::mtConfirmation;
    case MB_ICONWARNING: return ui::TMsgDlgType::mtWarning;
    case MB_ICONINFORMATION: return ui::TMsgDlgType::mtInformation;
    default: return ui::TMsgDlgType::mtNone;
    }
}

int ResultOf(int ModalResult) {
    switch (ModalResult) {
    case ui::mrOk: return IDOK;
    case ui::mrAbort: return IDABORT;
    case ui::mrRetry: return IDRETRY;
    case ui::mrIgnore: return IDIGNORE;
    case ui::mrYes: return IDYES;
    case ui::mrNo: return IDNO;
    // Any result without a case of its own counts as a cancel.
    default: return IDCANCEL;
    }
}

}  // namespace

int UiMessageBox(const std::string& Text, const std::string& Caption, unsigned Flags) {
    return ResultOf(ui::Ui().MessageBox(Text, Caption, ButtonsOf(Flags), TypeOf(Flags)));
}

TUiMessageBoxes::TUiMessageBoxes() : FPrevious(SetMessageBoxHandler(UiMessageBox)) {}

// Scopes that overlap must end in reverse order, or an older handler replaces a newer one.
TUiMessageBoxes::~TUiMessageBoxes() { SetMessageBoxHandler(std::move(FPrevious)); }

}  // namespace rec
