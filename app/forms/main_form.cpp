#include "app/forms/main_form.h"

#include <malloc.h>

#include <QAbstractItemDelegate>
#include <QAction>
#include <QApplication>
#include <QCloseEvent>
#include <QDialog>
#include <QDialogButtonBox>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QItemSelectionModel>
#include <QKeyEvent>
#include <QLabel>
#include <QListWidget>
#include <QMenu>
#include <QMenuBar>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QResizeEvent>
#include <QScreen>
#include <QSignalBlocker>
#include <QSplitter>
#include <QStackedWidget>
#include <QStatusBar>
#include <QTimer>
#include <QToolBar>
#include <QToolButton>
#include <QVBoxLayout>
#include <limits>

#include "app/forms/drive_select_form.h"
#include "app/forms/sector_dialogs.h"
#include "app/views/branding_resources.h"
#include "app/views/hex_dump.h"
#include "app/views/translate_widgets.h"
#include "app/views/viewer_dialog.h"
#include "engine/devices/device.h"
#include "engine/devices/device_list.h"
#include "engine/devices/ldisk_io.h"
#include "engine/devices/pdisk_io.h"
#include "engine/devices/local_device.h"
#include "engine/dialogs/status_dialog.h"
#include "engine/drives/drive_list.h"
#include "engine/fat/fat_directory.h"
#include "engine/fat/fat_drive.h"
#include "engine/fat/fat_file.h"
#include "engine/model/custom_drive.h"
#include "engine/model/custom_item.h"
#include "engine/model/mail_reader_start.h"
#include "engine/model/save_target.h"
#include "engine/ntfs/ntfs_drive.h"
#include "engine/ntfs/ntfs_items.h"
#include "engine/raw/file_sig_database.h"
#include "engine/raw/program_sig_db.h"
#include "foundation/debug_box.h"
#include "foundation/file_version.h"
#include "foundation/format.h"
#include "foundation/helpers.h"
#include "foundation/ini_registry_file.h"
#include "foundation/message_box.h"
#include "foundation/oem_main.h"
#include "foundation/options.h"
#include "foundation/program_files.h"
#include "foundation/translation.h"
#include "platform/os/process.h"
#include "platform/ui/plain_text.h"
#include "platform/ui/ui_seam.h"

namespace rec {

namespace {

QString Q(const std::string& S) { return QString::fromStdString(S); }

std::string Tr(const char* S) { return TranslateText(S); }

bool BrandBool(const char* Key, bool Default) { return OEMIni ? OEMIni->ReadBool("main", Key, Default) : Default; }
std::string BrandString(const char* Key, const std::string& Default) {
    return OEMIni ? OEMIni->ReadString("main", Key, Default) : Default;
}

const TOEMSettings* Brand() { return OEMIni; }

// An information box with an empty caption.
void Inform(const std::string& Text) { MessageBox(Text, "", MB_OK | MB_ICONINFORMATION); }

// A number typed into a cell: digits only, and no larger than Max.
bool ParseCellNumber(const std::string& Text, uint64_t Max, uint64_t& Value) {
    const size_t a = Text.find_first_not_of(' ');
    if (a == std::string::npos) return false;
    return ParseDecimal64(Text.substr(a, Text.find_last_not_of(' ') - a + 1), Value, Max);
}

// A name a file or folder can carry (it becomes a file name when saved).
bool ValidItemName(const std::string& Name) {
    if (Name.empty() || Name == "." || Name == "..") return false;
    return Name.find_first_of(std::string("/\\\0", 3)) == std::string::npos && Name.size() <= 255;
}

// Runs a handler of the window: an exception from the engine (a damaged
// medium, say) is logged and never leaves through Qt's event loop.
template <typename F>
void Guarded(const char* Origin, F&& Handler) {
    try {
        Handler();
    } catch (const std::exception& e) {
        DebugLogF(1, "%s: EXCEPTION occured %s at address: %p", Origin, e.what(),
                  static_cast<const void*>(__builtin_return_address(0)));
    }
}

// The hourglass (and, with a window, that window switched off) for a scope,
// undone also when the scope is left by an exception.
class TBusy {
public:
    explicit TBusy(QWidget* Disable = nullptr) : FWindow(Disable) {
        QApplication::setOverrideCursor(Qt::WaitCursor);
        if (FWindow) FWindow->setEnabled(false);
    }
    ~TBusy() {
        if (FWindow) FWindow->setEnabled(true);
        QApplication::restoreOverrideCursor();
    }
    TBusy(const TBusy&) = delete;
    TBusy& operator=(const TBusy&) = delete;

private:
    QWidget* FWindow;
};

// A bulk update of a tree for a scope.
class TBulkUpdate {
public:
    explicit TBulkUpdate(TTreeView& Tree) : FTree(Tree) { FTree.BeginUpdate(); }
    ~TBulkUpdate() { FTree.EndUpdate(); }
    TBulkUpdate(const TBulkUpdate&) = delete;
    TBulkUpdate& operator=(const TBulkUpdate&) = delete;

private:
    TTreeView& FTree;
};

// Sets the selection of a list's rows to Wanted(row) in one change of the
// selection model (runs of rows as ranges): row-by-row changes cost Qt time in
// proportion to the selection each, which grows with the list.
template <typename F>
void SelectRows(QTreeWidget& List, F&& Wanted) {
    QAbstractItemModel* model = List.model();
    const int columns = std::max(1, model->columnCount());
    QItemSelection selection;
    int start = -1;
    const int count = List.topLevelItemCount();
    for (int i = 0; i <= count; ++i) {
        const bool want = i < count && Wanted(*List.topLevelItem(i));
        if (want && start < 0) start = i;
        if (!want && start >= 0) {
            selection.select(model->index(start, 0), model->index(i - 1, columns - 1));
            start = -1;
        }
    }
    List.selectionModel()->select(selection, QItemSelectionModel::ClearAndSelect);
}

}  // namespace

TMainForm::TMainForm() {
    setObjectName("MainForm");
    BuildWidgets();
    BuildMenus();
    ConnectTrees();
    FormCreate();
}

TMainForm::~TMainForm() {
    if (MainForm == this) MainForm = nullptr;
    if (ui::MainWindow() == this) ui::SetMainWindow(nullptr);
    CloseDrive();
}

// ---- engine services ----

void TMainForm::ProcessMessages() { QApplication::processEvents(); }

int TMainForm::GetIconIndex(int Index) {
    if (!Options || !Options->UseSystemIcons) return Index;
    const bool file = Index == 0 || Index == 1;
    return GetSystemIconIndex(ProgramDir() + (file ? "test.txt" : ""),
                              file ? FILE_ATTRIBUTE_NORMAL : FILE_ATTRIBUTE_DIRECTORY, true);
}

// ---- building the window ----

void TMainForm::BuildWidgets() {
    Notebook1 = new QStackedWidget(this);
    Notebook1->setObjectName("Notebook1");
    DummyPage = new QWidget;
    DummyPage->setObjectName("DummyPage");
    Image3 = new QLabel(DummyPage);
    Image3->setObjectName("Image3");
    Image3->setAlignment(Qt::AlignCenter);
    auto* dummyLayout = new QVBoxLayout(DummyPage);
    dummyLayout->addWidget(Image3);

    BrowserPage = new QWidget;
    BrowserPage->setObjectName("BrowserPage");
    auto* splitter = new QSplitter(Qt::Horizontal, BrowserPage);
    FSplitter = splitter;
    splitter->setObjectName("Splitter1");
    // A pane: its caption strip over its tree.
    const auto pane = [](QLabel*& Header, const char* HeaderName, QTreeWidget*& Tree, const char* TreeName) {
        auto* w = new QWidget;
        auto* layout = new QVBoxLayout(w);
        layout->setContentsMargins(0, 0, 0, 0);
        Header = new QLabel;
        Header->setObjectName(HeaderName);
        Tree = new QTreeWidget;
        Tree->setObjectName(TreeName);
        layout->addWidget(Header);
        layout->addWidget(Tree);
        return w;
    };
    QWidget* left = pane(ElHeader1, "ElHeader1", TreeLeftWidget, "TreeLeft");
    left->setObjectName("Notebook3");
    QWidget* right = pane(ElHeader2, "ElHeader2", TreeRightWidget, "TreeRight");
    TreeLeftWidget->setHeaderHidden(true);
    TreeLeftWidget->setSelectionMode(QAbstractItemView::SingleSelection);
    TreeRightWidget->setRootIsDecorated(false);
    TreeRightWidget->setUniformRowHeights(true);
    TreeRightWidget->setSelectionMode(QAbstractItemView::ExtendedSelection);
    TreeRightWidget->setSortingEnabled(false);
    TreeRightWidget->header()->setSectionsClickable(true);
    TreeRightWidget->header()->setSortIndicatorShown(true);
    splitter->addWidget(left);
    splitter->addWidget(right);
    splitter->setStretchFactor(1, 3);
    auto* browserLayout = new QVBoxLayout(BrowserPage);
    browserLayout->setContentsMargins(0, 0, 0, 0);
    browserLayout->addWidget(splitter);
    Notebook1->addWidget(DummyPage);
    Notebook1->addWidget(BrowserPage);
    setCentralWidget(Notebook1);
    for (QLabel* l : {ElHeader1, ElHeader2}) {
        ui::MakePlainLabel(*l);
        l->setFrameShape(QFrame::StyledPanel);
    }

    static const int widths[3] = {300, 120, 150};
    for (int i = 0; i < 3; ++i) {
        StatusPanels[i] = ui::NewPlainLabel(nullptr, QString("StatusPanel%1").arg(i).toUtf8().constData());
        StatusPanels[i]->setMinimumWidth(widths[i]);
        statusBar()->addWidget(StatusPanels[i], i == 0 ? 1 : 0);
    }
    statusBar()->setObjectName("StatusBar1");

    FTreeLeft = std::make_unique<TQtTreeView>(*TreeLeftWidget);
    FTreeRight = std::make_unique<TQtTreeView>(*TreeRightWidget);
    TreeLeft = FTreeLeft.get();
    TreeRight = FTreeRight.get();

    Timer1 = new QTimer(this);
    Timer1->setObjectName("Timer1");
    Timer1->setInterval(3000);
    connect(Timer1, &QTimer::timeout, this, [this] { TimerTick(); });
    Timer1->start();
}

QAction* TMainForm::AddAction(QMenu* Menu, const char* Name, const char* Caption, std::function<void()> Handler,
                              const QKeySequence& Shortcut) {
    auto* a = new QAction(QString::fromUtf8(Caption), this);
    a->setObjectName(Name);
    if (!Shortcut.isEmpty()) a->setShortcut(Shortcut);
    if (Handler) connect(a, &QAction::triggered, this, [Handler, Name] { Guarded(Name, Handler); });
    if (Menu) Menu->addAction(a);
    FActions[Name] = a;
    return a;
}

QToolButton* TMainForm::AddButton(QToolBar* Bar, const char* Name, const char* Caption, QAction* Command) {
    // Each button has its own action (its own enabled state), running the command's handler.
    QAction* a = AddAction(nullptr, Name, Caption, [Command] { Command->trigger(); });
    auto* b = new QToolButton;
    b->setObjectName(Name);
    b->setDefaultAction(a);
    b->setToolButtonStyle(Qt::ToolButtonTextUnderIcon);
    Bar->addWidget(b);
    return b;
}

QAction* TMainForm::Action(const char* Name) const {
    auto it = FActions.find(Name);
    return it == FActions.end() ? nullptr : it->second;
}

QMenu* TMainForm::MainMenu(const char* Name) const {
    auto it = FMenus.find(Name);
    return it == FMenus.end() ? nullptr : it->second;
}

void TMainForm::BuildMenus() {
    auto menu = [this](QMenu* Parent, const char* Name, const char* Caption) {
        QMenu* m = Parent ? Parent->addMenu(QString::fromUtf8(Caption)) : menuBar()->addMenu(QString::fromUtf8(Caption));
        m->setObjectName(Name);
        m->menuAction()->setObjectName(QString(Name) + "Item");
        FMenus[Name] = m;
        return m;
    };
    QMenu* object = menu(nullptr, "MenuObject", "&Object");
    AddAction(object, "MenuOpenDrive", "Open &drive...", [this] { MenuDriveClick(); }, QKeySequence("Ctrl+O"));
    AddAction(object, "MenuOpenImage", "Open &image file...", [this] { MenuOpenImageClick(); });
    object->addSeparator();
    AddAction(object, "MenuRename", "&Rename...", [this] { MenuRenameClick(); }, QKeySequence(Qt::Key_F2));
    AddAction(object, "MenuProperties", "&Properties...", [] { DebugLog("User selected: Properties", 1); });
    QMenu* viewAs = menu(object, "MenuViewAs", "&View as...");
    AddAction(viewAs, "MenuViewAsFile", "&file...", [this] { MenuViewAsFileClick(); }, QKeySequence("Ctrl+V"));
    AddAction(viewAs, "MenuViewAsText", "&text...", [this] { MenuViewAsTextClick(); }, QKeySequence("Ctrl+T"));
    AddAction(viewAs, "MenuViewAsHex", "&hex dump...", [this] { MenuViewAsHexClick(); }, QKeySequence("Ctrl+H"));
    AddAction(object, "MenuSaveTo", "&Save to...", [this] { MenuSaveToClick(); }, QKeySequence("Ctrl+S"));
    AddAction(object, "MenuSaveAndView", "Save &and view...", [this] { MenuSaveAndViewClick(); },
              QKeySequence("Ctrl+E"));
    AddAction(object, "MenuPrintFileList", "Prin&t file list...", [this] { MenuPrintFileListClick(); },
              QKeySequence("Ctrl+P"));
    AddAction(object, "MenuSaveFileList", "Sa&ve file list...", [this] { MenuSaveFileListClick(); },
              QKeySequence("Ctrl+L"));
    AddAction(object, "MenuFind", "&Find...", [this] { MenuFindClick(); });
    AddAction(object, "MenuOptions", "&Options...", [this] { MenuOptionsClick(); });
    object->addSeparator();
    AddAction(object, "MenuExit", "E&xit", [this] { MenuExitClick(); });

    QMenu* edit = menu(nullptr, "MenuEdit", "&Edit");
    AddAction(edit, "MenuSelectAll", "Select &all", [this] { MenuSelectAllClick(); }, QKeySequence("Ctrl+A"));
    AddAction(edit, "MenuInvertSelection", "&Invert selection", [this] { MenuInvertSelectionClick(); });

    QMenu* view = menu(nullptr, "MenuView", "&View");
    QAction* toolbar = AddAction(view, "MenuToolbar", "&Toolbar", nullptr);
    QAction* statusbar = AddAction(view, "MenuStatusbar", "Stat&us bar", nullptr);
    view->addSeparator();
    static const struct {
        const char* Name;
        const char* Caption;
    } conds[4] = {{"MenuCondGood", "Condition &good"},
                  {"MenuCondFair", "Condition &fair"},
                  {"MenuCondPoor", "Condition &poor"},
                  {"MenuCondUnknown", "Condition u&nknown"}};
    for (const auto& c : conds) {
        QAction* a = AddAction(view, c.Name, c.Caption, nullptr);
        a->setCheckable(true);
        a->setChecked(true);
        connect(a, &QAction::toggled, this, [this] {
            UpdateConditionMask();
            ConditionFilter();
        });
    }
    view->addSeparator();
    QAction* large = AddAction(view, "MenuLargeIcons", "&Large icons", [this] { SetViewStyle(1); });
    QAction* small = AddAction(view, "MenuSmallIcons", "&Small icons", [this] { SetViewStyle(2); });
    large->setCheckable(true);
    small->setCheckable(true);
    small->setChecked(true);
    QMenu* arrange = menu(view, "MenuArrange", "&Arrange items...");
    AddAction(arrange, "MenuSortName", "by &name", [this] { SortBy(0, SortAscending); });
    AddAction(arrange, "MenuSortSize", "by &size", [this] { SortBy(1, SortAscending); });
    AddAction(arrange, "MenuSortDate", "by &date", [this] { SortBy(2, SortAscending); });
    AddAction(arrange, "MenuSortType", "by &type", [this] { SortBy(5, SortAscending); });
    arrange->addSeparator();
    AddAction(arrange, "MenuSortAscending", "ascending order", [this] { SortBy(SortColumn, true); });
    AddAction(arrange, "MenuSortDescending", "descending order", [this] { SortBy(SortColumn, false); });

    QMenu* info = menu(nullptr, "MenuInfo", "&Info");
    AddAction(info, "MenuDriveInfo", "&Drive info...", [this] {
        DebugLog("User selected: Drive Info", 1);
        if (ShowDriveInfo && CurrentDevice) ShowDriveInfo(CurrentDevice);
    });
    AddAction(info, "MenuSystemInfo", "&System info...", [this] {
        DebugLog("User selected: System Info", 1);
        if (ShowSystemInfo) ShowSystemInfo();
    });

    QMenu* tools = menu(nullptr, "MenuTools", "&Tools");
    AddAction(tools, "MenuFindLostData", "&Find lost data...", [this] { MenuFindLostDataClick(); });
    AddAction(tools, "MenuEmailrecovery", "&Email recovery...", [this] { MenuEmailrecoveryClick(); });

    QMenu* help = menu(nullptr, "MenuHelp", "&Help");
    AddAction(help, "MenuHelpTopics", "&Help topics", [this] { MenuHelpTopicClick(); }, QKeySequence(Qt::Key_F1));
    AddAction(help, "MenuLaunchWizard", "Launch &Wizard", [this] {
        DebugLog("User selected: Wizard", 1);
        if (StartDialogs) StartDialogs(false);
    });
    AddAction(help, "MenuRunUpdate", "&Update Now", [] {
        if (OemLib) OemLib->RunUpdate();
    });
    AddAction(help, "MenuWebsitelink", "$productnameshort$ web &site", [this] { MenuWebsitelinkClick(); });
    help->addSeparator();
    AddAction(help, "MenuAbout", "&About...", [this] { MenuAboutClick(); });

    // The context menu of both trees.
    auto* popup = new QMenu(this);
    popup->setObjectName("PopupMenuBrowseFile");
    FMenus["PopupMenuBrowseFile"] = popup;
    AddAction(popup, "PopupSaveTo", "&Save to...", [this] { SaveData(); });
    AddAction(popup, "PopupSaveAndView", "Save &and view...", [this] { MenuSaveAndViewClick(); });
    AddAction(popup, "PopupViewAsText", "View as &text...", [this] { MenuViewAsTextClick(); });
    AddAction(popup, "PopupViewAsHex", "View as &hex dump...", [this] { MenuViewAsHexClick(); });
    AddAction(popup, "PopupView", "&View...", [this] { MenuViewAsFileClick(); });
    AddAction(popup, "PopupProperties", "&Properties...", [] { DebugLog("User selected: Properties", 1); });
    AddAction(popup, "PopupRename", "&Rename...", [this] { MenuRenameClick(); });
    AddAction(popup, "PopupWipe", "Wipe", [this] {
        DebugLog("User selected: Wipe", 1);
        Wipe();
    });

    Toolbar1 = addToolBar("Toolbar1");
    Toolbar1->setObjectName("Toolbar1");
    Toolbar1->setMovable(false);
    LeftToolbar = new QToolBar("LeftToolbar", this);
    LeftToolbar->setObjectName("LeftToolbar");
    LeftToolbar->setMovable(false);
    addToolBar(Qt::LeftToolBarArea, LeftToolbar);
    AddButton(Toolbar1, "ButtonOpenDrive", "Open Drive", Action("MenuOpenDrive"));
    AddButton(Toolbar1, "ButtonView", "View", Action("MenuViewAsFile"));
    AddButton(Toolbar1, "ButtonWizard", "Wizard", Action("MenuLaunchWizard"));
    AddButton(Toolbar1, "ButtonHelp", "Help", Action("MenuHelpTopics"));
    AddButton(Toolbar1, "ButtonAbout", "About", Action("MenuAbout"));
    AddButton(Toolbar1, "ButtonExit", "Exit", Action("MenuExit"));
    // The logo and the update picture at the right of the top toolbar.
    auto* spacer = new QWidget;
    spacer->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    Toolbar1->addWidget(spacer);
    imageupdatebuy = new QLabel;
    imageupdatebuy->setObjectName("imageupdatebuy");
    imageupdatebuy->hide();
    imageLogo = new QLabel;
    imageLogo->setObjectName("imageLogo");
    imageLogo->setCursor(Qt::PointingHandCursor);
    Toolbar1->addWidget(imageupdatebuy);
    Toolbar1->addWidget(imageLogo);
    imageLogo->installEventFilter(this);
    imageupdatebuy->installEventFilter(this);
    QAction* up = AddAction(nullptr, "UpFolderCommand", "Up Folder", [this] { ButtonParentDirClick(); });
    AddButton(LeftToolbar, "ButtonParentDir", "Up Folder", up);
    AddButton(LeftToolbar, "ButtonFindLostData", "Find Lost Data", Action("MenuFindLostData"));
    AddButton(LeftToolbar, "ButtonFind", "Find Files", Action("MenuFind"));
    AddButton(LeftToolbar, "ButtonWipe", "Wipe", Action("PopupWipe"));
    AddButton(LeftToolbar, "ButtonSaveTo", "Save", Action("MenuSaveTo"));

    toolbar->setCheckable(true);
    toolbar->setChecked(true);
    statusbar->setCheckable(true);
    statusbar->setChecked(true);
    connect(toolbar, &QAction::toggled, Toolbar1, &QToolBar::setVisible);
    connect(statusbar, &QAction::toggled, statusBar(), &QStatusBar::setVisible);
}

void TMainForm::ConnectTrees() {
    connect(TreeLeftWidget, &QTreeWidget::itemSelectionChanged, this,
            [this] { Guarded("TMainForm.TreeLeftAfterSelectionChange", [this] { TreeLeftAfterSelectionChange(); }); });
    connect(TreeLeftWidget, &QTreeWidget::currentItemChanged, this, [this] { SetFocusedItem(TreeLeftWidget); });
    connect(TreeLeftWidget, &QTreeWidget::itemExpanded, this, [this](QTreeWidgetItem* i) {
        TreeLeftExpanding(i);
        TreeLeftExpandedOrCollapsed(i, true);
    });
    connect(TreeLeftWidget, &QTreeWidget::itemCollapsed, this,
            [this](QTreeWidgetItem* i) { TreeLeftExpandedOrCollapsed(i, false); });
    connect(TreeRightWidget, &QTreeWidget::itemSelectionChanged, this, [this] {
        UpdateCommands();
        UpdateStatusBar();
    });
    connect(TreeRightWidget, &QTreeWidget::currentItemChanged, this, [this] { SetFocusedItem(TreeRightWidget); });
    connect(TreeRightWidget, &QTreeWidget::itemDoubleClicked, this,
            [this] { Guarded("TMainForm.TreeRightDblClick", [this] { TreeRightDblClick(); }); });
    TreeRightWidget->installEventFilter(this);
    connect(TreeRightWidget->header(), &QHeaderView::sectionClicked, this, [this](int Column) {
        Guarded("TMainForm.TreeRightHeaderColumnClick", [this, Column] { TreeRightHeaderColumnClick(Column); });
    });
    for (QTreeWidget* tree : {TreeLeftWidget, TreeRightWidget}) {
        tree->setContextMenuPolicy(Qt::CustomContextMenu);
        connect(tree, &QWidget::customContextMenuRequested, this, [this, tree](const QPoint& At) {
            SetFocusedItem(tree);
            MainMenu("PopupMenuBrowseFile")->popup(tree->viewport()->mapToGlobal(At));
        });
    }
    const auto tryEdit = [this](TQtTreeItem& Row, int Column) {
        TQtTreeView& view = Row.treeWidget() == TreeLeftWidget ? *FTreeLeft : *FTreeRight;
        const auto& s = view.Sections();
        const bool allowed = Row.Data() && (&view == FTreeLeft.get() ? Column == 0
                                                                     : Column >= 0 && size_t(Column) < s.size() &&
                                                                           s[size_t(Column)].Editable);
        Editing = allowed;
        return allowed;
    };
    const auto endEdit = [this](TQtTreeItem& Row, int Column, const std::string& Text) {
        Guarded("TMainForm.TreeEndEditItem", [&] { TreeEndEditItem(Row, Column, Text); });
    };
    FTreeLeft->OnTryEdit = FTreeRight->OnTryEdit = tryEdit;
    // An edit ends for good after the event that closed it (Enter, Escape, a click).
    for (QTreeWidget* tree : {TreeLeftWidget, TreeRightWidget})
        connect(tree->itemDelegate(), &QAbstractItemDelegate::closeEditor, this,
                [this] { QTimer::singleShot(0, this, [this] { Editing = false; }); });
    FTreeLeft->OnEndEdit = FTreeRight->OnEndEdit = endEdit;
}

void TMainForm::LoadImageLists() {
    DebugLog("TMainForm.loadImageLists: Loading imagelists", 2);
    static const char* names[9] = {"file",       "filedel",    "filefound",      "folder", "folderdel",
                                   "folderfound", "folderopen", "folderopendel", "recycle"};
    SmallImages.clear();
    LargeImages.clear();
    for (const char* n : names) {
        QPixmap sm, lg;
        if (OEMIni) {
            sm = LoadBitmap(*OEMIni, QString("sm%1.bmp").arg(n));
            lg = LoadBitmap(*OEMIni, QString("lg%1.bmp").arg(n));
        }
        const auto icon = [](QPixmap P) {
            if (P.isNull()) return QIcon();
            P.setMask(P.createMaskFromColor(QColor(255, 0, 255)));
            return QIcon(P);
        };
        SmallImages.push_back(icon(sm));
        LargeImages.push_back(icon(lg));
    }
}

// ---- creation ----

void TMainForm::FormCreate() {
    const auto step = [](const char* What, const std::function<void()>& Do) {
        try {
            Do();
        } catch (const std::exception& e) {
            DebugLogF(1, "TMainForm.FormCreate: %s EXCEPTION occured %s at address: %p", What, e.what(),
                      static_cast<const void*>(__builtin_return_address(0)));
        }
    };
    // The lists come first and alone, so no later failure leaves them missing.
    FDeviceList = std::make_unique<TDeviceList>();
    FDriveList = std::make_unique<TDriveList>();
    FFileSigDB = std::make_unique<TFileSigDataBase>();
    FOptions = std::make_unique<TOptions>();
    DeviceList = FDeviceList.get();
    DriveList = FDriveList.get();
    FileSigDB = FFileSigDB.get();
    Options = FOptions.get();
    ViewStyle = 2;
    MainForm = this;
    ui::SetMainWindow(this);

    step("images", [this] { LoadImageLists(); });
    step("regResetFile/Options", [this] {
        const std::string flag = ProgramDir() + BrandString("regResetFile", "regreset.ini");
        if (FileExistsW(flag)) {
            if (!RemoveFileW(flag)) {
                DebugLogF(1, "TMainform.Formcreate: Could not remove regResetFile=%s", flag);
                MessageBox(FormatUntrusted(Tr("Could not remove the registry reset flag file after the last software "
                                              "update. Please remove the file %s manually. "),
                                           "Could not remove the registry reset flag file after the last software "
                                           "update. Please remove the file %s manually. ",
                                           flag),
                           Tr("Information"), MB_OK | MB_ICONINFORMATION);
            }
            Options->Save();
        } else {
            Options->Load();
        }
    });
    step("options", [this] { ApplyOptions(); });
    step("log", [] {
        DebugLog(std::string(69, '-'), 1);
        DebugLogF(1, "application started (%s), OEM product: %s", ShortDateText() + " " + LongTimeText(), "");
        DebugLogF(1, "File version %s", FileVersion ? FileVersion->VersionText : std::string());
        DebugLogF(1, "OEM version %s", Brand() ? Brand()->version : std::string());
    });
    Editing = false;
    Activated = false;
    FirstDriveScan = true;
    SetMode(1);
    step("conditions", [this] {
        if (const TOEMSettings* b = Brand()) {
            Action("MenuCondGood")->setChecked(b->defaultMenuCondGood);
            Action("MenuCondFair")->setChecked(b->defaultMenuCondFair);
            Action("MenuCondPoor")->setChecked(b->defaultMenuCondPoor);
            Action("MenuCondUnknown")->setChecked(b->defaultMenuCondUnknown);
        }
        UpdateConditionMask();
    });
    step("file signatures", [this] {
        if (!Brand() || Brand()->filesigdb.empty()) return;
        LoadFileSigDataBase(*FileSigDB, ProgramDir(), Brand()->filesigdb);
    });
    step("languages", [] {
        DebugLog("reading language infos...", 1);
        if (Translation) Translation->ReadLanguageInfos(ProgramDir() + "lif");
        DebugLog("done...", 1);
    });
    step("look", [this] {
        const TOEMSettings* b = Brand();
        if (b && !b->enableWizard && !b->enablePROWelcomeDialog && !b->enableSTDWelcomeDialog) {
            Action("ButtonWizard")->setVisible(false);
            Action("MenuLaunchWizard")->setVisible(false);
        }
        if (b && !b->enableFindLostData) {
            Action("ButtonFindLostData")->setVisible(false);
            Action("MenuFindLostData")->setVisible(false);
        }
        Action("MenuEmailrecovery")->setVisible(BrandBool("EnableEmailRecovery", false));
        Action("MenuPrintFileList")->setVisible(BrandBool("ShowPrintFileListMenu", true));
        Action("MenuWebsitelink")->setVisible(BrandBool("ShowMenuWebsitelink", true));
        // The edition has no wizard, welcome dialogs, update or wipe yet in this program.
        Action("MenuRunUpdate")->setVisible(b && b->enableMenuUpdate);
        if (b) {
            static const struct {
                const char* Button;
                bool TOEMSettings::*Key;
            } buttons[] = {{"ButtonParentDir", &TOEMSettings::enableButtonUpFolder},
                           {"ButtonFindLostData", &TOEMSettings::enableButtonFindLostData},
                           {"ButtonFind", &TOEMSettings::enableButtonFindFiles},
                           {"ButtonOpenDrive", &TOEMSettings::enableButtonOpen},
                           {"ButtonHelp", &TOEMSettings::enableButtonHelp},
                           {"ButtonWipe", &TOEMSettings::enableButtonWipe},
                           {"ButtonSaveTo", &TOEMSettings::enableButtonSave},
                           {"ButtonAbout", &TOEMSettings::enableButtonAbout},
                           {"ButtonWizard", &TOEMSettings::enableButtonWizard},
                           {"ButtonExit", &TOEMSettings::enableButtonExit},
                           {"ButtonView", &TOEMSettings::enableButtonView}};
            for (const auto& k : buttons)
                if (!(b->*k.Key)) Action(k.Button)->setVisible(false);
            if (!b->enableButtonWipe) Action("PopupWipe")->setVisible(false);
            if (!b->enableLeftToolbar) {
                for (QAction* a : LeftToolbar->actions()) Toolbar1->addAction(a);
                LeftToolbar->hide();
            }
            TreeRightWidget->setAlternatingRowColors(b->ListViewGridLinesEnabled);
            static const char* const glyphs[][2] = {
                {"ButtonOpenDrive", "buttonopendrive.bmp"}, {"ButtonSaveTo", "buttonsaveto.bmp"},
                {"ButtonFind", "buttonfind.bmp"},           {"ButtonFindLostData", "buttonfindlostdata.bmp"},
                {"ButtonHelp", "buttonhelp.bmp"},           {"ButtonView", "buttonview.bmp"},
                {"ButtonAbout", "buttonAbout.bmp"},         {"ButtonParentDir", "buttonparentdir.bmp"},
                {"ButtonWipe", "buttonwipe.bmp"},           {"ButtonWizard", "buttonwizard.bmp"},
                {"ButtonExit", "buttonexit.bmp"}};
            for (const auto& g : glyphs) {
                QPixmap pixmap = OEMIni ? LoadBitmap(*OEMIni, g[1]) : QPixmap();
                if (pixmap.isNull()) continue;
                pixmap.setMask(pixmap.createMaskFromColor(QColor(255, 0, 255)));
                Action(g[0])->setIcon(QIcon(pixmap));
            }
            if (OEMIni) AssignResource(*OEMIni, "mainbackground.bmp", Image3);
            if (OEMIni && b->showLogoInGUI) AssignResource(*OEMIni, "logosmall.bmp", imageLogo);
            if (OEMIni && b->enableBtnUpdate) {
                AssignResource(*OEMIni, "btnupdate.bmp", imageupdatebuy);
                imageupdatebuy->setVisible(true);
                if (BrandBool("ImageUpdateBuyNoAction", false)) imageupdatebuy->setCursor(Qt::ArrowCursor);
                else imageupdatebuy->setCursor(Qt::PointingHandCursor);
            }
        }
        // Every top-level menu whose items are all hidden is hidden.
        for (QAction* top : menuBar()->actions()) {
            QMenu* m = top->menu();
            if (!m) continue;
            bool any = false;
            for (QAction* a : m->actions()) any = any || (!a->isSeparator() && a->isVisible());
            top->setVisible(any);
        }
    });
    step("size", [this] {
        const TOEMSettings* b = Brand();
        const int w = b && b->startupwidth > 0 ? b->startupwidth : 800;
        const int h = b && b->startupheight > 0 ? b->startupheight : 600;
        if (b && (b->MinWidth > 0 || b->MinHeight > 0)) setMinimumSize(std::max(0, b->MinWidth), std::max(0, b->MinHeight));
        resize(w, h);
        if (BrandBool("MaximizeMainWindow", false)) setWindowState(Qt::WindowMaximized);
    });
    UpdateCaption();
    DebugLog("Exiting TMainForm.Formcreate", 1);
}

void TMainForm::showEvent(QShowEvent* Event) {
    QMainWindow::showEvent(Event);
    if (!Activated) QTimer::singleShot(0, this, [this] { FormActivate(); });
}

bool TMainForm::ChooseLanguage() {
    if (!Translation) return false;
    const int32_t brandDefault = OEMIni ? OEMIni->ReadInteger("main", "defaultlanguagebaseid", 0) : 0;
    // The user's language from the locale ("de_DE.UTF-8"), as a language code.
    const auto systemLanguage = [] {
        const char* l = std::getenv("LC_ALL");
        if (!l || !*l) l = std::getenv("LC_MESSAGES");
        if (!l || !*l) l = std::getenv("LANG");
        return std::string(l ? l : "");
    };
    const auto bySystem = [this, &systemLanguage] {
        const std::string lang = systemLanguage();
        const std::string code = lang.substr(0, lang.find_first_of("_.@"));
        for (int i = 0; i < Translation->LanguageCount(); ++i) {
            TLanguageInfo info;
            if (Translation->GetLanguageInfo(i, info) && !code.empty() && info.actLangAbbrev == code)
                return Translation->SwitchToLanguageByIndex(i);
        }
        return false;
    };
    switch (ChooseLanguageRule(brandDefault, Brand() && Brand()->UseMSUserDefaultLangID,
                               Options ? Options->LanguageBaseID : 0, Translation->LanguageCount())) {
        case TLanguageRule::BrandDefault: return Translation->SwitchToLanguage(brandDefault);
        case TLanguageRule::SystemLanguage:
            DebugLogF(1, "Setting language via oemconfig UseMSUserDefaultLangID, system language %s",
                      systemLanguage());
            return bySystem();
        case TLanguageRule::SavedOption:
            DebugLogF(1, "Setting language via registry languagebaseid=%d", Options->LanguageBaseID);
            return Translation->SwitchToLanguage(Options->LanguageBaseID);
        case TLanguageRule::Dialog: {
            DebugLog("Setting language via user selection dialog", 1);
            int index = -1;
            if (ExecuteLanguageDialog && ExecuteLanguageDialog(index))
                return Translation->SwitchToLanguageByIndex(index);
            DebugLogF(1, "Setting language via system language id=%s", systemLanguage());
            return bySystem();
        }
        case TLanguageRule::FirstFile: break;
    }
    DebugLog("Only one language file found. Setting as default language...", 1);
    return Translation->SwitchToLanguageByIndex(0);
}

TLanguageRule ChooseLanguageRule(int32_t BrandDefaultBaseID, bool UseSystemLanguage, int32_t SavedBaseID,
                                 int LanguageCount) {
    if (BrandDefaultBaseID > 0) return TLanguageRule::BrandDefault;
    if (UseSystemLanguage) return TLanguageRule::SystemLanguage;
    if (SavedBaseID != 0) return TLanguageRule::SavedOption;
    if (LanguageCount > 1) return TLanguageRule::Dialog;
    return TLanguageRule::FirstFile;
}

void TMainForm::FormActivate() {
    if (Activated) return;
    DebugLogTime(">READY", 1);
    DebugLog(std::string(69, '-'), 1);
    DebugLog("", 1);
    Activated = true;
    raise();
    DebugLog("Select language...", 1);
    StatusPanels[0]->setText("Setting language...");
    const bool set = ChooseLanguage();
    if (Translation) {
        DebugLogF(1, set ? "Language setting successful, selected: %s, id=%d" : "Language setting failed, selected: %s, id=%d",
                  Translation->CurrentLanguage.dname, Translation->CurrentBaseID);
        if (set && Options) Options->LanguageBaseID = Translation->CurrentBaseID;
    }
    if (Options) Options->Save();
    if (set && Translation) {
        if (!Translation->CurrentLanguage.enableWizard) {
            Action("ButtonWizard")->setVisible(false);
            Action("MenuLaunchWizard")->setVisible(false);
        }
        if (!Translation->CurrentLanguage.enableHelp) {
            Action("ButtonHelp")->setVisible(false);
            Action("MenuHelpTopics")->setVisible(false);
        }
        TranslateWidgets(*Translation, *this);
        for (QWidget* w : OtherForms)
            if (w) TranslateWidgets(*Translation, *w);
    }
    ElHeader2->setText(Q(FormatUntrusted(Tr("Content of '%s'"), "Content of '%s'", std::string())));
    StatusPanels[0]->clear();
    if (OemLib) {
        try {
            if (OemLib->RunAfterLanguageIsSet() == -1) {
                close();
                return;
            }
        } catch (const std::exception& e) {
            DebugLogF(1, "TMainForm.FormActivate: EXCEPTION occured %s at address: %p", e.what(),
                      static_cast<const void*>(__builtin_return_address(0)));
        }
    }
    UpdateCaption();
    DebugLogF(1, "translated OEM productname: %s", CaptionText);
    if (StartDialogs && (!Translation || Translation->CurrentLanguage.enableWizard) &&
        !(Options && Options->SkipWizardOnStart))
        StartDialogs(true);
}

void TMainForm::UpdateCaption() {
    const TOEMSettings* b = Brand();
    std::string name = b ? b->productnamelong : std::string("recovery");
    std::string additional = b ? b->productadditional : std::string();
    if (b && b->TranslateCaption) {
        name = TranslateText(name);
        additional = TranslateText(additional);
    }
    const std::string version = b && b->showVersionInTitleBar ? b->version : std::string();
    CaptionText = name + " " + version;
    if (!additional.empty()) CaptionText += " - " + additional;
    if (b && b->showBuildInTitleBar) CaptionText += " (" + b->build + ")";
    setWindowTitle(currDrv ? Q(currDrv->GetDisplayName() + " - " + CaptionText) : Q(CaptionText));
}

void TMainForm::closeEvent(QCloseEvent* Event) {
    if (BrandBool("ShowShutdownDialog", false) && ExecuteExitDialog && !ExecuteExitDialog()) {
        Event->ignore();
        return;
    }
    DebugLogF(1, "application closed (%s)", ShortDateText() + " " + LongTimeText());
    Event->accept();
}

void TMainForm::keyPressEvent(QKeyEvent* Event) { QMainWindow::keyPressEvent(Event); }

void TMainForm::resizeEvent(QResizeEvent* Event) {
    QMainWindow::resizeEvent(Event);
    // The folder tree takes a quarter of the window's width.
    if (FSplitter) FSplitter->setSizes({width() / 4, width() - width() / 4});
}

bool TMainForm::eventFilter(QObject* Watched, QEvent* Event) {
    if (Event->type() == QEvent::MouseButtonPress) {
        if (Watched == imageLogo) {
            Guarded("TMainForm.ImageLogoClick", [this] { ImageLogoClick(); });
            return true;
        }
        if (Watched == imageupdatebuy) {
            if (OemLib && !BrandBool("ImageUpdateBuyNoAction", false)) OemLib->RunUpdate();
            return true;
        }
    }
    // Keys of an in-place editor (its Enter among them, which travels on to the
    // list) never open or leave anything.
    if (Watched == TreeRightWidget && Event->type() == QEvent::KeyPress && !Editing) {
        const int key = static_cast<QKeyEvent*>(Event)->key();
        if (key == Qt::Key_Return || key == Qt::Key_Enter) {
            Guarded("TMainForm.TreeRightKeyDown", [this] { TreeRightDblClick(); });
            return true;
        }
        if (key == Qt::Key_Backspace) {
            ButtonParentDirClick();
            return true;
        }
    }
    return QMainWindow::eventFilter(Watched, Event);
}

// ---- modes and commands ----

void TMainForm::Enable(const char* Name, bool Value) {
    if (QAction* a = Action(Name)) a->setEnabled(Value);
}

void TMainForm::SetMode(int AMode) {
    Mode = AMode;
    // Every item below the top level, except in the Help, View and Arrange menus.
    std::vector<QMenu*> menus = {MainMenu("MenuObject"), MainMenu("MenuEdit"), MainMenu("MenuInfo"),
                                 MainMenu("MenuTools")};
    for (size_t i = 0; i < menus.size(); ++i)
        for (QAction* a : menus[i]->actions()) {
            if (a->menu()) menus.push_back(a->menu());
            if (!a->isSeparator()) a->setEnabled(false);
        }
    for (const char* n : {"MenuExit", "MenuOpenDrive", "MenuOpenImage", "MenuOptions", "MenuSystemInfo",
                          "ButtonOpenDrive", "ButtonHelp"})
        Enable(n, true);
    MainMenu("MenuViewAs")->menuAction()->setEnabled(true);
    static const char* const driveCommands[] = {"MenuSelectAll", "MenuInvertSelection", "MenuFindLostData",
                                                "MenuDriveInfo", "MenuFind",           "MenuSaveFileList",
                                                "MenuPrintFileList"};
    if (Mode == 1) {
        Notebook1->setCurrentWidget(DummyPage);
        for (const char* n : {"ButtonFind", "ButtonSaveTo", "ButtonParentDir", "ButtonWipe", "ButtonFindLostData",
                              "ButtonView", "PopupWipe"})
            Enable(n, false);
        for (const char* n : driveCommands) Enable(n, false);
        setWindowTitle(Q(CaptionText));
    } else if (Mode == 2) {
        Notebook1->setCurrentWidget(BrowserPage);
        for (const char* n : driveCommands) Enable(n, true);
        Enable("ButtonFind", true);
        Enable("ButtonFindLostData", true);
    }
}

void TMainForm::UpdateCommands() {
    static const char* const selectionCommands[] = {
        "PopupSaveTo",   "PopupSaveAndView", "PopupViewAsText", "PopupViewAsHex", "PopupView",
        "PopupProperties", "PopupRename",    "PopupWipe",       "ButtonSaveTo",   "ButtonView",
        "ButtonWipe",    "MenuSaveTo",       "MenuRename",      "MenuProperties", "MenuViewAsHex",
        "MenuViewAsText", "MenuViewAsFile",  "MenuSaveAndView"};
    for (const char* n : selectionCommands) Enable(n, false);
    const bool leftSelection = !TreeLeftWidget->selectedItems().isEmpty();
    const bool rightSelection = !TreeRightWidget->selectedItems().isEmpty();
    Enable("ButtonParentDir", false);
    if (SaveSelectionChanged) SaveSelectionChanged(leftSelection || rightSelection);
    if (!leftSelection && !rightSelection) return;
    for (const char* n : {"PopupSaveTo", "ButtonSaveTo", "ButtonView", "MenuSaveTo", "PopupWipe"}) Enable(n, true);
    Enable("ButtonWipe", !(CurrentDevice && CurrentDevice->DeviceType == 5));
    if (leftSelection) {
        QTreeWidgetItem* focused = TreeLeftWidget->currentItem();
        Enable("ButtonParentDir", focused && focused->parent());
    }
    if (FocusedItem && FocusedItem->treeWidget() && FocusedItem->treeWidget()->selectedItems().size() == 1) {
        for (const char* n : {"MenuProperties", "MenuRename", "PopupProperties", "PopupRename"}) Enable(n, true);
        if (FocusedItem->Data() && FocusedItem->Data()->AsFile())
            for (const char* n : {"MenuViewAsFile", "MenuViewAsText", "MenuViewAsHex", "MenuSaveAndView", "PopupView",
                                  "PopupViewAsText", "PopupViewAsHex", "PopupSaveAndView"})
                Enable(n, true);
    }
}

void TMainForm::SetFocusedItem(QTreeWidget* Tree) {
    FocusedItem = TQtTreeView::ItemOf(Tree->currentItem());
    if (FocusedItem && Tree->selectedItems().size() == 1) Tree->scrollToItem(FocusedItem);
    UpdateCommands();
    UpdateStatusBar();
}

void TMainForm::UpdateStatusBar() {
    if (FTreeLeft->InUpdate() || FTreeRight->InUpdate()) return;
    const auto selected = FTreeRight->SelectedRows();
    if (!selected.empty()) {
        uint64_t count = 0, bytes = 0;
        for (TTreeNode* r : selected) {
            if (!r->Data()) continue;
            ++count;
            if (TCustomFile* f = r->Data()->AsFile()) bytes += f->Size;
        }
        StatusPanels[0]->setText(Q(Format(Tr("%d Object(s) selected"), count)));
        StatusPanels[1]->setText(Q(Format("%d KB", bytes / 1024)));
        return;
    }
    TCustomDirectory* folder = SelectedFolder();
    if (!folder) return;
    ElHeader2->setText(Q(FormatUntrusted(Tr("Content of '%s'"), "Content of '%s'",
                                         ShortenPath(folder->GetPath() + "\\" + folder->GetName(), 15))));
    uint64_t bytes = 0;
    if (folder->Children)
        for (auto& c : *folder->Children)
            if (TCustomFile* f = c->AsFile()) bytes += f->Size;
    StatusPanels[0]->setText(Q(Format(Tr("%d Object(s)"), TreeRightWidget->topLevelItemCount())));
    StatusPanels[1]->setText(Q(Format("%d KB", bytes / 1024)));
}

void TMainForm::TimerTick() {
    const struct mallinfo2 m = mallinfo2();
    const uint64_t bytes = m.uordblks + m.hblkhd;
    StatusPanels[2]->setText(Q(Format(Tr("Memory usage: %D Bytes") + " / %d MB", bytes, bytes / 1048576)));
}

// ---- drives ----

void TMainForm::CloseDrive() {
    ClearTrees();
    currDrv = nullptr;
    CurrentDevice = nullptr;
    RootNode = DeletedNode = LostNode = OtherLostNode = SearchedNode = nullptr;
}

void TMainForm::ClearDriveLists() {
    CloseDrive();
    SetMode(1);
    if (DriveList) DriveList->Clear();
    if (DeviceList) DeviceList->Clear();
}

bool TMainForm::ScanDevicesAndDrives() {
    ClearDriveLists();
    if (StatusDialog) {
        StatusDialog->Start(Tr("Scanning devices"), "", Tr("Please wait..."), "", "", false, false, false);
        StatusDialog->Show();
    }
    ProcessMessages();
    DeviceList->DetectDevices(StatusDialog != nullptr);
    bool cancelled = StatusDialog && StatusDialog->Cancelled;
    if (!cancelled) {
        for (int i = 0; i < DeviceList->Count(); ++i) {
            TDevice* d = DeviceList->Items(i);
            if (StatusDialog) {
                StatusDialog->SetTexts(Tr("Scanning drives"),
                                       FormatUntrusted(Tr("On device: %s"), "On device: %s", d->Name), "", "", "");
            }
            ProcessMessages();
            if (StatusDialog && StatusDialog->Cancelled) {
                cancelled = true;
                break;
            }
            if (d->AutoDetectDrives) DriveList->DetectDrives(d);
        }
        DriveList->dump();
    }
    if (StatusDialog) StatusDialog->Close();
    return !cancelled;
}

void TMainForm::MenuDriveClick() {
    DebugLog("User selected: Open Drive", 1);
    if (FirstDriveScan) {
        FirstDriveScan = false;
        if (!ScanDevicesAndDrives()) {
            raise();
            setEnabled(true);
            return;
        }
    }
    if (ExecuteDriveDialog) {
        setEnabled(false);
        ExecuteDriveDialog(true);
        return;
    }
    // Without the drive selection dialog: the drives of the list in a plain choice.
    QDialog dialog;
    dialog.setObjectName("DriveChoice");
    dialog.setWindowTitle(Q(Tr("Select drive")));
    auto* list = new QListWidget(&dialog);
    list->setObjectName("DriveChoiceList");
    for (int i = 0; i < DriveList->Count(); ++i) {
        TCustomDrive* d = DriveList->Items(i);
        const int device = DeviceList->IndexOf(d->Device);
        auto* item = new QListWidgetItem(
            Q(FormatUntrusted(Tr("%s   on %s"), "%s   on %s", d->GetDisplayName(),
                              device >= 0 ? DeviceList->GetDeviceDescription(device, true) : std::string())));
        item->setData(Qt::UserRole, i);
        list->addItem(item);
    }
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, &dialog);
    buttons->button(QDialogButtonBox::Ok)->setObjectName("ButtonOK");
    buttons->button(QDialogButtonBox::Cancel)->setObjectName("ButtonCancel");
    QObject::connect(buttons, &QDialogButtonBox::accepted, &dialog, &QDialog::accept);
    QObject::connect(buttons, &QDialogButtonBox::rejected, &dialog, &QDialog::reject);
    QObject::connect(list, &QListWidget::itemDoubleClicked, &dialog, &QDialog::accept);
    auto* layout = new QVBoxLayout(&dialog);
    layout->addWidget(list);
    layout->addWidget(buttons);
    ui::PrepareDialogWindow(dialog);
    if (ui::Ui().RunModal(dialog) != ui::mrOk || !list->currentItem()) return;
    const int index = list->currentItem()->data(Qt::UserRole).toInt();
    if (index < 0 || index >= DriveList->Count()) return;
    TakeDriveFATOptions(DriveList->Items(index));
    OpenSelectedDrive(DriveList->Items(index));
}

void TMainForm::TakeDriveFATOptions(TCustomDrive* Drive) {
    if (!Options) return;
    auto* fat = dynamic_cast<TFATdrive*>(Drive);
    Options->hasFAT = fat != nullptr;
    if (!fat) return;
    Options->useFAT = fat->UseFAT;
    Options->numFATs = fat->Boot.BPB_NumFATs();
}

void TMainForm::MenuOpenImageClick() {
    DebugLog("User selected: Open image file", 1);
    std::string fileName;
    if (AskImageFileName(fileName)) OpenImageFile(fileName);
}

bool TMainForm::OpenImageFile(const std::string& FileName, bool Ask) {
    auto device = std::make_unique<TImageFileDevice>();
    if (!Ask) {
        device->BytesPerSec = 512;
        uint8_t head[512] = {};
        if (device->OpenImageFile(FileName) && device->ReadRaw(1, head, 0) &&
            !(head[0] == 0xEB || head[0] == 0xE9))
            device->InfoFlags |= 1;
    }
    if (!device->OpenImageFile(FileName)) {
        MessageBox(FormatUntrusted(Tr("Cannot open image file %s"), "Cannot open image file %s", FileName), "",
                   MB_OK | MB_ICONERROR);
        return false;
    }
    TDevice* added = DeviceList->Add(std::move(device));
    DriveList->DetectDrives(added);
    for (int i = 0; i < DriveList->Count(); ++i)
        if (DriveList->Items(i)->Device == added) {
            TakeDriveFATOptions(DriveList->Items(i));
            OpenSelectedDrive(DriveList->Items(i));
            return true;
        }
    MessageBox(FormatUntrusted(Tr("No drive found on %s"), "No drive found on %s", FileName), "",
               MB_OK | MB_ICONERROR);
    return false;
}

void TMainForm::OpenSelectedDrive(TCustomDrive* Drive) {
    CloseDrive();
    if (!Drive) return;
    currDrv = Drive;
    CurrentDevice = Drive->Device;
    if (auto* fat = dynamic_cast<TFATdrive*>(Drive)) {
        fat->UseFAT = Options->useFAT;
        fat->SkipBadClus = Options->skipBadClus ? 1 : 0;
    } else if (auto* ntfs = dynamic_cast<TNTFSdrive*>(Drive)) {
        ntfs->SkipBadClus = Options->skipBadClus ? 1 : 0;
    }
    ElHeader1->setText(Q(Tr("Folders")));
    DebugLogF(1, "==> drive selected: %s, PartOfs: %d, PartSectors: %d, device: %s", Drive->Name, Drive->PartOfs,
              Drive->PartSectors, CurrentDevice ? CurrentDevice->Name : std::string());
    setWindowTitle(Q(Drive->GetDisplayName() + " - " + CaptionText));
    SetMode(2);
    DebugLogTime("Building tree", 1);
    LoadTree();
    raise();
    activateWindow();
    if (DriveOpened) DriveOpened();
}

// ---- trees ----

void TMainForm::ClearTrees() {
    FocusedItem = nullptr;
    TreeRightWidget->clear();
    TreeLeftWidget->clear();
    TreeLeftWidget->setCurrentItem(nullptr);
}

void TMainForm::LoadTree() {
    TBusy busy(this);
    if (currDrv) {
        ClearTrees();
        AddDriveToTreeLeft();
        if (RootNode) {
            auto* root = static_cast<TQtTreeItem*>(RootNode);
            TreeLeftWidget->setCurrentItem(root);
            TreeLeftWidget->scrollToItem(root);
        }
        if (TCustomDirectory* f = SelectedFolder()) FillContentList(f);
        UpdateStatusBar();
    }
}

void TMainForm::AddDriveToTreeLeft() {
    TreeRightWidget->clear();
    FocusedItem = nullptr;
    SortColumn = 0;
    SortAscending = true;
    DebugLog("TMainForm.AddDriveToTreeLeft: currDrv.AddTreeHeaderSections", 1);
    FTreeRight->ClearSections();
    currDrv->AddTreeHeaderSections(*FTreeRight);
    TreeRightWidget->header()->setSortIndicator(0, Qt::AscendingOrder);
    TreeRightWidget->header()->show();
    TreeLeftWidget->clear();
    if (StatusDialog) {
        StatusDialog->Start(Tr("Retrieving existing files & directories"), "", Tr("Please wait..."), "", "", true,
                            false, false);
        StatusDialog->Show();
    }
    ProcessMessages();
    DebugLog("TMainForm.AddDriveToTreeLeft: currDrv.AddDriveToTreeLeft", 1);
    ChildFilter = {0, 1, 0};
    {
        // The expansion handler must not read folders while the drive builds its nodes.
        const bool was = Expanding;
        Expanding = true;
        currDrv->AddDriveToTreeLeft();
        for (TTreeNode* n : {RootNode, DeletedNode, LostNode, OtherLostNode, SearchedNode})
            if (n) n->Collapse();
        Expanding = was;
    }
    if (StatusDialog) StatusDialog->Close();
    if (QTreeWidgetItem* first = TreeLeftWidget->topLevelItem(0)) {
        TreeLeftWidget->setCurrentItem(first);
        TreeLeftWidget->scrollToItem(first);
    }
}

TCustomDirectory* TMainForm::SelectedFolder() const {
    TTreeNode* n = FTreeLeft->Selected();
    return n && n->Data() ? n->Data()->AsDirectory() : nullptr;
}

void TMainForm::SetFilterDeletedFor(TTreeNode* Node) {
    ChildFilter.FilterDeleted = 0;
    for (TTreeNode* n = Node; n; n = n->GetParent())
        if (n == DeletedNode) ChildFilter.FilterDeleted = 1;
}

void TMainForm::FillContentList(TCustomDirectory* Folder) {
    if (!Folder) return;
    if (!Folder->ChildrenRead()) {
        ChildFilter = {0, 1, 0};
        if (Folder->IsInDeletedBranch()) ChildFilter.FilterDeleted = 1;
        Folder->ReadChildren();
    }
    TBulkUpdate update(*FTreeRight);
    FocusedItem = TQtTreeView::ItemOf(TreeLeftWidget->currentItem());
    TreeRightWidget->clear();
    if (Folder->ChildCount() > 0) {
        Folder->Sort(SortAscending, SortColumn);
        for (auto& c : *Folder->Children) c->UpdateTreeItem(*FTreeRight->AddRow());
        ConditionFilter();
    }
}

void TMainForm::TreeLeftAfterSelectionChange() {
    const auto selected = TreeLeftWidget->selectedItems();
    if (selected.size() == 1) TreeLeftWidget->scrollToItem(selected.front());
    if (FillingContentList == 0) {
        struct TCount {
            int& N;
            explicit TCount(int& Counter) : N(Counter) { ++N; }
            ~TCount() { --N; }
        } guard(FillingContentList);
        if (selected.size() != 1) {
            TreeRightWidget->clear();
            FocusedItem = TQtTreeView::ItemOf(TreeLeftWidget->currentItem());
        } else if (TCustomDirectory* f = SelectedFolder()) {
            TBusy busy;
            SetFilterDeletedFor(FTreeLeft->Selected());
            FillContentList(f);
        }
    }
    UpdateCommands();
    UpdateStatusBar();
}

void TMainForm::TreeLeftExpanding(QTreeWidgetItem* Item) {
    TQtTreeItem* node = TQtTreeView::ItemOf(Item);
    if (Expanding || !node || !node->Data() || !node->Data()->AsDirectory()) return;
    Expanding = true;
    try {
        SetFilterDeletedFor(node);
        TBusy busy(this);
        TBulkUpdate update(*FTreeLeft);
        node->Data()->AsDirectory()->PopulateTreeNode(*FTreeLeft, node, true);
    } catch (const std::exception& e) {
        DebugLogTimeF(1, "TTreeLeftExpanding: EXCEPTION occured %s at address: %p", e.what(),
                      static_cast<const void*>(__builtin_return_address(0)));
        node->setExpanded(false);
    }
    Expanding = false;
}

void TMainForm::TreeLeftExpandedOrCollapsed(QTreeWidgetItem* Item, bool Expanded) {
    TQtTreeItem* node = TQtTreeView::ItemOf(Item);
    if (!node || (Options && Options->UseSystemIcons)) return;
    if (node == DeletedNode || node == LostNode || node == OtherLostNode || node == SearchedNode || node == RootNode)
        return;
    if (!node->Data() || !node->Data()->AsDirectory()) return;
    const bool deleted = node->Data()->IsDeleted();
    if (Expanded) {
        if (node->childCount() > 0) node->SetImageIndex(deleted ? iiFolderOpenDeleted : iiFolderOpen);
    } else {
        node->SetImageIndex(deleted ? iiFolderDeleted : iiFolder);
    }
}

void TMainForm::SelectFolderNode(TTreeNode* Node) {
    auto* item = dynamic_cast<TQtTreeItem*>(Node);
    if (!item) return;
    TreeLeftWidget->setCurrentItem(item);
    TreeLeftWidget->scrollToItem(item);
}

void TMainForm::ButtonParentDirClick() {
    const auto selected = TreeLeftWidget->selectedItems();
    if (selected.size() != 1 || !selected.front()->parent()) return;
    SelectFolderNode(TQtTreeView::ItemOf(selected.front()->parent()));
    TreeRightWidget->setFocus();
}

void TMainForm::TreeRightDblClick() {
    TQtTreeItem* row = TQtTreeView::ItemOf(TreeRightWidget->currentItem());
    if (!row || !row->Data()) return;
    if (TCustomDirectory* folder = row->Data()->AsDirectory()) {
        TQtTreeItem* node = TQtTreeView::ItemOf(TreeLeftWidget->currentItem());
        if (!node) return;
        node->setExpanded(true);
        for (int i = 0; i < node->childCount(); ++i) {
            TQtTreeItem* child = TQtTreeView::ItemOf(node->child(i));
            if (child && child->Data() == folder) {
                SelectFolderNode(child);
                TreeRightWidget->setFocus();
                if (TreeRightWidget->topLevelItemCount() > 0)
                    TreeRightWidget->setCurrentItem(TreeRightWidget->topLevelItem(0));
                return;
            }
        }
    } else if (row->Data()->AsFile()) {
        MenuViewAsFileClick();
    }
}

void TMainForm::SortBy(int Column, bool Ascending) {
    SortColumn = Column;
    SortAscending = Ascending;
    Resort();
}

void TMainForm::TreeRightHeaderColumnClick(int Column) {
    TBusy busy;
    SortAscending = Column == SortColumn ? !SortAscending : true;
    SortColumn = Column;
    TreeRightWidget->header()->setSortIndicator(Column, SortAscending ? Qt::AscendingOrder : Qt::DescendingOrder);
    Resort();
}

void TMainForm::Resort() {
    TCustomDirectory* folder = SelectedFolder();
    if (!folder || !folder->ChildrenRead()) return;
    SetFilterDeletedFor(FTreeLeft->Selected());
    FillContentList(folder);
}

void TMainForm::UpdateConditionMask() {
    ConditionMask = (Action("MenuCondGood")->isChecked() ? cndGood : 0) |
                    (Action("MenuCondFair")->isChecked() ? cndFair : 0) |
                    (Action("MenuCondPoor")->isChecked() ? cndPoor : 0) |
                    (Action("MenuCondUnknown")->isChecked() ? cndUnknown : 0);
}

void TMainForm::ConditionFilter() {
    {
        TBulkUpdate update(*FTreeRight);
        const QSignalBlocker quiet(TreeRightWidget);
        for (int i = 0; i < TreeRightWidget->topLevelItemCount(); ++i) {
            TQtTreeItem* row = TQtTreeView::ItemOf(TreeRightWidget->topLevelItem(i));
            if (!row || !row->Data()) continue;
            if (TCustomFile* f = row->Data()->AsFile()) {
                row->setHidden((f->Condition & uint32_t(ConditionMask)) == 0);
            }
        }
        // A hidden row never stays selected, so no command acts on it unseen.
        if (!TreeRightWidget->selectionModel()->selection().isEmpty())
            SelectRows(*TreeRightWidget, [](QTreeWidgetItem& Row) { return Row.isSelected() && !Row.isHidden(); });
    }
    UpdateCommands();
    UpdateStatusBar();
}

void TMainForm::SetViewStyle(int Style) {
    const bool large = Style == 1;
    FTreeLeft->SetImages(&SmallImages);
    FTreeRight->SetImages(large ? &LargeImages : &SmallImages);
    TreeRightWidget->setIconSize(large ? QSize(32, 32) : QSize(16, 16));
    TreeRightWidget->setStyleSheet(large ? "QTreeView::item { height: 36px; }" : "QTreeView::item { height: 19px; }");
    TreeLeftWidget->setIconSize(QSize(16, 16));
    if (QAction* a = Action("MenuLargeIcons")) a->setChecked(large);
    if (QAction* a = Action("MenuSmallIcons")) a->setChecked(!large);
    ViewStyle = Style;
    for (int i = 0; i < TreeRightWidget->topLevelItemCount(); ++i)
        if (TQtTreeItem* row = TQtTreeView::ItemOf(TreeRightWidget->topLevelItem(i)))
            row->SetImageIndex(row->ImageIndex());
}

void TMainForm::ApplyOptions() {
    if (!Options) return;
    QFont font = TreeRightWidget->font();
    if (!Options->FileListFont.Name.empty()) font.setFamily(Q(Options->FileListFont.Name));
    if (Options->FileListFont.Size > 0 && Options->FileListFont.Size < 72) font.setPointSize(Options->FileListFont.Size);
    TreeLeftWidget->setFont(font);
    TreeRightWidget->setFont(font);
    SetViewStyle(ViewStyle);
    CacheEnabled = Options->EnableCache;
    if (LDiskIO) LDiskIO->UseINT25 = Options->UseINT25 ? 1 : 0;
    if (PDiskIO) {
        PDiskIO->UseINT13 = Options->UseINT13 ? 1 : 0;
        PDiskIO->UseINT13Ext = Options->UseINT13Ext ? 1 : 0;
    }
}

bool TMainForm::RenameItem(TCustomItem& Item, const std::string& NewName) {
    const std::string old = Item.GetName();
    if (!ValidItemName(NewName)) {
        Inform(FormatUntrusted(Tr("%s cannot be renamed: the name is not valid. Please choose another name."),
                               "%s cannot be renamed: the name is not valid. Please choose another name.", old));
        return false;
    }
    if (Item.Parent && Item.Parent->Children) {
        for (auto& c : *Item.Parent->Children) {
            if (c->GetName() == NewName) {
                Inform(FormatUntrusted(Tr("%s cannot be renamed: an item with this name already exists. Please "
                                          "choose another name."),
                                       "%s cannot be renamed: an item with this name already exists. Please choose "
                                       "another name.",
                                       old));
                return false;
            }
        }
    }
    return Item.Rename(NewName);
}

void TMainForm::TreeEndEditItem(TQtTreeItem& Row, int Column, const std::string& Text) {
    TCustomItem* item = Row.Data();
    if (!item) return;
    if (Column == 0) {
        if (RenameItem(*item, Text)) Row.SetText(item->GetName());
    } else if (Row.treeWidget() == TreeRightWidget) {
        uint64_t v = 0;
        bool ok = true;
        TCustomFile* file = item->AsFile();
        if (Column == 1 && file) {
            ok = ParseCellNumber(Text, std::numeric_limits<uint64_t>::max(), v);
            if (ok) file->SetSize(v);
        } else if (Column == 3) {
            if (auto* f = dynamic_cast<TFATFile*>(item)) {
                ok = ParseCellNumber(Text, std::numeric_limits<uint32_t>::max(), v);
                if (ok) f->FirstCluster = uint32_t(v);
            } else if (auto* d = dynamic_cast<TFATDirectory*>(item)) {
                ok = ParseCellNumber(Text, std::numeric_limits<uint32_t>::max(), v);
                if (ok) d->FirstCluster = uint32_t(v);
            } else if (auto* nf = dynamic_cast<TNTFSFile*>(item)) {
                ok = ParseCellNumber(Text, std::numeric_limits<uint64_t>::max(), v);
                if (ok) nf->MFTfileRef = v;
            } else if (auto* nd = dynamic_cast<TNTFSDirectory*>(item)) {
                ok = ParseCellNumber(Text, std::numeric_limits<uint64_t>::max(), v);
                if (ok) nd->MFTfileRef = v;
            }
        }
        if (!ok) DebugLogF(1, "TMainForm.TreeEndEditItem: '%s' is no value for column %d", Text, Column);
    }
    // The row shows the item as it now is (the old values after a refused edit).
    if (Row.treeWidget() == TreeRightWidget) item->UpdateTreeItem(Row);
    else Row.SetText(item->GetName());
}

// ---- commands ----

TCustomFile* TMainForm::FocusedFile() const {
    return FocusedItem && FocusedItem->Data() ? FocusedItem->Data()->AsFile() : nullptr;
}

void TMainForm::MenuSaveToClick() {
    DebugLog("User selected: Save to", 1);
    SaveData();
}

void TMainForm::SaveData() {
    try {
        if (!FocusedItem || !FocusedItem->Data() || !FocusedItem->Data()->Drive) return;
        TQtTreeView& tree = FocusedItem->treeWidget() == TreeLeftWidget ? *FTreeLeft : *FTreeRight;
        FocusedItem->Data()->Drive->SaveTreeItems(tree);
    } catch (const std::exception& e) {
        DebugLogF(1, "TMainForm.SaveData: EXCEPTION occured %s at address: %p", e.what(),
                  static_cast<const void*>(__builtin_return_address(0)));
    }
}

void TMainForm::MenuSaveAndViewClick() {
    DebugLog("User selected: Save and View", 1);
    TCustomFile* file = FocusedFile();
    if (!file || !file->Drive) return;
    if (!file->Drive->SelectSaveDirectory(file, file->Size)) return;
    file->Drive->SaveAndExecute(*file, IncludeTrailingBackslashW(SaveContext.TargetRoot));
}

bool TMainForm::AskLargeFile(uint64_t Size) {
    if (Size <= kViewSizeLimit) return true;
    return MessageBox(Format(Tr("File size exceeds %d Bytes. Continue anyway?"), kViewSizeLimit), "",
                      MB_YESNO | MB_ICONQUESTION) == IDYES;
}

void TMainForm::ShowStream(TCustomFile& File, bool AsHex) {
    std::unique_ptr<TStream> stream = File.CreateStream(false);
    if (!stream) return;
    if (!AsHex && !AskLargeFile(stream->Size())) return;
    QDialog dialog;
    dialog.setObjectName(AsHex ? "HexViewer" : "TextViewer");
    dialog.setWindowTitle(Q(File.GetName()));
    auto* layout = new QVBoxLayout(&dialog);
    THexDump* hex = nullptr;
    if (AsHex) {
        hex = new THexDump(&dialog);
        hex->SetStream(stream.get());
        layout->addWidget(hex);
    } else {
        auto* text = new QPlainTextEdit(&dialog);
        text->setReadOnly(true);
        std::string bytes(size_t(std::min<uint64_t>(stream->Size(), kViewSizeLimit * 4)), '\0');
        // The file's own size is a claim of the medium: at most what was read is kept.
        const int64_t got = bytes.empty() ? 0 : stream->Read(bytes.data(), int64_t(bytes.size()));
        bytes.resize(got > 0 ? std::min(size_t(got), bytes.size()) : 0);
        text->setPlainText(QString::fromUtf8(bytes.data(), qsizetype(bytes.size())));
        layout->addWidget(text);
    }
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Close, &dialog);
    QObject::connect(buttons, &QDialogButtonBox::rejected, &dialog, &QDialog::reject);
    layout->addWidget(buttons);
    dialog.resize(700, 500);
    ui::PrepareDialogWindow(dialog);
    ui::Ui().RunModal(dialog);
    if (hex) hex->SetStream(nullptr);
}

void TMainForm::MenuViewAsTextClick() {
    DebugLog("User selected: View as Text", 1);
    if (TCustomFile* f = FocusedFile()) ShowStream(*f, false);
}

void TMainForm::MenuViewAsHexClick() {
    DebugLog("User selected: View as Hex", 1);
    if (TCustomFile* f = FocusedFile()) ShowStream(*f, true);
}

void TMainForm::MenuViewAsFileClick() {
    DebugLog("TMainForm.MenuViewAsFileClick: user selected - view as File", 1);
    TCustomFile* file = FocusedFile();
    if (!file) return;
    if (!(IsMailFile(file->GetName()) && BrandBool("EnableEmailRecovery", false))) {
        if (!AskLargeFile(file->Size)) return;
        if (std::unique_ptr<TStream> stream = file->CreateStream(false)) {
            TViewerDialog viewer;
            if (viewer.View(*stream, file->GetName())) return;
        }
    }
    ButtonViewClick();
}

void TMainForm::ButtonViewClick() {
    DebugLog("User selected: Button View", 1);
    const auto rows = FTreeRight->SelectedRows();
    if (rows.size() != 1 || !rows.front()->Data()) return;
    TCustomFile* file = rows.front()->Data()->AsFile();
    if (!file || !file->Drive) return;
    // Into the run's private temporary folder, never a shared one.
    file->Drive->SaveAndView(*file);
}

void TMainForm::MenuRenameClick() {
    if (!FocusedItem) return;
    DebugLogF(1, "TMainForm.MenuRenameClick: Renaming %s", FocusedItem->Text());
    FocusedItem->treeWidget()->editItem(FocusedItem, 0);
}

void TMainForm::MenuSelectAllClick() {
    {
        TBusy busy(this);
        TBulkUpdate update(*FTreeRight);
        // One update of the commands afterwards, not one per row.
        const QSignalBlocker quiet(TreeRightWidget);
        SelectRows(*TreeRightWidget, [](QTreeWidgetItem& Row) { return !Row.isHidden(); });
    }
    UpdateCommands();
    UpdateStatusBar();
}

void TMainForm::MenuInvertSelectionClick() {
    DebugLog("User selected: Invert selection", 1);
    {
        TBulkUpdate update(*FTreeRight);
        const QSignalBlocker quiet(TreeRightWidget);
        // Rows hidden by the condition filter stay unselected: nothing is saved or wiped unseen.
        SelectRows(*TreeRightWidget, [](QTreeWidgetItem& Row) { return !Row.isHidden() && !Row.isSelected(); });
    }
    UpdateCommands();
    UpdateStatusBar();
}

void TMainForm::MenuFindLostDataClick() {
    DebugLog("User selected: Find Lost Data", 1);
    FindLostData(true);
}

void TMainForm::FindLostData(bool AskRange) {
    if (!currDrv || !Brand() || !Brand()->enableFindLostData) return;
    FindLostDataParams = {uint8_t(AskRange ? 1 : 0), StatusDialog};
    if (!currDrv->FindLostData()) return;
    setEnabled(true);
    ProcessMessages();
    const struct {
        TTreeNode* Node;
        TCustomDirectory* Folder;
    } tops[2] = {{LostNode, currDrv->Lost.get()}, {OtherLostNode, currDrv->OtherLost.get()}};
    for (const auto& t : tops) {
        auto* node = dynamic_cast<TQtTreeItem*>(t.Node);
        if (!node || !t.Folder) continue;
        // No command may keep a row that goes now.
        if (FocusedItem && FocusedItem->treeWidget() == TreeLeftWidget) FocusedItem = nullptr;
        qDeleteAll(node->takeChildren());
        node->setExpanded(false);
        t.Folder->Expanded = 0;
        if (t.Folder->ChildCount() > 0) {
            SelectFolderNode(node);
            node->setExpanded(true);
        }
    }
    if (LostDataFound) LostDataFound();
}

void TMainForm::MenuOptionsClick() {
    DebugLog("User selected: Options", 1);
    if (!currDrv && Options) Options->hasFAT = false;
    if (ExecuteOptionsDialog && ExecuteOptionsDialog(0)) {
        ApplyOptions();
        LoadTree();
    }
}

void TMainForm::MenuFindClick() {
    DebugLog("User selected: Find", 1);
    if (!ExecuteFindDialog || !currDrv) return;
    setEnabled(false);
    ExecuteFindDialog(currDrv);
}

void TMainForm::MenuHelpTopicClick() {
    DebugLog("User selected: Help topics", 1);
    OpenHelp(Translation ? Translation->CurrentLanguage.helppage : TLanguageInfo().helppage);
}

void TMainForm::MenuWebsitelinkClick() {
    const std::string site = Brand() ? Brand()->website : std::string();
    DebugLogF(1, "User selected: TMainForm.MenuWebsiteLinkClick: product web site %s", site);
    OpenWithBrowser(site, "TMainForm.MenuWebsiteLinkClick");
}

void TMainForm::ImageLogoClick() {
    const std::string site = Brand() ? Brand()->website : std::string();
    DebugLogF(1, "User selected: TMainForm.ImageLogoClick: product web site %s", site);
    if (!site.empty()) ExecuteFileW(site, "", "", 3);
}

std::vector<std::string> EmailRecoveryArguments(const std::string& Program, bool OnU3, bool U3OnlyRemovable,
                                                bool OnlyRemovable, const std::string& Lang) {
    return MailReaderArguments(Program, "", (OnU3 && U3OnlyRemovable) || OnlyRemovable, Lang);
}

void TMainForm::MenuEmailrecoveryClick() {
    const std::string program = ProgramDir() + BrandString("velmorapath", "velmora");
    const std::vector<std::string> argv = EmailRecoveryArguments(
        program, IsU3(), Brand() && Brand()->u3onlyremovabledrives, Brand() && Brand()->onlyremovabledrives,
        Translation ? Translation->GetLangAbbrev() : std::string("en"));
    std::string params;
    for (size_t i = 1; i < argv.size(); ++i) params += argv[i] + " ";
    DebugLogF(1,
              "TMainForm.MenuEmailrecoveryClick: user has chosen menu item Emailrecovery. Executing velmora at %s %s",
              program, params);
    // The result is not checked; the arguments go as they are, without a shell.
    os::SpawnProcess(argv, false, nullptr, nullptr, ExtractFilePathW(program));
}

void TMainForm::MenuAboutClick() {
    DebugLog("User selected: About", 1);
    if (ShowAbout) ShowAbout();
}

void TMainForm::MenuExitClick() {
    DebugLog("User selected: Exit", 1);
    close();
}

}  // namespace rec
