// Small helpers the main window's source files share: text conversion, the
// edition's keys, guarded handlers and the scoped states of long work.
#pragma once

#include <QApplication>
#include <QItemSelectionModel>
#include <QString>
#include <QTreeWidget>
#include <QWidget>
#include <string>

#include "app/forms/tree_widgets.h"
#include "foundation/debug_box.h"
#include "app/forms/sector_dialogs.h"
#include "foundation/message_box.h"
#include "foundation/oem_main.h"
#include "foundation/translation.h"

namespace rec::main_form {

inline QString Q(const std::string& S) { return QString::fromStdString(S); }

inline std::string Tr(const char* S) { return TranslateText(S); }

inline bool BrandBool(const char* Key, bool Default) {
    return OEMIni ? OEMIni->ReadBool("main", Key, Default) : Default;
}
inline std::string BrandString(const char* Key, const std::string& Default) {
    return OEMIni ? OEMIni->ReadString("main", Key, Default) : Default;
}

inline const TOEMSettings* Brand() { return OEMIni; }

// An information box with an empty caption.
inline void Inform(const std::string& Text) { MessageBox(Text, "", MB_OK | MB_ICONINFORMATION); }

// A number typed into a cell or a field: digits only (spaces around them
// allowed), and no larger than Max.
inline bool ParseCellNumber(const std::string& Text, uint64_t Max, uint64_t& Value) {
    const size_t a = Text.find_first_not_of(' ');
    if (a == std::string::npos) return false;
    return ParseDecimal64(Text.substr(a, Text.find_last_not_of(' ') - a + 1), Value, Max);
}

// A name a file or folder can carry (it becomes a file name when saved).
inline bool ValidItemName(const std::string& Name) {
    if (Name.empty() || Name == "." || Name == ".." || Name.size() > 255) return false;
    return Name.find_first_of(std::string("/\\\0", 3)) == std::string::npos;
}

// Runs a handler of the window: an exception from the engine (a damaged
// medium, say) is logged and never leaves through Qt's event loop.
template <typename F>
void Guarded(const char* Origin, F&& Handler) {
    try {
        Handler();
    } catch (const std::exception& e) {
        DebugLogF(1, "%s: EXCEPTION occured %s at address: %p", Origin, e.what(),
                  static_cast<const void*>(__builtin_return_address(0)));
    }
}

// The hourglass (and, with a window, that window switched off) for a scope,
// undone also when the scope is left by an exception.
class TBusy {
public:
    explicit TBusy(QWidget* Disable = nullptr) : FWindow(Disable) {
        QApplication::setOverrideCursor(Qt::WaitCursor);
        if (FWindow) FWindow->setEnabled(false);
    }
    ~TBusy() {
        if (FWindow) FWindow->setEnabled(true);
        QApplication::restoreOverrideCursor();
    }
    TBusy(const TBusy&) = delete;
    TBusy& operator=(const TBusy&) = delete;

private:
    QWidget* FWindow;
};

// A bulk update of a tree for a scope.
class TBulkUpdate {
public:
    explicit TBulkUpdate(TTreeView& Tree) : FTree(Tree) { FTree.BeginUpdate(); }
    ~TBulkUpdate() { FTree.EndUpdate(); }
    TBulkUpdate(const TBulkUpdate&) = delete;
    TBulkUpdate& operator=(const TBulkUpdate&) = delete;

private:
    TTreeView& FTree;
};

// Sets the selection of a list's rows to Wanted(row) in one change of the
// selection model (runs of rows as ranges): row-by-row changes cost Qt time in
// proportion to the selection each, which grows with the list.
template <typename F>
void SelectRows(QTreeWidget& List, F&& Wanted) {
    QAbstractItemModel* model = List.model();
    const int columns = std::max(1, model->columnCount());
    QItemSelection selection;
    int start = -1;
    const int count = List.topLevelItemCount();
    for (int i = 0; i <= count; ++i) {
        const bool want = i < count && Wanted(*List.topLevelItem(i));
        if (want && start < 0) start = i;
        if (!want && start >= 0) {
            selection.select(model->index(start, 0), model->index(i - 1, columns - 1));
            start = -1;
        }
    }
    List.selectionModel()->select(selection, QItemSelectionModel::ClearAndSelect);
}

}  // namespace rec::main_form
