// What a message box or a file dialog is asked and what it answers, in plain
// C++. The engine includes this header alone for its file dialogs (it links
// nothing of the Qt layer); the Qt implementation and the scripted one for
// tests answer them.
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

class IFileDialogs {
public:
    virtual ~IFileDialogs() = default;
    virtual TFileDialogResult FileDialog(const TFileDialogRequest& Request) = 0;
};

// The next scripted answer; a question without one throws, so a test notices
// a prompt it did not expect.
template <typename T>
T NextAnswer(std::deque<T>& Answers, const std::string& What) {
    if (Answers.empty()) throw std::logic_error("no scripted answer for " + What);
    T answer = std::move(Answers.front());
    Answers.pop_front();
    return answer;
}

// Records the file dialogs asked for and answers them from a script, in order.
class TScriptedFileDialogs : public IFileDialogs {
public:
    std::vector<TFileDialogRequest> Requests;

    void AnswerFile(TFileDialogResult Result) { FAnswers.push_back(std::move(Result)); }
    void AnswerFile(const std::string& Path) { AnswerFile(TFileDialogResult{true, {Path}, 1}); }
    void CancelFile() { AnswerFile(TFileDialogResult{}); }
    bool ScriptDone() const { return FAnswers.empty(); }

    TFileDialogResult FileDialog(const TFileDialogRequest& Request) override {
        Requests.push_back(Request);
        return NextAnswer(FAnswers, "file dialog: " + Request.Title);
    }

private:
    std::deque<TFileDialogResult> FAnswers;
};

}  // namespace rec::ui
