/*
 * Carries a start choice from the click to its action on the open drive, and moves the start
 * windows along. Choose stores the choice that ContinueStartChoice later reads, so the two are
 * linked only by StartChoice. Done hands over to Finished, through which a TStartSequence can
 * learn that it may open its next step.
 */
#include "app/forms/welcome_logic.h"

#include "engine/model/mail_reader_start.h"
#include "foundation/debug_box.h"

namespace rec {

void TWelcomeChoice::Execute() {
    FMain.SetMainEnabled(false);
    StartChoice = TStartChoice::None;
}

void TWelcomeChoice::Done() {
    if (Finished) Finished();
    else FMain.SetMainEnabled(true);
}

void TWelcomeChoice::Choose(TStartChoice Choice) {
    if (Choice == TStartChoice::SearchMail && !FExtended) return;
    // Stored before the drive command, so that a drive opened during that call already finds it.
    StartChoice = Choice;
    if (HideWindow) HideWindow();
    FMain.MenuDriveClick();
    // The dialog is done only when the drive dialog that the choice opened
    // has closed: the next start window waits for it.
    if (!FMain.WhenDriveDialogCloses([this] { Done(); })) Done();
}

void TWelcomeChoice::Skip() {
    if (HideWindow) HideWindow();
    Done();
}

void TWelcomeChoice::ContinueStartChoice() {
    FMain.EnableEmailRecoveryItem();
    if (FMain.DriveOpen()) {
        switch (StartChoice) {
            case TStartChoice::RecoverDeleted: FMain.FocusDeletedFolder(); break;
            case TStartChoice::SearchByName: FMain.FocusSearchedFolderAndFind(); break;
            case TStartChoice::SearchMail: {
                if (!FExtended) break;
                FMain.FocusRootFolder();
                // Comes before the volume check, so the main window is usable even when no reader
                // is started.
                FMain.SetMainEnabled(true);
                const std::string root = FMain.OpenDriveVolumeRoot();
                if (root.empty()) {
                    DebugLog("Mail search: the open drive is no mounted volume, the mail reader is not started", 1);
                    break;
                }
                DebugLogF(1, "TCustomDrive.SaveAndExecute: File has email extension, trying to execute with velmora at %s",
                          MailReaderProgram);
                if (!FLaunch || !FLaunch(MailReaderArguments(MailReaderProgram, root, false, Language)))
                    DebugLogF(1, "Could not start %s", MailReaderProgram);
                break;
            }
            case TStartChoice::None: break;
        }
    }
    StartChoice = TStartChoice::None;
}

void TStartSequence::Run(std::vector<TStep> Steps, std::function<void()> AllClosed) {
    FSteps = std::move(Steps);
    FNext = 0;
    FAllClosed = std::move(AllClosed);
    FRunning = true;
    // Opens the first step; an empty list goes straight to AllClosed.
    StepClosed();
}

void TStartSequence::StepClosed() {
    if (!FRunning) return;
    if (FNext < FSteps.size()) {
        // FNext moves on before the step runs, so a step that reports its end at once leads to the
        // next one and not to itself.
        FSteps[FNext++]();
        return;
    }
    FRunning = false;
    FSteps.clear();
    if (FAllClosed) FAllClosed();
}

}  // namespace rec
