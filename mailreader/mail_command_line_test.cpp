/*
 * Checks the command-line parser and the extension lookup with tables of inputs and expected
 * results. Each parser row gives the words and the complete expected structure, so an option that
 * changes an unrelated field also fails.
 */
#include "mailreader/mail_command_line.h"

#include <gtest/gtest.h>

namespace rec::mail {
namespace {

struct TLineCase {
    const char* Name;
    std::vector<std::string> Args;
    bool Usage;
    bool RemovableOnly;
    std::string Language;
    std::vector<std::string> Mailboxes;
};

// The rows pin the edge cases: an option without its value leaves the defaults, the last language
// wins, mailboxes keep their order, and option words match by exact case.
TEST(MailCommandLine, ReadsEachWordInTurn) {
    const TLineCase cases[] = {
        {"empty", {}, false, false, "en", {}},
        {"usage first", {"/?", "-lang", "de"}, true, false, "de", {}},
        {"usage anywhere", {"-mailbox", "a.dbx", "/?"}, true, false, "en", {"a.dbx"}},
        {"mailbox last word", {"-lang", "fr", "-mailbox"}, false, false, "fr", {}},
        {"lang last word", {"-lang"}, false, false, "en", {}},
        {"lang twice", {"-lang", "de", "-lang", "ja"}, false, false, "ja", {}},
        {"lang after mailbox", {"-mailbox", "/m/x.pst", "-lang", "ja"}, false, false, "ja", {"/m/x.pst"}},
        {"removable only", {"-showremovableonly"}, false, true, "en", {}},
        {"drive letter ignored", {"E:", "-mailbox", "E:"}, false, false, "en", {"E:"}},
        {"case-sensitive words", {"-LANG", "de", "-Mailbox", "x", "-ShowRemovableOnly"}, false, false, "en", {}},
        {"two mailboxes", {"-mailbox", "a", "-mailbox", "b"}, false, false, "en", {"a", "b"}},
        {"main program's order",
         {"-showremovableonly", "-lang", "en", "-mailbox", "/tmp/Inbox.dbx"}, false, true, "en", {"/tmp/Inbox.dbx"}},
    };
    for (const TLineCase& c : cases) {
        // Names the row in a failure message, since the expectations are shared by the whole
        // table.
        SCOPED_TRACE(c.Name);
        const TMailCommandLine line = ParseMailCommandLine(c.Args);
        EXPECT_EQ(line.ShowUsage, c.Usage);
        EXPECT_EQ(line.RemovableOnly, c.RemovableOnly);
        EXPECT_EQ(line.Language, c.Language);
        EXPECT_EQ(line.Mailboxes, c.Mailboxes);
    }
}

// A valid "de" comes before the bad code, so the result shows that a refused code leaves the
// earlier choice in place rather than falling back to "en".
TEST(MailCommandLine, LanguageIsOnlyAShortCode) {
    // A code names a file of the "lang" folder: nothing that leads out of it.
    for (const char* bad : {"../../etc/passwd", "en/../x", "", "a b", "ja.lng", "12345678901234567", "\xE6\x97\xA5"}) {
        SCOPED_TRACE(bad);
        EXPECT_EQ(ParseMailCommandLine({"-lang", "de", "-lang", bad}).Language, "de");
    }
    for (const char* good : {"ja", "pt-BR", "zh_TW", "x1"}) EXPECT_EQ(ParseMailCommandLine({"-lang", good}).Language, good);
}

// The last row group covers paths without a usable extension: none at all, a dot in the folder
// name, and a bare final dot, whose extension is just ".".
TEST(MailCommandLine, ClientTypeFromUpperCasedExtension) {
    const std::pair<const char*, std::optional<int>> cases[] = {
        {"/m/Inbox.dbx", 0},  {"/m/Inbox.DbX", 0},   {"/m/mail.PST", 1},      {"/m/in.mbx", 2},
        {"/m/f.bmf", 4},      {"/m/one.Eml", 5},     {"/m/box.mbox", std::nullopt}, {"/m/notes.txt", std::nullopt},
        {"/m/noext", std::nullopt}, {"/m.dbx/noext", std::nullopt}, {"/m/trailing.", std::nullopt},
    };
    for (const auto& [path, type] : cases) {
        SCOPED_TRACE(path);
        EXPECT_EQ(ClientTypeOfExtension(path), type);
    }
}

}  // namespace
}  // namespace rec::mail
