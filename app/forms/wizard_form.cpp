/*
 * Shows the wizard as a tool window next to the main window and keeps its widgets in step with a
 * separate logic object, FLogic. BuildPages makes the pages and buttons from one table and files
 * them in FPages and FButtons by enum value. A click goes to FLogic, which has two adapters for
 * reaching the main window and the drive dialog; its Changed callback runs Sync, which copies the
 * current page and the button states back to the widgets. StartWizard makes room on the screen,
 * Start shows the window, and closeEvent ends the run and reports it through Closed.
 */
#include "app/forms/wizard_form.h"

#include <QAction>
#include <QCloseEvent>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QScreen>
#include <QStackedWidget>
#include <QTabWidget>
#include <QVBoxLayout>
#include <algorithm>

#include "app/forms/drive_select_form.h"
#include "app/forms/main_form.h"
#include "app/views/branding_resources.h"
#include "foundation/debug_box.h"
#include "foundation/oem_main.h"
#include "foundation/translation.h"
#include "platform/ui/plain_text.h"
#include "platform/ui/ui_seam.h"

namespace rec {

namespace {

using B = TWizardButton;
using P = TWizardPage;

// Name becomes the object name of the widget, and Picture names a bitmap resource. A picture that
// cannot be loaded is replaced by the text ">>".
struct TButtonDef {
    B Button;
    const char* Name;
    const char* Picture;
};

// One wizard page. The texts become labels in the order given, and all buttons follow below the
// last label, so a text is not tied to a button by its position.
struct TPageDef {
    P Page;
    const char* Name;
    std::vector<const char*> Texts;
    std::vector<TButtonDef> Buttons;
};

// Built on the first call and kept from then on. The texts stay untranslated here, since
// BuildPages translates them when it makes the labels. The order of the entries does not set the
// order of the steps: pages are found by their enum value, which is why the quick search of step 1
// can stand last.
const std::vector<TPageDef>& PageDefs() {
    static const std::vector<TPageDef> defs = {
        {P::Welcome,
         "TabSheet_step1_welcome",
         {"Welcome to $productnamelong$",
          "The program wizard will be your guide in the next 3 steps for finding your lost data",
          "Click here to start $productnameshort$ Wizard"},
         {{B::Start, "SpeedButtonStart", "wzdarrow2.bmp"}}},
        {P::SelectDrive,
         "TabSheet_step1_selectdrv",
         {"1st step: Choosing your drive ",
          "In the first step you have to choose your drive where the supposed data is.",
          "If your drive is not listed click here.", "After choosing the drive click 'OK' to proceed.",
          "If your drive is listed with the wrong filesystem format, select it and click here to detect the proper "
          "format. ATTENTION: This operation can take several hours on huge drives."},
         {{B::DriveNotListed, "SpeedButtonDriveNotListed", "wzddrivenotlisted.bmp"},
          {B::WrongFormat, "SpeedButtonWrongFormat", "wzdwrongformat.bmp"}}},
        {P::FindLostDrivesNormal,
         "TabSheet_step1_findlostdrivesnormal",
         {"1st step: Choosing your drive ", "Your drive is still not listed?",
          "Select a physical drive which could contain your old drive. Then click the button below.",
          "After choosing the proper drive click here to start an intensive scan for lost drives. ATTENTION: This "
          "operation can take several hours one huge drives.",
          "OR", "Your drive is available but the filesystem format does not match?",
          "Select the logical drive with the wrong format and click the button below."},
         {{B::FindLogDrvsNormal, "SpeedButtonFindLogDrvsNormal", "wzdfindlostdrives.bmp"}}},
        {P::SelectScanDrive,
         "TabSheet_step1_selectscandrv",
         {"1st step: Choosing your drive ", "Intensive scan for lost drives has been done.",
          "Additional drives have been added. Please choose a lost drive to check whether it contains your files.",
          "After choosing your lost drive click here to see if it contains your data."},
         {{B::DriveSelected, "SpeedButtonDriveSelected", "wzdarrow.bmp"}}},
        {P::FindYourFiles,
         "TabSheet_step2_findyourfiles",
         {"2nd step: Find your files", "Now you may browse the drive you have chosen. ",
          "Perhaps you do not know where files are stored. In this case you should start a file search.",
          "To search for files matching critera click here.",
          "You have found what you are looking for? Select the files and click this button to store them.",
          "Click here to perform an intensive scan for lost data. ATTENTION: This operation can take several hours "
          "on huge drives."},
         {{B::SearchFiles, "SpeedButtonSearchFiles", "wzdfindfiles.bmp"},
          {B::SaveFiles, "SpeedButtonSaveFiles", "wzdsavefiles.bmp"},
          {B::FindLostData, "SpeedButtonFindLostData", "wzdfindlostdrives.bmp"}}},
        {P::AfterFindLostData,
         "TabSheet_step2_afterfindlostdata",
         {"2nd step: Find your files",
          "Intensive scan for lost data is passed. Browse the \"Lost\" folder to check whether your files have been "
          "found.",
          "To search for files matching critera click here.",
          "You have found what you are looking for? Click this button to store your files.",
          "Still not the right files found? Perhaps they are stored on another drive- click here to perform "
          "recovery on another drive."},
         {{B::SearchFiles2, "SpeedButtonSearchFiles2", "wzdfindfiles.bmp"},
          {B::SaveFiles3, "SpeedButtonSaveFiles3", "wzdsavefiles.bmp"},
          {B::SelectDriveWizard, "SpeedButtonSelectDriveWizard", "wzdanotherdrive.bmp"}}},
        {P::SelectSave,
         "TabSheet_step3_selectsave",
         {"3rd step: Save your files",
          "After selecting one file you may check it by pressing right mouse button and taking a preview or saving "
          "the file to drive. Analogous you can select an entire folder and store the entire folder including its "
          "subfolders.",
          "The recovery process finishes here. Click this button to exit the wizard."},
         {{B::ExitWizard, "SpeedButtonExitWizard", "wzdarrow.bmp"}}},
        {P::FindLostDrivesQuick,
         "TabSheet_step1_findlostdrivesquick",
         {"1st step: Choosing your drive ", "Your drive is not listed ?",
          "Perhaps the drive's bootsector or partitiontable is lost. You should make a quick-scan to get lost drives "
          "back. Therefore select a physical drive.",
          "After choosing your physical drive click here to start searching lost drives. "},
         {{B::FindLogDrvsQuick, "SpeedButtonFindLogDrvsQuick", "wzdfindlostdrives.bmp"}}},
    };
    return defs;
}

}  // namespace

// Gives the wizard logic its view of the main form; apart from the small checks below, the calls
// are passed straight on.
class TWizardDialog::TMainAdapter : public IWizardMain {
public:
    explicit TMainAdapter(TMainForm& Main) : M(Main) {}
    void SetNoDriveMode() override { M.SetNoDriveMode(); }
    void MenuDriveClick() override { M.MenuDriveClick(); }
    void MenuFindClick() override { M.MenuFindClick(); }
    void MenuSaveToClick() override { M.MenuSaveToClick(); }
    void FindLostDataWithoutRange() override { M.FindLostData(false); }
    void MenuHelpTopicClick() override { M.MenuHelpTopicClick(); }
    void SetOpenDriveItemVisible(bool Visible) override {
        M.ShowInMenu("MenuOpenDrive", Visible);
    }
    // Undoes what StartWizard did to the main window. Only width and left edge are put back, while
    // height and top stay as they are now, because StartWizard changes just the horizontal values.
    // A saved width of 0 or less means that nothing was saved.
    void RestoreSavedBounds() override {
        if (M.SavedWidth <= 0) return;
        M.resize(M.SavedWidth, M.height());
        M.move(M.SavedLeft, M.y());
    }
    void SetWizardButtonEnabled(bool Enabled) override {
        if (QAction* a = M.Action("ButtonWizard")) a->setEnabled(Enabled);
    }
    void SetMainEnabled(bool Enabled) override { M.setEnabled(Enabled); }

private:
    TMainForm& M;
};

// Applies the views chosen by the wizard logic to the one drive dialog that the rest of the
// program uses too.
class TWizardDialog::TDrivesAdapter : public IWizardDrives {
public:
    explicit TDrivesAdapter(TDriveDlg& Drives) : D(Drives) {}
    void SetView(const TDriveDlgView& V) override {
        QTabWidget* tabs = D.PageControl1;
        // indexOf gives -1 for a page that is not in the tab widget, hence the tests for 0 or more
        // below.
        const int logical = tabs->indexOf(D.TabsheetLogicalDrv);
        const int physical = tabs->indexOf(D.TabSheetPhysicalDrv);
        // The physical page is missing when the edition has no lost-drive search.
        if (logical >= 0) tabs->setTabVisible(logical, V.LogicalTab);
        if (physical >= 0) tabs->setTabVisible(physical, V.PhysicalTab);
        // Runs after the visibility is set, so the page chosen is one that has its final state.
        // PhysicalActive wins; otherwise the logical page is chosen when it is the only one shown.
        // With both shown and PhysicalActive false, the current page is left alone.
        if (V.PhysicalActive && physical >= 0) tabs->setCurrentIndex(physical);
        else if (V.LogicalTab && !V.PhysicalTab && logical >= 0) tabs->setCurrentIndex(logical);
        D.ButtonScanOptions->setVisible(V.ScanOptions);
        D.ButtonOK->setVisible(V.OK);
        D.ButtonCancel->setVisible(V.Cancel);
    }
    void ShowDialog() override {
        ui::PrepareDialogWindow(D);
        D.show();
        D.raise();
    }
    void HideDialog() override { D.hide(); }
    // The flag is stored first and the width adjusted after it, so the adjustment runs with the
    // new value in place.
    void SetShowFindPanel(bool Show) override {
        D.ShowFindPanel = Show;
        D.AdjustWidth();
    }
    void ScanForLostDrives(bool Quick) override { D.ScanForLostDrives(false, Quick); }
    void PressOK() override { D.ButtonOKClick(); }

private:
    TDriveDlg& D;
};

// Both adapters have to exist before FLogic, which is built from references to them. Members are
// initialised in the order of their declaration, whatever the order written here, so the class
// must declare them in this order as well.
TWizardDialog::TWizardDialog(TMainForm& Main, TDriveDlg& Drives)
    : QDialog(nullptr, Qt::Tool), FMain(Main), FMainAdapter(std::make_unique<TMainAdapter>(Main)),
      FDrivesAdapter(std::make_unique<TDrivesAdapter>(Drives)),
      FLogic(std::make_unique<TWizardLogic>(*FMainAdapter, *FDrivesAdapter)) {
    setObjectName("WizardDialog");
    setWindowTitle(QString::fromStdString(TranslateText("$productnameshort$ Wizard")));
    setStyleSheet("QDialog { background: white; }");
    auto* layout = new QVBoxLayout(this);
    PageControl1 = new QStackedWidget(this);
    PageControl1->setObjectName("PageControl1");
    layout->addWidget(PageControl1, 1);
    auto* bottom = new QHBoxLayout;
    BitBtnBack = new QPushButton("<< &Back", this);
    BitBtnBack->setObjectName("BitBtnBack");
    Button9 = new QPushButton("&Close Wizard", this);
    Button9->setObjectName("Button9");
    ButtonHelp = new QPushButton("&Help", this);
    ButtonHelp->setObjectName("ButtonHelp");
    for (QPushButton* b : {BitBtnBack, Button9, ButtonHelp}) bottom->addWidget(b);
    // Needs PageControl1, the parent of the pages, and has to run before the first Sync, which
    // looks up pages and buttons in the maps filled here.
    BuildPages();
    // The two picture buttons beside the pages: the intensive scan of the
    // selected physical drive, and of a logical drive with the wrong format.
    auto* scans = new QHBoxLayout;
    // The reference lets the loop store each new button in its member. Runs names the page button
    // whose action is repeated, so one click handler in the logic serves both.
    const struct {
        QPushButton*& Button;
        const char* Name;
        B Runs;
    } extra[] = {{SpeedButton1, "SpeedButton1", B::FindLogDrvsNormal}, {SpeedButton2, "SpeedButton2", B::WrongFormat}};
    for (const auto& e : extra) {
        e.Button = new QPushButton(this);
        e.Button->setObjectName(e.Name);
        // Without settings or without the bitmap the picture is null, and the button falls back to
        // a text.
        const QPixmap picture = OEMIni ? LoadBitmap(*OEMIni, "wzdfindlostdrives.bmp") : QPixmap();
        if (!picture.isNull()) {
            e.Button->setIcon(QIcon(picture));
            e.Button->setIconSize(picture.size());
        } else {
            e.Button->setText(">>");
        }
        // Copied so that the click handler holds the value itself; the array it comes from is gone
        // after the constructor.
        const B runs = e.Runs;
        QObject::connect(e.Button, &QPushButton::clicked, this, [this, runs] { FLogic->Click(runs); });
        scans->addWidget(e.Button);
    }
    layout->addLayout(scans);
    layout->addLayout(bottom);
    QObject::connect(BitBtnBack, &QPushButton::clicked, this, [this] { FLogic->BackClick(); });
    // Goes through closeEvent, like the title bar, so the logic is closed and Closed is called.
    QObject::connect(Button9, &QPushButton::clicked, this, [this] { close(); });
    QObject::connect(ButtonHelp, &QPushButton::clicked, this, [this] { FLogic->HelpClick(); });
    // Set after all widgets exist, because Sync uses the Back button, the page buttons and the two
    // picture buttons.
    FLogic->Changed = [this] { Sync(); };
    // Creation: help hidden until the first activation decides.
    ButtonHelp->hide();
    resize(kClientWidth, kClientHeight);
    // The drive dialog is also used without the wizard; its reports are then dropped. Physical
    // tells which of the two groups of buttons the state is meant for.
    Drives.WizardButtons = [this](bool Physical, bool State) {
        if (!Active()) return;
        if (Physical) FLogic->SetPhysicalButtons(State);
        else FLogic->SetLogicalButtons(State);
    };
    // Nothing has called Changed since it was set, so the starting page and button states are
    // copied once by hand.
    Sync();
}

// Placed here because the adapter classes are complete only in this source file, and their
// deletion needs the full types.
TWizardDialog::~TWizardDialog() = default;

void TWizardDialog::BuildPages() {
    for (const TPageDef& def : PageDefs()) {
        auto* page = new QWidget(PageControl1);
        page->setObjectName(def.Name);
        auto* v = new QVBoxLayout(page);
        if (OEMIni) {
            auto* head = new QLabel(page);
            // The welcome page and the last page have pictures of their own; the other six share
            // "wizardback.bmp".
            AssignResource(*OEMIni, def.Page == P::Welcome      ? "wizardwelcome.bmp"
                                    : def.Page == P::SelectSave ? "wizardfinish.bmp"
                                                                : "wizardback.bmp",
                           head);
            v->addWidget(head);
        }
        for (const char* text : def.Texts) {
            QLabel* label = ui::NewPlainLabel(page, "", QString::fromStdString(TranslateText(text)));
            label->setWordWrap(true);
            v->addWidget(label);
        }
        for (const TButtonDef& b : def.Buttons) {
            auto* button = new QPushButton(page);
            button->setObjectName(b.Name);
            if (OEMIni) {
                const QPixmap picture = LoadBitmap(*OEMIni, b.Picture);
                if (!picture.isNull()) {
                    button->setIcon(QIcon(picture));
                    button->setIconSize(picture.size());
                }
            }
            // Covers both missing settings and a missing bitmap, so no button is left blank.
            if (button->icon().isNull()) button->setText(">>");
            const B which = b.Button;
            QObject::connect(button, &QPushButton::clicked, this, [this, which] {
                // Leaving the wizard is a matter of the window: close() leads to closeEvent, which
                // then tells the logic. The other buttons go to the logic directly.
                if (which == B::ExitWizard) close();
                else FLogic->Click(which);
            });
            // The map holds one widget for each value, so a value may stand in the table only
            // once; a second button under it would push the first out, and Sync would no longer
            // reach that one. Similar buttons on two pages therefore have separate values, such as
            // SearchFiles and SearchFiles2.
            FButtons[which] = button;
            v->addWidget(button);
        }
        v->addStretch(1);
        PageControl1->addWidget(page);
        FPages[def.Page] = page;
    }
}

// Back stands below the pages and is not in the map, so it is answered first. A value without a
// widget gives null, which Sync relies on to skip it.
QPushButton* TWizardDialog::Button(TWizardButton B) const {
    if (B == TWizardButton::Back) return BitBtnBack;
    const auto it = FButtons.find(B);
    return it == FButtons.end() ? nullptr : it->second;
}

QWidget* TWizardDialog::PageWidget(TWizardPage P) const {
    const auto it = FPages.find(P);
    return it == FPages.end() ? nullptr : it->second;
}

// Reads the state from the logic and changes nothing there, so it can be run at any time after the
// constructor has made the widgets.
void TWizardDialog::Sync() {
    QWidget* page = PageWidget(FLogic->Page);
    // Must be worked out before the page is switched; afterwards the two would be equal and the
    // wizard would not come to the front.
    const bool newPage = page && page != PageControl1->currentWidget();
    if (page) PageControl1->setCurrentWidget(page);
    // Walks the enum by number, so its values have to run without gaps from 0 up to Count.
    for (int i = 0; i < static_cast<int>(TWizardButton::Count); ++i)
        if (QPushButton* b = Button(static_cast<TWizardButton>(i))) b->setEnabled(FLogic->Enabled(static_cast<TWizardButton>(i)));
    // They belong to the page of the intensive scans.
    const bool scans = FLogic->Page == P::FindLostDrivesNormal;
    SpeedButton1->setVisible(scans);
    SpeedButton2->setVisible(scans);
    // The picture buttons are not in FButtons, so the loop above misses them; they take the state
    // of the action they repeat.
    SpeedButton1->setEnabled(FLogic->Enabled(B::FindLogDrvsNormal));
    SpeedButton2->setEnabled(FLogic->Enabled(B::WrongFormat));
    // A new page takes the focus; a button state that follows the drive
    // selection must not take it from the drive dialog.
    if (newPage && isVisible() && isEnabled()) activateWindow();
}

// Makes room for the wizard at the right of the main window and then starts it. The bounds are
// saved before the first change, since RestoreSavedBounds needs the old ones.
void TWizardDialog::StartWizard() {
    DebugLogTime("Starting wizard...", 1);
    FMainAdapter->SetWizardButtonEnabled(false);
    FMain.SavedWidth = FMain.width();
    FMain.SavedHeight = FMain.height();
    FMain.SavedLeft = FMain.x();
    FMain.SavedTop = FMain.y();
    const QScreen* screen = FMain.screen() ? FMain.screen() : QGuiApplication::primaryScreen();
    // Without a screen, the width is taken as just enough for both windows, so the main window is
    // not made smaller.
    const int screenWidth = screen ? screen->availableGeometry().width() : FMain.width() + width();
    // With a screen 1280 wide, a wizard of 400 and a main window of 1000, the sum of 1400 is too
    // much and the main window is set to 880. The lower bound of 1 guards against a screen
    // narrower than the wizard.
    if (screenWidth < width() + FMain.width()) FMain.resize(std::max(1, screenWidth - width()), FMain.height());
    // Moves the main window left as far as needed and not past 0. With 1280, 400 and a main window
    // of 700 at 300, the limit is 180, so it moves to 180; at 100 it would stay.
    FMain.move(std::max(0, std::min(screenWidth - width() - FMain.width(), FMain.x())), FMain.y());
    FMain.ProcessMessages();
    Start();
}

// FClosing is cleared so that the next close is reported again. The logic starts before show(),
// because showing leads to FormActivate, which reads the state of the logic.
void TWizardDialog::Start() {
    FClosing = false;
    FLogic->Start();
    ui::PrepareDialogWindow(*this);
    show();
    raise();
}

void TWizardDialog::showEvent(QShowEvent* Event) {
    QDialog::showEvent(Event);
    FormActivate();
}

void TWizardDialog::FormActivate() {
    // A window shown again during a run keeps its place, and the logic is not activated twice.
    if (FLogic->Active) return;
    // Without a translation object, help counts as available.
    const bool help = !Translation || Translation->CurrentLanguage.enableHelp;
    ButtonHelp->setVisible(help);
    // While disabled, the wizard is not brought to the front by Sync or by the LostDataFound hook,
    // as both test isEnabled().
    setEnabled(false);
    const QScreen* screen = FMain.screen() ? FMain.screen() : QGuiApplication::primaryScreen();
    const int screenWidth = screen ? screen->availableGeometry().width() : FMain.x() + FMain.width() + width();
    // Places the wizard 10 pixels right of the main window, but not past the right edge of the
    // screen: 880 + 10 gives 890, which a screen of 1280 and a wizard of 400 limit to 880.
    // Vertically the centres are lined up: a main window at 100 with height 600 and a wizard of
    // height 500 give 100 - (500 - 600) / 2 = 150.
    move(std::min(screenWidth - width(), FMain.x() + FMain.width() + 10), FMain.y() - (height() - FMain.height()) / 2);
    setEnabled(true);
    // Comes last, when the window is placed and enabled, so that a Sync it sets off may bring the
    // wizard to the front.
    FLogic->Activated();
}

// Called for drive openings whether or not the wizard is running, so it does nothing outside a
// run.
void TWizardDialog::ShowFindFilesPage() {
    if (Active()) FLogic->ShowFindFilesPage();
}

// The save selection can change without the wizard too, hence the same test.
void TWizardDialog::SetSaveEnabled(bool State) {
    if (Active()) FLogic->SetSaveEnabled(State);
}

void TWizardDialog::closeEvent(QCloseEvent* Event) {
    // Not QDialog's: that one rejects, and rejecting closes here.
    Event->accept();
    // One run gives one report. A further close event before the next Start is accepted but not
    // passed on; otherwise Closed would move the start sequence on a second time and open a window
    // too early.
    if (FClosing) return;
    FClosing = true;
    FLogic->Close();
    // Called after the logic has closed, since the sequence may open the next start window from
    // inside this call.
    if (Closed) Closed();
}

}  // namespace rec
