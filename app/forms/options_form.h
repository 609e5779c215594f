// The options window: every user-adjustable option on five pages, filled from
// an options object and copied back into it on OK or "Save".
#pragma once

#include <QDialog>
#include <map>
#include <string>

class QCheckBox;
class QComboBox;
class QGroupBox;
class QLineEdit;
class QPushButton;
class QSpinBox;
class QTabWidget;
class QTreeWidget;
class QLabel;

namespace rec {

class TOptions;

// The pages a caller may start on (0: the page shown last).
enum TOptionsPage { opNone = 0, opMisc = 1, opFiles = 2, opScanOptions = 3, opScanFilter = 4, opDriveAccess = 5 };

class TOptionsDialog : public QDialog {
public:
    TOptionsDialog();
    // Fills the window from Options and runs it; on OK the options take the
    // controls' values and the answer is True.
    bool ShowDialog(TOptions& Options, int StartPage = opNone);
    // Options -> controls and controls -> options.
    void Fill(const TOptions& Options);
    void TransferOptions(TOptions& Options) const;
    void ButtonSaveClick();
    void SpeedButton1Click() { SetAllAccess(true); }
    void SpeedButton2Click() { SetAllAccess(false); }
    void ButtonSelectFontClick();
    QCheckBox* Check(const char* Name) const;

    QTabWidget* PageControl1;
    QLineEdit* EditFont;
    QLabel* PanelSample;
    QLineEdit* EditDeletedChar;
    QSpinBox* SpinEditLostMaxSize;
    QSpinBox* SpinEditLostMinSize;
    QComboBox* ComboBoxFAT;
    QComboBox* ComboBoxFilesMask;
    QTreeWidget* TreeAccessibility;
    QGroupBox* GrpBoxStartOptions;
    QGroupBox* GroupBoxDriveScan;
    QPushButton* OKBtn;
    QPushButton* CancelBtn;
    QPushButton* ButtonSave;

private:
    void SetAllAccess(bool Value);
    std::map<std::string, QCheckBox*> FChecks;
    TOptions* FOptions = nullptr;
    bool FHasFAT = false;
};

}  // namespace rec
