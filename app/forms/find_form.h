// The find window: searches the open drive's folders for files and folders by
// a name mask and, with the search options open, by date, file type and size,
// and copies every hit into the drive's "Searched" folder. It runs without a
// modal loop; the main window is off while it is up.
#pragma once

#include <QDialog>
#include <cstdint>
#include <string>
#include <vector>

#include "foundation/dos_date.h"

class QCheckBox;
class QComboBox;
class QDateTimeEdit;
class QGroupBox;
class QLabel;
class QLineEdit;
class QListWidget;
class QPushButton;
class QRadioButton;
class QSpinBox;

namespace rec {

class TMainForm;
class TCustomDrive;
class TCustomItem;

// One registered file type: its description and its extensions (with the dot).
struct TFileType {
    std::string Description;
    std::vector<std::string> Extensions;
};
// The file types of the system's MIME database that have extensions, sorted
// by description.
std::vector<TFileType> GetRegisteredFileTypes();

// What a search looks for.
struct TFindCriteria {
    bool UseOptions = false;
    std::string Mask = "*";
    bool DateCheck = false;
    uint8_t DateKind = 1;  // 1 created, 2 modified, 4 last access
    TDateTime DateFrom = 0, DateTo = 0;
    bool TypeCheck = false;
    std::vector<std::string> TypeExtensions;
    bool SizeCheck = false;
    uint8_t SizeKind = 1;  // 1 minimum, 2 maximum
    uint64_t SizeLimit = 0;  // bytes
    bool CaseSensitive = false;
    // InDeleted: the walk is in the Deleted folder, where only deleted
    // folders are tested. An impossible stored date is no match.
    bool Matches(TCustomItem& Item, bool InDeleted) const;
};
// The mask typed: empty finds everything, a mask without a dot is a part of a name.
std::string NormaliseFindMask(const std::string& Text);

class TFindDialog : public QDialog {
public:
    explicit TFindDialog(TMainForm& Main);

    TCustomDrive* Drive = nullptr;
    bool Cancelled = false;
    int HitCount = 0;
    TFindCriteria Criteria;
    std::vector<TFileType> FileTypes;

    void Execute();
    // The criteria from the controls.
    void ReadCriteria();
    void StartFinding();
    // The walk's callback; False stops it.
    bool MatchItem(TCustomItem& Item, bool InDeleted);
    void ButtonCancelClick();
    void ButtonSearchOptionsClick();
    void UpdateOptionControls();
    bool UseOptions() const { return Criteria.UseOptions; }

    QLineEdit* EditName;
    QLabel* LabelScanning;
    QLabel* LabelHits;
    QListWidget* ListBoxFound;
    QPushButton* ButtonStart;
    QPushButton* ButtonCancel;
    QPushButton* ButtonSearchOptions;
    QGroupBox* GroupBox1;
    QCheckBox* CheckBoxSearchRoot;
    QCheckBox* CheckBoxSearchDeleted;
    QCheckBox* CheckBoxSearchLost;
    QCheckBox* CheckBoxDate;
    QComboBox* ComboBoxDateType;
    QRadioButton* RadioButtonDateDays;
    QSpinBox* SpinEditDateDays;
    QRadioButton* RadioButtonDateMonths;
    QSpinBox* SpinEditDateMonths;
    QRadioButton* RadioButtonDateBetween;
    QDateTimeEdit* DateTimePickerDateBetweenFrom;
    QDateTimeEdit* DateTimePickerDateBetweenTo;
    QCheckBox* CheckBoxType;
    QComboBox* ComboBoxType;
    QCheckBox* CheckBoxSize;
    QComboBox* ComboBoxSizeType;
    QSpinBox* SpinEditSize;
    QCheckBox* CheckBoxCaseSensitive;

protected:
    void closeEvent(QCloseEvent* Event) override;
    // Escape: as Cancel (the main window comes back).
    void reject() override { ButtonCancelClick(); }

private:
    void AddHit(const std::string& Name);
    TMainForm& FMain;
    std::string FBaseCaption = "Search options";
    bool FSearchDeleted = true, FSearchRoot = true, FSearchLost = true;
};

}  // namespace rec
