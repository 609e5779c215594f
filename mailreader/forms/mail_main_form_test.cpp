/*
 * Drives the mail window as a user would, by choosing items and calling the button handlers, then
 * reads back the widgets, the saved files, the PDFs, the message boxes and the log. The MailWindow
 * fixture writes a store of one message and selects it, so its tests start with CurrentMail
 * filled. Dialogs are answered by a TScriptedUserInterface: the answers are queued before the
 * handler runs, in the order the dialogs will come up. Other tests take the page choice, the HTML
 * browser and the folder list on their own, or walk the shared fixture stores and skip when those
 * are absent.
 */
#include "mailreader/forms/mail_main_form.h"

#include <sys/stat.h>

#include <QCheckBox>
#include <QFile>
#include <QLabel>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPrinter>
#include <QPushButton>
#include <QTabWidget>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextEdit>
#include <QTreeWidget>
#include <QTreeWidgetItemIterator>
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <functional>
#include <fstream>
#include <sstream>

#include "foundation/rtf_reader.h"
#include "mailreader/forms/mail_controls.h"
#include "mailreader/forms/mail_start.h"
#include "mailreader/mail_log.h"
#include "mailreader/mail_save.h"
#include "mailreader/mail_test_support.h"
#include "platform/ui/scripted_user_interface.h"
#include "platform/ui/test_application.h"

namespace rec::mail {
namespace {

namespace fs = std::filesystem;
using ui::TScriptedUserInterface;

// Returns the bytes unchanged, with no newline translation. A file that cannot be opened gives an
// empty string, so a missing file shows up as a failed comparison and not as an exception.
std::string Read(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// The temporary stream is destroyed at the end of the statement, so the file is flushed and closed
// before the next line reads it. An existing file is overwritten.
void WriteFile(const std::string& path, const std::string& bytes) { std::ofstream(path, std::ios::binary) << bytes; }

// RawText is the fixed word "RAW", different from the bodies used in the table below, so a case
// can tell the raw message from a body. The attachments all get the same name, as only their
// presence matters here.
std::unique_ptr<Mail> MailOf(std::string plain, std::string html, std::string rtf = "", int attachments = 0) {
    auto mail = std::make_unique<Mail>();
    mail->PlainBody = std::move(plain);
    mail->HtmlBody = std::move(html);
    mail->RtfBody = std::move(rtf);
    mail->RawText = "RAW";
    for (int i = 0; i < attachments; ++i) mail->Attachments.push_back(std::make_unique<Attachment>("a.bin", "x"));
    return mail;
}

TEST(MailPages, ChosenFromTheBodiesOfTheMail) {
    using P = TMailPages;
    // One row of the table: the mail and the raw switch go in, the remaining fields are the
    // expected TMailPages. An Active of nullopt means that no page is to be made active.
    struct TCase {
        const char* Name;
        std::unique_ptr<Mail> M;
        bool Raw;
        bool Text, Html, Attach;
        std::optional<P::TPage> Active;
        std::string Content;
        bool Rtf;
    };
    // The rows fix the order of precedence for the "Text" page: raw message, then RTF, then plain
    // text. With RTF and raw together the content is "RAW" and the RTF flag is false, or the raw
    // text would be parsed as RTF. A mail with no body still gets the "Text" page, empty.
    TCase cases[] = {
        {"html only", MailOf("", "<p>h</p>"), false, false, true, false, P::PageHtml, "", false},
        {"html only, raw", MailOf("", "<p>h</p>"), true, true, true, false, P::PageText, "RAW", false},
        {"plain and html", MailOf("plain", "<p>h</p>"), false, true, true, false, std::nullopt, "plain", false},
        {"plain only", MailOf("plain", ""), false, true, false, false, P::PageText, "plain", false},
        {"rtf before plain", MailOf("plain", "", "{\\rtf1 r}"), false, true, false, false, P::PageText, "{\\rtf1 r}", true},
        {"rtf, raw", MailOf("plain", "", "{\\rtf1 r}"), true, true, false, false, P::PageText, "RAW", false},
        {"attachments", MailOf("plain", "", "", 2), false, true, false, true, P::PageText, "plain", false},
        {"nothing", MailOf("", ""), false, true, false, false, P::PageText, "", false},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        const TMailPages pages = ChooseMailPages(*c.M, c.Raw);
        EXPECT_EQ(pages.Text, c.Text);
        EXPECT_EQ(pages.Html, c.Html);
        EXPECT_EQ(pages.Attachments, c.Attach);
        EXPECT_EQ(pages.Active, c.Active);
        EXPECT_EQ(pages.TextContent, c.Content);
        EXPECT_EQ(pages.TextIsRtf, c.Rtf);
    }
}

TEST(MailBrowser, FetchesNothingTheHtmlNames) {
    ui::TestApplication();
    const std::string dir = test::ScratchDir("browser_fetch");
    // A real picture and a FIFO beside each other: neither may be read.
    QImage big(64, 48, QImage::Format_RGB32);
    // A new QImage holds undefined pixels, so it is filled before saving. Its 64 x 48 size differs
    // from the 1 x 1 blank, which lets the size alone show whether the file was read.
    big.fill(Qt::red);
    ASSERT_TRUE(big.save(QString::fromStdString(dir + "/secret.png")));
    // Opening a FIFO for reading blocks until a writer opens it, and nothing here writes to it, so
    // a browser that tried would hang.
    ASSERT_EQ(::mkfifo((dir + "/pipe.png").c_str(), 0600), 0);
    TMailBrowser browser;
    browser.resize(300, 200);
    browser.show();
    // A local picture comes back empty (a blank of 1 x 1 pixels).
    const QUrl secret(QString::fromStdString("file://" + dir + "/secret.png"));
    browser.setHtml("<img src='" + secret.toString() + "'>");
    QApplication::processEvents();
    // Asks the document for the same URL that the HTML names, so the answer is what the browser
    // supplied for that picture.
    const QVariant image = browser.document()->resource(QTextDocument::ImageResource, secret);
    ASSERT_TRUE(image.canConvert<QImage>());
    EXPECT_EQ(image.value<QImage>().size(), QSize(1, 1));
    // A FIFO, an endless device, a style sheet and a remote picture: the
    // text shows at once (reading any of the first two would never end).
    const auto start = std::chrono::steady_clock::now();
    browser.setHtml(QString::fromStdString(
        "<html><head><link rel=stylesheet href='file://" + dir + "/style.css'></head><body>"
        "<img src='" + dir + "/pipe.png'><img src=/dev/zero>"
        "<img src='http://example.invalid/track.gif'>text</body></html>"));
    QApplication::processEvents();
    // A blocked read would never get this far; the limit catches slower trouble, such as waiting
    // on the network for the remote picture. Names under "invalid" are reserved and do not
    // resolve.
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));
    EXPECT_TRUE(browser.toPlainText().contains("text"));
}

// A mail store of one hostile message: a subject and an attachment name
// written as markup and a path, an HTML body that names local files.
class MailWindow : public ::testing::Test {
protected:
    // The steps build on each other: the application must exist before the first widget, the
    // client type and file are set before the tree is filled, choosing the folder fills the
    // message list, and choosing the message fills CurrentMail. A failed ASSERT here keeps the
    // test body from running.
    void SetUp() override {
        ui::TestApplication();
        dir = test::ScratchDir("mail_window");
        save = test::ScratchDir("mail_window_save");
        store = dir + "/hostile.eml";
        WriteFile(store,
                  "From: Evil <evil@example.com>\r\nTo: you@example.com\r\nSubject: <img src=/dev/zero><b>bold</b>\r\n"
                  "MIME-Version: 1.0\r\nContent-Type: multipart/mixed; boundary=\"XX\"\r\n\r\n"
                  "--XX\r\nContent-Type: text/html; charset=utf-8\r\n\r\n"
                  "<p>Hello <img src='file:///etc/passwd'> world</p>\r\n"
                  "--XX\r\nContent-Type: application/octet-stream; name=\"../../evil.txt\"\r\n"
                  "Content-Disposition: attachment; filename=\"../../evil.txt\"\r\n"
                  "Content-Transfer-Encoding: base64\r\n\r\nU0VDUkVU\r\n--XX--\r\n");
        form = std::make_unique<TMainForm>();
        dirSel = std::make_unique<TDirSelForm>();
        // The form gets a plain pointer and the fixture keeps ownership, so the dialog has to live
        // as long as the form can use it.
        form->DirSelForm = dirSel.get();
        form->SetClientType(kClientLiveMail);
        form->AddMailboxFile(store);
        form->FillFolderTree();
        ASSERT_EQ(form->TreeViewFolders->topLevelItemCount(), 1);
        form->TreeViewFolders->setCurrentItem(form->TreeViewFolders->topLevelItem(0));
        ASSERT_EQ(form->ListViewMessages->topLevelItemCount(), 1);
        form->ListViewMessages->setCurrentItem(form->ListViewMessages->topLevelItem(0));
        ASSERT_TRUE(form->CurrentMail);
    }

    // The folder dialog's answer: that folder, OK.
    static TScriptedUserInterface::TModalAction Choose(const std::string& folder) {
        // The folder is captured by value because the action runs later, when the handler opens
        // the dialog and the argument may be gone. The cast is valid for the folder dialog only,
        // so this answer must not be queued where another dialog comes up.
        return [folder](QDialog& d) {
            static_cast<TDirSelForm&>(d).DirectoryListBoxEx1->SetDirectory(folder);
            ui::Click(d, "ButtonOk");
        };
    }

    std::string dir, save, store;
    // Declared before form, because members are destroyed in reverse order: the form goes first
    // and its DirSelForm pointer stays valid until then.
    std::unique_ptr<TDirSelForm> dirSel;
    std::unique_ptr<TMainForm> form;
};

// The tab indexes used throughout are 0 for "Text", 1 for "HTML" and 2 for "Attachments". The
// subject and the attachment name must appear letter for letter, with their tags and path intact.
// The info label is held to PlainText since a QLabel otherwise guesses whether its text is markup.
TEST_F(MailWindow, ShowsAnHtmlOnlyMailOnTheHtmlPage) {
    QTabWidget& pages = *form->PageControl1;
    EXPECT_EQ(pages.currentIndex(), 1);
    EXPECT_FALSE(pages.isTabVisible(0));
    EXPECT_TRUE(pages.isTabVisible(2));
    EXPECT_EQ(form->ListViewMessages->topLevelItem(0)->text(0), "<img src=/dev/zero><b>bold</b>");
    EXPECT_EQ(form->ListBoxAttach->item(0)->text(), "../../evil.txt");
    EXPECT_TRUE(form->htmlLite1->toPlainText().contains("Hello"));
    EXPECT_EQ(form->PanelInfoTop->textFormat(), Qt::PlainText);
    // With the raw message the "Text" page stays visible and shows it.
    form->CheckBoxRaw->setChecked(true);
    // Ticking the box is enough to rebuild the pages; the message is not selected again.
    EXPECT_TRUE(pages.isTabVisible(0));
    EXPECT_EQ(pages.currentIndex(), 0);
    EXPECT_TRUE(form->RichEditMessage->toPlainText().contains("Subject: <img src=/dev/zero>"));
}

// Each save takes two answers, the folder dialog first and then the message box. The number is the
// next free one for the extension: with Email001.html present the second save becomes
// Email002.html, while the first RTF save in the same folder still gets 001.
TEST_F(MailWindow, TwoSavesGiveEmail001AndEmail002) {
    TScriptedUserInterface script;
    for (int i = 0; i < 2; ++i) {
        script.AnswerModal(Choose(save));
        script.AnswerMessage(ui::mrOk);
        form->BitBtnSaveClick();
    }
    // The expected bytes go through HtmlForSaving, since the saved file is that function's output
    // and not necessarily the body as it stands in the mail.
    EXPECT_EQ(Read(save + "/Email001.html"), HtmlForSaving(form->CurrentMail->HtmlBody));
    EXPECT_TRUE(fs::exists(save + "/Email002.html"));
    ASSERT_EQ(script.Messages.size(), 2u);
    // The fixture never calls ApplyLanguage; the text expected here names the string and its
    // section in front of the path.
    EXPECT_EQ(script.Messages[1].Text,
              "<missing string: EmailSavedMsg in Mainform> " + save + "/Email002.html");
    // From the "Text" page the mail is saved as RTF.
    form->CheckBoxRaw->setChecked(true);
    script.AnswerModal(Choose(save));
    script.AnswerMessage(ui::mrOk);
    form->BitBtnSaveClick();
    EXPECT_EQ(Read(save + "/Email001.rtf").substr(0, 5), "{\\rtf");
    EXPECT_TRUE(script.ScriptDone());
}

// Shows how the answers depend on the folder's state. A new file takes the folder dialog and the
// success message, a refused overwrite takes the folder dialog and the question, and an accepted
// one takes all three.
TEST_F(MailWindow, SavingAnAttachmentOverAFileAsksFirst) {
    TScriptedUserInterface script;
    // The handler works on the selected attachment, so a row has to be current before it is
    // called.
    form->ListBoxAttach->setCurrentRow(0);
    // Cancelling the folder dialog shows no message.
    script.AnswerModal([](QDialog& d) { ui::Click(d, "ButtonCancel"); });
    form->SpeedButtonSaveAttachClick();
    EXPECT_TRUE(script.Messages.empty());
    // The name's folder part is dropped: the file lands in the chosen folder.
    script.AnswerModal(Choose(save));
    script.AnswerMessage(ui::mrOk);
    form->SpeedButtonSaveAttachClick();
    ASSERT_EQ(script.Messages.size(), 1u);
    EXPECT_EQ(script.Messages[0].Text, "File has been saved: " + save + "/evil.txt");
    // The attachment travels as base64 in the store, so this also proves that the decoded bytes
    // are written.
    EXPECT_EQ(Read(save + "/evil.txt"), "SECRET");
    // Over an existing file: "No" keeps it, "Yes" replaces it.
    WriteFile(save + "/evil.txt", "mine");
    script.AnswerModal(Choose(save));
    script.AnswerMessage(ui::mrNo);
    form->SpeedButtonSaveAttachClick();
    EXPECT_EQ(Read(save + "/evil.txt"), "mine");
    // The question is still the last message, which shows that no word of success followed the
    // "No".
    EXPECT_EQ(script.Messages.back().Buttons, ui::mbYesNo);
    script.AnswerModal(Choose(save));
    script.AnswerMessage(ui::mrYes);
    script.AnswerMessage(ui::mrOk);
    form->SpeedButtonSaveAttachClick();
    EXPECT_EQ(Read(save + "/evil.txt"), "SECRET");
    EXPECT_TRUE(script.ScriptDone());
}

// The size of a PDF of one page printed from document.
size_t PdfSize(const std::string& path, const std::function<void(QPrinter&)>& print) {
    QPrinter printer;
    // PDF output to a named file needs no real printer and no print dialog.
    printer.setOutputFormat(QPrinter::PdfFormat);
    printer.setOutputFileName(QString::fromStdString(path));
    print(printer);
    // The file is read while the printer object still exists, so the callback must have finished
    // its painting by the time it returns.
    const std::string pdf = Read(path);
    // EXPECT and not ASSERT, because a failing ASSERT returns without a value and does not compile
    // in a function that has a result.
    EXPECT_EQ(pdf.substr(0, 5), "%PDF-");
    return pdf.size();
}

TEST_F(MailWindow, PrintsTheMailFromEveryPage) {
    // An empty document gives the size of a PDF with nothing but the page itself, the base for the
    // comparisons below.
    const size_t blank = PdfSize(save + "/blank.pdf", [](QPrinter& p) { QTextDocument().print(&p); });
    // The "HTML" page, then the "Attachments" page of the HTML-only mail, then
    // the raw text on the "Text" page.
    for (int page : {1, 2, 0}) {
        // Page 0 comes last because the "Text" tab of this HTML-only mail is hidden until the raw
        // box is ticked.
        SCOPED_TRACE(page);
        if (page == 0) form->CheckBoxRaw->setChecked(true);
        form->PageControl1->setCurrentIndex(page);
        const std::string pdf = save + "/mail" + std::to_string(page) + ".pdf";
        // The margin makes a page printed without its text fail: were the blank PDF 900 bytes,
        // 1400 would fail and 1401 would pass.
        EXPECT_GT(PdfSize(pdf, [&](QPrinter& p) { form->PrintMail(p); }), blank + 500);
    }
    QPrinter printer;
    form->PrintMail(printer);
    EXPECT_EQ(printer.docName(), QString(kMailProductCaption));
    // The print dialog comes up from the "HTML" page too.
    form->CheckBoxRaw->setChecked(false);
    TScriptedUserInterface script;
    // Rejecting the dialog ends the print there; the check is only that exactly one dialog came
    // up.
    script.AnswerModal([](QDialog& d) { d.reject(); });
    form->BitBtnPrintClick();
    EXPECT_EQ(script.ModalRuns.size(), 1u);
}

TEST_F(MailWindow, SavesTheMailFromEveryPage) {
    TScriptedUserInterface script;
    // Queues the answers before calling the handler, which runs its dialogs to the end before it
    // returns.
    const auto saveFrom = [&](int page) {
        form->PageControl1->setCurrentIndex(page);
        script.AnswerModal(Choose(save));
        script.AnswerMessage(ui::mrOk);
        form->BitBtnSaveClick();
    };
    saveFrom(2);  // "Attachments": the HTML body, as on the page the mail opened on
    EXPECT_NE(Read(save + "/Email001.html").find("<p>Hello"), std::string::npos);
    // No RTF file may exist yet, so the Email001.rtf read further down can only come from the
    // second save.
    EXPECT_FALSE(fs::exists(save + "/Email001.rtf"));
    form->CheckBoxRaw->setChecked(true);
    saveFrom(2);  // the "Text" page now holds the raw message
    const std::string rtf = Read(save + "/Email001.rtf");
    // The raw line can be searched as it stands because it holds no backslash, brace or non-ASCII
    // character, the ones RTF has to escape.
    EXPECT_NE(rtf.find("Subject: <img src=/dev/zero>"), std::string::npos) << rtf;
    EXPECT_TRUE(script.ScriptDone());
}

TEST_F(MailWindow, SaveWithNoFolderChosenStartsAtHome) {
    const std::string home = test::ScratchDir("mail_window_home");
    const char* oldHome = std::getenv("HOME");
    // Copied at once, since the pointer from getenv may no longer be valid after setenv changes
    // the variable.
    const std::string keep = oldHome ? oldHome : "";
    ::setenv("HOME", home.c_str(), 1);
    // A new dialog, built after HOME is changed, has no folder chosen by an earlier test step; the
    // fixture's own dialog is put back at the end.
    TDirSelForm fresh;
    form->DirSelForm = &fresh;
    TScriptedUserInterface script;
    std::string shown;
    // The folder is noted before OK is clicked, so it is the one the dialog opened with.
    script.AnswerModal([&](QDialog& d) {
        shown = static_cast<TDirSelForm&>(d).Folder();
        ui::Click(d, "ButtonOk");
    });
    script.AnswerMessage(ui::mrOk);
    form->BitBtnSaveClick();
    EXPECT_EQ(shown, home);
    EXPECT_TRUE(fs::exists(home + "/Email001.html"));
    // A folder that cannot be written: an error box, no word of success.
    script.AnswerModal(Choose(home + "/gone"));
    script.AnswerMessage(ui::mrOk);
    form->BitBtnSaveClick();
    ASSERT_EQ(script.Messages.size(), 2u);
    // Index 1 is the second save; index 0 is the success message of the first. The folder "gone"
    // is never created, which makes the write fail.
    EXPECT_EQ(script.Messages[1].Type, ui::TMsgDlgType::mtError);
    EXPECT_EQ(script.Messages[1].Text, "The mail could not be saved in the folder " + home + "/gone.");
    ::setenv("HOME", keep.c_str(), 1);
    EXPECT_TRUE(script.ScriptDone());
    // fresh is destroyed when the test body ends, before the form is, so the form must not keep
    // pointing at it.
    form->DirSelForm = dirSel.get();
}

// The window over an EML store, its first message shown.
std::unique_ptr<TMainForm> FormOverEml(const std::string& store, TDirSelForm& dirSel) {
    auto form = std::make_unique<TMainForm>();
    form->DirSelForm = &dirSel;
    form->SetClientType(kClientLiveMail);
    form->AddMailboxFile(store);
    form->FillFolderTree();
    form->TreeViewFolders->setCurrentItem(form->TreeViewFolders->topLevelItem(0));
    form->ListViewMessages->setCurrentItem(form->ListViewMessages->topLevelItem(0));
    return form;
}

// The HTML declares iso-8859-1 inside its own text. Whatever charset the saved file is written in,
// its declaration must match its bytes, or a browser would show wrong letters.
TEST_F(MailWindow, SavedLatin1HtmlDeclaresTheCharsetOfItsBytes) {
    WriteFile(dir + "/latin1.eml",
              "Subject: greetings\r\nContent-Type: text/html; charset=iso-8859-1\r\n"
              "Content-Transfer-Encoding: quoted-printable\r\n\r\n"
              "<html><head><META HTTP-EQUIV=3D\"Content-Type\" CONTENT=3D\"text/html; charset=3Diso-8859-1\"></head>"
              "<body>Gr=FC=DFe</body></html>\r\n");
    auto latin = FormOverEml(dir + "/latin1.eml", *dirSel);
    TScriptedUserInterface script;
    script.AnswerModal(Choose(save));
    script.AnswerMessage(ui::mrOk);
    latin->BitBtnSaveClick();
    // Saves the same mail without the window, so that both ways of writing HTML go through the
    // check below.
    ASSERT_TRUE(latin->CurrentMail->SaveHtml(save + "/direct.html"));
    // Read back as a browser does: by the charset the file declares.
    for (const char* name : {"/Email001.html", "/direct.html"}) {
        int status = 0;
        // The script decodes the file by the charset it finds declared in it and prints the body
        // as UTF-8 in hex, which keeps the console's encoding out of the result. If no charset is
        // declared the search gives None and the script ends with a nonzero status.
        const std::string text = test::RunCommand(
            "python3 -c 'import re,sys; b=open(sys.argv[1],\"rb\").read(); "
            "c=re.search(rb\"charset=[\\x22\\x27]?([-\\w]+)\", b, re.I).group(1).decode(); "
            "sys.stdout.write(re.search(\"<body>(.*)</body>\", b.decode(c)).group(1).encode(\"utf-8\").hex())' " +
                test::Quote(save + name),
            &status);
        EXPECT_EQ(status, 0) << name;
        // The mail's byte FC becomes C3 BC in UTF-8 and DF becomes C3 9F. The literal is split
        // before the "e" because a hex escape takes in every hex digit that follows, so "\x9Fe"
        // would be read as one number.
        EXPECT_EQ(test::FromHex(text), "Gr\xC3\xBC\xC3\x9F" "e") << name;
    }
}

// The only part is an attachment, so ShownContent has nothing to give. Only message boxes are
// queued: both handlers must stop before their folder or print dialog, and the save folder must
// stay empty.
TEST_F(MailWindow, AMailWithoutTextIsNotSavedOrPrinted) {
    WriteFile(dir + "/bare.eml",
              "Subject: only a file\r\nContent-Type: multipart/mixed; boundary=B\r\n\r\n--B\r\n"
              "Content-Type: application/octet-stream; name=a.bin\r\n\r\nxyz\r\n--B--\r\n");
    auto bare = FormOverEml(dir + "/bare.eml", *dirSel);
    ASSERT_TRUE(bare->CurrentMail);
    TScriptedUserInterface script;
    script.AnswerMessage(ui::mrOk);
    script.AnswerMessage(ui::mrOk);
    bare->BitBtnSaveClick();
    bare->BitBtnPrintClick();
    EXPECT_TRUE(script.ModalRuns.empty());
    ASSERT_EQ(script.Messages.size(), 2u);
    EXPECT_EQ(script.Messages[0].Text, "The mail holds no text to save.");
    EXPECT_EQ(script.Messages[1].Text, "The mail holds no text to print.");
    EXPECT_TRUE(fs::is_empty(save));
}

TEST_F(MailWindow, LogLinesAndReaderErrorsGoToTheActivityLog) {
    // A free function, not a method of the form: lines logged anywhere in the program are expected
    // in the open window's memo, line breaks kept.
    AddLogLine("first\nsecond");
    const QString log = form->MemoLog->toPlainText();
    EXPECT_TRUE(log.contains("first\nsecond"));
    // A damaged DBX file: the reader's error is logged, the window goes on.
    WriteFile(dir + "/broken.dbx", std::string("\xCF\xAD\x12\xFE", 4) + std::string(200, '\xFF'));
    form->SetClientType(kClientOutlookExpress);
    // Drops the fixture's EML file from the list, which would otherwise be opened as an Outlook
    // Express store after the change of client type.
    form->ClearMailboxFiles();
    form->AddMailboxFile(dir + "/broken.dbx");
    form->AddMailboxFile(dir + "/absent.dbx");
    EXPECT_NO_THROW(form->FillFolderTree());
    form->TreeViewFolders->setCurrentItem(form->TreeViewFolders->topLevelItem(0));
    EXPECT_TRUE(form->MemoLog->toPlainText().contains("Warning: no such file: " + QString::fromStdString(dir) + "/absent.dbx"));
}

TEST(MailFolderList, ListsHiddenSubfoldersAndNoLinks) {
    ui::TestApplication();
    const std::string dir = test::ScratchDir("dir_list");
    fs::create_directories(dir + "/.hidden");
    fs::create_directories(dir + "/Visible");
    // The link points back to the folder that holds it, so a listing that followed links could go
    // round without end.
    fs::create_directory_symlink(dir, dir + "/loop");
    TDirectoryListBoxEx list;
    list.SetDirectory(dir + "/");
    // The trailing slash given to SetDirectory is dropped, so that paths built by adding "/" and a
    // name have one slash.
    EXPECT_EQ(list.Directory(), dir);
    QStringList names;
    // The item texts are trimmed because the comparison is about the names and not about any
    // spaces set around them.
    for (int i = 0; i < list.count(); ++i) names << list.item(i)->text().trimmed();
    EXPECT_TRUE(names.contains(".hidden"));
    EXPECT_TRUE(names.contains("Visible"));
    EXPECT_FALSE(names.contains("loop"));
    // The list opens with the root: the folders above come first, and the sub-folders follow them.
    EXPECT_EQ(names.first(), "/");
}

// More sub-folders than the list shows: the first ones by name, then a line
// that says how many were left out.
TEST(MailFolderList, AFullListShowsTheFirstFoldersByName) {
    ui::TestApplication();
    const std::string dir = test::ScratchDir("dir_list_full");
    const int total = TDirectoryListBoxEx::kMaxSubfolders + 3;
    char name[16];
    // Created from the highest number down, so a list in creation order would not pass for one
    // sorted by name.
    for (int i = total - 1; i >= 0; --i) {
        // Zero padding makes the order by name equal the order by number: d00002 comes before
        // d00010, where d2 would come after d10.
        std::snprintf(name, sizeof name, "d%05d", i);
        ASSERT_EQ(::mkdir((dir + "/" + name).c_str(), 0700), 0);
    }
    TDirectoryListBoxEx list;
    list.SetDirectory(dir);
    // The rows are the path, then kMaxSubfolders names, then the line with the count. Taking the
    // last two groups from the end gives the first name's row however deep the scratch folder
    // lies. With d00000 to d09999 listed, 3 of the 10003 folders are left over.
    const int first = list.count() - TDirectoryListBoxEx::kMaxSubfolders - 1;
    ASSERT_GT(first, 0);
    EXPECT_EQ(list.item(first)->text().trimmed(), "d00000");
    EXPECT_EQ(list.item(list.count() - 2)->text().trimmed(), "d09999");
    EXPECT_EQ(list.item(list.count() - 1)->text().trimmed(), "(3 more folders not listed)");
    // Without flags the count line can be neither selected nor activated, so it cannot be taken
    // for a folder.
    EXPECT_EQ(list.item(list.count() - 1)->flags(), Qt::NoItemFlags);
}

}  // namespace
}  // namespace rec::mail

namespace rec::mail {
namespace {

// Every folder and message of the shared fixture stores, through the window
// as a user clicks them (the first 40 messages of each folder).
TEST(MailWindowStores, BrowsesEveryFixtureStore) {
    ui::TestApplication();
    const std::string fixtures = test::SharedMailFixtures();
    if (!fs::exists(fixtures)) GTEST_SKIP() << "no shared mail fixtures";
    const std::string mboxes = test::ScratchDir("window_mbox");
    struct TKind {
        const char* Folder;
        int Client;
        size_t Messages;  // as bench/list_mail lists them (at most 40 a folder)
    };
    for (const TKind kind : {TKind{"dbx", kClientOutlookExpress, 2}, TKind{"pst", kClientOutlook, 6},
                             TKind{"eml", kClientLiveMail, 15}, TKind{"mbox", kClientEudora, 68}}) {
        SCOPED_TRACE(kind.Folder);
        // A new form for each kind, so no files, tree items or current mail carry over from the
        // one before.
        TMainForm form;
        form.SetClientType(kind.Client);
        std::vector<std::string> files;
        for (const auto& entry : fs::directory_iterator(fixtures + "/" + kind.Folder)) files.push_back(entry.path());
        // A directory iterator gives no fixed order; sorting makes the order of files, and so of
        // MailFiles, the same on each run.
        std::sort(files.begin(), files.end());
        for (const std::string& file : files) {
            if (kind.Client != kClientEudora) {
                form.AddMailboxFile(file);
                continue;
            }
            // The mbox reader takes them by the Eudora extension.
            const std::string copy = mboxes + "/" + fs::path(file).stem().string() + ".mbx";
            // copy_file throws when the target exists, so the scratch folder must start empty and
            // no two fixtures may share a stem, since both would become the same .mbx name.
            fs::copy_file(file, copy);
            form.AddMailboxFile(copy);
        }
        form.FillFolderTree();
        size_t shown = 0;
        // The iterator visits nested folders as well as the top-level ones, so each folder is
        // selected in turn.
        for (QTreeWidgetItemIterator it(form.TreeViewFolders); *it; ++it) {
            form.TreeViewFolders->setCurrentItem(*it);
            // A folder at any depth shows the path of its own mailbox file.
            QTreeWidgetItem* top = *it;
            while (top->parent()) top = top->parent();
            // Relies on each file having one top-level item, in the order of MailFiles, so that
            // the item's index finds its path.
            EXPECT_EQ(form.PanelInfoTop->text().toStdString(),
                      form.MailFiles[static_cast<size_t>(form.TreeViewFolders->indexOfTopLevelItem(top))]);
            // The expected totals are counted with the same limit: a folder of 100 messages adds
            // 40.
            const int rows = std::min(form.ListViewMessages->topLevelItemCount(), 40);
            for (int r = 0; r < rows; ++r) {
                form.ListViewMessages->setCurrentItem(form.ListViewMessages->topLevelItem(r));
                ASSERT_TRUE(form.CurrentMail);
                ++shown;
            }
        }
        EXPECT_EQ(shown, kind.Messages);
    }
}

// The RTF bodies of the shared PST stores show on the "Text" page formatted,
// as the RTF reader reads them: the same paragraphs and text, each run in its
// own character format, and nothing fetched or read as markup.
TEST(MailWindowStores, ShowsPstRtfBodiesFormatted) {
    ui::TestApplication();
    const std::string fixtures = test::SharedMailFixtures() + "/pst";
    if (!fs::exists(fixtures)) GTEST_SKIP() << "no shared mail fixtures";
    std::vector<std::string> files;
    for (const auto& entry : fs::directory_iterator(fixtures)) files.push_back(entry.path());
    std::sort(files.begin(), files.end());
    size_t rtfShown = 0, formattedRuns = 0;
    TMainForm form;
    form.SetClientType(kClientOutlook);
    for (const std::string& file : files) form.AddMailboxFile(file);
    form.FillFolderTree();
    for (QTreeWidgetItemIterator it(form.TreeViewFolders); *it; ++it) {
        form.TreeViewFolders->setCurrentItem(*it);
        for (int r = 0; r < form.ListViewMessages->topLevelItemCount(); ++r) {
            form.ListViewMessages->setCurrentItem(form.ListViewMessages->topLevelItem(r));
            ASSERT_TRUE(form.CurrentMail);
            // Mails without an RTF body are passed over; the counter checked at the end makes sure
            // that some were not.
            if (form.CurrentMail->RtfBody.empty()) continue;
            SCOPED_TRACE(form.CurrentMail->RtfBody.substr(0, 80));
            ++rtfShown;
            EXPECT_TRUE(form.PageControl1->isTabVisible(0));
            const TRtfDocument rtf = ReadRtf(form.CurrentMail->RtfBody);
            const QTextDocument& doc = *form.RichEditMessage->document();
            // ASSERT, because the walk below steps through blocks and paragraphs side by side and
            // would run out of step if their numbers differed.
            ASSERT_EQ(static_cast<size_t>(doc.blockCount()), rtf.Paragraphs.size());
            EXPECT_FALSE(doc.toPlainText().trimmed().isEmpty());
            // Control words in the visible text would mean that the RTF was shown as plain text
            // and not read.
            EXPECT_FALSE(doc.toPlainText().contains("\\rtf"));
            EXPECT_FALSE(doc.toPlainText().contains("fonttbl"));
            EXPECT_EQ(doc.toHtml().indexOf("<img"), -1);
            QTextBlock block = doc.firstBlock();
            for (const TRtfParagraph& p : rtf.Paragraphs) {
                std::string text;
                for (const TRtfRun& run : p.Runs) text += run.Text;
                EXPECT_EQ(block.text().toStdString(), text);
                // Each run's first character carries the run's format.
                int at = block.position();
                for (const TRtfRun& run : p.Runs) {
                    if (run.Text.empty()) continue;
                    // QTextCursor takes a non-const document, but the cursor is only used to read
                    // formats.
                    QTextCursor cursor(const_cast<QTextDocument*>(&doc));
                    // charFormat gives the format of the character before the cursor, so the
                    // cursor goes one past the run's start. With runs "ab" and "cd" in a block at
                    // position 10 it is set to 11 and then 13; at 12 it would still report the
                    // format of "ab".
                    cursor.setPosition(at + 1);
                    const QFont font = cursor.charFormat().font();
                    EXPECT_EQ(font.bold(), run.Format.Bold);
                    EXPECT_EQ(font.italic(), run.Format.Italic);
                    EXPECT_EQ(font.underline(), run.Format.Underline);
                    // RTF gives sizes in half points, so 23 is expected as 11.5 points.
                    EXPECT_DOUBLE_EQ(font.pointSizeF(), run.Format.HalfPoints / 2.0);
                    if (!run.Format.Font.empty()) {
                        EXPECT_EQ(font.families().value(0).toStdString(), run.Format.Font);
                        ++formattedRuns;
                    }
                    // Document positions count UTF-16 units while run.Text is UTF-8, so the length
                    // is taken after conversion: a "ü" is two bytes but one position.
                    at += static_cast<int>(QString::fromStdString(run.Text).size());
                }
                block = block.next();
            }
        }
    }
    // Guards against an empty pass: without these two checks the test would succeed on stores that
    // hold no RTF body or no run with a named font.
    EXPECT_GE(rtfShown, 1u);
    EXPECT_GE(formattedRuns, 1u);
}

}  // namespace
}  // namespace rec::mail
