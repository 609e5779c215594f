/*
 * Tests what the readers share: building a Mail from raw text, decoding header values, choosing a
 * reader by type, and saving or opening attachments. Most tests feed a literal message to Build,
 * which runs BuildMail on a reader without a store, and compare the resulting bodies, names and
 * bytes. The log and the shell opener are replaced by handlers that record into local variables;
 * since those are captured by reference, a test removes its handlers before it ends. The last
 * group runs on large generated files.
 */
#include "mailreader/mail_reader.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "mailreader/mail_log.h"
#include "mailreader/mail_save.h"
#include "mailreader/mime.h"
#include "mailreader/mail_test_support.h"
#include "mailreader/attachment_files.h"

namespace rec::mail {
namespace {

// The shared operations of the reader base, without a store.
class BareReader : public TroVanix {
public:
    void ListMessages(TMailTreeNode*, TMailListView*) override {}
    void ShowMessage(Mail&, TMailTreeNode*, int) override {}
};

// Leaves linesEndInLf at false, so the "\r\n" line ends of the raw text are expected unchanged in
// the results.
Mail Build(const std::string& raw) {
    BareReader reader;
    Mail mail;
    reader.BuildMail(mail, raw);
    return mail;
}

// ESC $ B switches to the two-byte set, 0x30 0x21 is the character, and ESC ( B switches back to
// ASCII.
const char* const kJisHello = "\x1b$B\x30\x21\x1b(B";  // one JIS X 0208 character
const char* const kUtf8Hello = "\xe4\xba\x9c";          // the same in UTF-8

TEST(BuildMailTest, BodiesAndCharsets) {
    // Without a Content-Type field no body is picked by type, so the text arrives in PlainBody
    // through the fallback.
    Mail single = Build("Subject: hi\r\n\r\nno content type\r\n");
    EXPECT_EQ(single.PlainBody, "no content type\r\n");
    EXPECT_EQ(single.HtmlBody, "");
    EXPECT_EQ(single.RawText, "Subject: hi\r\n\r\nno content type\r\n");

    Mail alternative = Build(
        "Content-Type: multipart/alternative; boundary=\"alt\"\r\n\r\n--alt\r\nContent-Type: text/plain\r\n"
        "Content-Transfer-Encoding: quoted-printable\r\n\r\nplain=20text\r\n--alt\r\nContent-Type: text/html\r\n\r\n"
        "<b>html</b>\r\n--alt--\r\n");
    // "=20" decodes to a blank, and the line end before the boundary belongs to the delimiter, not
    // to the text.
    EXPECT_EQ(alternative.PlainBody, "plain text");
    EXPECT_EQ(alternative.HtmlBody, "<b>html</b>");
    EXPECT_EQ(alternative.PlainCharset, kDefaultCharset);

    // Text arrives in UTF-8; ISO-2022-JP marks the body as Japanese.
    Mail jis = Build(std::string("Content-Type: text/plain; charset=\"ISO-2022-JP\"\r\n\r\n") + kJisHello);
    EXPECT_EQ(jis.PlainBody, kUtf8Hello);
    EXPECT_EQ(jis.PlainCharset, kShiftJisCharset);
    EXPECT_EQ(jis.HtmlCharset, kDefaultCharset);

    // Only a field named exactly "Content-Type" picks the body; other text is the fallback.
    Mail lower = Build("content-type: text/html\r\n\r\n<i>x</i>");
    EXPECT_EQ(lower.HtmlBody, "");
    EXPECT_EQ(lower.PlainBody, "<i>x</i>");
}

// Covers where an attachment name can come from and which one wins when a part has several.
TEST(BuildMailTest, AttachmentsByFileNameOrName) {
    Mail mail = Build(
        "Content-Type: multipart/mixed; boundary=m\r\n\r\n--m\r\nContent-Type: text/plain; name=notes.txt\r\n\r\ntext part\r\n"
        "--m\r\nContent-Type: image/png; name=\"only-name.png\"\r\nContent-Transfer-Encoding: base64\r\n\r\nAAEC\r\n"
        "--m\r\nContent-Type: application/octet-stream\r\nContent-Disposition: attachment; filename=\"C:\\dir\\only-file.bin\"\r\n\r\nraw"
        "\r\n--m\r\nContent-Type: application/pdf; name=\"ct.pdf\"\r\nContent-Disposition: attachment; filename=\"cd.pdf\"\r\n\r\n%PDF"
        "\r\n--m\r\nContent-Type: application/zip; name*=utf-8''%C3%A9t%C3%A9.zip\r\n\r\nPK"
        "\r\n--m\r\nContent-Type: application/x-nameless\r\n\r\ndropped"
        "\r\n--m\r\nContent-Type: application/octet-stream; name=\"" + std::string(kJisHello) + ".doc\"\r\n\r\nD"
        "\r\n--m--\r\n");
    EXPECT_EQ(mail.PlainBody, "text part");  // a text part with a name is text
    // Of the seven parts one is text and one, without name or disposition, is dropped.
    ASSERT_EQ(mail.Attachments.size(), 5u);
    EXPECT_EQ(mail.Attachments[0]->Name, "only-name.png");
    // "AAEC" is base64 for the bytes 0, 1, 2. The length is given because the literal starts with
    // a zero byte.
    EXPECT_EQ(mail.Attachments[0]->Data, std::string("\0\x01\x02", 3));
    EXPECT_EQ(mail.Attachments[1]->Name, "C:\\dir\\only-file.bin");
    // Name keeps what the sender wrote; GetFileName reduces it to the last component.
    EXPECT_EQ(mail.Attachments[1]->GetFileName(), "only-file.bin");
    EXPECT_EQ(mail.Attachments[1]->Data, "raw");
    // The part carries two names, and the one in Content-Disposition goes first.
    EXPECT_EQ(mail.Attachments[2]->Name, "cd.pdf");
    EXPECT_EQ(mail.Attachments[3]->Name, "\xc3\xa9t\xc3\xa9.zip");
    EXPECT_EQ(mail.Attachments[4]->Name, std::string(kUtf8Hello) + ".doc");
}

// Japanese names arrive in UTF-8 from every charset; a Shift-JIS form (whose
// second bytes include "\") would have made "表.pdf" a ".pdf".
TEST(BuildMailTest, JapaneseAttachmentNamesMakeWholeFileNames) {
    Mail mail = Build(
        "Content-Type: multipart/mixed; boundary=m\r\n\r\n--m\r\nContent-Type: application/pdf\r\n"
        "Content-Disposition: attachment; filename=\"=?ISO-2022-JP?B?GyRCST0bKEI=?=.pdf\"\r\n\r\n%PDF"
        "\r\n--m\r\nContent-Type: application/octet-stream; name=\"" + std::string(kJisHello) + ".doc\"\r\n\r\nD"
        "\r\n--m\r\nContent-Type: application/octet-stream; name=\"=?Shift_JIS?B?lVw=?=.txt\"\r\n\r\nT"
        "\r\n--m\r\nContent-Type: application/octet-stream; name=\"=?utf-8?B?6KGo?=\\\\..\\\\x.bin\"\r\n\r\nU"
        "\r\n--m--\r\n");
    // The names arrive as ISO-2022-JP words, as raw ISO-2022-JP, as Shift_JIS and as UTF-8
    // followed by a folder part.
    ASSERT_EQ(mail.Attachments.size(), 4u);
    EXPECT_EQ(mail.Attachments[0]->Name, "\xe8\xa1\xa8.pdf");
    EXPECT_EQ(mail.Attachments[0]->GetFileName(), "\xe8\xa1\xa8.pdf");
    EXPECT_EQ(mail.Attachments[1]->Name, "\xe4\xba\x9c.doc");
    EXPECT_EQ(mail.Attachments[1]->GetFileName(), "\xe4\xba\x9c.doc");
    // "lVw=" is 0x95 0x5C, and 0x5C is also the backslash. Cleaning the name before its conversion
    // would cut the character in two.
    EXPECT_EQ(mail.Attachments[2]->GetFileName(), "\xe8\xa1\xa8.txt");
    EXPECT_EQ(mail.Attachments[3]->GetFileName(), "x.bin");  // a folder part in the name still goes

    std::string opened;
    SetShellOpenHandler([&](const std::string& path) {
        opened = path;
        return true;
    });
    EXPECT_TRUE(mail.Attachments[0]->OpenWithShell());
    SetShellOpenHandler(nullptr);
    // The temporary file carries the whole cleaned name, so its extension is what the sender gave.
    EXPECT_EQ(std::filesystem::path(opened).filename().string(), "\xe8\xa1\xa8.pdf");
    EXPECT_EQ(test::ReadWholeFile(opened), "%PDF");
}

// Changes and cuts a nested message in 2000 ways. The results are not compared; what counts is
// that no call throws.
TEST(BuildMailTest, DamagedMessagesNeverThrow) {
    const std::string good =
        "Subject: =?utf-8?Q?x?=\r\nContent-Type: multipart/mixed; boundary=\"m\"\r\n\r\n--m\r\n"
        "Content-Type: multipart/alternative; boundary=a\r\n\r\n--a\r\nContent-Type: text/plain\r\n"
        "Content-Transfer-Encoding: quoted-printable\r\n\r\nq=3D=\r\np\r\n--a--\r\n--m\r\n"
        "Content-Type: image/gif; name*0*=utf-8''%41; name*1=b.gif\r\nContent-Transfer-Encoding: base64\r\n\r\n"
        "R0lGODlh\r\n--m--\r\n";
    // A fixed start value makes the rounds identical in every run, so a failure can be repeated.
    uint32_t seed = 7;
    for (int round = 0; round < 2000; ++round) {
        std::string raw = good;
        for (int flips = 0; flips < 3; ++flips) {
            seed = seed * 1103515245u + 12345u;
            // The shift skips the low bits, which repeat after short periods in a generator of
            // this kind.
            size_t at = (seed >> 8) % raw.size();
            seed = seed * 1103515245u + 12345u;
            // Picks one of fifteen characters, mostly ones with a meaning in MIME syntax. The zero
            // byte inside the literal is one of them; the terminator, at index 15, is out of
            // reach.
            raw[at] = "\r\n-=?:;\"*%_ \0ab"[(seed >> 8) % 15];
        }
        // The new length runs from 0 to the full size, so the empty message and the uncut one both
        // occur.
        raw.resize((seed >> 4) % (raw.size() + 1));
        EXPECT_NO_THROW(Build(raw));
    }
}

// Brackets are escaped in the field name as well as in the value, and the encoded subject appears
// decoded.
TEST(BuildMailTest, HeaderTable) {
    Mail mail = Build("From: Ann <ann@example.org>\r\nSubject: =?iso-2022-jp?B?GyRCMCEbKEI=?=\r\nX-<Tag>: a\r\n\r\n");
    EXPECT_EQ(mail.HeaderHtml,
              "<html><body><table>"
              "<tr><td><b>From:</b></td><td>Ann &lt;ann@example.org&gt;</td></tr>"
              "<tr><td><b>Subject:</b></td><td>\xe4\xba\x9c</td></tr>"
              "<tr><td><b>X-&lt;Tag&gt;:</b></td><td>a</td></tr>"
              "</table></body></html>");
}

TEST(BuildMailTest, DecodeHeaderFieldCutsLongValues) {
    BareReader reader;
    // The word decodes to 3000 characters, of which the first 2047 remain.
    std::string value = "=?iso-8859-1?Q?" + std::string(3000, 'a') + "?=";
    reader.DecodeHeaderField("Subject", value);
    EXPECT_EQ(value, std::string(kMaxHeaderValue, 'a'));
    value = "=?ISO-2022-JP?B?GyRCMCEbKEI=?=";
    reader.DecodeHeaderField("From", value);
    EXPECT_EQ(value, kUtf8Hello);
    // A cut never splits a character: 2046 bytes and a 3-byte one leave 2046.
    value = std::string(2046, 'a') + kUtf8Hello;
    // The value has 2046 + 3 = 2049 bytes. A plain cut at 2047 would keep the first byte of the
    // last character and leave invalid UTF-8.
    reader.DecodeHeaderField("Subject", value);
    EXPECT_EQ(value, std::string(2046, 'a'));
}

TEST(BuildMailTest, FactoryByClientType) {
    for (int type = 0; type <= 5; ++type) EXPECT_NE(CreateMailReader(type), nullptr) << type;
    EXPECT_EQ(CreateMailReader(6), nullptr);
    EXPECT_EQ(CreateMailReader(-1), nullptr);
    // typeid of the dereferenced pointers compares the classes of the objects, not the declared
    // base type.
    EXPECT_EQ(typeid(*CreateMailReader(2)), typeid(*CreateMailReader(3)));
}

TEST(AttachmentTest, SaveAndOpenThroughTheShell) {
    std::vector<std::string> log;
    SetActivityLogHandler([&](const std::string& line) { log.push_back(line); });
    std::string dir = test::ScratchDir("attachment_save");
    // The name mixes both kinds of separator with ".." steps. The data holds a zero byte, which
    // would be lost if it were handled as a C string.
    Attachment attachment("..\\..//evil/../report.txt", std::string("a\0b", 3));
    EXPECT_TRUE(attachment.SaveTo(dir + "/saved.txt"));
    EXPECT_EQ(test::ReadWholeFile(dir + "/saved.txt"), std::string("a\0b", 3));
    // Opening with O_CREAT creates a file but no folder, so this write fails. It must leave the
    // single line checked next, while the successful one before it leaves none.
    EXPECT_FALSE(attachment.SaveTo(dir + "/missing/saved.txt"));
    ASSERT_EQ(log.size(), 1u);
    EXPECT_EQ(log[0], "error writing to file: " + dir + "/missing/saved.txt");

    std::string opened;
    SetShellOpenHandler([&](const std::string& path) {
        opened = path;
        return true;
    });
    EXPECT_TRUE(attachment.OpenWithShell());
    EXPECT_TRUE(attachment.OpenWithShell());  // a second open replaces the file
    std::filesystem::path path(opened);
    EXPECT_EQ(path.filename(), "report.txt");
    // Owner rights alone: other users can neither list the folder nor reach the copy in it.
    EXPECT_EQ(std::filesystem::status(path.parent_path()).permissions() & std::filesystem::perms::all,
              std::filesystem::perms::owner_all);
    EXPECT_EQ(test::ReadWholeFile(opened), std::string("a\0b", 3));

    Attachment nameless("", "x");
    log.clear();
    // An empty name yields no temporary file, so the call fails with one log line before the shell
    // is asked.
    EXPECT_FALSE(nameless.OpenWithShell());
    EXPECT_EQ(log.size(), 1u);
    Mail mail;
    mail.HtmlBody = "<p>";
    EXPECT_TRUE(mail.SaveHtml(dir + "/mail.html"));
    // The file holds the output of HtmlForSaving, not the bare body.
    EXPECT_EQ(test::ReadWholeFile(dir + "/mail.html"), HtmlForSaving("<p>"));
    SetShellOpenHandler(nullptr);
    SetActivityLogHandler(nullptr);
}

}  // namespace
}  // namespace rec::mail

namespace rec::mail {
namespace {

// Header values as the list columns and the header table show them.
TEST(BuildMailTest, HeaderValuesDecodeToUtf8) {
    struct Case {
        const char* Name;
        std::string Raw;
        std::string Shown;
    };
    // In the first row the blanks and folds between encoded words vanish, and "_" stands for the
    // blank before "caf". In the split row "=E2=82" and "=AC" form one character, so the bytes of
    // neighbouring words have to be joined before conversion. Bytes that cannot be converted show
    // up as U+FFFD.
    const Case cases[] = {
        {"folded words", "=?utf-8?B?SGVsbG8s?=\r\n =?utf-8?B?IHdvcmxk?=\r\n\t=?iso-8859-1?Q?_caf=E9?=", "Hello, world caf\xc3\xa9"},
        {"lower-case Q hex", "=?iso-8859-1?q?caf=e9_cr=e8me?=", "caf\xc3\xa9 cr\xc3\xa8me"},
        {"cp932", "=?cp932?B?k/qWe4zq?=", "\xe6\x97\xa5\xe6\x9c\xac\xe8\xaa\x9e"},
        {"shift_jis", "=?Shift_JIS?B?k/qWe4zq?=", "\xe6\x97\xa5\xe6\x9c\xac\xe8\xaa\x9e"},
        {"windows-1251", "=?windows-1251?B?z/Do4uXy?=", "\xd0\x9f\xd1\x80\xd0\xb8\xd0\xb2\xd0\xb5\xd1\x82"},
        {"koi8-r", "=?koi8-r?B?8NLJ18XU?=", "\xd0\x9f\xd1\x80\xd0\xb8\xd0\xb2\xd0\xb5\xd1\x82"},
        {"a character split over two words", "=?utf-8?B?w6k=?= =?utf-8?B?4oKs?= =?utf-8?Q?=E2=82?= =?utf-8?Q?=AC?=",
         "\xc3\xa9\xe2\x82\xac\xe2\x82\xac"},
        {"unknown charset", "=?x-nothing?Q?a=FFb?=", "a\xef\xbf\xbd" "b"},
        {"raw 8-bit text", "caf\xe9", "caf\xef\xbf\xbd"},
        {"raw ISO-2022-JP text", "\x1b$B\x30\x21\x1b(B.doc", "\xe4\xba\x9c.doc"},
        {"text around words", "Re: =?utf-8?Q?x?= end", "Re: x end"},
    };
    BareReader reader;
    for (const Case& c : cases) {
        std::string value = c.Raw;
        reader.DecodeHeaderField("Subject", value);
        EXPECT_EQ(value, c.Shown) << c.Name;
        // The same value goes through a full message too, so the list columns and the header table
        // are held to the same text.
        Mail mail = Build("Subject: " + c.Raw + "\r\n\r\n");
        EXPECT_EQ(mail.HeaderHtml, "<html><body><table><tr><td><b>Subject:</b></td><td>" + c.Shown +
                                       "</td></tr></table></body></html>")
            << c.Name;
    }
}

TEST(BuildMailTest, TextPartsHandedOverAsFilesAreAttachments) {
    Mail mail = Build(
        "Content-Type: multipart/mixed; boundary=m\r\n\r\n--m\r\nContent-Type: text/plain\r\n\r\nthe body\r\n"
        "--m\r\nContent-Type: text/plain; name=\"a.txt\"\r\nContent-Disposition: attachment; filename=\"a.txt\"\r\n\r\nfile a\r\n"
        "--m\r\nContent-Type: text/html\r\nContent-Disposition: inline; filename*=iso-8859-1''caf%E9.html\r\n\r\n<p>b</p>\r\n"
        "--m\r\nContent-Type: text/plain\r\nContent-Disposition: ATTACHMENT\r\n\r\nno name\r\n"
        "--m\r\nContent-Type: text/plain; name=\"inline.txt\"\r\n\r\ninline text\r\n--m--\r\n");
    // It also replaces "the body", since the last plain part that is not a file wins.
    EXPECT_EQ(mail.PlainBody, "inline text");  // a name alone keeps a text part text
    // The one HTML part has a disposition file name, so it counts as a file although it is marked
    // inline.
    EXPECT_EQ(mail.HtmlBody, "");
    ASSERT_EQ(mail.Attachments.size(), 3u);
    EXPECT_EQ(mail.Attachments[0]->Name, "a.txt");
    EXPECT_EQ(mail.Attachments[0]->Data, "file a");
    EXPECT_EQ(mail.Attachments[1]->Name, "caf\xc3\xa9.html");  // the RFC 2231 charset is kept
    EXPECT_EQ(mail.Attachments[1]->Data, "<p>b</p>");
    // The disposition alone, matched without regard to case, keeps this nameless part.
    EXPECT_EQ(mail.Attachments[2]->Name, "");
    EXPECT_EQ(mail.Attachments[2]->Data, "no name");
}

// A message within the limits must log nothing; one that exceeds the nesting limit logs a single
// line.
TEST(BuildMailTest, WhatALoadLeavesOutIsLogged) {
    std::vector<std::string> log;
    SetActivityLogHandler([&](const std::string& line) { log.push_back(line); });
    std::string nested;
    // Goes two levels past the limit. The closing "x" keeps one boundary from being the start of
    // another, as "b1" would be of "b10".
    for (int i = 0; i < kMaxMimeNesting + 2; ++i) {
        const std::string boundary = "b" + std::to_string(i) + "x";
        nested += "Content-Type: multipart/mixed; boundary=" + boundary + "\r\n\r\n--" + boundary + "\r\n";
    }
    nested += "\r\ninnermost\r\n";
    Build(nested);
    ASSERT_EQ(log.size(), 1u);
    EXPECT_NE(log[0].find("nested deeper"), std::string::npos);
    log.clear();
    Build("Subject: fine\r\n\r\nbody");
    EXPECT_TRUE(log.empty());
    SetActivityLogHandler(nullptr);
}

// Crafted stores that cost a careless reader far more than their size: what
// they list and show (built by build_hostile.py, run under the sanitizers).
class HostileStoreTest : public ::testing::Test {
protected:
    // Generates one store file and returns its path. The folder is a function-local static, set up
    // on the first call and shared by later ones, so the tests need different file names.
    static std::string Make(const std::string& args, const std::string& file) {
        static const std::string dir = test::ScratchDir("hostile");
        const std::string path = dir + "/" + file;
        int status = 0;
        test::RunPython("build_hostile.py", args + " " + test::Quote(path), &status);
        EXPECT_EQ(status, 0) << args;
        return path;
    }
};

TEST_F(HostileStoreTest, ManyPartsAreAllParsed) {
    const std::string raw = test::ReadWholeFile(Make("parts 200000", "parts.eml"));
    CMimeMessage message;
    message.Load(raw.data(), raw.size());
    CMimeBodyList parts;
    message.GetBodyPartList(parts);
    // Stops the test on a wrong count, since back() on an empty list is undefined.
    ASSERT_EQ(parts.size(), 200000u);
    // The parts are numbered from 0, so the last text shows that the end of the message was
    // reached.
    EXPECT_EQ(parts.back()->GetText(), "199999");
}

// Lists and shows a message with far more header fields than are kept: the subject and the body
// must survive, and the table must stop at the limit.
TEST_F(HostileStoreTest, HeaderFieldsAreBounded) {
    std::vector<std::string> log;
    SetActivityLogHandler([&](const std::string& line) { log.push_back(line); });
    std::unique_ptr<TroVanix> reader = CreateMailReader(kClientLiveMail);
    reader->Open(Make("fields 1000000", "fields.eml"));
    TMemoryListView list;
    reader->ListMessages(nullptr, &list);
    ASSERT_EQ(list.Rows.size(), 1u);
    EXPECT_EQ(list.Rows[0].Caption, "many fields");
    Mail mail;
    reader->ShowMessage(mail, nullptr, 0);
    SetActivityLogHandler(nullptr);
    EXPECT_EQ(mail.PlainBody, "body\r\n");
    size_t rows = 0;
    // Counting "<tr>" counts the fields, because angle brackets from the message are escaped and
    // cannot add a row.
    for (size_t at = mail.HeaderHtml.find("<tr>"); at != std::string::npos; at = mail.HeaderHtml.find("<tr>", at + 1)) ++rows;
    EXPECT_EQ(rows, kMaxHeaderFields);
    // One line for listing and showing together.
    EXPECT_EQ(log.size(), 1u);
}

}  // namespace
}  // namespace rec::mail
