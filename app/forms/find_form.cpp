/*
 * Searches the open drive's folder trees and gathers the hits as copies in the drive's Searched
 * folder. Execute resets the counters and shows the window; StartFinding has ReadCriteria turn the
 * controls into a TFindCriteria, then walks the chosen folders with MatchItem as the callback.
 * MatchItem handles waiting messages after each item, so a click on Cancel can set Cancelled in
 * the middle of a walk and end it. Drive has to be set before Execute. The paths out of the window
 * turn the main window on again.
 */
#include "app/forms/find_form.h"

#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QDateTimeEdit>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMimeDatabase>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>
#include <QVBoxLayout>
#include <algorithm>
#include <cmath>
#include <exception>

#include "app/forms/main_form.h"
#include "app/views/branding_resources.h"
#include "engine/devices/device.h"
#include "engine/model/custom_drive.h"
#include "engine/model/custom_item.h"
#include "engine/dialogs/main_form_services.h"
#include "engine/model/model_records.h"
#include "foundation/debug_box.h"
#include "foundation/format.h"
#include "foundation/masks.h"
#include "foundation/oem_main.h"
#include "foundation/path_helpers.h"
#include "foundation/translation.h"
#include "platform/ui/plain_text.h"
#include "platform/ui/ui_seam.h"

namespace rec {

namespace {

QString Q(const std::string& S) { return QString::fromStdString(S); }
std::string Tr(const char* S) { return TranslateText(S); }

// The result counts days: the date gives the whole part and the time a fraction, so 06:00 adds
// 0.25.
TDateTime ToDateTime(const QDateTime& T) {
    const QDate d = T.date();
    const QTime t = T.time();
    return EncodeDate(d.year(), d.month(), d.day()) + EncodeTime(t.hour(), t.minute(), t.second(), t.msec());
}

TDateTime ToDateTime(const QDate& D) { return EncodeDate(D.year(), D.month(), D.day()); }

// Goes through QString so that letters outside ASCII are raised too, which a byte by byte
// conversion of UTF-8 would miss.
std::string Upper(const std::string& S) { return QString::fromStdString(S).toUpper().toStdString(); }

// Limits only the names on show; HitCount goes on counting past it.
constexpr int MaxListedHits = 9;
// A day has 24 * 60 * 60 * 1000 = 86400000 milliseconds. Matches widens a date range by this much
// at both ends, so rounding in the day fraction can't push out a time that equals a bound.
constexpr TDateTime OneMillisecond = 1.0 / 86400000.0;

}  // namespace

std::vector<TFileType> GetRegisteredFileTypes() {
    std::vector<TFileType> types;
    const QMimeDatabase db;
    for (const QMimeType& m : db.allMimeTypes()) {
        const QStringList suffixes = m.suffixes();
        // The type filter compares extensions, so a type without one could never match a file.
        if (suffixes.isEmpty()) continue;
        TFileType t;
        t.Description = m.comment().isEmpty() ? m.name().toStdString() : m.comment().toStdString();
        // Qt gives suffixes without the dot. It is added here because Matches cuts the extension
        // from a name with its dot.
        for (const QString& s : suffixes) t.Extensions.push_back("." + s.toStdString());
        types.push_back(std::move(t));
    }
    // The order made here is also the order of the rows in ComboBoxType. Types with equal
    // descriptions keep the order of the database.
    std::stable_sort(types.begin(), types.end(), [](const TFileType& A, const TFileType& B) {
        return QString::localeAwareCompare(Q(A.Description), Q(B.Description)) < 0;
    });
    return types;
}

std::string NormaliseFindMask(const std::string& Text) {
    if (Text.empty()) return "*";
    // Wildcards typed without a dot are kept inside the added stars: "a?c" becomes "*a?c*". With a
    // dot the text has to cover the whole name, so "a.txt" does not find "data.txt".
    if (Text.find('.') == std::string::npos) return "*" + Text + "*";
    return Text;
}

// The conditions are joined by "and", with the mask tested last. While UseOptions is off, the
// date, type, size and case fields are ignored, whatever values they still hold.
bool TFindCriteria::Matches(TCustomItem& Item, bool InDeleted) const {
    bool match = true;
    bool caseSensitive = false;
    TCustomFile* file = Item.AsFile();
    if (UseOptions) {
        // A folder has neither a size nor a type to test, so either filter rules it out, even a
        // minimum size of 0.
        if (!file && (TypeCheck || SizeCheck)) return false;
        // Both limits are inclusive: a maximum of 4 KB lets through 4096 bytes but not 4097. A
        // SizeKind other than 2 counts as a minimum.
        if (SizeCheck && file) match = SizeKind == 2 ? file->Size <= SizeLimit : file->Size >= SizeLimit;
        if (match && DateCheck) {
            // The creation stamp is the default; kinds 2 and 4 replace it. Time and date have to
            // come from the same stamp, as they are converted together.
            uint16_t time = Item.CreateTime, date = Item.CreateDate;
            if (DateKind == 2) time = Item.WriteTime, date = Item.WriteDate;
            if (DateKind == 4) time = Item.AccessTime, date = Item.AccessDate;
            // Stamps come from the disk and may hold impossible values. An exception let out here
            // would leave StartFinding before it turns the main window on again.
            try {
                const TDateTime t = DosDateTimeToDateTime(time, date);
                match = t >= DateFrom - OneMillisecond && t <= DateTo + OneMillisecond;
            } catch (const std::exception&) {
                match = false;  // a date no calendar has
            }
        }
        // With no extensions to compare, the type check lets every file pass; folders were already
        // turned away above.
        if (match && TypeCheck && !TypeExtensions.empty()) {
            const std::string name = Item.GetName();
            // Only the part from the last dot counts: "note.old.txt" gives ".TXT". A name without
            // a dot gives an empty extension, which equals none of the dotted ones in the list.
            const size_t dot = name.rfind('.');
            const std::string ext = dot == std::string::npos ? std::string() : Upper(name.substr(dot));
            match = std::any_of(TypeExtensions.begin(), TypeExtensions.end(),
                                [&](const std::string& e) { return Upper(e) == ext; });
        }
        if (match) caseSensitive = CaseSensitive;
    }
    if (!match) return false;
    // A folder that is not deleted itself can stand in the Deleted tree, and it is no hit there.
    // Files pass this line without the question being asked.
    if (!file && InDeleted && !Item.IsDeleted()) return false;
    return MatchesMask(Item.GetName(), Mask, U'?', caseSensitive, U'*');
}

// Builds the controls in code and connects the signals last, so that setting the first values
// starts no handler. Main is kept as a reference and has to outlive the dialog.
TFindDialog::TFindDialog(TMainForm& Main) : FMain(Main) {
    setObjectName("FindDialog");
    setWindowTitle("Find");
    auto* outer = new QHBoxLayout(this);
    // The window grows with the option controls that appear, so none is cut off.
    outer->setSizeConstraint(QLayout::SetMinimumSize);
    auto* left = new QVBoxLayout;
    outer->addLayout(left);
    auto* nameRow = new QHBoxLayout;
    nameRow->addWidget(ui::NewPlainLabel(this, "LabelName", "Name:"));
    EditName = new QLineEdit(this);
    EditName->setObjectName("EditName");
    nameRow->addWidget(EditName, 1);
    left->addLayout(nameRow);
    auto* tipRow = new QHBoxLayout;
    auto* tipCaption = ui::NewPlainLabel(this, "LabelTipCaption", "Tip:");
    tipCaption->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    tipRow->addWidget(tipCaption);
    auto* tip = ui::NewPlainLabel(this, "LabelTip",
                                  "Use file mask to search for all files that match the file mask (e.g. '*NOTE*.TXT' "
                                  "will search all .TXT-files including the word 'NOTE' )");
    tip->setWordWrap(true);
    tipRow->addWidget(tip, 1);
    left->addLayout(tipRow);
    auto* grid = new QGridLayout;
    grid->addWidget(ui::NewPlainLabel(this, "LabelScanningCaption", "Scanning:"), 0, 0);
    LabelScanning = ui::NewPlainLabel(this, "LabelScanning");
    grid->addWidget(LabelScanning, 0, 1);
    grid->addWidget(ui::NewPlainLabel(this, "LabelHitsCaption", "Hits:"), 1, 0);
    LabelHits = ui::NewPlainLabel(this, "LabelHits");
    grid->addWidget(LabelHits, 1, 1);
    left->addLayout(grid);
    left->addWidget(ui::NewPlainLabel(this, "LabelFound", "Found:"));
    ListBoxFound = new QListWidget(this);
    ListBoxFound->setObjectName("ListBoxFound");
    left->addWidget(ListBoxFound, 1);
    auto* buttons = new QHBoxLayout;
    ButtonStart = new QPushButton("&Start", this);
    ButtonStart->setObjectName("ButtonStart");
    // As the default button it is also pressed by Enter in the name field.
    ButtonStart->setDefault(true);
    ButtonCancel = new QPushButton("Cancel", this);
    ButtonCancel->setObjectName("ButtonCancel");
    ButtonSearchOptions = new QPushButton("Search options >>", this);
    ButtonSearchOptions->setObjectName("ButtonSearchOptions");
    for (QPushButton* b : {ButtonStart, ButtonCancel, ButtonSearchOptions}) buttons->addWidget(b);
    left->addLayout(buttons);

    // The option controls are children of this box, so hiding or disabling it acts on all of them
    // at once.
    GroupBox1 = new QGroupBox("Search options", this);
    GroupBox1->setObjectName("GroupBox1");
    auto* g = new QGridLayout(GroupBox1);
    auto check = [this](const char* Name, const char* Caption, bool Checked) {
        auto* c = new QCheckBox(Caption, GroupBox1);
        c->setObjectName(Name);
        c->setChecked(Checked);
        return c;
    };
    CheckBoxSearchRoot = check("CheckBoxSearchRoot", "Search 'Root'", true);
    CheckBoxSearchDeleted = check("CheckBoxSearchDeleted", "Search 'Deleted'", true);
    CheckBoxSearchLost = check("CheckBoxSearchLost", "Search 'Lost'", true);
    CheckBoxDate = check("CheckBoxDate", "Date", false);
    CheckBoxType = check("CheckBoxType", "Type", false);
    CheckBoxSize = check("CheckBoxSize", "Size", false);
    CheckBoxCaseSensitive = check("CheckBoxCaseSensitive", "Case sensitive", false);
    ComboBoxDateType = new QComboBox(GroupBox1);
    ComboBoxDateType->setObjectName("ComboBoxDateType");
    // The order of the entries matters: ReadCriteria turns the row number into DateKind through
    // its kinds table.
    ComboBoxDateType->addItems({"created", "modified", "last access"});
    // Radio buttons with the same parent exclude each other, so the three date ranges need no
    // button group.
    auto radio = [this](const char* Name, const char* Caption) {
        auto* r = new QRadioButton(Caption, GroupBox1);
        r->setObjectName(Name);
        return r;
    };
    auto spin = [this](const char* Name, int Min, int Max) {
        auto* s = new QSpinBox(GroupBox1);
        s->setObjectName(Name);
        s->setRange(Min, Max);
        return s;
    };
    RadioButtonDateDays = radio("RadioButtonDateDays", "During the last");
    SpinEditDateDays = spin("SpinEditDateDays", 1, 999);
    RadioButtonDateMonths = radio("RadioButtonDateMonths", "During the last");
    SpinEditDateMonths = spin("SpinEditDateMonths", 1, 999);
    RadioButtonDateBetween = radio("RadioButtonDateBetween", "Between");
    RadioButtonDateBetween->setChecked(true);
    DateTimePickerDateBetweenFrom = new QDateTimeEdit(GroupBox1);
    DateTimePickerDateBetweenFrom->setObjectName("DateTimePickerDateBetweenFrom");
    DateTimePickerDateBetweenTo = new QDateTimeEdit(GroupBox1);
    DateTimePickerDateBetweenTo->setObjectName("DateTimePickerDateBetweenTo");
    const QDate today = QDate::currentDate();
    DateTimePickerDateBetweenTo->setDateTime(QDateTime(today, QTime(0, 0)));
    // One month back and a day on: on 15 May the range starts on 16 April. addMonths stops at the
    // end of a shorter month, so 31 March in a common year gives 28 February, then 1 March.
    DateTimePickerDateBetweenFrom->setDateTime(QDateTime(today.addMonths(-1).addDays(1), QTime(0, 0)));
    ComboBoxType = new QComboBox(GroupBox1);
    ComboBoxType->setObjectName("ComboBoxType");
    ComboBoxSizeType = new QComboBox(GroupBox1);
    ComboBoxSizeType->setObjectName("ComboBoxSizeType");
    // ReadCriteria takes row 1 as the maximum, so the order has to stay.
    ComboBoxSizeType->addItems({"minimum", "maximum"});
    SpinEditSize = spin("SpinEditSize", 0, 2147483647);
    // The row number moves on only with the last widget of a line, so widgets that share a line
    // have to be added together.
    int row = 0;
    for (QWidget* w : {static_cast<QWidget*>(CheckBoxSearchRoot), static_cast<QWidget*>(CheckBoxSearchDeleted),
                       static_cast<QWidget*>(CheckBoxSearchLost)})
        g->addWidget(w, row++, 0, 1, 3);
    g->addWidget(CheckBoxDate, row, 0);
    g->addWidget(ComboBoxDateType, row++, 1, 1, 2);
    g->addWidget(RadioButtonDateDays, row, 0);
    g->addWidget(SpinEditDateDays, row, 1);
    g->addWidget(ui::NewPlainLabel(GroupBox1, "LabelDays", "day(s)"), row++, 2);
    g->addWidget(RadioButtonDateMonths, row, 0);
    g->addWidget(SpinEditDateMonths, row, 1);
    g->addWidget(ui::NewPlainLabel(GroupBox1, "LabelMonths", "month(s)"), row++, 2);
    g->addWidget(RadioButtonDateBetween, row, 0);
    g->addWidget(DateTimePickerDateBetweenFrom, row, 1);
    g->addWidget(ui::NewPlainLabel(GroupBox1, "LabelAnd", "and"), row, 2);
    g->addWidget(DateTimePickerDateBetweenTo, row++, 3);
    g->addWidget(CheckBoxType, row, 0);
    g->addWidget(ComboBoxType, row++, 1, 1, 3);
    g->addWidget(CheckBoxSize, row, 0);
    g->addWidget(ComboBoxSizeType, row, 1);
    g->addWidget(SpinEditSize, row, 2);
    g->addWidget(ui::NewPlainLabel(GroupBox1, "LabelKB", "KB"), row++, 3);
    g->addWidget(CheckBoxCaseSensitive, row++, 0, 1, 3);
    outer->addWidget(GroupBox1);
    GroupBox1->setVisible(false);

    DebugLog("Getting installed file types...", 1);
    FileTypes = GetRegisteredFileTypes();
    DebugLogF(1, "Getting icons for installed file types (%d)...", FileTypes.size());
    // Row i of the box stands for FileTypes[i]. ReadCriteria relies on this, so neither may be
    // sorted or filtered alone.
    for (const TFileType& t : FileTypes) ComboBoxType->addItem(Q(t.Description));
    DebugLog("...done", 1);
    if (ComboBoxType->count() > 0) ComboBoxType->setCurrentIndex(0);
    if (OEMIni && !OEMIni->enableFindLostData) CheckBoxSearchLost->setVisible(false);
    if (OEMIni) AssignResource(*OEMIni, "btnfindoptions.bmp", ButtonSearchOptions);

    connect(ButtonStart, &QPushButton::clicked, this, [this] { StartFinding(); });
    connect(ButtonCancel, &QPushButton::clicked, this, [this] { ButtonCancelClick(); });
    connect(ButtonSearchOptions, &QPushButton::clicked, this, [this] { ButtonSearchOptionsClick(); });
    for (QCheckBox* c : {CheckBoxDate, CheckBoxType, CheckBoxSize})
        connect(c, &QCheckBox::toggled, this, [this] { UpdateOptionControls(); });
    // The toggled signal comes only with a change, so the first state has to be applied by hand.
    UpdateOptionControls();
}

// Shows the detail controls of a filter only while its box is ticked. Inside a closed options
// panel this has no visible effect until the panel opens.
void TFindDialog::UpdateOptionControls() {
    const bool date = CheckBoxDate->isChecked();
    for (QWidget* w : std::initializer_list<QWidget*>{ComboBoxDateType, RadioButtonDateDays, SpinEditDateDays,
                                                      RadioButtonDateMonths, SpinEditDateMonths,
                                                      RadioButtonDateBetween, DateTimePickerDateBetweenFrom,
                                                      DateTimePickerDateBetweenTo})
        w->setVisible(date);
    // These labels have no fields and are found by object name. A name changed in the constructor
    // but not here would leave its label standing, without an error.
    for (const char* n : {"LabelDays", "LabelMonths", "LabelAnd"})
        if (auto* l = GroupBox1->findChild<QLabel*>(n)) l->setVisible(date);
    ComboBoxSizeType->setVisible(CheckBoxSize->isChecked());
    SpinEditSize->setVisible(CheckBoxSize->isChecked());
    if (auto* l = GroupBox1->findChild<QLabel*>("LabelKB")) l->setVisible(CheckBoxSize->isChecked());
    ComboBoxType->setVisible(CheckBoxType->isChecked());
}

// Criteria.UseOptions is both the state of the panel and the switch Matches reads, so closing the
// panel turns the filters off while the controls keep their values.
void TFindDialog::ButtonSearchOptionsClick() {
    Criteria.UseOptions = !Criteria.UseOptions;
    GroupBox1->setVisible(Criteria.UseOptions);
    // The arrows are added after translation, so the text looked up stays the same in both states.
    ButtonSearchOptions->setText(Q(Tr(FBaseCaption.c_str()) + (Criteria.UseOptions ? " <<" : " >>")));
    if (!Criteria.UseOptions) EditName->setFocus();
    adjustSize();
}

// Clears what the last search left, then shows the window without waiting for it. The caller sets
// Drive first.
void TFindDialog::Execute() {
    GroupBox1->setEnabled(true);
    ButtonStart->setEnabled(true);
    EditName->setEnabled(true);
    LabelScanning->clear();
    LabelHits->clear();
    ListBoxFound->clear();
    HitCount = 0;
    Cancelled = false;
    // Without a drive no window appears that could turn the main window on later, so it has to
    // happen here.
    if (!Drive) {
        Cancelled = true;
        FMain.setEnabled(true);
        return;
    }
    const bool cd = Drive->Device && Drive->Device->DeviceType == 5;
    // The box is unticked as well as hidden because ReadCriteria looks at the tick, not at
    // visibility. For other drives each opening ticks it again, whatever was chosen before.
    CheckBoxSearchDeleted->setChecked(!cd);
    CheckBoxSearchDeleted->setVisible(!cd);
    ui::PrepareDialogWindow(*this);
    show();
    raise();
    EditName->setFocus();
}

// Copies the controls once per search. UseOptions is not set here, since ButtonSearchOptionsClick
// already keeps it up to date.
void TFindDialog::ReadCriteria() {
    FSearchDeleted = CheckBoxSearchDeleted->isChecked();
    FSearchRoot = CheckBoxSearchRoot->isChecked();
    FSearchLost = CheckBoxSearchLost->isChecked();
    TFindCriteria& c = Criteria;
    c.CaseSensitive = CheckBoxCaseSensitive->isChecked();
    c.TypeCheck = CheckBoxType->isChecked();
    c.SizeCheck = CheckBoxSize->isChecked();
    // In bytes, 64-bit: the largest number of KB does not wrap.
    c.SizeLimit = uint64_t(SpinEditSize->value()) * 1024;
    c.SizeKind = ComboBoxSizeType->currentIndex() == 1 ? 2 : 1;
    static const uint8_t kinds[] = {1, 2, 4};
    // Rows 0, 1 and 2 become kinds 1, 2 and 4. The clamp turns -1, Qt's value for no selection,
    // into row 0 instead of an index before the table.
    c.DateKind = kinds[std::clamp(ComboBoxDateType->currentIndex(), 0, 2)];
    c.DateCheck = CheckBoxDate->isChecked();
    const QDate today = QDate::currentDate();
    if (RadioButtonDateDays->isChecked()) {
        c.DateTo = ToDateTime(today);
        c.DateFrom = ToDateTime(today.addDays(-SpinEditDateDays->value()));
    } else if (RadioButtonDateMonths->isChecked()) {
        c.DateTo = ToDateTime(today);
        c.DateFrom = ToDateTime(today.addMonths(-SpinEditDateMonths->value()));
    } else {
        c.DateFrom = ToDateTime(DateTimePickerDateBetweenFrom->dateTime());
        c.DateTo = ToDateTime(DateTimePickerDateBetweenTo->dateTime());
    }
    // Emptied first so that the extensions of an earlier search don't stay behind when the type
    // box is now off.
    c.TypeExtensions.clear();
    const int type = ComboBoxType->currentIndex();
    if (c.TypeCheck && type >= 0 && size_t(type) < FileTypes.size()) c.TypeExtensions = FileTypes[size_t(type)].Extensions;
    c.Mask = NormaliseFindMask(EditName->text().toStdString());
}

void TFindDialog::AddHit(const std::string& Name) {
    // New names go to the end and the loop below drops the oldest from the top: after ten hits,
    // numbers 2 to 10 are left. takeItem hands the item over to the caller, hence the delete.
    ListBoxFound->addItem(Q(Name));
    while (ListBoxFound->count() > MaxListedHits) delete ListBoxFound->takeItem(0);
    ++HitCount;
    LabelHits->setText(QString::number(HitCount));
}

// Runs for each item a walk delivers: shows its path, tests it, copies a hit to Searched and lets
// the window react. A hit still counts when the drive has no Searched folder.
bool TFindDialog::MatchItem(TCustomItem& Item, bool InDeleted) {
    LabelScanning->setText(Q(ShortenPath(Item.GetPath(), 30)));
    if (Criteria.Matches(Item, InDeleted)) {
        AddHit(Item.GetName());
        TCustomDirectory* target = Drive ? Drive->Searched.get() : nullptr;
        if (target) {
            if (TCustomFile* f = Item.AsFile()) f->AddCopyOfFile(target, true);
            else if (TCustomDirectory* d = Item.AsDirectory()) d->clone(target, true, true);
        }
    }
    // Has to come before Cancelled is read, so that a Cancel handled in this call stops the walk
    // at this item and not one later.
    ProcessMainFormMessages();
    return !Cancelled;
}

// Runs the whole search before it returns: read the criteria, lock the controls, drop the old
// hits, walk the folders, then reload the main window.
void TFindDialog::StartFinding() {
    DebugLog("TFindDlg.Startfinding: entered", 1);
    if (!Drive) return;
    ReadCriteria();
    const TFindCriteria& c = Criteria;
    DebugLogF(1,
              "User selected find files: %s, use options: %d, case sensitive: %d, folder deleted: %d, folder root: "
              "%d, folder lost: %d type: %d, size: %d, sizevalue: %d, date: %d, date range: %f - %f",
              c.Mask, int(c.UseOptions), int(c.CaseSensitive), int(FSearchDeleted), int(FSearchRoot),
              int(FSearchLost), int(c.TypeCheck), int(c.SizeCheck), c.SizeLimit, int(c.DateCheck), c.DateFrom,
              c.DateTo);
    // Messages are handled during the walk, so a Start button left on could begin a second search
    // inside the first. Cancel stays usable.
    EditName->setEnabled(false);
    ButtonSearchOptions->setEnabled(false);
    ButtonStart->setEnabled(false);
    GroupBox1->setEnabled(false);
    ButtonCancel->setFocus();
    DebugLogF(1, "TFindDlg.Startfinding: Finding files on drive %s...", Drive->GetDisplayName());
    // The main window shows none of the old hits while they go.
    FMain.ClearTrees();
    if (Drive->Searched) Drive->Searched->Clear();
    ProcessMainFormMessages();
    // After a cancel the remaining walks return at once, since the callback's false ends only the
    // walk it was called from.
    const auto walk = [this](TCustomDirectory* Folder, bool InDeleted) {
        if (Cancelled || !Folder) return;
        Folder->ForEachChild([this, InDeleted](TCustomItem& Item, void*) { return MatchItem(Item, InDeleted); },
                             nullptr);
    };
    // ChildFilter is shared state from outside this class, set here and not passed to the walks.
    // The Deleted and Lost walks need FilterDeleted on and the Root walk needs it off, so their
    // order is tied to these assignments.
    ChildFilter.FilterDeleted = 1;
    ChildFilter.DeletedOnly = 1;
    ChildFilter.Recursive = 1;
    if (FSearchDeleted && Drive->Deleted && Drive->Deleted->ChildCount() > 0) walk(Drive->Deleted.get(), true);
    if (FSearchLost) {
        // Passes false for InDeleted, so folders under Lost can be hits without being marked as
        // deleted.
        if (Drive->Lost && Drive->Lost->ChildCount() > 0) walk(Drive->Lost.get(), false);
        if (Drive->OtherLost && Drive->OtherLost->ChildCount() > 0) walk(Drive->OtherLost.get(), false);
    }
    ChildFilter.FilterDeleted = 0;
    if (FSearchRoot && Drive->Root) walk(Drive->Root.get(), false);
    // Also reached after a cancel, so the hits found up to then are loaded into the tree.
    hide();
    FMain.setEnabled(true);
    // Reloads the tree only if the main window still has the searched drive open. SearchedNode is
    // looked at after LoadTree, because ClearTrees emptied the trees before the walk.
    if (FMain.currDrv == Drive) {
        FMain.LoadTree();
        if (FMain.SearchedNode) FMain.SelectFolderNode(FMain.SearchedNode);
    }
    ButtonSearchOptions->setEnabled(true);
    EditName->setEnabled(true);
    ButtonStart->setEnabled(true);
    GroupBox1->setEnabled(true);
    DebugLog("TFindDialog.StartFinding: ...done (finding files)", 1);
}

// Sets the flag and gives the main window back at once. A running StartFinding is still on the
// call stack; it sees the flag in MatchItem and then finishes its own clean-up.
void TFindDialog::ButtonCancelClick() {
    Cancelled = true;
    DebugLog("TFindDialog.ButtonCancelClick: ...user canceled finding files", 1);
    hide();
    FMain.setEnabled(true);
}

// Closing from the title bar has to stop a running search too. For a visible dialog the Qt base
// handler calls reject, which leads to ButtonCancelClick; setting the same state twice does no
// harm.
void TFindDialog::closeEvent(QCloseEvent* Event) {
    Cancelled = true;
    DebugLog("TFindDialog.Formclose: finddialog closed", 1);
    QDialog::closeEvent(Event);
    FMain.setEnabled(true);
}

}  // namespace rec
