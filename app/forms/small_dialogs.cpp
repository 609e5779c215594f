/*
 * Builds and runs the small windows of the program, each laid out in its constructor with object
 * names that let callers find its widgets. The language chooser and the exit dialog have an
 * Execute that refills or resets state, shows the window through ui::Ui().RunModal and turns the
 * result and the chosen widgets into a return value. The about box fills itself from OEMIni and
 * FileVersion, global pointers that may be null and are tested before use, as Translation is. The
 * splash keeps a step counter that its owner advances, and each paint derives the bar from it.
 */
#include "app/forms/small_dialogs.h"

#include <QDialogButtonBox>
#include <QGroupBox>
#include <QKeyEvent>
#include <QLabel>
#include <QListWidget>
#include <QPainter>
#include <QPushButton>
#include <QRadioButton>
#include <QVBoxLayout>
#include <cmath>

#include "app/views/branding_resources.h"
#include "foundation/debug_box.h"
#include "foundation/file_version.h"
#include "foundation/format.h"
#include "foundation/oem_main.h"
#include "foundation/shell_helpers.h"
#include "foundation/translation.h"
#include "platform/os/process.h"
#include "platform/ui/plain_text.h"
#include "platform/ui/ui_seam.h"
#include "platform/ui/ui_seam.h"

namespace rec {

namespace {

QString Q(const std::string& S) { return QString::fromStdString(S); }

QLabel* PlainLabel(const char* Name, const QString& Text, QWidget* Parent) {
    return ui::NewPlainLabel(Parent, Name, Text);
}

// The OK and Cancel buttons of a dialog, ending it with its results.
QDialogButtonBox* OkCancel(QDialog& Dialog, const char* OkCaption, const char* OkName, const char* CancelCaption) {
    // The dialog is the parent and so owns the box. OkName comes from the caller because the
    // dialogs spell it differently ("ButtonOK", "ButtonOk").
    auto* buttons = new QDialogButtonBox(&Dialog);
    buttons->addButton(OkCaption, QDialogButtonBox::AcceptRole)->setObjectName(OkName);
    buttons->addButton(CancelCaption, QDialogButtonBox::RejectRole)->setObjectName("ButtonCancel");
    QObject::connect(buttons, &QDialogButtonBox::accepted, &Dialog, &QDialog::accept);
    QObject::connect(buttons, &QDialogButtonBox::rejected, &Dialog, &QDialog::reject);
    return buttons;
}

}  // namespace

// ---- about box ----

TAboutDialog::TAboutDialog() {
    setObjectName("AboutDialog");
    setWindowTitle("About");
    auto* layout = new QVBoxLayout(this);
    Image1 = PlainLabel("Image1", {}, this);
    Image3 = PlainLabel("Image3", {}, this);
    // The hand cursor is only a hint: the label has no click signal, and mousePressEvent does the
    // work.
    Image3->setCursor(Qt::PointingHandCursor);
    layout->addWidget(Image1);
    layout->addWidget(Image3);
    layout->addWidget(PlainLabel("LabelDescription", "Undelete and data recovery software", this));
    LabelWebsite = PlainLabel("LabelWebsite", {}, this);
    LabelWebsite->setCursor(Qt::PointingHandCursor);
    layout->addWidget(LabelWebsite);
    auto* ver = new QHBoxLayout;
    ver->addWidget(PlainLabel("LabelVersionCaption", "Version:", this));
    LabelVer = PlainLabel("LabelVer", {}, this);
    ver->addWidget(LabelVer, 1);
    layout->addLayout(ver);
    auto* filever = new QHBoxLayout;
    filever->addWidget(PlainLabel("LabelFileVersionCaption", "Fileversion:", this));
    LabelFileVer = PlainLabel("LabelFileVer", {}, this);
    filever->addWidget(LabelFileVer, 1);
    layout->addLayout(filever);
    layout->addWidget(
        PlainLabel("LabelJpeg", "This software is based in part on the work of the Independent JPEG Group", this));
    auto* ok = new QPushButton("OK", this);
    ok->setObjectName("ButtonOK");
    connect(ok, &QPushButton::clicked, this, &QDialog::accept);
    layout->addWidget(ok, 0, Qt::AlignRight);
    resize(495, 499);
    // Must come last, since it writes to the labels created above.
    FormCreate();
}

std::string TAboutDialog::VersionLine(bool ShowVersion, bool ShowBuild, const std::string& Version,
                                      const std::string& Build) {
    // The version key alone gives the version, the build key alone the build
    // in parentheses, both keys "version (build n)".
    std::string line = ShowVersion ? Version : std::string();
    // The space before the parenthesis depends on the text so far, not on ShowVersion, so an empty
    // Version still gives "(build 77)" without a leading blank.
    if (ShowBuild) line += (line.empty() ? "(" : " (") + TranslateText("build") + " " + Build + ")";
    return line;
}

// Without OEMIni the labels keep the empty texts of the constructor.
void TAboutDialog::FormCreate() {
    if (!OEMIni) return;
    AssignResource(*OEMIni, "logosmall.bmp", Image3);
    AssignResource(*OEMIni, "icon.bmp", Image1);
    Image1->setVisible(OEMIni->showIconInAbout);
    LabelWebsite->setText(Q(OEMIni->website));
    LabelWebsite->setEnabled(!OEMIni->website.empty());
    LabelVer->setText(
        Q(VersionLine(OEMIni->showVersionInAboutDlg, OEMIni->showBuildInAboutDlg, OEMIni->version, OEMIni->build)));
    LabelFileVer->setText(Q(FileVersion ? FileVersion->VersionText : std::string()));
}

// The address is read back from the label, so what opens is what is shown. The setting defaults to
// false, and without OEMIni the browser opens too; the log line is written either way.
void TAboutDialog::LabelWebsiteClick() {
    const bool noAction = OEMIni && OEMIni->ReadBool("main", "AboutDialogWebsiteNoAction", false);
    const std::string site = LabelWebsite->text().toStdString();
    DebugLogF(2, "User selected: TAboutDialog.LabelWebsiteClick: web site %s; oem.AboutDialogWebsiteNoAction=%d", site,
              noAction ? 1 : 0);
    if (!noAction) OpenWithBrowser(site, "TAboutDialog.LabelWebsiteClick");
}

// Does not pass the key to QDialog, so Escape ends the box as accepted like other keys.
void TAboutDialog::keyPressEvent(QKeyEvent*) { accept(); }

// Presses on the labels arrive here because a plain QLabel leaves them to its parent; childAt then
// tells which one was hit. The website label and Image3 leave the box open, while a press
// elsewhere closes it.
void TAboutDialog::mousePressEvent(QMouseEvent* Event) {
    QWidget* under = childAt(Event->position().toPoint());
    if (under == LabelWebsite || under == Image3) {
        LabelWebsiteClick();
        return;
    }
    accept();
}

// ---- language chooser ----

std::vector<TLanguageChoice> LanguageChoices(const TTranslation& Translation, bool ShowNative,
                                             const std::string& DefaultLanguage, int& Preselected) {
    std::vector<TLanguageChoice> list;
    Preselected = -1;
    for (int i = 0; i < Translation.LanguageCount(); ++i) {
        TLanguageInfo info;
        // A skipped language makes list positions and language indexes differ: if language 1 of 0
        // to 2 fails, the list holds the indexes 0 and 2. That is why each choice carries its own
        // index.
        if (!Translation.GetLanguageInfo(i, info)) continue;
        list.push_back({ShowNative ? info.langNameNative : info.dname, i});
        // Holds a language index, not a list position. With equal display names the last one wins.
        if (info.dname == DefaultLanguage) Preselected = i;
    }
    return list;
}

TLanguageDialog::TLanguageDialog() {
    setObjectName("LanguageDialog");
    setWindowTitle("Choose language...");
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(PlainLabel("LabelHeading", "Please select your language:", this));
    ListBox1 = new QListWidget(this);
    ListBox1->setObjectName("ListBox1");
    // Rows are ordered by text, so a row number says nothing about the language index; Execute
    // stores the index in the item.
    ListBox1->setSortingEnabled(true);
    layout->addWidget(ListBox1);
    layout->addWidget(OkCancel(*this, "OK", "ButtonOK", "Cancel"));
    resize(488, 331);
}

bool TLanguageDialog::Execute() {
    // Reset first, so that a cancelled or impossible run does not leave the choice of an earlier
    // one.
    SelectedIndex = -1;
    ListBox1->clear();
    if (!Translation) return false;
    int preselected = -1;
    const auto choices = LanguageChoices(*Translation, OEMIni && OEMIni->showNativeLanguagesNames,
                                         OEMIni ? OEMIni->defaultLanguage : std::string(), preselected);
    for (const auto& c : choices) {
        // Item texts are never interpreted as markup.
        auto* item = new QListWidgetItem(Q(c.Text));
        item->setData(Qt::UserRole, c.Index);
        ListBox1->addItem(item);
        // Selecting the item rather than a row keeps the selection right while later items are
        // sorted in before it.
        if (c.Index == preselected) ListBox1->setCurrentItem(item);
    }
    ui::PrepareDialogWindow(*this);
    // OK with no current row counts as no choice, and SelectedIndex stays -1.
    if (ui::Ui().RunModal(*this) != ui::mrOk || !ListBox1->currentItem()) return false;
    SelectedIndex = ListBox1->currentItem()->data(Qt::UserRole).toInt();
    return true;
}

// ---- exit dialog ----

TFormExitApp::TFormExitApp() {
    setObjectName("FormExitApp");
    setWindowTitle("Exit the application...");
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(PlainLabel("LabelExit", "Exit the application...", this));
    RadioReboot = new QRadioButton("Reboot", this);
    RadioReboot->setObjectName("RadioReboot");
    RadioShutdown = new QRadioButton("Shutdown", this);
    RadioShutdown->setObjectName("RadioShutdown");
    // The two radio buttons share a parent and exclude each other, so one of them is checked from
    // the start.
    RadioShutdown->setChecked(true);
    layout->addWidget(RadioReboot);
    layout->addWidget(RadioShutdown);
    layout->addWidget(OkCancel(*this, "&Ok", "ButtonOk", "&Cancel"));
    Run = [](const std::vector<std::string>& Args) { return os::SpawnProcess(Args, false); };
}

// Always two elements; the log line in Execute reads args[0] and args[1].
std::vector<std::string> TFormExitApp::Command() const {
    return {"systemctl", RadioReboot->isChecked() ? "reboot" : "poweroff"};
}

bool TFormExitApp::Execute() {
    // An F10 from an earlier run would otherwise make this one return true even when cancelled.
    ForceClose = false;
    ui::PrepareDialogWindow(*this);
    const int result = ui::Ui().RunModal(*this);
    // Tested before the result, because F10 ends the dialog through reject and would look like
    // Cancel.
    if (ForceClose) return true;
    if (result != ui::mrOk) return false;
    const auto args = Command();
    // An empty Run counts as a command that did not start, which keeps the program open.
    const bool started = Run && Run(args);
    DebugLogF(1, "TFormExitApp.Execute: %s %s %s", args[0], args[1], started ? "started" : "could not be started");
    return started;
}

void TFormExitApp::keyPressEvent(QKeyEvent* Event) {
    if (Event->key() == Qt::Key_F10) {
        ForceClose = true;
        reject();
        return;
    }
    // Other keys keep their QDialog meaning, such as Escape to reject.
    QDialog::keyPressEvent(Event);
}

// ---- splash ----

TSplashDialog::TSplashDialog(const QPixmap& Bitmap, uint32_t BarColor)
    : QWidget(nullptr, Qt::SplashScreen | Qt::FramelessWindowHint), FBitmap(Bitmap) {
    setObjectName("SplashDialog");
    setCursor(Qt::WaitCursor);
    // Red is in the lowest byte: 0x0000FF gives red 255, green 0, blue 0.
    FBarColor = QColor(int(BarColor & 0xFF), int((BarColor >> 8) & 0xFF), int((BarColor >> 16) & 0xFF));
    setFixedSize(FBitmap.isNull() ? QSize(400, 250) : FBitmap.size());
    ui::CentreOnScreen(*this);
}

// Scales the width less 4 by the steps done, limited to StepCount so that extra steps stay at the
// edge. With width 300 and step 1 of 4, 296 / 4 = 74, right is 73 and the bar covers x 2 to 72;
// step 4 ends at 294. Both corners are inclusive, which makes the bar three pixels high.
QRect TSplashDialog::BarRect() const {
    if (Step <= 0 || StepCount <= 0) return {};
    const int steps = std::min(Step, StepCount);
    const int right = int(std::nearbyint(double(width() - 4) * steps / StepCount)) - 1;
    return QRect(QPoint(2, height() - 5), QPoint(right - 1, height() - 3));
}

void TSplashDialog::StepProgress() {
    ++Step;
    // Only queues a repaint; the new bar appears when paint events are next handled.
    update();
}

void TSplashDialog::paintEvent(QPaintEvent*) {
    QPainter p(this);
    if (!FBitmap.isNull()) p.drawPixmap(0, 0, FBitmap);
    else p.fillRect(rect(), palette().window());
    // Drawn after the picture, which would otherwise cover it.
    p.fillRect(BarRect(), FBarColor);
}

// Pause has to let the clock advance, or the loop does not end. If the time has already passed,
// Pause is not called at all.
void WaitForSplashMinimum(uint64_t Start, uint64_t MinimumMs, const std::function<uint64_t()>& Clock,
                          const std::function<void()>& Pause) {
    while (Clock() < Start + MinimumMs) Pause();
}

}  // namespace rec
