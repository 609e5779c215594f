/*
 * Holds the installed user interface and its Qt implementation. Callers reach it through Ui(), or
 * through CurrentFileDialogs() when they need file dialogs alone, and SetUi switches both at once.
 * The Qt implementation translates requests into Qt's message and file dialogs, ties each one to
 * the main window before its modal run, and translates the outcome back into the program's own
 * values.
 */
#include "platform/ui/ui_seam.h"

#include <QDialog>
#include <QFileDialog>
#include <QGuiApplication>
#include <QMessageBox>
#include <QScreen>
#include <QPointer>
#include <QPushButton>
#include <QWidget>
#include <QWindow>
#include <algorithm>
#include <utility>

#include "platform/ui/file_filter.h"

namespace rec::ui {

namespace {

TQtUserInterface QtUi;
IUserInterface* Installed = &QtUi;
// Becomes null by itself when the window is destroyed, so no dialog is tied to a dead window.
QPointer<QWidget> TheMainWindow;

// Asks Ui() anew at each call, so a reference taken once from CurrentFileDialogs() still follows a
// later SetUi.
class TCurrentFileDialogs : public IFileDialogs {
public:
    TFileDialogResult FileDialog(const TFileDialogRequest& Request) override { return Ui().FileDialog(Request); }
};

TCurrentFileDialogs CurrentFiles;

QString Q(const std::string& S) { return QString::fromStdString(S); }

constexpr std::pair<unsigned, QMessageBox::StandardButton> ButtonMap[] = {
    {mbYes, QMessageBox::Yes},     {mbNo, QMessageBox::No},       {mbOK, QMessageBox::Ok},
    {mbCancel, QMessageBox::Cancel}, {mbAbort, QMessageBox::Abort}, {mbRetry, QMessageBox::Retry},
    {mbIgnore, QMessageBox::Ignore},
};
constexpr std::pair<QMessageBox::StandardButton, int> ResultMap[] = {
    {QMessageBox::Yes, mrYes},     {QMessageBox::No, mrNo},       {QMessageBox::Ok, mrOk},
    {QMessageBox::Cancel, mrCancel}, {QMessageBox::Abort, mrAbort}, {QMessageBox::Retry, mrRetry},
    {QMessageBox::Ignore, mrIgnore},
};

QMessageBox::Icon IconOf(TMsgDlgType Type) {
    switch (Type) {
    case TMsgDlgType::mtInformation: return QMessageBox::Information;
    case TMsgDlgType::mtWarning: return QMessageBox::Warning;
    case TMsgDlgType::mtError: return QMessageBox::Critical;
    case TMsgDlgType::mtConfirmation: return QMessageBox::Question;
    case TMsgDlgType::mtNone: break;
    }
    return QMessageBox::NoIcon;
}

}  // namespace

IUserInterface& Ui() { return *Installed; }

// Takes no ownership: Value must outlive its installation.
void SetUi(IUserInterface* Value) { Installed = Value ? Value : &QtUi; }

IFileDialogs& CurrentFileDialogs() { return CurrentFiles; }

void SetMainWindow(QWidget* Window) { TheMainWindow = Window; }

QWidget* MainWindow() { return TheMainWindow.data(); }

void PrepareDialogWindow(QWidget& Dialog) {
    QWidget* main = TheMainWindow.data();
    // Without a main window, or for the main window itself, there is nothing to stay in front of.
    if (!main || main == &Dialog) return;
    Dialog.winId();  // creates the window handle
    if (QWindow* own = Dialog.windowHandle(); own && main->windowHandle())
        own->setTransientParent(main->windowHandle());
}

void CentreOnScreen(QWidget& Window) {
    QScreen* screen = Window.screen() ? Window.screen() : QGuiApplication::primaryScreen();
    if (!screen) return;
    const QRect area = screen->availableGeometry();
    const QSize size = Window.frameGeometry().size();
    // On an area 1000 wide starting at 0, a window 400 wide lands at 499 - 200 = 299.
    QPoint at = area.center() - QPoint(size.width() / 2, size.height() / 2);
    // QRect::right() is the last pixel inside, hence the + 1. The outer max wins for a window
    // larger than the area: at 1200 wide on 1000, x is first limited to -200 and then raised to 0,
    // which keeps the left and top edges in view.
    at.setX(std::max(area.left(), std::min(at.x(), area.right() + 1 - size.width())));
    at.setY(std::max(area.top(), std::min(at.y(), area.bottom() + 1 - size.height())));
    Window.move(at);
}

int TQtUserInterface::MessageBox(const std::string& Text, const std::string& Caption, unsigned Buttons,
                                 TMsgDlgType Type) {
    QMessageBox::StandardButtons buttons;
    for (const auto& [bit, button] : ButtonMap)
        if (Buttons & bit) buttons |= button;
    // A box asked for without buttons still gets one to close it with.
    if (!buttons) buttons = QMessageBox::Ok;
    QMessageBox box(IconOf(Type), Q(Caption), QString(), buttons, nullptr);
    box.setObjectName("MessageBox");
    // Message texts name drives, files and settings: never markup.
    box.setTextFormat(Qt::PlainText);
    box.setText(Q(Text));
    PrepareDialogWindow(box);
    box.exec();
    // NoButton when the box was taken down without a click; it matches no entry of ResultMap, so
    // the code falls through to the choices below.
    const QMessageBox::StandardButton clicked = box.standardButton(box.clickedButton());
    for (const auto& [button, result] : ResultMap)
        if (clicked == button) return result;
    // Closed without a button: the answer of Escape; a box that offers only OK
    // has nothing else to answer.
    if (Buttons & mbCancel) return mrCancel;
    // Reached only without a Cancel button: Yes and No alone answer mrNo, while Yes, No and Cancel
    // have already answered mrCancel.
    if (Buttons & mbNo) return mrNo;
    if (Buttons & mbAbort) return mrAbort;
    // No buttons at all counts as OK, matching the button added above.
    if ((Buttons & mbOK) || !Buttons) return mrOk;
    return mrCancel;
}

TFileDialogResult TQtUserInterface::FileDialog(const TFileDialogRequest& Request) {
    QFileDialog dialog(nullptr, Q(Request.Title), Q(Request.InitialDir));
    dialog.setObjectName("FileDialog");
    TFileDialogResult result;
    const bool multi = Request.Options & ofAllowMultiSelect;
    switch (Request.Kind) {
    case TFileDialogRequest::Open:
        dialog.setAcceptMode(QFileDialog::AcceptOpen);
        dialog.setFileMode(multi ? QFileDialog::ExistingFiles : QFileDialog::ExistingFile);
        break;
    case TFileDialogRequest::Save:
        dialog.setAcceptMode(QFileDialog::AcceptSave);
        dialog.setFileMode(QFileDialog::AnyFile);
        // Qt asks before overwriting by default, so the question is switched off unless the
        // request wants it.
        if (!(Request.Options & ofOverwritePrompt)) dialog.setOption(QFileDialog::DontConfirmOverwrite);
        break;
    case TFileDialogRequest::Folder:
        dialog.setAcceptMode(QFileDialog::AcceptOpen);
        dialog.setFileMode(QFileDialog::Directory);
        dialog.setOption(QFileDialog::ShowDirsOnly);
        break;
    }
    QStringList filters;
    for (const std::string& f : NameFilters(Request.Filter)) filters << Q(f);
    if (!filters.isEmpty() && Request.Kind != TFileDialogRequest::Folder) {
        dialog.setNameFilters(filters);
        // FilterIndex is 1-based; a value outside the list, such as 0 or 3 with two filters,
        // selects the first.
        const int index = Request.FilterIndex >= 1 && Request.FilterIndex <= filters.size() ? Request.FilterIndex : 1;
        dialog.selectNameFilter(filters[index - 1]);
    }
    if (!Request.DefaultExt.empty()) dialog.setDefaultSuffix(Q(Request.DefaultExt));
    if (!Request.FileName.empty()) dialog.selectFile(Q(Request.FileName));
    PrepareDialogWindow(dialog);
    // A cancelled dialog returns the untouched result: not accepted, no files, filter index 1.
    if (dialog.exec() != QDialog::Accepted) return result;
    for (const QString& f : dialog.selectedFiles()) result.Files.push_back(f.toStdString());
    result.Accepted = !result.Files.empty();
    // The chosen filter is found again by its text. Position 1 in the list is reported as 2; a
    // text that is not in the list gives back the index of the request.
    const qsizetype chosen = filters.indexOf(dialog.selectedNameFilter());
    result.FilterIndex = chosen >= 0 ? static_cast<int>(chosen) + 1 : Request.FilterIndex;
    return result;
}

int TQtUserInterface::RunModal(QDialog& Dialog) {
    // Must come before exec(), which does not return until the dialog is closed.
    PrepareDialogWindow(Dialog);
    return Dialog.exec();
}

}  // namespace rec::ui
