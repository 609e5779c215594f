// The user interface of tests: records every question and answers from a
// script. Message boxes are answered in order, file dialogs by Files; a modal run
// of one of the program's dialogs shows the real dialog and hands it to the
// next scripted action, which works it through its controls (fills the edit,
// clicks a button) the way a user would; the run's result is what the dialog's
// own handlers made of that.
//
//   TScriptedUserInterface script;           // installed until it goes
//   script.AnswerModal([](QDialog& d) { Click(d, "AbortBtn"); });
//   EXPECT_EQ(form.Execute("Read error", ""), TRetryAbortIgnoreDlg::Abort);
#pragma once

#include <deque>
#include <functional>
#include <string>
#include <vector>

#include "platform/ui/ui_seam.h"

namespace rec::ui {

class TScriptedUserInterface : public IUserInterface {
public:
    using TModalAction = std::function<void(QDialog&)>;

    TScriptedUserInterface();  // installs itself
    ~TScriptedUserInterface() override;
    TScriptedUserInterface(const TScriptedUserInterface&) = delete;
    TScriptedUserInterface& operator=(const TScriptedUserInterface&) = delete;

    struct TMessage {
        std::string Text;
        std::string Caption;
        unsigned Buttons = 0;
        TMsgDlgType Type = TMsgDlgType::mtNone;
    };

    std::vector<TMessage> Messages;
    TScriptedFileDialogs Files;
    // Object names of the dialogs run modally, in order.
    std::vector<std::string> ModalRuns;

    void AnswerMessage(int Result) { FMessageAnswers.push_back(Result); }
    void AnswerModal(TModalAction Action) { FModalActions.push_back(std::move(Action)); }
    bool ScriptDone() const { return FMessageAnswers.empty() && FModalActions.empty() && Files.ScriptDone(); }

    int MessageBox(const std::string& Text, const std::string& Caption, unsigned Buttons,
                   TMsgDlgType Type) override {
        Messages.push_back({Text, Caption, Buttons, Type});
        return NextAnswer(FMessageAnswers, "message box: " + Text);
    }
    TFileDialogResult FileDialog(const TFileDialogRequest& Request) override { return Files.FileDialog(Request); }
    int RunModal(QDialog& Dialog) override;

private:
    IUserInterface* FPrevious;
    std::deque<int> FMessageAnswers;
    std::deque<TModalAction> FModalActions;
};

// Clicks the button of that object name inside Dialog; throws when there is none.
void Click(QWidget& Dialog, const char* ButtonName);

}  // namespace rec::ui
