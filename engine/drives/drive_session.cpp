// The session file of the drive list: a header, a table of the drives' record
// positions, then each drive's record and its top folders' records.
#include <vector>

#include "engine/cdfs/cdfs_drive.h"
#include "engine/devices/device_list.h"
#include "engine/devices/local_device.h"
#include "engine/dialogs/main_form_services.h"
#include "engine/dialogs/status_dialog.h"
#include "engine/drives/drive_list.h"
#include "engine/fat/fat_drive.h"
#include "engine/model/session_record.h"
#include "engine/ntfs/ntfs_drive.h"
#include "engine/raw/raw_drive.h"
#include "foundation/debug_box.h"
#include "foundation/format.h"
#include "foundation/message_box.h"
#include "foundation/translation.h"

namespace rec {

namespace {

// Ties the name stored in a session file to a drive type. Saving goes from object to name through
// Is, loading goes from name to object through Make, so a new drive class needs one row with both.
struct TDriveClass {
    // Written to the file as it stands and compared with case. If a name changes here, drives
    // saved under the old one are skipped on loading.
    const char* Name;
    // Null for the kinds this program cannot load yet.
    std::unique_ptr<TCustomDrive> (*Make)();
    // The dynamic_cast tests also accept derived classes, so the first matching row decides. A
    // derived class needs its row before that of its base.
    bool (*Is)(const TCustomDrive&);
};

// The drive classes a session file may name.
const TDriveClass kDriveClasses[] = {
    {"TFATDRIVE", []() -> std::unique_ptr<TCustomDrive> { return std::make_unique<TFATdrive>(); },
     [](const TCustomDrive& D) { return dynamic_cast<const TFATdrive*>(&D) != nullptr; }},
    {"TNTFSDRIVE", []() -> std::unique_ptr<TCustomDrive> { return std::make_unique<TNTFSdrive>(); },
     [](const TCustomDrive& D) { return dynamic_cast<const TNTFSdrive*>(&D) != nullptr; }},
    {"TCDFSDRIVE", []() -> std::unique_ptr<TCustomDrive> { return std::make_unique<TCDFSDrive>(); },
     [](const TCustomDrive& D) { return dynamic_cast<const TCDFSDrive*>(&D) != nullptr; }},
    {"TRAWDRIVE", []() -> std::unique_ptr<TCustomDrive> { return std::make_unique<TRawdrive>(); },
     [](const TCustomDrive& D) { return dynamic_cast<const TRawdrive*>(&D) != nullptr; }},
};

// Null for a drive of none of the listed classes; SaveToStream then leaves that drive out of both
// the count and the table.
const TDriveClass* ClassOf(const TCustomDrive& Drive) {
    for (const TDriveClass& c : kDriveClasses)
        if (c.Is && c.Is(Drive)) return &c;
    return nullptr;
}

const TDriveClass* ClassNamed(const std::string& Name) {
    for (const TDriveClass& c : kDriveClasses)
        if (Name == c.Name) return &c;
    return nullptr;
}

// Bytes of one drive-table entry.
constexpr uint64_t TableEntryBytes = 16;

// The progress window of a session run, when one is wanted.
TStatusDialog* StartProgress(bool ShowProgress, const char* Title, const char* Text, uint64_t Total) {
    // Null when no progress is wanted and also when there is no dialog; StepProgress and the final
    // Close both allow for that.
    TStatusDialog* dialog = ShowProgress ? StatusDialog : nullptr;
    if (!dialog) return nullptr;
    dialog->Start(TranslateText(Title), Text, "Please wait...", "", "", true, true, false);
    dialog->Total = Total;
    dialog->Step = 1;
    dialog->UpdateInterval = 500;
    dialog->Show();
    return dialog;
}

// One step; True when the user cancelled.
bool StepProgress(TStatusDialog* Dialog) {
    // Without a window nobody can cancel, so the run goes on to its end.
    if (!Dialog) return false;
    Dialog->StepIt();
    if (Dialog->NeedsRefresh()) ProcessMainFormMessages();
    return Dialog->Cancelled != 0;
}

}  // namespace

// The positions are known only once the records are written, so a zeroed table is written first
// and each entry is filled in after its drive. With 3 drives the table takes 48 bytes and the
// second drive's entry starts 16 bytes into it.
bool TDriveList::SaveToStream(TStream& Stream, bool ShowProgress) {
    // Gathered before anything is written, because the count in the header has to equal the number
    // of table entries.
    std::vector<std::pair<TCustomDrive*, const TDriveClass*>> drives;
    for (const auto& d : FItems)
        if (const TDriveClass* c = ClassOf(*d)) drives.emplace_back(d.get(), c);
    TStatusDialog* dialog = StartProgress(ShowProgress, "Save BRAMBLEDRIVE session", "&Save session", drives.size());
    bool result = true;
    try {
        TRecordWriter w;
        w.U32(DriveListMagic);
        w.U32(static_cast<uint32_t>(drives.size()));
        w.WriteTo(Stream);
        const int64_t table = Stream.Position();
        // Entries not reached after a cancel or an error stay zero. LoadFromStream stops at such
        // an entry, since position 0 lies before the end of the table.
        const std::vector<uint8_t> zeros(drives.size() * TableEntryBytes, 0);
        Stream.WriteBuffer(zeros.data(), static_cast<int64_t>(zeros.size()));
        for (size_t i = 0; i < drives.size(); ++i) {
            const int64_t drivePos = Stream.Position();
            w.U32(DriveRecordMagic);
            w.WriteTo(Stream);
            WriteSessionString(Stream, drives[i].second->Name);
            drives[i].first->SaveToStream(Stream);
            // The second position splits the drive's own record from its folders, which lets
            // LoadDrive mount the drive between reading the two.
            const int64_t rootPos = Stream.Position();
            drives[i].first->SaveRootItems(Stream);
            // Filling in the table entry moves the stream back; without returning to this position
            // the next drive would overwrite the records just written.
            const int64_t end = Stream.Position();
            Stream.SetPosition(table + static_cast<int64_t>(i * TableEntryBytes));
            w.U64(static_cast<uint64_t>(drivePos));
            w.U64(static_cast<uint64_t>(rootPos));
            w.WriteTo(Stream);
            Stream.SetPosition(end);
            // Asked only after the entry is filled in, so the drives written before a cancel can
            // still be loaded.
            if (StepProgress(dialog)) {
                DebugLog("TDriveList.SaveToStream: cancelled by the user", 1);
                result = false;
                break;
            }
        }
        Stream.Flush();
    } catch (const std::exception& e) {
        DebugLogF(1, "TDriveList.SaveToStream: %s", e.what());
        result = false;
    }
    if (dialog) dialog->Close();
    return result;
}

// Ends in one of three ways: the drive shares or brings an image file device, takes a matching
// device of this machine, or has no device and carries dfDeviceMissing. LoadDrive reads that flag
// to choose between mounting and asking the user.
void TDriveList::AttachDevice(TCustomDrive& Drive, TDeviceList& Devices) {
    // Ownership moves here, so the device from the record is destroyed on return unless it is
    // handed to Devices below.
    std::unique_ptr<TDevice> loaded = std::move(Drive.SessionDevice);
    Drive.Device = nullptr;
    // An image file that cannot be opened now (flag 0x40) is no device either:
    // the drive keeps its folders and waits to be assigned.
    if (!loaded || (Drive.Flags & dfUnreadable)) {
        Drive.Flags |= dfDeviceMissing;
        return;
    }
    // An image file by its class: a record of another class is always matched
    // against the present devices, whatever its flags say.
    if (const auto* image = dynamic_cast<const TImageFileDevice*>(loaded.get())) {
        // Drives on one image file share one device.
        for (int i = 0; i < Devices.Count(); ++i) {
            // The sector size counts as well as the name: one file used with 512 and with 2048
            // bytes per sector gives two devices.
            const auto* other = dynamic_cast<const TImageFileDevice*>(Devices.Items(i));
            if (other && other->FileName == image->FileName && other->BytesPerSec == image->BytesPerSec) {
                Drive.Device = Devices.Items(i);
                return;
            }
        }
        Drive.Device = Devices.Add(std::move(loaded));
        return;
    }
    // The loaded device serves only as a description to search by; the drive never points to it.
    TDevice* present = Devices.FindMatching(*loaded);
    if (!present) {
        // No device of this machine stands in for it: the drive reads nothing.
        Drive.Flags |= dfDeviceMissing;
        return;
    }
    // The bad sectors noted in the session replace those of the present device, so its other
    // drives see them too.
    present->BadSectors = loaded->BadSectors;
    Drive.Device = present;
}

// Stop ends the whole load, while a drive of an unknown class costs only itself. Exceptions from
// reading pass through to LoadFromStream.
bool TDriveList::LoadDrive(TStream& Stream, uint64_t DrivePos, uint64_t RootPos, TDeviceList& Devices, bool& Stop) {
    Stream.SetPosition(static_cast<int64_t>(DrivePos));
    TRecordReader r(Stream);
    if (r.U32() != DriveRecordMagic) {
        DebugLogF(1, "TDriveList.LoadFromStream: no drive record at position %d", DrivePos);
        Stop = true;
        return false;
    }
    const std::string className = ReadSessionString(Stream, "drive class name");
    const TDriveClass* kind = ClassNamed(className);
    if (!kind || !kind->Make) {
        DebugLogF(1, "TDriveList.LoadFromStream: drive class %s %s, drive skipped", className,
                  kind ? "is not supported yet" : "is unknown");
        return true;
    }
    std::unique_ptr<TCustomDrive> drive = kind->Make();
    // The record has to be read before AttachDevice, which takes the SessionDevice and tests the
    // Flags of the drive.
    drive->LoadFromStream(Stream);
    AttachDevice(*drive, Devices);
    if (drive->Flags & dfDeviceMissing) {
        const char* text = "Drive %s could not be assigned to a system device. Please assign the drive manually.";
        MessageBox(FormatUntrusted(TranslateText(text), text, drive->GetDisplayName()), TranslateText("Error"),
                   MB_OK | MB_ICONERROR);
        drive->CreateRootItems();
    } else {
        drive->MountDrive(true, false);
        // A drive that does not mount now still shows the folders it held.
        drive->CreateRootItems();
    }
    // Taken from the table because neither the record just read nor the mounting has to leave the
    // stream at the folders.
    Stream.SetPosition(static_cast<int64_t>(RootPos));
    // Folders that end early are only logged; the drive joins the list with those that were read.
    if (!drive->LoadRootItems(Stream))
        DebugLogF(1, "TDriveList.LoadFromStream: the folders of drive %s end early", drive->GetDisplayName());
    // Added last, so a drive whose loading throws never enters the list.
    Add(std::move(drive));
    return true;
}

bool TDriveList::LoadFromStream(TStream& Stream, bool ShowProgress, TDeviceList* Devices) {
    TDeviceList* devices = Devices ? Devices : (MainForm ? MainForm->DeviceList : nullptr);
    if (!devices) {
        DebugLog("TDriveList.LoadFromStream: no device list", 1);
        return false;
    }
    TStatusDialog* dialog = nullptr;
    bool result = true;
    try {
        TRecordReader r(Stream);
        const uint32_t header = r.U32();
        // Checked before Clear, so a file of another kind leaves the present list untouched.
        if (header != DriveListMagic) {
            DebugLogTimeF(1, "TDriveList.LoadFromStream: Bad driveListheader %x, exiting", header);
            MessageBox(TranslateText("The drive list header of this session file is wrong. You can only load sessions "
                                     "saved with Brambledrive build >=3.3.0.78."),
                       TranslateText("Error"), MB_OK | MB_ICONERROR);
            return false;
        }
        const uint32_t count = r.U32();
        // Dividing the bytes left avoids multiplying an unchecked count. With 100 bytes left 6
        // entries fit, and a count of 7 is refused.
        if (count > r.Remaining() / TableEntryBytes)
            throw EReadError(Format("session file: %d drives do not fit the %d bytes left", count, r.Remaining()));
        // From here on the former drives are gone, even if the load fails later.
        Clear();
        dialog = StartProgress(ShowProgress, "Load BRAMBLEDRIVE session", "&Load session", count);
        const uint64_t table = static_cast<uint64_t>(Stream.Position());
        const uint64_t size = static_cast<uint64_t>(Stream.Size());
        // Drive records follow the table in order: each entry lies behind the one before.
        uint64_t next = table + uint64_t{count} * TableEntryBytes;
        for (uint32_t i = 0; i < count; ++i) {
            // LoadDrive leaves the stream somewhere in the records, so each entry is sought anew.
            Stream.SetPosition(static_cast<int64_t>(table + uint64_t{i} * TableEntryBytes));
            const uint64_t drivePos = r.U64();
            const uint64_t rootPos = r.U64();
            // Both positions are compared unsigned against the stream size before LoadDrive casts
            // them to signed. With the table at 8 and 2 drives the first record may start at 40 at
            // the earliest.
            if (drivePos < next || rootPos <= drivePos || rootPos >= size) {
                DebugLogF(1, "TDriveList.LoadFromStream: drive %d has no record (positions %d, %d)", i, drivePos,
                          rootPos);
                result = false;
                break;
            }
            next = rootPos + 1;
            bool stop = false;
            LoadDrive(Stream, drivePos, rootPos, *devices, stop);
            if (stop) {
                result = false;
                break;
            }
            // A cancel keeps the drives loaded so far and still returns true, whereas SaveToStream
            // returns false.
            if (StepProgress(dialog)) break;
        }
    } catch (const std::exception& e) {
        DebugLogF(1, "TDriveList.LoadFromStream: %s", e.what());
        MessageBox(FormatUntrusted(TranslateText("The session file could not be read: %s"),
                                   "The session file could not be read: %s", e.what()),
                   TranslateText("Error"), MB_OK | MB_ICONERROR);
        result = false;
    }
    // Reached after an exception too, which is why the dialog is declared outside the try block.
    if (dialog) dialog->Close();
    return result;
}

}  // namespace rec
