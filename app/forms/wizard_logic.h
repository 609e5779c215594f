// The wizard's pages, its Back step and its buttons' states, apart from its
// window: it steers the main window and the drive selection through the two
// small interfaces below, so a test drives it with fakes.
#pragma once

#include <array>
#include <cstddef>
#include <functional>

namespace rec {

enum class TWizardPage {
    None,
    Welcome,
    SelectDrive,
    FindLostDrivesNormal,
    SelectScanDrive,
    FindYourFiles,
    AfterFindLostData,
    SelectSave,
    FindLostDrivesQuick
};

enum class TWizardButton {
    Back,
    Start,
    DriveNotListed,
    WrongFormat,
    FindLogDrvsNormal,
    DriveSelected,
    SearchFiles,
    SaveFiles,
    FindLostData,
    SearchFiles2,
    SaveFiles3,
    SelectDriveWizard,
    ExitWizard,
    FindLogDrvsQuick,
    Count
};

// What the main window does for the wizard.
class IWizardMain {
public:
    virtual ~IWizardMain() = default;
    virtual void SetNoDriveMode() = 0;
    virtual void MenuDriveClick() = 0;
    virtual void MenuFindClick() = 0;
    virtual void MenuSaveToClick() = 0;
    virtual void FindLostDataWithoutRange() = 0;
    virtual void MenuHelpTopicClick() = 0;
    virtual void SetOpenDriveItemVisible(bool Visible) = 0;
    // Width and left back to what they were before the wizard moved the window.
    virtual void RestoreSavedBounds() = 0;
    virtual void SetWizardButtonEnabled(bool Enabled) = 0;
    virtual void SetMainEnabled(bool Enabled) = 0;
};

// Which tabs and buttons of the drive selection show.
struct TDriveDlgView {
    bool LogicalTab = true;
    bool PhysicalTab = true;
    bool PhysicalActive = false;
    bool ScanOptions = true;
    bool OK = true;
    bool Cancel = true;
    bool operator==(const TDriveDlgView&) const = default;
};

// What the drive selection does for the wizard.
class IWizardDrives {
public:
    virtual ~IWizardDrives() = default;
    virtual void SetView(const TDriveDlgView& View) = 0;
    virtual void ShowDialog() = 0;
    virtual void HideDialog() = 0;
    // Whether the lost-drive panel may show; the width follows.
    virtual void SetShowFindPanel(bool Show) = 0;
    // A scan of the selected device for lost drives, without the range question.
    virtual void ScanForLostDrives(bool Quick) = 0;
    // OK: opens the selected drive in the main window.
    virtual void PressOK() = 0;
};

class TWizardLogic {
public:
    TWizardLogic(IWizardMain& Main, IWizardDrives& Drives) : FMain(Main), FDrives(Drives) { FEnabled.fill(true); }

    bool Active = false;
    TWizardPage Page = TWizardPage::Welcome;
    TWizardPage PreviousPage = TWizardPage::None;
    bool PhysicalPageShown = false;
    // Called after every change of the page or of a button's state.
    std::function<void()> Changed;

    bool Enabled(TWizardButton Button) const { return FEnabled[static_cast<size_t>(Button)]; }
    void SetEnabled(TWizardButton Button, bool Value);

    void Start();
    // The first activation ends: the main window usable again beside the wizard.
    void Activated();
    void GotoPage(TWizardPage Target);
    void ShowLogicalDrives();
    void ShowPhysicalDrives();
    void SetLogicalButtons(bool State);
    void SetPhysicalButtons(bool State);
    void SetSaveEnabled(bool State);
    void ShowFindFilesPage();
    void Close();

    // ---- buttons
    void Click(TWizardButton Button);
    void BackClick();
    void HelpClick() { FMain.MenuHelpTopicClick(); }

    // The drive selection's view in the wizard's logical and physical modes, and outside it.
    static TDriveDlgView LogicalView();
    static TDriveDlgView PhysicalView();

private:
    IWizardMain& FMain;
    IWizardDrives& FDrives;
    std::array<bool, static_cast<size_t>(TWizardButton::Count)> FEnabled{};
    void Notify() {
        if (Changed) Changed();
    }
    // A full scan with Button off while it runs, then the page of scanned drives.
    void FullScan(TWizardButton Button);
    // Button group off while Work runs, then on again.
    void WithButtonsOff(std::initializer_list<TWizardButton> Buttons, const std::function<void()>& Work);
};

}  // namespace rec
