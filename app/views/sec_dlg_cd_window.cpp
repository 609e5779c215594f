/*
 * Shows the state kept by the sector range rules in Qt controls and feeds user changes back to
 * them. A change in a spin edit, track bar or track list goes to the matching handler of the base
 * class; ShowState then writes the state into the controls with their signals blocked, so that
 * showing a value is not taken for a new change. ShowModal empties the track list and activates
 * the rules before it runs the window, and reports whether it was accepted.
 */
#include "app/views/sec_dlg_cd_window.h"

#include <QFrame>
#include <QGroupBox>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QSignalBlocker>
#include <QSlider>
#include <QSpinBox>

#include <climits>

#include "engine/dialogs/dialog_texts.h"
#include "platform/ui/ui_seam.h"

namespace rec {

namespace {

QString Q(const std::string& Text) { return QString::fromStdString(Text); }

// Sector numbers are 64-bit but a spin box holds an int, so values are limited to what it can
// show: 3000000000 becomes 2147483647 and -1 becomes 0.
int SpinInt(int64_t Value) { return static_cast<int>(std::clamp<int64_t>(Value, 0, INT_MAX)); }

QSlider* NewTrackBar(QWidget* Parent, const char* Name) {
    auto* bar = new QSlider(Qt::Horizontal, Parent);
    bar->setObjectName(Name);
    bar->setRange(0, TSecDlgCD::TrackBarMax);
    bar->setGeometry(8, 20, 300, 30);
    return bar;
}

QSpinBox* NewSpin(QWidget* Parent, const char* Name) {
    auto* spin = new QSpinBox(Parent);
    spin->setObjectName(Name);
    spin->setGeometry(8, 56, 121, 23);
    // Without this the spin box would report values while a number is still being typed, and the
    // rules could answer to a half-finished one.
    spin->setKeyboardTracking(false);
    return spin;
}

QLabel* NewLabel(QWidget* Parent, const char* Name, const QString& Text, const QRect& Geometry) {
    auto* label = new QLabel(Text, Parent);
    label->setObjectName(Name);
    // Keeps Qt from guessing the format, so text that looks like markup is shown as it stands.
    label->setTextFormat(Qt::PlainText);
    label->setGeometry(Geometry);
    return label;
}

}  // namespace

TSecDlgCDWindow::TSecDlgCDWindow() : QDialog(nullptr) {
    setObjectName("SecDlgCD");
    setWindowFlags(Qt::Dialog | Qt::WindowTitleHint | Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint);
    setWindowTitle(Q(DialogText("Sector range")));
    setFixedSize(683, 274);
    GroupBox1 = new QGroupBox(Q(DialogText("Start sector")), this);
    GroupBox1->setObjectName("GroupBox1");
    GroupBox1->setGeometry(8, 8, 320, 90);
    TrackBarStartSec = NewTrackBar(GroupBox1, "TrackBarStartSec");
    EditStartSec = NewSpin(GroupBox1, "EditStartSec");
    GroupBox2 = new QGroupBox(Q(DialogText("End sector")), this);
    GroupBox2->setObjectName("GroupBox2");
    GroupBox2->setGeometry(8, 104, 320, 90);
    TrackBarEndSec = NewTrackBar(GroupBox2, "TrackBarEndSec");
    // Set before the signals are connected below, so this starting position does not reach
    // EndTrackBarChanging.
    TrackBarEndSec->setValue(TrackBarMax / 2);
    EditEndSec = NewSpin(GroupBox2, "EditEndSec");
    ElGroupBox1 = new QGroupBox(Q(DialogText("Data track(s)")), this);
    ElGroupBox1->setObjectName("ElGroupBox1");
    ElGroupBox1->setGeometry(340, 8, 240, 186);
    ListBoxTracks = new QListWidget(ElGroupBox1);
    ListBoxTracks->setObjectName("ListBoxTracks");
    ListBoxTracks->setSelectionMode(QAbstractItemView::SingleSelection);
    ListBoxTracks->setGeometry(8, 20, 224, 158);
    Label1 = NewLabel(this, "Label1", Q(DialogText("Size to scan:")), QRect(8, 204, 100, 17));
    LabelSize = NewLabel(this, "LabelSize", "", QRect(120, 204, 208, 17));
    LabelSize->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    Bevel1 = new QFrame(this);
    Bevel1->setObjectName("Bevel1");
    Bevel1->setFrameShape(QFrame::HLine);
    Bevel1->setFrameShadow(QFrame::Sunken);
    Bevel1->setGeometry(8, 226, 572, 2);
    LabelInfo = NewLabel(this, "LabelInfo", "", QRect(8, 232, 572, 34));
    LabelInfo->setWordWrap(true);
    OKBtn = new QPushButton(Q(DialogText("OK")), this);
    OKBtn->setObjectName("OKBtn");
    OKBtn->setGeometry(596, 14, 75, 25);
    OKBtn->setDefault(true);
    CancelBtn = new QPushButton(Q(DialogText("Cancel")), this);
    CancelBtn->setObjectName("CancelBtn");
    CancelBtn->setGeometry(596, 44, 75, 25);
    // The connections come last, when all controls exist and hold their first values. The rules
    // take the spin value as text, hence to_string.
    connect(EditStartSec, &QSpinBox::valueChanged, this, [this](int v) { StartSpinChanged(std::to_string(v)); });
    connect(EditEndSec, &QSpinBox::valueChanged, this, [this](int v) { EndSpinChanged(std::to_string(v)); });
    connect(TrackBarStartSec, &QSlider::valueChanged, this, [this](int p) { StartTrackBarChanging(p); });
    connect(TrackBarEndSec, &QSlider::valueChanged, this, [this](int p) { EndTrackBarChanging(p); });
    connect(ListBoxTracks, &QListWidget::currentRowChanged, this, [this](int row) { TrackListChanged(row); });
    connect(OKBtn, &QPushButton::clicked, this, [this] { accept(); });
    connect(CancelBtn, &QPushButton::clicked, this, [this] { reject(); });
}

void TSecDlgCDWindow::ShowState() {
    // Values set here are the state's own: the controls' handlers stay out.
    const QSignalBlocker b1(EditStartSec), b2(EditEndSec), b3(TrackBarStartSec), b4(TrackBarEndSec),
        b5(ListBoxTracks);
    GroupBox1->setTitle(Q(StartCaption));
    GroupBox2->setTitle(Q(EndCaption));
    // The range has to be set before the values, because a spin box clips a value to its current
    // range. Going from a track of 1000 to 4999 to one of 6000 to 8047, an end of 8047 set first
    // would be clipped to 4999 and then raised to 6000 by the new range.
    for (QSpinBox* spin : {EditStartSec, EditEndSec}) spin->setRange(SpinInt(TrackStart), SpinInt(TrackEnd));
    EditStartSec->setValue(SpinInt(StartValue));
    EditEndSec->setValue(SpinInt(EndValue));
    TrackBarStartSec->setValue(StartPosition);
    TrackBarEndSec->setValue(EndPosition);
    LabelSize->setText(Q(SizeText));
    // Only a different count causes a refill, so the items stay in place while the user works in
    // the window. Changed names with an equal count are not noticed here; ShowModal covers that by
    // emptying the list first.
    if (ListBoxTracks->count() != static_cast<int>(Tracks.size())) {
        ListBoxTracks->clear();
        for (const TTrack& t : Tracks) ListBoxTracks->addItem(Q(t.Name));
    }
    // Must follow the refill, since clearing the list also loses its current row.
    ListBoxTracks->setCurrentRow(Selected);
    ListBoxTracks->setEnabled(TracksEnabled);
}

bool TSecDlgCDWindow::ShowModal() {
    // The list is rebuilt for each run: the lines may change with the same count.
    ListBoxTracks->clear();
    FormActivate();
    // Centres the window on a visible main window; otherwise the position is left alone. move
    // takes the top left corner, so half the own size is subtracted: with the main window's centre
    // at (960, 540), this 683 by 274 window goes to (619, 404).
    if (const QWidget* main = ui::MainWindow(); main && main->isVisible())
        move(main->frameGeometry().center() - rect().center());
    // Cancel and the close box both end in a reject and give false.
    return ui::Ui().RunModal(*this) == QDialog::Accepted;
}

}  // namespace rec
