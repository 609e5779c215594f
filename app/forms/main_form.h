// The main window of recovery: the folder tree (TreeLeft) and the content
// list (TreeRight) of the open drive, the menus, toolbar and status bar, and
// the lists it owns for the run (devices, drives, options, the signature
// database). It is the engine's main window (TMainFormServices). Its decisions
// are plain methods, so tests call them as the handlers do.
#pragma once

#include <QMainWindow>
#include <functional>
#include <map>
#include <memory>
#include <string>

#include "app/forms/tree_widgets.h"
#include "engine/dialogs/main_form_services.h"
#include "platform/os/system_info.h"

class QAction;
class QLabel;
class QMenu;
class QSplitter;
class QStackedWidget;
class QTimer;
class QToolBar;
class QToolButton;

namespace rec {

class TCustomItem;
class TCustomFile;
class TCustomDirectory;

// Which rule of the first activation sets the language.
enum class TLanguageRule { BrandDefault, SystemLanguage, SavedOption, Dialog, FirstFile };
// The mail reader's arguments for "Email recovery...": removable drives only
// when the edition asks for it (on a U3 drive, or always), then the language.
std::vector<std::string> EmailRecoveryArguments(const std::string& Program, bool OnU3, bool U3OnlyRemovable,
                                                bool OnlyRemovable, const std::string& Lang);
TLanguageRule ChooseLanguageRule(int32_t BrandDefaultBaseID, bool UseSystemLanguage, int32_t SavedBaseID,
                                 int LanguageCount);

class TMainForm : public QMainWindow, public TMainFormServices {
public:
    TMainForm();
    ~TMainForm() override;

    // ---- engine services ----
    void ProcessMessages() override;
    int GetIconIndex(int Index) override;
    bool Enabled() const override { return isEnabled(); }
    void SetEnabled(bool Value) override { setEnabled(Value); }

    // ---- creation and activation ----
    // The objects of the run, each step guarded on its own (a failed step
    // leaves the others, and the lists always exist).
    void FormCreate();
    // The first activation: the language, the translated captions, the title.
    void FormActivate();
    // The language rules; True when a language was set.
    bool ChooseLanguage();
    void UpdateCaption();

    // ---- modes and commands by selection ----
    void SetMode(int AMode);
    void SetNoDriveMode() { SetMode(1); }
    void UpdateCommands();
    void UpdateStatusBar();

    // ---- drives ----
    bool ScanDevicesAndDrives();
    // Empties the device and drive lists after detaching the window from
    // every drive in them.
    void ClearDriveLists();
    // Opens Drive (one of the drive list's) in the trees; null only clears.
    void OpenSelectedDrive(TCustomDrive* Drive);
    // Opens an image file as a new device, detects its drives and opens the
    // first; False (with the message shown) when nothing could be opened.
    // Without Ask the image is taken as 512-byte sectors, with a partition
    // table unless its first sector is a boot sector (no questions).
    bool OpenImageFile(const std::string& FileName, bool Ask = true);
    // The FAT options follow the drive chosen (a FAT drive: hasFAT, the FAT
    // copy its chains follow, its number of FATs; any other: no FAT), as the
    // drive selection does before it opens a drive.
    void TakeDriveFATOptions(TCustomDrive* Drive);
    // Detaches the window from the open drive: trees emptied, currDrv,
    // CurrentDevice and the five top nodes reset.
    void CloseDrive();

    // ---- trees ----
    void ClearTrees();
    void LoadTree();
    void AddDriveToTreeLeft();
    void FillContentList(TCustomDirectory* Folder);
    void Resort();
    void ConditionFilter();
    void UpdateConditionMask();
    void SetViewStyle(int Style);
    void ApplyOptions();
    // The folder of the one selected node of TreeLeft; null otherwise.
    TCustomDirectory* SelectedFolder() const;
    // Selects the node of TreeLeft and fills the list for its folder.
    void SelectFolderNode(TTreeNode* Node);
    void TreeRightHeaderColumnClick(int Column);
    void SortBy(int Column, bool Ascending);
    // Renames Item to NewName unless a sibling has that name or the name is
    // not one a file can have; True when renamed.
    bool RenameItem(TCustomItem& Item, const std::string& NewName);
    // The end of an in-place edit of Row's Column with Text.
    void TreeEndEditItem(TQtTreeItem& Row, int Column, const std::string& Text);
    void TreeRightDblClick();
    void ButtonParentDirClick();

    // ---- commands ----
    void MenuDriveClick();
    void MenuOpenImageClick();
    void MenuSaveToClick();
    void SaveData();
    void MenuSaveAndViewClick();
    void MenuViewAsFileClick();
    void MenuViewAsTextClick();
    void MenuViewAsHexClick();
    void ButtonViewClick();
    // The item-properties dialog for the focused item, with the fields that
    // fit its kind; what it keeps is written back on OK.
    void MenuPropertiesClick();
    void MenuRenameClick();
    void MenuSelectAllClick();
    void MenuInvertSelectionClick();
    void MenuFindLostDataClick();
    void FindLostData(bool AskRange);
    void MenuOptionsClick();
    void MenuFindClick();
    void MenuHelpTopicClick();
    void MenuWebsitelinkClick();
    void MenuEmailrecoveryClick();
    void MenuAboutClick();
    void ImageLogoClick();
    void MenuExitClick();
    // The file list of the one selected folder of TreeLeft, line by line
    // (asking first whether with all subfolders); False when no folder is
    // selected. Printed or saved by the two menu commands.
    bool WriteFileList(const std::function<void(const std::string& Line)>& Out);
    void MenuPrintFileListClick();
    void MenuSaveFileListClick();
    // Wipes the selected items of the tree that holds FocusedItem, after the
    // refusals and the question, and shows the wipe report.
    void Wipe();

    // The drive selection dialog, when the program has one: it is run with
    // ShowFindPanel and calls OpenSelectedDrive on OK. Without one, "Open
    // drive..." offers the drive list in a plain choice.
    std::function<void(bool ShowFindPanel)> ExecuteDriveDialog;
    // The find dialog searches the drive and enables the window again; the
    // options dialog answers True when the options changed; the information
    // windows. Each command only logs while its window is missing.
    std::function<void(TCustomDrive* Drive)> ExecuteFindDialog;
    std::function<bool(int Page)> ExecuteOptionsDialog;
    std::function<void(TDevice* Device)> ShowDriveInfo;
    std::function<void()> ShowSystemInfo;
    // The about box and the exit dialog (made by the start-up).
    std::function<void()> ShowAbout;
    std::function<bool()> ExecuteExitDialog;
    std::function<bool(int& Index)> ExecuteLanguageDialog;
    // The start windows (wizard, welcome dialogs): StartDialogs at the first
    // activation (FirstStart) and from "Launch Wizard"; DriveOpened after
    // every drive opening; SaveSelectionChanged when saving becomes possible
    // or impossible by the selection.
    std::function<void(bool FirstStart)> StartDialogs;
    // Whether the wizard runs (the drive dialog then has no lost-drive panel).
    std::function<bool()> WizardRunning;
    std::function<void()> DriveOpened;
    std::function<void(bool CanSave)> SaveSelectionChanged;
    // After a search for lost data has filled the lost folders.
    std::function<void()> LostDataFound;
    // Whether this user may read the disks; the first activation warns when not.
    std::function<bool()> IsAdministrator = [] { return os::IsAdmin(); };
    // The window's bounds before the wizard moved it.
    int SavedWidth = 0, SavedHeight = 0, SavedLeft = 0, SavedTop = 0;
    // The program's other windows, translated with this one at the first activation.
    std::vector<QWidget*> OtherForms;

    // ---- widgets and state ----
    QTreeWidget* TreeLeftWidget;
    QTreeWidget* TreeRightWidget;
    QLabel* ElHeader1;
    QLabel* ElHeader2;
    QStackedWidget* Notebook1;
    QWidget* BrowserPage;
    QWidget* DummyPage;
    QLabel* Image3;
    QLabel* StatusPanels[3];
    QToolBar* Toolbar1;
    QLabel* imageLogo;
    QLabel* imageupdatebuy;
    QToolBar* LeftToolbar;
    QTimer* Timer1;
    // Every menu item and button by its object name.
    QAction* Action(const char* Name) const;
    QMenu* MainMenu(const char* Name) const;
    // A toolbar button by its object name; Action(Name) gives its command.
    QToolButton* Button(const char* Name) const;
    // Hides a toolbar button and leaves its command (the menu item) alone.
    void HideButton(const char* Name);
    // Takes a command out of its menu or puts it back at its place, leaving
    // its toolbar button alone.
    void ShowInMenu(const char* Name, bool Shown);
    bool InMenu(const char* Name) const;

    bool FirstDriveScan = true;
    std::string CaptionText;
    TQtTreeItem* FocusedItem = nullptr;
    bool Activated = false;
    bool Editing = false;
    bool Expanding = false;
    int FillingContentList = 0;
    int ConditionMask = 15;
    int Mode = 0;
    int SortColumn = 0;
    bool SortAscending = true;

    std::vector<QIcon> SmallImages, LargeImages;

protected:
    void showEvent(QShowEvent* Event) override;
    void closeEvent(QCloseEvent* Event) override;
    void resizeEvent(QResizeEvent* Event) override;
    void keyPressEvent(QKeyEvent* Event) override;
    // Enter and Backspace in the content list (when no edit is open).
    bool eventFilter(QObject* Watched, QEvent* Event) override;

private:
    void BuildWidgets();
    void BuildMenus();
    QAction* AddAction(QMenu* Menu, const char* Name, const char* Caption, std::function<void()> Handler,
                       const QKeySequence& Shortcut = {});
    QToolButton* AddButton(QToolBar* Bar, const char* Name, const char* Caption, QAction* Command);
    // A toolbar button: the command it shows, and whether the edition lets it
    // be seen (it is seen when that holds and its command is visible).
    struct TToolButton {
        QToolButton* Widget = nullptr;
        QToolBar* Bar = nullptr;
        QAction* Slot = nullptr;
        QAction* Command = nullptr;
        bool Allowed = true;
    };
    void SyncButton(TToolButton& Button);
    // The creation's look: commands and buttons the edition hides, its
    // pictures, and menus left with nothing to show.
    void HideCommandsByBranding();
    void SetMenuImages();
    void ShowBrandPictures();
    void HideEmptyMenus();
    void LoadImageLists();
    void ConnectTrees();
    void TreeLeftAfterSelectionChange();
    void TreeLeftExpanding(QTreeWidgetItem* Item);
    void TreeLeftExpandedOrCollapsed(QTreeWidgetItem* Item, bool Expanded);
    void SetFocusedItem(QTreeWidget* Tree);
    void SetFilterDeletedFor(TTreeNode* Node);
    TCustomFile* FocusedFile() const;
    void ShowStream(TCustomFile& File, bool AsHex);
    bool AskLargeFile(uint64_t Size);
    void TimerTick();
    void Enable(const char* Name, bool Value);

    QSplitter* FSplitter = nullptr;
    std::unique_ptr<TQtTreeView> FTreeLeft, FTreeRight;
    std::unique_ptr<TDeviceList> FDeviceList;
    std::unique_ptr<TDriveList> FDriveList;
    std::unique_ptr<TOptions> FOptions;
    std::unique_ptr<TFileSigDataBase> FFileSigDB;
    std::map<std::string, QAction*> FActions;
    std::map<std::string, QMenu*> FMenus;
    std::map<std::string, TToolButton> FButtons;
    // Commands taken out of their menu: the menu and the item they stood before.
    std::map<std::string, std::pair<QMenu*, QAction*>> FOutOfMenu;
};

// The size limit over which viewing a file as text asks first.
inline constexpr uint64_t kViewSizeLimit = 10485760;

}  // namespace rec
