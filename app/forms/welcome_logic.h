// The welcome dialogs' start choice, apart from their windows: the choice is
// remembered, the drive is opened through the main window, and once a drive
// is open the choice is acted on (and forgotten). TStartSequence opens the
// start windows one after another.
#pragma once

#include <functional>
#include <string>
#include <vector>

namespace rec {

enum class TStartChoice { None = 0, RecoverDeleted = 1, SearchByName = 2, SearchMail = 3 };

// What the main window does for the welcome dialogs.
class IWelcomeMain {
public:
    virtual ~IWelcomeMain() = default;
    virtual void SetMainEnabled(bool Enabled) = 0;
    virtual void MenuDriveClick() = 0;
    virtual void MenuHelpTopicClick() = 0;
    // When the drive dialog is up: keeps Then, to be called once when it
    // has closed (by OK or Cancel), and answers True. False when it is not up.
    virtual bool WhenDriveDialogCloses(std::function<void()> Then) = 0;
    virtual void EnableEmailRecoveryItem() = 0;
    virtual bool DriveOpen() const = 0;
    virtual void FocusDeletedFolder() = 0;
    virtual void FocusSearchedFolderAndFind() = 0;
    virtual void FocusRootFolder() = 0;
    // The root (mount point) of the volume the open drive was reached
    // through; empty for a physical disk, an image file or an unmounted volume.
    virtual std::string OpenDriveVolumeRoot() const = 0;
};

// Starts a program from an argument vector; False when it could not start.
using TProgramLauncher = std::function<bool(const std::vector<std::string>& Argv)>;

class TWelcomeChoice {
public:
    TWelcomeChoice(IWelcomeMain& Main, TProgramLauncher Launch, bool Extended)
        : FMain(Main), FLaunch(std::move(Launch)), FExtended(Extended) {}

    TStartChoice StartChoice = TStartChoice::None;
    // The mail reader's program and language, for the mail choice.
    std::string MailReaderProgram;
    std::string Language = "en";
    // Hides the dialog's window (without side effects of its own).
    std::function<void()> HideWindow;
    // Called once the dialog is done, in place of enabling the main window
    // itself: at once for Skip, after the drive dialog that a choice opened
    // has closed.
    std::function<void()> Finished;

    void Execute();
    // A choice button: remember it, hide, and open a drive.
    void Choose(TStartChoice Choice);
    // Cancel (extended) or Skip (standard).
    void Skip();
    void HelpClick() { FMain.MenuHelpTopicClick(); }
    // After every drive opening.
    void ContinueStartChoice();

private:
    IWelcomeMain& FMain;
    TProgramLauncher FLaunch;
    bool FExtended;
    void Done();
};

// The start windows (wizard, welcome dialogs) one after another: each opens
// when the one before has closed; the main window is on again only after the last.
class TStartSequence {
public:
    // A step shows a window; that window calls StepClosed when it has closed.
    using TStep = std::function<void()>;
    void Run(std::vector<TStep> Steps, std::function<void()> AllClosed);
    void StepClosed();
    bool Running() const { return FRunning; }

private:
    std::vector<TStep> FSteps;
    size_t FNext = 0;
    bool FRunning = false;
    std::function<void()> FAllClosed;
};

}  // namespace rec
