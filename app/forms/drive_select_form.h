// The drive selection window: the logical drives and the devices of the main
// window's lists, a description of the one selected, scans of a device for
// lost drives, image files (made from a drive or device, opened as a device),
// scan sessions, a rescan of the machine, the bad-sector table and the
// options. OK hands the chosen drive to the main window, which opens it. The
// window is shown without a modal loop; the main window is off while it is up.
#pragma once

#include <QDialog>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "app/views/branding_resources.h"

class QAction;
class QLabel;
class QMenu;
class QMenuBar;
class QPlainTextEdit;
class QPushButton;
class QTabWidget;
class QTreeWidget;
class QTreeWidgetItem;
class QWidget;

namespace rec {

class TMainForm;
class TCustomDrive;
class TDevice;
class TSectorDialog;
class TBadSecDialog;

// The drive picture of a device type, and of a drive by its flags.
int DeviceImageIndex(uint8_t DeviceType);
int DriveImageIndex(uint8_t DeviceType, uint32_t Flags);

// Whether the list shows a device or drive: the view (local or image drives),
// the removable-only rules of the edition, and for drives the lost/rebuilt
// options.
struct TDriveListFilter {
    bool ImageView = false;
    bool OnlyRemovable = false;  // onlyremovabledrives, or U3 with u3onlyremovabledrives
    bool ShowLostDrives = true;
    bool ShowRebuiltDrives = true;
    bool ShowsDevice(const TDevice& Device) const;
    bool ShowsDrive(const TCustomDrive& Drive) const;
};

// The description lines of a drive and of a device.
std::vector<std::string> DriveInfoLines(TCustomDrive& Drive, bool WithCounts);
std::vector<std::string> DeviceInfoLines(const TDevice& Device);
// The status text of a drive; empty for a plain drive (the notice applies).
std::string DriveStatusText(TCustomDrive& Drive);

// Asks for an image file to open as a device; False when none was chosen.
bool AskImageFileName(std::string& FileName);
// The sectors a scan or image of Drive (null: the whole device) covers,
// inside the device whatever the drive's fields say (0..0 for an empty device).
void DriveSectorRange(const TCustomDrive* Drive, const TDevice& Device, uint64_t& First, uint64_t& Last);

// The image target Target lies on the device being imaged (its node, one of
// its partitions, or its whole disk).
bool ImageTargetOnDevice(TDevice& Device, const std::string& Target);

class TDriveDlg : public QDialog {
public:
    explicit TDriveDlg(TMainForm& Main);
    ~TDriveDlg() override;

    // ---- interfaces
    void Execute(bool AShowFindPanel);
    TCustomDrive* SelectedDrive = nullptr;
    bool ShowFindPanel = true;
    bool Activated = false;
    // The sector range chooser and the bad-sector table (own ones unless set).
    TSectorDialog* SectorDialog;
    TBadSecDialog* BadSecDialog;
    // The options dialog (page), True on OK; the options command only logs without it.
    std::function<bool(int Page)> ExecuteOptionsDialog;
    // The wizard's scan buttons follow the selection: (physical page, something selected).
    std::function<void(bool Physical, bool State)> WizardButtons;
    // Called once when the window next closes (Cancel, or OK that opens a drive).
    std::function<void()> WhenClosed;

    // ---- operations
    void FormCreate();
    void FormActivate();
    void FillDriveTrees();
    void UpdateSelection();
    void ShowDriveInfo();
    void ScanForLostDrives(bool ShowRange, bool Quick);
    void AdjustWidth();
    void ClearInfo();
    // Empties both lists (before the drives and devices they name go).
    void ClearTrees();
    void CloseDialog();
    void ApplyHelpVisibility();
    bool LogicalPage() const;
    // The selection: the drive (logical page) and the device of either page.
    TCustomDrive* CurrentDrive() const;
    TDevice* CurrentDevice() const;
    // Writes First..Last of Device into FileName after the checks (not on the
    // device itself, enough free space); False with the message shown.
    bool SaveImage(TDevice& Device, uint64_t First, uint64_t Last, const std::string& FileName);
    bool SaveSession(const std::string& FileName);
    bool LoadSession(const std::string& FileName);

    // ---- handlers
    void ButtonOKClick();
    void ButtonCancelClick() { CloseDialog(); }
    void ButtonHelpClick();
    void MenuOpenImagefileClick();
    void MenuSaveImagefileClick();
    void MenuLoadSessionClick();
    void MenuSaveSessionClick();
    void MenuBadSecClick();
    void MenuRescanClick();
    void MenuViewLocaldrivesClick();
    void MenuViewImagedrivesClick();
    void MenuOptionsClick();

    // ---- widgets
    QPushButton* ButtonOK;
    QPushButton* ButtonCancel;
    QPushButton* ButtonHelp;
    QPushButton* ButtonScanOptions;
    QPushButton* ButtonQuickScan;
    QPushButton* ButtonFullScan;
    QTabWidget* PageControl1;
    QWidget* TabsheetLogicalDrv;
    QWidget* TabSheetPhysicalDrv;
    QTreeWidget* TreeLog;
    QTreeWidget* TreePhys;
    QLabel* LabelDriveInfo;
    QPlainTextEdit* Memo1;
    QLabel* Labelstatus;
    QLabel* Image1;
    QLabel* Image2;
    QLabel* Image3;
    QWidget* LeftPanel;
    QWidget* PanelFindingDrives;
    QMenuBar* MainMenu1;
    QMenu* MenuDrive;
    QMenu* MenuView;
    QMenu* MenuTools;
    QMenu* MenuOptionsTop;
    QMenu* MenuHelpTop;
    QAction* MenuOpenImagefile;
    QAction* MenuSaveImagefile;
    QAction* MenuLoadSession;
    QAction* MenuSaveSession;
    QAction* MenuBadSec;
    QAction* MenuRescan;
    QAction* MenuViewLocaldrives;
    QAction* MenuViewImagedrives;
    QAction* MenuQuickscan;
    QAction* MenuFullscanfindformat;
    QAction* MenuOptions;
    QAction* MenuHelp;

protected:
    void showEvent(QShowEvent* Event) override;
    void closeEvent(QCloseEvent* Event) override;
    // Escape: as Cancel (the main window comes back).
    void reject() override { CloseDialog(); }

private:
    TMainForm& FMain;
    bool FFindLostDrives = false;
    TImageList FDriveImages;  // the trees' pictures, by drive image index
    void ShowLines(const std::vector<std::string>& Lines);
    void SetScanCommands(bool Quick, bool Full);
    void ShowAgain();
    void CallWhenClosed();
    // The scan of Device (or of Drive on it) that ScanForLostDrives runs on the selection.
    void ScanDevice(TCustomDrive* Drive, TDevice* Device, bool ShowRange, bool Quick);
    // The sector dialog over Device from First..Last; True with the chosen range on OK.
    bool AskSectorRange(const TDevice& Device, uint64_t& First, uint64_t& Last, const char* Info);
};

}  // namespace rec
