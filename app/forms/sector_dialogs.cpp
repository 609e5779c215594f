/*
 * Three modal dialogs about sectors: choosing a range to scan, showing a device's geometry, and
 * editing its list of sectors to skip. In the range dialog each end has a number edit and a
 * slider; a change in either goes through Accepts, and only an accepted value reaches
 * LastStartSector or LastEndSector, from which refused input is restored. The caller fills in the
 * device data before Execute and reads the chosen range afterwards. The skip list is edited as
 * rows of text and reaches the device only after OK.
 */
#include "app/forms/sector_dialogs.h"

#include <QCheckBox>
#include <QFormLayout>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QPushButton>
#include <QSlider>
#include <QTreeWidget>
#include <QVBoxLayout>
#include <algorithm>
#include <cmath>

#include "foundation/format.h"
#include "foundation/translation.h"
#include "platform/ui/plain_text.h"
#include "platform/ui/ui_seam.h"

namespace rec {

namespace {

QString Q(const std::string& S) { return QString::fromStdString(S); }
std::string Tr(const char* S) { return TranslateText(S); }

constexpr int BarMaximum = 100;

QPushButton* NewButton(QWidget* Parent, const char* Name, const char* Caption) {
    auto* b = new QPushButton(Caption, Parent);
    b->setObjectName(Name);
    // Push buttons in a QDialog are auto-default, so Enter would press whichever has the focus.
    // With this off, Enter goes to a button only where setDefault is called.
    b->setAutoDefault(false);
    return b;
}

QLineEdit* ReadOnlyEdit(QWidget* Parent, const char* Name) {
    auto* e = new QLineEdit(Parent);
    e->setObjectName(Name);
    e->setReadOnly(true);
    return e;
}

}  // namespace

// The unit changes at 1000 MB but the division is by 1024, so 1000 MB is shown as about 0.977 GB.
std::string MegabyteText(uint64_t Bytes) {
    const double mb = static_cast<double>(Bytes) / 1048576.0;
    if (mb < 1000.0) return Format("%f MB", mb);
    return Format("%f GB", mb / 1024.0);
}

// Both ends are included: sectors 0 to 2047 of 512 bytes give 2048 * 512 = 1048576 bytes. A
// reversed range gives 0, and a size beyond 64 bits gives UINT64_MAX.
uint64_t RangeBytes(uint64_t FirstSector, uint64_t LastSector, uint32_t SectorSize) {
    if (LastSector < FirstSector) return 0;
    const uint64_t count = LastSector - FirstSector;  // one less than the count
    // The full 64-bit range has to be caught here, since count + 1 would wrap to 0.
    if (count == UINT64_MAX) return UINT64_MAX;
    uint64_t bytes = 0;
    if (__builtin_mul_overflow(count + 1, uint64_t(SectorSize), &bytes)) return UINT64_MAX;
    return bytes;
}

// Accepts digits only: no sign, space or separator. Value is written only on success, and callers
// rely on that by putting a fallback in it first. Max has to be at least 9, because Max - d is
// unsigned.
bool ParseDecimal64(const std::string& Text, uint64_t& Value, uint64_t Max) {
    if (Text.empty()) return false;
    uint64_t v = 0;
    for (const char c : Text) {
        if (c < '0' || c > '9') return false;
        const uint64_t d = uint64_t(c - '0');
        // Tests before multiplying, so v never overflows. With Max 255 and "256", v is 25 and d is
        // 6: (255 - 6) / 10 is 24, and 25 > 24 refuses it. For "255" the limit is 25, which
        // passes.
        if (v > (Max - d) / 10) return false;
        v = v * 10 + d;
    }
    Value = v;
    return true;
}

// ---- TSectorEdit

TSectorEdit::TSectorEdit(QWidget* Parent, const char* ObjectName) : QLineEdit(Parent) { setObjectName(ObjectName); }

// Checks the number against this edit's own limits only; whether start and end fit together is
// decided by TSectorDialog::Accepts. On failure Value keeps what the caller put there.
bool TSectorEdit::GetValue(uint64_t& Value) const {
    uint64_t v = 0;
    if (!ParseDecimal64(text().toStdString(), v) || v < Minimum || v > Maximum) return false;
    Value = v;
    return true;
}

void TSectorEdit::SetValue(uint64_t Value) { setText(QString::number(static_cast<qulonglong>(Value))); }

// Arrow keys step by 1 and page keys by 10, stopping at Minimum and Maximum. The remaining
// distance is compared with the step first, so the unsigned sum or difference cannot wrap.
void TSectorEdit::keyPressEvent(QKeyEvent* Event) {
    uint64_t step = 0;
    bool up = false;
    switch (Event->key()) {
        case Qt::Key_Up: step = 1, up = true; break;
        case Qt::Key_Down: step = 1; break;
        case Qt::Key_PageUp: step = 10, up = true; break;
        case Qt::Key_PageDown: step = 10; break;
        default: QLineEdit::keyPressEvent(Event); return;
    }
    uint64_t v = Minimum;
    // The result may be ignored: if the text is no valid number, v stays at Minimum and the step
    // starts from there.
    GetValue(v);
    if (up) v = (Maximum - v < step) ? Maximum : v + step;
    else v = (v - Minimum < step) ? Minimum : v - step;
    SetValue(v);
    // setText does not emit textEdited, so it is emitted by hand; otherwise the dialog would not
    // notice a value changed by key.
    emit textEdited(text());
}

// ---- TSectorDialog

TSectorDialog::TSectorDialog() {
    setObjectName("SectorDialog");
    setWindowTitle("Sector range");
    auto* layout = new QVBoxLayout(this);
    GroupBox1 = new QGroupBox("Start sector (min. 0)", this);
    GroupBox1->setObjectName("GroupBox1");
    GroupBox2 = new QGroupBox("End sector", this);
    GroupBox2->setObjectName("GroupBox2");
    // Bar and Edit are references to the dialog's member pointers, so each call fills in one pair.
    auto makeGroup = [this](QGroupBox* Box, QSlider*& Bar, TSectorEdit*& Edit, const char* BarName,
                            const char* EditName) {
        auto* l = new QHBoxLayout(Box);
        Bar = new QSlider(Qt::Horizontal, Box);
        Bar->setObjectName(BarName);
        Bar->setRange(0, BarMaximum);
        Edit = new TSectorEdit(Box, EditName);
        l->addWidget(Bar, 2);
        l->addWidget(Edit, 1);
    };
    makeGroup(GroupBox1, TrackBarStartSec, EditStartSec, "TrackBarStartSec", "EditStartSec");
    makeGroup(GroupBox2, TrackBarEndSec, EditEndSec, "TrackBarEndSec", "EditEndSec");
    TrackBarEndSec->setValue(50);
    layout->addWidget(GroupBox1);
    layout->addWidget(GroupBox2);
    auto* sizeRow = new QHBoxLayout;
    sizeRow->addWidget(ui::NewPlainLabel(this, "LabelSizeCaption", "Size to scan:"));
    LabelSize = ui::NewPlainLabel(this, "LabelSize");
    sizeRow->addWidget(LabelSize, 1);
    layout->addLayout(sizeRow);
    LabelInfo = ui::NewPlainLabel(this, "LabelInfo");
    LabelInfo->setWordWrap(true);
    layout->addWidget(LabelInfo);
    auto* buttons = new QHBoxLayout;
    OKBtn = NewButton(this, "OKBtn", "OK");
    OKBtn->setDefault(true);
    Button1 = NewButton(this, "Button1", "Apply");
    CancelBtn = NewButton(this, "CancelBtn", "Cancel");
    buttons->addStretch();
    buttons->addWidget(OKBtn);
    buttons->addWidget(Button1);
    buttons->addWidget(CancelBtn);
    layout->addLayout(buttons);

    connect(OKBtn, &QPushButton::clicked, this, [this] { OKBtnClick(); });
    connect(Button1, &QPushButton::clicked, this, [this] { UpdateSizeLabel(); });
    connect(CancelBtn, &QPushButton::clicked, this, &QDialog::reject);
    // textEdited, unlike textChanged, is not emitted by setText, so the handlers can call SetValue
    // without calling themselves again.
    connect(EditStartSec, &QLineEdit::textEdited, this, [this] { EditStartSecChange(); });
    connect(EditEndSec, &QLineEdit::textEdited, this, [this] { EditEndSecChange(); });
    // An unfinished number goes back to the last accepted one when the edit is left.
    connect(EditStartSec, &QLineEdit::editingFinished, this, [this] {
        uint64_t v = 0;
        if (!EditStartSec->GetValue(v) || !Accepts(v, LastEndSector)) EditStartSec->SetValue(LastStartSector);
    });
    connect(EditEndSec, &QLineEdit::editingFinished, this, [this] {
        uint64_t v = 0;
        if (!EditEndSec->GetValue(v) || !Accepts(LastStartSector, v)) EditEndSec->SetValue(LastEndSector);
    });
    connect(TrackBarStartSec, &QSlider::sliderMoved, this, [this](int p) { TrackBarStartSecChanging(p); });
    connect(TrackBarEndSec, &QSlider::sliderMoved, this, [this](int p) { TrackBarEndSecChanging(p); });
    // Covers keyboard, wheel and groove clicks, for which sliderMoved is not emitted. At this
    // moment Qt has updated sliderPosition but not yet value, so the position is what must be
    // read.
    connect(TrackBarStartSec, &QSlider::actionTriggered, this, [this](int) {
        TrackBarStartSecChanging(TrackBarStartSec->sliderPosition());
    });
    connect(TrackBarEndSec, &QSlider::actionTriggered, this, [this](int) {
        TrackBarEndSecChanging(TrackBarEndSec->sliderPosition());
    });
}

// The one rule for a valid pair: both ends lie within RangeStart to RangeEnd and on the device,
// and Start is strictly below End. A range of one sector is therefore refused, and a device
// without sectors accepts nothing.
bool TSectorDialog::Accepts(uint64_t Start, uint64_t End) const {
    const uint64_t high = DeviceSectors == 0 ? 0 : std::min(RangeEnd, DeviceSectors - 1);
    if (DeviceSectors == 0) return false;
    return Start >= RangeStart && Start <= high && End >= RangeStart && End <= high && Start < End;
}

// Scales against the last sector, not the count, so that the last sector lands on 100. With 1001
// sectors, sector 250 gives 250 / 1000 * 100 = 25. Below two sectors the divisor would be zero or
// wrap, hence the early return.
int TSectorDialog::PositionOf(uint64_t Sector) const {
    if (DeviceSectors < 2) return 0;
    const double p = static_cast<double>(Sector) / static_cast<double>(DeviceSectors - 1) * BarMaximum;
    return static_cast<int>(std::clamp(std::nearbyint(p), 0.0, double(BarMaximum)));
}

// The inverse of PositionOf, in steps of one hundredth of the device: with 1001 sectors, position
// 25 gives sector 250. Sectors between two steps can only be reached through the edit.
uint64_t TSectorDialog::SectorAt(int Position) const {
    if (DeviceSectors < 2) return 0;
    const int p = std::clamp(Position, 0, BarMaximum);
    // The end is returned exactly, because a double cannot hold every sector number above 2^53.
    if (p == BarMaximum) return DeviceSectors - 1;
    const double v = static_cast<double>(p) / BarMaximum * static_cast<double>(DeviceSectors - 1);
    return std::min<uint64_t>(static_cast<uint64_t>(std::nearbyint(v)), DeviceSectors - 1);
}

// While the edit holds no number within its limits, this falls back to the last accepted start.
uint64_t TSectorDialog::GetStartSector() const {
    uint64_t v = LastStartSector;
    EditStartSec->GetValue(v);
    return v;
}

uint64_t TSectorDialog::GetEndSector() const {
    uint64_t v = LastEndSector;
    EditEndSec->GetValue(v);
    return v;
}

// Moving the slider from code can emit actionTriggered, which would lead back into BarChanging;
// the signals are blocked for the change. The earlier blocking state is put back, not simply
// switched off.
void TSectorDialog::SetBar(QSlider* Bar, int Position) {
    const bool old = Bar->blockSignals(true);
    Bar->setSliderPosition(Position);
    Bar->setValue(Position);
    Bar->blockSignals(old);
}

// Resets sliders, edits and last accepted values to RangeStart and RangeEnd. RangeEnd is cut to
// the device first, because the positions, the edit limits and the label are all taken from it.
void TSectorDialog::FormActivate() {
    if (DeviceSectors > 0) RangeEnd = std::min(RangeEnd, DeviceSectors - 1);
    GroupBox1->setTitle(Q(Tr("Start sector (min. 0)")));
    GroupBox2->setTitle(Q(FormatUntrusted(Tr("End sector (max. %D)"), "End sector (max. %D)",
                                          DeviceSectors == 0 ? uint64_t(0) : DeviceSectors - 1)));
    LastStartPos = PositionOf(RangeStart);
    LastEndPos = PositionOf(RangeEnd);
    SetBar(TrackBarStartSec, LastStartPos);
    SetBar(TrackBarEndSec, LastEndPos);
    for (TSectorEdit* e : {EditStartSec, EditEndSec}) {
        e->Minimum = RangeStart;
        e->Maximum = RangeEnd;
    }
    LastStartSector = RangeStart;
    LastEndSector = RangeEnd;
    EditStartSec->SetValue(RangeStart);
    EditEndSec->SetValue(RangeEnd);
    UpdateSizeLabel();
}

// DeviceSectors, SectorSize, RangeStart, RangeEnd and InfoText must be set before this call.
// RangeEnd may come back lowered to the device's last sector.
bool TSectorDialog::Execute() {
    LabelInfo->setText(Q(InfoText));
    FormActivate();
    ui::PrepareDialogWindow(*this);
    return ui::Ui().RunModal(*this) == ui::mrOk;
}

// Runs on each keystroke. An accepted number becomes Last and moves the slider; an empty edit is
// left alone so that the user can clear it and type anew.
void TSectorDialog::EditChanged(TSectorEdit* Edit, QSlider* Bar, uint64_t& Last, bool IsStart) {
    if (Edit->text().isEmpty()) return;
    uint64_t v = 0;
    const bool number = ParseDecimal64(Edit->text().toStdString(), v);
    // Suppose the range is 0 to 9999 and the start is 1000. Typing "2" as the end is refused by
    // Accepts but is below RangeEnd, so it stays, as it may grow into 2000. "99999" can only get
    // larger, so the edit returns to the last accepted end.
    if (!number || !(IsStart ? Accepts(v, LastEndSector) : Accepts(LastStartSector, v))) {
        // Still typing a number that may become valid: wait for the end of the edit.
        if (number && Edit->hasFocus() && v < RangeEnd) return;
        Edit->SetValue(Last);
        return;
    }
    Last = v;
    SetBar(Bar, PositionOf(v));
    (IsStart ? LastStartPos : LastEndPos) = Bar->value();
    UpdateSizeLabel();
}

void TSectorDialog::EditStartSecChange() { EditChanged(EditStartSec, TrackBarStartSec, LastStartSector, true); }
void TSectorDialog::EditEndSecChange() { EditChanged(EditEndSec, TrackBarEndSec, LastEndSector, false); }

// Shared by both sliders. An accepted position updates the slider, its last position, the last
// sector and the edit together, so that they keep describing the same place.
bool TSectorDialog::BarChanging(QSlider* Bar, int Position, int& LastPos, uint64_t& LastSector, TSectorEdit* Edit,
                                bool IsStart) {
    int p = std::clamp(Position, 0, BarMaximum);
    // The last steps snap to the ends: 1 and 2 become 0 for the start, 98 and 99 become 100 for
    // the end. This makes the first and last sector easy to hit with a coarse slider.
    if (IsStart && p < 3) p = 0;
    if (!IsStart && p > BarMaximum - 3) p = BarMaximum;
    const uint64_t v = SectorAt(p);
    // A position that would cross the other end or leave the allowed range puts the slider back
    // and leaves the edit as it was.
    if (!(IsStart ? Accepts(v, LastEndSector) : Accepts(LastStartSector, v))) {
        SetBar(Bar, LastPos);
        return false;
    }
    LastPos = p;
    SetBar(Bar, p);
    LastSector = v;
    Edit->SetValue(v);
    UpdateSizeLabel();
    return true;
}

bool TSectorDialog::TrackBarStartSecChanging(int Position) {
    return BarChanging(TrackBarStartSec, Position, LastStartPos, LastStartSector, EditStartSec, true);
}

bool TSectorDialog::TrackBarEndSecChanging(int Position) {
    return BarChanging(TrackBarEndSec, Position, LastEndPos, LastEndSector, EditEndSec, false);
}

// The getters supply the last accepted value for an unfinished edit, so the size can be computed
// at any moment.
void TSectorDialog::UpdateSizeLabel() {
    LabelSize->setText(Q(MegabyteText(RangeBytes(GetStartSector(), GetEndSector(), SectorSize))));
}

// The edits are read again and checked as a pair, because EditChanged lets an unfinished number
// stand while its edit has the focus. Only a valid pair closes the dialog.
void TSectorDialog::OKBtnClick() {
    uint64_t s = 0, e = 0;
    if (!EditStartSec->GetValue(s) || !EditEndSec->GetValue(e) || !Accepts(s, e)) {
        // Not a range: the edits go back to the last valid one and the dialog stays.
        EditStartSec->SetValue(LastStartSector);
        EditEndSec->SetValue(LastEndSector);
        if (!Accepts(LastStartSector, LastEndSector)) return;
        UpdateSizeLabel();
        return;
    }
    accept();
}

// ---- TDriveInfoDialog

TDriveInfoDialog::TDriveInfoDialog() {
    setObjectName("DriveInfoDialog");
    setWindowTitle("Drive information");
    auto* layout = new QVBoxLayout(this);
    auto* form = new QFormLayout;
    EditName = ReadOnlyEdit(this, "EditName");
    EditCyl = ReadOnlyEdit(this, "EditCyl");
    EditHeads = ReadOnlyEdit(this, "EditHeads");
    EditSecPerTrk = ReadOnlyEdit(this, "EditSecPerTrk");
    EditSectors = ReadOnlyEdit(this, "EditSectors");
    EditBytesPerSec = ReadOnlyEdit(this, "EditBytesPerSec");
    form->addRow(ui::NewPlainLabel(this, "Label1", "Drive:"), EditName);
    form->addRow(ui::NewPlainLabel(this, "Label2", "Physical cylinders:"), EditCyl);
    form->addRow(ui::NewPlainLabel(this, "Label3", "Physical heads:"), EditHeads);
    form->addRow(ui::NewPlainLabel(this, "Label4", "Physical sectors per track:"), EditSecPerTrk);
    form->addRow(ui::NewPlainLabel(this, "Label5", "Physical sectors:"), EditSectors);
    form->addRow(ui::NewPlainLabel(this, "Label6", "Bytes in a sector:"), EditBytesPerSec);
    layout->addLayout(form);
    OKBtn = NewButton(this, "OKBtn", "OK");
    OKBtn->setDefault(true);
    layout->addWidget(OKBtn, 0, Qt::AlignRight);
    connect(OKBtn, &QPushButton::clicked, this, &QDialog::accept);
}

void TDriveInfoDialog::Fill(const TDevice& Device) {
    EditName->setText(Q(Device.Name));
    EditCyl->setText(Q(Format("%D", Device.TracksPerHead)));
    EditHeads->setText(Q(Format("%D", Device.Heads)));
    EditSecPerTrk->setText(Q(Format("%D", Device.SectorsPerTrack)));
    EditSectors->setText(Q(Format("%D", Device.TotalSec)));
    EditBytesPerSec->setText(Q(Format("%D", Device.BytesPerSec)));
}

// The fields are read-only and the device is const, so the result tells only whether the dialog
// was closed with OK.
bool TDriveInfoDialog::Execute(const TDevice& Device) {
    Fill(Device);
    ui::PrepareDialogWindow(*this);
    return ui::Ui().RunModal(*this) == ui::mrOk;
}

// ---- TBadSecDialog

bool ParseBadSectorRange(const std::string& From, const std::string& To, TBadSectorRange& Range) {
    // Sector numbers are signed 64-bit values in the table: none above INT64_MAX.
    uint64_t f = 0, t = 0;
    // Equal numbers are allowed and mean a single sector, unlike in the range dialog. Range is
    // written only when both texts are valid and in order.
    if (!ParseDecimal64(From, f, INT64_MAX) || !ParseDecimal64(To, t, INT64_MAX) || f > t) return false;
    Range = {f, t};
    return true;
}

TBadSecDialog::TBadSecDialog() {
    setObjectName("BadSecDialog");
    setWindowTitle("Input sectors to skip");
    auto* layout = new QVBoxLayout(this);
    auto* driveRow = new QHBoxLayout;
    driveRow->addWidget(ui::NewPlainLabel(this, "Label1", "Drive:"));
    LabelDrive = ui::NewPlainLabel(this, "LabelDrive");
    driveRow->addWidget(LabelDrive, 1);
    layout->addLayout(driveRow);
    layout->addWidget(ui::NewPlainLabel(this, "Label2", "Sector range:"));
    XTreeBadSec = new QTreeWidget(this);
    XTreeBadSec->setObjectName("XTreeBadSec");
    XTreeBadSec->setColumnCount(2);
    XTreeBadSec->setHeaderLabels({"From", "To"});
    XTreeBadSec->setRootIsDecorated(false);
    layout->addWidget(XTreeBadSec, 1);
    auto* edits = new QHBoxLayout;
    edits->addWidget(ui::NewPlainLabel(this, "Label3", "From:"));
    EditFrom = new QLineEdit(this);
    EditFrom->setObjectName("EditFrom");
    edits->addWidget(EditFrom);
    edits->addWidget(ui::NewPlainLabel(this, "Label4", "To:"));
    EditTo = new QLineEdit(this);
    EditTo->setObjectName("EditTo");
    edits->addWidget(EditTo);
    layout->addLayout(edits);
    auto* rowButtons = new QHBoxLayout;
    Button1 = NewButton(this, "Button1", "&Add");
    Button2 = NewButton(this, "Button2", "&Delete");
    ElPopupButton1 = NewButton(this, "ElPopupButton1", "Apply");
    rowButtons->addWidget(Button1);
    rowButtons->addWidget(Button2);
    rowButtons->addWidget(ElPopupButton1);
    layout->addLayout(rowButtons);
    CheckBoxAddBadSecAutomatically = new QCheckBox("Automatically add  bad sectors detected to table", this);
    CheckBoxAddBadSecAutomatically->setObjectName("CheckBoxAddBadSecAutomatically");
    layout->addWidget(CheckBoxAddBadSecAutomatically);
    auto* buttons = new QHBoxLayout;
    OKBtn = NewButton(this, "OKBtn", "OK");
    Button4 = NewButton(this, "Button4", "Cancel");
    buttons->addStretch();
    buttons->addWidget(OKBtn);
    buttons->addWidget(Button4);
    layout->addLayout(buttons);
    connect(OKBtn, &QPushButton::clicked, this, &QDialog::accept);
    connect(Button4, &QPushButton::clicked, this, &QDialog::reject);
    connect(Button1, &QPushButton::clicked, this, [this] { Button1Click(); });
    connect(Button2, &QPushButton::clicked, this, [this] { Button2Click(); });
    connect(ElPopupButton1, &QPushButton::clicked, this, [this] { ElPopupButton1Click(); });
    // Whichever way a row becomes current, by mouse, keyboard or code, its numbers are copied into
    // the edits.
    connect(XTreeBadSec, &QTreeWidget::currentItemChanged, this, [this] { XTreeBadSecClick(); });
}

// The rows are a copy of the device's table. Clearing comes before the null test, so without a
// device no rows of an earlier one remain.
void TBadSecDialog::Fill() {
    XTreeBadSec->clear();
    if (!Device) return;
    LabelDrive->setText(Q(Device->Name));
    CheckBoxAddBadSecAutomatically->setChecked(Device->RecordBadSectors != 0);
    for (const TBadSectorRange& r : Device->BadSectors)
        new QTreeWidgetItem(XTreeBadSec, {QString::number(static_cast<qulonglong>(r.First)),
                                          QString::number(static_cast<qulonglong>(r.Last))});
}

// Device must be set by the caller. Fill discards rows left from an earlier run, and Apply is
// reached only after OK, so Cancel leaves the device's table and its recording flag unchanged.
bool TBadSecDialog::Execute() {
    if (!Device) return false;
    Fill();
    ui::PrepareDialogWindow(*this);
    if (ui::Ui().RunModal(*this) != ui::mrOk) return false;
    Apply();
    return true;
}

// Replaces the whole table with the rows: they were loaded from it by Fill, so appending without
// clearing would store the old ranges twice. Rows are taken in list order, and overlapping or
// repeated ranges are kept as they are.
void TBadSecDialog::Apply() {
    if (!Device) return;
    Device->RecordBadSectors = CheckBoxAddBadSecAutomatically->isChecked() ? 1 : 0;
    Device->ClearBadSectors();
    for (int i = 0; i < XTreeBadSec->topLevelItemCount(); ++i) {
        const QTreeWidgetItem* row = XTreeBadSec->topLevelItem(i);
        TBadSectorRange r;
        // The rows hold text, so each is parsed again; one that is not a valid range is left out
        // of the table.
        if (ParseBadSectorRange(row->text(0).toStdString(), row->text(1).toStdString(), r))
            Device->BadSectors.push_back(r);
    }
}

// Adds a row from the two edits; invalid input does nothing. The row shows the parsed numbers, so
// "007" appears as 7.
void TBadSecDialog::Button1Click() {
    TBadSectorRange r;
    if (!ParseBadSectorRange(EditFrom->text().toStdString(), EditTo->text().toStdString(), r)) return;
    auto* row = new QTreeWidgetItem(XTreeBadSec, {QString::number(static_cast<qulonglong>(r.First)),
                                                  QString::number(static_cast<qulonglong>(r.Last))});
    // Making the row current also runs XTreeBadSecClick, which writes the same numbers back into
    // the edits.
    XTreeBadSec->setCurrentItem(row);
    XTreeBadSec->scrollToItem(row);
}

// Deleting a QTreeWidgetItem removes it from its tree, and with no current row this deletes a null
// pointer, which does nothing.
void TBadSecDialog::Button2Click() { delete XTreeBadSec->currentItem(); }

// Overwrites the current row instead of adding one. The typed text is stored as it stands, leading
// zeros included, and parses to the same numbers in Apply.
void TBadSecDialog::ElPopupButton1Click() {
    QTreeWidgetItem* row = XTreeBadSec->currentItem();
    TBadSectorRange r;
    if (!row || !ParseBadSectorRange(EditFrom->text().toStdString(), EditTo->text().toStdString(), r)) return;
    row->setText(0, EditFrom->text());
    row->setText(1, EditTo->text());
}

// There may be no current row, for example once the list is empty; the edits then keep their text.
void TBadSecDialog::XTreeBadSecClick() {
    const QTreeWidgetItem* row = XTreeBadSec->currentItem();
    if (!row) return;
    EditFrom->setText(row->text(0));
    EditTo->setText(row->text(1));
}

}  // namespace rec
