// What the engine uses of the main window: the lists and options it owns, the
// tree nodes of the open drive's top folders, the message pump for long loops,
// the picture index of the own file and folder pictures, and the Enabled
// switch around long operations. The main window implements this; tests use
// TMainFormDouble.
#pragma once

#include <functional>
#include <vector>

namespace rec {

// Known here by name only; each belongs to its own unit.
class TDeviceList;
class TDriveList;
class TDevice;
class TCustomDrive;
class TOptions;
class TFileSigDataBase;
class TTreeView;
class TTreeNode;

// Own picture indexes, the same in the small and the large list.
enum TOwnIcon {
    iiFile = 0,
    iiFileDeleted = 1,
    iiFileFound = 2,
    iiFolder = 3,
    iiFolderDeleted = 4,
    iiFolderFound = 5,
    iiFolderOpen = 6,
    iiFolderOpenDeleted = 7,
    iiRecycle = 8,
};

class TMainFormServices {
public:
    virtual ~TMainFormServices() = default;

    TTreeView* TreeLeft = nullptr;   // the folder tree
    TTreeView* TreeRight = nullptr;  // the content list
    TDeviceList* DeviceList = nullptr;
    TDriveList* DriveList = nullptr;
    TDevice* CurrentDevice = nullptr;
    TCustomDrive* currDrv = nullptr;  // the open drive; null when none
    TTreeNode* RootNode = nullptr;
    TTreeNode* DeletedNode = nullptr;
    TTreeNode* LostNode = nullptr;
    TTreeNode* OtherLostNode = nullptr;
    TTreeNode* SearchedNode = nullptr;
    int ViewStyle = 2;  // 1 large icons, 2 small icons
    TOptions* Options = nullptr;
    TFileSigDataBase* FileSigDB = nullptr;

    // Runs the pending window messages and returns.
    virtual void ProcessMessages() = 0;
    // The picture index to show for one of the own indexes 0 to 8.
    virtual int GetIconIndex(int Index) = 0;
    virtual bool Enabled() const = 0;
    virtual void SetEnabled(bool Value) = 0;
};

// The main window; null until it exists (and in tests that register none).
extern TMainFormServices* MainForm;

// Lets the application run its pending messages when there is a main window.
void ProcessMainFormMessages();

// Switches the main window off for the life of a long operation and on again
// at its end, also when the operation leaves by an exception.
class TMainFormDisabled {
public:
    TMainFormDisabled();
    ~TMainFormDisabled();
    TMainFormDisabled(const TMainFormDisabled&) = delete;
    TMainFormDisabled& operator=(const TMainFormDisabled&) = delete;

private:
    TMainFormServices* FForm;
};

// A main window for tests: counts the message pumps, records every Enabled
// switch and runs OnProcessMessages inside each pump (where a test clicks
// Cancel, as a user would while the loop runs).
class TMainFormDouble : public TMainFormServices {
public:
    void ProcessMessages() override;
    int GetIconIndex(int Index) override { return Index; }
    bool Enabled() const override { return FEnabled; }
    void SetEnabled(bool Value) override;

    int MessagePumps = 0;
    std::vector<bool> EnabledSwitches;
    std::function<void()> OnProcessMessages;

private:
    bool FEnabled = true;
};

}  // namespace rec
