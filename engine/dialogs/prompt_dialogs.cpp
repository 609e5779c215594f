#include "engine/dialogs/prompt_dialogs.h"

namespace rec {

TRetryAbortIgnoreDlg* RetryAbortIgnoreDlg = nullptr;
TInputForm* InputForm = nullptr;

}  // namespace rec
