// The main window: building its widgets, menus and toolbars, its creation
// (the objects of the run, the edition's look) and its first activation.
#include "app/forms/main_form.h"


#include <QAbstractItemDelegate>
#include <QAction>
#include <QApplication>
#include <QCloseEvent>
#include <QHBoxLayout>
#include <QGuiApplication>
#include <QHeaderView>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QResizeEvent>
#include <QScreen>
#include <QSplitter>
#include <QStackedWidget>
#include <QStatusBar>
#include <QTimer>
#include <QToolBar>
#include <QToolButton>
#include <QVBoxLayout>

#include "app/forms/drive_select_form.h"
#include "app/forms/main_form_helpers.h"
#include "app/views/branding_resources.h"
#include "app/views/main_form_icons.h"
#include "app/views/translate_widgets.h"
#include "engine/devices/device.h"
#include "engine/devices/device_list.h"
#include "engine/dialogs/status_dialog.h"
#include "engine/drives/drive_list.h"
#include "engine/model/custom_drive.h"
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
#include "foundation/shell_helpers.h"
#include "platform/os/process.h"
#include "platform/os/system_info.h"
#include "platform/ui/plain_text.h"
#include "platform/ui/ui_seam.h"

namespace rec {

using namespace main_form;

// The order matters: ConnectTrees uses the tree widgets and views made by BuildWidgets, and
// FormCreate looks up commands and buttons by name, which works only once BuildMenus has
// registered them.
TMainForm::TMainForm() {
    setObjectName("MainForm");
    BuildWidgets();
    BuildMenus();
    ConnectTrees();
    FormCreate();
}

// The globals are cleared only if they still point at this window, so a form that has since taken
// their place keeps them. CloseDrive runs in the body, while the drive list, device list and
// options are still alive; as members they are destroyed only after the body ends.
TMainForm::~TMainForm() {
    if (MainForm == this) MainForm = nullptr;
    if (ui::MainWindow() == this) ui::SetMainWindow(nullptr);
    CloseDrive();
}

// ---- engine services ----

void TMainForm::ProcessMessages() { QApplication::processEvents(); }

// The mapping depends on the options, so before they exist the index passes through unchanged.
int TMainForm::GetIconIndex(int Index) { return Options ? MainFormIconIndex(Index, *Options) : Index; }

// ---- building the window ----

void TMainForm::BuildWidgets() {
    // Widgets created here without a parent get one when a layout, splitter or stacked widget
    // takes them in, so the window's Qt tree ends up owning them. The member pointers only borrow.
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
        // Header and Tree are references to the caller's member pointers, so one call both builds
        // a pane and fills in two members, such as ElHeader1 and TreeLeftWidget.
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
    // Qt's own sorting stays off while the header remains clickable and shows its arrow: a click
    // on a section goes to TreeRightHeaderColumnClick, connected in ConnectTrees, and the rows are
    // ordered by the form's code instead of by QTreeWidget.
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
    // Only panel 0 gets stretch 1, so it takes the spare width of the status bar while the other
    // two keep to their own size, at least 120 and 150 pixels.
    for (int i = 0; i < 3; ++i) {
        StatusPanels[i] = ui::NewPlainLabel(nullptr, QString("StatusPanel%1").arg(i).toUtf8().constData());
        StatusPanels[i]->setMinimumWidth(widths[i]);
        statusBar()->addWidget(StatusPanels[i], i == 0 ? 1 : 0);
    }
    statusBar()->setObjectName("StatusBar1");

    // The view objects wrap the Qt widgets without being their Qt children: the unique_ptrs own
    // them, and TreeLeft and TreeRight are plain borrowed pointers. As members they are destroyed
    // before the QMainWindow base deletes the widgets, so a view does not outlive the widget it
    // refers to.
    FTreeLeft = std::make_unique<TQtTreeView>(*TreeLeftWidget);
    FTreeRight = std::make_unique<TQtTreeView>(*TreeRightWidget);
    TreeLeft = FTreeLeft.get();
    TreeRight = FTreeRight.get();

    Timer1 = new QTimer(this);
    Timer1->setObjectName("Timer1");
    // The interval is in milliseconds, so TimerTick runs about every three seconds. Ticks are
    // delivered by the event loop, which includes any nested one that a dialog or ProcessMessages
    // runs.
    Timer1->setInterval(3000);
    connect(Timer1, &QTimer::timeout, this, [this] { TimerTick(); });
    Timer1->start();
}

// The window is the action's parent, not the menu, so an action survives being taken out of its
// menu by ShowInMenu. A null Menu creates a command that exists only for a button, like
// UpFolderCommand. An empty Handler connects nothing, and the caller wires the action itself.
// Names are the lookup key for Action(), so reusing one replaces the earlier entry.
QAction* TMainForm::AddAction(QMenu* Menu, const char* Name, const char* Caption, std::function<void()> Handler,
                              const QKeySequence& Shortcut) {
    auto* a = new QAction(QString::fromUtf8(Caption), this);
    a->setObjectName(Name);
    if (!Shortcut.isEmpty()) a->setShortcut(Shortcut);
    // The lambda keeps the Name pointer and not a copy of the text, so Name must live as long as
    // the action. The callers here pass string literals.
    if (Handler) connect(a, &QAction::triggered, this, [Handler, Name] { Guarded(Name, Handler); });
    if (Menu) Menu->addAction(a);
    FActions[Name] = a;
    return a;
}

// Command must not be null, as it is used without a check. The button name is also entered in
// FActions, so Action("ButtonWipe") yields the same object as Action("PopupWipe").
QToolButton* TMainForm::AddButton(QToolBar* Bar, const char* Name, const char* Caption, QAction* Command) {
    // The button shows its command: one object, so the menu item and the
    // button are enabled, hidden and run together. The button's caption is
    // the command's icon text.
    Command->setIconText(QString::fromUtf8(Caption));
    auto* b = new QToolButton;
    b->setObjectName(Name);
    b->setDefaultAction(Command);
    b->setToolButtonStyle(Qt::ToolButtonTextUnderIcon);
    TToolButton& button = FButtons[Name];
    // addWidget returns the QAction that stands for the widget inside the toolbar. It is kept as
    // Slot because Qt shows and hides toolbar widgets through that action, not through the widget.
    button = {b, Bar, Bar->addWidget(b), Command, true};
    FActions[Name] = Command;
    // Hiding the command does not by itself hide the toolbar slot, which is a separate action, so
    // each visibility change is carried over here. The entry is looked up again by name on each
    // signal, so it sees the current Slot even after the button has moved to another bar.
    connect(Command, &QAction::visibleChanged, this, [this, Name] { SyncButton(FButtons[Name]); });
    return b;
}

// Two independent conditions meet here: Allowed is the branding's say on the button, the command's
// visibility applies to menu item and button alike. With Allowed false the button stays hidden
// even if the command is shown again later.
void TMainForm::SyncButton(TToolButton& Button) { Button.Slot->setVisible(Button.Allowed && Button.Command->isVisible()); }

// Hides the button alone; its command stays usable from the menu. Nothing here sets Allowed back
// to true, and an unknown name is ignored.
void TMainForm::HideButton(const char* Name) {
    auto it = FButtons.find(Name);
    if (it == FButtons.end()) return;
    it->second.Allowed = false;
    SyncButton(it->second);
}

// Takes an item out of its menu or puts it back without touching the action's visible flag, so a
// toolbar button sharing the command is not hidden along with it. Repeated calls with the same
// Shown value do nothing, because FOutOfMenu records which names are currently out.
void TMainForm::ShowInMenu(const char* Name, bool Shown) {
    QAction* a = Action(Name);
    if (!a) return;
    if (!Shown) {
        if (FOutOfMenu.count(Name)) return;
        for (auto& [name, menu] : FMenus) {
            const QList<QAction*> items = menu->actions();
            const qsizetype at = items.indexOf(a);
            if (at < 0) continue;
            // The following item is remembered as the place to return to. For items A, B, C,
            // taking out B stores C, and B is later inserted before C; taking out C stores
            // nullptr, which makes insertAction append at the end.
            FOutOfMenu[Name] = {menu, at + 1 < items.size() ? items[at + 1] : nullptr};
            menu->removeAction(a);
            return;
        }
        return;
    }
    auto it = FOutOfMenu.find(Name);
    if (it == FOutOfMenu.end()) return;
    it->second.first->insertAction(it->second.second, a);
    FOutOfMenu.erase(it);
}

// Reports only whether ShowInMenu has taken the name out. A name that was never in a menu, or is
// unknown, also gives true.
bool TMainForm::InMenu(const char* Name) const { return !FOutOfMenu.count(Name); }

QToolButton* TMainForm::Button(const char* Name) const {
    auto it = FButtons.find(Name);
    return it == FButtons.end() ? nullptr : it->second.Widget;
}

QAction* TMainForm::Action(const char* Name) const {
    auto it = FActions.find(Name);
    return it == FActions.end() ? nullptr : it->second;
}

QMenu* TMainForm::MainMenu(const char* Name) const {
    auto it = FMenus.find(Name);
    return it == FMenus.end() ? nullptr : it->second;
}

// Menus and the context menu have to be built before the toolbars, because the buttons fetch their
// commands through Action(): ButtonWipe, for instance, needs PopupWipe from the context menu. The
// actions are registered by name as they are made, and later code such as HideCommandsByBranding
// finds them that way.
void TMainForm::BuildMenus() {
    auto menu = [this](QMenu* Parent, const char* Name, const char* Caption) {
        QMenu* m = Parent ? Parent->addMenu(QString::fromUtf8(Caption)) : menuBar()->addMenu(QString::fromUtf8(Caption));
        m->setObjectName(Name);
        // A submenu appears in its parent as an action of its own, so that action gets a distinct
        // name, for example MenuViewAs for the menu and MenuViewAsItem for its entry.
        m->menuAction()->setObjectName(QString(Name) + "Item");
        FMenus[Name] = m;
        return m;
    };
    QMenu* object = menu(nullptr, "MenuObject", "&Object");
    AddAction(object, "MenuOpenDrive", "Open &drive...", [this] { MenuDriveClick(); }, QKeySequence("Ctrl+O"));
    AddAction(object, "MenuOpenImage", "Open &image file...", [this] { MenuOpenImageClick(); });
    object->addSeparator();
    AddAction(object, "MenuRename", "&Rename...", [this] { MenuRenameClick(); }, QKeySequence(Qt::Key_F2));
    AddAction(object, "MenuProperties", "&Properties...", [this] { MenuPropertiesClick(); });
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
    // Both view switches are made without a handler. They become checkable and are connected at
    // the end of this method, once Toolbar1 exists.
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
        // Checked before the connection is made, so this initial state does not run the filter
        // while the window is still being built. From then on a change of state, by the user or by
        // FormCreate, rebuilds the mask first and then refilters with it.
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
    // The small icons start out checked to agree with ViewStyle = 2, which FormCreate sets.
    small->setChecked(true);
    QMenu* arrange = menu(view, "MenuArrange", "&Arrange items...");
    // The sort key entries pass a fixed column and keep the present direction, while the two order
    // entries further down keep the present column and pass a fixed direction. Either half of the
    // sort can so be changed without losing the other.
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
        // ShowDriveInfo, like ShowSystemInfo and StartDialogs below, is a hook that may be unset;
        // the command then only writes its log line. Here a current device is needed as well.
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
    // This menu belongs to no menu bar, so it is entered in FMenus by hand for ConnectTrees to
    // find. HideEmptyMenus, which walks the menu bar, does not reach it.
    popup->setObjectName("PopupMenuBrowseFile");
    FMenus["PopupMenuBrowseFile"] = popup;
    AddAction(popup, "PopupSaveTo", "&Save to...", [this] { SaveData(); });
    AddAction(popup, "PopupSaveAndView", "Save &and view...", [this] { MenuSaveAndViewClick(); });
    AddAction(popup, "PopupViewAsText", "View as &text...", [this] { MenuViewAsTextClick(); });
    AddAction(popup, "PopupViewAsHex", "View as &hex dump...", [this] { MenuViewAsHexClick(); });
    AddAction(popup, "PopupView", "&View...", [this] { MenuViewAsFileClick(); });
    AddAction(popup, "PopupProperties", "&Properties...", [this] { MenuPropertiesClick(); });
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
    // The expanding spacer takes up all free width and thereby pushes the two labels added after
    // it to the right edge.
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
    // QLabel has no clicked signal, so mouse presses on both pictures are caught in eventFilter.
    imageLogo->installEventFilter(this);
    imageupdatebuy->installEventFilter(this);
    // This command has no menu item, so the button is the only place it is shown. The Backspace
    // key in the right tree calls the same handler from eventFilter.
    QAction* up = AddAction(nullptr, "UpFolderCommand", "Up Folder", [this] { ButtonParentDirClick(); });
    AddButton(LeftToolbar, "ButtonParentDir", "Up Folder", up);
    AddButton(LeftToolbar, "ButtonFindLostData", "Find Lost Data", Action("MenuFindLostData"));
    AddButton(LeftToolbar, "ButtonFind", "Find Files", Action("MenuFind"));
    AddButton(LeftToolbar, "ButtonWipe", "Wipe", Action("PopupWipe"));
    AddButton(LeftToolbar, "ButtonSaveTo", "Save", Action("MenuSaveTo"));

    // The check marks are set before the toggled connections below, so the initial state sends
    // nothing to the bars, which are visible by default anyway.
    toolbar->setCheckable(true);
    toolbar->setChecked(true);
    statusbar->setCheckable(true);
    statusbar->setChecked(true);
    connect(toolbar, &QAction::toggled, Toolbar1, &QToolBar::setVisible);
    connect(statusbar, &QAction::toggled, statusBar(), &QStatusBar::setVisible);
}

// Joins the trees' Qt signals to the form's handlers. Several handlers run inside Guarded under a
// name of their own. The trees, their views and the context menu must already exist.
void TMainForm::ConnectTrees() {
    connect(TreeLeftWidget, &QTreeWidget::itemSelectionChanged, this,
            [this] { Guarded("TMainForm.TreeLeftAfterSelectionChange", [this] { TreeLeftAfterSelectionChange(); }); });
    connect(TreeLeftWidget, &QTreeWidget::currentItemChanged, this, [this] { SetFocusedItem(TreeLeftWidget); });
    connect(TreeLeftWidget, &QTreeWidget::itemExpanded, this, [this](QTreeWidgetItem* i) {
        // TreeLeftExpanding runs before the common handler for both directions, so whatever it
        // does to the item's children is done by the time the expanded state is handled.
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
    // Needed for Enter and Backspace, which eventFilter has to see before the tree widget acts on
    // them.
    TreeRightWidget->installEventFilter(this);
    connect(TreeRightWidget->header(), &QHeaderView::sectionClicked, this, [this](int Column) {
        Guarded("TMainForm.TreeRightHeaderColumnClick", [this, Column] { TreeRightHeaderColumnClick(Column); });
    });
    for (QTreeWidget* tree : {TreeLeftWidget, TreeRightWidget}) {
        tree->setContextMenuPolicy(Qt::CustomContextMenu);
        connect(tree, &QWidget::customContextMenuRequested, this, [this, tree](const QPoint& At) {
            // currentItemChanged does not fire when the click lands on the row that is already
            // current in this tree, so the focus is set here again. Otherwise the menu could open
            // over one tree while the other was still the focused one.
            SetFocusedItem(tree);
            // The position arrives in viewport coordinates, as is usual for scroll areas, so it is
            // mapped from the viewport and not from the tree, whose header would shift it.
            MainMenu("PopupMenuBrowseFile")->popup(tree->viewport()->mapToGlobal(At));
        });
    }
    const auto tryEdit = [this](TQtTreeItem& Row, int Column) {
        // One lambda serves both trees, and the row's own widget tells which view it belongs to. A
        // row must carry data to be edited. On the left only column 0 qualifies; on the right the
        // column must exist and its section be Editable. With four sections, column 3 passes the
        // range test while 4 and -1 fail it before s is indexed.
        TQtTreeView& view = Row.treeWidget() == TreeLeftWidget ? *FTreeLeft : *FTreeRight;
        const auto& s = view.Sections();
        const bool allowed = Row.Data() && (&view == FTreeLeft.get() ? Column == 0
                                                                     : Column >= 0 && size_t(Column) < s.size() &&
                                                                           s[size_t(Column)].Editable);
        // Recorded for eventFilter, which leaves the keys alone while an edit is open. A refused
        // edit sets it to false.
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

// Fills two parallel lists in the order of names, so a position means the same picture in both:
// index 3 is "folder", loaded from smfolder.bmp and lgfolder.bmp. Inserting or reordering names
// shifts the icon indexes. The lists are cleared first, so a second call replaces them and does
// not append.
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
        // A missing picture, or a missing OEMIni, still adds an empty icon, so the entries after
        // it keep their index.
        const auto icon = [](const QPixmap& P) { return P.isNull() ? QIcon() : QIcon(P); };
        SmallImages.push_back(icon(sm));
        LargeImages.push_back(icon(lg));
    }
}

// ---- creation ----

void TMainForm::FormCreate() {
    // Runs one part of the start-up in isolation: a std::exception ends that part, is logged under
    // its name, and the next part still runs. Exceptions of other types are not caught here. Steps
    // must therefore cope with an earlier one having stopped halfway.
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
    // The unique_ptr members own these objects, and the plain pointers assigned below are what the
    // engine code reaches through MainForm. They are set before MainForm is published, so code
    // that sees the form also sees its lists.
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
    // The flag file decides whether stored settings are kept. If it exists, Load is skipped and
    // the freshly constructed options are saved over the stored ones; if not, the stored ones are
    // read. The file is removed so this happens once. If removal fails, the user is told, the save
    // still takes place, and the next start that finds the file resets again.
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
    // Comes after the load or reset, so that the values applied are the final ones.
    step("options", [this] { ApplyOptions(); });
    step("log", [] {
        DebugLog(std::string(69, '-'), 1);
        DebugLogF(1, "application started (%s), OEM product: %s", ShortDateText() + " " + LongTimeText(), "");
        DebugLogF(1, "File version %s", FileVersion ? FileVersion->VersionText : std::string());
        DebugLogF(1, "OEM version %s", Brand() ? Brand()->version : std::string());
        const os::TKernelInfo kernel = os::GetKernelInfo();
        DebugLogF(1, "System: %s %s (%s, %s)", kernel.System, kernel.Release, kernel.Machine, kernel.Version);
        if (const QScreen* s = QGuiApplication::primaryScreen())
            DebugLogF(1, "Screen resolution: %d x %d", s->size().width(), s->size().height());
        const os::TMemoryInfo memory = os::GetMemoryInfo();
        // Sizes come in bytes and are logged in KB: 8589934592 bytes appear as 8388608. The swap
        // size is what is logged under TotalPageFile.
        DebugLogF(1, "Memory (KB):   TotalPhys: %d, TotalPageFile: %d", memory.PhysicalBytes / 1024,
                  memory.SwapBytes / 1024);
        DebugLog("\nRunning processes: \n" + GetProcessList(), 1);
        DebugLog("\nRunning applications: \n" + GetVisibleWindowList() + "\n", 1);
    });
    Editing = false;
    Activated = false;
    FirstDriveScan = true;
    SetMode(1);
    // Each setChecked that really changes a state fires toggled and so already updates the mask
    // and refilters.
    step("conditions", [this] {
        if (const TOEMSettings* b = Brand()) {
            Action("MenuCondGood")->setChecked(b->defaultMenuCondGood);
            Action("MenuCondFair")->setChecked(b->defaultMenuCondFair);
            Action("MenuCondPoor")->setChecked(b->defaultMenuCondPoor);
            Action("MenuCondUnknown")->setChecked(b->defaultMenuCondUnknown);
        }
        // Called explicitly because toggled stays silent when the defaults equal the state set in
        // BuildMenus, or when there is no brand. Without it the mask might not be computed at all.
        UpdateConditionMask();
    });
    step("file signatures", [this] {
        // A brand without a signature file is a normal case: FileSigDB exists but gets nothing
        // loaded into it.
        if (!Brand() || Brand()->filesigdb.empty()) return;
        LoadFileSigDataBase(*FileSigDB, ProgramDir(), Brand()->filesigdb);
    });
    step("languages", [] {
        DebugLog("reading language infos...", 1);
        if (Translation) Translation->ReadLanguageInfos(ProgramDir() + "lif");
        DebugLog("done...", 1);
    });
    // Hiding by branding comes first and HideEmptyMenus last, since the latter judges a menu by
    // which of its items are still visible.
    step("look", [this] {
        HideCommandsByBranding();
        SetMenuImages();
        ShowBrandPictures();
        HideEmptyMenus();
    });
    step("size", [this] {
        const TOEMSettings* b = Brand();
        // Only positive brand sizes are used; 0 or less falls back to 800 by 600, each dimension
        // on its own. A startupwidth of 1024 with a startupheight of 0 gives 1024 by 600.
        const int w = b && b->startupwidth > 0 ? b->startupwidth : 800;
        const int h = b && b->startupheight > 0 ? b->startupheight : 600;
        // One positive minimum is enough to apply both, so a negative value for the other is
        // raised to 0, meaning no limit.
        if (b && (b->MinWidth > 0 || b->MinHeight > 0)) setMinimumSize(std::max(0, b->MinWidth), std::max(0, b->MinHeight));
        resize(w, h);
        if (BrandBool("MaximizeMainWindow", false)) setWindowState(Qt::WindowMaximized);
        else ui::CentreOnScreen(*this);
    });
    // This first caption is set before a language is chosen; FormActivate calls UpdateCaption
    // again once translations are available.
    UpdateCaption();
    DebugLog("Exiting TMainForm.Formcreate", 1);
}

// Applies the brand at two levels. Hiding a command removes its menu item and, through
// visibleChanged, its button too; hiding a button leaves the menu item in place. A command hidden
// here, such as MenuFindLostData, therefore stays without a button even when its button key is on.
void TMainForm::HideCommandsByBranding() {
    const TOEMSettings* b = Brand();
    // The wizard command also leads to the welcome dialogs, so it goes only when all three are
    // disabled.
    if (b && !b->enableWizard && !b->enablePROWelcomeDialog && !b->enableSTDWelcomeDialog)
        Action("MenuLaunchWizard")->setVisible(false);
    if (b && !b->enableFindLostData) Action("MenuFindLostData")->setVisible(false);
    // These commands are decided even without a brand: email recovery falls back to hidden and the
    // file list to shown, while the web site and update entries need a brand to appear.
    Action("MenuEmailrecovery")->setVisible(BrandBool("EnableEmailRecovery", false));
    Action("MenuPrintFileList")->setVisible(BrandBool("ShowPrintFileListMenu", true));
    Action("MenuWebsitelink")->setVisible(BrandBool("ShowMenuWebsitelink", true) && b && !b->website.empty());
    Action("MenuRunUpdate")->setVisible(b && b->enableMenuUpdate);
    if (!b) return;
    // Pairs each button with the brand flag that permits it, as a pointer to member, so a new
    // button needs just one more row. Names must match those given to AddButton, since HideButton
    // ignores unknown ones.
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
        if (!(b->*k.Key)) HideButton(k.Button);
    // HideButton affects the toolbar alone, so the context menu's entry has to be hidden
    // separately. The other buttons' menu items stay available when their button is switched off.
    if (!b->enableButtonWipe) Action("PopupWipe")->setVisible(false);
    if (!b->enableLeftToolbar) {
        // The left bar's buttons join the top bar.
        for (auto& [name, button] : FButtons)
            if (button.Bar == LeftToolbar) {
                // The toolbar action cannot simply be carried over: addWidget on the top bar makes
                // a new one for the same button, and Slot must follow it or later visibility
                // changes would act on the old action.
                LeftToolbar->removeAction(button.Slot);
                button.Bar = Toolbar1;
                button.Slot = Toolbar1->addWidget(button.Widget);
                // The new toolbar action starts out visible, so a button that was hidden on the
                // left bar has to be hidden again.
                SyncButton(button);
            }
        LeftToolbar->hide();
    }
    TreeRightWidget->setAlternatingRowColors(b->ListViewGridLinesEnabled);
}

// A command's picture: the menu's small one and the tool button's large one
// live in one icon, so each shows the size it draws.
static void AddPicture(QAction* Command, const QPixmap& Picture) {
    if (!Command || Picture.isNull()) return;
    QIcon icon = Command->icon();
    // icon() returns a copy, so the enlarged icon has to be set back on the command. Adding
    // instead of replacing keeps the picture from an earlier call: MenuExit gets mobjexit.bmp from
    // SetMenuImages and then buttonexit.bmp from ShowBrandPictures.
    icon.addPixmap(Picture);
    Command->setIcon(icon);
}

void TMainForm::SetMenuImages() {
    if (!OEMIni) return;
    // A picture may serve a menu item and its twin in the context menu. Rows that name one command
    // leave the second pointer null, which the loop below skips.
    static const struct {
        const char* Picture;
        const char* Commands[2];
    } pictures[] = {
        {"meditinvertsel.bmp", {"MenuInvertSelection"}},
        {"meditselectall.bmp", {"MenuSelectAll"}},
        {"mhelplaunchwizard.bmp", {"MenuLaunchWizard"}},
        {"mhelptopics.bmp", {"MenuHelpTopics"}},
        {"mhelpwebsite.bmp", {"MenuWebsitelink"}},
        {"minfodrive.bmp", {"MenuDriveInfo"}},
        {"minfosystem.bmp", {"MenuSystemInfo"}},
        {"mobjexit.bmp", {"MenuExit"}},
        {"mobjfindfiles.bmp", {"MenuFind"}},
        {"mobjopendrive.bmp", {"MenuOpenDrive"}},
        {"mobjoptions.bmp", {"MenuOptions"}},
        {"mobjprintfilelist.bmp", {"MenuPrintFileList"}},
        {"mobjproperties.bmp", {"MenuProperties", "PopupProperties"}},
        {"mobjrename.bmp", {"MenuRename", "PopupRename"}},
        {"mobjsaveandview.bmp", {"MenuSaveAndView", "PopupSaveAndView"}},
        {"mobjsavefilelist.bmp", {"MenuSaveFileList"}},
        {"mobjsaveto.bmp", {"MenuSaveTo", "PopupSaveTo"}},
        {"mobjviewasfile.bmp", {"MenuViewAsFile", "PopupView"}},
        {"mobjviewashex.bmp", {"MenuViewAsHex", "PopupViewAsHex"}},
        {"mobjviewastext.bmp", {"MenuViewAsText", "PopupViewAsText"}},
        {"mtoolsfindlostdata.bmp", {"MenuFindLostData"}},
        {"mviewlargeicons.bmp", {"MenuLargeIcons"}},
        {"mviewsmallicons.bmp", {"MenuSmallIcons"}},
        {"mopenimagefile.bmp", {"MenuOpenImage"}},
    };
    for (const auto& p : pictures) {
        const QPixmap picture = LoadBitmap(*OEMIni, p.Picture);
        for (const char* name : p.Commands)
            if (name) AddPicture(Action(name), picture);
    }
    // The arrange entry is a submenu and not in FActions, so its picture goes to the action that
    // represents the menu in its parent.
    if (QMenu* arrange = MainMenu("MenuArrange"))
        AddPicture(arrange->menuAction(), LoadBitmap(*OEMIni, "mviewarrangeitems.bmp"));
}

void TMainForm::ShowBrandPictures() {
    const TOEMSettings* b = Brand();
    if (!b || !OEMIni) return;
    static const char* const glyphs[][2] = {
        {"ButtonOpenDrive", "buttonopendrive.bmp"}, {"ButtonSaveTo", "buttonsaveto.bmp"},
        {"ButtonFind", "buttonfind.bmp"},           {"ButtonFindLostData", "buttonfindlostdata.bmp"},
        {"ButtonHelp", "buttonhelp.bmp"},           {"ButtonView", "buttonview.bmp"},
        {"ButtonAbout", "buttonAbout.bmp"},         {"ButtonParentDir", "buttonparentdir.bmp"},
        {"ButtonWipe", "buttonwipe.bmp"},           {"ButtonWizard", "buttonwizard.bmp"},
        {"ButtonExit", "buttonexit.bmp"}};
    // A picture the brand does not supply is skipped and leaves the button's icon as it was. The
    // names in the table must be registered buttons, because the pointer from Button() is used
    // unchecked.
    for (const auto& g : glyphs) {
        const QPixmap pixmap = LoadBitmap(*OEMIni, g[1]);
        if (pixmap.isNull()) continue;
        QToolButton* button = Button(g[0]);
        if (button->defaultAction()) {
            AddPicture(button->defaultAction(), pixmap);
        } else {
            button->setIcon(QIcon(pixmap));
        }
    }
    AssignResource(*OEMIni, "mainbackground.bmp", Image3);
    if (b->showLogoInGUI) AssignResource(*OEMIni, "logosmall.bmp", imageLogo);
    if (b->enableBtnUpdate) {
        AssignResource(*OEMIni, "btnupdate.bmp", imageupdatebuy);
        imageupdatebuy->setVisible(true);
        // The cursor follows the same setting that eventFilter checks, so the hand appears only
        // where a click does something.
        imageupdatebuy->setCursor(BrandBool("ImageUpdateBuyNoAction", false) ? Qt::ArrowCursor : Qt::PointingHandCursor);
    }
}

void TMainForm::HideEmptyMenus() {
    // Every top-level menu whose items are all hidden is hidden.
    for (QAction* top : menuBar()->actions()) {
        QMenu* m = top->menu();
        if (!m) continue;
        bool any = false;
        // Separators do not count, so a menu with nothing but separators left is hidden. A submenu
        // counts as one visible item through its own action; its contents are not looked into.
        for (QAction* a : m->actions()) any = any || (!a->isSeparator() && a->isVisible());
        top->setVisible(any);
    }
}

void TMainForm::showEvent(QShowEvent* Event) {
    QMainWindow::showEvent(Event);
    // The zero timer defers activation until control is back in the event loop, so its dialogs
    // open after this show event has been handled. Showing the window twice before that queues two
    // calls, and the second returns at once because Activated is set.
    if (!Activated) QTimer::singleShot(0, this, [this] { FormActivate(); });
}

// Picks and switches to the interface language. ChooseLanguageRule decides on plain values which
// source applies, and the switch below carries it out. The result is that of the actual switch, so
// false means no language was set, be it for lack of a Translation object or of a match.
bool TMainForm::ChooseLanguage() {
    if (!Translation) return false;
    const int32_t brandDefault = OEMIni ? OEMIni->ReadInteger("main", "defaultlanguagebaseid", 0) : 0;
    // The user's language from the locale ("de_DE.UTF-8"), as a language code.
    const auto systemLanguage = [] {
        const char* l = std::getenv("LC_ALL");
        // The variables are tried in the usual POSIX order of precedence, and one that is set but
        // empty counts as unset.
        if (!l || !*l) l = std::getenv("LC_MESSAGES");
        if (!l || !*l) l = std::getenv("LANG");
        return std::string(l ? l : "");
    };
    const auto bySystem = [this, &systemLanguage] {
        const std::string lang = systemLanguage();
        // Cuts the locale at the first separator: "de_DE.UTF-8" becomes "de". Without a separator
        // find_first_of gives npos and the whole string is used. An empty code matches no
        // language, and the comparison is case-sensitive.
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
            // With no dialog hook, or when the user cancels, the choice falls back to the system
            // language.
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

// The first source that has something to say wins. (0, false, 7, 3) gives SavedOption, (0, false,
// 0, 3) gives Dialog, and (0, false, 0, 1) gives FirstFile, as does a count of 0. A brand default
// must be positive, whereas a saved ID need only differ from 0.
TLanguageRule ChooseLanguageRule(int32_t BrandDefaultBaseID, bool UseSystemLanguage, int32_t SavedBaseID,
                                 int LanguageCount) {
    if (BrandDefaultBaseID > 0) return TLanguageRule::BrandDefault;
    if (UseSystemLanguage) return TLanguageRule::SystemLanguage;
    if (SavedBaseID != 0) return TLanguageRule::SavedOption;
    if (LanguageCount > 1) return TLanguageRule::Dialog;
    return TLanguageRule::FirstFile;
}

// The part of the start-up that needs a visible window: language first, then the OEM hook, the
// final caption and the start dialogs, each relying on the language already being set.
void TMainForm::FormActivate() {
    if (Activated) return;
    DebugLogTime(">READY", 1);
    DebugLog(std::string(69, '-'), 1);
    DebugLog("", 1);
    // Set before anything that can open a dialog, because a nested event loop could deliver
    // another queued activation and run all this twice.
    Activated = true;
    raise();
    DebugLog("Select language...", 1);
    StatusPanels[0]->setText("Setting language...");
    const bool set = ChooseLanguage();
    if (Translation) {
        DebugLogF(1, set ? "Language setting successful, selected: %s, id=%d" : "Language setting failed, selected: %s, id=%d",
                  Translation->CurrentLanguage.dname, Translation->CurrentBaseID);
        // Only a successful switch is remembered. The Save that follows stores it, and a later
        // start without a brand default or system rule then takes SavedOption and does not ask
        // again.
        if (set && Options) Options->LanguageBaseID = Translation->CurrentBaseID;
    }
    if (Options) Options->Save();
    if (set && Translation) {
        // A language can take away the wizard and the help, for instance where it has none. This
        // only ever hides; a command hidden by the brand is not brought back.
        if (!Translation->CurrentLanguage.enableWizard) Action("MenuLaunchWizard")->setVisible(false);
        if (!Translation->CurrentLanguage.enableHelp) Action("MenuHelpTopics")->setVisible(false);
        TranslateWidgets(*Translation, *this);
        for (QWidget* w : OtherForms)
            if (w) TranslateWidgets(*Translation, *w);
    }
    // Set after TranslateWidgets, with an empty name because no folder has been opened yet.
    ElHeader2->setText(Q(FormatUntrusted(Tr("Content of '%s'"), "Content of '%s'", std::string())));
    StatusPanels[0]->clear();
    if (IsAdministrator && !IsAdministrator())
        Inform(Tr("You are not working as administrator on this computer. This program will not run properly. "
                  "Please log in as administrator and restart this application or ask your local administrator!"));
    if (OemLib) {
        try {
            // A result of -1 asks for the program to end: the window is closed and the caption and
            // start dialogs are skipped. An exception is only logged, and activation goes on.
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
    // The dialogs at start need the hook, a language that allows the wizard, and an option that
    // does not suppress it. Without Translation or Options the respective condition counts as met.
    if (StartDialogs && (!Translation || Translation->CurrentLanguage.enableWizard) &&
        !(Options && Options->SkipWizardOnStart))
        StartDialogs(true);
}

// Builds CaptionText from the brand and puts the open drive's name in front for the window title
// only. With name "Recover", version "2.1", addition "Demo" and build "40", all enabled,
// CaptionText is "Recover 2.1 - Demo (40)", and the title with drive "Disk 1" is "Disk 1 - Recover
// 2.1 - Demo (40)". Call it again whenever the drive or language changes.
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
    // Asks only if the brand wants it and the hook is set. Ignoring the event is what keeps the
    // window open, and that also holds for the close() call in FormActivate.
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

// Receives events for the two toolbar pictures and the right tree. Returning true ends the
// handling, so the widget itself does not see the event; everything else goes on to QMainWindow.
bool TMainForm::eventFilter(QObject* Watched, QEvent* Event) {
    if (Event->type() == QEvent::MouseButtonPress) {
        if (Watched == imageLogo) {
            Guarded("TMainForm.ImageLogoClick", [this] { ImageLogoClick(); });
            return true;
        }
        if (Watched == imageupdatebuy) {
            // With ImageUpdateBuyNoAction set, the press is still swallowed but starts nothing.
            if (OemLib && !BrandBool("ImageUpdateBuyNoAction", false)) OemLib->RunUpdate();
            return true;
        }
    }
    // Keys of an in-place editor (its Enter among them, which travels on to the
    // list) never open or leave anything.
    if (Watched == TreeRightWidget && Event->type() == QEvent::KeyPress && !Editing) {
        const int key = static_cast<QKeyEvent*>(Event)->key();
        if (key == Qt::Key_Return || key == Qt::Key_Enter) {
            // Enter takes the same path as a double click, so both open a row in the same way.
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

}  // namespace rec
