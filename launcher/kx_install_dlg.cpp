/*
 * Builds the launcher's shaped window from a table of buttons and turns clicks into calls on a
 * shell interface, which starts programs and opens pages and documents. Entering or leaving a
 * button comes back through one callback that swaps the title and description, looked up by
 * control id. Minimising trades the window for a tray icon where there is a tray, and activating
 * the icon trades it back. RunLauncherDialog keeps a local event loop going through all of this
 * until the dialog emits finished.
 */
#include "launcher/kx_install_dlg.h"

#include <QEventLoop>
#include <QFrame>
#include <QPainter>
#include <unistd.h>

#include "launcher/launcher_bitmaps.h"
#include "launcher/my_button.h"
#include "launcher/window_shape.h"
#include "launcher/x_static.h"

namespace rec::launcher {

namespace {

bool BalloonShown = false;

constexpr int kIconId = 128;
constexpr int kBackgroundId = 154;
// A title longer than its box is set smaller, down to this size, so that its
// last line is not cut off.
constexpr int kSmallestTitleSize = 11;

// The constructor shows this one; once a hover has ended, ShowIdleTexts puts kIdleTitle in its
// place, and this one does not come back.
const QString kIdleTitleFirst =
    QStringLiteral("Select any of the FernlightHoldTM Beta 3.0 features to immediately download the application.");
const QString kIdleTitle =
    QStringLiteral("Select any of the FernlightHold Beta 3.0 features to immediately download the application.");

struct THoverText {
    int ControlId;
    const char* Title;
    const char* Description;
};

// The ids must match those in the constructor's button table; a button with no row here leaves
// both texts as they are.
constexpr THoverText kHoverTexts[] = {
    {1000, "Anti-virus && AES-256 Encryption",
     "Click to install and fend off internet threats and unauthorized access to your personal data."},
    {1001, "Data Recovery",
     "Click to install this data recovery solution designed to recover lost and deleted files from all types of "
     "media."},
    {1002, "On line Data Back-up", "Click to register online and get 10GB space for FREE."},
    {1003, "User Manual", "Click to check FernlightHold 3.0 Beta user quick guide."},
};

// getcwd fails when the folder was removed or its path with the closing zero does not fit the
// buffer; "." then still gives a relative path to work from.
std::string CurrentFolder() {
    char buffer[4096];
    return ::getcwd(buffer, sizeof buffer) ? std::string(buffer) : std::string(".");
}

}  // namespace

// Shell is kept by reference and must outlive the dialog. Tray is owned and must not be null: the
// constructor already sets its callback.
CKXInstallDlg::CKXInstallDlg(ILauncherShell& Shell, std::unique_ptr<ITrayIcon> Tray)
    : QDialog(nullptr, Qt::FramelessWindowHint | Qt::Dialog), FShell(Shell), FTray(std::move(Tray)) {
    setObjectName("CKXInstallDlg");
    setWindowTitle("Fernlight Hold");
    setWindowIcon(LoadIcon(kIconId));

    struct TButtonPlace {
        CMyButton** Field;
        const char* Name;
        int Id;
        const char* Caption;
        int Bitmap;
        QRect Place;
        void (CKXInstallDlg::*Handler)();
    };
    // Each row holds the address of the member to fill, so one loop can create, wire and store a
    // button and a later one can place it.
    const TButtonPlace buttons[] = {
        {&AntiVirusBtn, "AntiVirusBtn", 1000, "", 141, {77, 198, 116, 41}, &CKXInstallDlg::OnAntiVirusClicked},
        {&DataRecoveryBtn, "DataRecoveryBtn", 1001, "", 144, {77, 244, 116, 41},
         &CKXInstallDlg::OnDataRecoveryClicked},
        {&OnlineBackupBtn, "OnlineBackupBtn", 1002, "", 147, {77, 289, 116, 41},
         &CKXInstallDlg::OnOnlineBackupClicked},
        {&UserManualBtn, "UserManualBtn", 1003, "", 150, {77, 335, 116, 41}, &CKXInstallDlg::OnUserManualClicked},
        {&HomePageBtn, "HomePageBtn", 1009, "i", 161, {382, 86, 21, 23}, &CKXInstallDlg::OnHomePageClicked},
        {&MinimizeBtn, "MinimizeBtn", 1011, "_", 155, {405, 86, 21, 23}, &CKXInstallDlg::OnMinimizeClicked},
        {&CloseBtn, "CloseBtn", 1010, "X", 158, {428, 86, 21, 23}, &CKXInstallDlg::OnCloseClicked},
    };

    // 1. The background gives the window its size and shape.
    FBackground = LoadBitmap(kBackgroundId);
    if (!FBackground.isNull()) setFixedSize(FBackground.size());
    setAttribute(Qt::WA_OpaquePaintEvent);

    TextFrame = new QFrame(this);
    TextFrame->setObjectName("TextFrame");
    TextFrame->setFrameShape(QFrame::Box);
    TextFrame->setFrameShadow(QFrame::Plain);
    TextFrame->setStyleSheet("QFrame#TextFrame { color: rgb(120, 160, 210); }");

    // 2. The two texts, white over the background.
    TitleText = new CxStatic(this, "TitleText");
    DescriptionText = new CxStatic(this, "DescriptionText");
    for (CxStatic* text : {TitleText, DescriptionText}) {
        text->SetTransparent(true);
        text->SetTextColor(Qt::white);
        text->SetFont("Arial", 16, 700);
    }
    TitleText->SetWindowText(kIdleTitleFirst);

    // 3. The buttons' bitmaps, hover texts for the four large ones.
    for (const auto& b : buttons) {
        auto* button = new CMyButton(this, b.Name, b.Id, QString::fromLatin1(b.Caption));
        button->SetBitmapId(b.Bitmap);
        // Only ids 1000 to 1003 have rows in kHoverTexts; the caption buttons, 1009 to 1011, get
        // false.
        button->SetHasHoverTexts(b.Id >= 1000 && b.Id <= 1003);
        button->OnHoverTexts = [this](CMyButton& Button, bool Entered) { HoverTexts(Button, Entered); };
        connect(button, &QAbstractButton::clicked, this, b.Handler);
        *b.Field = button;
    }

    // 4. The launcher's folder.
    LauncherDir = LauncherFolder();

    // 5. The places.
    for (const auto& b : buttons) (*b.Field)->setGeometry(b.Place);
    TextFrame->setGeometry(203, 193, 254, 271);
    TitleText->setGeometry(213, 208, 233, 55);
    DescriptionText->setGeometry(213, 273, 233, 143);
    // Fitting needs the final box, so it comes after setGeometry.
    TitleText->ShrinkFontToFit(kSmallestTitleSize);

    if (!FBackground.isNull()) ShapeWindow(*this, FBackground);

    FTray->OnActivated = [this] { OnTrayNotify(); };
}

CKXInstallDlg::~CKXInstallDlg() = default;

bool CKXInstallDlg::BalloonWasShown() { return BalloonShown; }

void CKXInstallDlg::paintEvent(QPaintEvent*) {
    QPainter p(this);
    if (FBackground.isNull())
        p.fillRect(rect(), palette().window());
    else
        p.drawImage(rect(), FBackground);
}

void CKXInstallDlg::HoverTexts(CMyButton& Button, bool Entered) {
    if (!Entered) {
        ShowIdleTexts();
        return;
    }
    for (const auto& t : kHoverTexts) {
        if (t.ControlId != Button.ControlId()) continue;
        // The full size is set again first, because the title may still carry the smaller size
        // that an earlier fit left.
        TitleText->SetFont("Arial", 22, 700);
        TitleText->SetWindowText(QString::fromLatin1(t.Title));
        TitleText->ShrinkFontToFit(kSmallestTitleSize);
        DescriptionText->SetWindowText(QString::fromLatin1(t.Description));
    }
}

void CKXInstallDlg::ShowIdleTexts() {
    TitleText->SetFont("Arial", 16, 700);
    TitleText->SetWindowText(kIdleTitle);
    TitleText->ShrinkFontToFit(kSmallestTitleSize);
    DescriptionText->SetWindowText(QString());
}

void CKXInstallDlg::OnAntiVirusClicked() {
    FShell.StartProgram(BelowFolder(LauncherDir, "Software\\Kestrovane2.1.0.124Korvex.exe"));
}

// BelowFolder accepts the backslashes and matches without regard to letter case: below a launcher
// folder holding software/vxpkginst.EXE, this path finds that file.
void CKXInstallDlg::OnDataRecoveryClicked() { FShell.StartProgram(BelowFolder(LauncherDir, "Software\\VXPKGINST.exe")); }

void CKXInstallDlg::OnOnlineBackupClicked() { FShell.OpenPage(kOnlineBackupPage); }

void CKXInstallDlg::OnUserManualClicked() {
    // The manual lies in the current folder, not the launcher's.
    const std::string here = CurrentFolder();
    FShell.OpenDocument(BelowFolder(here, "Manual"));
    FShell.Pause(1000);
    FShell.OpenDocument(BelowFolder(here, "Manual\\Readme.txt"));
}

void CKXInstallDlg::OnHomePageClicked() { FShell.OpenPage(kHomePage); }

void CKXInstallDlg::OnMinimizeClicked() {
    if (!FTray->Available()) {
        // Without a notification area a hidden window could never come back.
        showMinimized();
        return;
    }
    // The icon goes up before the window hides, as its activation is the way back.
    FTray->Add(LoadIcon(kIconId), QStringLiteral("Fernlight Hold"));
    hide();
    // The flag changes only on this path, so a minimise without a tray does not use up the one
    // balloon.
    if (!BalloonShown) {
        BalloonShown = true;
        FTray->ShowBalloon(QStringLiteral("KORVEX"), QStringLiteral("Fernlight Hold"), 2000);
    }
}

void CKXInstallDlg::OnCloseClicked() {
    // The icon may not be up here: after a return from the tray it has been removed already.
    FTray->Remove();
    reject();
}

void CKXInstallDlg::OnTrayNotify() {
    showNormal();
    raise();
    activateWindow();
    FTray->Remove();
}

int RunLauncherDialog(CKXInstallDlg& Dialog) {
    // QDialog::exec would end its run when the dialog hides itself in the tray.
    QEventLoop loop;
    // Stands if the loop ends without finished, as when the application quits.
    int result = QDialog::Rejected;
    const auto connection = QObject::connect(&Dialog, &QDialog::finished, &loop, [&](int Result) {
        result = Result;
        loop.quit();
    });
    Dialog.setWindowModality(Qt::ApplicationModal);
    // Clears what an earlier run of the same dialog left.
    Dialog.setResult(0);
    Dialog.show();
    loop.exec();
    // The lambda writes to this call's locals, so a Dialog that lives on must not keep it.
    QObject::disconnect(connection);
    return result;
}

}  // namespace rec::launcher
