// The mail window: the folder tree of the found mailbox files, the message
// list of the selected folder, the header table and the body of the selected
// message on the "Text", "HTML" and "Attachments" pages, the buttons to go
// back, save and print, and the activity log.
#pragma once

#include <QWidget>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "mailreader/mail.h"
#include "mailreader/mail_reader.h"

class QCheckBox;
class QLabel;
class QListWidget;
class QPlainTextEdit;
class QPrinter;
class QPushButton;
class QTabWidget;
class QTextEdit;
class QToolButton;
class QTreeWidget;
class QTreeWidgetItem;

namespace rec::mail {

class TLanguage;
class TMailBrowser;
class TDirSelForm;
class TQtMailNode;

inline constexpr const char* kMailProductCaption = "Vel Mora v1.4.0.11";

// Which pages show a mail, and what the "Text" page holds.
struct TMailPages {
    enum TPage { PageText, PageHtml };
    bool Text = true;
    bool Html = false;
    bool Attachments = false;
    // The page made active; nothing keeps the page that was active.
    std::optional<TPage> Active;
    // The text of the "Text" page (UTF-8) and whether it is an RTF document.
    std::string TextContent;
    bool TextIsRtf = false;
    const TLanguage* Strings = nullptr;
};
TMailPages ChooseMailPages(const Mail& mail, bool showRaw);

using MailFilesType = std::vector<std::string>;

class TMainForm : public QWidget {
public:
    TMainForm();
    ~TMainForm() override;

    void AddMailboxFile(const std::string& path);
    void ClearMailboxFiles() { MailFiles.clear(); }
    void SetDirectMode(bool flag) { DirectMode = flag; }
    const std::string& GetLanguage() const { return Language; }
    void SetLanguage(const std::string& code) { Language = code; }
    void SetClientType(int type);
    void FillFolderTree();
    void ShowMailbox(const std::string& path, TMailTreeNode* node);
    void ApplyLanguage(const TLanguage& language);

    // Handlers.
    void TreeViewFoldersChange();
    void ListViewMessagesChange();
    void BitBtn1Click();
    void BitBtnSaveClick();
    void BitBtnPrintClick();
    void SpeedButtonOpenAttachClick();
    void SpeedButtonSaveAttachClick();
    void CheckBox1Click();
    // Prints the mail as ShownContent() says, with the window's caption as
    // document title.
    void PrintMail(QPrinter& printer);
    // What "Save mail" and "Print mail" take: the page in front when it holds
    // the mail's text, else the "Text" page when it holds any, else the HTML
    // body; nothing when the mail holds no text.
    enum class TShownContent { None, Text, Html };
    TShownContent ShownContent() const;
    void AddLog(const std::string& text);

    // The window the "Back" button returns to.
    QWidget* ChooseClientForm = nullptr;
    TDirSelForm* DirSelForm = nullptr;

    MailFilesType MailFiles;
    int ClientType = 0;
    std::string Language = "en";
    bool DirectMode = false;
    std::unique_ptr<TroVanix> CurrentReader;
    std::unique_ptr<Mail> CurrentMail;

    QPushButton* BitBtn1;
    QPushButton* BitBtnSave;
    QPushButton* BitBtnPrint;
    QCheckBox* CheckBoxHeader;
    QCheckBox* CheckBox1;
    QCheckBox* CheckBoxRaw;
    QTreeWidget* TreeViewFolders;
    QLabel* PanelInfoTop;
    QTreeWidget* ListViewMessages;
    QWidget* PanelHeader;
    TMailBrowser* htmlLiteHeader;
    QTabWidget* PageControl1;
    QWidget* TabSheetRichText;
    QWidget* TabSheetHTML;
    QWidget* TabSheetAttach;
    QTextEdit* RichEditMessage;
    TMailBrowser* htmlLite1;
    QListWidget* ListBoxAttach;
    QToolButton* SpeedButtonOpenAttach;
    QToolButton* SpeedButtonSaveAttach;
    QPlainTextEdit* MemoLog;

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    TMailTreeNode* NodeOf(QTreeWidgetItem* item) const;
    bool HtmlPageActive() const;
    Attachment* SelectedAttachment() const;
    std::string LanguageText(const char* section, const char* key) const;
    static void ShowError(const std::string& text);

    std::unordered_map<QTreeWidgetItem*, std::unique_ptr<TQtMailNode>> Nodes;
    // Whether the "Text" page holds the mail's RTF body as it came.
    bool TextIsRtf = false;
    const TLanguage* Strings = nullptr;
};

}  // namespace rec::mail
