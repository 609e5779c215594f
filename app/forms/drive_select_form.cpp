/*
 * Lets the user choose a logical drive to open or a physical device to scan, and offers image
 * files, sessions and bad sector management beside it. The dialog is not modal by a blocking call:
 * it disables the main window while shown, and hands control back through CloseDialog or
 * ButtonOKClick, which run a one-time callback. Tree rows hold bare pointers into the main
 * window's device and drive lists, so the trees are cleared before those lists drop entries.
 * Selection changes go through UpdateSelection, which sets the commands and then the information
 * text. Longer tasks hide the dialog and end in ShowAgain, whose show event refills the trees.
 */
#include "app/forms/drive_select_form.h"

#include <QAction>
#include <QActionGroup>
#include <QCloseEvent>
#include <QDateTime>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSignalBlocker>
#include <QTabWidget>
#include <QTreeWidget>
#include <QVBoxLayout>
#include <exception>

#include "app/forms/lost_drive_scan.h"
#include "app/forms/main_form.h"
#include "app/forms/options_form.h"
#include "app/forms/sector_dialogs.h"
#include "app/views/branding_resources.h"
#include "engine/devices/device.h"
#include "engine/devices/device_list.h"
#include "engine/devices/local_device.h"
#include "engine/drives/drive_list.h"
#include "engine/fat/fat_drive.h"
#include "engine/model/custom_drive.h"
#include "engine/model/custom_item.h"
#include "engine/model/save_target.h"
#include "engine/ntfs/ntfs_drive.h"
#include "engine/raw/raw_drive.h"
#include "foundation/debug_box.h"
#include "foundation/file_helpers.h"
#include "foundation/file_version.h"
#include "foundation/format.h"
#include "foundation/ini_registry_file.h"
#include "foundation/message_box.h"
#include "foundation/oem_main.h"
#include "foundation/options.h"
#include "foundation/path_helpers.h"
#include "foundation/stream.h"
#include "foundation/translation.h"
#include "platform/ui/plain_text.h"
#include "platform/ui/ui_seam.h"

namespace rec {

namespace {

QString Q(const std::string& S) { return QString::fromStdString(S); }
std::string Tr(const char* S) { return TranslateText(S); }

template <typename... A>
std::string TrF(const char* Pattern, const A&... Args) {
    // The untranslated pattern is both the text to translate and the second argument to
    // FormatUntrusted, so Args have to follow that pattern's placeholders.
    return FormatUntrusted(TranslateText(Pattern), Pattern, Args...);
}

void ErrorBox(const std::string& Text) { MessageBox(Text, "", MB_OK | MB_ICONERROR); }

const char* const NoticeText =
    "Notice: Select a logical  drive to recover data. If your drive is not available you may find your drive by "
    "choosing a \"Physical drive\"";

// Reads eight bytes with the lowest first, whatever the host's byte order or P's alignment: the
// bytes 01 02 followed by zeros give 0x0201, or 513. P must point to at least eight readable
// bytes.
uint64_t LE64(const uint8_t* P) {
    uint64_t v = 0;
    for (int i = 7; i >= 0; --i) v = (v << 8) | P[i];
    return v;
}

// Reads back the pointer FillDriveTrees stored in a TreeLog row. It is as good as the drive list
// it came from: once the list frees the drive, the row must be gone. Gives null for no item.
TCustomDrive* DriveOf(const QTreeWidgetItem* Item) {
    return Item ? reinterpret_cast<TCustomDrive*>(Item->data(0, Qt::UserRole).value<quintptr>()) : nullptr;
}
// The same for TreePhys rows. Both trees use the same role for different types and nothing checks
// which one is stored, so a row of one tree must not be given to the other's reader.
TDevice* DeviceOf(const QTreeWidgetItem* Item) {
    return Item ? reinterpret_cast<TDevice*>(Item->data(0, Qt::UserRole).value<quintptr>()) : nullptr;
}

QTreeWidget* NewTree(QWidget* Parent, const char* Name) {
    auto* t = new QTreeWidget(Parent);
    t->setObjectName(Name);
    t->setHeaderHidden(true);
    t->setColumnCount(1);
    t->setRootIsDecorated(false);
    t->setSelectionMode(QAbstractItemView::SingleSelection);
    return t;
}

QPushButton* NewButton(QWidget* Parent, const char* Name, const char* Caption) {
    auto* b = new QPushButton(Caption, Parent);
    b->setObjectName(Name);
    // Buttons in a QDialog are auto-default unless told otherwise, and Enter would then press one
    // of them.
    b->setAutoDefault(false);
    return b;
}

// The menu is the connection's context object, so the handler is dropped together with the menu.
// It runs on triggered, which a call to setChecked does not emit.
QAction* NewAction(QMenu* Menu, const char* Name, const char* Caption, std::function<void()> Handler) {
    QAction* a = Menu->addAction(Caption);
    a->setObjectName(Name);
    QObject::connect(a, &QAction::triggered, Menu, [H = std::move(Handler)] { H(); });
    return a;
}

// The setting for U3 counts only when IsU3() holds, the general one always. Without edition data
// nothing is restricted.
bool EditionOnlyRemovable() {
    if (!OEMIni) return false;
    return (IsU3() && OEMIni->u3onlyremovabledrives) || OEMIni->onlyremovabledrives;
}

}  // namespace

// Position of the device's picture within a group of four, 0 to 3. DriveImageIndex adds whole
// groups to it, so a fifth kind of picture would need the steps there changed as well.
int DeviceImageIndex(uint8_t DeviceType) {
    switch (DeviceType) {
        case 1:
        case 2: return 0;
        case 5: return 2;
        case 4: return 3;
        default: return 1;
    }
}

// The picture list is three groups of four: plain, then for the three lowest flag bits, then for
// 0x10, which is tested first and wins. Type 5 has base 2, so it gives 2 with no flags, 6 with
// 0x01 and 10 with 0x11.
int DriveImageIndex(uint8_t DeviceType, uint32_t Flags) {
    const int base = DeviceImageIndex(DeviceType);
    if (Flags & 0x10) return base + 8;
    if (Flags & 0x07) return base + 4;
    return base;
}

// The image view takes image file devices and the local view takes local ones; a device of neither
// class appears in neither view. The limit to type 2 applies in both views.
bool TDriveListFilter::ShowsDevice(const TDevice& Device) const {
    const bool image = dynamic_cast<const TImageFileDevice*>(&Device) != nullptr;
    const bool local = dynamic_cast<const TLocalDevice*>(&Device) != nullptr;
    if (ImageView ? !image : !local) return false;
    if (OnlyRemovable && Device.DeviceType != 2) return false;
    return true;
}

// Also the guard against a drive without a device, on which FillDriveTrees relies when it reads
// the device's type. A drive with flags 0x03 needs both switches on to be shown.
bool TDriveListFilter::ShowsDrive(const TCustomDrive& Drive) const {
    if (!Drive.Device || !ShowsDevice(*Drive.Device)) return false;
    if ((Drive.Flags & 0x01) && !ShowLostDrives) return false;
    if ((Drive.Flags & 0x06) && !ShowRebuiltDrives) return false;
    return true;
}

// One text at most, and the first match wins: a raw drive before the flags, then the lowest flag.
// Flags 0x05 therefore give the lost drive text. An empty result tells ShowDriveInfo to use its
// general hint.
std::string DriveStatusText(TCustomDrive& Drive) {
    if (dynamic_cast<TRawdrive*>(&Drive)) return Tr("Contains lost files found by using a file signature search algorithm");
    if (Drive.Flags & 0x01) return Tr("A lost drive which is not listed in partition table of your drive");
    if (Drive.Flags & 0x02) return Tr("A drive whose system structure information (bootsector) was rebuilt in memory");
    if (Drive.Flags & 0x04) return Tr("A drive containing lost files found by scanning for file system specific data");
    return {};
}

// Builds the information box line by line. It copes with a drive that has no device: the sector
// size is then 0, the byte start comes out as 0 and the device's own lines are left out.
std::vector<std::string> DriveInfoLines(TCustomDrive& Drive, bool WithCounts) {
    std::vector<std::string> lines;
    const TDevice* dev = Drive.Device;
    const uint32_t secSize = dev ? dev->BytesPerSec : 0;
    lines.push_back(TrF("File system: %s", Drive.GetFileSystemName()));
    // The last sector is passed as an inclusive number, and PartSectors - 1 would wrap to a huge
    // value for an empty drive, so that case passes zeros throughout.
    lines.push_back(TrF("Size: %s", MegabyteText(RangeBytes(0, Drive.PartSectors == 0 ? 0 : Drive.PartSectors - 1,
                                                             Drive.PartSectors == 0 ? 0 : secSize))));
    lines.push_back(TrF("%d/ %d", Drive.PartSectors, dev ? dev->TotalSec : uint64_t(0)));
    uint64_t start = 0;
    // The start in bytes is sector times sector size, for example 63 * 512 = 32256. A product too
    // large for 64 bits is shown as the largest value rather than a small wrapped one.
    if (__builtin_mul_overflow(Drive.PartOfs, uint64_t(secSize), &start)) start = UINT64_MAX;
    lines.push_back(TrF("Start: %s", MegabyteText(start)));
    lines.push_back(Tr("Sector") + ": " + Format("%d", Drive.PartOfs));
    if (auto* ntfs = dynamic_cast<TNTFSdrive*>(&Drive)) {
        const TNtfsBootSector boot = ntfs->Boot();
        lines.push_back(TrF("MFT LCN: %d", boot.MetaMFTStartLcn));
        lines.push_back(TrF("MFT mirror LCN: %d", boot.MFTMirrStartLcn));
        lines.push_back(TrF("BytesPerCluster: %d", ntfs->BytesPerCluster));
    } else if (auto* fat = dynamic_cast<TFATdrive*>(&Drive)) {
        lines.push_back(TrF("Root Cluster: %d", fat->RootClus));
        lines.push_back(TrF("Cluster 2 at sector: %d", fat->FirstDataSector));
        lines.push_back(TrF("BytesPerCluster: %d", fat->BytePerClus));
    }
    lines.push_back(TrF("On device: %s", std::string()));
    // The test on secSize guards the two divisions. VolumeInfo's first eight bytes are a byte
    // offset and the next eight a byte length, both turned into sectors: 32256 / 512 = 63.
    if (dev && secSize > 0) {
        lines.push_back(TrF("Start: %s", std::string()) + Format(" %d ", LE64(dev->VolumeInfo.data()) / secSize));
        lines.push_back(Tr("Size:") + Format(" %d ", LE64(dev->VolumeInfo.data() + 8) / secSize));
    }
    if (WithCounts && Drive.Root) {
        uint32_t dirs = 0, files = 0;
        Drive.Root->CountFilesAndDirs(dirs, files, true);
        lines.push_back(TrF("Files: %d", files));
        lines.push_back(TrF("Directories: %d", dirs));
    }
    // The position in this table is the bit number in Flags, so rows must not be reordered. Flags
    // 0x05 add the first and the third line.
    static const char* const flagTexts[8] = {
        "The bootsector of this drive has been found.",
        "The bootsector of this drive has been rebuilt.",
        "The files of this drive were found during the last drive scan.",
        "This drive has been quick-formatted.",
        "This drive has been loaded from an old Brambledrive session.",
        "This drive is not properly mounted. You can only view the drive structure.",
        "This drive is not readable due to an IO error.",
        "A device for this drive could not be assigned.",
    };
    for (int bit = 0; bit < 8; ++bit)
        if (Drive.Flags & (1u << bit)) lines.push_back(Tr(flagTexts[bit]));
    return lines;
}

// Sector numbers are inclusive, so a device of 1000 sectors ends at 999. An empty device shows 0
// instead of the wrapped result of 0 - 1.
std::vector<std::string> DeviceInfoLines(const TDevice& Device) {
    return {
        TrF("%s", Device.Name),
        TrF("Size: %s", MegabyteText(RangeBytes(0, Device.TotalSec == 0 ? 0 : Device.TotalSec - 1,
                                                 Device.TotalSec == 0 ? 0 : Device.BytesPerSec))),
        Tr("Start sector") + Format(" %d", 0),
        Tr("End sector") + Format(" %d", Device.TotalSec == 0 ? uint64_t(0) : Device.TotalSec - 1),
        Tr("Bytes in a sector:") + Format(" %d", Device.BytesPerSec),
    };
}

// Leaves FileName untouched and returns false when the user cancels or no file comes back.
bool AskImageFileName(std::string& FileName) {
    ui::TFileDialogRequest request;
    request.Kind = ui::TFileDialogRequest::Open;
    request.Title = Tr("Choose image file");
    request.Filter = Tr("Drive images (*.*)") + "|*";
    request.Options |= ui::ofFileMustExist;
    const ui::TFileDialogResult result = ui::CurrentFileDialogs().FileDialog(request);
    if (!result.Accepted || result.Files.empty()) return false;
    FileName = result.Files.front();
    return true;
}

// First and Last are inclusive. On a device of 1000 sectors, a drive at 63 with 100 sectors gives
// 63 to 162; without a drive the range is 0 to 999. First can still end up above Last, for a drive
// of no sectors, so the callers compare the two before using them.
void DriveSectorRange(const TCustomDrive* Drive, const TDevice& Device, uint64_t& First, uint64_t& Last) {
    First = Last = 0;
    if (Device.TotalSec == 0) return;
    const uint64_t lastOfDevice = Device.TotalSec - 1;
    First = Drive ? std::min(Drive->PartOfs, lastOfDevice) : 0;
    Last = lastOfDevice;
    // Last keeps the device's end if the sum overflows. Otherwise it is cut to the device: 63 +
    // 2000 sectors on a 1000-sector device ends at 999.
    uint64_t end = 0;
    if (Drive && !__builtin_add_overflow(Drive->PartOfs, Drive->PartSectors, &end) && end > 0)
        Last = std::min(end - 1, lastOfDevice);
}

// Asks about the folder because the image file itself need not exist yet. A bare file name has no
// folder part and means the current one.
bool ImageTargetOnDevice(TDevice& Device, const std::string& Target) {
    std::string folder = ExtractFilePathW(Target);
    if (folder.empty()) folder = ".";
    return TargetOnDevices(folder, SourceDeviceNumbers(&Device));
}

// ---- TDriveDlg

TDriveDlg::TDriveDlg(TMainForm& Main) : FMain(Main) {
    // Builds the whole window in code: menus, the left panel with the two trees, the right panel
    // with the scan hints, then the connections. FormCreate comes last because it hides, removes
    // and decorates widgets that must exist by then.
    setObjectName("DriveDlg");
    setWindowTitle("Select drive");
    auto* outer = new QVBoxLayout(this);
    MainMenu1 = new QMenuBar(this);
    MainMenu1->setObjectName("MainMenu1");
    outer->setMenuBar(MainMenu1);

    MenuDrive = MainMenu1->addMenu("&Drive");
    MenuDrive->setObjectName("MenuDrive");
    MenuOpenImagefile = NewAction(MenuDrive, "MenuOpenImagefile", "Open from &image file...",
                                  [this] { MenuOpenImagefileClick(); });
    MenuSaveImagefile = NewAction(MenuDrive, "MenuSaveImagefile", "&Save to image file...",
                                  [this] { MenuSaveImagefileClick(); });
    MenuLoadSession = NewAction(MenuDrive, "MenuLoadSession", "&Load session", [this] { MenuLoadSessionClick(); });
    MenuSaveSession = NewAction(MenuDrive, "MenuSaveSession", "&Save session", [this] { MenuSaveSessionClick(); });
    MenuBadSec = NewAction(MenuDrive, "MenuBadSec", "&Bad sector management", [this] { MenuBadSecClick(); });
    MenuRescan = NewAction(MenuDrive, "MenuRescan", "R&escan local drives", [this] { MenuRescanClick(); });
    MenuView = MainMenu1->addMenu("&View");
    MenuView->setObjectName("MenuView");
    MenuViewLocaldrives =
        NewAction(MenuView, "MenuViewLocaldrives", "&Local drives", [this] { MenuViewLocaldrivesClick(); });
    MenuViewImagedrives =
        NewAction(MenuView, "MenuViewImagedrives", "&Image drives", [this] { MenuViewImagedrivesClick(); });
    // An action group is exclusive by default, so checking one view unchecks the other, and
    // FillDriveTrees needs to ask only one of the two.
    auto* group = new QActionGroup(this);
    for (QAction* a : {MenuViewLocaldrives, MenuViewImagedrives}) {
        a->setCheckable(true);
        group->addAction(a);
    }
    MenuViewLocaldrives->setChecked(true);
    MenuTools = MainMenu1->addMenu("&Tools");
    MenuTools->setObjectName("MenuTools");
    MenuQuickscan = NewAction(MenuTools, "MenuQuickscan", "&Quick scan...", [this] {
        ScanForLostDrives(true, true);
    });
    MenuFullscanfindformat = NewAction(MenuTools, "MenuFullscanfindformat", "&Full scan/ find format...",
                                       [this] { ScanForLostDrives(true, false); });
    MenuOptionsTop = MainMenu1->addMenu("&Options...");
    MenuOptionsTop->setObjectName("MenuOptionsTop");
    MenuOptions = NewAction(MenuOptionsTop, "MenuOptions", "&Options...", [this] { MenuOptionsClick(); });
    MenuHelpTop = MainMenu1->addMenu("&Help...");
    MenuHelpTop->setObjectName("MenuHelpTop");
    MenuHelp = NewAction(MenuHelpTop, "MenuHelp", "&Help...", [this] { ButtonHelpClick(); });

    auto* body = new QHBoxLayout;
    outer->addLayout(body, 1);
    LeftPanel = new QWidget(this);
    LeftPanel->setObjectName("LeftPanel");
    auto* left = new QVBoxLayout(LeftPanel);
    PageControl1 = new QTabWidget(LeftPanel);
    PageControl1->setObjectName("PageControl1");
    // The two pages start without a parent; addTab makes the tab widget their owner.
    TabsheetLogicalDrv = new QWidget;
    TabsheetLogicalDrv->setObjectName("TabsheetLogicalDrv");
    TabSheetPhysicalDrv = new QWidget;
    TabSheetPhysicalDrv->setObjectName("TabSheetPhysicalDrv");
    TreeLog = NewTree(TabsheetLogicalDrv, "TreeLog");
    TreePhys = NewTree(TabSheetPhysicalDrv, "TreePhys");
    (new QVBoxLayout(TabsheetLogicalDrv))->addWidget(TreeLog);
    (new QVBoxLayout(TabSheetPhysicalDrv))->addWidget(TreePhys);
    PageControl1->addTab(TabsheetLogicalDrv, "Logical drive");
    PageControl1->addTab(TabSheetPhysicalDrv, "Physical drive");
    left->addWidget(PageControl1, 2);
    LabelDriveInfo = ui::NewPlainLabel(LeftPanel, "LabelDriveInfo", "Partition/Drive Information");
    left->addWidget(LabelDriveInfo);
    Memo1 = new QPlainTextEdit(LeftPanel);
    Memo1->setObjectName("Memo1");
    Memo1->setReadOnly(true);
    Memo1->setLineWrapMode(QPlainTextEdit::NoWrap);
    left->addWidget(Memo1, 1);
    Image1 = new QLabel(LeftPanel);
    Image1->setObjectName("Image1");
    left->addWidget(Image1);
    Labelstatus = ui::NewPlainLabel(LeftPanel, "Labelstatus");
    Labelstatus->setWordWrap(true);
    Labelstatus->setStyleSheet("color: green");
    left->addWidget(Labelstatus);
    auto* buttons = new QHBoxLayout;
    ButtonOK = NewButton(LeftPanel, "ButtonOK", "OK");
    ButtonCancel = NewButton(LeftPanel, "ButtonCancel", "Cancel");
    ButtonHelp = NewButton(LeftPanel, "ButtonHelp", "Help");
    ButtonScanOptions = NewButton(LeftPanel, "ButtonScanOptions", "Scan &options...");
    for (QPushButton* b : {ButtonOK, ButtonCancel, ButtonHelp, ButtonScanOptions}) buttons->addWidget(b);
    left->addLayout(buttons);
    body->addWidget(LeftPanel, 1);

    PanelFindingDrives = new QWidget(this);
    PanelFindingDrives->setObjectName("PanelFindingDrives");
    auto* right = new QVBoxLayout(PanelFindingDrives);
    for (const char* t : {"Finding a lost drive", "Quick finding lost drives:", "1. Select physical drive",
                          "2. Press 'Quick scan'"})
        right->addWidget(ui::NewPlainLabel(PanelFindingDrives, "LabelFind", t));
    Image3 = new QLabel(PanelFindingDrives);
    Image3->setObjectName("Image3");
    right->addWidget(Image3);
    ButtonQuickScan = NewButton(PanelFindingDrives, "ButtonQuickScan", "&Quick scan...");
    right->addWidget(ButtonQuickScan);
    for (const char* t : {"Finding correct file system format or corrupted drives:",
                          "1. Select logical or physical drive", "2. Press 'Full scan'", "Attention: Needs more time!"})
        right->addWidget(ui::NewPlainLabel(PanelFindingDrives, "LabelFind", t));
    Image2 = new QLabel(PanelFindingDrives);
    Image2->setObjectName("Image2");
    right->addWidget(Image2);
    ButtonFullScan = NewButton(PanelFindingDrives, "ButtonFullScan", "&Full scan/ find format...");
    right->addWidget(ButtonFullScan);
    right->addStretch();
    body->addWidget(PanelFindingDrives);

    // These two dialogs get no parent, so Qt will not delete them with this window; the destructor
    // does.
    SectorDialog = new TSectorDialog;
    BadSecDialog = new TBadSecDialog;

    connect(ButtonOK, &QPushButton::clicked, this, [this] { ButtonOKClick(); });
    connect(ButtonCancel, &QPushButton::clicked, this, [this] { ButtonCancelClick(); });
    connect(ButtonHelp, &QPushButton::clicked, this, [this] { ButtonHelpClick(); });
    connect(ButtonScanOptions, &QPushButton::clicked, this, [this] { MenuOptionsClick(); });
    connect(ButtonQuickScan, &QPushButton::clicked, this, [this] { ScanForLostDrives(true, true); });
    connect(ButtonFullScan, &QPushButton::clicked, this, [this] { ScanForLostDrives(true, false); });
    connect(PageControl1, &QTabWidget::currentChanged, this, [this] { UpdateSelection(); });
    // Each tree reports only while its own page is in front, so a change in the tree behind cannot
    // disturb the commands shown for the visible one.
    connect(TreeLog, &QTreeWidget::itemSelectionChanged, this, [this] {
        if (LogicalPage()) UpdateSelection();
    });
    connect(TreePhys, &QTreeWidget::itemSelectionChanged, this, [this] {
        if (!LogicalPage()) UpdateSelection();
    });
    connect(TreeLog, &QTreeWidget::itemDoubleClicked, this, [this] { ButtonOKClick(); });
    FormCreate();
}

TDriveDlg::~TDriveDlg() {
    // Everything else made in the constructor has a Qt parent and goes with the window.
    delete SectorDialog;
    delete BadSecDialog;
}

void TDriveDlg::FormCreate() {
    // The edition's switch for lost drive search, off when there is no edition data. It is read
    // again in AdjustWidth, ScanDevice and ButtonOKClick, so hiding the commands here is not the
    // only bar.
    FFindLostDrives = OEMIni && OEMIni->enableFindLostDrives;
    if (!FFindLostDrives) {
        MenuTools->menuAction()->setVisible(false);
        const int page = PageControl1->indexOf(TabSheetPhysicalDrv);
        // removeTab takes the page out without deleting it, so TreePhys stays a valid pointer and
        // the code that clears or reads it needs no special case.
        if (page >= 0) PageControl1->removeTab(page);
    }
    if (OEMIni) {
        const std::pair<const char*, QObject*> pictures[] = {
            {"drvdlgstatus.bmp", Image1},         {"findlostdrive.bmp", Image3},
            {"findcorruptdrive.bmp", Image2},     {"btnquickscan.bmp", ButtonQuickScan},
            {"btnfullscan.bmp", ButtonFullScan},  {"btnscanoptions.bmp", ButtonScanOptions},
            {"btnhelp.bmp", ButtonHelp},          {"btnok.bmp", ButtonOK},
            {"btncancel.bmp", ButtonCancel}};
        for (const auto& [name, target] : pictures) AssignResource(*OEMIni, name, target);
        FDriveImages = DriveImages(*OEMIni);
    }
    Activated = false;
    Memo1->clear();
}

// Compared with the physical page, so that without that tab the answer is always the logical page.
bool TDriveDlg::LogicalPage() const { return PageControl1->currentWidget() != TabSheetPhysicalDrv; }

// Applies the edition's switch over the caller's wish for the side panel. The size is adjusted
// after the visibility change because the layout counts visible widgets only.
void TDriveDlg::AdjustWidth() {
    if (!FFindLostDrives) ShowFindPanel = false;
    PanelFindingDrives->setVisible(ShowFindPanel);
    adjustSize();
}

// Returns at once; it does not wait for the user. The outcome reaches the caller through
// SelectedDrive and the WhenClosed callback. The trees are filled by the show event.
void TDriveDlg::Execute(bool AShowFindPanel) {
    ShowFindPanel = AShowFindPanel;
    AdjustWidth();
    ShowDriveInfo();
    ui::PrepareDialogWindow(*this);
    show();
    raise();
    activateWindow();
}

// Runs on each show, so coming back through ShowAgain also disables the main window again and
// rebuilds the trees from the current lists.
void TDriveDlg::showEvent(QShowEvent* Event) {
    QDialog::showEvent(Event);
    FormActivate();
}

// Closing the window by its frame has to end in CloseDialog too, or the main window would stay
// disabled.
void TDriveDlg::closeEvent(QCloseEvent* Event) {
    QDialog::closeEvent(Event);
    CloseDialog();
}

// Needs the edition's help system and a language with help enabled; with no translation loaded,
// the language counts as having it.
void TDriveDlg::ApplyHelpVisibility() {
    const bool help = OEMIni && OEMIni->helpsystem && (!Translation || Translation->CurrentLanguage.enableHelp);
    ButtonHelp->setVisible(help);
    MenuHelpTop->menuAction()->setVisible(help);
}

void TDriveDlg::FormActivate() {
    // Help visibility is settled on the first show only, while the lines below run each time.
    if (!Activated) {
        ApplyHelpVisibility();
        Activated = true;
    }
    // Every way out of the dialog has to undo this; CloseDialog and ButtonOKClick do.
    FMain.setEnabled(false);
    FillDriveTrees();
}

// Must run before drives or devices are freed, since the rows hold their addresses. The signals
// are blocked so that clearing a selected row does not start UpdateSelection halfway through.
void TDriveDlg::ClearTrees() {
    const QSignalBlocker blockLog(TreeLog), blockPhys(TreePhys);
    TreeLog->clear();
    TreePhys->clear();
}

// Rebuilds both trees from the lists under the current view and options. The selection is lost, so
// OK is off until UpdateSelection has looked at the new state. Call it after anything that changes
// the lists, the view or the options.
void TDriveDlg::FillDriveTrees() {
    ButtonOK->setEnabled(false);
    ClearTrees();
    // ClearTrees has its own blockers, which end with it, so the filling needs these. The single
    // UpdateSelection at the end replaces the signals held back.
    const QSignalBlocker blockLog(TreeLog), blockPhys(TreePhys);
    TDriveListFilter filter;
    filter.ImageView = MenuViewImagedrives->isChecked();
    filter.OnlyRemovable = EditionOnlyRemovable();
    if (FMain.Options) {
        filter.ShowLostDrives = FMain.Options->ShowLostDrives;
        filter.ShowRebuiltDrives = FMain.Options->ShowRebuiltDrives;
    }
    if (TDeviceList* devices = FMain.DeviceList) {
        for (int i = 0; i < devices->Count(); ++i) {
            TDevice* d = devices->Items(i);
            // The physical page lists only devices with NoDriveDetected set that also pass the
            // filter.
            if (!d->NoDriveDetected || !filter.ShowsDevice(*d)) continue;
            auto* item = new QTreeWidgetItem(TreePhys, {Q(d->Name)});
            item->setData(0, Qt::UserRole, QVariant::fromValue(reinterpret_cast<quintptr>(d)));
            item->setData(0, Qt::UserRole + 1, DeviceImageIndex(d->DeviceType));
            item->setIcon(0, ImageListIcon(FDriveImages, DeviceImageIndex(d->DeviceType)));
        }
    }
    if (TDriveList* drives = FMain.DriveList) {
        for (int i = 0; i < drives->Count(); ++i) {
            TCustomDrive* d = drives->Items(i);
            if (!filter.ShowsDrive(*d)) continue;
            // Without a device list, or with a device not in it, the index is -1 and the row's
            // text is built with an empty device description.
            const int index = FMain.DeviceList ? FMain.DeviceList->IndexOf(d->Device) : -1;
            const std::string text =
                TrF("%s   on %s", d->GetDisplayName(),
                    index >= 0 ? FMain.DeviceList->GetDeviceDescription(index, true) : std::string());
            auto* item = new QTreeWidgetItem(TreeLog, {Q(text)});
            item->setData(0, Qt::UserRole, QVariant::fromValue(reinterpret_cast<quintptr>(d)));
            // d->Device is not null here, because ShowsDrive has already turned away drives
            // without a device.
            item->setData(0, Qt::UserRole + 1, DriveImageIndex(d->Device->DeviceType, d->Flags));
            item->setIcon(0, ImageListIcon(FDriveImages, DriveImageIndex(d->Device->DeviceType, d->Flags)));
        }
    }
    UpdateSelection();
}

// Null on the physical page or with nothing selected. The pointer belongs to the drive list, so do
// not keep it across a change of that list.
TCustomDrive* TDriveDlg::CurrentDrive() const {
    if (!LogicalPage()) return nullptr;
    const auto sel = TreeLog->selectedItems();
    return sel.isEmpty() ? nullptr : DriveOf(sel.front());
}

// On the logical page this is the device of the selected drive, which lets scanning, saving an
// image and bad sector management work from either page. It can be null even with a drive
// selected.
TDevice* TDriveDlg::CurrentDevice() const {
    if (LogicalPage()) {
        TCustomDrive* d = CurrentDrive();
        return d ? d->Device : nullptr;
    }
    const auto sel = TreePhys->selectedItems();
    return sel.isEmpty() ? nullptr : DeviceOf(sel.front());
}

// Each scan has a button and a menu item; setting both here keeps them in step.
void TDriveDlg::SetScanCommands(bool Quick, bool Full) {
    ButtonQuickScan->setEnabled(Quick);
    MenuQuickscan->setEnabled(Quick);
    ButtonFullScan->setEnabled(Full);
    MenuFullscanfindformat->setEnabled(Full);
}

// The one place that matches the commands to the page and the selection. It clears the other
// tree's selection when something is selected on this page, tells the wizard through
// WizardButtons, and ends by refreshing the information text.
void TDriveDlg::UpdateSelection() {
    TOptions* options = FMain.Options;
    if (!LogicalPage()) {
        if (options) options->hasFAT = false;
        ButtonOK->setEnabled(false);
        Labelstatus->setText(Q(Tr(NoticeText)));
        Memo1->clear();
        if (TDevice* d = CurrentDevice()) {
            const bool cd = d->DeviceType == 5;
            // A device of type 5 gets neither scan, in line with the test in ScanDevice.
            SetScanCommands(!cd, !cd);
            ButtonOK->setEnabled(cd);
            MenuSaveImagefile->setEnabled(true);
            // Blocked so that clearing the other tree sends no signal while this update is still
            // running.
            const QSignalBlocker block(TreeLog);
            TreeLog->clearSelection();
            // The first argument says whether the physical page is in front, the second whether
            // something is selected there. WizardButtons may be empty, so each call is guarded.
            if (WizardButtons) WizardButtons(true, true);
        } else {
            SetScanCommands(false, false);
            MenuSaveImagefile->setEnabled(false);
            if (WizardButtons) WizardButtons(true, false);
        }
    } else {
        // Quick scan stays off on this page whatever is selected; it is offered for physical
        // devices only.
        ButtonQuickScan->setEnabled(false);
        MenuQuickscan->setEnabled(false);
        if (TCustomDrive* d = CurrentDrive()) {
            if (options) options->hasFAT = true;
            const bool cd = d->Device && d->Device->DeviceType == 5;
            ButtonOK->setEnabled(true);
            ButtonFullScan->setEnabled(!cd);
            MenuFullscanfindformat->setEnabled(!cd);
            MenuSaveImagefile->setEnabled(true);
            const QSignalBlocker block(TreePhys);
            TreePhys->clearSelection();
            if (WizardButtons) WizardButtons(false, true);
        } else {
            if (options) options->hasFAT = false;
            ButtonOK->setEnabled(false);
            ButtonFullScan->setEnabled(false);
            MenuFullscanfindformat->setEnabled(false);
            MenuSaveImagefile->setEnabled(false);
            Memo1->clear();
            if (WizardButtons) WizardButtons(false, false);
        }
    }
    ShowDriveInfo();
}

void TDriveDlg::ShowLines(const std::vector<std::string>& Lines) {
    std::string text;
    for (const std::string& l : Lines) text += l + "\n";
    // Set as plain text, so a name read from a disk cannot act as markup.
    Memo1->setPlainText(Q(text));
}

void TDriveDlg::ClearInfo() { Memo1->clear(); }

// Fills the box and the status line for the current selection. Selecting a drive also passes it to
// the main window's TakeDriveFATOptions, so this does more than display.
void TDriveDlg::ShowDriveInfo() {
    ClearInfo();
    std::string status;
    if (TCustomDrive* d = CurrentDrive()) {
        status = DriveStatusText(*d);
        // Files are counted only for raw drives and those with flag 0x04, the ones made up of
        // files a scan found.
        const bool counts = dynamic_cast<TRawdrive*>(d) || (d->Flags & 0x04);
        ShowLines(DriveInfoLines(*d, counts));
        FMain.TakeDriveFATOptions(d);
    } else if (!LogicalPage()) {
        if (TDevice* dev = CurrentDevice()) ShowLines(DeviceInfoLines(*dev));
    }
    // A drive without a status of its own gets a general hint. The notice speaks of physical
    // drives, so it is used only where the edition has that page.
    if (status.empty())
        status = FFindLostDrives ? Tr(NoticeText) : Tr("Select logical drive that contains data to be recovered.");
    Labelstatus->setText(Q(status));
}

// The counterpart to the hide() at the start of a task. A task that hides the dialog has to reach
// this on each path, cancelled or not, or the user is left with a disabled main window.
void TDriveDlg::ShowAgain() {
    setEnabled(true);
    show();
    raise();
}

// First and Last are suggestions on entry and the user's choice on return; a cancelled dialog
// leaves them as they were. The values are not checked here, so the callers compare them with the
// device's size.
bool TDriveDlg::AskSectorRange(const TDevice& Device, uint64_t& First, uint64_t& Last, const char* Info) {
    SectorDialog->DeviceSectors = Device.TotalSec;
    SectorDialog->RangeStart = First;
    SectorDialog->RangeEnd = Last;
    SectorDialog->SectorSize = Device.BytesPerSec;
    SectorDialog->InfoText = Tr(Info);
    if (!SectorDialog->Execute()) return false;
    First = SectorDialog->GetStartSector();
    Last = SectorDialog->GetEndSector();
    return true;
}

void TDriveDlg::ScanForLostDrives(bool ShowRange, bool Quick) { ScanDevice(CurrentDrive(), CurrentDevice(), ShowRange, Quick); }

// Scans a range of the device for lost drives. The range starts as the drive's own sectors, or the
// whole device if drive is null. The early returns come before hide(), so they leave the dialog as
// it is.
void TDriveDlg::ScanDevice(TCustomDrive* drive, TDevice* device, bool ShowRange, bool Quick) {
    if (!FFindLostDrives || !device) return;
    // Type 5 is never scanned, and type 1 only by a full scan.
    if ((Quick && device->DeviceType == 1) || device->DeviceType == 5) return;
    if (device->TotalSec == 0) return;
    DebugLog(Quick ? "User selected: Quick scan" : "User selected: Full scan", 1);
    hide();
    uint64_t first = 0, last = 0;
    DriveSectorRange(drive, *device, first, last);
    bool run = true;
    if (ShowRange) {
        run = AskSectorRange(*device, first, last, "Select the sector range to scan for your logical drives.");
    }
    // Both ends are inclusive, so on 1000 sectors last may be 999 at most. A range of a single
    // sector is not scanned.
    if (run && last > first && last < device->TotalSec) {
        ProcessMainFormMessages();
        // A scan adds drives to the list: the main window lets go of its drive first.
        FMain.CloseDrive();
        FMain.SetNoDriveMode();
        // On success the logical page comes to the front, where the drives are listed.
        if (ScanDeviceForLostDrives(*device, first, last, Quick)) PageControl1->setCurrentWidget(TabsheetLogicalDrv);
    }
    // Reset whether or not the scan ran, so that a choice to retry or ignore all bad sectors does
    // not carry over into the next one.
    if (FMain.Options) {
        FMain.Options->retryAllBadSec = false;
        FMain.Options->ignoreAllBadSec = false;
    }
    ShowAgain();
}

// With a drive chosen it opens the drive and closes the dialog; with a physical device chosen it
// starts a quick scan and the dialog stays in use. SelectedDrive is cleared first, so it is set
// only if this click opens a drive.
void TDriveDlg::ButtonOKClick() {
    SelectedDrive = nullptr;
    if (TreePhys->selectedItems().isEmpty() || LogicalPage()) {
        TCustomDrive* drive = CurrentDrive();
        if (!drive) return;
        SelectedDrive = drive;
        hide();
        // This path does not go through CloseDialog, so it enables the main window itself. The
        // callback comes last, after the main window has been told to open the drive.
        FMain.setEnabled(true);
        FMain.TakeDriveFATOptions(drive);
        FMain.OpenSelectedDrive(drive);
        CallWhenClosed();
        return;
    }
    TDevice* device = CurrentDevice();
    if (!device || device->DeviceType == 5 || !FFindLostDrives) return;
    if (FMain.DriveList && FMain.DriveList->HasLostDrives() &&
        MessageBox(Tr("Remove previously found lost drives from list for clear displaying?"), "",
                   MB_YESNO | MB_ICONQUESTION) == IDYES) {
        // The order matters: rows and main window let go of the drives before ClearLostDrives
        // removes them, and only then are the trees filled again.
        ClearTrees();
        FMain.CloseDrive();
        FMain.SetNoDriveMode();
        FMain.DriveList->ClearLostDrives();
        FillDriveTrees();
    }
    // The refill above loses the selection, so the device is handed over directly rather than
    // asked for again through ScanForLostDrives.
    ScanDevice(nullptr, device, true, true);
}

void TDriveDlg::CloseDialog() {
    hide();
    // The main window is enabled before it is activated, since a disabled window cannot take
    // input.
    FMain.setEnabled(true);
    FMain.raise();
    FMain.activateWindow();
    CallWhenClosed();
}

void TDriveDlg::CallWhenClosed() {
    if (!WhenClosed) return;
    // The callback is moved out and the member emptied before the call. It therefore runs once per
    // setting, and may itself set a new callback or open the dialog again.
    const std::function<void()> then = std::move(WhenClosed);
    WhenClosed = nullptr;
    then();
}

void TDriveDlg::ButtonHelpClick() {
    DebugLog("User selected: Help in Select Drive Dialog", 1);
    // With no translation loaded, the page comes from a default-constructed language record.
    OpenHelp(Translation ? Translation->CurrentLanguage.helppage_drv : TLanguageInfo().helppage_drv);
}

// Writes sectors First to Last, both included, to a file. The tests run before anything is
// written, and each failure shows its own message, so a caller need not report again.
bool TDriveDlg::SaveImage(TDevice& Device, uint64_t First, uint64_t Last, const std::string& FileName) {
    if (Device.TotalSec == 0 || First > Last || Last >= Device.TotalSec) {
        ErrorBox(TrF("Could not save image file %s", FileName));
        return false;
    }
    // Writing the image onto the device being recovered could overwrite the very data the user
    // wants back.
    if (ImageTargetOnDevice(Device, FileName)) {
        ErrorBox(Tr("Cannot save on the same drive!"));
        return false;
    }
    const uint64_t needed = RangeBytes(First, Last, Device.BytesPerSec);
    std::string root = ExtractFilePathW(FileName);
    // As in ImageTargetOnDevice, a bare file name means the current folder.
    if (root.empty()) root = ".";
    if (GetDiskFreeBytes(root) < needed) {
        ErrorBox(TrF("Not enough disk space on drive %s!", root));
        return false;
    }
    if (!Device.CreateImageFile(FileName, First, Last)) {
        ErrorBox(TrF("Could not save image file %s", FileName));
        return false;
    }
    return true;
}

void TDriveDlg::MenuSaveImagefileClick() {
    TCustomDrive* drive = CurrentDrive();
    TDevice* device = CurrentDevice();
    // Left before hide(), so nothing changes on screen when there is no device or it is empty.
    if (!device || device->TotalSec == 0) return;
    DebugLog("User selected: Save to image file", 1);
    hide();
    uint64_t first = 0, last = 0;
    DriveSectorRange(drive, *device, first, last);
    if (AskSectorRange(*device, first, last, "Select sector range for your file image")) {
        ui::TFileDialogRequest request;
        request.Kind = ui::TFileDialogRequest::Save;
        request.Title = Tr("Choose file name for image file");
        request.DefaultExt = "IMG";
        const ui::TFileDialogResult result = ui::CurrentFileDialogs().FileDialog(request);
        if (result.Accepted && !result.Files.empty())
            SaveImage(*device, first, last, result.Files.front());
    }
    ShowAgain();
}

void TDriveDlg::MenuOpenImagefileClick() {
    DebugLog("User selected: Open from image file", 1);
    hide();
    std::string fileName;
    if (AskImageFileName(fileName) && FMain.DeviceList && FMain.DriveList) {
        auto device = std::make_unique<TImageFileDevice>();
        if (device->OpenImageFile(fileName)) {
            // The list takes over ownership, and the pointer it returns is used from here on. A
            // device whose file could not be opened is never added and is freed with the
            // unique_ptr.
            TDevice* added = FMain.DeviceList->Add(std::move(device));
            FMain.DriveList->DetectDrives(added);
            // The physical page is shown only when no drive was found on the image and the edition
            // still has that page.
            PageControl1->setCurrentWidget(FMain.DriveList->HasDriveOnDevice(added) || !FFindLostDrives
                                               ? TabsheetLogicalDrv
                                               : TabSheetPhysicalDrv);
            // Without this switch the filter would hide the new device. setChecked does not run
            // the menu handler, so the trees are refilled explicitly at the end.
            MenuViewImagedrives->setChecked(true);
        } else {
            ErrorBox(TrF("Cannot open image file %s", fileName));
        }
    }
    ShowAgain();
    FillDriveTrees();
}

namespace {

// Pairs of caption and pattern, separated by bars.
const char* const SessionFilter = "BRAMBLEDRIVE session files (*.kwx)|*.kwx|All files|*";

}  // namespace

bool TDriveDlg::SaveSession(const std::string& FileName) {
    if (!FMain.DriveList) return false;
    // The message processing that follows could deliver further clicks, so the dialog is disabled
    // until the file is written.
    setEnabled(false);
    ProcessMainFormMessages();
    bool ok = false;
    try {
        // Mode 0600 lets only the file's owner read or write it. The stream lives inside the try
        // block, so it is closed before the result is reported.
        TFileStream stream(FileName, fmCreate, 0600);
        ok = FMain.DriveList->SaveToStream(stream, true);
    } catch (const std::exception& e) {
        DebugLog(std::string("TDriveDlg.SaveSession: ") + e.what(), 1);
    }
    setEnabled(true);
    if (ok)
        MessageBox(Tr("BRAMBLEDRIVE session sucessfully saved."), Tr("ql_information"), MB_OK | MB_ICONINFORMATION);
    else
        ErrorBox(TrF("Could not save session %s", FileName));
    return ok;
}

// Replaces the drive list with the one in the file. There is no way back once the list is cleared:
// if reading fails after that, the old drives are gone.
bool TDriveDlg::LoadSession(const std::string& FileName) {
    if (!FMain.DriveList) return false;
    setEnabled(false);
    bool ok = false;
    try {
        // Opened before anything is cleared, so a file that cannot be opened leaves the current
        // list whole.
        TFileStream stream(FileName, fmOpenRead);
        // The drives the windows show go with the list: they let go of them first.
        ClearTrees();
        FMain.CloseDrive();
        FMain.SetNoDriveMode();
        FMain.DriveList->Clear();
        ok = FMain.DriveList->LoadFromStream(stream, true, FMain.DeviceList);
    } catch (const std::exception& e) {
        DebugLog(std::string("TDriveDlg.LoadSession: ") + e.what(), 1);
    }
    // Done after failure too, since the trees may have been emptied and have to show whatever the
    // list holds now.
    FillDriveTrees();
    setEnabled(true);
    if (ok)
        MessageBox(Tr("BRAMBLEDRIVE session sucessfully loaded."), Tr("ql_information"), MB_OK | MB_ICONINFORMATION);
    else
        ErrorBox(TrF("Could not load session %s", FileName));
    return ok;
}

void TDriveDlg::MenuSaveSessionClick() {
    DebugLog("User selected: Save session", 1);
    ui::TFileDialogRequest request;
    request.Kind = ui::TFileDialogRequest::Save;
    request.Title = Tr("NOTICE: Do NOT save to a drive you wish to recover data from!");
    request.Filter = SessionFilter;
    request.DefaultExt = "kwx";
    // The suggested name carries date and time, with a dot between hours and minutes because a
    // colon is not allowed in file names everywhere.
    request.FileName = "BRAMBLEDRIVE session" +
                       QDateTime::currentDateTime().toString(" dd.MM.yyyy  hh.mm").toStdString();
    const ui::TFileDialogResult result = ui::CurrentFileDialogs().FileDialog(request);
    if (result.Accepted && !result.Files.empty()) SaveSession(result.Files.front());
}

void TDriveDlg::MenuLoadSessionClick() {
    DebugLog("User selected: Load session", 1);
    ui::TFileDialogRequest request;
    request.Kind = ui::TFileDialogRequest::Open;
    request.Title = Tr("Load BRAMBLEDRIVE session");
    request.Filter = SessionFilter;
    request.DefaultExt = "kwx";
    request.Options |= ui::ofFileMustExist;
    const ui::TFileDialogResult result = ui::CurrentFileDialogs().FileDialog(request);
    if (result.Accepted && !result.Files.empty()) LoadSession(result.Files.front());
}

void TDriveDlg::MenuBadSecClick() {
    // Works from either page; for a logical drive it is the device underneath.
    TDevice* device = CurrentDevice();
    if (!device) return;
    // Set afresh before each run, so the dialog does not go on with a device from an earlier list.
    BadSecDialog->Device = device;
    BadSecDialog->Execute();
}

void TDriveDlg::MenuRescanClick() {
    // Asked before anything is touched, because a rescan drops the lost drives that earlier scans
    // found.
    if (MessageBox(Tr("This will also clear all \"lost drives\" that have been found from the list!\nAre you sure "
                      "to proceed?"),
                   Tr("Rescan for drives"), MB_YESNO | MB_ICONINFORMATION) != IDYES)
        return;
    DebugLog("User selected: Rescan local drives", 1);
    // The rows and the main window let go of the drives before the lists go.
    ClearTrees();
    FMain.ClearDriveLists();
    FMain.ScanDevicesAndDrives();
    // Fills the trees from the new lists and disables the main window, as a fresh show would.
    FormActivate();
}

void TDriveDlg::MenuViewLocaldrivesClick() {
    // Already checked when the menu brought us here; this keeps the mark right when the method is
    // called directly.
    MenuViewLocaldrives->setChecked(true);
    FillDriveTrees();
}

void TDriveDlg::MenuViewImagedrivesClick() {
    MenuViewImagedrives->setChecked(true);
    FillDriveTrees();
}

void TDriveDlg::MenuOptionsClick() {
    DebugLog("User selected: Options", 1);
    // ExecuteOptionsDialog is a replaceable function and may be empty; that case and a cancelled
    // dialog both change nothing.
    if (!ExecuteOptionsDialog || !ExecuteOptionsDialog(opScanOptions)) return;
    // Options are applied before the refill, because the filter reads ShowLostDrives and
    // ShowRebuiltDrives from them.
    FMain.ApplyOptions();
    FillDriveTrees();
}

}  // namespace rec
