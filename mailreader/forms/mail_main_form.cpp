/*
 * Builds the reader's main window and drives it from mailbox file to folder to message.
 * FillFolderTree makes a top-level node for a mailbox file and lets the current reader add the
 * folders below it; selecting a node lists its messages, and selecting a row loads that message
 * into CurrentMail and fills the pages. Save, print and the attachment buttons then work from
 * CurrentMail and the page in view. Nodes links tree items to the node objects the readers see,
 * and a file's position in MailFiles is its node's data. A reader must be set and the tree filled
 * before messages can be shown.
 */
#include "mailreader/forms/mail_main_form.h"

#include <QApplication>
#include <QCheckBox>
#include <QCloseEvent>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPrintDialog>
#include <QPrinter>
#include <QPushButton>
#include <QSplitter>
#include <QStyle>
#include <QTabWidget>
#include <QTextEdit>
#include <QToolButton>
#include <QTreeWidget>
#include <QVBoxLayout>

#include "foundation/rtf_reader.h"
#include "mailreader/forms/guarded.h"
#include "mailreader/forms/mail_controls.h"
#include "mailreader/forms/qt_text.h"
#include "mailreader/mail_command_line.h"
#include "mailreader/lang_files.h"
#include "mailreader/mail_log.h"
#include "mailreader/mail_save.h"
#include "platform/os/environment.h"
#include "platform/os/file_system.h"
#include "platform/ui/plain_text.h"
#include "richtext/rtf_text_document.h"
#include "platform/ui/ui_seam.h"

namespace rec::mail {

namespace {

// Lines kept by the activity log.
constexpr int kMaxLogLines = 20000;

// Shows the wait cursor for the life of a scope. The destructor also runs when a reader throws, so
// the cursor is restored before Guarded logs the error.
class TWaitCursor {
public:
    TWaitCursor() { QApplication::setOverrideCursor(Qt::WaitCursor); }
    ~TWaitCursor() { QApplication::restoreOverrideCursor(); }
};

}  // namespace

// A folder-tree node over an item of TreeViewFolders.
class TQtMailNode : public TMailTreeNode {
public:
    TQtMailNode(TMainForm& form, QTreeWidgetItem* item, std::string text, int data)
        : Form(form), Item(item), Text(std::move(text)), Data(data) {}
    std::string GetText() const override { return Text; }
    int GetData() const override { return Data; }
    TMailTreeNode* GetParent() const override;
    TMailTreeNode* AddChild(const std::string& text, int data) override;

    TMainForm& Form;
    // The tree widget owns the item; this object only points at it and must not be used after the
    // tree is cleared.
    QTreeWidgetItem* Item;
    std::string Text;
    int Data;
    // The form's Nodes map, which owns the node objects and is shared by the whole tree. AddChild
    // needs it set, so whoever creates a node has to fill it in before handing the node to a
    // reader.
    std::unordered_map<QTreeWidgetItem*, std::unique_ptr<TQtMailNode>>* Registry = nullptr;
};

// Returns null for a top-level item. TreeViewFoldersChange relies on that to recognise the node of
// the mailbox file when it climbs the tree.
TMailTreeNode* TQtMailNode::GetParent() const {
    QTreeWidgetItem* parent = Item->parent();
    if (!parent || !Registry) return nullptr;
    auto it = Registry->find(parent);
    return it == Registry->end() ? nullptr : it->second.get();
}

TMailTreeNode* TQtMailNode::AddChild(const std::string& text, int data) {
    // Constructing the item with a parent item appends it below that parent.
    auto* item = new QTreeWidgetItem(Item, QStringList{Q(text)});
    item->setIcon(0, QApplication::style()->standardIcon(QStyle::SP_DirClosedIcon));
    auto node = std::make_unique<TQtMailNode>(Form, item, text, data);
    node->Registry = Registry;
    // Taken before the move into the map. The pointer stays valid when the map grows, because only
    // the unique_ptr belongs to the map's storage and the node stays where it is.
    TQtMailNode* raw = node.get();
    (*Registry)[item] = std::move(node);
    return raw;
}

namespace {

// The message list over ListViewMessages.
class TQtMailList : public TMailListView {
public:
    explicit TQtMailList(QTreeWidget& list) : List(list) {}
    void Clear() override { List.clear(); }
    // The order of the rows matters: ListViewMessagesChange passes a row's position to the reader
    // as the message number, so rows must not be sorted, skipped or inserted elsewhere.
    void AddRow(TMailListRow row) override {
        QStringList columns{Q(row.Caption)};
        // The caption and at most four sub-items fill the five columns; further sub-items are
        // dropped.
        for (size_t i = 0; i < row.SubItems.size() && i < 4; ++i) columns << Q(row.SubItems[i]);
        auto* item = new QTreeWidgetItem(&List, columns);
        if (row.ImageIndex == 0) item->setIcon(0, QApplication::style()->standardIcon(QStyle::SP_FileIcon));
    }

private:
    QTreeWidget& List;
};

}  // namespace

// Decides which pages a mail gets and which one comes to the front. A mail with only an HTML body
// hides the text page and opens on HTML; one without HTML opens on text. With both bodies and
// showRaw off, nothing here sets Active, and the caller leaves the tab alone when Active is empty.
TMailPages ChooseMailPages(const Mail& mail, bool showRaw) {
    TMailPages pages;
    const bool rtf = !mail.RtfBody.empty();
    // An RTF body takes precedence over the plain one.
    const std::string& body = rtf ? mail.RtfBody : mail.PlainBody;
    pages.TextContent = showRaw ? mail.RawText : body;
    // Raw text is shown as it is, so it must not be passed to the RTF reader even when the mail
    // has an RTF body.
    pages.TextIsRtf = !showRaw && rtf;
    if (showRaw) pages.Active = TMailPages::PageText;
    if (!mail.HtmlBody.empty()) {
        pages.Html = true;
        // The text page is needed in raw mode even if the mail has no text body, because it
        // carries the raw message.
        if (body.empty() && !showRaw) {
            pages.Text = false;
            pages.Active = TMailPages::PageHtml;
        }
    } else {
        pages.Active = TMailPages::PageText;
    }
    pages.Attachments = !mail.Attachments.empty();
    return pages;
}

TMainForm::TMainForm() {
    setObjectName("MainForm");
    resize(854, 645);
    setWindowTitle(kMailProductCaption);

    BitBtn1 = new QPushButton("Back");
    BitBtn1->setObjectName("BitBtn1");
    BitBtn1->setIcon(style()->standardIcon(QStyle::SP_ArrowBack));
    BitBtnSave = new QPushButton("Save mail");
    BitBtnSave->setObjectName("BitBtnSave");
    BitBtnSave->setIcon(style()->standardIcon(QStyle::SP_DialogSaveButton));
    BitBtnPrint = new QPushButton("Print mail");
    BitBtnPrint->setObjectName("BitBtnPrint");
    BitBtnPrint->setIcon(style()->standardIcon(QStyle::SP_FileDialogDetailedView));
    CheckBoxHeader = new QCheckBox("Show header");
    CheckBoxHeader->setObjectName("CheckBoxHeader");
    CheckBox1 = new QCheckBox("Show activity log");
    CheckBox1->setObjectName("CheckBox1");
    CheckBoxRaw = new QCheckBox("Show raw message");
    CheckBoxRaw->setObjectName("CheckBoxRaw");
    auto* top = new QHBoxLayout;
    // Widgets created without a parent get one once their layout or splitter is attached to the
    // form, which then deletes them.
    for (QPushButton* b : {BitBtn1, BitBtnSave, BitBtnPrint}) {
        b->setMinimumHeight(53);
        top->addWidget(b);
    }
    top->addStretch(1);
    for (QCheckBox* c : {CheckBoxHeader, CheckBox1, CheckBoxRaw}) top->addWidget(c);

    TreeViewFolders = new QTreeWidget;
    TreeViewFolders->setObjectName("TreeViewFolders");
    TreeViewFolders->setHeaderHidden(true);
    PanelInfoTop = ui::NewPlainLabel(nullptr, "PanelInfoTop");
    ListViewMessages = new QTreeWidget;
    ListViewMessages->setObjectName("ListViewMessages");
    ListViewMessages->setRootIsDecorated(false);
    ListViewMessages->setSelectionBehavior(QAbstractItemView::SelectRows);
    ListViewMessages->setHeaderLabels({"Subject", "From", "E-Mail", "To", "Date"});
    const int widths[] = {190, 120, 100, 100, 120};
    for (int i = 0; i < 5; ++i) ListViewMessages->setColumnWidth(i, widths[i]);
    PanelHeader = new QWidget;
    PanelHeader->setObjectName("PanelHeader");
    htmlLiteHeader = new TMailBrowser;
    htmlLiteHeader->setObjectName("htmlLiteHeader");
    auto* headerLayout = new QVBoxLayout(PanelHeader);
    headerLayout->setContentsMargins(0, 0, 0, 0);
    headerLayout->addWidget(htmlLiteHeader);
    PanelHeader->setMinimumHeight(99);
    // Stays hidden until a message is shown with "Show header" checked.
    PanelHeader->hide();

    PageControl1 = new QTabWidget;
    PageControl1->setObjectName("PageControl1");
    PageControl1->setTabPosition(QTabWidget::South);
    TabSheetRichText = new QWidget;
    TabSheetRichText->setObjectName("TabSheetRichText");
    RichEditMessage = new QTextEdit;
    RichEditMessage->setObjectName("RichEditMessage");
    RichEditMessage->setReadOnly(true);
    RichEditMessage->setAcceptRichText(false);
    (new QVBoxLayout(TabSheetRichText))->addWidget(RichEditMessage);
    TabSheetHTML = new QWidget;
    TabSheetHTML->setObjectName("TabSheetHTML");
    htmlLite1 = new TMailBrowser;
    htmlLite1->setObjectName("htmlLite1");
    (new QVBoxLayout(TabSheetHTML))->addWidget(htmlLite1);
    TabSheetAttach = new QWidget;
    TabSheetAttach->setObjectName("TabSheetAttach");
    ListBoxAttach = new QListWidget;
    ListBoxAttach->setObjectName("ListBoxAttach");
    SpeedButtonOpenAttach = new QToolButton;
    SpeedButtonOpenAttach->setObjectName("SpeedButtonOpenAttach");
    SpeedButtonOpenAttach->setText("Open");
    SpeedButtonOpenAttach->setAutoRaise(true);
    SpeedButtonSaveAttach = new QToolButton;
    SpeedButtonSaveAttach->setObjectName("SpeedButtonSaveAttach");
    SpeedButtonSaveAttach->setText("Save");
    SpeedButtonSaveAttach->setAutoRaise(true);
    auto* attachLayout = new QVBoxLayout(TabSheetAttach);
    attachLayout->addWidget(ListBoxAttach);
    auto* attachButtons = new QHBoxLayout;
    attachButtons->addWidget(SpeedButtonOpenAttach);
    attachButtons->addWidget(SpeedButtonSaveAttach);
    attachButtons->addStretch(1);
    attachLayout->addLayout(attachButtons);
    // The order of these calls fixes the tab numbers used elsewhere: 0 is text, 1 is HTML and 2 is
    // attachments.
    PageControl1->addTab(TabSheetRichText, "Text");
    PageControl1->addTab(TabSheetHTML, "HTML");
    PageControl1->addTab(TabSheetAttach, "Attachments");
    // These two tabs appear only when a loaded mail has something for them.
    PageControl1->setTabVisible(1, false);
    PageControl1->setTabVisible(2, false);

    MemoLog = new QPlainTextEdit;
    MemoLog->setObjectName("MemoLog");
    MemoLog->setReadOnly(true);
    // Once the limit is reached, the oldest lines are dropped from the top.
    MemoLog->setMaximumBlockCount(kMaxLogLines);
    MemoLog->setFixedHeight(69);
    MemoLog->hide();

    auto* listPanel = new QWidget;
    auto* listLayout = new QVBoxLayout(listPanel);
    listLayout->setContentsMargins(0, 0, 0, 0);
    listLayout->addWidget(PanelInfoTop);
    listLayout->addWidget(ListViewMessages);
    auto* right = new QSplitter(Qt::Vertical);
    right->addWidget(listPanel);
    right->addWidget(PanelHeader);
    right->addWidget(PageControl1);
    // Index 2 is PageControl1, so the message pages take the extra height when the window grows.
    right->setStretchFactor(2, 1);
    auto* split = new QSplitter(Qt::Horizontal);
    split->addWidget(TreeViewFolders);
    split->addWidget(right);
    split->setSizes({169, 685});
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(top);
    layout->addWidget(split, 1);
    layout->addWidget(MemoLog);
    QPalette palette = this->palette();
    palette.setColor(QPalette::Window, QColor(0xEE, 0xEE, 0xEE));
    setPalette(palette);

    // The handler keeps a pointer to this form, so the destructor has to take it back.
    SetActivityLogHandler([this](const std::string& text) { AddLog(text); });

    // The slots ignore the signal's arguments and read the current item or check box state from
    // the widgets, which lets several signals share one handler.
    connect(TreeViewFolders, &QTreeWidget::currentItemChanged, this, [this] { Guarded([this] { TreeViewFoldersChange(); }); });
    connect(ListViewMessages, &QTreeWidget::currentItemChanged, this, [this] { Guarded([this] { ListViewMessagesChange(); }); });
    // Both check boxes load the selected message again, so a change of view takes effect at once.
    connect(CheckBoxRaw, &QCheckBox::toggled, this, [this] { Guarded([this] { ListViewMessagesChange(); }); });
    connect(CheckBoxHeader, &QCheckBox::toggled, this, [this] { Guarded([this] { ListViewMessagesChange(); }); });
    connect(CheckBox1, &QCheckBox::toggled, this, [this] { Guarded([this] { CheckBox1Click(); }); });
    connect(BitBtn1, &QPushButton::clicked, this, [this] { Guarded([this] { BitBtn1Click(); }); });
    connect(BitBtnSave, &QPushButton::clicked, this, [this] { Guarded([this] { BitBtnSaveClick(); }); });
    connect(BitBtnPrint, &QPushButton::clicked, this, [this] { Guarded([this] { BitBtnPrintClick(); }); });
    connect(SpeedButtonOpenAttach, &QToolButton::clicked, this, [this] { Guarded([this] { SpeedButtonOpenAttachClick(); }); });
    connect(ListBoxAttach, &QListWidget::itemDoubleClicked, this, [this] { Guarded([this] { SpeedButtonOpenAttachClick(); }); });
    connect(SpeedButtonSaveAttach, &QToolButton::clicked, this, [this] { Guarded([this] { SpeedButtonSaveAttachClick(); }); });
}

// The log handler goes first, so that a line logged during the teardown cannot reach MemoLog. The
// mail is released before the reader, the same order as in SetClientType and closeEvent.
TMainForm::~TMainForm() {
    SetActivityLogHandler({});
    CurrentMail.reset();
    CurrentReader.reset();
}

void TMainForm::AddLog(const std::string& text) {
    // Every line of the text is a line of the log.
    MemoLog->appendPlainText(Q(text));
}

void TMainForm::AddMailboxFile(const std::string& path) {
    // A missing file is only logged and still added; it gets its node in the tree like the others.
    if (os::EntryKind(path) != os::TEntryKind::File) AddLogLine("Warning: no such file: " + path);
    MailFiles.push_back(path);
}

// Replaces the reader but leaves the tree alone, so FillFolderTree has to run afterwards to let
// the new reader add its folders. Other methods test CurrentReader for null before using it.
void TMainForm::SetClientType(int type) {
    ClientType = type;
    CurrentMail.reset();
    CurrentReader = CreateMailReader(type);
}

// A null item is not in the map, so callers can pass currentItem() unchecked and test only the
// result.
TMailTreeNode* TMainForm::NodeOf(QTreeWidgetItem* item) const {
    auto it = Nodes.find(item);
    return it == Nodes.end() ? nullptr : it->second.get();
}

void TMainForm::FillFolderTree() {
    // Clearing the tree can change the current item; without the block, TreeViewFoldersChange
    // would run in the middle of the teardown and load a mailbox.
    TreeViewFolders->blockSignals(true);
    TreeViewFolders->clear();
    Nodes.clear();
    TreeViewFolders->blockSignals(false);
    for (size_t i = 0; i < MailFiles.size(); ++i) {
        auto* item = new QTreeWidgetItem(TreeViewFolders, QStringList{Q(FileNameOf(MailFiles[i]))});
        item->setIcon(0, style()->standardIcon(QStyle::SP_DirIcon));
        // The data of a top-level node is the file's index in MailFiles, which
        // TreeViewFoldersChange uses to find the path again.
        auto node = std::make_unique<TQtMailNode>(*this, item, FileNameOf(MailFiles[i]), static_cast<int>(i));
        node->Registry = &Nodes;
        TQtMailNode* raw = node.get();
        Nodes[item] = std::move(node);
        if (CurrentReader) {
            // Guarded wraps one file at a time, so a damaged file is logged and the loop goes on
            // to the next. Its node stays, with the folders added before the error.
            Guarded([&] {
                CurrentReader->Open(MailFiles[i]);
                CurrentReader->AddFolders(raw);
            });
        }
        item->setExpanded(true);
    }
    ListViewMessages->clear();
    RichEditMessage->clear();
    PageControl1->setTabVisible(1, false);
    PageControl1->setCurrentIndex(0);
}

void TMainForm::TreeViewFoldersChange() {
    QTreeWidgetItem* item = TreeViewFolders->currentItem();
    TMailTreeNode* node = NodeOf(item);
    if (!node) return;
    // The mailbox file's number is the data of the file's own (top-level)
    // node: folders nested deeper carry folder numbers of their own.
    TMailTreeNode* fileNode = node;
    while (fileNode->GetParent()) fileNode = fileNode->GetParent();
    // For example, a folder with data 7 below the second mailbox file leads up to a node with data
    // 1, and so to MailFiles[1].
    const int index = fileNode->GetData();
    if (index < 0 || static_cast<size_t>(index) >= MailFiles.size()) return;
    PanelInfoTop->setText(Q(MailFiles[static_cast<size_t>(index)]));
    ShowMailbox(MailFiles[static_cast<size_t>(index)], node);
}

void TMainForm::ShowMailbox(const std::string& path, TMailTreeNode* node) {
    if (path.empty()) return;
    AddLogLine("Showing mails for file: " + path);
    if (!CurrentReader) return;
    TWaitCursor wait;
    // The reader may still be on another file, since FillFolderTree opens them one after another,
    // so the file is opened again before its messages are listed.
    CurrentReader->Open(path);
    // Otherwise clearing could make another old row current, and ListViewMessagesChange would ask
    // for a message by its old row number after the reader had moved to the new file.
    ListViewMessages->blockSignals(true);
    ListViewMessages->clear();
    ListViewMessages->blockSignals(false);
    TQtMailList list(*ListViewMessages);
    CurrentReader->ListMessages(node, &list);
}

// Loads the selected message and refreshes the pages. It runs for a new row and for both view
// check boxes, and does nothing without a reader, a selected row or a known folder node.
void TMainForm::ListViewMessagesChange() {
    if (!CurrentReader) return;
    QTreeWidgetItem* row = ListViewMessages->currentItem();
    if (!row) return;
    TMailTreeNode* node = NodeOf(TreeViewFolders->currentItem());
    if (!node) return;
    const bool raw = CheckBoxRaw->isChecked();
    if (raw) {
        // An HTML-only mail may have hidden the text tab, so it is made visible before it is
        // brought to the front.
        PageControl1->setTabVisible(0, true);
        PageControl1->setCurrentIndex(0);
    }
    TWaitCursor wait;
    // The new mail becomes CurrentMail only after ShowMessage returns. If the reader throws,
    // CurrentMail stays null, and saving, printing and the attachment buttons do nothing.
    CurrentMail.reset();
    auto mail = std::make_unique<Mail>();
    CurrentReader->ShowMessage(*mail, node, ListViewMessages->indexOfTopLevelItem(row));
    CurrentMail = std::move(mail);
    const Mail& m = *CurrentMail;
    const TMailPages pages = ChooseMailPages(m, raw);

    if (CheckBoxHeader->isChecked()) {
        PanelHeader->show();
        htmlLiteHeader->setHtml(Q(m.HeaderHtml));
    } else {
        PanelHeader->hide();
    }
    RichEditMessage->clear();
    // Remembered for BitBtnSaveClick, which writes the RTF body unchanged only if it is the
    // content on show.
    TextIsRtf = pages.TextIsRtf;
    // An RTF body is shown formatted; the document is filled run by run, so
    // nothing in the body is read as markup or fetches anything.
    if (pages.TextIsRtf) FillTextDocument(*RichEditMessage->document(), ReadRtf(pages.TextContent), RichEditMessage->font());
    else RichEditMessage->setPlainText(Q(pages.TextContent));
    RichEditMessage->moveCursor(QTextCursor::Start);
    if (pages.Html) htmlLite1->setHtml(Q(m.HtmlBody));
    else htmlLite1->clear();
    // Visibility is settled before the current tab is chosen, so that the page brought to the
    // front is one that can be seen.
    PageControl1->setTabVisible(1, pages.Html);
    PageControl1->setTabVisible(0, pages.Text);
    if (pages.Active) PageControl1->setCurrentIndex(*pages.Active == TMailPages::PageHtml ? 1 : 0);
    ListBoxAttach->clear();
    // Row numbers match the positions in Attachments; SelectedAttachment depends on this order.
    for (const auto& attachment : m.Attachments) ListBoxAttach->addItem(Q(attachment->Name));
    PageControl1->setTabVisible(2, pages.Attachments);
}

bool TMainForm::HtmlPageActive() const { return PageControl1->currentIndex() == 1; }

// In direct mode this button ends the program. Otherwise the window is only hidden, which does not
// trigger closeEvent, so the reader and the current mail are kept.
void TMainForm::BitBtn1Click() {
    if (DirectMode) {
        QApplication::exit(0);
        return;
    }
    hide();
    if (ChooseClientForm) ChooseClientForm->show();
}

void TMainForm::CheckBox1Click() { MemoLog->setVisible(CheckBox1->isChecked()); }

// Tells save and print which content to use. With the attachments page in front, a mail that has
// both text and HTML gives Text, and an HTML-only mail gives Html. None means that neither page
// has content.
TMainForm::TShownContent TMainForm::ShownContent() const {
    if (!CurrentMail) return TShownContent::None;
    // An HTML body counts only while its tab is visible.
    const bool html = !CurrentMail->HtmlBody.empty() && PageControl1->isTabVisible(1);
    const bool text = PageControl1->isTabVisible(0) && !RichEditMessage->document()->isEmpty();
    // The page in front, else (from the "Attachments" page) the page the mail
    // opened on.
    if (HtmlPageActive() && html) return TShownContent::Html;
    if (text) return TShownContent::Text;
    return html ? TShownContent::Html : TShownContent::None;
}

void TMainForm::ShowError(const std::string& text) {
    ui::Ui().MessageBox(text, "Error", ui::mbOK, ui::TMsgDlgType::mtError);
}

// Saves the content on show in a folder the user picks. The check for content comes before the
// dialog, so nobody chooses a folder for a mail that has nothing to save.
void TMainForm::BitBtnSaveClick() {
    if (!CurrentMail || !DirSelForm) return;
    const TShownContent content = ShownContent();
    if (content == TShownContent::None) {
        ShowError("The mail holds no text to save.");
        return;
    }
    // The home folder is used only when no folder is set, so a later save starts from the last
    // one. The attachment save uses the same dialog and changes that folder too.
    if (DirSelForm->Folder().empty()) DirSelForm->SetFolder(os::HomeFolder().empty() ? "/" : os::HomeFolder());
    if (ui::Ui().RunModal(*DirSelForm) != ui::mrOk) return;
    const bool html = content == TShownContent::Html;
    std::string bytes;
    // HTML goes through HtmlForSaving and a displayed RTF body is written unchanged. Anything
    // else, the raw message included, is taken from the text box and turned into RTF.
    if (html) {
        bytes = HtmlForSaving(CurrentMail->HtmlBody);
    } else if (TextIsRtf) {
        bytes = CurrentMail->RtfBody;
    } else {
        bytes = PlainTextToRtf(RichEditMessage->toPlainText().toStdString());
    }
    const std::string folder = DirSelForm->Folder();
    // An empty path stands for failure, whether no folder was chosen or the file could not be
    // written, so one test covers both.
    const std::string path = folder.empty() ? std::string() : SaveNumberedMail(folder, html, bytes);
    if (path.empty()) {
        ShowError("The mail could not be saved in the folder " + (folder.empty() ? std::string("(none chosen)") : folder) +
                  ".");
        return;
    }
    ui::Ui().MessageBox(LanguageText("Mainform", "EmailSavedMsg") + " " + path,
                        LanguageText("Mainform", "InformationText"), ui::mbOK, ui::TMsgDlgType::mtInformation);
}

void TMainForm::BitBtnPrintClick() {
    if (!CurrentMail) return;
    if (ShownContent() == TShownContent::None) {
        ShowError("The mail holds no text to print.");
        return;
    }
    QPrinter printer;
    QPrintDialog dialog(&printer);
    dialog.setObjectName("PrintDialog1");
    // Any result other than OK leaves without printing.
    if (ui::Ui().RunModal(dialog) != ui::mrOk) return;
    PrintMail(printer);
}

// Prints the same content that saving would choose, and nothing when there is none. It works on
// the displayed document, so the raw view prints the raw message.
void TMainForm::PrintMail(QPrinter& printer) {
    printer.setDocName(windowTitle());
    const TShownContent content = ShownContent();
    if (content == TShownContent::Html) htmlLite1->document()->print(&printer);
    else if (content == TShownContent::Text) RichEditMessage->document()->print(&printer);
}

// The result belongs to CurrentMail and is valid only until that mail is replaced or released. Qt
// reports row -1 when nothing is selected, which gives null here.
Attachment* TMainForm::SelectedAttachment() const {
    if (!CurrentMail) return nullptr;
    const int row = ListBoxAttach->currentRow();
    if (row < 0 || static_cast<size_t>(row) >= CurrentMail->Attachments.size()) return nullptr;
    return CurrentMail->Attachments[static_cast<size_t>(row)].get();
}

// Also runs on a double-click in the attachment list; without a selection it does nothing.
void TMainForm::SpeedButtonOpenAttachClick() {
    if (Attachment* attachment = SelectedAttachment()) attachment->OpenWithShell();
}

void TMainForm::SpeedButtonSaveAttachClick() {
    Attachment* attachment = SelectedAttachment();
    if (!attachment || !DirSelForm) return;
    // Unlike saving a mail, this starts from the home folder each time, or from "/" if there is
    // none.
    DirSelForm->SetFolder(os::HomeFolder().empty() ? "/" : os::HomeFolder());
    if (ui::Ui().RunModal(*DirSelForm) != ui::mrOk) return;
    const std::string path = AttachmentTargetPath(DirSelForm->Folder(), *attachment);
    // Without a usable target path the failure goes to the activity log and no file is written.
    if (path.empty()) {
        AddLogLine("error writing to file: " + DirSelForm->Folder() + "/" + attachment->Name);
        return;
    }
    // The question appears only if the name is taken, and any answer but Yes leaves the existing
    // file alone.
    if (os::NameTaken(path) &&
        ui::Ui().MessageBox("The file already exists: " + path + "\nReplace it?", "", ui::mbYesNo,
                            ui::TMsgDlgType::mtConfirmation) != ui::mrYes)
        return;
    // The confirmation depends on SaveTo reporting success.
    if (attachment->SaveTo(path))
        ui::Ui().MessageBox("File has been saved: " + path, "Information", ui::mbOK, ui::TMsgDlgType::mtInformation);
}

void TMainForm::ApplyLanguage(const TLanguage& language) {
    // Only the address is kept, so the language object must outlive the form or be replaced by a
    // later call. LanguageText reads it when a message is shown.
    Strings = &language;
    auto tr = [&](const char* key) { return Q(language.Translate("MainForm", key)); };
    setWindowTitle(kMailProductCaption);
    BitBtn1->setText(tr("ButtonBack"));
    BitBtnSave->setText(tr("ButtonSaveMail"));
    BitBtnPrint->setText(tr("ButtonPrintMail"));
    CheckBoxHeader->setText(tr("CheckBoxShowHeader"));
    CheckBox1->setText(tr("CheckBoxShowActivityLog"));
    CheckBoxRaw->setText(tr("CheckBoxShowRawMessage"));
    PageControl1->setTabText(0, tr("TabsheetText"));
    PageControl1->setTabText(1, tr("TabsheetHTML"));
    PageControl1->setTabText(2, tr("TabsheetAttachments"));
    ListViewMessages->setHeaderLabels(
        {tr("ColumnSubject"), tr("ColumnFrom"), tr("ColumnEMail"), tr("ColumnTo"), tr("ColumnDate")});
    SpeedButtonOpenAttach->setText(tr("ButtonOpen"));
    SpeedButtonSaveAttach->setText(tr("ButtonSave"));
}

// Until ApplyLanguage has been called, the texts come from a default-constructed TLanguage.
std::string TMainForm::LanguageText(const char* section, const char* key) const {
    if (Strings) return Strings->Translate(section, key);
    return TLanguage().Translate(section, key);
}

// Closing this window ends the program instead of going back to the chooser; only the Back button
// does that. The mail and the reader are released before the event loop is told to stop.
void TMainForm::closeEvent(QCloseEvent* event) {
    CurrentMail.reset();
    CurrentReader.reset();
    event->accept();
    QApplication::exit(0);
}

}  // namespace rec::mail
