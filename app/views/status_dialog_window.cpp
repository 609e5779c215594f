/*
 * Lays out the progress window at fixed positions and leaves the decisions to the rules object.
 * The rules object calls the view setters here to change texts, bar and picture, while clicks,
 * Escape, the close box and activation changes go back to it. The constructor registers the window
 * as the view and the destructor withdraws it, so the rules object must outlive the window. The
 * window also minimises and restores the main window along with itself.
 */
#include "app/views/status_dialog_window.h"

#include <QCloseEvent>
#include <algorithm>
#include <QFrame>
#include <QLabel>
#include <QPainter>
#include <QProgressBar>
#include <QPushButton>

#include "engine/dialogs/dialog_texts.h"
#include "platform/ui/plain_text.h"
#include "platform/ui/ui_seam.h"

namespace rec {

namespace {

// The progress lines name drives and files: plain text.
QLabel* MakeLabel(QWidget* Parent, const char* Name, int Left, int Top, int Width, int Height) {
    QLabel* label = ui::NewPlainLabel(Parent, Name);
    label->setGeometry(Left, Top, Width, Height);
    return label;
}

}  // namespace

TSearchAnimation::TSearchAnimation(QWidget* Parent) : QWidget(Parent) {}

void TSearchAnimation::ShowFrame(uint32_t Frame) {
    FFrame = Frame;
    // update() only queues a repaint, so the new frame appears once events are processed, and
    // several calls before that end in one paint.
    update();
}

void TSearchAnimation::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.fillRect(rect(), Qt::white);
    const int w = width(), h = height();
    // A folder, and a lens that sweeps across it frame by frame.
    p.setBrush(QColor(240, 200, 80));
    p.setPen(QColor(150, 110, 20));
    p.drawRect(w / 4, h / 3, w / 2, h / 2);
    // Frames count from 1, so t runs from 0 at frame 1 to 1 at frame AnimFrames. At a width of 80
    // the lens centre moves from x = 20 to x = 60, the left and right edges of the folder.
    const double t = static_cast<double>(FFrame - 1) / static_cast<double>(TStatusDialog::AnimFrames - 1);
    const int x = w / 4 + static_cast<int>(t * (w / 2));
    p.setBrush(Qt::NoBrush);
    p.setPen(QPen(QColor(60, 60, 60), 2));
    p.drawEllipse(QPoint(x, h / 2), h / 8, h / 8);
}

TStatusDialogWindow::TStatusDialogWindow(TStatusDialog& Rules) : QDialog(nullptr), FRules(Rules) {
    setObjectName("StatusDialog");
    setWindowFlags(Qt::Dialog | Qt::WindowTitleHint | Qt::WindowSystemMenuHint | Qt::WindowMinimizeButtonHint |
                   Qt::WindowCloseButtonHint);
    setFixedSize(499, 300);
    Bevel1 = new QFrame(this);
    Bevel1->setObjectName("Bevel1");
    Bevel1->setFrameShape(QFrame::Box);
    Bevel1->setFrameShadow(QFrame::Sunken);
    Bevel1->setGeometry(10, 10, 479, 213);
    Label1 = MakeLabel(this, "Label1", 39, 30, 418, 40);
    Label1->setWordWrap(true);
    Label2 = MakeLabel(this, "Label2", 39, 79, 418, 20);
    Label3 = MakeLabel(this, "Label3", 39, 108, 418, 20);
    Label4 = MakeLabel(this, "Label4", 39, 138, 418, 20);
    ProgressBar1 = new QProgressBar(this);
    ProgressBar1->setObjectName("ProgressBar1");
    ProgressBar1->setGeometry(39, 167, 418, 23);
    ProgressBar1->setRange(0, 100);
    Label5 = MakeLabel(this, "Label5", 39, 197, 418, 20);
    Animate1 = new TSearchAnimation(this);
    Animate1->setObjectName("Animate1");
    Animate1->setGeometry(39, 232, 80, 60);
    CancelBtn = new QPushButton(QString::fromStdString(DialogText("Cancel")), this);
    CancelBtn->setObjectName("CancelBtn");
    CancelBtn->setGeometry(207, 250, 85, 27);
    connect(CancelBtn, &QPushButton::clicked, this, [this] { CancelBtnClick(); });
    // Registered last, because the setters use the child widgets above without checking them.
    FRules.SetView(this);
}

TStatusDialogWindow::~TStatusDialogWindow() {
    // If another view has been registered since, it stays in place.
    if (FRules.View() == this) FRules.SetView(nullptr);
}

void TStatusDialogWindow::CancelBtnClick() { FRules.CancelBtnClick(); }

// The base reject() is not called, as it would hide the dialog at once.
void TStatusDialogWindow::reject() { CancelBtnClick(); }

void TStatusDialogWindow::closeEvent(QCloseEvent* Event) {
    FRules.FormClose();
    // QDialog's own closeEvent would go through reject(), which hides nothing here, so the close
    // box would have no effect. Accepting the event lets the window go away.
    Event->accept();
}

void TStatusDialogWindow::changeEvent(QEvent* Event) {
    if (Event->type() == QEvent::ActivationChange) {
        // The event is the same for gaining and losing activation; the window's present state
        // tells which it was.
        if (isActiveWindow())
            FRules.FormActivate();
        else
            FRules.FormDeactivate();
    }
    // Minimising the progress window minimises the program; restoring it brings the program back.
    if (Event->type() == QEvent::WindowStateChange) {
        QWidget* main = ui::MainWindow();
        // The event carries only the old state. A main window that is no longer minimised is left
        // alone, so a maximised one is not shrunk by showNormal().
        const bool wasMinimized = static_cast<QWindowStateChangeEvent*>(Event)->oldState() & Qt::WindowMinimized;
        if (main && isMinimized())
            main->showMinimized();
        else if (main && wasMinimized && main->isMinimized())
            main->showNormal();
    }
    QDialog::changeEvent(Event);
}

void TStatusDialogWindow::SetCaption(const std::string& Title) { setWindowTitle(QString::fromStdString(Title)); }

void TStatusDialogWindow::SetLine(int Line, const std::string& Text) {
    QLabel* labels[] = {Label1, Label2, Label3, Label4};
    if (Line >= 1 && Line <= 4) labels[Line - 1]->setText(QString::fromStdString(Text));
}

void TStatusDialogWindow::SetTimeText(const std::string& Text) { Label5->setText(QString::fromStdString(Text)); }

void TStatusDialogWindow::SetBarVisible(bool Visible) { ProgressBar1->setVisible(Visible); }

// QProgressBar ignores a value outside its range, so without the clamp 140 would leave the bar at
// its last position instead of full.
void TStatusDialogWindow::SetBarPosition(int Percent) { ProgressBar1->setValue(std::clamp(Percent, 0, 100)); }

void TStatusDialogWindow::SetAnimationVisible(bool Visible) { Animate1->setVisible(Visible); }

void TStatusDialogWindow::ShowFrame(uint32_t Frame) { Animate1->ShowFrame(Frame); }

void TStatusDialogWindow::ShowWindow() {
    ui::PrepareDialogWindow(*this);
    show();
    // show() does nothing for a window that is already visible, so bringing it to the front and
    // giving it the focus are separate steps.
    raise();
    activateWindow();
}

void TStatusDialogWindow::HideWindow() { hide(); }

}  // namespace rec
