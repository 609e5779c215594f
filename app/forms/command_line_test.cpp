/*
 * Checks the command line by replaying lists of words against a recorder that writes each call
 * into one string. Comparing that string tests the calls, their values and their order together.
 * The usage text is checked separately by its fixed pieces.
 */
#include "app/forms/command_line.h"

#include <gtest/gtest.h>

namespace rec {
namespace {

// Writes each action as a word, in the order the words asked for them.
class TRecorder : public ICommandLineTarget {
public:
    void ShowUsage() override { Log += "usage;"; }
    void SetDebugLevel(uint8_t Level) override { Log += "level " + std::to_string(Level) + ";"; }
    void ShowDebugBox() override { Log += "box;"; }
    void OpenLogFile(const std::string& FileName) override { Log += "file " + FileName + ";"; }
    void SetTimeStamp() override { Log += "timestamp;"; }
    void SetTranslTest() override { Log += "transltest;"; }
    std::string Log;
};

// Each row is a command line and the exact log it must leave; an empty log means no call was made.
// The rows for a value that is also a command expect both effects, such as "file debugbox;box;".
TEST(CommandLine, WordsAndWhatTheyDo) {
    const struct {
        std::vector<std::string> Words;
        const char* Actions;
    } cases[] = {
        {{}, ""},
        {{"/?"}, "usage;"},
        {{"/?", "DEBUGBOX"}, "usage;box;"},
        {{"debugbox", "/?"}, "box;"},  // "/?" counts only as the first word
        {{"DEBUGLEVEL", "OFF"}, "level 0;"},
        {{"debuglevel", "low"}, "level 1;"},
        {{"DEBUGLEVEL", "Medium"}, "level 2;"},
        {{"DEBUGLEVEL", "HIGH"}, "level 3;"},
        {{"DEBUGLEVEL", "DISABLE"}, "level 10;"},
        {{"DEBUGLEVEL", "LOUD"}, ""},
        {{"DEBUGLEVEL", "DEBUGBOX"}, "box;"},
        {{"DEBUGLEVEL"}, ""},
        // The file name keeps the letter case the user typed.
        {{"DEBUGFILE", "/tmp/My Log.txt"}, "file /tmp/My Log.txt;"},
        {{"debugfile", "debugbox"}, "file debugbox;box;"},
        {{"DEBUGFILE", "DEBUGLEVEL", "high"}, "file DEBUGLEVEL;level 3;"},
        {{"TIMESTAMP", "transltest", "other", "words"}, "timestamp;transltest;"},
    };
    for (const auto& c : cases) {
        // A fresh recorder for each row keeps one row's calls out of the next.
        TRecorder r;
        ApplyCommandLine(c.Words, r);
        // Joined only for the failure message, to show which row went wrong.
        std::string words;
        for (auto& w : c.Words) words += w + " ";
        EXPECT_EQ(r.Log, c.Actions) << words;
    }
}

TEST(CommandLine, UsageTextNamesEveryWord) {
    const std::string text = UsageText();
    // rfind with position 0 can match only at the start, so this tests the beginning of the text.
    EXPECT_EQ(text.rfind("Usage:    RECOVERY.EXE [option1] [option2] ... [option n]\r\n", 0), 0u);
    // The bare \n before \r\n is part of the expected text.
    EXPECT_NE(text.find("Example:  RECOVERY DEBUGBOX\n\r\n"), std::string::npos);
    for (const char* w : {"DEBUGLEVEL [level]\t\t", "OFF", "LOW", "MEDIUM,\r\n", "HIGH", "DISABLE", "DEBUGBOX\t\t",
                          "DEBUGFILE [filename]\t\t", "TIMESTAMP\t\t"})
        EXPECT_NE(text.find(w), std::string::npos) << w;
}

}  // namespace
}  // namespace rec
