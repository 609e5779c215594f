// The small device windows: the sector range chooser (before a scan or an
// image save), the drive information window (the geometry of a device) and
// the bad-sector table of a device. Their decisions are plain functions and
// methods, so tests call them as the handlers do.
#pragma once

#include <QDialog>
#include <QLineEdit>
#include <cstdint>
#include <string>

#include "engine/devices/device.h"

class QCheckBox;
class QGroupBox;
class QLabel;
class QPushButton;
class QSlider;
class QTreeWidget;

namespace rec {

// A byte count as the device windows show it: below 1000 MB "%f MB", else "%f GB".
std::string MegabyteText(uint64_t Bytes);
// Count sectors of SectorSize bytes, or the largest count when that overflows.
uint64_t RangeBytes(uint64_t FirstSector, uint64_t LastSector, uint32_t SectorSize);

// A decimal number as typed: digits only (no sign, blank or stray character)
// and no larger than Max.
bool ParseDecimal64(const std::string& Text, uint64_t& Value, uint64_t Max = UINT64_MAX);

// A line edit for a 64-bit sector number: Up/Down step by 1, Page Up/Down by
// 10, inside Minimum..Maximum.
class TSectorEdit : public QLineEdit {
public:
    explicit TSectorEdit(QWidget* Parent, const char* ObjectName);
    // False when the text is not a number of Minimum..Maximum.
    bool GetValue(uint64_t& Value) const;
    void SetValue(uint64_t Value);
    uint64_t Minimum = 0;
    uint64_t Maximum = UINT64_MAX;

protected:
    void keyPressEvent(QKeyEvent* Event) override;
};

class TSectorDialog : public QDialog {
public:
    TSectorDialog();
    // Set by the caller before every run.
    uint64_t DeviceSectors = 0;
    uint64_t RangeStart = 0;
    uint64_t RangeEnd = 0;
    uint16_t SectorSize = 512;
    std::string InfoText;

    // True when closed with OK (a valid range chosen).
    bool Execute();
    uint64_t GetStartSector() const;
    uint64_t GetEndSector() const;

    // The rule every value passes: both inside RangeStart..RangeEnd (and the
    // device) and Start below End.
    bool Accepts(uint64_t Start, uint64_t End) const;
    // Track-bar position of a sector and the sector of a position (a device
    // of 0 or 1 sector has every sector at position 0).
    int PositionOf(uint64_t Sector) const;
    uint64_t SectorAt(int Position) const;

    // The handlers.
    void FormActivate();
    void EditStartSecChange();
    void EditEndSecChange();
    // False when the position was refused (the bar went back).
    bool TrackBarStartSecChanging(int Position);
    bool TrackBarEndSecChanging(int Position);
    void UpdateSizeLabel();
    void OKBtnClick();

    QGroupBox* GroupBox1;
    QGroupBox* GroupBox2;
    QSlider* TrackBarStartSec;
    QSlider* TrackBarEndSec;
    TSectorEdit* EditStartSec;
    TSectorEdit* EditEndSec;
    QLabel* LabelSize;
    QLabel* LabelInfo;
    QPushButton* OKBtn;
    QPushButton* Button1;
    QPushButton* CancelBtn;

    int LastStartPos = 0;
    int LastEndPos = 50;
    uint64_t LastStartSector = 0;
    uint64_t LastEndSector = 0;

private:
    void EditChanged(TSectorEdit* Edit, QSlider* Bar, uint64_t& Last, bool IsStart);
    bool BarChanging(QSlider* Bar, int Position, int& LastPos, uint64_t& LastSector, TSectorEdit* Edit,
                     bool IsStart);
    void SetBar(QSlider* Bar, int Position);
};

class TDriveInfoDialog : public QDialog {
public:
    TDriveInfoDialog();
    // Fills the edits from Device and shows the dialog; True on OK.
    bool Execute(const TDevice& Device);
    void Fill(const TDevice& Device);
    QLineEdit* EditName;
    QLineEdit* EditCyl;
    QLineEdit* EditHeads;
    QLineEdit* EditSecPerTrk;
    QLineEdit* EditSectors;
    QLineEdit* EditBytesPerSec;
    QPushButton* OKBtn;
};

// One row of the bad-sector table as typed: both decimal, From <= To.
bool ParseBadSectorRange(const std::string& From, const std::string& To, TBadSectorRange& Range);

class TBadSecDialog : public QDialog {
public:
    TBadSecDialog();
    TDevice* Device = nullptr;
    // False without a device or on Cancel (the device unchanged).
    bool Execute();
    // Fills the window from Device.
    void Fill();
    // The OK step: the device takes the check box and the valid rows.
    void Apply();
    void Button1Click();       // Add
    void Button2Click();       // Delete
    void ElPopupButton1Click();  // Apply the edits to the focused row
    void XTreeBadSecClick();

    QLabel* LabelDrive;
    QTreeWidget* XTreeBadSec;
    QLineEdit* EditFrom;
    QLineEdit* EditTo;
    QCheckBox* CheckBoxAddBadSecAutomatically;
    QPushButton* OKBtn;
    QPushButton* Button4;
    QPushButton* Button1;
    QPushButton* Button2;
    QPushButton* ElPopupButton1;
};

}  // namespace rec
