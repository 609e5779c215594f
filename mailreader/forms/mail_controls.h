// The mail reader's own controls: the browser that shows mail HTML and
// fetches nothing, the drive box that can hide drive kinds, the folder list
// that shows hidden sub-folders, and the folder dialog built from the two.
#pragma once

#include <QComboBox>
#include <QDialog>
#include <QListWidget>
#include <QTextBrowser>
#include <string>

#include "mailreader/mail_drives.h"

class QLabel;
class QPushButton;

namespace rec::mail {

class TLanguage;

// A rich-text browser for mail HTML: every resource the text names (a
// picture, a style sheet, a local file, a remote address) comes back as an
// empty resource, so nothing is read or fetched; links are not followed.
class TMailBrowser : public QTextBrowser {
public:
    explicit TMailBrowser(QWidget* parent = nullptr);
    QVariant loadResource(int type, const QUrl& name) override;
};

class TDirectoryListBoxEx;

// The drives of the system's mount table, by kind.
class TDriveComboBoxEx : public QComboBox {
public:
    explicit TDriveComboBoxEx(QWidget* parent = nullptr);

    TDriveKinds Kinds;
    TDirectoryListBoxEx* DirList = nullptr;

    // Refills the items from the system (or from drives, for tests).
    void BuildList();
    void BuildList(const std::vector<TMailDrive>& drives);
    // Selects the drive whose root holds path (the longest match).
    void SelectDriveOf(const std::string& path);
    std::string Drive() const;
};

// A folder list: the folders from "/" down to the current folder, then its
// sub-folders (hidden ones included, symbolic links left out), sorted by name:
// the first kMaxSubfolders of them, and then a line that says how many more
// there are.
class TDirectoryListBoxEx : public QListWidget {
public:
    static constexpr int kMaxSubfolders = 10000;

    explicit TDirectoryListBoxEx(QWidget* parent = nullptr);
    void SetDirectory(const std::string& path);
    const std::string& Directory() const { return FDirectory; }
    void BuildList();
    void ClearList();

private:
    std::string FDirectory;
};

// The folder dialog of "Save mail" and of the attachment "Save" button.
class TDirSelForm : public QDialog {
public:
    TDirSelForm();
    void ApplyLanguage(const TLanguage& language);
    void SetFolder(const std::string& folder);
    std::string Folder() const { return DirectoryListBoxEx1->Directory(); }

    QLabel* Label1;
    TDriveComboBoxEx* DriveComboBox1;
    TDirectoryListBoxEx* DirectoryListBoxEx1;
    QPushButton* ButtonOk;
    QPushButton* ButtonCancel;
};

// Shows text in a widget's foreground colour silver (a disabled-looking
// control of the chooser).
void PaintSilver(QWidget& widget);

}  // namespace rec::mail
