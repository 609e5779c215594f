/*
 * Starts the mail reader's real windows on prepared command lines and checks which window is
 * visible, what it holds and how the run would end. Most tests build a TStarted, which runs
 * StartMailReader without the message loop, and then drive the widgets directly. The fixture gives
 * each test a scratch folder with a mailbox, a text file and a FIFO. Where a message box is
 * expected, a scripted interface with a queued answer has to exist before the start.
 */
#include "mailreader/forms/mail_start.h"

#include <sys/stat.h>

#include <QComboBox>
#include <QLabel>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QTreeWidget>
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "mailreader/attachment_files.h"
#include "mailreader/mail_reader.h"
#include "mailreader/mail_test_support.h"
#include "platform/ui/scripted_user_interface.h"
#include "platform/ui/test_application.h"

namespace rec::mail {
namespace {

namespace fs = std::filesystem;

// The program folder of the tests: the language files of the source tree.
std::string ProgramFolder() { return test::SourceDir() + "/mailreader"; }

// Builds the windows and applies the command line in one step. The windows live as long as this
// object, so a test can inspect and click them until the end of its scope.
struct TStarted {
    explicit TStarted(const std::vector<std::string>& args) : Windows(ProgramFolder()) {
        StartMailReader(Windows, args, ProgramFolder());
    }
    TMailReaderWindows Windows;
};

// Prepares the scratch folder that the tests name on their command lines. The application object
// has to come first, since no widget can be built without it. When the shared fixtures are
// missing, the skip in SetUp keeps the test body from running at all.
class MailStart : public ::testing::Test {
protected:
    void SetUp() override {
        ui::TestApplication();
        dir = test::ScratchDir("mail_start");
        const std::string dbx = test::SharedMailFixtures() + "/dbx/dbxoe_Inbox.dbx";
        if (!fs::exists(dbx)) GTEST_SKIP() << "no shared mail fixtures";
        // The extension is upper-cased before it is compared.
        inbox = dir + "/Inbox.DbX";
        fs::copy_file(dbx, inbox);
        std::ofstream(dir + "/notes.txt") << "just text";
        // Opening a FIFO for reading blocks while nobody writes to it, so a start that tried to
        // read this entry would hang instead of passing.
        ASSERT_EQ(::mkfifo((dir + "/pipe.mbx").c_str(), 0600), 0);
    }
    std::string dir, inbox;
};

// A file with a known extension bypasses the chooser: the main window opens in direct mode with
// that one file as its only top folder.
TEST_F(MailStart, ExistingDbxOpensTheMailWindowDirectly) {
    TStarted s({"-lang", "ja", "-mailbox", inbox});
    TMainForm& main = s.Windows.MainForm;
    EXPECT_FALSE(s.Windows.EndRequested);
    EXPECT_TRUE(main.isVisible());
    EXPECT_FALSE(s.Windows.ChooseClientForm.isVisible());
    EXPECT_TRUE(main.DirectMode);
    EXPECT_EQ(main.ClientType, kClientOutlookExpress);
    EXPECT_EQ(main.MailFiles, std::vector<std::string>{inbox});
    ASSERT_EQ(main.TreeViewFolders->topLevelItemCount(), 1);
    EXPECT_EQ(main.TreeViewFolders->topLevelItem(0)->text(0), "Inbox.DbX");
    // The Japanese language file, decoded from its code page.
    EXPECT_EQ(main.BitBtn1->text(), QString::fromUtf8("\xE6\x88\xBB\xE3\x82\x8B"));
    EXPECT_EQ(main.windowTitle(), "Vel Mora v1.4.0.11");
    // The message list is filled by selecting a folder, so the count means something only after
    // this call.
    main.TreeViewFolders->setCurrentItem(main.TreeViewFolders->topLevelItem(0));
    EXPECT_GT(main.ListViewMessages->topLevelItemCount(), 0);
}

// Each row is a fresh start, compared on three outcomes: end requested, main window shown, chooser
// shown. A "-mailbox" without a path after it adds no mailbox, so that start falls through to the
// chooser.
TEST_F(MailStart, CommandLineTable) {
    struct TCase {
        const char* Name;
        std::vector<std::string> Args;
        bool End;
        bool MainShown;
        bool ChooserShown;
    };
    const TCase cases[] = {
        {"text file ends at once", {"-mailbox", dir + "/notes.txt"}, true, false, false},
        {"mailbox as last word", {"-mailbox"}, false, false, true},
        // No file: the chooser, and the FIFO is never opened for reading.
        {"fifo named like a mailbox", {"-mailbox", dir + "/pipe.mbx"}, false, false, true},
        {"lang twice", {"-lang", "ja", "-lang", "ge"}, false, false, true},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        TStarted s(c.Args);
        EXPECT_EQ(s.Windows.EndRequested, c.End);
        EXPECT_EQ(s.Windows.MainForm.isVisible(), c.MainShown);
        EXPECT_EQ(s.Windows.ChooseClientForm.isVisible(), c.ChooserShown);
    }
    // The last "-lang" wins; there is no "ge" file.
    TStarted s({"-lang", "ja", "-lang", "ge"});
    EXPECT_EQ(s.Windows.MainForm.GetLanguage(), "ge");
    // A language without a file does not stop the start. The button shows a placeholder naming the
    // text's key and its form, and the key differs from the widget's own name.
    EXPECT_EQ(s.Windows.MainForm.BitBtn1->text(), "<missing string: ButtonBack in MainForm>");
}

// Mozilla-family mailbox files have no fixed extension: a file whose first
// line names a sender opens with the mbox reader, any other file of an
// unknown extension ends the program with a word on stderr and status 1.
TEST_F(MailStart, MboxFilesOpenWhateverTheirExtension) {
    const std::string mbox = "From - Fri Aug 24 11:55:47 2018\nSubject: hi\nFrom: a@b\n\nbody\n";
    // The temporary stream closes at the end of the statement, so the file is complete on disk
    // before the start reads it.
    std::ofstream(dir + "/inbox.mbox") << mbox;
    std::ofstream(dir + "/Inbox") << mbox;
    for (const std::string& path : {dir + "/inbox.mbox", dir + "/Inbox"}) {
        SCOPED_TRACE(path);
        TStarted s({"-mailbox", path});
        EXPECT_FALSE(s.Windows.EndRequested);
        EXPECT_TRUE(s.Windows.MainForm.isVisible());
        EXPECT_EQ(s.Windows.MainForm.ClientType, kClientNetscape);
        s.Windows.MainForm.TreeViewFolders->setCurrentItem(s.Windows.MainForm.TreeViewFolders->topLevelItem(0));
        // The text above has one separator line starting with "From ", hence exactly one message.
        EXPECT_EQ(s.Windows.MainForm.ListViewMessages->topLevelItemCount(), 1);
    }
    TStarted text({"-mailbox", dir + "/notes.txt"});
    EXPECT_TRUE(text.Windows.EndRequested);
    EXPECT_EQ(text.Windows.ExitStatus, 1);
    EXPECT_NE(text.Windows.EndMessage.find(dir + "/notes.txt is no mailbox file"), std::string::npos);
    EXPECT_FALSE(text.Windows.MainForm.isVisible());
    // The usage box ends the program with status 0.
    ui::TScriptedUserInterface script;
    // The answer is queued first because the usage box is raised inside the TStarted constructor.
    script.AnswerMessage(ui::mrOk);
    TStarted usage({"/?"});
    EXPECT_TRUE(usage.Windows.EndRequested);
    EXPECT_EQ(usage.Windows.ExitStatus, 0);
}

// An attachment opened with "Open" lies in the run's private folder; when
// the run ends, here at once on a text file, the folder goes with it.
TEST_F(MailStart, TheRunsTemporaryFilesGoWhenItEnds) {
    // Creates the private folder in this process before the run, so that there is something for
    // the run's cleanup to remove.
    const std::string opened = WritePrivateTempFile("opened.txt", "x");
    ASSERT_FALSE(opened.empty());
    ::testing::internal::CaptureStderr();
    // The text file is refused, so the call returns 1 before the message loop; with an accepted
    // mailbox it would stay in the loop.
    EXPECT_EQ(RunMailReaderWindows({"-mailbox", dir + "/notes.txt"}, ProgramFolder()), 1);
    EXPECT_EQ(::testing::internal::GetCapturedStderr(),
              "velmora: " + dir + "/notes.txt is no mailbox file (no known extension, and its first line names no sender)\n");
    EXPECT_FALSE(fs::exists(opened));
    // The folder itself must go too, not just the file in it.
    EXPECT_FALSE(fs::exists(fs::path(opened).parent_path()));
}

// The words after "/?" are still parsed, yet the box appears exactly once. The count is asserted
// fatally because the lines after it index the first message.
TEST_F(MailStart, UsageBoxThenEnd) {
    ui::TScriptedUserInterface script;
    script.AnswerMessage(ui::mrOk);
    TStarted s({"-lang", "en", "/?", "-mailbox", inbox});
    EXPECT_TRUE(s.Windows.EndRequested);
    ASSERT_EQ(script.Messages.size(), 1u);
    EXPECT_EQ(script.Messages[0].Text, "velmora -showremovableonly -lang en -mailbox mailbox/folder");
    EXPECT_EQ(script.Messages[0].Caption, "Usage");
    EXPECT_EQ(script.Messages[0].Buttons, ui::mbOK);
}

// The path given here is the scratch folder, which exists but is not a file. It is logged as a
// missing file and becomes the chooser's locked start folder.
TEST_F(MailStart, MissingPathIsTheChoosersFixedStartFolder) {
    TStarted s({"-mailbox", dir});
    TChooseClientForm& chooser = s.Windows.ChooseClientForm;
    EXPECT_TRUE(chooser.isVisible());
    EXPECT_FALSE(s.Windows.MainForm.isVisible());
    EXPECT_EQ(chooser.DirectoryListBoxEx1->Directory(), dir);
    EXPECT_FALSE(chooser.DriveComboBox1->isEnabled());
    EXPECT_FALSE(chooser.DirectoryListBoxEx1->isEnabled());
    EXPECT_TRUE(s.Windows.MainForm.MemoLog->toPlainText().contains("Warning: no such file: " + QString::fromStdString(dir)));
    // Choosing a client searches from there and shows what was found.
    chooser.ButtonOE->click();
    EXPECT_TRUE(s.Windows.MainForm.isVisible());
    EXPECT_FALSE(chooser.isVisible());
    EXPECT_EQ(s.Windows.MainForm.MailFiles, std::vector<std::string>{inbox});
    EXPECT_EQ(s.Windows.MainForm.TreeViewFolders->topLevelItemCount(), 1);
    // "Back" returns to the chooser outside direct mode.
    s.Windows.MainForm.BitBtn1->click();
    EXPECT_TRUE(chooser.isVisible());
    EXPECT_FALSE(s.Windows.MainForm.isVisible());
}

// Compares two starts: with removable drives only, no folder is preselected, while a plain start
// falls back to the home folder and so has a directory.
TEST_F(MailStart, RemovableOnlyStartsWithAnEmptyFolderList) {
    TStarted s({"-showremovableonly"});
    EXPECT_FALSE(s.Windows.ChooseClientForm.DriveComboBox1->Kinds.Fixed);
    EXPECT_TRUE(s.Windows.ChooseClientForm.DirectoryListBoxEx1->Directory().empty());
    EXPECT_EQ(s.Windows.ChooseClientForm.DirectoryListBoxEx1->count(), 0);
    TStarted plain({});
    EXPECT_FALSE(plain.Windows.ChooseClientForm.DirectoryListBoxEx1->Directory().empty());
}

// The progress bar counts the folders directly below the start: one, two and three give 3,
// whatever files lie beside them. The mailbox at the top and the one in "two" are both found,
// hence 2 files.
TEST_F(MailStart, SearchWindowCountsTheTopFolders) {
    for (const char* sub : {"one", "two", "three"}) fs::create_directories(dir + "/" + sub);
    fs::copy_file(inbox, dir + "/two/Other.dbx");
    TStarted s({"-mailbox", dir});
    TFindMailForm& find = s.Windows.FindMailForm;
    // The chooser is not used here, so the client type is set by hand on the search window and on
    // the main window.
    find.ClientType = kClientOutlookExpress;
    find.SetSearchStart("", dir + "/");
    // The trailing slash passed in is dropped from the stored folder.
    EXPECT_EQ(find.SearchFolder, dir);
    s.Windows.MainForm.SetClientType(kClientOutlookExpress);
    find.RunSearch();
    EXPECT_EQ(find.ProgressBar1->maximum(), 3);
    EXPECT_EQ(find.ProgressBar1->value(), 3);
    EXPECT_EQ(s.Windows.MainForm.MailFiles.size(), 2u);
}

}  // namespace
}  // namespace rec::mail
