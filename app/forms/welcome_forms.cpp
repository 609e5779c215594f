/*
 * Puts windows around the start choice and wires them to the main window. A dialog owns an adapter
 * to the main form and a TWelcomeChoice: its buttons call Choose, which hides the dialog and runs
 * the drive command, and a later drive opening comes back to ContinueStartChoice through the
 * DriveOpened hook. TStartDialogs owns the wizard, both dialogs and the sequence they share; a
 * window reports its end through Finished or Closed, and that report opens the next one.
 * SetDriveDialog has to come before the first choice, or the choice counts as done while the drive
 * dialog is still up.
 */
#include "app/forms/welcome_forms.h"

#include <QAction>
#include <QCloseEvent>
#include <QLabel>
#include <QPushButton>
#include <QTreeWidget>
#include <QVBoxLayout>

#include "app/forms/drive_select_form.h"
#include "app/forms/main_form.h"
#include "app/forms/wizard_form.h"
#include "app/views/branding_resources.h"
#include "engine/devices/ldisk_io.h"
#include "engine/devices/local_device.h"
#include "foundation/debug_box.h"
#include "foundation/oem_main.h"
#include "foundation/program_files.h"
#include "foundation/translation.h"
#include "platform/os/process.h"
#include "platform/ui/plain_text.h"
#include "platform/ui/ui_seam.h"

namespace rec {

namespace {

QString T(const char* S) { return QString::fromStdString(TranslateText(S)); }

constexpr const char* kWizardHelps = "The $productnameshort$ Wizard can help you choose the right options for your needs.";
constexpr const char* kUndeleteText =
    "This option scans for and retrieves deleted files from a logical disk drive. After choosing the drive you can "
    "navigate through the deleted files by a file browser.";
constexpr const char* kSearchText =
    "Choose this option if you do not know the location of your deleted files. The flexible search allows you to "
    "scan a complete drive for deleted files.";
constexpr const char* kMailText =
    "If your Emails have been deleted and you want to find them and view their content, choose this option";

// The mount point of the volume a drive was reached through; empty for a
// physical disk, an image file or a volume that is not mounted now.
std::string VolumeRootOf(const TDevice* Device) {
    const auto* local = dynamic_cast<const TLocalDevice*>(Device);
    // A device that is not a TLocalDevice, a null device, a driver other than 1 and a missing
    // LDiskIO all end here with an empty string, which stops the mail reader from being started
    // later.
    if (!local || local->driver != 1 || !LDiskIO) return {};
    return LDiskIO->CurrentMountPoint(local->DriveNumber);
}

}  // namespace

// Translates the calls of the choice logic into calls on the main form, so that the logic needs no
// widgets and can run against a fake in tests.
class TWelcomeDialogBase::TMainAdapter : public IWelcomeMain {
public:
    explicit TMainAdapter(TMainForm& Main) : M(Main) {}
    // Null until SetDriveDialog is called; with null, WhenDriveDialogCloses answers false. Not
    // owned.
    TDriveDlg* Drives = nullptr;
    void SetMainEnabled(bool Enabled) override { M.setEnabled(Enabled); }
    void MenuDriveClick() override { M.MenuDriveClick(); }
    void MenuHelpTopicClick() override { M.MenuHelpTopicClick(); }
    bool WhenDriveDialogCloses(std::function<void()> Then) override {
        if (!Drives || !Drives->isVisible()) return false;
        // There is one slot for the callback, so a later registration replaces an earlier one that
        // has not run yet.
        Drives->WhenClosed = std::move(Then);
        return true;
    }
    void EnableEmailRecoveryItem() override {
        // The action can be null, in which case there is nothing to enable.
        if (QAction* a = M.Action("MenuEmailrecovery")) a->setEnabled(true);
    }
    bool DriveOpen() const override { return M.Mode == 2; }
    void FocusDeletedFolder() override {
        if (auto* node = Focus(M.DeletedNode)) node->setExpanded(true);
        M.TreeLeftWidget->update();
    }
    void FocusSearchedFolderAndFind() override {
        // The pointer is taken before the find command and used again after it to expand the
        // folder, so the tree item has to outlive MenuFindClick.
        auto* node = Focus(M.SearchedNode);
        M.MenuFindClick();
        if (node) node->setExpanded(true);
    }
    void FocusRootFolder() override { Focus(M.RootNode); }
    std::string OpenDriveVolumeRoot() const override { return VolumeRootOf(M.CurrentDevice); }

private:
    TMainForm& M;
    // Gives the tree the keyboard focus even if nothing can be selected. A null node, or one that
    // is not a TQtTreeItem, leaves the selection as it is and returns null, so callers test the
    // result before they expand it.
    TQtTreeItem* Focus(TTreeNode* Node) {
        M.TreeLeftWidget->setFocus();
        auto* item = dynamic_cast<TQtTreeItem*>(Node);
        if (item) M.SelectFolderNode(item);
        return item;
    }
};

// The adapter is created first because TWelcomeChoice keeps a reference to it. The header declares
// FAdapter before FChoice for the same reason: members are destroyed in reverse order, so the
// choice goes first.
TWelcomeDialogBase::TWelcomeDialogBase(TMainForm& Main, bool Extended)
    : QDialog(nullptr), FAdapter(std::make_unique<TMainAdapter>(Main)) {
    FChoice = std::make_unique<TWelcomeChoice>(
        *FAdapter, [](const std::vector<std::string>& Argv) { return os::SpawnProcess(Argv, false); }, Extended);
    // This has to be hide() and not close(): close() would enter closeEvent, which calls Skip,
    // which calls HideWindow again.
    FChoice->HideWindow = [this] { hide(); };
    // Installs the layout on the dialog; the derived constructors and AddButton reach it through
    // layout().
    new QVBoxLayout(this);
}

// Defined here because TMainAdapter is an incomplete type in the header, and unique_ptr needs the
// full type to delete it.
TWelcomeDialogBase::~TWelcomeDialogBase() = default;

void TWelcomeDialogBase::SetDriveDialog(TDriveDlg* Drives) { FAdapter->Drives = Drives; }

// Adds the button at the end of the layout, so the order of the calls is the order on the form.
// With None no handler is connected, and the caller connects its own.
QPushButton* TWelcomeDialogBase::AddButton(const char* Name, const char* Caption, TStartChoice Choice) {
    auto* b = new QPushButton(T(Caption), this);
    b->setObjectName(Name);
    layout()->addWidget(b);
    if (Choice != TStartChoice::None)
        QObject::connect(b, &QPushButton::clicked, this, [this, Choice] { FChoice->Choose(Choice); });
    return b;
}

// Program path and language are read again at each showing, so a change since the last one takes
// effect. The two path parts are joined without a separator, so one of them has to bring it, as in
// "/opt/rec/" and "velmora".
void TWelcomeDialogBase::Execute() {
    FChoice->MailReaderProgram = ProgramDir() + (OEMIni ? OEMIni->ReadString("main", "velmorapath", "velmora")
                                                        : std::string("velmora"));
    FChoice->Language = Translation ? Translation->GetLangAbbrev() : std::string("en");
    // Switches the main window off and clears an old choice before the dialog can be seen.
    FChoice->Execute();
    ui::PrepareDialogWindow(*this);
    show();
    raise();
    activateWindow();
}

// The refused event keeps Qt from hiding the window itself. Skip does that through HideWindow and
// then reports the dialog as done, so the title bar takes the same path as the Cancel or Skip
// button.
void TWelcomeDialogBase::closeEvent(QCloseEvent* Event) {
    // Closing by the title bar is skipping.
    Event->ignore();
    FChoice->Skip();
}

TWelcomeDialog::TWelcomeDialog(TMainForm& Main) : TWelcomeDialogBase(Main, true) {
    setObjectName("WelcomeDialog");
    setWindowTitle(T("Welcome to $productnamelong$"));
    resize(592, 449);
    layout()->addWidget(ui::NewPlainLabel(this, "LabelWizardHelps", T(kWizardHelps)));
    ButtonUndelete = AddButton("ButtonUndelete", "Recover deleted files", TStartChoice::RecoverDeleted);
    ButtonSearch = AddButton("ButtonSearch", "Search deleted files by file name", TStartChoice::SearchByName);
    ButtonEmail = AddButton("ButtonEmail", "Search deleted emails from \nOutlook, Outlook Express, Eudora, Becky!",
                            TStartChoice::SearchMail);
    CancelBtn = AddButton("CancelBtn", "Cancel", TStartChoice::None);
    QObject::connect(CancelBtn, &QPushButton::clicked, this, [this] { FChoice->Skip(); });
    // The three explanations of the choices are on the form, hidden.
    const struct {
        // A reference to the member pointer, so the loop below stores the new label straight into
        // LabelUndelete, LabelSearch or LabelEmail.
        QLabel*& Label;
        const char* Name;
        const char* Text;
    } explanations[] = {{LabelUndelete, "LabelUndelete", kUndeleteText},
                        {LabelSearch, "LabelSearch", kSearchText},
                        {LabelEmail, "LabelEmail", kMailText}};
    for (const auto& e : explanations) {
        e.Label = ui::NewPlainLabel(this, e.Name, T(e.Text));
        e.Label->setWordWrap(true);
        e.Label->hide();
        layout()->addWidget(e.Label);
    }
}

TWelcomeDialogStd::TWelcomeDialogStd(TMainForm& Main) : TWelcomeDialogBase(Main, false) {
    setObjectName("WelcomeDialogStd");
    setWindowTitle(T("$productnameshort$"));
    Image1 = new QLabel(this);
    Image1->setObjectName("Image1");
    // Without OEM settings the label stays in the layout with no picture.
    if (OEMIni) AssignResource(*OEMIni, "wizardwelcome.bmp", Image1);
    layout()->addWidget(Image1);
    // Captions and explanations alternate here and stand above the buttons as plain labels; the
    // two captions appear again on the buttons themselves.
    for (const char* t : {"Recover deleted files", kUndeleteText, "Search deleted files by file name", kSearchText,
                          kWizardHelps}) {
        QLabel* l = ui::NewPlainLabel(this, "", T(t));
        l->setWordWrap(true);
        layout()->addWidget(l);
    }
    ButtonUndelete = AddButton("ButtonUndelete", "Recover deleted files", TStartChoice::RecoverDeleted);
    ButtonSearch = AddButton("ButtonSearch", "Search deleted files by file name", TStartChoice::SearchByName);
    OKBtn = AddButton("OKBtn", "Skip", TStartChoice::None);
    QObject::connect(OKBtn, &QPushButton::clicked, this, [this] { FChoice->Skip(); });
    ButtonHelp = AddButton("ButtonHelp", "Help!", TStartChoice::None);
    QObject::connect(ButtonHelp, &QPushButton::clicked, this, [this] { FChoice->HelpClick(); });
    // The button goes only when the settings exist and switch help off; without settings it stays.
    if (OEMIni && !OEMIni->helpsystem) ButtonHelp->hide();
}

// ---- TStartDialogs

TStartDialogs::TStartDialogs(TMainForm& Main, TDriveDlg& Drives)
    : FMain(Main), FWizard(std::make_unique<TWizardDialog>(Main, Drives)),
      FWelcome(std::make_unique<TWelcomeDialog>(Main)), FWelcomeStd(std::make_unique<TWelcomeDialogStd>(Main)) {
    // With Finished set, a dialog no longer switches the main window on when it is done. That is
    // left to the sequence, which does it after its last window.
    for (TWelcomeDialogBase* w : {static_cast<TWelcomeDialogBase*>(FWelcome.get()),
                                  static_cast<TWelcomeDialogBase*>(FWelcomeStd.get())}) {
        w->SetDriveDialog(&Drives);
        w->Choice().Finished = [this] { FSequence.StepClosed(); };
    }
    FWizard->Closed = [this] { FSequence.StepClosed(); };
    Main.StartDialogs = [this](bool FirstStart) { Run(FirstStart); };
    Main.WizardRunning = [this] { return FWizard->Active(); };
    // A welcome dialog whose StartChoice is None does no more here than enable the mail recovery
    // item, so both can be told of every opening. The wizard is raised last, after the choices may
    // have moved the focus to the main window's tree.
    Main.DriveOpened = [this] {
        DebugLog("Activating wizard", 1);
        FWizard->ShowFindFilesPage();
        FWelcome->ContinueStartChoice();
        FWelcomeStd->ContinueStartChoice();
        if (FWizard->Active()) FWizard->raise();
    };
    Main.SaveSelectionChanged = [this](bool CanSave) { FWizard->SetSaveEnabled(CanSave); };
    Main.LostDataFound = [this] {
        if (FWizard->isVisible() && FWizard->isEnabled()) FWizard->activateWindow();
    };
    Main.OtherForms.insert(Main.OtherForms.end(), {FWizard.get(), FWelcome.get(), FWelcomeStd.get()});
}

// The hooks cleared here capture this object and must not be called once it is gone. FMain is
// written to, so the main window has to live longer than this object.
TStartDialogs::~TStartDialogs() {
    FMain.StartDialogs = nullptr;
    FMain.WizardRunning = nullptr;
    FMain.DriveOpened = nullptr;
    FMain.SaveSelectionChanged = nullptr;
    FMain.LostDataFound = nullptr;
}

void TStartDialogs::Run(bool FirstStart) {
    // A second start while a window of the first is open would replace the steps under it, so it
    // is ignored.
    if (FSequence.Running()) return;
    const TOEMSettings* b = OEMIni;
    std::vector<TStartSequence::TStep> steps;
    if (b && b->enableWizard) steps.push_back([this] { FWizard->StartWizard(); });
    // With all three windows enabled, a first start gives one step, the wizard, and a later launch
    // gives three. A first start without the wizard gives the enabled welcome dialogs. Null
    // settings give no step, and the main window is left untouched.
    if (!(FirstStart && b && b->enableWizard)) {
        if (b && b->enablePROWelcomeDialog) steps.push_back([this] { FWelcome->Execute(); });
        if (b && b->enableSTDWelcomeDialog) steps.push_back([this] { FWelcomeStd->Execute(); });
    }
    if (steps.empty()) return;
    FSequence.Run(std::move(steps), [this] { FMain.setEnabled(true); });
}

}  // namespace rec
