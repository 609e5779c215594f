/*
 * Builds the cluster range dialog and keeps its widgets in step with plain fields that hold the
 * dialog's state. Each slider move or Apply click runs the same cycle: Take copies the widgets
 * into the fields, a handler works on the fields, and Show copies them back. ShowModal wraps the
 * modal run between a first Show and a last Take, so the caller finds the final state in the
 * fields.
 */
#include "app/views/cluster_window.h"

#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalBlocker>
#include <QSlider>

#include "engine/dialogs/dialog_texts.h"
#include "platform/ui/plain_text.h"
#include "platform/ui/ui_seam.h"

namespace rec {

namespace {

// The range is set before the value because a new QSlider runs from 0 to 99 and would clamp a
// larger position. The geometry is relative to the group box, so both groups share the same
// numbers.
QSlider* NewTrackBar(QWidget* Parent, const char* Name, int Position) {
    auto* t = new QSlider(Qt::Horizontal, Parent);
    t->setObjectName(Name);
    t->setRange(0, TClusterDialog::TrackMax);
    t->setValue(Position);
    t->setGeometry(15, 25, 276, 35);
    return t;
}

QLineEdit* NewEdit(QWidget* Parent, const char* Name) {
    auto* e = new QLineEdit(Parent);
    e->setObjectName(Name);
    e->setGeometry(25, 69, 120, 23);
    return e;
}

}  // namespace

TClusterWindow::TClusterWindow() : QDialog(nullptr) {
    setObjectName("ClusterDialog");
    setWindowFlags(Qt::Dialog | Qt::WindowTitleHint | Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint);
    setWindowTitle(QString::fromStdString(DialogText("Select cluster range")));
    setFixedSize(471, 310);
    GroupBox1 = new QGroupBox(QString::fromStdString(DialogText("Start cluster")), this);
    GroupBox1->setObjectName("GroupBox1");
    GroupBox1->setGeometry(10, 15, 306, 109);
    TrackBarStartClus = NewTrackBar(GroupBox1, "TrackBarStartClus", 0);
    EditStartClus_ = NewEdit(GroupBox1, "EditStartClus");
    GroupBox2 = new QGroupBox(QString::fromStdString(DialogText("End cluster")), this);
    GroupBox2->setObjectName("GroupBox2");
    GroupBox2->setGeometry(10, 133, 306, 109);
    // Starts at the far end, opposite the start slider at 0. Both values are set before the
    // signals are connected, so no handler runs during construction.
    TrackBarEndClus = NewTrackBar(GroupBox2, "TrackBarEndClus", TrackMax);
    EditEndClus_ = NewEdit(GroupBox2, "EditEndClus");
    Label1 = ui::NewPlainLabel(this, "Label1", QString::fromStdString(DialogText("Size to scan:")));
    Label1->setGeometry(10, 266, 200, 17);
    LabelSize_ = ui::NewPlainLabel(this, "LabelSize");
    LabelSize_->setGeometry(236, 266, 169, 17);
    OKBtn = new QPushButton(QString::fromStdString(DialogText("OK")), this);
    OKBtn->setObjectName("OKBtn");
    OKBtn->setGeometry(376, 20, 75, 25);
    OKBtn->setDefault(true);
    Button1 = new QPushButton(QString::fromStdString(DialogText("Apply")), this);
    Button1->setObjectName("Button1");
    Button1->setGeometry(376, 52, 75, 25);
    CancelBtn = new QPushButton(QString::fromStdString(DialogText("Cancel")), this);
    CancelBtn->setObjectName("CancelBtn");
    CancelBtn->setGeometry(376, 84, 75, 25);
    CancelBtn->setShortcut(Qt::Key_Escape);
    // Take must come first so that the handler sees the new slider position; Show must come last,
    // or results computed by the handler would stay invisible.
    connect(TrackBarStartClus, &QSlider::valueChanged, this, [this] {
        Take();
        TrackBarStartClusChange();
        Show();
    });
    connect(TrackBarEndClus, &QSlider::valueChanged, this, [this] {
        Take();
        TrackBarEndClusChange();
        Show();
    });
    // Typed text triggers no handler by itself: no edit signal is connected, so the numbers are
    // worked on when this button is clicked.
    connect(Button1, &QPushButton::clicked, this, [this] {
        Take();
        Button1Click();
        Show();
    });
    // OK only closes the dialog and does not run the Apply handler. Text still in the edits
    // reaches the fields through the last Take in ShowModal.
    connect(OKBtn, &QPushButton::clicked, this, [this] { accept(); });
    connect(CancelBtn, &QPushButton::clicked, this, [this] { reject(); });
}

void TClusterWindow::Show() {
    // Without the blockers, setValue would emit valueChanged and start another Take and Show from
    // inside this one, reading widgets that are only half updated.
    const QSignalBlocker a(TrackBarStartClus), b(TrackBarEndClus);
    GroupBox1->setTitle(QString::fromStdString(GroupBox1Caption));
    GroupBox2->setTitle(QString::fromStdString(GroupBox2Caption));
    TrackBarStartClus->setValue(TrackBarStartClusPosition);
    TrackBarEndClus->setValue(TrackBarEndClusPosition);
    EditStartClus_->setText(QString::fromStdString(EditStartClus));
    EditEndClus_->setText(QString::fromStdString(EditEndClus));
    LabelSize_->setText(QString::fromStdString(LabelSize));
}

void TClusterWindow::Take() {
    TrackBarStartClusPosition = TrackBarStartClus->value();
    TrackBarEndClusPosition = TrackBarEndClus->value();
    EditStartClus = EditStartClus_->text().toStdString();
    EditEndClus = EditEndClus_->text().toStdString();
}

bool TClusterWindow::ShowModal() {
    FormActivate();
    Show();
    if (const QWidget* main = ui::MainWindow(); main && main->isVisible())
        move(main->frameGeometry().center() - rect().center());
    const bool ok = ui::Ui().RunModal(*this) == QDialog::Accepted;
    // Runs after Cancel as well, so the fields change either way and the caller must go by the
    // returned value.
    Take();
    return ok;
}

}  // namespace rec
