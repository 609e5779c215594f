/*
 * Drives the mbox, Becky and EML readers over real files and checks both the rows they list and
 * the mails they show. Expected values come from three places: a manifest written by the Python
 * script that builds the sample files, literals in the tests, and a Python script that parses the
 * same file independently. A typical test opens a reader, lists into a TMemoryListView, then shows
 * messages by row number, so the row index left by listing is used too. Readers that never listed
 * anything cover the path that counts messages from the start of the file. Tests on shared samples
 * are skipped where those samples are absent.
 */
#include "mailreader/text_mail_readers.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <map>

#include "mailreader/charset_conversion.h"
#include "mailreader/mail_test_support.h"

namespace rec::mail {
namespace {

// What the builder wrote for one message: each key with its values in order.
using Expected = std::map<std::string, std::vector<std::string>>;

// Each manifest line is a message index, a key and a hex value, split by tabs. Hex lets a value
// hold tabs and line ends without breaking that layout. A line with too few fields makes at()
// throw, which fails the suite instead of yielding a half-filled message.
std::vector<Expected> ReadManifest(const std::string& path) {
    std::vector<Expected> messages;
    for (const std::string& line : test::SplitLines(test::ReadWholeFile(path))) {
        std::vector<std::string> f = test::SplitTabs(line);
        size_t index = std::stoul(f.at(0));
        // Lines may name the messages in any order: index 3 on an empty list makes four entries,
        // and an entry that gets no line stays an empty map.
        if (messages.size() <= index) messages.resize(index + 1);
        // A repeated key adds a value instead of replacing one, so a message with two attachments
        // has two att_name values in manifest order.
        messages[index][f.at(1)].push_back(test::FromHex(f.at(2)));
    }
    return messages;
}

// A missing key reads as an empty string, which is also what a reader gives for a header field the
// message lacks, so the manifest need not state absent fields. Calling back() needs no check
// because ReadManifest creates a key only while adding a value to it.
std::string Last(const Expected& e, const std::string& key) {
    auto it = e.find(key);
    return it == e.end() ? std::string() : it->second.back();
}

// The sample files are built once for the whole suite, since that takes a Python run. The tests
// share Dir and Messages and must only read them.
class TextMailFixture : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        Dir = new std::string(test::ScratchDir("text_mail"));
        int status = 0;
        test::RunPython("build_text_mail.py", test::Quote(*Dir), &status);
        // Checked before the manifest is read, because the script that just ran is what writes it.
        ASSERT_EQ(status, 0);
        Messages = new std::vector<Expected>(ReadManifest(*Dir + "/manifest.tsv"));
        // The mbox test relies on this count: it shows row 5 as the last message and row 6 as one
        // past the end.
        ASSERT_EQ(Messages->size(), 6u);
    }
    static void TearDownTestSuite() {
        delete Dir;
        delete Messages;
    }

    // The shown mail matches the builder's bodies and attachments byte for byte.
    static void ExpectShown(const Mail& mail, const Expected& e, const std::string& plainKey, const std::string& where) {
        // The plain body may differ between the formats, so a value under plainKey wins. If that
        // key is missing or empty, the common "plain" value is expected; the EML test passes
        // "plain" itself, so both choices are then the same.
        EXPECT_EQ(mail.PlainBody, Last(e, plainKey).empty() ? Last(e, "plain") : Last(e, plainKey)) << where;
        EXPECT_EQ(mail.HtmlBody, Last(e, "html")) << where;
        // The manifest holds text, so the charset number is turned into text instead of parsing
        // the expected value, which might be empty.
        EXPECT_EQ(std::to_string(mail.PlainCharset), Last(e, "plain_charset")) << where;
        EXPECT_EQ(std::to_string(mail.HtmlCharset), Last(e, "html_charset")) << where;
        auto names = e.count("att_name") ? e.at("att_name") : std::vector<std::string>();
        auto datas = e.count("att_data") ? e.at("att_data") : std::vector<std::string>();
        // Must stop here on a mismatch, as the loop below indexes both lists by the same i. Names
        // and data are paired by position, so the manifest needs one att_data for each att_name,
        // in the order of the parts. The assertion leaves only this helper; the calling test goes
        // on.
        ASSERT_EQ(mail.Attachments.size(), names.size()) << where;
        for (size_t i = 0; i < names.size(); ++i) {
            EXPECT_EQ(mail.Attachments[i]->Name, names[i]) << where;
            EXPECT_EQ(mail.Attachments[i]->Data, datas[i]) << where;
        }
    }

    static std::string* Dir;
    static std::vector<Expected>* Messages;
};

std::string* TextMailFixture::Dir = nullptr;
std::vector<Expected>* TextMailFixture::Messages = nullptr;

TEST_F(TextMailFixture, MboxListsAndShowsEveryMessage) {
    // Both files are held to the same expectations, so "\n" and "\r\n" line ends must give the
    // same rows, bodies and attachment bytes.
    for (const char* file : {"messages.mbox", "messages_crlf.mbox"}) {
        NetscapeVanix reader;
        reader.Open(*Dir + "/" + file);
        TMemoryListView list;
        reader.ListMessages(nullptr, &list);
        ASSERT_EQ(list.Rows.size(), Messages->size()) << file;
        for (size_t i = 0; i < list.Rows.size(); ++i) {
            const Expected& e = (*Messages)[i];
            const TMailListRow& row = list.Rows[i];
            std::string where = std::string(file) + " row " + std::to_string(i);
            EXPECT_EQ(row.Caption, Last(e, "mbox_subject")) << where;
            // The order is that of HeaderColumns::Row: sender name, sender address, recipient,
            // date. The mbox reader keeps the full "To:" value as recipient, and takes the date
            // from the separator line when there is no "Date:" field, hence expected values of its
            // own.
            std::vector<std::string> columns = {Last(e, "mbox_name"), Last(e, "mbox_address"), Last(e, "mbox_recipient"),
                                                Last(e, "mbox_date")};
            EXPECT_EQ(row.SubItems, columns) << where;
            EXPECT_EQ(row.ImageIndex, -1);
            Mail mail;
            // The list scan has stored where each row starts, so this seeks straight to the
            // message. The reader then sets its counter to row - 1, and the separator line found
            // at that offset raises it to row.
            reader.ShowMessage(mail, nullptr, static_cast<int>(i));
            // The separator line is part of the shown text in an mbox, although it supplies no
            // header field.
            EXPECT_EQ(mail.RawText.substr(0, 5), "From ") << where;
            ExpectShown(mail, e, "mbox_plain", where);
        }
        // Without a list scan the message is found by counting "From " lines.
        NetscapeVanix fresh;
        fresh.Open(*Dir + "/" + file);
        Mail counted;
        // With no stored offsets the counter starts at -1 and goes up by one at each separator, so
        // the sixth "From " line brings it to 5.
        fresh.ShowMessage(counted, nullptr, 5);
        ExpectShown(counted, Messages->back(), "mbox_plain", std::string(file) + " counted");
        Mail beyond;
        // The counter ends at 5 and never meets row 6, so ShowMessage returns before it builds
        // anything and the mail stays as constructed.
        fresh.ShowMessage(beyond, nullptr, 6);
        EXPECT_EQ(beyond.RawText, "");
    }
}

TEST_F(TextMailFixture, EmlListsAndShowsItsMessage) {
    for (size_t i = 0; i < Messages->size(); ++i) {
        const Expected& e = (*Messages)[i];
        LiveMailVanix reader;
        reader.Open(*Dir + "/" + Last(e, "eml_file"));
        TMemoryListView list;
        reader.ListMessages(nullptr, &list);
        // An EML file is one message, so its reader adds a single row after reading the header.
        // Stopping on another count protects the use of Rows[0] below.
        ASSERT_EQ(list.Rows.size(), 1u);
        EXPECT_EQ(list.Rows[0].Caption, Last(e, "eml_subject")) << i;
        std::vector<std::string> columns = {Last(e, "eml_name"), Last(e, "eml_address"), Last(e, "eml_recipient"),
                                            Last(e, "eml_date")};
        EXPECT_EQ(list.Rows[0].SubItems, columns) << i;
        Mail mail;
        reader.ShowMessage(mail, nullptr, 0);
        ExpectShown(mail, e, "plain", "eml " + std::to_string(i));
    }
}

// The "From " separator is the envelope, no header field; a display name in
// quotes may hold "<" and ">".
TEST(TextMailReadersTest, SeparatorLineAndQuotedDisplayNames) {
    const std::string dir = test::ScratchDir("display_names");
    // Name is the raw text before the first "<" outside quotes, so it keeps its quotes and the
    // blank before the "<". In the second case the backslash makes the reader pass over the next
    // quote, so "<quoted>" still lies within the name. The last two cases have no "<" outside
    // quotes: the split fails and the whole value fills both columns.
    const struct {
        const char* From;
        const char* Name;
        const char* Address;
    } cases[] = {
        {"\"<b>Evil</b>\" <evil@example.com>", "\"<b>Evil</b>\" ", "evil@example.com"},
        {"\"a \\\" <quoted>\" <q@example.com>", "\"a \\\" <quoted>\" ", "q@example.com"},
        {"Ann <ann@example.org>", "Ann ", "ann@example.org"},
        {"bare@example.org", "bare@example.org", "bare@example.org"},
        {"\"<only quoted>\"", "\"<only quoted>\"", "\"<only quoted>\""},
    };
    std::string file;
    // All cases go into one file, so case i must become row i. The header line "From:" starts no
    // message, because a separator needs a blank after "From".
    for (const auto& c : cases) file += std::string("From - Fri Aug 24 11:55:47 2018\nFrom: ") + c.From + "\nSubject: s\n\nbody\n";
    test::WriteWholeFile(dir + "/box", file);
    NetscapeVanix reader;
    reader.Open(dir + "/box");
    TMemoryListView list;
    reader.ListMessages(nullptr, &list);
    ASSERT_EQ(list.Rows.size(), std::size(cases));
    for (size_t i = 0; i < std::size(cases); ++i) {
        // Checking these two columns also shows that the "-" of the separator line is not taken
        // for a sender.
        EXPECT_EQ(list.Rows[i].SubItems[0], cases[i].Name) << cases[i].From;
        EXPECT_EQ(list.Rows[i].SubItems[1], cases[i].Address) << cases[i].From;
    }
    Mail mail;
    reader.ShowMessage(mail, nullptr, 0);
    // Header values are escaped, so markup in a display name appears as text. The message has no
    // date or recipient field, and neither gets a table row.
    EXPECT_EQ(mail.HeaderHtml,
              "<html><body><table><tr><td><b>From:</b></td><td>\"&lt;b&gt;Evil&lt;/b&gt;\" &lt;evil@example.com&gt;</td></tr>"
              "<tr><td><b>Subject:</b></td><td>s</td></tr></table></body></html>");
    EXPECT_EQ(mail.RawText.substr(0, 7), "From - ");
}

TEST(TextMailReadersTest, BeckyMailbox) {
    std::string dir = test::ScratchDir("becky");
    std::string path = dir + "/inbox.bmf";
    // Becky ends a message with a line holding a full stop and nothing but white space after it,
    // so both ". \r\n" and ".\n" below count. The third message has no such line after it.
    test::WriteWholeFile(path,
                         "From: Ann Lee <ann@example.org>\r\n"
                         "To: Bo <bo@example.org>\r\n"
                         "Subject: =?iso-8859-1?Q?Gr=FC=DFe?=\r\n"
                         "Date: Mon, 06 Mar 2006 08:15:00 +0000\r\n"
                         "\r\n"
                         "first body\r\n"
                         ". \r\n"
                         "From: bare@example.org\r\n"
                         "Subject: =?ISO-2022-JP?B?GyRCMCEbKEI=?=\r\n"
                         "Content-Type: multipart/mixed; boundary=\"bk\"\r\n"
                         "\r\n"
                         "--bk\r\n"
                         "\r\n"
                         "second body\r\n"
                         "--bk\r\n"
                         "Content-Type: application/octet-stream; name=\"tool.bin\"\r\n"
                         "Content-Transfer-Encoding: base64\r\n"
                         "\r\n"
                         "AP8BgH8=\r\n"
                         "--bk--\r\n"
                         ".\n"
                         "From: Cy <cy@example.org>\r\n"
                         "Subject: never listed\r\n"
                         "\r\n"
                         "third body\r\n");
    BeckyVanix reader;
    reader.Open(path);
    TMemoryListView list;
    reader.ListMessages(nullptr, &list);
    // A row is added when a separator is met, not at the end of the file, so the unfinished third
    // message gives none.
    ASSERT_EQ(list.Rows.size(), 2u);
    // The literal is split before "e" because a hex escape takes every hex digit that follows it,
    // and "e" is one.
    EXPECT_EQ(list.Rows[0].Caption, "Gr\xc3\xbc\xc3\x9f" "e");
    EXPECT_EQ(list.Rows[0].SubItems,
              (std::vector<std::string>{"Ann Lee ", "ann@example.org", "bo@example.org", "Mon, 06 Mar 2006 08:15:00 +0000"}));
    // Columns are the message's own: a bare address is name and address, a
    // missing field is empty (no value of the message before).
    EXPECT_EQ(list.Rows[1].Caption, "\xe4\xba\x9c");
    // The recipient and the date would still show the first message's values if the columns were
    // not reset at each separator.
    EXPECT_EQ(list.Rows[1].SubItems, (std::vector<std::string>{"bare@example.org", "bare@example.org", "", ""}));
    // The first reader has listed the file and can seek to row 1 by its stored offset; the second
    // has not and must count separators from the start. Both must show the same mail.
    for (BeckyVanix* shown : {&reader, new BeckyVanix}) {
        shown->Open(path);
        Mail mail;
        shown->ShowMessage(mail, nullptr, 1);
        // 65 is the length of the first two header lines with their line ends, 24 + 41, so the
        // text starts right after the separator and not on it.
        EXPECT_EQ(mail.RawText.substr(0, 65), "From: bare@example.org\r\nSubject: =?ISO-2022-JP?B?GyRCMCEbKEI=?=\r\n");
        // The closing boundary line is the last thing in the text: the full stop line ends the
        // message without being part of it.
        EXPECT_EQ(mail.RawText.substr(mail.RawText.size() - 8), "--bk--\r\n");
        EXPECT_EQ(mail.PlainBody, "second body");
        ASSERT_EQ(mail.Attachments.size(), 1u);
        EXPECT_EQ(mail.Attachments[0]->Name, "tool.bin");
        // The length is given because the data begins with a zero byte, at which a string built
        // from the bare literal would end.
        EXPECT_EQ(mail.Attachments[0]->Data, std::string("\x00\xff\x01\x80\x7f", 5));
        Mail unlisted;
        // Row 2 lies past the two stored offsets, so both readers count. They reach the third
        // message and gather its lines, but the mail is built only when a separator follows, so it
        // stays empty just as the message stays unlisted.
        shown->ShowMessage(unlisted, nullptr, 2);
        EXPECT_EQ(unlisted.RawText, "");
        // The other reader is the local variable above and must not be deleted.
        if (shown != &reader) delete shown;
    }
}

TEST(TextMailReadersTest, LongLinesAreCutAndMissingFilesGiveNothing) {
    std::string dir = test::ScratchDir("long_lines");
    std::string path = dir + "/long.mbox";
    std::string longName(3000, 'n');
    // The sender line is longer than the 2047 bytes read at once, so it arrives in two parts, and
    // the "<" and the address lie in the second. The address column is right only if the parts are
    // joined before the value is split.
    test::WriteWholeFile(path, "From a@b Thu Mar  2 10:05:07 2006\nFrom: " + longName + " <" + std::string(500, 'a') +
                                   ">\nSubject: " + std::string(5000, 's') + "\n\nbody\n");
    NetscapeVanix reader;
    reader.Open(path);
    TMemoryListView list;
    reader.ListMessages(nullptr, &list);
    // Long header lines are read whole, then cut to their columns.
    ASSERT_EQ(list.Rows.size(), 1u);
    EXPECT_EQ(list.Rows[0].SubItems[0], std::string(199, 'n'));
    // To fill this column the reader has to keep at least 3201 bytes of the raw value: 3000 for
    // the name, 2 for " <" and 199 of the address. Cutting the field to column width before
    // splitting it would lose the address.
    EXPECT_EQ(list.Rows[0].SubItems[1], std::string(199, 'a'));
    EXPECT_EQ(list.Rows[0].Caption, std::string(kMaxHeaderValue, 's'));
    // No "Date:" field is present, so this is the separator line's text after its second word,
    // taken as it stands, with both blanks before the 2.
    EXPECT_EQ(list.Rows[0].SubItems[3], "Thu Mar  2 10:05:07 2006");

    // A line longer than a read part stays whole in the message, and what
    // looks like a separator inside it starts no message.
    const std::string longLine = std::string(2047, 'x') + "From inside the line\n." + std::string(3000, 'y');
    // Becky files have no opening separator line, so the first message starts at the first byte
    // and the prefix is empty.
    for (auto [type, file] : {std::pair{kClientNetscape, "From a@b Thu Mar  2 10:05:07 2006\n"}, std::pair{kClientBecky, ""}}) {
        // The three pieces are longLine again, cut at 2047 and at 2068, which is 2047 plus the 21
        // bytes of "From inside the line\n". The x run fills one read part exactly, so the next
        // part begins with "From " in the middle of a line. The final full stop line closes the
        // Becky message; in the mbox it is one more body line.
        test::WriteWholeFile(path, std::string(file) + "Subject: long\n\n" + longLine.substr(0, 2047) +
                                       longLine.substr(2047, 21) + longLine.substr(2068) + "\nend\n.\n");
        std::unique_ptr<TroVanix> reader = CreateMailReader(type);
        reader->Open(path);
        TMemoryListView rows;
        reader->ListMessages(nullptr, &rows);
        // If the reader looked at the part's text without asking StartsLine, the mbox would give a
        // second row here.
        ASSERT_EQ(rows.Rows.size(), 1u) << type;
        Mail mail;
        reader->ShowMessage(mail, nullptr, 0);
        // Searched for, not compared whole, since the body of the mbox ends with the extra full
        // stop line. The "\n" of the file has become "\r\n", and nothing was inserted where the
        // read parts met.
        EXPECT_NE(mail.PlainBody.find(std::string(2047, 'x') + "From inside the line\r\n." + std::string(3000, 'y') + "\r\nend"),
                  std::string::npos) << type;
    }

    // Matters most for the EML reader, which adds its row without having found any header field:
    // only the check that the file is open keeps a missing file from showing as one empty message.
    for (int type : {kClientNetscape, kClientBecky, kClientLiveMail}) {
        std::unique_ptr<TroVanix> missing = CreateMailReader(type);
        missing->Open(dir + "/no-such-file");
        TMemoryListView none;
        missing->ListMessages(nullptr, &none);
        EXPECT_TRUE(none.Rows.empty());
        Mail mail;
        missing->ShowMessage(mail, nullptr, 0);
        EXPECT_EQ(mail.RawText, "");
    }
}

TEST(TextMailReadersTest, SharedMboxSamples) {
    std::string dir = test::SharedMailFixtures() + "/mbox";
    if (!std::filesystem::exists(dir)) GTEST_SKIP() << "no shared mail samples";
    for (const auto& entry : std::filesystem::directory_iterator(dir)) {
        std::string path = entry.path().string();
        int status = 0;
        // Counts the same thing the reader does, lines that begin with "From ". When nothing
        // matches, grep -c prints 0 and exits with 1, so the printed count is what gets compared.
        std::string count = test::RunCommand("grep -c '^From ' " + test::Quote(path), &status);
        NetscapeVanix reader;
        reader.Open(path);
        TMemoryListView list;
        reader.ListMessages(nullptr, &list);
        // The line end is added because grep ends its output with one.
        EXPECT_EQ(std::to_string(list.Rows.size()) + "\n", count) << path;
        // The shown messages together are the file from its first "From " line on.
        std::string shown;
        for (size_t i = 0; i < list.Rows.size(); ++i) {
            Mail mail;
            reader.ShowMessage(mail, nullptr, static_cast<int>(i));
            EXPECT_EQ(mail.RawText.substr(0, 5), "From ") << path << " " << i;
            // Messages follow each other without a gap, each running up to the next separator, so
            // joining them shows any line that was lost, doubled or given to the wrong message.
            shown += mail.RawText;
        }
        std::string whole;
        bool started = false;  // lines before the first "From " belong to no message
        for (const std::string& line : test::SplitLines(test::ReadWholeFile(path), true)) {
            started = started || line.rfind("From ", 0) == 0;
            if (!started) continue;
            // Every line whole, whatever its length, ended by "\r\n".
            std::string rest = line;
            // Follows MessageText: line end characters are removed wherever they stand in the
            // line, then one "\r\n" is added. A last line without a line end gets one as well.
            whole += RemoveChars(rest, "\r\n") + "\r\n";
        }
        EXPECT_EQ(shown, whole) << path;
    }
}

}  // namespace
}  // namespace rec::mail

namespace rec::mail {
namespace {

// Line ends as "\n" and no blanks at the end: how the text reads, whatever
// line ends the file had.
std::string Lines(std::string text) {
    std::string out;
    for (size_t i = 0; i < text.size(); ++i) {
        // Drops a "\r" only when "\n" follows, so a lone one still counts as a difference. For
        // example "a\r\nb \r\n" becomes "a\nb" once the blanks at the end are gone as well.
        if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n') continue;
        out.push_back(text[i]);
    }
    while (!out.empty() && IsBlank(out.back())) out.pop_back();
    return out;
}

// Each message of an EML or mbox file against Python's email module:
// subject, bodies, attachment names and contents. Counts the messages and
// attachments compared.
void ExpectSameAsPython(const std::string& kind, const std::string& path, size_t& compared, size_t& attachments) {
    int status = 0;
    // The script prints one record a line with tabs between the fields: a "msg" record with the
    // message number, then records for its subject, bodies and attachments, with names and
    // contents in hex. A "msg" record has to come before the others of its message, since they are
    // checked against the mail shown for it.
    std::vector<std::string> oracle = test::SplitLines(test::RunPython("eml_oracle.py", kind + " " + test::Quote(path), &status));
    ASSERT_EQ(status, 0) << path;
    std::unique_ptr<TroVanix> reader = CreateMailReader(kind == "eml" ? kClientLiveMail : kClientNetscape);
    reader->Open(path);
    TMemoryListView list;
    reader->ListMessages(nullptr, &list);
    Mail mail;
    // Number of attachments of the current message matched so far, and so the position of the next
    // one: both sides must give them in the same order.
    size_t attachment = 0;
    int number = -1;
    for (const std::string& line : oracle) {
        std::vector<std::string> f = test::SplitTabs(line);
        const std::string where = path + " message " + std::to_string(number) + " " + f[0];
        if (f[0] == "msg") {
            // A new message closes the one before it, whose attachments must all have been matched
            // by now; one left over is something Python did not see. At the first record nothing
            // has been shown yet, so there is nothing to close.
            if (number >= 0) {
                EXPECT_EQ(mail.Attachments.size(), attachment) << where;
            }
            number = std::stoi(f[1]);
            // Guards the row lookup of the subject record and stops the comparison as soon as
            // Python finds more messages than the reader listed.
            ASSERT_LT(static_cast<size_t>(number), list.Rows.size()) << path;
            // Starts from an empty mail, so that nothing of the previous message can pass for a
            // part of this one.
            mail = Mail();
            reader->ShowMessage(mail, nullptr, number);
            attachment = 0;
            ++compared;
        } else if (f[0] == "subject") {
            EXPECT_EQ(list.Rows[static_cast<size_t>(number)].Caption, test::FromHex(f[1])) << where;
        } else if (f[0] == "plain") {
            EXPECT_EQ(Lines(mail.PlainBody), Lines(test::FromHex(f[1]))) << where;
        } else if (f[0] == "html") {
            EXPECT_EQ(Lines(mail.HtmlBody), Lines(test::FromHex(f[1]))) << where;
        } else {
            ASSERT_LT(attachment, mail.Attachments.size()) << where;
            EXPECT_EQ(mail.Attachments[attachment]->Name, test::FromHex(f[1])) << where;
            // Every byte of an attachment as the file holds it, line ends included.
            if (f[0] == "att" || f[0] == "att-text") {
                EXPECT_EQ(mail.Attachments[attachment]->Data, test::FromHex(f[2])) << where;
            }
            ++attachment;
            ++attachments;
        }
    }
    // No further "msg" record closes the last message, so its attachment count is checked here.
    EXPECT_EQ(mail.Attachments.size(), attachment) << path << " message " << number;
    // Message numbers start at 0, so the last number plus one is the row count; with no message at
    // all, -1 + 1 matches an empty list.
    EXPECT_EQ(static_cast<int>(list.Rows.size()), number + 1) << path;
}

TEST(TextMailReadersTest, SharedSamplesAgainstPythonEmail) {
    if (!std::filesystem::exists(test::SharedMailFixtures())) GTEST_SKIP() << "no shared mail samples";
    size_t compared = 0;
    size_t attachments = 0;
    for (const char* kind : {"eml", "mbox"}) {
        for (const auto& entry : std::filesystem::directory_iterator(test::SharedMailFixtures() + "/" + kind))
            ExpectSameAsPython(kind, entry.path().string(), compared, attachments);
    }
    // Lower bounds, so that the test cannot pass by finding hardly any samples to compare, while
    // new samples can be added freely.
    EXPECT_GT(compared, 40u);
    EXPECT_GT(attachments, 10u);
}

// Small messages, each showing a way of writing MIME that a reader can get
// wrong, against Python's email module.
TEST(TextMailReadersTest, MimeLayoutsAgainstPythonEmail) {
    const std::string dir = test::ScratchDir("mime_layouts");
    // A whole body part, headers first and ending in a line end, so that it can stand between two
    // delimiter lines of any boundary.
    const std::string pdf = "Content-Type: application/pdf; name=\"a.pdf\"\r\nContent-Transfer-Encoding: base64\r\n\r\nJVBERg==\r\n";
    const struct {
        const char* Name;
        std::string Text;
    } files[] = {
        // The boundary's quoted value on the next, folded line.
        {"folded_boundary.eml",
         "Subject: folded\r\nMIME-Version: 1.0\r\nContent-Type: multipart/mixed; boundary=\r\n\t\"=_f1\"\r\n\r\n"
         "--=_f1\r\nContent-Type: text/plain\r\n\r\nthe body\r\n--=_f1\r\n" + pdf + "--=_f1--\r\n"},
        // Blanks in the boundary; a body line that only begins like a
        // delimiter; a delimiter line with blanks after it.
        {"blank_boundary.eml",
         "Subject: blank\r\nMIME-Version: 1.0\r\nContent-Type: multipart/mixed;;\r\n\tBoundary=\"---- =_Next 1\"\r\n\r\n"
         "preamble\r\n------ =_Next 1 \r\nContent-Type: text/plain\r\n\r\nthe body\r\n------ =_Next 1x is no delimiter\r\n"
         "------ =_Next 1\r\n" + pdf + "------ =_Next 1--\r\n"},
        // A blank at the end of the boundary, which the delimiter lines leave out.
        {"trailing_blank_boundary.eml",
         "Subject: trailing\r\nContent-Type: multipart/mixed; boundary=\"=_T \"\r\n\r\n--=_T\r\n"
         "Content-Type: text/plain\r\n\r\nthe body\r\n--=_T\r\n" + pdf + "--=_T--\r\n"},
        // Forwarded mails, inline and attached, one of them with an HTML body.
        {"inline_messages.eml",
         "Subject: fwd\r\nMIME-Version: 1.0\r\nContent-Type: multipart/mixed; boundary=\"B\"\r\n\r\n"
         "--B\r\nContent-Type: text/plain\r\n\r\nsee below\r\n"
         "--B\r\nContent-Type: message/rfc822\r\nContent-Disposition: inline\r\n\r\n"
         "Subject: the original\r\n\tfolded a/b\r\nFrom: x@y\r\nContent-Type: text/plain\r\n\r\nforwarded text\r\n"
         "--B\r\nContent-Type: message/rfc822\r\n\r\nFrom: x@y\r\nContent-Type: text/html\r\n\r\n<p>html</p>\r\n"
         "--B\r\nContent-Type: message/rfc822\r\nContent-Disposition: attachment\r\n\r\nSubject: third\r\n\r\nx\r\n"
         "--B--\r\n"},
        // Inline forwarded mails, one holding another, a folded subject, a
        // picture and an HTML body after them.
        {"forwarded_nested.mbox",
         "From - \nFrom: J <j@example.com>\nSubject: inline disposition\nMIME-Version: 1.0\n"
         "Content-Type: multipart/mixed; boundary=\"------------167E\"\n\npreamble\n\n"
         "--------------167E\nContent-Type: message/rfc822\nContent-Transfer-Encoding: 7bit\nContent-Disposition: inline\n\n"
         "Subject: one\nContent-Type: text/plain\n\nThe first attached message.\n\n"
         "--------------167E\nContent-Type: image/gif; name=\"one.gif\"\nContent-Transfer-Encoding: base64\n"
         "Content-Disposition: inline; filename=\"one.gif\"\n\nR0lGODdhpAAoAPAAAP\n"
         "--------------167E\nContent-Type: message/rfc822\nContent-Disposition: inline\n"
         "Content-Description: a message\n\t(which contains a message)\n\n"
         "Subject: a message which contains a message\n\t(which has a text/plain body)\nContent-Type: message/rfc822\n\n"
         "Subject: inner\nContent-Type: text/plain\n\nFoo!\n\n"
         "--------------167E\nContent-Type: text/html\nContent-Disposition: inline\n\n"
         "And this is some <B>HTML</B>\n\n--------------167E--\n"},
        // Seven-bit and unencoded attachments of a file whose lines end in
        // "\n" alone keep their bytes.
        {"lf_only.mbox",
         "From a@b Fri Aug 24 11:55:47 2018\nSubject: card\nMIME-Version: 1.0\nContent-Type: multipart/mixed; boundary=\"B\"\n\n"
         "--B\nContent-Type: text/plain\n\nhi\n"
         "--B\nContent-Type: text/x-vcard; name=\"c.vcf\"\nContent-Transfer-Encoding: 7bit\nContent-Disposition: attachment; filename=\"c.vcf\"\n\n"
         "BEGIN:VCARD\nFN:A B\nEND:VCARD\n"
         "--B\nContent-Type: application/octet-stream; name=\"raw.bin\"\n\nline one\nline two\n"
         "--B\nContent-Type: text/plain; name=\"notes.txt\"\nContent-Transfer-Encoding: quoted-printable\n"
         "Content-Disposition: attachment\n\na=3Db soft=\nbreak\nnext line\n--B--\n"},
    };
    size_t compared = 0;
    size_t attachments = 0;
    for (const auto& file : files) {
        const std::string path = dir + "/" + file.Name;
        test::WriteWholeFile(path, file.Text);
        // The ending picks the reader and the parser mode, so the text of an .mbox entry has to
        // begin with a "From " line. "From - " with no date is enough for that; the date is then
        // just empty.
        ExpectSameAsPython(path.ends_with(".eml") ? "eml" : "mbox", path, compared, attachments);
    }
    // Exact, because the files are fixed above: one message in each of the six. Adding an entry to
    // files means raising this count, and the next one by its attachments.
    EXPECT_EQ(compared, 6u);
    EXPECT_EQ(attachments, 12u);
}

}  // namespace
}  // namespace rec::mail
