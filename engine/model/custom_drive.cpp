/*
 * Implements what the drives of different file systems share: session records, copying a drive
 * with its folder trees, and stepping past unreadable areas. SaveToStream and LoadFromStream carry
 * the drive and its device, SaveRootItems and LoadRootItems the top folders; each pair must keep
 * the same field order. The device travels as a class name that kDeviceClasses turns back into an
 * object. ErrorStep gives both error walks their growing step.
 */
#include "engine/model/custom_drive.h"

#include <cmath>
#include <limits>

#include "engine/devices/local_device.h"
#include "engine/model/session_record.h"
#include "foundation/debug_box.h"
#include "foundation/format.h"
#include "foundation/message_box.h"
#include "foundation/translation.h"

namespace rec {

namespace {

// e^ErrorCount rounded, saturated to 64 bits.
uint64_t ErrorStep(uint32_t ErrorCount) {
    // The step grows about e-fold with each error: 1, 3, 7, 20 for counts 0 to 3. From a count of
    // 44 on it passes the limit, and the test catches that before the cast, which is undefined for
    // a double that does not fit 64 bits.
    const double step = std::exp(static_cast<double>(ErrorCount));
    if (!(step < 9.0e18)) return std::numeric_limits<uint64_t>::max();
    return static_cast<uint64_t>(Round(step));
}

// Walks with its own stack rather than by recursion, so a deep tree cannot exhaust the call stack.
void MoveToDrive(TCustomDirectory& Folder, TCustomDrive* Drive) {
    std::vector<TCustomDirectory*> todo{&Folder};
    while (!todo.empty()) {
        TCustomDirectory* d = todo.back();
        todo.pop_back();
        d->Drive = Drive;
        if (!d->Children) continue;
        for (auto& c : *d->Children) {
            c->Drive = Drive;
            if (TCustomDirectory* sub = c->AsDirectory()) todo.push_back(sub);
        }
    }
}

}  // namespace

std::string FileListHeaderLine(const char* const (&Columns)[9]) {
    return Format("%-20.20s  %10.10s     %-16.16s  %15s  %-10.10s  %-20.20s  %-16.16s  %-16.16s",
                  TranslateText(Columns[0]), TranslateText(Columns[1]), TranslateText(Columns[2]),
                  TranslateText(Columns[3]), TranslateText(Columns[4]), TranslateText(Columns[5]),
                  TranslateText(Columns[6]), TranslateText(Columns[7]));
}

bool NotBuiltYet(const char* Operation) {
    DebugLogF(1, "%s: not available for this drive", Operation);
    return false;
}

bool TCustomDrive::FindLostData() { return NotBuiltYet("TCustomDrive.FindLostData"); }
std::unique_ptr<TCustomItem> TCustomDrive::NewSessionItem(uint32_t) { return nullptr; }

namespace {

struct TDeviceClass {
    const char* Name;
    std::unique_ptr<TDevice> (*Make)();
};

// The device classes a session file may name.
const TDeviceClass kDeviceClasses[] = {
    {"TDEVICE", [] { return std::make_unique<TDevice>(); }},
    {"TLOCALDEVICE", []() -> std::unique_ptr<TDevice> { return std::make_unique<TLocalDevice>(); }},
    {"TIMAGEFILEDEVICE", []() -> std::unique_ptr<TDevice> { return std::make_unique<TImageFileDevice>(); }},
};

const char* const kRootItem = "ROOTITEM";

}  // namespace

std::string SessionDeviceClassName(const TDevice& Device) {
    std::string name = Device.ClassName();
    for (char& c : name)
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    return name;
}

std::unique_ptr<TDevice> NewSessionDevice(const std::string& ClassName) {
    for (const TDeviceClass& c : kDeviceClasses)
        if (ClassName == c.Name) return c.Make();
    return nullptr;
}

bool TCustomDrive::SaveToStream(TStream& Stream) {
    WriteSessionWide(Stream, Name);
    // A drive without a device stores an empty class name and no device record.
    WriteSessionString(Stream, Device ? SessionDeviceClassName(*Device) : std::string());
    if (Device) Device->SaveToStream(Stream);
    TRecordWriter w;
    w.U32(Flags);
    w.U64(PosBootSec);
    w.U64(PartOfs);
    w.U64(PartSectors);
    w.WriteTo(Stream);
    return true;
}

bool TCustomDrive::LoadFromStream(TStream& Stream) {
    Name = ReadSessionWide(Stream, "drive name");
    const std::string deviceClass = ReadSessionString(Stream, "device class name");
    SessionDevice.reset();
    // Device may point at the SessionDevice just destroyed, and a drive stored without a device
    // must end up with none.
    Device = nullptr;
    if (!deviceClass.empty()) {
        SessionDevice = NewSessionDevice(deviceClass);
        // Without its class the device record's length is unknown.
        if (!SessionDevice) throw EReadError("session file: unknown device class " + deviceClass);
        SessionDevice->LoadFromStream(Stream);
        Device = SessionDevice.get();
    }
    TRecordReader r(Stream);
    Flags = r.U32() | dfFromSession;
    PosBootSec = r.U64();
    PartOfs = r.U64();
    PartSectors = r.U64();
    // The image is opened only after the whole record has been read, so a failure leaves the
    // stream at the right place; the drive is kept, marked dfUnreadable, and the load still
    // succeeds.
    if (auto* image = dynamic_cast<TImageFileDevice*>(SessionDevice.get())) {
        if (!image->OpenImageFile(image->FileName)) {
            Flags |= dfUnreadable;
            MessageBox(FormatUntrusted(TranslateText("Error opening imagefile %s."), "Error opening imagefile %s.",
                                       image->FileName),
                       TranslateText("Error"), MB_OK | MB_ICONERROR);
        }
    }
    return true;
}

bool TCustomDrive::SaveRootItems(TStream& Stream) {
    const std::vector<TCustomDirectory*> top = TopFolders();
    TRecordWriter w;
    for (uint32_t i = 0; i < top.size(); ++i) {
        if (!top[i] || top[i]->ChildCount() == 0) continue;
        WriteSessionString(Stream, kRootItem);
        // Numbers start at 1 because 0 closes the list: with items only in Root and Lost the
        // stream holds 1, 3 and 0, each behind the tag.
        w.U32(i + 1);
        w.WriteTo(Stream);
        top[i]->SaveToStream(Stream);
    }
    WriteSessionString(Stream, kRootItem);
    w.U32(0);
    w.WriteTo(Stream);
    return true;
}

bool TCustomDrive::LoadRootItems(TStream& Stream) {
    const std::vector<TCustomDirectory*> top = TopFolders();
    for (TCustomDirectory* d : top)
        if (!d) return true;
    TRecordReader r(Stream);
    for (;;) {
        // Another text ends the list; a missing or cut record is a damaged file.
        if (ReadSessionString(Stream, "top folder tag") != kRootItem) return true;
        const uint32_t index = r.U32();
        if (index == 0) return true;
        if (index > top.size()) {
            // The folder record that follows has no known owner: the list ends here.
            DebugLogF(1, "TCustomDrive.LoadRootItems: top folder index %d skipped, end of the list", index);
            return true;
        }
        TCustomDirectory* folder = top[index - 1];
        // Must be set before the read: the folder asks its Drive to make each child from the
        // stored type code.
        folder->Drive = this;
        if (!folder->LoadFromStream(Stream)) return false;
    }
}

std::string TCustomDrive::GetDisplayName() const { return Name.empty() ? TranslateText("NONAME") : Name; }

void TCustomDrive::Assign(TCustomDrive* Other) {
    if (!Other || Other == this) return;
    // Only the pointer is taken over; a SessionDevice stays owned by Other.
    Device = Other->Device;
    Name = Other->Name;
    Flags = Other->Flags;
    PosBootSec = Other->PosBootSec;
    PartOfs = Other->PartOfs;
    PartSectors = Other->PartSectors;
    // To is emptied even when From is null, so a folder that Other lacks is removed here too.
    // AssignTo copies each item's Drive, which is why the clone has to be moved to this drive.
    const auto copyTop = [this](const std::unique_ptr<TCustomDirectory>& From, std::unique_ptr<TCustomDirectory>& To) {
        To.reset();
        if (!From) return;
        To = From->CloneTree(true, false);
        if (To) MoveToDrive(*To, this);
    };
    copyTop(Other->Root, Root);
    copyTop(Other->Deleted, Deleted);
    copyTop(Other->Lost, Lost);
    copyTop(Other->OtherLost, OtherLost);
    copyTop(Other->Searched, Searched);
}

bool TCustomDrive::MoveToReadableArea(uint64_t& Position, uint32_t ErrorCount, uint64_t Last) {
    const uint64_t step = ErrorStep(ErrorCount);
    // Compared against the room left, since the sum itself could wrap. Position 100 with
    // ErrorCount 3 becomes 120; it moves even when the result is false.
    Position = Position > std::numeric_limits<uint64_t>::max() - step ? std::numeric_limits<uint64_t>::max()
                                                                      : Position + step;
    return Position <= Last;
}

std::vector<TCustomDirectory*> TCustomDrive::TopFolders() const {
    // SaveRootItems stores positions in this list, so another order would load the folders of
    // existing session files into the wrong place.
    return {Root.get(), Deleted.get(), Lost.get(), OtherLost.get(), Searched.get()};
}

bool TCustomDrive::IsTopFolder(const TCustomDirectory* Folder) const {
    if (!Folder) return false;
    for (TCustomDirectory* d : TopFolders())
        if (d == Folder) return true;
    return false;
}

bool AdvancePosition32(uint32_t& Position, uint32_t Limit, uint32_t ErrorCount) {
    const uint64_t step = ErrorStep(ErrorCount);
    // Testing step against Limit first keeps the subtraction from wrapping and makes the cast
    // below exact. With Position 90 and Limit 100, ErrorCount 2 moves to 97, while 3 needs 20 and
    // leaves Position unchanged.
    if (step > Limit || Position > Limit - step) return false;
    Position += static_cast<uint32_t>(step);
    return true;
}

}  // namespace rec
