/*
 * Builds a tabbed settings window in code and moves values between its controls and a TOptions
 * object. The constructor creates the controls and enters each check box under its object name in
 * FChecks; Fill and TransferOptions walk the CheckOptions table and look the boxes up by those
 * names. ShowDialog ties it together: it fills the controls, runs the window modally and transfers
 * back when the answer is OK, while the save button transfers and stores during the run. Fill has
 * to come before TransferOptions, because it also records in FHasFAT whether the FAT choice may be
 * written back.
 */
#include "app/forms/options_form.h"

#include <algorithm>

#include <QCheckBox>
#include <QComboBox>
#include <QFontDialog>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QTabWidget>
#include <QTreeWidget>
#include <QVBoxLayout>

#include "foundation/format.h"
#include "foundation/oem_main.h"
#include "foundation/options.h"
#include "foundation/translation.h"
#include "platform/ui/plain_text.h"
#include "platform/ui/ui_seam.h"

namespace rec {

namespace {

QString Q(const std::string& S) { return QString::fromStdString(S); }

// Every check box of the window and the option it shows.
struct TCheckOption {
    // Must equal, letter for letter, an object name passed to check() in the constructor: Fill and
    // TransferOptions use the result of Check(Name) without testing it for null.
    const char* Name;
    // A pointer to member, so one loop can read or write the option in whichever TOptions object
    // it is given.
    bool TOptions::*Field;
};
// A new Boolean option needs a line here and a check() call in the constructor. A box without a
// line here is shown but neither filled nor transferred.
constexpr TCheckOption CheckOptions[] = {
    {"CheckBoxSkipWizardOnStart", &TOptions::SkipWizardOnStart},
    {"CheckBoxUseSystemIcons", &TOptions::UseSystemIcons},
    {"CheckBoxAutoRenameDuplicates", &TOptions::AutoRenameDuplicates},
    {"CheckBoxAllowSavingOnSameDevice", &TOptions::allowSavingOnSameDevice},
    {"CheckBoxOriginalTimeStamps", &TOptions::RecoverOriginalTimeStamps},
    {"CheckBoxOriginalAttributes", &TOptions::RecoverOriginalAttributes},
    {"CheckBoxFindFATData", &TOptions::FindFATData},
    {"CheckBoxFindNTFSdata", &TOptions::FindNTFSData},
    {"CheckBoxFindLostFiles", &TOptions::FindLostFiles},
    {"CheckBoxLostMaxSize", &TOptions::limitLostMaxSize},
    {"CheckBoxLostMinSize", &TOptions::limitLostMinSize},
    {"CheckBoxFindMPEGaudio", &TOptions::FindMPEGAudio},
    {"CheckBoxFindMPEGvideo", &TOptions::FindMPEGVideo},
    {"CheckBoxFindOfficeFiles", &TOptions::FindOfficeFiles},
    {"CheckBoxAnalyseZip", &TOptions::AnalyseZipFiles},
    {"CheckBoxSkipBadClus", &TOptions::skipBadClus},
    {"CheckBoxUseClusBitmap", &TOptions::UseClusBitmap},
    {"CheckBoxShowRebuiltDrives", &TOptions::ShowRebuiltDrives},
    {"CheckBoxShowLostDrives", &TOptions::ShowLostDrives},
    {"CheckBoxIgnoreAllErrors", &TOptions::IgnoreAllErrors},
    {"CheckBoxFindFilesMask", &TOptions::FindFilesMask},
    {"CheckBoxRebuildFolderStruc", &TOptions::RebuildFolderStruc},
    {"CheckBoxDoNotFindZeroSizeFiles", &TOptions::FindZeroSizeFiles},
    {"CheckBoxEnableWinErrorMsg", &TOptions::EnableWinErrorMsg},
    {"CheckBoxEnableCache", &TOptions::EnableCache},
    {"CheckBoxMountBadDrives", &TOptions::MountBadDrives},
};

// One row for the logical drives, then 128 floppy and 128 hard drive rows: 1 + 128 + 128 = 257. It
// must agree with the rows the constructor adds, since Fill and TransferOptions address rows 0 to
// 256 without checking that they exist.
constexpr int AccessRows = 257;

}  // namespace

// Builds the pages from top to bottom with small helpers that share two cursors, pageLayout and
// groupLayout. The order of calls therefore decides where a control lands: page() first, then
// group(), then check() and row(). Controls are created without a parent and get one when their
// layout or tab takes them in, so the dialog deletes them with itself.
TOptionsDialog::TOptionsDialog() {
    setObjectName("OptionsDialog");
    setWindowTitle("Options");
    auto* outer = new QVBoxLayout(this);
    PageControl1 = new QTabWidget(this);
    PageControl1->setObjectName("PageControl1");
    outer->addWidget(PageControl1, 1);

    // The page that group() adds to and the group that check() and row() add to. Both are null
    // until the first page() and group() calls.
    QVBoxLayout* pageLayout = nullptr;
    QVBoxLayout* groupLayout = nullptr;
    // Tabs are appended, so the order of the page() calls must follow TOptionsPage: ShowDialog
    // opens tab StartPage - 1.
    auto page = [&](const char* Name, const char* Caption) {
        auto* w = new QWidget;
        w->setObjectName(Name);
        pageLayout = new QVBoxLayout(w);
        PageControl1->addTab(w, Caption);
        return w;
    };
    // Moves groupLayout to the new group, so later check() and row() calls fill this one. It needs
    // a current page.
    auto group = [&](const char* Name, const char* Caption) {
        auto* g = new QGroupBox(Caption);
        g->setObjectName(Name);
        groupLayout = new QVBoxLayout(g);
        pageLayout->addWidget(g);
        return g;
    };
    // The entry in FChecks is what lets Check() find the box later; the map does not own it.
    auto check = [&](const char* Name, const char* Caption) {
        auto* c = new QCheckBox(Caption);
        c->setObjectName(Name);
        groupLayout->addWidget(c);
        FChecks[Name] = c;
        return c;
    };
    // Places widgets side by side in the current group. A widget that already sits in the group's
    // layout is moved into the row.
    auto row = [&](std::initializer_list<QWidget*> Widgets) {
        auto* h = new QHBoxLayout;
        for (QWidget* w : Widgets) h->addWidget(w);
        groupLayout->addLayout(h);
    };
    // Only creates the box; the caller places it with row(). The explicit range matters because a
    // QSpinBox stops at 99 by default, and setValue() would cut larger sizes down to that.
    auto spin = [&](const char* Name) {
        auto* s = new QSpinBox;
        s->setObjectName(Name);
        // 0 is the stored default of the minimum size: it must survive a round trip.
        s->setRange(0, 2147483647);
        return s;
    };

    page("TabSheetMisc", "Misc");
    group("GroupBoxFileList", "File list");
    EditFont = new QLineEdit;
    EditFont->setObjectName("EditFont");
    EditFont->setReadOnly(true);
    auto* selectFont = new QPushButton("S&elect...");
    selectFont->setObjectName("ButtonSelectFont");
    row({ui::NewPlainLabel(nullptr, "LabelFont", "Font:"), EditFont, selectFont});
    PanelSample = ui::NewPlainLabel(nullptr, "PanelSample", "AaBbYyZz");
    row({ui::NewPlainLabel(nullptr, "LabelSample", "Sample:"), PanelSample});
    GrpBoxStartOptions = group("GrpBoxStartOptions", "Start options");
    check("CheckBoxSkipWizardOnStart", "Skip wizard on program start");
    group("GroupBoxIcons", "Icons");
    check("CheckBoxUseSystemIcons", "Use system icons");
    pageLayout->addStretch();

    page("TabSheetFiles", "Files");
    group("GroupBoxDeletedChar", "Deleted character");
    EditDeletedChar = new QLineEdit;
    EditDeletedChar->setObjectName("EditDeletedChar");
    EditDeletedChar->setMaxLength(1);
    row({ui::NewPlainLabel(nullptr, "LabelDeletedChar", "Character for deleted files on FAT drives:"),
         EditDeletedChar});
    group("GroupBoxSaving", "Saving");
    check("CheckBoxAutoRenameDuplicates", "Automatically rename duplicate files and folders");
    check("CheckBoxAllowSavingOnSameDevice", "Allow saving on drive to be recovered");
    check("CheckBoxOriginalTimeStamps", "Recover original file timestamps");
    check("CheckBoxOriginalAttributes", "Recover original file attributes");
    pageLayout->addStretch();

    QWidget* scanPage = page("TabSheetScanOptions", "Scan options");
    GroupBoxDriveScan = group("GroupBoxDriveScan", "Drive scan");
    check("CheckBoxFindFATData", "Find FAT drive data");
    check("CheckBoxFindNTFSdata", "Find NTFS drive data");
    check("CheckBoxFindLostFiles", "Find Lost Files (raw data)");
    // check() has already put the box on a line of its own; the row() call below takes it from
    // there, so that it stands beside its spin box. The minimum size works the same way.
    QCheckBox* maxSize = check("CheckBoxLostMaxSize", "Maximum file size:");
    SpinEditLostMaxSize = spin("SpinEditLostMaxSize");
    row({maxSize, SpinEditLostMaxSize, ui::NewPlainLabel(nullptr, "LabelBytes1", "bytes")});
    QCheckBox* minSize = check("CheckBoxLostMinSize", "Minimum file size:");
    SpinEditLostMinSize = spin("SpinEditLostMinSize");
    row({minSize, SpinEditLostMinSize, ui::NewPlainLabel(nullptr, "LabelBytes2", "bytes")});
    check("CheckBoxFindMPEGaudio", "Find MPEG audio (MP3) in Full Scan");
    check("CheckBoxFindMPEGvideo", "Find MPEG video+audio (MPEG1/2) in Full Scan");
    check("CheckBoxFindOfficeFiles", "Find Office files in .MOF Lost Files");
    check("CheckBoxAnalyseZip", "Analyse ZIP files and detect MS-Office 2007 files");
    group("GroupBoxSelectedDrive", "Selected drive");
    ComboBoxFAT = new QComboBox;
    ComboBoxFAT->setObjectName("ComboBoxFAT");
    row({ui::NewPlainLabel(nullptr, "LabelUseFAT", "Use FAT:"), ComboBoxFAT});
    check("CheckBoxSkipBadClus", "Skip bad clusters");
    check("CheckBoxUseClusBitmap", "Use NTFS cluster bitmap for file condition");
    group("GroupBoxDriveScan2", "Drive scan");
    check("CheckBoxShowRebuiltDrives", "Show rebuilt drives");
    check("CheckBoxShowLostDrives", "Show lost drives");
    check("CheckBoxIgnoreAllErrors", "&Ignore all errors");
    pageLayout->addStretch();

    QWidget* filterPage = page("TabSheetScanFilter", "Scan filter");
    group("GroupBoxScanFilter", "Drive scan filter");
    check("CheckBoxFindFilesMask", "Only find files with mask:");
    ComboBoxFilesMask = new QComboBox;
    ComboBoxFilesMask->setObjectName("ComboBoxFilesMask");
    // Editable, so the entries below are mere suggestions: Fill puts the stored mask into the edit
    // field without adding it to the list, and TransferOptions reads the edit text, not the index.
    ComboBoxFilesMask->setEditable(true);
    ComboBoxFilesMask->addItems({"*.JPG; *.PCX; *.GIF; *.BMP; *.PNG; *.TIF", "*.DOC; *.XLS; *.MDB; *.PPT", "*.AVI",
                                 "*.MPG; *.MP3; *.MP2"});
    groupLayout->addWidget(ComboBoxFilesMask);
    group("GroupBoxFullScan", "&Full scan/ find format...");
    check("CheckBoxRebuildFolderStruc", "Rebuild folder structure");
    check("CheckBoxDoNotFindZeroSizeFiles", "Do not find files with zero size");
    pageLayout->addStretch();

    page("TabSheetDriveAccess", "Drive access");
    pageLayout->addWidget(ui::NewPlainLabel(nullptr, "LabelAccess", "Check accessibility (for drive scanning):"));
    TreeAccessibility = new QTreeWidget;
    TreeAccessibility->setObjectName("TreeAccessibility");
    TreeAccessibility->setColumnCount(2);
    TreeAccessibility->setHeaderLabels({"Drive", "Description"});
    TreeAccessibility->setColumnWidth(0, 120);
    TreeAccessibility->setColumnWidth(1, 200);
    TreeAccessibility->setRootIsDecorated(false);
    // Appends one row to the tree. The order of these calls is the link to the options: row 0 is
    // LogDriveAccess and row i is PhysDriveAccess[i - 1], so rows must not be sorted or inserted
    // between.
    auto addAccess = [this](const std::string& Drive, const std::string& Description) {
        auto* item = new QTreeWidgetItem(TreeAccessibility, {Q(TranslateText(Drive)), Q(Description)});
        item->setCheckState(0, Qt::Unchecked);
    };
    addAccess("Logical drives", TranslateText("DOS/Windows drives"));
    // Floppy rows count from 0 in the first column and from 1 in the description: FD0 is "Floppy
    // disk 1" and stands in row 1, which is PhysDriveAccess[0].
    for (int n = 0; n < 128; ++n)
        addAccess(Format("FD%d", n), FormatUntrusted(TranslateText("Floppy disk %d"), "Floppy disk %d", n + 1));
    // Hard drives continue the same numbering from 128, while the description starts again at 1:
    // HD128 is drive 1 in row 129, HD255 is drive 128 in row 256.
    for (int n = 128; n < 256; ++n)
        addAccess(Format("HD%d", n), FormatUntrusted(TranslateText("Hard drive/Removable %d"),
                                                     "Hard drive/Removable %d", n - 127));
    pageLayout->addWidget(TreeAccessibility, 1);
    auto* accessButtons = new QHBoxLayout;
    auto* all = new QPushButton("Check all");
    all->setObjectName("SpeedButton1");
    auto* none = new QPushButton("Uncheck all");
    none->setObjectName("SpeedButton2");
    accessButtons->addWidget(all);
    accessButtons->addWidget(none);
    pageLayout->addLayout(accessButtons);
    // This page has no group for its check boxes. Without this line check() would still add them
    // to the last group of the scan filter page.
    groupLayout = pageLayout;
    check("CheckBoxEnableWinErrorMsg", "Enable Windows serious error messages");
    check("CheckBoxEnableCache", "Enable read-ahead caching");
    check("CheckBoxMountBadDrives", "Mount bad or empty drives");

    auto* buttons = new QHBoxLayout;
    OKBtn = new QPushButton("OK");
    OKBtn->setObjectName("OKBtn");
    CancelBtn = new QPushButton("Cancel");
    CancelBtn->setObjectName("CancelBtn");
    ButtonSave = new QPushButton("&Save");
    ButtonSave->setObjectName("ButtonSave");
    buttons->addStretch();
    for (QPushButton* b : {OKBtn, CancelBtn, ButtonSave}) {
        // A push button in a dialog is an auto-default button, which Enter can press; this turns
        // that off for these three.
        b->setAutoDefault(false);
        buttons->addWidget(b);
    }
    outer->addLayout(buttons);

    connect(OKBtn, &QPushButton::clicked, this, &QDialog::accept);
    connect(CancelBtn, &QPushButton::clicked, this, &QDialog::reject);
    connect(ButtonSave, &QPushButton::clicked, this, [this] { ButtonSaveClick(); });
    connect(all, &QPushButton::clicked, this, [this] { SpeedButton1Click(); });
    connect(none, &QPushButton::clicked, this, [this] { SpeedButton2Click(); });
    connect(selectFont, &QPushButton::clicked, this, [this] { ButtonSelectFontClick(); });

    // FormCreate: the edition's switches.
    if (OEMIni && !OEMIni->enableWizard) GrpBoxStartOptions->setVisible(false);
    // Hidden controls still exist and stay in FChecks, so Fill and TransferOptions go on carrying
    // their values. A hidden tab also keeps its index, so the StartPage numbers of the pages
    // remain right. Without an OEMIni object everything stays visible.
    if (OEMIni && !OEMIni->enableFindLostDrives) {
        GroupBoxDriveScan->setVisible(false);
        Check("CheckBoxShowRebuiltDrives")->setVisible(false);
        Check("CheckBoxShowLostDrives")->setVisible(false);
        PageControl1->setTabVisible(PageControl1->indexOf(filterPage), false);
    }
    (void)scanPage;
}

// Looks up by exact, case-sensitive object name and gives null for an unknown one. Name itself
// must not be null, as it is turned into a std::string for the search.
QCheckBox* TOptionsDialog::Check(const char* Name) const {
    auto it = FChecks.find(Name);
    return it == FChecks.end() ? nullptr : it->second;
}

// Covers every row, the logical drives in row 0 included. Only the controls change; the options
// follow with the next TransferOptions.
void TOptionsDialog::SetAllAccess(bool Value) {
    for (int i = 0; i < TreeAccessibility->topLevelItemCount(); ++i)
        TreeAccessibility->topLevelItem(i)->setCheckState(0, Value ? Qt::Checked : Qt::Unchecked);
}

// Overwrites the controls from Options, so the same window can be filled again and again. Options
// itself is not changed.
void TOptionsDialog::Fill(const TOptions& Options) {
    TreeAccessibility->topLevelItem(0)->setCheckState(0, Options.LogDriveAccess ? Qt::Checked : Qt::Unchecked);
    for (int i = 1; i < AccessRows; ++i)
        TreeAccessibility->topLevelItem(i)->setCheckState(
            0, Options.PhysDriveAccess[size_t(i - 1)] ? Qt::Checked : Qt::Unchecked);
    for (const TCheckOption& c : CheckOptions) Check(c.Name)->setChecked(Options.*c.Field);
    QFont font = PanelSample->font();
    // An empty name, or a size outside 1 to 71, leaves that part of the sample's present font as
    // it is.
    if (!Options.FileListFont.Name.empty()) font.setFamily(Q(Options.FileListFont.Name));
    if (Options.FileListFont.Size > 0 && Options.FileListFont.Size < 72) font.setPointSize(Options.FileListFont.Size);
    PanelSample->setFont(font);
    EditFont->setText(Q(Options.FileListFont.Name));
    SpinEditLostMaxSize->setValue(Options.LostMaxSize);
    SpinEditLostMinSize->setValue(Options.LostMinSize);
    EditDeletedChar->setText(QString(QChar(Options.DeletedChar)));
    ComboBoxFilesMask->setEditText(Q(Options.FilesMask));
    // Kept for TransferOptions, which must judge the FAT choice by the drive shown here and not by
    // the object it writes to.
    FHasFAT = Options.hasFAT;
    // Drops the entries of an earlier Fill. Without a FAT drive the list stays empty and disabled.
    ComboBoxFAT->clear();
    ComboBoxFAT->setEnabled(FHasFAT);
    if (FHasFAT) {
        // Takes index 0, so that every later index equals its FAT number: with numFATs = 2 the
        // entries are no FAT, FAT 1 and FAT 2, and useFAT = 2 selects the third.
        ComboBoxFAT->addItem(Q(TranslateText("no FAT")));
        for (int n = 1; n <= Options.numFATs; ++n)
            ComboBoxFAT->addItem(Q(FormatUntrusted(TranslateText("FAT %d"), "FAT %d", n)));
        // A FAT copy the drive does not have selects nothing.
        ComboBoxFAT->setCurrentIndex(Options.useFAT < ComboBoxFAT->count() ? Options.useFAT : -1);
    }
}

// The reverse of Fill. It writes only the fields that have a control, so hasFAT and numFATs, for
// example, keep what Options held before.
void TOptionsDialog::TransferOptions(TOptions& Options) const {
    Options.LogDriveAccess = TreeAccessibility->topLevelItem(0)->checkState(0) == Qt::Checked;
    for (int i = 1; i < AccessRows; ++i)
        Options.PhysDriveAccess[size_t(i - 1)] = TreeAccessibility->topLevelItem(i)->checkState(0) == Qt::Checked;
    for (const TCheckOption& c : CheckOptions) Options.*c.Field = Check(c.Name)->isChecked();
    // The sample label holds the chosen font, not EditFont, which merely shows the family name.
    Options.FileListFont.Name = PanelSample->font().family().toStdString();
    // pointSize() is -1 for a font whose size was set in pixels; the stored size is then kept.
    if (PanelSample->font().pointSize() > 0) Options.FileListFont.Size = PanelSample->font().pointSize();
    Options.LostMaxSize = SpinEditLostMaxSize->value();
    Options.LostMinSize = SpinEditLostMinSize->value();
    const QString deleted = EditDeletedChar->text();
    // An emptied field keeps the old character. Otherwise the single UTF-16 unit that the length
    // limit of 1 allows is stored.
    if (!deleted.isEmpty()) Options.DeletedChar = deleted.at(0).unicode();
    // The FAT copy changes only with a FAT drive and a valid choice.
    const int fat = ComboBoxFAT->currentIndex();
    if (FHasFAT && fat >= 0 && fat < ComboBoxFAT->count() && fat <= 255) Options.useFAT = uint8_t(fat);
    Options.FilesMask = ComboBoxFilesMask->currentText().toStdString();
    // The list is derived from the text and has to be rebuilt whenever the text changes, or the
    // two would disagree.
    Options.FilesMaskList = TOptions::SplitMasks(Options.FilesMask);
}

// Options must outlive the run, since the save button writes to it through FOptions. Cancel
// transfers nothing, but it does not take back what was saved before it.
bool TOptionsDialog::ShowDialog(TOptions& Options, int StartPage) {
    FOptions = &Options;
    // Page numbers start at 1 and tab indexes at 0, so opScanOptions = 3 opens tab 2. opNone, or a
    // number out of range, leaves the current tab.
    if (StartPage >= opMisc && StartPage <= opDriveAccess) PageControl1->setCurrentIndex(StartPage - 1);
    Fill(Options);
    ui::PrepareDialogWindow(*this);
    const bool ok = ui::Ui().RunModal(*this) == ui::mrOk;
    if (ok) TransferOptions(Options);
    return ok;
}

// Transfers at once and then stores, leaving the window open. Before the first ShowDialog there is
// no options object and the click does nothing.
void TOptionsDialog::ButtonSaveClick() {
    if (!FOptions) return;
    TransferOptions(*FOptions);
    FOptions->Save();
}

// Changes only the sample and the name field; the options get the font through TransferOptions.
// Cancelling the font dialog leaves both as they were.
void TOptionsDialog::ButtonSelectFontClick() {
    QFontDialog dialog(PanelSample->font(), nullptr);
    dialog.setObjectName("FontDialog");
    dialog.setOption(QFontDialog::DontUseNativeDialog, true);
    if (ui::Ui().RunModal(dialog) != ui::mrOk) return;
    QFont font = dialog.selectedFont();
    // Keeps the size between 8 and 14 points: 20 becomes 14, and the -1 of a font sized in pixels
    // becomes 8.
    font.setPointSize(std::clamp(font.pointSize(), 8, 14));
    PanelSample->setFont(font);
    EditFont->setText(font.family());
}

}  // namespace rec
