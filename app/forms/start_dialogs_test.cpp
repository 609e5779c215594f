// The wizard and the welcome dialogs as windows over the real main window
// and drive selection, offscreen.
#include <gtest/gtest.h>

#include <QAction>
#include <QPushButton>
#include <QStackedWidget>
#include <QTabWidget>

#include "app/forms/drive_select_form.h"
#include "app/forms/main_form.h"
#include "app/forms/welcome_forms.h"
#include "app/forms/wizard_form.h"
#include "foundation/crypted_file_stream.h"
#include "foundation/message_box.h"
#include "foundation/oem_ini.h"
#include "foundation/oem_main.h"
#include "foundation/testing_temp_dir.h"
#include "foundation/translation.h"
#include "platform/ui/test_application.h"
#include "tests/fixtures/edition_config.h"
#include "tests/fixtures/fat_fixture_images.h"

namespace rec {
namespace {

// Builds the main window, the drive dialog and the start dialogs for one edition configuration. A
// test calls Make first with its own keys, because the forms do not exist before that.
class StartDialogsTest : public ::testing::Test {
protected:
    // Keys are full "name=value" lines ending in CRLF; they are appended to the [main] section.
    // The order matters: the file is written before TOEMIni reads it, and OEMIni is set before the
    // forms are constructed.
    void Make(const std::string& Keys) {
        ui::TestApplication();
        ::setenv("XDG_CONFIG_HOME", (Temp / "config").c_str(), 1);
        // Answers message boxes with OK, so none waits for a user; the previous handler is kept
        // for the destructor.
        FPrevious = SetMessageBoxHandler([](const std::string&, const std::string&, unsigned) { return IDOK; });
        testing::WriteEditionConfig(Program.Path(), "[main]\r\nenableFindLostDrives=1\r\n" + Keys);
        Ini = std::make_unique<TOEMIni>(Program.Path());
        Ini->ReadSettings();
        OEMIni = Ini.get();
        Form = std::make_unique<TMainForm>();
        Form->FirstDriveScan = false;
        Drives = std::make_unique<TDriveDlg>(*Form);
        // The main window reaches the drive dialog only through this callback, which looks up
        // Drives when it is called.
        Form->ExecuteDriveDialog = [this](bool ShowFindPanel) { Drives->Execute(ShowFindPanel); };
        Start = std::make_unique<TStartDialogs>(*Form, *Drives);
        // A known size and place for the main window, set before a test opens the wizard.
        Form->resize(700, 500);
        Form->move(40, 30);
    }
    // The start dialogs were given references to the other two windows, and the drive dialog one
    // to the main window, so they go in the reverse order of creation. OEMIni is cleared here
    // because the settings object itself is destroyed only after this body, with the members.
    ~StartDialogsTest() override {
        Start.reset();
        Drives.reset();
        Form.reset();
        OEMIni = nullptr;
        SetMessageBoxHandler(FPrevious);
    }
    QPushButton* Find(QWidget& W, const char* Name) { return W.findChild<QPushButton*>(Name); }
    bool TabShown(QWidget* Tab) { return Drives->PageControl1->isTabVisible(Drives->PageControl1->indexOf(Tab)); }

    // Separate directories: Temp holds the user's configuration, Program the edition's.
    test_support::TTempDir Temp, Program;
    std::unique_ptr<TOEMIni> Ini;
    std::unique_ptr<TMainForm> Form;
    std::unique_ptr<TDriveDlg> Drives;
    std::unique_ptr<TStartDialogs> Start;
    MessageBoxHandler FPrevious;
};

TEST_F(StartDialogsTest, WizardRunsBesideTheMainWindowAndCloseRestoresIt) {
    // Both dialogs are enabled, so the test can show that the wizard takes precedence on a first
    // start.
    Make("enableWizard=1\r\nenablePROWelcomeDialog=1\r\n");
    TWizardDialog& w = Start->Wizard();
    Form->StartDialogs(true);  // first start: the wizard alone
    ASSERT_TRUE(w.isVisible());
    EXPECT_FALSE(Start->Welcome().isVisible());
    EXPECT_TRUE(w.Active());
    EXPECT_TRUE(Form->isEnabled());
    // The menu entry goes while the action itself stays visible, so the two are checked
    // separately.
    EXPECT_FALSE(Form->InMenu("MenuOpenDrive"));
    EXPECT_TRUE(Form->Action("MenuOpenDrive")->isVisible()) << "the command (and its button) stays";
    EXPECT_FALSE(Form->Action("ButtonWizard")->isEnabled());
    EXPECT_EQ(w.PageControl1->currentWidget()->objectName(), "TabSheet_step1_welcome");

    Find(w, "SpeedButtonStart")->click();
    EXPECT_EQ(w.PageControl1->currentWidget()->objectName(), "TabSheet_step1_selectdrv");
    EXPECT_TRUE(Drives->isVisible());
    EXPECT_TRUE(TabShown(Drives->TabsheetLogicalDrv));
    EXPECT_FALSE(TabShown(Drives->TabSheetPhysicalDrv));
    // isVisibleTo asks whether the button would show along with its dialog, which tells a button
    // hidden on purpose from one whose window is merely closed.
    EXPECT_FALSE(Drives->ButtonCancel->isVisibleTo(Drives.get()));
    EXPECT_FALSE(Drives->ShowFindPanel) << "the wizard's drive dialog has no lost-drive panel";
    // The two intensive-scan buttons beside the pages belong to the page of those scans.
    ASSERT_NE(Find(w, "SpeedButton1"), nullptr);
    ASSERT_NE(Find(w, "SpeedButton2"), nullptr);
    EXPECT_FALSE(Find(w, "SpeedButton1")->isVisible());

    // Moves on from the logical drives to the physical ones within the same drive dialog.
    Find(w, "SpeedButtonDriveNotListed")->click();
    EXPECT_EQ(Drives->PageControl1->currentWidget(), Drives->TabSheetPhysicalDrv);
    EXPECT_FALSE(Drives->ButtonOK->isVisibleTo(Drives.get()));

    // A drive opened while the wizard runs: the find-files page, save off until a selection.
    ASSERT_TRUE(Form->OpenImageFile(testing::FatFixtureDir() + "/fat12.img", false));
    EXPECT_EQ(w.PageControl1->currentWidget()->objectName(), "TabSheet_step2_findyourfiles");

    // Closing has to undo each change made for the wizard: the menu entry, the wizard button, the
    // window's place and width, both drive tabs and the drive dialog's buttons.
    w.close();
    EXPECT_FALSE(w.Active());
    EXPECT_TRUE(Form->InMenu("MenuOpenDrive"));
    EXPECT_TRUE(Form->Action("ButtonWizard")->isEnabled());
    EXPECT_EQ(Form->width(), Form->SavedWidth);
    EXPECT_EQ(Form->x(), Form->SavedLeft);
    EXPECT_TRUE(TabShown(Drives->TabsheetLogicalDrv));
    EXPECT_TRUE(TabShown(Drives->TabSheetPhysicalDrv));
    for (QPushButton* b : {Drives->ButtonOK, Drives->ButtonCancel, Drives->ButtonScanOptions})
        EXPECT_TRUE(b->isVisibleTo(Drives.get()));
    EXPECT_TRUE(Form->isEnabled());
    EXPECT_FALSE(Start->Welcome().isVisible());  // the first start showed the wizard only
}

TEST_F(StartDialogsTest, WizardHelpButtonFollowsTheLanguageFile) {
    Make("enableWizard=1\r\n");
    // Both passes use the same wizard object, so the second also shows that the help button is
    // updated at each start and not just once.
    for (bool help : {false, true}) {
        TTranslation translation;
        translation.CurrentLanguage.enableHelp = help;
        Translation = &translation;
        Form->StartDialogs(true);
        EXPECT_EQ(Start->Wizard().ButtonHelp->isVisibleTo(&Start->Wizard()), help);
        // Closed before Translation is cleared, as the translation object lives only for this
        // pass.
        Start->Wizard().close();
        Translation = nullptr;
    }
}

// Cancelling the first dialog leads to the second instead of ending the sequence. The main window
// stays disabled across the change and is enabled again only after the second one closes.
TEST_F(StartDialogsTest, LaunchWizardOpensBothWelcomeDialogsOneAfterTheOther) {
    Make("enablePROWelcomeDialog=1\r\nenableSTDWelcomeDialog=1\r\n");
    Form->Action("MenuLaunchWizard")->trigger();
    EXPECT_TRUE(Start->Welcome().isVisible());
    EXPECT_FALSE(Start->WelcomeStd().isVisible());
    EXPECT_FALSE(Form->isEnabled());
    Start->Welcome().CancelBtn->click();
    EXPECT_FALSE(Start->Welcome().isVisible());
    EXPECT_TRUE(Start->WelcomeStd().isVisible());
    EXPECT_FALSE(Form->isEnabled());
    Start->WelcomeStd().OKBtn->click();
    EXPECT_FALSE(Start->WelcomeStd().isVisible());
    EXPECT_TRUE(Form->isEnabled());
}

// The choice outlives the drive dialog: cancelling that dialog leaves RecoverDeleted pending, and
// opening an image then uses it up, sets it to None and selects the node of deleted files.
TEST_F(StartDialogsTest, RecoverDeletedOpensTheDriveDialogAndKeepsTheMainWindowOffUntilItCloses) {
    Make("enableSTDWelcomeDialog=1\r\n");
    Form->StartDialogs(true);
    ASSERT_TRUE(Start->WelcomeStd().isVisible());
    Start->WelcomeStd().ButtonUndelete->click();
    EXPECT_TRUE(Drives->isVisible());
    EXPECT_FALSE(Form->isEnabled());
    Drives->ButtonCancelClick();
    EXPECT_TRUE(Form->isEnabled());
    EXPECT_EQ(Start->WelcomeStd().Choice().StartChoice, TStartChoice::RecoverDeleted);
    ASSERT_TRUE(Form->OpenImageFile(testing::FatFixtureDir() + "/fat12.img", false));
    EXPECT_EQ(Start->WelcomeStd().Choice().StartChoice, TStartChoice::None);
    ASSERT_NE(Form->DeletedNode, nullptr);
    // DeletedNode is a TTreeNode and currentItem a QTreeWidgetItem, two unrelated bases of the
    // same item. The cast gives a type that can be compared with the latter.
    EXPECT_EQ(dynamic_cast<TQtTreeItem*>(Form->DeletedNode), Form->TreeLeftWidget->currentItem());
}

}  // namespace
}  // namespace rec
