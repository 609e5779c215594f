// The window of the FAT copy choice: a list of "no FAT" and the FAT copies,
// OK and Cancel.
#pragma once

#include <QDialog>

#include "engine/dialogs/fat_select_dialog.h"

class QComboBox;
class QFrame;
class QLabel;
class QPushButton;

namespace rec {

class TFATSelectWindow : public QDialog, public TFATSelectDialog {
public:
    TFATSelectWindow();

    QLabel* Label4;
    QComboBox* ComboBoxFAT;
    QLabel* Label5;
    QFrame* Panel1;
    QPushButton* Button1;
    QPushButton* Button2;

protected:
    int ShowChoice(const std::vector<std::string>& Items, int Selected) override;
};

}  // namespace rec
