// The client chooser (the first window: mail client, drive and folder where
// the search starts) and the search window that collects the mailbox files.
#pragma once

#include <QWidget>
#include <string>

class QLabel;
class QProgressBar;
class QPushButton;

namespace rec::mail {

// Forward declarations are enough because this header uses these types only through pointers and
// references.
class TLanguage;
class TMainForm;
class TDriveComboBoxEx;
class TDirectoryListBoxEx;
class TFindMailForm;

class TChooseClientForm : public QWidget {
public:
    TChooseClientForm(TMainForm& mainForm, TFindMailForm& findForm, const std::string& programFolder);
    void SetStartDirectory(const std::string& path);
    void StartSearch();
    void ClientButtonClick(int clientType);
    void ApplyLanguage(const TLanguage& language);

    // These pointers have no initialisers, so the constructor has to set them before other code
    // reads them.
    QLabel* Label1;
    QLabel* Label2;
    QPushButton* ButtonOE;
    QPushButton* ButtonOutlook;
    QPushButton* ButtonEudora;
    QPushButton* ButtonMozilla;
    QPushButton* ButtonBecky;
    QPushButton* ButtonWinMail;
    TDriveComboBoxEx* DriveComboBox1;
    TDirectoryListBoxEx* DirectoryListBoxEx1;
    QLabel* Image1;
    QLabel* Image2;

protected:
    // Qt calls this for a close request but not for hide(), so a window that is merely hidden does
    // not run it.
    void closeEvent(QCloseEvent* event) override;

private:
    // Both windows are held by reference, not owned: they have to exist before the chooser is
    // built and must outlive it.
    TMainForm& MainForm;
    TFindMailForm& FindMailForm;
};

class TFindMailForm : public QWidget {
public:
    explicit TFindMailForm(TMainForm& mainForm);
    void SetSearchStart(const std::string& drive, const std::string& folder);
    void RunSearch();
    void ApplyLanguage(const TLanguage& language);

    std::string SearchDrive;
    std::string SearchFolder;
    int ClientType = 0;
    bool Cancelled = false;

    QLabel* Label1;
    QProgressBar* ProgressBar1;
    QLabel* Label2;
    QPushButton* ButtonCancel;

private:
    TMainForm& MainForm;
};

}  // namespace rec::mail
