// The prompts the engine shows in the middle of an operation. The engine calls
// them through these interfaces; the application registers its windows, tests
// register scripted answers.
#pragma once

#include <climits>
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

// The numbers a caller can use: Min..Max, and with PowersOfTwo only powers of two.
struct TInputRange {
    int Min = INT_MIN;
    int Max = INT_MAX;
    bool PowersOfTwo = false;

    bool Accepts(int Value) const {
        if (Value < Min || Value > Max) return false;
        return !PowersOfTwo || (Value > 0 && (Value & (Value - 1)) == 0);
    }
};

// Sector sizes of image files.
inline constexpr TInputRange SectorSizeRange{512, 32768, true};

// A one-number question.
class TInputForm {
public:
    virtual ~TInputForm() = default;
    // True when the user confirmed; Value then holds the number entered.
    virtual bool Execute(const std::string& Caption, const std::string& Prompt, int& Value) = 0;
    // As Execute, but only a number of Allowed is taken. A window keeps OK off
    // until the text is such a number; this default (for answers that cannot
    // be held back) treats any other number as Cancel and leaves Value alone.
    virtual bool ExecuteInRange(const std::string& Caption, const std::string& Prompt, int& Value,
                                const TInputRange& Allowed);
};

// Registered by the application (or a test); null until then.
extern TRetryAbortIgnoreDlg* RetryAbortIgnoreDlg;
extern TInputForm* InputForm;

}  // namespace rec
