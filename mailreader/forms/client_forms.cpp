#include "mailreader/forms/client_forms.h"

#include <QApplication>
#include <QCloseEvent>
#include <QGridLayout>
#include <QLabel>
#include <QPixmap>
#include <QProgressBar>
#include <QPushButton>
#include <QVBoxLayout>

#include "mailreader/forms/guarded.h"
#include "mailreader/forms/mail_controls.h"
#include "mailreader/forms/mail_main_form.h"
#include "mailreader/forms/qt_text.h"
#include "mailreader/lang_files.h"
#include "mailreader/mail_reader.h"
#include "mailreader/mailbox_finder.h"
#include "platform/ui/plain_text.h"

namespace rec::mail {

namespace {

QPushButton* ClientButton(const char* name, const char* text) {
    auto* button = new QPushButton(text);
    button->setObjectName(name);
    button->setMinimumHeight(40);
    return button;
}

}  // namespace

TChooseClientForm::TChooseClientForm(TMainForm& mainForm, TFindMailForm& findForm, const std::string& programFolder)
    : MainForm(mainForm), FindMailForm(findForm) {
    setObjectName("ChooseClientForm");
    setWindowTitle(kMailProductCaption);
    resize(591, 455);
    Label1 = ui::NewPlainLabel(this, "Label1", "Choose your mail client software:");
    QFont heading = Label1->font();
    heading.setBold(true);
    heading.setPixelSize(16);
    Label1->setFont(heading);
    Label2 = ui::NewPlainLabel(this, "Label2",
                               "Select mail data drive and choose a folder where to start finding mail data.");
    QFont bold = Label2->font();
    bold.setBold(true);
    Label2->setFont(bold);
    Label2->setWordWrap(true);
    ButtonOE = ClientButton("ButtonOE", "Outlook Express");
    ButtonOutlook = ClientButton("ButtonOutlook", "Outlook");
    ButtonEudora = ClientButton("ButtonEudora", "Eudora");
    ButtonMozilla = ClientButton("ButtonMozilla", "Netscape/Mozilla");
    ButtonBecky = ClientButton("ButtonBecky", "Becky");
    ButtonWinMail = ClientButton("ButtonWinMail", "Windows Live Mail");
    DriveComboBox1 = new TDriveComboBoxEx(this);
    DirectoryListBoxEx1 = new TDirectoryListBoxEx(this);
    DriveComboBox1->DirList = DirectoryListBoxEx1;
    Image1 = ui::NewPlainLabel(this, "Image1");
    Image2 = ui::NewPlainLabel(this, "Image2");
    // Missing pictures are no error.
    QPixmap picture;
    if (picture.load(Q(programFolder + "/res/image2.bmp"))) Image2->setPixmap(picture);
    if (picture.load(Q(programFolder + "/res/image1.bmp"))) Image1->setPixmap(picture);

    auto* layout = new QGridLayout(this);
    layout->addWidget(Image1, 0, 0, 1, 2);
    layout->addWidget(Label1, 1, 0, 1, 2);
    layout->addWidget(Label2, 2, 0, 1, 2);
    auto* buttons = new QVBoxLayout;
    const std::pair<QPushButton*, int> clients[] = {{ButtonOE, kClientOutlookExpress}, {ButtonOutlook, kClientOutlook},
                                                    {ButtonEudora, kClientEudora},     {ButtonMozilla, kClientNetscape},
                                                    {ButtonBecky, kClientBecky},       {ButtonWinMail, kClientLiveMail}};
    for (auto [button, type] : clients) {
        buttons->addWidget(button);
        const int clientType = type;
        connect(button, &QPushButton::clicked, this, [this, clientType] { Guarded([&] { ClientButtonClick(clientType); }); });
    }
    buttons->addStretch(1);
    layout->addLayout(buttons, 3, 0);
    auto* place = new QVBoxLayout;
    place->addWidget(DriveComboBox1);
    place->addWidget(DirectoryListBoxEx1, 1);
    layout->addLayout(place, 3, 1);
    layout->addWidget(Image2, 4, 0, 1, 2);
    DriveComboBox1->BuildList();
}

void TChooseClientForm::SetStartDirectory(const std::string& path) { DirectoryListBoxEx1->SetDirectory(path); }

void TChooseClientForm::ClientButtonClick(int clientType) {
    MainForm.SetClientType(clientType);
    FindMailForm.ClientType = clientType;
    StartSearch();
}

void TChooseClientForm::StartSearch() {
    FindMailForm.SetSearchStart(DriveComboBox1->Drive(), DirectoryListBoxEx1->Directory());
    hide();
    FindMailForm.show();
    FindMailForm.RunSearch();
}

void TChooseClientForm::ApplyLanguage(const TLanguage& language) {
    auto tr = [&](const char* key) { return Q(language.Translate("ChooseClientForm", key)); };
    setWindowTitle(kMailProductCaption);
    Label1->setText(tr("ChooseMailClient"));
    Label2->setText(tr("SelectLocationText"));
    ButtonOE->setText(tr("OutlookExpressBtn"));
    ButtonOutlook->setText(tr("OutlookBtn"));
    ButtonEudora->setText(tr("EudoraBtn"));
    ButtonMozilla->setText(tr("MozillaBtn"));
    ButtonBecky->setText(tr("BeckyBtn"));
    ButtonWinMail->setText(tr("WinMailBtn"));
}

void TChooseClientForm::closeEvent(QCloseEvent* event) {
    event->accept();
    QApplication::exit(0);
}

TFindMailForm::TFindMailForm(TMainForm& mainForm) : MainForm(mainForm) {
    setObjectName("FindMailForm");
    setWindowTitle(kMailProductCaption);
    resize(688, 446);
    Label1 = ui::NewPlainLabel(this, "Label1", "Finding mail data...");
    QFont font = Label1->font();
    font.setPixelSize(16);
    Label1->setFont(font);
    ProgressBar1 = new QProgressBar(this);
    ProgressBar1->setObjectName("ProgressBar1");
    Label2 = ui::NewPlainLabel(this, "Label2");
    ButtonCancel = new QPushButton("Cancel", this);
    ButtonCancel->setObjectName("ButtonCancel");
    connect(ButtonCancel, &QPushButton::clicked, this, [this] { Cancelled = true; });
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(Label1);
    layout->addWidget(ProgressBar1);
    layout->addWidget(Label2);
    layout->addStretch(1);
    layout->addWidget(ButtonCancel, 0, Qt::AlignRight);
}

void TFindMailForm::SetSearchStart(const std::string& drive, const std::string& folder) {
    SearchDrive = drive;
    SearchFolder = folder;
    while (SearchFolder.size() > 1 && SearchFolder.back() == '/') SearchFolder.pop_back();
}

void TFindMailForm::RunSearch() {
    Cancelled = false;
    ProgressBar1->setMaximum(static_cast<int>(std::min<size_t>(CountSubfolders(SearchFolder), 1 << 30)));
    ProgressBar1->setValue(0);
    MainForm.ClearMailboxFiles();
    TMailboxFinder finder;
    finder.ClientType = ClientType;
    finder.OnFolder = [this](const std::string& folder) {
        Label2->setText(Q(folder));
        QApplication::processEvents();
    };
    finder.Cancelled = [this] { return Cancelled; };
    finder.OnTopFolderDone = [this] { ProgressBar1->setValue(ProgressBar1->value() + 1); };
    finder.OnFound = [this](const std::string& path) { MainForm.AddMailboxFile(path); };
    finder.Run(SearchFolder);
    hide();
    MainForm.show();
    MainForm.FillFolderTree();
}

void TFindMailForm::ApplyLanguage(const TLanguage& language) {
    setWindowTitle(kMailProductCaption);
    Label1->setText(Q(language.Translate("FindMailForm", "FindText")));
    ButtonCancel->setText(Q(language.Translate("General", "Cancel")));
}

}  // namespace rec::mail
