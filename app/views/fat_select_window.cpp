/*
 * Lays out a fixed-size dialog with a combo box and runs it modally to choose a FAT copy. The base
 * class hands the entries and the preselected index to ShowChoice and gets back the chosen index,
 * or -1. The controls are created once, while the list is refilled on each call.
 */
#include "app/views/fat_select_window.h"

#include <QComboBox>
#include <QFrame>
#include <QLabel>
#include <QPushButton>

#include "engine/dialogs/dialog_texts.h"
#include "platform/ui/plain_text.h"
#include "platform/ui/ui_seam.h"

namespace rec {

TFATSelectWindow::TFATSelectWindow() : QDialog(nullptr) {
    setObjectName("FATSelectDialog");
    setWindowFlags(Qt::Dialog | Qt::WindowTitleHint | Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint);
    setWindowTitle(QString::fromStdString(DialogText("Select FAT")));
    setFixedSize(302, 166);
    // Translated texts come from the language file: plain text.
    Label4 = ui::NewPlainLabel(
        this, "Label4",
        QString::fromStdString(DialogText("The data to be read is determined via corresponding clusters from:")));
    Label4->setWordWrap(true);
    Label4->setGeometry(11, 16, 190, 29);
    ComboBoxFAT = new QComboBox(this);
    ComboBoxFAT->setObjectName("ComboBoxFAT");
    ComboBoxFAT->setGeometry(11, 44, 194, 23);
    Label5 = ui::NewPlainLabel(this, "Label5",
                               QString::fromStdString(DialogText(
                                   "Note: Select 'no FAT' if data has been deleted or drive has been quick-formatted!")));
    Label5->setWordWrap(true);
    Label5->setGeometry(8, 117, 284, 26);
    Label5->setStyleSheet("color: green; font-weight: bold;");
    Panel1 = new QFrame(this);
    Panel1->setObjectName("Panel1");
    Panel1->setFrameShape(QFrame::HLine);
    Panel1->setFrameShadow(QFrame::Sunken);
    // From -3 with a width of 305 the line ends at 302, the window's width, so it crosses the
    // whole dialog.
    Panel1->setGeometry(-3, 106, 305, 2);
    Button1 = new QPushButton(QString::fromStdString(DialogText("OK")), this);
    Button1->setObjectName("Button1");
    Button1->setGeometry(216, 14, 75, 25);
    Button1->setDefault(true);
    Button2 = new QPushButton(QString::fromStdString(DialogText("Cancel")), this);
    Button2->setObjectName("Button2");
    Button2->setGeometry(216, 44, 75, 25);
    setTabOrder(ComboBoxFAT, Button1);
    connect(Button1, &QPushButton::clicked, this, [this] { accept(); });
    connect(Button2, &QPushButton::clicked, this, [this] { reject(); });
}

// The result is an index into Items. It is -1 after Cancel, and also after OK with nothing
// selected, because the combo box then reports -1 itself.
int TFATSelectWindow::ShowChoice(const std::vector<std::string>& Items, int Selected) {
    // The window is reused, so entries of the previous call have to go first.
    ComboBoxFAT->clear();
    for (const std::string& item : Items) ComboBoxFAT->addItem(QString::fromStdString(item));
    // An index outside the list selects nothing: with three entries, 3 and -1 both give -1.
    ComboBoxFAT->setCurrentIndex(Selected >= 0 && Selected < ComboBoxFAT->count() ? Selected : -1);
    ComboBoxFAT->setFocus();
    // Centred on the main window when that is visible. The 302 by 166 dialog has its centre at
    // (150, 82), so a main window centred at (800, 500) puts it at (650, 418).
    if (const QWidget* main = ui::MainWindow(); main && main->isVisible())
        move(main->frameGeometry().center() - rect().center());
    if (ui::Ui().RunModal(*this) != QDialog::Accepted) return -1;
    return ComboBoxFAT->currentIndex();
}

}  // namespace rec
