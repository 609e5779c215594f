/*
 * Walks the words once and turns them into calls on the target, keeping two flags that say whether
 * the next word is a value. The value is handled before the word is compared with the commands, so
 * one word can serve as both.
 */
#include "app/forms/command_line.h"

#include <cctype>

namespace rec {

namespace {

// Changes ASCII letters only and ignores the locale, so the bytes of a UTF-8 name pass unchanged.
std::string Upper(std::string S) {
    for (char& c : S)
        if (c >= 'a' && c <= 'z') c = char(c - 'a' + 'A');
    return S;
}

}  // namespace

void ApplyCommandLine(const std::vector<std::string>& Args, ICommandLineTarget& Target) {
    if (Args.empty()) return;
    // The walk goes on afterwards; "/?" itself matches no command there.
    if (Args[0] == "/?") Target.ShowUsage();
    bool afterLevel = false, afterFile = false;
    for (const std::string& arg : Args) {
        const std::string word = Upper(arg);
        if (afterLevel) {
            static const struct {
                const char* Word;
                uint8_t Level;
            } levels[] = {{"OFF", 0}, {"LOW", 1}, {"MEDIUM", 2}, {"HIGH", 3}, {"DISABLE", 10}};
            // An unlisted word sets no level, yet the flag is still cleared.
            for (const auto& l : levels)
                if (word == l.Word) Target.SetDebugLevel(l.Level);
            afterLevel = false;
        }
        if (afterFile) {
            // Passes arg, not the upper-cased word.
            Target.OpenLogFile(arg);
            afterFile = false;
        }
        if (word == "DEBUGLEVEL") afterLevel = true;
        else if (word == "DEBUGBOX") Target.ShowDebugBox();
        else if (word == "DEBUGFILE") afterFile = true;
        else if (word == "TIMESTAMP") Target.SetTimeStamp();
        else if (word == "TRANSLTEST") Target.SetTranslTest();
    }
}

std::string UsageText() {
    return "Usage:    RECOVERY.EXE [option1] [option2] ... [option n]\r\n"
           "Example:  RECOVERY DEBUGBOX\n"
           "\r\n"
           "DEBUGLEVEL [level]\t\tSet debug level: OFF (nothing logged), LOW (main steps), MEDIUM,\r\n"
           "\t\t\tHIGH (details), DISABLE (everything)\r\n"
           "DEBUGBOX\t\tShow debug box\r\n"
           "DEBUGFILE [filename]\t\tSet debugfile directory and filename\r\n"
           "TIMESTAMP\t\tUse timestamps for messages in debug box/file\r\n"
           "Command line options";
}

}  // namespace rec
