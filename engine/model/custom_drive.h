// The drive of every file system: a volume on a sector device owning its five
// top folders ("Root", "Deleted", "Lost", "Other Lost", "Searched").
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "engine/devices/device.h"
#include "engine/model/custom_item.h"

namespace rec {

class TTreeView;

class TCustomDrive {
public:
    TCustomDrive() = default;
    virtual ~TCustomDrive() = default;
    TCustomDrive(const TCustomDrive&) = delete;
    TCustomDrive& operator=(const TCustomDrive&) = delete;

    virtual std::string GetFileSystemName() { return {}; }
    virtual std::string GetFileListHeader() = 0;
    // Reads Count sectors at LBA relative to PartOfs.
    virtual bool ReadSec(uint32_t Count, void* Buffer, bool ShowDialog, uint64_t LBA) = 0;
    virtual bool MountDrive(bool Silent, bool Strict) = 0;
    // The user-started search for lost folders and files; not yet built for
    // any file system (False, logged).
    virtual bool FindLostData();
    virtual void AddDriveToTreeLeft() = 0;
    virtual void AddTreeHeaderSections(TTreeView& Tree) = 0;
    // Copies the drive fields; the top folders are copied too (each drive owns
    // its own), their items then belong to this drive.
    virtual void Assign(TCustomDrive* Other);
    // Saves the selected rows of the content list (files, folders with all
    // below them) into a folder the user chooses; True when every row was done.
    virtual bool SaveTreeItems(TTreeView& Tree);
    // Overwrites the selected rows of the content list (files, folders with
    // all below them) with 0xAA on the mounted volume and removes them, each
    // step a line of the wipe report; True when the run had no errors and was
    // not cancelled (engine/model/drive_wiping.cpp).
    virtual bool WipeTreeItems(TTreeView& Tree);
    // The drive record of session files from Name on (the file systems append
    // their own fields). LoadFromStream makes the device of the stored class
    // (kept in SessionDevice) and opens an image file again; a short or
    // inconsistent record raises EReadError, a failed write EWriteError.
    virtual bool LoadFromStream(TStream& Stream);
    // The top folders' records up to the closing "ROOTITEM" 0; read only when
    // the drive has all five top folders. False when a folder record ended early.
    virtual bool LoadRootItems(TStream& Stream);
    virtual bool SaveToStream(TStream& Stream);
    virtual bool SaveRootItems(TStream& Stream);
    virtual void CreateRootItems() = 0;
    // A new item of this drive's kind for a child type code of a session
    // file; null for a code the drive does not know.
    virtual std::unique_ptr<TCustomItem> NewSessionItem(uint32_t Code);

    std::string GetDisplayName() const;

    // Saving (the run's state is SaveContext, engine/model/save_target.h).
    // The folder proposed as target; made when it does not exist.
    std::string GetDefaultSavePath();
    // Asks for a target folder until one is acceptable (not on this drive's
    // device, enough free space) or the user cancels; the folder is then
    // DirSelectDialog's directory and SaveContext.TargetRoot.
    bool SelectSaveDirectory(TCustomItem* Item, uint64_t RequiredBytes);
    // False stops the run; a skipped or (after consent) failed file is True.
    bool SaveFile(TCustomFile& File, const std::string& TargetDir);
    // 0 stops the run.
    int SaveDirectory(TCustomDirectory& Folder, const std::string& TargetDir);
    // Saves one file into TargetDir and, when it was saved, opens it (a mail
    // store with the mail reader). True when it was saved.
    bool SaveAndExecute(TCustomFile& File, const std::string& TargetDir);
    // Save and view: SaveAndExecute into the run's private temporary folder,
    // following FAT copy 1; the saved file's path, "" when it was not saved.
    std::string SaveAndView(TCustomFile& File);
    // After a read error: Position moves on by e^ErrorCount (rounded); True
    // while Position is not above Last.
    bool MoveToReadableArea(uint64_t& Position, uint32_t ErrorCount, uint64_t Last);
    // Wiping inside a run of WipeTreeItems: 0 done (or cancelled), 2 an error.
    int WipeFile(TCustomFile& File);
    int WipeDirectory(TCustomDirectory& Folder);
    // The five top folders in their order (null where unset).
    std::vector<TCustomDirectory*> TopFolders() const;
    bool IsTopFolder(const TCustomDirectory* Folder) const;

    TDevice* Device = nullptr;  // not owned
    std::string Name;
    uint32_t Flags = 0;
    uint64_t PosBootSec = 0;
    uint64_t PartOfs = 0;
    uint64_t PartSectors = 0;
    std::unique_ptr<TCustomDirectory> Root, Deleted, Lost, OtherLost, Searched;
    uint32_t ErasedFiles = 0, ErasedFolders = 0;
    std::vector<uint8_t> WipeBuffer;  // the overwrite buffer of a wipe run (WipeBufferSize bytes of 0xAA)
    // The device read with the drive's session record, until the drive list
    // hands it to the device list (or frees it for a present device).
    std::unique_ptr<TDevice> SessionDevice;
};

// The class name of a device in session files ("TIMAGEFILEDEVICE"), and a new
// device for such a name (null for a name not in the table).
std::string SessionDeviceClassName(const TDevice& Device);
std::unique_ptr<TDevice> NewSessionDevice(const std::string& ClassName);

// Step of a walk after a read error, 32-bit: Position advances by
// e^ErrorCount (rounded) when it stays within Limit.
bool AdvancePosition32(uint32_t& Position, uint32_t Limit, uint32_t ErrorCount);

// The text file list's header line of the first eight of Columns (the
// content-list captions), each translated.
std::string FileListHeaderLine(const char* const (&Columns)[9]);

// Log line and False for the operations a drive or item kind does not offer yet.
bool NotBuiltYet(const char* Operation);

}  // namespace rec
