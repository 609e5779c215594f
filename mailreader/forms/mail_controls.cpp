/*
 * Implements a mail browser that answers resource requests with blanks, and a folder picker made
 * of a drive box and a folder list. Choosing a drive sends its root to the list, and activating a
 * folder line makes that folder current and rebuilds the list around it. Paths travel as raw bytes
 * in the item data, while the visible text is only a decoded copy, so a name that does not decode
 * cleanly still leads to the right folder. The dialog links the two controls and reports the
 * list's current folder as its result.
 */
#include "mailreader/forms/mail_controls.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QApplication>
#include <QHBoxLayout>
#include <QImage>
#include <QLabel>
#include <QPushButton>
#include <QStyle>
#include <QVBoxLayout>
#include <algorithm>
#include <queue>

#include "mailreader/forms/qt_text.h"
#include "mailreader/lang_files.h"
#include "platform/ui/plain_text.h"

namespace rec::mail {

namespace {

QString FromName(const std::string& name) { return QString::fromLocal8Bit(name.data(), static_cast<qsizetype>(name.size())); }

QIcon DriveIcon(TMailDriveKind kind) {
    QStyle* style = QApplication::style();
    switch (kind) {
        case TMailDriveKind::Removable: return style->standardIcon(QStyle::SP_DriveFDIcon);
        case TMailDriveKind::Fixed: return style->standardIcon(QStyle::SP_DriveHDIcon);
        case TMailDriveKind::Network: return style->standardIcon(QStyle::SP_DriveNetIcon);
        case TMailDriveKind::CdRom: return style->standardIcon(QStyle::SP_DriveCDIcon);
        case TMailDriveKind::Ram: return style->standardIcon(QStyle::SP_DriveHDIcon);
    }
    // Reached only for a value outside the enumerators; the drive is then listed with a null icon.
    return {};
}

constexpr int kPathRole = Qt::UserRole;

}  // namespace

TMailBrowser::TMailBrowser(QWidget* parent) : QTextBrowser(parent) {
    setOpenLinks(false);
    setOpenExternalLinks(false);
    setReadOnly(true);
}

QVariant TMailBrowser::loadResource(int type, const QUrl&) {
    // A null answer would let the document read local files itself.
    if (type == QTextDocument::ImageResource) {
        QImage blank(1, 1, QImage::Format_ARGB32);
        blank.fill(Qt::transparent);
        return blank;
    }
    // The variant holds a null string but is itself valid, so the document takes it as an answer.
    return QString();
}

TDriveComboBoxEx::TDriveComboBoxEx(QWidget* parent) : QComboBox(parent) {
    setObjectName("DriveComboBox1");
    // Qt emits activated only for a choice made by the user. SelectDriveOf can therefore change
    // the index without throwing the folder list back to the drive's root.
    QObject::connect(this, &QComboBox::activated, this, [this](int) {
        if (DirList && !Drive().empty()) DirList->SetDirectory(Drive());
    });
}

void TDriveComboBoxEx::BuildList() { BuildList(SystemMailDrives(Kinds)); }

void TDriveComboBoxEx::BuildList(const std::vector<TMailDrive>& drives) {
    clear();
    for (const TMailDrive& drive : drives) {
        // The filter is applied here too, because a caller may pass a list that was not filtered
        // by Kinds.
        if (!Kinds.Shows(drive.Kind)) continue;
        addItem(DriveIcon(drive.Kind), FromName(drive.Text),
                QByteArray(drive.Root.data(), static_cast<qsizetype>(drive.Root.size())));
    }
}

// A root matches only at a folder boundary, and the longest match wins. With roots "/" and
// "/home", "/home/ann" selects "/home", but "/homework" selects "/" because the character after
// "/home" is 'w'. If nothing matches, the selection stays as it was.
void TDriveComboBoxEx::SelectDriveOf(const std::string& path) {
    int best = -1;
    size_t bestLength = 0;
    for (int i = 0; i < count(); ++i) {
        const QByteArray root = itemData(i).toByteArray();
        const std::string r(root.constData(), static_cast<size_t>(root.size()));
        const bool holds = path.compare(0, r.size(), r) == 0 &&
                           (r == "/" || path.size() == r.size() || path[r.size()] == '/');
        if (holds && (best < 0 || r.size() > bestLength)) {
            best = i;
            bestLength = r.size();
        }
    }
    if (best >= 0) setCurrentIndex(best);
}

// Gives an empty string when no item is current, which the activated handler tests for.
std::string TDriveComboBoxEx::Drive() const {
    const QByteArray root = currentData().toByteArray();
    return std::string(root.constData(), static_cast<size_t>(root.size()));
}

TDirectoryListBoxEx::TDirectoryListBoxEx(QWidget* parent) : QListWidget(parent) {
    setObjectName("DirectoryListBoxEx1");
    QObject::connect(this, &QListWidget::itemActivated, this, [this](QListWidgetItem* item) {
        const QByteArray path = item->data(kPathRole).toByteArray();
        if (path.isEmpty()) return;  // the line that says the list was cut
        // SetDirectory rebuilds the list and deletes the activated item, so the path is copied out
        // first and item is not used afterwards.
        SetDirectory(std::string(path.constData(), static_cast<size_t>(path.size())));
    });
}

void TDirectoryListBoxEx::SetDirectory(const std::string& path) {
    // An empty path means the root. Trailing slashes are dropped, so "/home/ann//" becomes
    // "/home/ann", while "/" itself stays.
    std::string folder = path.empty() ? "/" : path;
    while (folder.size() > 1 && folder.back() == '/') folder.pop_back();
    FDirectory = folder;
    BuildList();
}

void TDirectoryListBoxEx::ClearList() {
    FDirectory.clear();
    clear();
}

void TDirectoryListBoxEx::BuildList() {
    clear();
    if (FDirectory.empty()) return;
    QStyle* style = QApplication::style();
    const QIcon open = style->standardIcon(QStyle::SP_DirOpenIcon);
    const QIcon closed = style->standardIcon(QStyle::SP_DirClosedIcon);
    auto add = [&](const std::string& text, const std::string& full, const QIcon& icon, int indent) {
        auto* item = new QListWidgetItem(icon, QString(indent * 2, ' ') + FromName(text));
        item->setData(kPathRole, QByteArray(full.data(), static_cast<qsizetype>(full.size())));
        addItem(item);
    };
    // The way down to the current folder.
    add("/", "/", open, 0);
    // For "/home/ann" the loop adds "home" with path "/home" at depth 1, then "ann" with path
    // "/home/ann" at depth 2, and leaves depth at 3 for the sub-folders. For "/" it does not run.
    int depth = 1;
    size_t start = 1;
    while (start < FDirectory.size()) {
        size_t end = FDirectory.find('/', start);
        if (end == std::string::npos) end = FDirectory.size();
        add(FDirectory.substr(start, end - start), FDirectory.substr(0, end), open, depth++);
        start = end + 1;
    }
    // The last line added so far is the current folder; it has to be selected before the
    // sub-folders follow it.
    setCurrentRow(count() - 1);
    // Its sub-folders, hidden ones included: the first kMaxSubfolders by name.
    std::priority_queue<std::string> names;  // the largest kept name on top
    size_t found = 0;
    // A folder that cannot be opened leaves just the way down to it in the list.
    const int fd = ::open(FDirectory.c_str(), O_RDONLY | O_DIRECTORY | O_NONBLOCK | O_CLOEXEC);
    if (fd >= 0) {
        // On success the stream owns fd and closedir closes it; only when fdopendir fails must fd
        // be closed directly.
        if (DIR* dir = ::fdopendir(fd)) {
            while (const dirent* entry = ::readdir(dir)) {
                if (std::string_view(entry->d_name) == "." || std::string_view(entry->d_name) == "..") continue;
                struct stat st {};
                // The link itself is examined, not its target, so a link to a folder fails the
                // S_ISDIR test. Entries that cannot be examined are skipped and not counted.
                if (::fstatat(::dirfd(dir), entry->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISDIR(st.st_mode))
                    continue;
                ++found;
                // Memory stays bounded however large the folder is. With a limit of 2 and the
                // names c, a, b, the heap holds c and a, then b replaces c, leaving a and b with
                // found at 3.
                if (names.size() < static_cast<size_t>(kMaxSubfolders)) {
                    names.emplace(entry->d_name);
                } else if (entry->d_name < names.top()) {
                    names.pop();
                    names.emplace(entry->d_name);
                }
            }
            ::closedir(dir);
        } else {
            ::close(fd);
        }
    }
    std::vector<std::string> sorted(names.size());
    // The heap gives up its largest name first, so filling from the back yields ascending order.
    for (size_t i = sorted.size(); i-- > 0; names.pop()) sorted[i] = names.top();
    // Keeps the children of the root from getting paths such as "//etc".
    const std::string prefix = FDirectory == "/" ? "" : FDirectory;
    for (const std::string& name : sorted) add(name, prefix + "/" + name, closed, depth);
    if (found > sorted.size()) {
        auto* cut = new QListWidgetItem(QString(depth * 2, ' ') +
                                        QString("(%1 more folders not listed)").arg(found - sorted.size()));
        cut->setFlags(Qt::NoItemFlags);
        addItem(cut);
    }
}

TDirSelForm::TDirSelForm() {
    setObjectName("DirSelForm");
    setFont(QFont("Tahoma"));
    resize(553, 346);
    Label1 = ui::NewPlainLabel(this, "Label1", "Save file to: ");
    DriveComboBox1 = new TDriveComboBoxEx(this);
    DirectoryListBoxEx1 = new TDirectoryListBoxEx(this);
    DriveComboBox1->DirList = DirectoryListBoxEx1;
    ButtonOk = new QPushButton("OK", this);
    ButtonOk->setObjectName("ButtonOk");
    ButtonOk->setDefault(true);
    ButtonCancel = new QPushButton("&Cancel", this);
    ButtonCancel->setObjectName("ButtonCancel");
    QObject::connect(ButtonOk, &QPushButton::clicked, this, &QDialog::accept);
    QObject::connect(ButtonCancel, &QPushButton::clicked, this, &QDialog::reject);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(Label1);
    layout->addWidget(DriveComboBox1);
    layout->addWidget(DirectoryListBoxEx1, 1);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    buttons->addWidget(ButtonOk);
    buttons->addWidget(ButtonCancel);
    layout->addLayout(buttons);
    // Filling the box does not emit activated, so the folder list stays empty, and Folder() with
    // it, until SetFolder is called or the user picks a drive.
    DriveComboBox1->BuildList();
}

void TDirSelForm::SetFolder(const std::string& folder) {
    DriveComboBox1->SelectDriveOf(folder);
    DirectoryListBoxEx1->SetDirectory(folder);
}

void TDirSelForm::ApplyLanguage(const TLanguage& language) {
    auto tr = [&](const char* key) { return Q(language.Translate("DirSelForm", key)); };
    setWindowTitle(tr("Caption"));
    Label1->setText(tr("Label1"));
    ButtonOk->setText(tr("ButtonOk"));
    ButtonCancel->setText(tr("ButtonCancel"));
}

void PaintSilver(QWidget& widget) {
    QPalette palette = widget.palette();
    // Without a colour group, setColor changes the active, inactive and disabled groups alike, so
    // the silver does not depend on the widget's state.
    palette.setColor(QPalette::Text, QColor(0xC0, 0xC0, 0xC0));
    palette.setColor(QPalette::WindowText, QColor(0xC0, 0xC0, 0xC0));
    palette.setColor(QPalette::ButtonText, QColor(0xC0, 0xC0, 0xC0));
    widget.setPalette(palette);
}

}  // namespace rec::mail
