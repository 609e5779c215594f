/*
 * Turns wizard button clicks into steps: a click leads to calls on the main window and the drive
 * selection, a change of page and new button states. Click goes forward through GotoPage, which
 * remembers the page it leaves; BackClick sets the page itself, so that a step back leaves nothing
 * to return to. PreviousPage is the whole history, one page deep, with None for no way back.
 * Methods that write the button table directly call Notify afterwards, so the Changed callback
 * sees the finished state.
 */
#include "app/forms/wizard_logic.h"

#include "foundation/debug_box.h"

namespace rec {

using B = TWizardButton;
using P = TWizardPage;

void TWizardLogic::SetEnabled(TWizardButton Button, bool Value) {
    FEnabled[static_cast<size_t>(Button)] = Value;
    Notify();
}

TDriveDlgView TWizardLogic::LogicalView() {
    return {.LogicalTab = true, .PhysicalTab = false, .PhysicalActive = false, .ScanOptions = false, .OK = true,
            .Cancel = false};
}

TDriveDlgView TWizardLogic::PhysicalView() {
    return {.LogicalTab = false, .PhysicalTab = true, .PhysicalActive = true, .ScanOptions = false, .OK = false,
            .Cancel = false};
}

// GotoPage must come first, because it records the page being left and may turn Back on. On a new
// object it sets PreviousPage to Welcome and Back to true; the lines below put these to None and
// false. The main window stays disabled until Activated.
void TWizardLogic::Start() {
    GotoPage(P::Welcome);
    PhysicalPageShown = false;
    FEnabled[static_cast<size_t>(B::Back)] = false;
    FMain.SetOpenDriveItemVisible(false);
    PreviousPage = P::None;
    FDrives.SetShowFindPanel(false);
    FDrives.HideDialog();
    FMain.SetMainEnabled(false);
    Notify();
}

void TWizardLogic::Activated() {
    FMain.SetMainEnabled(true);
    Active = true;
}

void TWizardLogic::GotoPage(TWizardPage Target) {
    // Showing the page already shown is no step: Back would lead to the same page.
    if (Target == Page && PreviousPage != P::None) {
        Notify();
        return;
    }
    PreviousPage = Page;
    // PreviousPage already holds the page being left here. Going from Welcome to SelectDrive keeps
    // Back off; going on from SelectDrive to FindLostDrivesQuick turns it on.
    FEnabled[static_cast<size_t>(B::Back)] = !(Target == P::SelectDrive || PreviousPage == P::None);
    Page = Target;
    Notify();
}

void TWizardLogic::ShowLogicalDrives() {
    FMain.SetNoDriveMode();
    FDrives.SetView(LogicalView());
    PhysicalPageShown = false;
    FDrives.ShowDialog();
}

void TWizardLogic::ShowPhysicalDrives() {
    FMain.SetNoDriveMode();
    FDrives.SetView(PhysicalView());
    PhysicalPageShown = true;
    FDrives.ShowDialog();
}

// The quick scan is off here whatever State is; the other three buttons follow State.
void TWizardLogic::SetLogicalButtons(bool State) {
    FEnabled[static_cast<size_t>(B::FindLogDrvsQuick)] = false;
    for (B b : {B::FindLogDrvsNormal, B::DriveSelected, B::WrongFormat}) FEnabled[static_cast<size_t>(b)] = State;
    Notify();
}

// DriveSelected is off here whatever State is, and WrongFormat keeps the value it had.
void TWizardLogic::SetPhysicalButtons(bool State) {
    for (B b : {B::FindLogDrvsQuick, B::FindLogDrvsNormal}) FEnabled[static_cast<size_t>(b)] = State;
    FEnabled[static_cast<size_t>(B::DriveSelected)] = false;
    Notify();
}

void TWizardLogic::SetSaveEnabled(bool State) {
    for (B b : {B::SaveFiles, B::SaveFiles3}) FEnabled[static_cast<size_t>(b)] = State;
    Notify();
}

void TWizardLogic::ShowFindFilesPage() {
    GotoPage(P::FindYourFiles);
    // SaveFiles stays off until SetSaveEnabled turns it on or a search ends, since WithButtonsOff
    // switches its whole group on.
    SetEnabled(B::SaveFiles, false);
}

void TWizardLogic::Close() {
    Active = false;
    FMain.SetOpenDriveItemVisible(true);
    FMain.SetWizardButtonEnabled(true);
    FDrives.SetView(TDriveDlgView{});
    FDrives.SetShowFindPanel(true);
    DebugLog("Wizard closed", 1);
    FMain.RestoreSavedBounds();
    // Needed when the wizard closes between Start and Activated, as Start left the main window
    // disabled.
    FMain.SetMainEnabled(true);
}

// The first Notify shows the buttons off before Work blocks. Afterwards they are set on, not put
// back to their earlier state: a button that was off before the call is on after it.
void TWizardLogic::WithButtonsOff(std::initializer_list<TWizardButton> Buttons, const std::function<void()>& Work) {
    for (B b : Buttons) FEnabled[static_cast<size_t>(b)] = false;
    Notify();
    Work();
    for (B b : Buttons) FEnabled[static_cast<size_t>(b)] = true;
    Notify();
}

void TWizardLogic::FullScan(TWizardButton Button) {
    WithButtonsOff({Button}, [this] { FDrives.ScanForLostDrives(false); });
    ShowLogicalDrives();
    GotoPage(P::SelectScanDrive);
}

void TWizardLogic::Click(TWizardButton Button) {
    switch (Button) {
        case B::Back: BackClick(); break;
        case B::Start:
            GotoPage(P::SelectDrive);
            ShowLogicalDrives();
            FMain.MenuDriveClick();
            break;
        case B::DriveNotListed:
            // PhysicalPageShown tells that the drive selection is already in the physical mode
            // this button leads to.
            if (PhysicalPageShown) break;
            SetEnabled(B::FindLogDrvsQuick, false);
            GotoPage(P::FindLostDrivesQuick);
            ShowPhysicalDrives();
            break;
        case B::FindLogDrvsQuick: {
            SetEnabled(B::FindLogDrvsQuick, false);
            FDrives.ScanForLostDrives(true);
            FEnabled[static_cast<size_t>(B::FindLogDrvsNormal)] = false;
            SetEnabled(B::FindLogDrvsQuick, true);
            ShowLogicalDrives();
            // ShowLogicalDrives has just hidden the physical tab. This copy of the view offers
            // both tabs, with the logical one still in front.
            TDriveDlgView view = LogicalView();
            view.PhysicalTab = true;
            FDrives.SetView(view);
            GotoPage(P::FindLostDrivesNormal);
            break;
        }
        case B::FindLogDrvsNormal:
        case B::WrongFormat: FullScan(Button); break;
        case B::DriveSelected:
            FDrives.PressOK();
            // If opening the drive has already led to ShowFindFilesPage, this finds the page shown
            // and leaves PreviousPage alone.
            GotoPage(P::FindYourFiles);
            break;
        case B::SearchFiles:
            WithButtonsOff({B::SearchFiles, B::FindLostData, B::SaveFiles}, [this] { FMain.MenuFindClick(); });
            break;
        case B::SaveFiles:
            FMain.MenuSaveToClick();
            GotoPage(P::SelectSave);
            break;
        case B::FindLostData:
            WithButtonsOff({B::FindLostData, B::SearchFiles, B::SaveFiles},
                           [this] { FMain.FindLostDataWithoutRange(); });
            GotoPage(P::AfterFindLostData);
            break;
        case B::SearchFiles2:
            WithButtonsOff({B::SearchFiles2, B::SelectDriveWizard, B::SaveFiles3}, [this] { FMain.MenuFindClick(); });
            break;
        case B::SaveFiles3: GotoPage(P::SelectSave); break;
        case B::SelectDriveWizard:
            ShowLogicalDrives();
            GotoPage(P::SelectDrive);
            FMain.MenuDriveClick();
            break;
        case B::ExitWizard: Close(); break;
        case B::Count: break;
    }
}

void TWizardLogic::BackClick() {
    // After a step back the button stays off: Back goes back one page only.
    FEnabled[static_cast<size_t>(B::Back)] = false;
    const P target = PreviousPage;
    PreviousPage = P::None;
    switch (target) {
        case P::SelectDrive:
            // Set directly, because GotoPage would record the page being left and could turn Back
            // on again.
            Page = target;
            ShowLogicalDrives();
            FMain.MenuDriveClick();
            break;
        case P::FindYourFiles:
        case P::SelectSave:
        case P::AfterFindLostData: Page = target; break;
        case P::FindLostDrivesQuick:
        case P::FindLostDrivesNormal:
            ShowPhysicalDrives();
            Page = target;
            break;
        default: break;
    }
    Notify();
}

}  // namespace rec
