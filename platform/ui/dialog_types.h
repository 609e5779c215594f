// What a message box or a file dialog is asked and what it answers, in plain
// C++. The engine includes this header alone (it links nothing of the Qt
// layer); the Qt implementations and the scripted one for tests answer it.
#pragma once

#include <deque>
#include <stdexcept>
#include <string>
#include <vector>

namespace rec::ui {

// Buttons of a message box (combine with |).
enum TMsgDlgBtn : unsigned {
    mbYes = 1u << 0,
    mbNo = 1u << 1,
    mbOK = 1u << 2,
    mbCancel = 1u << 3,
    mbAbort = 1u << 4,
    mbRetry = 1u << 5,
    mbIgnore = 1u << 6,
};
inline constexpr unsigned mbYesNo = mbYes | mbNo;
inline constexpr unsigned mbOKCancel = mbOK | mbCancel;

enum class TMsgDlgType { mtNone, mtInformation, mtWarning, mtError, mtConfirmation };

// Results of message boxes and modal windows.
enum TModalResult : int {
    mrNone = 0,
    mrOk = 1,
    mrCancel = 2,
    mrAbort = 3,
    mrRetry = 4,
    mrIgnore = 5,
    mrYes = 6,
    mrNo = 7,
};

// Options of the open and save dialogs (combine with |).
enum TOpenOption : unsigned {
    ofReadOnly = 1u << 0,
    ofOverwritePrompt = 1u << 1,
    ofHideReadOnly = 1u << 2,
    ofNoValidate = 1u << 3,
    ofAllowMultiSelect = 1u << 4,
    ofExtensionDifferent = 1u << 5,
    ofPathMustExist = 1u << 6,
    ofFileMustExist = 1u << 7,
    ofNoTestFileCreate = 1u << 8,
    ofEnableSizing = 1u << 9,
    ofDontAddToRecent = 1u << 10,
};

struct TFileDialogRequest {
    enum TKind { Open, Save, Folder };
    TKind Kind = Open;
    std::string Title;
    std::string InitialDir;
    std::string FileName;
    // "Description|pattern;pattern|Description|pattern", as the dialogs are given it.
    std::string Filter;
    int FilterIndex = 1;  // 1-based
    std::string DefaultExt;
    unsigned Options = ofHideReadOnly | ofEnableSizing;
};

struct TFileDialogResult {
    bool Accepted = false;
    std::vector<std::string> Files;  // full paths; one unless multiple selection
    int FilterIndex = 1;
};

// The questions that need no window of the caller's own.
class IDialogRunner {
public:
    virtual ~IDialogRunner() = default;
    // One of the TModalResult values of the buttons given.
    virtual int MessageBox(const std::string& Text, const std::string& Caption, unsigned Buttons,
                           TMsgDlgType Type) = 0;
    virtual TFileDialogResult FileDialog(const TFileDialogRequest& Request) = 0;
};

// Records what it was asked and answers from a script, in order. A question
// without a scripted answer throws, so a test notices a prompt it did not expect.
class TScriptedDialogs : public IDialogRunner {
public:
    struct TMessage {
        std::string Text;
        std::string Caption;
        unsigned Buttons = 0;
        TMsgDlgType Type = TMsgDlgType::mtNone;
    };

    std::vector<TMessage> Messages;
    std::vector<TFileDialogRequest> FileRequests;

    void AnswerMessage(int Result) { FMessageAnswers.push_back(Result); }
    void AnswerFile(TFileDialogResult Result) { FFileAnswers.push_back(std::move(Result)); }
    void AnswerFile(const std::string& Path) { AnswerFile(TFileDialogResult{true, {Path}, 1}); }
    void CancelFile() { AnswerFile(TFileDialogResult{}); }
    bool ScriptDone() const { return FMessageAnswers.empty() && FFileAnswers.empty(); }

    int MessageBox(const std::string& Text, const std::string& Caption, unsigned Buttons,
                   TMsgDlgType Type) override {
        Messages.push_back({Text, Caption, Buttons, Type});
        return Next(FMessageAnswers, "message box: " + Text);
    }
    TFileDialogResult FileDialog(const TFileDialogRequest& Request) override {
        FileRequests.push_back(Request);
        return Next(FFileAnswers, "file dialog: " + Request.Title);
    }

protected:
    template <typename T>
    static T Next(std::deque<T>& Answers, const std::string& What) {
        if (Answers.empty()) throw std::logic_error("no scripted answer for " + What);
        T answer = std::move(Answers.front());
        Answers.pop_front();
        return answer;
    }

private:
    std::deque<int> FMessageAnswers;
    std::deque<TFileDialogResult> FFileAnswers;
};

}  // namespace rec::ui
