/*
 * Builds two modal dialogs and the text helpers they share. The system dialog refills its four
 * lists from the operating system whenever it is shown. The item dialog copies its public fields
 * into edits, runs, and copies the shown ones back after OK. Its accept() checks the numbers
 * before the dialog may close, so a cancelled or refused dialog leaves the fields as they were.
 * NumberFields() is the one table that both the check and the reading back walk through.
 */
#include "app/views/system_info_dialog.h"

#include <QFormLayout>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScreen>
#include <QTabWidget>
#include <QTreeWidget>
#include <QVBoxLayout>

#include <charconv>
#include <cmath>

#include "foundation/format.h"
#include "foundation/message_box.h"
#include "foundation/translation.h"
#include "platform/os/system_info.h"
#include "platform/ui/ui_seam.h"

// POSIX leaves this declaration to the program. It is the array of NAME=value strings, ended by a
// null pointer.
extern char** environ;

namespace rec {

namespace {

// The length is passed along, so a zero byte inside the text does not cut it short.
QString Q(const std::string& S) { return QString::fromUtf8(S.data(), qsizetype(S.size())); }

std::string T(const char* S) { return TranslateText(S); }

template <typename... A>
std::string TF(const char* Pattern, const A&... Args) {
    // Args must match the English Pattern. The translation is looked up at run time, so both
    // patterns are handed over.
    return FormatUntrusted(TranslateText(Pattern), Pattern, Args...);
}

QTreeWidget* NewList(QWidget* Parent, const char* Name, const QStringList& Columns) {
    auto* list = new QTreeWidget(Parent);
    list->setObjectName(Name);
    list->setRootIsDecorated(false);
    list->setHeaderLabels(Columns);
    list->header()->setSectionResizeMode(QHeaderView::ResizeToContents);
    return list;
}

// Every text of a row comes from the system or the environment: set as text.
void AddRow(QTreeWidget* List, const std::vector<std::string>& Texts) {
    // Creating the item with the list as its parent appends it and gives the list ownership.
    auto* row = new QTreeWidgetItem(List);
    for (size_t i = 0; i < Texts.size(); ++i) row->setText(int(i), Q(Texts[i]));
}

// Digits only (blanks around them allowed), no larger than Max.
bool ReadDecimal(const QString& Text, uint64_t& Value, uint64_t Max = UINT64_MAX) {
    const std::string s = Text.trimmed().toStdString();
    uint64_t v = 0;
    // Turns away an empty text and any sign, so neither "-1" nor "+4" gets further.
    if (s.empty() || s[0] < '0' || s[0] > '9') return false;
    const auto r = std::from_chars(s.data(), s.data() + s.size(), v);
    // Refuses 18446744073709551616 as out of range for 64 bits, "12x" because reading stops at the
    // x, and 4294967301 when Max is UINT32_MAX. Value is written only after these checks, so a
    // failed read leaves it unchanged.
    if (r.ec != std::errc() || r.ptr != s.data() + s.size() || v > Max) return false;
    Value = v;
    return true;
}

}  // namespace

std::string DriveSizeText(uint64_t Bytes) {
    const double mb = double(Bytes) / 1048576.0;
    // The unit is chosen before rounding: 1024 MB reads "1.00 GB", while one byte less reads
    // "1,024.00 MB". GB is the largest unit, so 4 TB reads "4,096.00 GB".
    return mb < 1024 ? Format("%n MB", mb) : Format("%n GB", mb / 1024.0);
}

std::string DisplayText(int Width, int Height, int Depth) {
    // Shifting a 64-bit value by 64 or more, or by a negative amount, is undefined, so such depths
    // go through pow. Depth 24 gives 1 << 24 = 16777216. Depth 64 gives 18446744073709551616,
    // which a double holds exactly because it is a power of two.
    const std::string colours = Depth >= 0 && Depth < 64 ? std::to_string(uint64_t(1) << Depth)
                                                          : Format("%.0f", std::pow(2.0, double(Depth)));
    return TF("%dx%d, %d-bits(%s colors)", Width, Height, Depth, colours);
}

TDialogSystemInfo::TDialogSystemInfo(QWidget* Parent) : QDialog(Parent) {
    setObjectName("DialogSystemInfo");
    setWindowTitle(Q(T("System information")));
    resize(520, 420);
    auto* layout = new QVBoxLayout(this);
    PageControl1 = new QTabWidget(this);
    PageControl1->setObjectName("PageControl1");
    layout->addWidget(PageControl1);
    ListView1 = NewList(PageControl1, "ListView1", {Q(T("Parameter")), Q(T("Value"))});
    ListView2 = NewList(PageControl1, "ListView2", {Q(T("Parameter")), Q(T("Value"))});
    ListView3 = NewList(PageControl1, "ListView3", {Q(T("Name")), Q(T("File system")), Q(T("Total size"))});
    ListView4 = NewList(PageControl1, "ListView4", {Q(T("Variable")), Q(T("Value"))});
    PageControl1->addTab(ListView1, Q(T("Hardware")));
    PageControl1->addTab(ListView2, Q(T("Software")));
    PageControl1->addTab(ListView3, Q(T("Drives")));
    PageControl1->addTab(ListView4, Q(T("Environment")));
    Button1 = new QPushButton(Q(T("OK")), this);
    Button1->setObjectName("Button1");
    Button1->setDefault(true);
    connect(Button1, &QPushButton::clicked, this, &QDialog::accept);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(Button1);
    layout->addLayout(buttons);
}

void TDialogSystemInfo::FillLists() {
    // Each show event fills the lists again, so rows left from the last time would appear twice.
    for (QTreeWidget* l : {ListView1, ListView2, ListView3, ListView4}) l->clear();

    const os::TProcessorInfo cpu = os::GetProcessorInfo();
    AddRow(ListView1, {T("Number of processors:"), Format("%d", cpu.Count)});
    AddRow(ListView1, {T("CPU Name:"), cpu.Name.empty() ? T("unknown") : cpu.Name});
    AddRow(ListView1, {T("CPU Identifier:"), cpu.Identifier.empty() ? T("unknown") : cpu.Identifier});
    // Qt returns null when there is no screen; the row is then left out.
    if (const QScreen* screen = QGuiApplication::primaryScreen()) {
        // Qt reports geometry in device-independent pixels. At a ratio of 1.5, a reported 1280x720
        // is a real 1920x1080.
        const QSize size = screen->geometry().size() * screen->devicePixelRatio();
        AddRow(ListView1, {T("Display resolution:"), DisplayText(size.width(), size.height(), screen->depth())});
    }
    const os::TMemoryInfo memory = os::GetMemoryInfo();
    AddRow(ListView1, {T("Installed RAM:"), TF("%d KB", memory.PhysicalBytes / 1024)});
    // Below 1 MHz the row would read 0 MHz, so it is left out. Fractions are cut: 2400500000 Hz
    // reads 2400.
    if (cpu.SpeedHz >= 1e6) AddRow(ListView1, {T("Frequency:"), TF("%d MHz", uint64_t(cpu.SpeedHz / 1e6))});

    const os::TKernelInfo kernel = os::GetKernelInfo();
    AddRow(ListView2, {T("Operating system:"), kernel.System + " " + kernel.Machine});
    AddRow(ListView2, {T("Kernel version:"), kernel.Release});
    AddRow(ListView2, {T("Kernel build:"), kernel.Version});
    AddRow(ListView2, {T("Swap file size:"), TF("%d MB", memory.SwapBytes / 1048576)});

    // A drive without a total gets an empty cell, which keeps it apart from a drive of 0 bytes,
    // shown as "0.00 MB".
    for (const os::TDriveRow& d : os::GetDriveRows())
        AddRow(ListView3, {d.Name, d.FileSystem, d.TotalBytes ? DriveSizeText(*d.TotalBytes) : std::string()});

    for (const auto& [name, value] : os::SplitEnvironment(environ)) AddRow(ListView4, {name, value});
}

void TDialogSystemInfo::showEvent(QShowEvent* Event) {
    FillLists();
    QDialog::showEvent(Event);
}

bool ShowSystemInfo() {
    TDialogSystemInfo dialog;
    // Running through ui::Ui() instead of exec() lets a scripted interface answer the dialog in
    // tests.
    return ui::Ui().RunModal(dialog) == QDialog::Accepted;
}

TItemPropertiesDialog::TItemPropertiesDialog(QWidget* Parent) : QDialog(Parent) {
    setObjectName("ItemPropertiesDialog");
    setWindowTitle(Q(T("Properties")));
    auto* layout = new QVBoxLayout(this);
    // Must exist before the AddField calls, which add their rows to it.
    FForm = new QFormLayout;
    layout->addLayout(FForm);
    EditName = AddField("Name:", "EditName");
    EditSize = AddField("Size:", "EditSize");
    EditCluster = AddField("Cluster:", "EditCluster");
    EditMFTindex = AddField("MFT entry:", "EditMFTindex");
    EditMFTsector = AddField("MFT entry sector:", "EditMFTsector");
    EditRawSec = AddField("Raw sector:", "EditRawSec");
    ButtonOK = new QPushButton(Q(T("OK")), this);
    ButtonOK->setObjectName("ButtonOK");
    ButtonOK->setDefault(true);
    ButtonCancel = new QPushButton(Q(T("Cancel")), this);
    ButtonCancel->setObjectName("ButtonCancel");
    // accept() is virtual, so this click runs the checking version below, although the base class
    // is named.
    connect(ButtonOK, &QPushButton::clicked, this, &QDialog::accept);
    connect(ButtonCancel, &QPushButton::clicked, this, &QDialog::reject);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(ButtonOK);
    buttons->addWidget(ButtonCancel);
    layout->addLayout(buttons);
}

QLineEdit* TItemPropertiesDialog::AddField(const char* Label, const char* Name) {
    auto* edit = new QLineEdit(this);
    edit->setObjectName(Name);
    FForm->addRow(Q(T(Label)), edit);
    return edit;
}

void TItemPropertiesDialog::Show(QLineEdit* Edit, bool Visible) {
    // Hides the label together with the edit. The edit's hidden flag is what accept() and
    // Execute() later test to skip the field.
    FForm->setRowVisible(Edit, Visible);
}

std::vector<TItemPropertiesDialog::TNumberField> TItemPropertiesDialog::NumberFields() {
    // The table points at 64-bit values but Cluster has 32 bits, so FCluster takes its place. Each
    // call reloads it from Cluster, so whoever writes through the table must copy FCluster back
    // before calling again. The other entries point straight at the public fields.
    FCluster = Cluster;
    return {{EditSize, &ItemSize, UINT64_MAX, "Size"},
            {EditCluster, &FCluster, UINT32_MAX, "Cluster"},
            {EditMFTindex, &MFTIndex, UINT64_MAX, "MFT entry"},
            {EditMFTsector, &MFTSector, UINT64_MAX, "MFT entry sector"},
            {EditRawSec, &RawSector, UINT64_MAX, "Raw sector"}};
}

void TItemPropertiesDialog::accept() {
    // This pass only checks: v is thrown away and the fields stay untouched. Hidden edits are
    // skipped, since the user could not correct them.
    for (const TNumberField& f : NumberFields()) {
        uint64_t v = 0;
        if (f.Edit->isHidden() || ReadDecimal(f.Edit->text(), v, f.Max)) continue;
        // A value the item cannot take is refused, never cut to fit.
        const std::string pattern = TranslateText("'%s' is not a valid value for %s.");
        ui::Ui().MessageBox(FormatUntrusted(pattern, "'%s' is not a valid value for %s.",
                                            f.Edit->text().toStdString(), TranslateText(f.Caption)),
                            "", MB_OK, ui::TMsgDlgType::mtError);
        // Stops at the first bad field. Returning without the base accept() is what keeps the
        // dialog open.
        f.Edit->setFocus();
        return;
    }
    QDialog::accept();
}

bool TItemPropertiesDialog::Execute(bool ShowCluster, bool ShowMFT, bool ShowRawSector) {
    EditName->setText(Q(ItemName));
    // QString::number writes plain digits without thousands separators, which ReadDecimal would
    // refuse.
    EditSize->setText(QString::number(ItemSize));
    EditCluster->setText(QString::number(Cluster));
    EditMFTindex->setText(QString::number(MFTIndex));
    EditMFTsector->setText(QString::number(MFTSector));
    EditRawSec->setText(QString::number(RawSector));
    Show(EditCluster, ShowCluster);
    Show(EditMFTindex, ShowMFT);
    Show(EditMFTsector, ShowMFT);
    Show(EditRawSec, ShowRawSector);
    if (ui::Ui().RunModal(*this) != QDialog::Accepted) return false;
    // OK closed the dialog, so every shown number reads (accept).
    ItemName = EditName->text().toStdString();
    for (const TNumberField& f : NumberFields())
        if (!f.Edit->isHidden()) ReadDecimal(f.Edit->text(), *f.Value, f.Max);
    // The cast loses nothing, because the table limits this entry to UINT32_MAX. With the cluster
    // hidden, FCluster still holds the value loaded from Cluster, so the copy changes nothing.
    Cluster = uint32_t(FCluster);
    return true;
}

}  // namespace rec
