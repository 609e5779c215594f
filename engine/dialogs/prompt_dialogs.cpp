/*
 * Holds the prompt pointers and the default range check.
 */
#include "engine/dialogs/prompt_dialogs.h"

namespace rec {

TRetryAbortIgnoreDlg* RetryAbortIgnoreDlg = nullptr;
TInputForm* InputForm = nullptr;

bool TInputForm::ExecuteInRange(const std::string& Caption, const std::string& Prompt, int& Value,
                                const TInputRange& Allowed) {
    // Execute writes to a copy, so a rejected number never reaches the caller's Value.
    int entered = Value;
    if (!Execute(Caption, Prompt, entered) || !Allowed.Accepts(entered)) return false;
    Value = entered;
    return true;
}

}  // namespace rec
