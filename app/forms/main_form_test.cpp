// The main window over real FAT images made by mkfs.fat and mtools: the trees,
// the condition filter, sorting, renaming and cell edits, the commands by
// selection and by mode, and the reset of the window when the lists go.
#include "app/forms/main_form.h"
#include "app/forms/drive_select_form.h"

#include <gtest/gtest.h>

#include <QHeaderView>
#include <QApplication>
#include <QDialog>
#include <QElapsedTimer>
#include <QItemSelection>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QMenu>
#include <QScreen>
#include <QStackedWidget>
#include <QToolButton>
#include <QTreeWidget>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <set>

#include "app/views/viewer_dialog.h"
#include "engine/devices/device_list.h"
#include "engine/drives/drive_list.h"
#include "engine/fat/fat_file.h"
#include "engine/model/custom_drive.h"
#include "foundation/format.h"
#include "foundation/message_box.h"
#include "foundation/oem_main.h"
#include "foundation/options.h"
#include "foundation/translation.h"
#include "foundation/path_helpers.h"
#include "foundation/testing_temp_dir.h"
#include "engine/dialogs/file_dialogs.h"
#include "platform/os/process.h"
#include "platform/os/temp_folder.h"
#include "platform/ui/scripted_user_interface.h"
#include "platform/ui/test_application.h"
#include "tests/fixtures/fat_fixture_images.h"

namespace rec {
namespace {

class MainFormTest : public ::testing::Test {
protected:
    MainFormTest() {
        ui::TestApplication();
        ::setenv("XDG_CONFIG_HOME", (Temp / "config").c_str(), 1);
        FPrevious = SetMessageBoxHandler([this](const std::string& Text, const std::string&, unsigned) {
            Messages.push_back(Text);
            return IDOK;
        });
        Form = std::make_unique<TMainForm>();
    }
    ~MainFormTest() override {
        Form.reset();
        SetMessageBoxHandler(FPrevious);
    }

    void Open(const std::string& Name) {
        ASSERT_TRUE(Form->OpenImageFile(testing::FatFixtureDir() + "/" + Name + ".img", false));
    }
    // The names of the content list's rows, hidden ones left out unless asked.
    std::vector<std::string> Rows(bool WithHidden = false) const {
        std::vector<std::string> names;
        for (int i = 0; i < Form->TreeRightWidget->topLevelItemCount(); ++i) {
            QTreeWidgetItem* r = Form->TreeRightWidget->topLevelItem(i);
            if (WithHidden || !r->isHidden()) names.push_back(r->text(0).toStdString());
        }
        return names;
    }
    TQtTreeItem* Row(const std::string& Name) const {
        for (int i = 0; i < Form->TreeRightWidget->topLevelItemCount(); ++i)
            if (Form->TreeRightWidget->topLevelItem(i)->text(0).toStdString() == Name)
                return TQtTreeView::ItemOf(Form->TreeRightWidget->topLevelItem(i));
        return nullptr;
    }
    void SelectOnly(std::initializer_list<const char*> Names) {
        Form->TreeRightWidget->clearSelection();
        for (const char* n : Names) {
            TQtTreeItem* r = Row(n);
            ASSERT_NE(r, nullptr) << n;
            Form->TreeRightWidget->setCurrentItem(r, 0, QItemSelectionModel::Select);
        }
    }
    bool On(const char* Action) const { return Form->Action(Action)->isEnabled(); }

    test_support::TTempDir Temp;
    std::vector<std::string> Messages;
    std::unique_ptr<TMainForm> Form;

private:
    MessageBoxHandler FPrevious;
};

TEST_F(MainFormTest, OpensAnImageAndShowsItsTopFoldersAndRoot) {
    Open("fat16");
    ASSERT_NE(Form->currDrv, nullptr);
    EXPECT_EQ(Form->CurrentDevice, Form->currDrv->Device);
    EXPECT_EQ(Form->Mode, 2);
    EXPECT_EQ(Form->Notebook1->currentWidget(), Form->BrowserPage);
    std::vector<std::string> tops;
    for (int i = 0; i < Form->TreeLeftWidget->topLevelItemCount(); ++i)
        tops.push_back(Form->TreeLeftWidget->topLevelItem(i)->text(0).toStdString());
    EXPECT_EQ(tops, (std::vector<std::string>{"Root", "Deleted", "Lost", "Other Lost", "Searched"}));
    EXPECT_EQ(TQtTreeView::ItemOf(Form->TreeLeftWidget->currentItem()), Form->RootNode);
    // Root's live entries, folders and files as the drive sorts them by name.
    const auto rows = Rows();
    EXPECT_NE(std::find(rows.begin(), rows.end(), "Docs"), rows.end());
    EXPECT_NE(std::find(rows.begin(), rows.end(), "EMPTY.DAT"), rows.end());
    EXPECT_EQ(std::find(rows.begin(), rows.end(), "_ELME.TXT"), rows.end()) << "deleted files stay in Deleted";
    EXPECT_EQ(Form->StatusPanels[0]->text().toStdString(), Format("%d Object(s)", rows.size()));

    // The Deleted branch lists the deleted file of the top folder.
    Form->SelectFolderNode(Form->DeletedNode);
    const auto deleted = Rows();
    EXPECT_NE(std::find(deleted.begin(), deleted.end(), "_ELME.TXT"), deleted.end());
}

TEST_F(MainFormTest, FolderPathsSelectNodesAndUpFolderGoesBack) {
    Open("fat16");
    Form->SelectFolderNode(Form->RootNode);
    Form->TreeRightWidget->setCurrentItem(Row("Docs"));
    Form->TreeRightDblClick();
    EXPECT_EQ(Form->TreeLeftWidget->currentItem()->text(0), "Docs");
    EXPECT_EQ(Rows(), (std::vector<std::string>{"Nested", "Report 2021.txt"}));
    EXPECT_EQ(Form->ElHeader2->text(), "Content of 'Root\\Docs'");
    // Backspace in the list goes up, Enter on a folder row goes down again.
    QKeyEvent back(QEvent::KeyPress, Qt::Key_Backspace, Qt::NoModifier);
    QApplication::sendEvent(Form->TreeRightWidget, &back);
    EXPECT_EQ(TQtTreeView::ItemOf(Form->TreeLeftWidget->currentItem()), Form->RootNode);
    Form->TreeRightWidget->setCurrentItem(Row("Docs"));
    QKeyEvent enter(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier);
    QApplication::sendEvent(Form->TreeRightWidget, &enter);
    EXPECT_EQ(Form->TreeLeftWidget->currentItem()->text(0), "Docs");
    Form->ButtonParentDirClick();
    EXPECT_EQ(TQtTreeView::ItemOf(Form->TreeLeftWidget->currentItem()), Form->RootNode);
    Form->ButtonParentDirClick();  // a top node has no parent: nothing moves
    EXPECT_EQ(TQtTreeView::ItemOf(Form->TreeLeftWidget->currentItem()), Form->RootNode);
}

// The four condition items against files of the four codes; folder rows stay.
TEST_F(MainFormTest, ConditionFilterShowsOnlyCheckedCodes) {
    Open("fat16");
    Form->SelectFolderNode(Form->RootNode);
    TCustomDirectory* root = Form->currDrv->Root.get();
    ASSERT_TRUE(root->Children);
    std::vector<TCustomFile*> files;
    for (auto& c : *root->Children)
        if (TCustomFile* f = c->AsFile()) files.push_back(f);
    ASSERT_GE(files.size(), 4u);
    const uint32_t codes[4] = {cndGood, cndFair, cndPoor, cndUnknown};
    for (size_t i = 0; i < files.size(); ++i) files[i]->Condition = codes[i % 4];
    for (int i = 0; i < Form->TreeRightWidget->topLevelItemCount(); ++i) {
        TQtTreeItem* r = TQtTreeView::ItemOf(Form->TreeRightWidget->topLevelItem(i));
        r->setSelected(true);
    }
    const struct {
        const char* Item;
        uint32_t Code;
    } items[4] = {{"MenuCondGood", cndGood}, {"MenuCondFair", cndFair}, {"MenuCondPoor", cndPoor},
                  {"MenuCondUnknown", cndUnknown}};
    for (const auto& off : items) {
        SCOPED_TRACE(off.Item);
        Form->Action(off.Item)->setChecked(false);
        EXPECT_EQ(Form->ConditionMask, int(15 & ~off.Code));
        for (int i = 0; i < Form->TreeRightWidget->topLevelItemCount(); ++i) {
            TQtTreeItem* r = TQtTreeView::ItemOf(Form->TreeRightWidget->topLevelItem(i));
            TCustomFile* f = r->Data()->AsFile();
            EXPECT_EQ(r->isHidden(), f && f->Condition == off.Code) << r->text(0).toStdString();
            if (r->isHidden()) {
                EXPECT_FALSE(r->isSelected()) << "a hidden row is never left selected";
            }
        }
        // Lists filled later keep the filter.
        Form->Resort();
        for (int i = 0; i < Form->TreeRightWidget->topLevelItemCount(); ++i) {
            TQtTreeItem* r = TQtTreeView::ItemOf(Form->TreeRightWidget->topLevelItem(i));
            TCustomFile* f = r->Data()->AsFile();
            EXPECT_EQ(r->isHidden(), f && f->Condition == off.Code);
        }
        Form->Action(off.Item)->setChecked(true);
    }

    // Inverting the selection leaves rows hidden by the filter unselected, so a
    // save after it never takes files the user cannot see.
    Form->Action("MenuCondPoor")->setChecked(false);
    Form->TreeRightWidget->clearSelection();
    Form->MenuInvertSelectionClick();
    for (int i = 0; i < Form->TreeRightWidget->topLevelItemCount(); ++i) {
        QTreeWidgetItem* r = Form->TreeRightWidget->topLevelItem(i);
        EXPECT_EQ(r->isSelected(), !r->isHidden()) << r->text(0).toStdString();
    }
    Form->MenuSelectAllClick();
    for (TTreeNode* n : Form->TreeRight->SelectedRows()) {
        TCustomFile* f = n->Data()->AsFile();
        EXPECT_FALSE(f && f->Condition == cndPoor);
    }
}

TEST_F(MainFormTest, HeaderClicksSortAndToggleTheDirection) {
    Open("fat16");
    Form->SelectFolderNode(Form->RootNode);
    const auto sizes = [this] {
        std::vector<uint64_t> s;
        for (int i = 0; i < Form->TreeRightWidget->topLevelItemCount(); ++i) {
            TCustomItem* item = TQtTreeView::ItemOf(Form->TreeRightWidget->topLevelItem(i))->Data();
            if (TCustomFile* f = item->AsFile()) s.push_back(f->Size);
        }
        return s;
    };
    Form->TreeRightHeaderColumnClick(1);
    EXPECT_EQ(Form->SortColumn, 1);
    EXPECT_TRUE(Form->SortAscending);
    auto up = sizes();
    EXPECT_TRUE(std::is_sorted(up.begin(), up.end()));
    EXPECT_GT(up.size(), 2u);
    Form->TreeRightHeaderColumnClick(1);
    EXPECT_FALSE(Form->SortAscending);
    auto down = sizes();
    EXPECT_TRUE(std::is_sorted(down.rbegin(), down.rend()));
    Form->TreeRightHeaderColumnClick(0);
    EXPECT_EQ(Form->SortColumn, 0);
    EXPECT_TRUE(Form->SortAscending);
    EXPECT_EQ(Form->TreeRightWidget->header()->sortIndicatorSection(), 0);
}

TEST_F(MainFormTest, RenameRefusesSiblingNamesAndNamesNoFileCanHave) {
    Open("fat16");
    Form->SelectFolderNode(Form->RootNode);
    TQtTreeItem* row = Row("EMPTY.DAT");
    ASSERT_NE(row, nullptr);
    TCustomItem& item = *row->Data();
    const struct {
        const char* Name;
        bool Accepted;
    } cases[] = {
        {"Docs", false},        // a sibling folder's name
        {"EMPTY.DAT", false},   // its own unchanged name
        {"a/b", false},         {"..", false},        {".", false},  {"", false},
        {"x\\y", false},        {"empty.dat", true},  // other letter case
        {"<img src=x>", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        Messages.clear();
        const std::string before = item.GetName();
        Form->TreeEndEditItem(*row, 0, c.Name);
        EXPECT_EQ(item.GetName(), c.Accepted ? std::string(c.Name) : before);
        EXPECT_EQ(row->text(0).toStdString(), item.GetName()) << "the row shows the item as it is";
        EXPECT_EQ(Messages.size(), c.Accepted ? 0u : 1u);
        if (!c.Accepted && !Messages.empty()) {
            EXPECT_NE(Messages[0].find(before + " cannot be renamed"), std::string::npos);
        }
    }
}

// F2 opens the in-place editor; what is typed there goes through the same rules.
TEST_F(MainFormTest, TheInPlaceEditorRenamesThroughTheRules) {
    Open("fat16");
    const std::string opener = os::DesktopOpener();
    os::SetDesktopOpener("true");  // should the list still act on the Enter, nothing starts
    Form->show();
    Form->SelectFolderNode(Form->RootNode);
    SelectOnly({"EMPTY.DAT"});
    const auto type = [this](const QString& Text) {
        Form->MenuRenameClick();
        auto* editor = Form->TreeRightWidget->findChild<QLineEdit*>();
        ASSERT_NE(editor, nullptr);
        editor->setText(Text);
        QKeyEvent enter(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier);
        QApplication::sendEvent(editor, &enter);
        QApplication::processEvents();
        QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    };
    type("Docs");
    EXPECT_EQ(Row("EMPTY.DAT")->Data()->GetName(), "EMPTY.DAT");
    EXPECT_EQ(Messages.size(), 1u);
    type("renamed.dat");
    ASSERT_NE(Row("renamed.dat"), nullptr);
    EXPECT_EQ(Row("renamed.dat")->Data()->GetName(), "renamed.dat");
    // The Enter that ended the edit opened nothing.
    EXPECT_FALSE(std::filesystem::exists(os::PrivateTempFolder() + "/renamed.dat"));
    EXPECT_FALSE(std::filesystem::exists(os::PrivateTempFolder() + "/EMPTY.DAT"));
    EXPECT_FALSE(Form->Editing);
    os::SetDesktopOpener(opener);
}

TEST_F(MainFormTest, NumberCellsTakeOnlyValuesThatFitTheField) {
    Open("fat16");
    Form->SelectFolderNode(Form->RootNode);
    TQtTreeItem* row = Row("Big fragmented file.bin");
    ASSERT_NE(row, nullptr);
    auto* file = dynamic_cast<TFATFile*>(row->Data());
    ASSERT_NE(file, nullptr);
    const uint64_t size = file->Size;
    const uint32_t cluster = file->FirstCluster;
    const struct {
        int Column;
        const char* Text;
        bool Taken;
    } cases[] = {{1, "abc", false},
                 {1, "-1", false},
                 {1, "18446744073709551616", false},  // 2^64
                 {1, "", false},
                 {1, "1234", true},
                 {3, "4294967296", false},  // a FAT cluster number is 32-bit
                 {3, "12x", false},
                 {3, "4294967295", true},
                 {2, "7", false}};  // the date column takes nothing
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.Column) + " " + c.Text);
        file->Size = size;
        file->FirstCluster = cluster;
        row->setText(c.Column, "typed");
        Form->TreeEndEditItem(*row, c.Column, c.Text);
        if (c.Column == 1) {
            EXPECT_EQ(file->Size, c.Taken ? std::stoull(c.Text) : size);
        }
        if (c.Column == 3) {
            EXPECT_EQ(file->FirstCluster, c.Taken ? uint32_t(std::stoull(c.Text)) : cluster);
        }
        EXPECT_NE(row->text(c.Column), "typed") << "the row is filled again";
    }
}

TEST_F(MainFormTest, CommandsFollowTheSelection) {
    Open("fat16");
    Form->SelectFolderNode(Form->RootNode);
    const char* const always[] = {"MenuSaveTo", "ButtonSaveTo", "PopupSaveTo"};
    const char* const single[] = {"MenuRename", "MenuProperties", "PopupRename", "PopupProperties"};
    // The View button is the "view as file" command: it acts on one file.
    const char* const fileOnly[] = {"MenuViewAsFile", "MenuViewAsText", "MenuViewAsHex", "MenuSaveAndView",
                                    "PopupView",      "PopupViewAsText", "PopupViewAsHex", "ButtonView"};
    const struct {
        std::initializer_list<const char*> Rows;
        bool Single, File;
    } cases[] = {{{"EMPTY.DAT"}, true, true}, {{"Docs"}, true, false}, {{"EMPTY.DAT", "Docs"}, false, false}};
    for (const auto& c : cases) {
        SelectOnly(c.Rows);
        Form->UpdateCommands();
        for (const char* a : always) EXPECT_TRUE(On(a)) << a;
        for (const char* a : single) EXPECT_EQ(On(a), c.Single) << a;
        for (const char* a : fileOnly) EXPECT_EQ(On(a), c.File) << a;
        EXPECT_TRUE(On("ButtonWipe")) << "not a CD-ROM";
    }
    // On a CD-ROM device the Wipe button stays off whatever is selected.
    Form->CurrentDevice->DeviceType = 5;
    SelectOnly({"EMPTY.DAT"});
    Form->UpdateCommands();
    EXPECT_FALSE(On("ButtonWipe"));
    // Nothing selected in either tree: nothing to act on.
    Form->TreeRightWidget->clearSelection();
    Form->TreeLeftWidget->clearSelection();
    Form->UpdateCommands();
    for (const char* a : always) EXPECT_FALSE(On(a)) << a;
}

TEST_F(MainFormTest, ModesSwitchPagesAndDriveCommands) {
    const char* const driveCommands[] = {"MenuSelectAll", "MenuInvertSelection", "MenuDriveInfo", "MenuFind",
                                         "MenuSaveFileList", "ButtonFind"};
    const char* const alwaysOn[] = {"MenuExit", "MenuOpenDrive", "MenuOpenImage", "MenuOptions", "MenuSystemInfo",
                                    "ButtonOpenDrive", "ButtonHelp"};
    const char* const offInMode1[] = {"ButtonSaveTo", "ButtonParentDir", "ButtonWipe", "ButtonView", "PopupWipe"};
    for (int mode : {1, 2, 1}) {
        SCOPED_TRACE(mode);
        Form->SetMode(mode);
        EXPECT_EQ(Form->Notebook1->currentWidget(), mode == 1 ? Form->DummyPage : Form->BrowserPage);
        for (const char* a : driveCommands) EXPECT_EQ(On(a), mode == 2) << a;
        for (const char* a : alwaysOn) EXPECT_TRUE(On(a)) << a;
        if (mode == 1) {
            for (const char* a : offInMode1) EXPECT_FALSE(On(a)) << a;
        }
        EXPECT_FALSE(On("MenuRename"));
        if (mode == 1) {
            EXPECT_FALSE(On("MenuViewAsText")) << "items of submenus too";
        }
        EXPECT_TRUE(Form->MainMenu("MenuViewAs")->menuAction()->isEnabled());
        EXPECT_TRUE(Form->Action("MenuLargeIcons")->isEnabled()) << "the View menu is left alone";
    }
}

// Emptying the lists detaches the window first: no freed drive stays reachable.
TEST_F(MainFormTest, ClearingTheListsResetsTheOpenDrive) {
    Open("fat16");
    ASSERT_NE(Form->RootNode, nullptr);
    Form->ClearDriveLists();
    EXPECT_EQ(Form->currDrv, nullptr);
    EXPECT_EQ(Form->CurrentDevice, nullptr);
    for (TTreeNode* n : {Form->RootNode, Form->DeletedNode, Form->LostNode, Form->OtherLostNode, Form->SearchedNode})
        EXPECT_EQ(n, nullptr);
    EXPECT_EQ(Form->FocusedItem, nullptr);
    EXPECT_EQ(Form->TreeLeftWidget->topLevelItemCount(), 0);
    EXPECT_EQ(Form->TreeRightWidget->topLevelItemCount(), 0);
    EXPECT_EQ(Form->DriveList->Count(), 0);
    EXPECT_EQ(Form->DeviceList->Count(), 0);
    EXPECT_EQ(Form->Mode, 1);
    Form->UpdateCommands();  // runs over the empty trees without touching freed items
    EXPECT_FALSE(On("MenuSaveTo"));
}

TEST_F(MainFormTest, AnImageThatCannotBeOpenedSaysSoAndKeepsTheWindow) {
    const std::string missing = Temp / "none.img";
    EXPECT_FALSE(Form->OpenImageFile(missing, false));
    ASSERT_EQ(Messages.size(), 1u);
    EXPECT_EQ(Messages[0], "Cannot open image file " + missing);
    EXPECT_EQ(Form->currDrv, nullptr);
    EXPECT_EQ(Form->DeviceList->Count(), 0);
    EXPECT_EQ(Form->Mode, 1);
}

// Names from the medium are text: the caption strips never read them as markup.
TEST_F(MainFormTest, HostileNamesAreShownAsPlainText) {
    Open("fat16");
    Form->SelectFolderNode(Form->RootNode);
    TQtTreeItem* row = Row("Docs");
    ASSERT_NE(row, nullptr);
    // As a damaged folder entry could give it.
    const std::string hostile = "<img src=/dev/zero>";
    row->Data()->SetName(hostile);
    row->Data()->UpdateTreeItem(*row);
    Form->TreeRightWidget->setCurrentItem(Row(hostile));
    Form->TreeRightDblClick();
    EXPECT_EQ(Form->ElHeader2->textFormat(), Qt::PlainText);
    EXPECT_EQ(Form->ElHeader2->text().toStdString(), "Content of '" + ShortenPath("Root\\" + hostile, 15) + "'");
    EXPECT_EQ(Form->ElHeader1->textFormat(), Qt::PlainText);
    for (QLabel* l : Form->StatusPanels) EXPECT_EQ(l->textFormat(), Qt::PlainText);
}

// A folder whose clusters lie apart (mtools puts each file's data between
// them) is read whole: the drive follows its FAT, not consecutive clusters.
TEST_F(MainFormTest, AFragmentedFolderIsReadThroughTheFAT) {
    const std::string image = Temp / "spread.img";
    const std::string src = Temp / "spread";
    std::filesystem::create_directory(src);
    for (int i = 0; i < 100; ++i) std::ofstream(src + "/" + std::to_string(1000 + i) + " file with a long name.txt") << i;
    ASSERT_EQ(std::system(("mkfs.fat -C -F 32 -s 1 '" + image + "' 40000 >/dev/null && MTOOLS_SKIP_CHECK=1 mcopy -i '" +
                           image + "' -s '" + src + "' ::/")
                              .c_str()),
              0);
    ASSERT_TRUE(Form->OpenImageFile(image, false));
    EXPECT_TRUE(Form->Options->hasFAT);
    EXPECT_EQ(Form->Options->useFAT, 1);
    EXPECT_EQ(Form->Options->numFATs, 2);
    Form->SelectFolderNode(Form->RootNode);
    Form->TreeRightWidget->setCurrentItem(Row("spread"));
    Form->TreeRightDblClick();
    EXPECT_EQ(Rows().size(), 100u);
}

// Object > Open image file...: the file dialog, then the engine's questions
// (sector size: none asked here, so 512; partition table: not Yes).
TEST_F(MainFormTest, OpenImageCommandOpensTheChosenFile) {
    ui::TScriptedUserInterface script;
    script.Files.CancelFile();
    Form->Action("MenuOpenImage")->trigger();
    EXPECT_EQ(Form->currDrv, nullptr) << "a cancelled dialog opens nothing";
    script.Files.AnswerFile(testing::FatFixtureDir() + "/fat12.img");
    Form->Action("MenuOpenImage")->trigger();
    ASSERT_NE(Form->currDrv, nullptr);
    EXPECT_EQ(script.Files.Requests.at(1).Title, "Choose image file");
    EXPECT_EQ(Form->DeviceList->Count(), 1);
    EXPECT_EQ(Form->CurrentDevice->BytesPerSec, 512);
    EXPECT_EQ(Messages.size(), 1u) << "the partition-table question";
    EXPECT_NE(Form->windowTitle().toStdString().find(Form->currDrv->GetDisplayName()), std::string::npos);
}

// View as text shows the file's bytes as plain text (markup in it stays
// text); the hex dump opens the hex view.
TEST_F(MainFormTest, ViewAsTextAndHex) {
    const std::string image = Temp / "text.img";
    const std::string file = Temp / "note.txt";
    const std::string content = "Line one <b>bold</b> &amp; <img src=/dev/zero>\nLine two\n";
    std::ofstream(file) << content;
    ASSERT_EQ(std::system(("mkfs.fat -C '" + image + "' 1024 >/dev/null && MTOOLS_SKIP_CHECK=1 mcopy -i '" + image +
                           "' '" + file + "' ::/note.txt")
                              .c_str()),
              0);
    ASSERT_TRUE(Form->OpenImageFile(image, false));
    Form->SelectFolderNode(Form->RootNode);
    SelectOnly({"note.txt"});
    ui::TScriptedUserInterface script;
    std::string shown;
    std::vector<std::string> pages;
    script.AnswerModal([&](QDialog& D) {
        auto& viewer = dynamic_cast<TViewerDialog&>(D);
        pages.push_back(viewer.CurrentPage());
        shown = viewer.RichEdit1->toPlainText().toStdString();
        D.reject();
    });
    script.AnswerModal([&](QDialog& D) {
        pages.push_back(dynamic_cast<TViewerDialog&>(D).CurrentPage());
        D.reject();
    });
    Form->Action("MenuViewAsText")->trigger();
    Form->Action("MenuViewAsHex")->trigger();
    EXPECT_EQ(shown, content);
    // Both are the file viewer's pages.
    EXPECT_EQ(script.ModalRuns, (std::vector<std::string>{"ViewerDialog", "ViewerDialog"}));
    EXPECT_EQ(pages, (std::vector<std::string>{"text", "hex"}));
    EXPECT_TRUE(Messages.empty()) << "a small file asks nothing";
}

// Save to: the selected rows of the content list go to the chosen folder,
// byte for byte as mtools put them in; a deleted file from "Deleted" as well.
TEST_F(MainFormTest, SaveToWritesTheSelectedFiles) {
    Open("fat16");
    ui::TScriptedFileDialogs dialogs;
    FileDialogs = &dialogs;
    const std::string target = Temp / "saved";
    std::filesystem::create_directory(target);
    Form->SelectFolderNode(Form->RootNode);
    Form->TreeRightWidget->setCurrentItem(Row("Docs"));
    Form->TreeRightDblClick();
    SelectOnly({"Report 2021.txt"});
    dialogs.AnswerFile(target + "/Report 2021.txt");
    Form->Action("MenuSaveTo")->trigger();
    const auto bytes = [](const std::string& Path) {
        std::ifstream in(Path, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    };
    const std::string src = testing::FatFixtureDir() + "/fat16.src/Docs/Report 2021.txt";
    ASSERT_TRUE(std::filesystem::exists(target + "/Report 2021.txt"));
    EXPECT_EQ(bytes(target + "/Report 2021.txt"), bytes(src));
    FileDialogs = nullptr;
}

// The button-view step saves the file into the run's private folder (mode
// 0700), never into a shared temporary folder, and hands it to the desktop.
TEST_F(MainFormTest, ViewSavesIntoThePrivateTemporaryFolder) {
    Open("fat16");
    const std::string opener = os::DesktopOpener();
    os::SetDesktopOpener("true");
    Form->SelectFolderNode(Form->RootNode);
    SelectOnly({"EMPTY.DAT"});
    Form->UpdateCommands();
    ASSERT_TRUE(On("ButtonView"));
    Form->ButtonViewClick();
    const std::string folder = os::PrivateTempFolder();
    struct stat st {};
    ASSERT_EQ(::stat(folder.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u);
    EXPECT_TRUE(std::filesystem::exists(folder + "/EMPTY.DAT"));
    os::SetDesktopOpener(opener);
}

// "View" shows a file of the image in the viewer, by its type.
TEST_F(MainFormTest, ViewShowsTheFileInTheViewer) {
    Open("fat16");
    Form->SelectFolderNode(Form->RootNode);
    SelectOnly({"EMPTY.DAT"});
    Form->UpdateCommands();
    ui::TScriptedUserInterface script;
    std::string page;
    script.AnswerModal([&](QDialog& D) { page = D.findChild<QStackedWidget*>("Notebook1")->currentWidget()->objectName().toStdString(); });
    Form->Action("ButtonView")->trigger();
    EXPECT_EQ(script.ModalRuns, std::vector<std::string>{"ViewerDialog"});
    EXPECT_EQ(page, "hex");
}

// A FAT image made by mkfs.fat and mtools whose long names are entity-coded
// markup: a label that guessed rich text would show "<img src=x>" and load it.
TEST_F(MainFormTest, MarkupInNamesFromARealImageStaysText) {
    const std::string image = Temp / "markup.img";
    const std::string file = Temp / "f.txt";
    std::ofstream(file) << "x";
    const std::string folder = "&lt;img src=x&gt;";
    const std::string name = "&lt;b&gt;bold&amp;.txt";
    for (const std::string& cmd : {"mkfs.fat -C '" + image + "' 1024 >/dev/null",
                                   "MTOOLS_SKIP_CHECK=1 mmd -i '" + image + "' '::" + folder + "'",
                                   "MTOOLS_SKIP_CHECK=1 mcopy -i '" + image + "' '" + file + "' '::" + folder + "/" +
                                       name + "'"})
        ASSERT_EQ(std::system(cmd.c_str()), 0) << cmd;
    ASSERT_TRUE(Form->OpenImageFile(image, false));
    Form->SelectFolderNode(Form->RootNode);
    ASSERT_NE(Row(folder), nullptr);
    Form->TreeRightWidget->setCurrentItem(Row(folder));
    Form->TreeRightDblClick();
    EXPECT_EQ(Form->TreeLeftWidget->currentItem()->text(0).toStdString(), folder);
    EXPECT_EQ(Rows(), std::vector<std::string>{name});
    EXPECT_EQ(Form->ElHeader2->textFormat(), Qt::PlainText);
    EXPECT_NE(Form->ElHeader2->text().toStdString().find("&lt;"), std::string::npos);
    SelectOnly({name.c_str()});
    Form->Action("MenuRename")->trigger();  // the editor opens on the name as it is
    EXPECT_EQ(Form->FocusedItem->text(0).toStdString(), name);
}

// A folder whose entries cannot be read (the engine raises for what it cannot
// parse).
class TUnreadableFolder : public TCustomDirectory {
public:
    std::string GetFileListLine() override { return {}; }
    void UpdateTreeItem(TTreeNode& Row) override { Row.SetData(this); }
    bool ForEachChild(const TChildCallback&, void*) override { return true; }
    int CompareChildren(TCustomItem&, TCustomItem&, int) override { return 0; }
    void ReadChildren() override { throw std::runtime_error("entry 3: bad record"); }
    void AddToPath(const std::string&, std::unique_ptr<TCustomItem>) override {}
};

class TMemoryFile : public TCustomFile {
public:
    std::string GetFileListLine() override { return {}; }
    void UpdateTreeItem(TTreeNode& Row) override {
        Row.SetCell(0, GetName());
        Row.SetData(this);
    }
    std::unique_ptr<TStream> CreateStream(bool) override { return nullptr; }
    bool SaveTo(const std::string&) override { return false; }
};

class TMemoryFolder : public TUnreadableFolder {
public:
    void ReadChildren() override { EnsureChildren(); }
};

// Selection commands over a long list stay proportional to its length (row by
// row, Qt's selection model made inverting 10,000 rows take minutes), and
// invert exactly the visible rows.
TEST_F(MainFormTest, SelectionCommandsOverALongList) {
    TMemoryFolder folder;
    const int n = 6000;
    for (int i = 0; i < n; ++i) {
        auto f = std::make_unique<TMemoryFile>();
        f->SetName(Format("%05d", i));
        f->Condition = i % 3 == 0 ? cndPoor : cndGood;
        folder.AddChild(std::move(f));
    }
    Form->FillContentList(&folder);
    ASSERT_EQ(Form->TreeRightWidget->topLevelItemCount(), n);
    QElapsedTimer t;
    t.start();
    {
        // The user's picks: every other row.
        QItemSelection picks;
        QAbstractItemModel* m = Form->TreeRightWidget->model();
        for (int i = 0; i < n; i += 2) picks.select(m->index(i, 0), m->index(i, m->columnCount() - 1));
        Form->TreeRightWidget->selectionModel()->select(picks, QItemSelectionModel::ClearAndSelect);
    }
    t.restart();
    Form->Action("MenuCondPoor")->setChecked(false);
    Form->MenuInvertSelectionClick();
    Form->MenuInvertSelectionClick();
    Form->MenuSelectAllClick();
    Form->MenuInvertSelectionClick();
    Form->MenuInvertSelectionClick();
    const qint64 commands = t.elapsed();
    EXPECT_LT(commands, 5000) << "ms for the selection commands over " << n << " rows";
    // Everything visible is selected; poor files are hidden and unselected.
    int selected = 0;
    for (int i = 0; i < n; ++i) {
        TQtTreeItem* r = TQtTreeView::ItemOf(Form->TreeRightWidget->topLevelItem(i));
        EXPECT_EQ(r->isSelected(), r->Data()->Condition != cndPoor) << i;
        selected += r->isSelected();
    }
    EXPECT_EQ(selected, n - (n + 2) / 3);
    Form->ClearTrees();
}

// A failure inside a handler is logged; the window, its cursor and its guards
// are as before, and the program goes on.
TEST_F(MainFormTest, AFolderThatCannotBeReadLeavesTheWindowUsable) {
    Open("fat16");
    TUnreadableFolder bad;
    bad.SetName("Bad");
    TTreeNode* node = Form->TreeLeft->AddChild(nullptr, "Bad", &bad);
    Form->TreeLeftWidget->setCurrentItem(static_cast<TQtTreeItem*>(node));
    EXPECT_TRUE(Form->isEnabled());
    EXPECT_EQ(QApplication::overrideCursor(), nullptr);
    EXPECT_EQ(Form->FillingContentList, 0);
    static_cast<TQtTreeItem*>(node)->setExpanded(true);
    EXPECT_FALSE(static_cast<TQtTreeItem*>(node)->isExpanded());
    EXPECT_FALSE(Form->Expanding);
    EXPECT_TRUE(Form->isEnabled());
    // The rest still works.
    Form->SelectFolderNode(Form->RootNode);
    EXPECT_FALSE(Rows().empty());
    Form->CloseDrive();
}

// Closing asks the exit dialog only where the edition wants it, and its
// answer decides.
TEST_F(MainFormTest, TheExitDialogOnlyWhereTheEditionAsks) {
    TOEMIni ini(std::string(RECOVERY_PROGRAM_DIR) + "/");  // the default edition of the build, not written
    ini.ReadSettings();
    OEMIni = &ini;
    int asked = 0;
    bool answer = false;
    Form->ExecuteExitDialog = [&] {
        ++asked;
        return answer;
    };
    Form->show();
    EXPECT_TRUE(Form->close()) << "the default edition closes at once";
    EXPECT_EQ(asked, 0);
    ini.WriteBool("main", "ShowShutdownDialog", true);
    Form->show();
    EXPECT_FALSE(Form->close()) << "the dialog said no: the program stays";
    EXPECT_TRUE(Form->isVisible());
    answer = true;
    EXPECT_TRUE(Form->close());
    EXPECT_EQ(asked, 2);
    OEMIni = nullptr;
}

// The first activation warns a user who may not read the disks, once, and
// goes on; the window stands in the middle of the screen.
TEST_F(MainFormTest, FirstActivationWarnsWhoIsNoAdministrator) {
    Form->IsAdministrator = [] { return false; };
    Form->FormActivate();
    Form->FormActivate();
    ASSERT_EQ(Messages.size(), 1u);
    EXPECT_NE(Messages[0].find("You are not working as administrator"), std::string::npos);
    const QRect area = Form->screen()->availableGeometry();
    EXPECT_LE(std::abs(Form->frameGeometry().center().x() - area.center().x()), 1);
    EXPECT_LE(std::abs(Form->frameGeometry().center().y() - area.center().y()), 1);
}

// The first activation over two language files: the dialog's choice is set
// and saved; cancelling it falls back to the user's language.
TEST_F(MainFormTest, FirstActivationChoosesTheLanguage) {
    const std::string dir = Temp / "lif";
    std::filesystem::create_directory(dir);
    const auto write = [&](const char* File, int Base, const char* Name, const char* Abbrev) {
        std::ofstream(dir + "/" + File) << "[languageinfo]\nbaseid=" << Base << "\ndname=" << Name
                                        << "\nsname=" << Name << "\nactLangAbbrev=" << Abbrev
                                        << "\n[content]\nFolders=" << Name << " folders\n";
    };
    write("Deutsch.lif", 1031, "German", "de");
    write("English.lif", 1000, "English", "en");
    const struct {
        bool Choose;
        int Index;
        const char* Lang;
        int32_t Expected;
    } cases[] = {{true, 0, "en_GB.UTF-8", 1031}, {true, 1, "de_DE.UTF-8", 1000}, {false, -1, "de_DE.UTF-8", 1031}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Expected);
        TTranslation translation;
        ASSERT_TRUE(translation.ReadLanguageInfos(dir));
        ASSERT_EQ(translation.LanguageCount(), 2);
        Translation = &translation;
        ::setenv("LC_ALL", c.Lang, 1);
        TMainForm form;
        int asked = 0;
        form.ExecuteLanguageDialog = [&](int& Index) {
            ++asked;
            Index = c.Index;
            return c.Choose;
        };
        form.Options->LanguageBaseID = 0;
        form.FormActivate();
        EXPECT_EQ(asked, 1);
        EXPECT_EQ(translation.CurrentBaseID, c.Expected);
        EXPECT_EQ(form.Options->LanguageBaseID, c.Expected) << "the choice is kept for the next start";
        form.Options->LanguageBaseID = 0;
        form.Options->Save();
        Translation = nullptr;
        ::unsetenv("LC_ALL");
    }
}

TEST(EmailRecovery, MailReaderArguments) {
    using V = std::vector<std::string>;
    const struct {
        bool OnU3, U3Only, Only;
        const char* Lang;
        V Args;
    } cases[] = {
        {false, false, false, "en", {"/p/velmora", "-lang", "en"}},
        {false, false, true, "ja", {"/p/velmora", "-showremovableonly", "-lang", "ja"}},
        {true, true, false, "de", {"/p/velmora", "-showremovableonly", "-lang", "de"}},
        {false, true, false, "de", {"/p/velmora", "-lang", "de"}},  // the U3 key counts only on a U3 drive
        {true, false, false, "en", {"/p/velmora", "-lang", "en"}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(EmailRecoveryArguments("/p/velmora", c.OnU3, c.U3Only, c.Only, c.Lang), c.Args)
            << c.OnU3 << c.U3Only << c.Only;
}

TEST(LanguageRules, FirstRuleThatApplies) {
    using R = TLanguageRule;
    const struct {
        int32_t Brand;
        bool System;
        int32_t Saved;
        int Count;
        R Rule;
    } cases[] = {
        {7, true, 5, 3, R::BrandDefault},     // the edition's language wins over everything
        {0, true, 5, 3, R::SystemLanguage},   // then the system's, when the edition asks for it
        {0, false, 5, 3, R::SavedOption},     // the saved language wins over the dialog
        {0, false, 0, 3, R::Dialog},          // a choice only with more than one language
        {0, false, 0, 1, R::FirstFile},       // one language file: no dialog
        {0, false, 0, 0, R::FirstFile},
        {-1, false, 0, 2, R::Dialog},
    };
    for (const auto& c : cases)
        EXPECT_EQ(ChooseLanguageRule(c.Brand, c.System, c.Saved, c.Count), c.Rule)
            << c.Brand << " " << c.System << " " << c.Saved << " " << c.Count;
}

// The first "Open drive..." scans the machine (which empties the lists and
// detaches the window first); the second goes straight to the choice.
TEST_F(MainFormTest, OnlyTheFirstOpenDriveScans) {
    ui::TScriptedUserInterface script;
    Open("fat16");
    EXPECT_TRUE(Form->FirstDriveScan);
    script.AnswerModal([](QDialog& D) { ui::Click(D, "ButtonCancel"); });
    Form->Action("MenuOpenDrive")->trigger();
    EXPECT_FALSE(Form->FirstDriveScan);
    EXPECT_EQ(Form->currDrv, nullptr) << "the scan detached the window from the old lists";
    EXPECT_EQ(script.ModalRuns, (std::vector<std::string>{"DriveChoice"}));

    Open("fat12");
    Form->CloseDrive();
    const int devices = Form->DeviceList->Count();
    script.AnswerModal([](QDialog& D) {
        auto* list = D.findChild<QListWidget*>("DriveChoiceList");
        ASSERT_NE(list, nullptr);
        ASSERT_GE(list->count(), 1);
        list->setCurrentRow(list->count() - 1);
        ui::Click(D, "ButtonOK");
    });
    Form->Action("MenuOpenDrive")->trigger();
    EXPECT_EQ(Form->DeviceList->Count(), devices) << "no second scan";
    ASSERT_NE(Form->currDrv, nullptr);
    EXPECT_EQ(Form->currDrv, Form->DriveList->Items(Form->DriveList->Count() - 1));
}

// The default edition dresses the window: menu commands show their small
// pictures, tool buttons their large ones (one icon per command holds both),
// the context menu shares them, and the drive dialog's trees show drives.
TEST_F(MainFormTest, TheDefaultEditionsPicturesAreShown) {
    TOEMIni ini(std::string(RECOVERY_PROGRAM_DIR) + "/");
    ini.ReadSettings();
    OEMIni = &ini;
    Form = std::make_unique<TMainForm>();
    for (const char* name : {"MenuOpenDrive", "MenuSaveTo", "MenuFind", "MenuExit", "MenuAbout", "PopupSaveTo",
                             "MenuViewAsHex", "MenuOpenImage"}) {
        SCOPED_TRACE(name);
        QAction* a = Form->Action(name);
        ASSERT_NE(a, nullptr);
        if (std::string(name) == "MenuAbout") continue;  // the about command has a button picture only
        EXPECT_FALSE(a->icon().pixmap(16, 16).isNull());
        EXPECT_TRUE(a->icon().availableSizes().contains(QSize(16, 16)));
    }
    for (const char* name : {"ButtonOpenDrive", "ButtonSaveTo", "ButtonFind", "ButtonAbout", "ButtonExit"}) {
        SCOPED_TRACE(name);
        QToolButton* b = Form->Button(name);
        ASSERT_NE(b, nullptr);
        EXPECT_TRUE(b->icon().availableSizes().contains(QSize(32, 32)));
    }
    // Each tool button's picture is drawn, not a flat square (three or four colours).
    for (const char* name : {"ButtonOpenDrive", "ButtonHelp", "ButtonExit"}) {
        SCOPED_TRACE(name);
        const QImage shot = Form->Button(name)->icon().pixmap(32, 32).toImage();
        std::set<QRgb> colours;
        for (int y = 0; y < shot.height(); ++y)
            for (int x = 0; x < shot.width(); ++x) colours.insert(shot.pixel(x, y));
        EXPECT_GT(colours.size(), 12u);
    }
    Open("fat16");
    TDriveDlg dialog(*Form);
    dialog.MenuViewImagedrivesClick();
    ASSERT_GT(dialog.TreeLog->topLevelItemCount(), 0);
    EXPECT_FALSE(dialog.TreeLog->topLevelItem(0)->icon(0).isNull());
    Form.reset();
    OEMIni = nullptr;
}

}  // namespace
}  // namespace rec
