// The prompts the engine shows in the middle of an operation. The engine calls
// them through these interfaces; the application registers its windows, tests
// register scripted answers.
#pragma once

#include <string>

namespace rec {

// The read-error question with five answers.
class TRetryAbortIgnoreDlg {
public:
    enum Result { Retry = 0, Ignore = 1, Abort = 2, IgnoreAll = 3, RetryAll = 4 };
    virtual ~TRetryAbortIgnoreDlg() = default;
    // 0 Retry, 1 Ignore, 2 Abort, 3 Ignore all, 4 Retry all; any other close is 0.
    virtual int Execute(const std::string& Text, const std::string& Caption) = 0;
};

// A one-number question.
class TInputForm {
public:
    virtual ~TInputForm() = default;
    // True when the user confirmed; Value then holds the number entered.
    virtual bool Execute(const std::string& Caption, const std::string& Prompt, int& Value) = 0;
};

// Registered by the application (or a test); null until then.
extern TRetryAbortIgnoreDlg* RetryAbortIgnoreDlg;
extern TInputForm* InputForm;

}  // namespace rec
