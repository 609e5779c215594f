/*
 * Runs the real Qt dialogs through Ui() and checks what they answer, then checks the scripted
 * interface and the tie between dialogs and the main window. Since a modal run blocks, each test
 * of a Qt dialog first queues its action with WhenModal; the action runs inside the dialog's own
 * event loop and closes the dialog, which lets the blocked call return. TestApplication() comes
 * first in each test because widgets need a QApplication.
 */
#include "platform/ui/ui_seam.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QDialog>
#include <QDir>
#include <QFileDialog>
#include <QMessageBox>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTimer>
#include <QWindow>
#include <functional>

#include "platform/ui/scripted_user_interface.h"
#include "platform/ui/test_application.h"

namespace rec::ui {
namespace {

// Covers three ways out of a box: a clicked button, the close box, and done(0), which leaves no
// clicked button and so tests the fallback order of MessageBox.
TEST(QtUserInterface, MessageBoxAnswersTheButtonClicked) {
    TestApplication();
    struct Case {
        unsigned Buttons;
        QMessageBox::StandardButton Click;
        int Result;
        bool Reject = false;  // taken down without any button (by the program, the window system)
    } cases[] = {{mbYesNo, QMessageBox::No, mrNo},
                 {mbYesNo, QMessageBox::Yes, mrYes},
                 {mbAbort | mbRetry | mbIgnore, QMessageBox::Ignore, mrIgnore},
                 // closed by the close box: the answer of Escape
                 {mbYesNo | mbCancel, QMessageBox::NoButton, mrCancel},
                 {mbOK, QMessageBox::NoButton, mrOk},
                 {mbOK, QMessageBox::NoButton, mrOk, true},
                 {mbOKCancel, QMessageBox::NoButton, mrCancel, true},
                 {mbAbort | mbRetry | mbIgnore, QMessageBox::NoButton, mrAbort, true},
                 {mbYesNo, QMessageBox::NoButton, mrNo, true}};
    for (const Case& c : cases) {
        std::string caption;
        // Capturing by reference works because MessageBox does not return before the box is
        // closed, so the locals are still alive when the action runs.
        WhenModal([&](QWidget& w) {
            auto& box = static_cast<QMessageBox&>(w);
            caption = box.windowTitle().toStdString();
            if (c.Reject)
                box.done(0);
            else if (c.Click == QMessageBox::NoButton)
                box.close();
            else
                box.button(c.Click)->click();
        });
        EXPECT_EQ(Ui().MessageBox("Overwrite?", "", c.Buttons, TMsgDlgType::mtConfirmation), c.Result);
        EXPECT_EQ(caption, "");
    }
}

// Starts on the second filter and switches to the first, so the returned index must come from the
// dialog and not from the request.
TEST(QtUserInterface, SaveDialogGivesThePathAndTheFilterChosen) {
    TestApplication();
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    TFileDialogRequest request;
    request.Kind = TFileDialogRequest::Save;
    request.Title = "Save list";
    request.InitialDir = dir.path().toStdString();
    request.FileName = "list.txt";
    request.Filter = "Text files (*.txt)|*.TXT|All files|*.*";
    // 1-based, so this is "All files (*)".
    request.FilterIndex = 2;
    QStringList filters;
    WhenModal([&](QWidget& w) {
        auto& d = static_cast<QFileDialog&>(w);
        filters = d.nameFilters();
        EXPECT_EQ(d.selectedNameFilter(), "All files (*)");
        d.selectNameFilter(filters[0]);
        // QFileDialog::accept() is protected, so it is invoked by name as a slot.
        QMetaObject::invokeMethod(&d, "accept");
    });
    const TFileDialogResult result = Ui().FileDialog(request);
    EXPECT_EQ(filters, (QStringList{"Text files (*.txt *.TXT)", "All files (*)"}));
    ASSERT_TRUE(result.Accepted);
    ASSERT_EQ(result.Files.size(), 1u);
    // The file does not exist; a save dialog accepts a new name.
    EXPECT_EQ(result.Files[0], QDir(dir.path()).filePath("list.txt").toStdString());
    // The dialog was opened with 2; the switch to the first filter gives 1.
    EXPECT_EQ(result.FilterIndex, 1);
}

TEST(QtUserInterface, FolderDialogGivesTheFolder) {
    TestApplication();
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    ASSERT_TRUE(QDir(dir.path()).mkdir("target"));
    TFileDialogRequest request;
    request.Kind = TFileDialogRequest::Folder;
    request.InitialDir = dir.path().toStdString();
    WhenModal([&](QWidget& w) {
        auto& d = static_cast<QFileDialog&>(w);
        EXPECT_EQ(d.fileMode(), QFileDialog::Directory);
        d.selectFile(QDir(dir.path()).filePath("target"));
        QMetaObject::invokeMethod(&d, "accept");
    });
    const TFileDialogResult result = Ui().FileDialog(request);
    ASSERT_TRUE(result.Accepted);
    EXPECT_EQ(result.Files, std::vector<std::string>{QDir(dir.path()).filePath("target").toStdString()});

    // The second run is closed without a choice and must count as cancelled.
    WhenModal([](QWidget& w) { w.close(); });
    EXPECT_FALSE(Ui().FileDialog(request).Accepted);
}

// Goes through Ui() and CurrentFileDialogs() rather than calling the script directly, which shows
// that both lead to the installed object.
TEST(ScriptedUserInterface, RecordsAndAnswersAndPutsTheQtOneBack) {
    TestApplication();
    IUserInterface* before = &Ui();
    {
        TScriptedUserInterface script;
        EXPECT_EQ(&Ui(), &script);
        script.AnswerMessage(mrYes);
        EXPECT_EQ(Ui().MessageBox("Save?", "", mbYesNo, TMsgDlgType::mtConfirmation), mrYes);
        ASSERT_EQ(script.Messages.size(), 1u);
        EXPECT_EQ(script.Messages[0].Text, "Save?");
        EXPECT_EQ(script.Messages[0].Buttons, mbYesNo);
        script.Files.AnswerFile("/a/b.kwx");
        EXPECT_EQ(CurrentFileDialogs().FileDialog(TFileDialogRequest{}).Files[0], "/a/b.kwx");
        EXPECT_EQ(script.Files.Requests.size(), 1u);
        // The only message answer was used up above, so a further question throws instead of
        // returning a made-up result.
        EXPECT_THROW(Ui().MessageBox("Unexpected", "", mbOK, TMsgDlgType::mtError), std::logic_error);

        QDialog dialog;
        dialog.setObjectName("Sample");
        auto* ok = new QPushButton("OK", &dialog);
        ok->setObjectName("OKBtn");
        // done(7) also hides the dialog, so RunModal skips its own close and returns 7.
        QObject::connect(ok, &QPushButton::clicked, &dialog, [&dialog] { dialog.done(7); });
        script.AnswerModal([](QDialog& d) { Click(d, "OKBtn"); });
        script.AnswerModal([](QDialog&) {});  // left open: closed by its close box
        EXPECT_EQ(Ui().RunModal(dialog), 7);
        // The same dialog ran with 7 just before; Rejected shows that the old result does not
        // carry over.
        EXPECT_EQ(Ui().RunModal(dialog), QDialog::Rejected);
        EXPECT_FALSE(dialog.isVisible());
        EXPECT_EQ(script.ModalRuns, (std::vector<std::string>{"Sample", "Sample"}));
        // Each queued answer was used; a prompt that never came would leave one behind.
        EXPECT_TRUE(script.ScriptDone());
    }
    // Leaving the block destroyed the script, which put the earlier implementation back.
    EXPECT_EQ(&Ui(), before);
}

TEST(DialogWindow, SwitchingTheMainWindowOffLeavesADialogUsable) {
    TestApplication();
    QWidget main;
    // Showing the window creates its native handle, which PrepareDialogWindow needs to set the
    // transient parent.
    main.show();
    SetMainWindow(&main);
    QDialog dialog;
    PrepareDialogWindow(dialog);
    dialog.show();
    // The dialog has no Qt parent, so the disabled state does not spread to it.
    main.setEnabled(false);
    EXPECT_TRUE(dialog.isEnabled());
    ASSERT_NE(dialog.windowHandle(), nullptr);
    EXPECT_EQ(dialog.windowHandle()->transientParent(), main.windowHandle());
    // The main window is global state; clearing it keeps it from reaching other tests.
    SetMainWindow(nullptr);
}

}  // namespace
}  // namespace rec::ui
