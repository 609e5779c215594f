// The words of recovery's command line: "/?" first shows the usage text; then
// DEBUGLEVEL level, DEBUGBOX, DEBUGFILE name, TIMESTAMP and TRANSLTEST,
// compared upper-cased. Any other word is ignored.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace rec {

// What the words ask for, applied in the order of the words.
class ICommandLineTarget {
public:
    virtual ~ICommandLineTarget() = default;
    virtual void ShowUsage() = 0;
    virtual void SetDebugLevel(uint8_t Level) = 0;
    virtual void ShowDebugBox() = 0;
    // The file name as the user typed it (its letter case kept).
    virtual void OpenLogFile(const std::string& FileName) = 0;
    virtual void SetTimeStamp() = 0;
    virtual void SetTranslTest() = 0;
};

// Args are the words after the program name. A word following DEBUGLEVEL or
// DEBUGFILE is taken as the level or the file and then also compared with the
// command words.
void ApplyCommandLine(const std::vector<std::string>& Args, ICommandLineTarget& Target);

// The usage box's text.
std::string UsageText();

}  // namespace rec
