// The system-information dialog (hardware, software, drives, environment)
// and the item-properties dialog of one found file or folder.
#pragma once

#include <QDialog>

#include <cstdint>
#include <string>
#include <vector>

class QFormLayout;
class QLineEdit;
class QPushButton;
class QTabWidget;
class QTreeWidget;

namespace rec {

// "500.00 MB" below 1024 MB, else "2.00 GB" (thousands separated).
std::string DriveSizeText(uint64_t Bytes);
// "1920x1080, 24-bits(16777216 colors)"; 2 to the power of the depth is
// counted in 64 bits, and as a floating value beyond them.
std::string DisplayText(int Width, int Height, int Depth);

class TDialogSystemInfo : public QDialog {
public:
    explicit TDialogSystemInfo(QWidget* Parent = nullptr);
    // Empties and fills the four lists.
    void FillLists();

    QTabWidget* PageControl1;
    QTreeWidget* ListView1;  // Hardware
    QTreeWidget* ListView2;  // Software
    QTreeWidget* ListView3;  // Drives
    QTreeWidget* ListView4;  // Environment
    QPushButton* Button1;

protected:
    void showEvent(QShowEvent* Event) override;
};

// Shows the dialog modally; True when closed with OK.
bool ShowSystemInfo();

class TItemPropertiesDialog : public QDialog {
public:
    explicit TItemPropertiesDialog(QWidget* Parent = nullptr);

    std::string ItemName;
    uint64_t ItemSize = 0;
    uint32_t Cluster = 0;
    uint64_t MFTIndex = 0;
    uint64_t MFTSector = 0;
    uint64_t RawSector = 0;

    // True on OK, with every shown field read back from its edit.
    bool Execute(bool ShowCluster, bool ShowMFT, bool ShowRawSector);
    // OK closes the dialog only when every shown number is a decimal number
    // that fits its field (the cluster 32 bits, the others 64); otherwise a
    // message names the field and the dialog stays open.
    void accept() override;

    QLineEdit* EditName;
    QLineEdit* EditSize;
    QLineEdit* EditCluster;
    QLineEdit* EditMFTindex;
    QLineEdit* EditMFTsector;
    QLineEdit* EditRawSec;
    QPushButton* ButtonOK;
    QPushButton* ButtonCancel;

private:
    struct TNumberField {
        QLineEdit* Edit;
        uint64_t* Value;
        uint64_t Max;
        const char* Caption;
    };
    std::vector<TNumberField> NumberFields();
    uint64_t FCluster = 0;
    QLineEdit* AddField(const char* Label, const char* Name);
    void Show(QLineEdit* Edit, bool Visible);

    QFormLayout* FForm;
};

}  // namespace rec
