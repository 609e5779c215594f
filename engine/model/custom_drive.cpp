#include "engine/model/custom_drive.h"

#include <cmath>
#include <limits>

#include "foundation/debug_box.h"
#include "foundation/format.h"
#include "foundation/translation.h"

namespace rec {

namespace {

// e^ErrorCount rounded, saturated to 64 bits.
uint64_t ErrorStep(uint32_t ErrorCount) {
    const double step = std::exp(static_cast<double>(ErrorCount));
    if (!(step < 9.0e18)) return std::numeric_limits<uint64_t>::max();
    return static_cast<uint64_t>(Round(step));
}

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

bool NotBuiltYet(const char* Operation) {
    DebugLogF(1, "%s: not available for this drive", Operation);
    return false;
}

bool TCustomDrive::FindLostData() { return NotBuiltYet("TCustomDrive.FindLostData"); }
bool TCustomDrive::WipeTreeItems(TTreeView&) { return NotBuiltYet("TCustomDrive.WipeTreeItems"); }
bool TCustomDrive::LoadFromStream(TStream&) { return NotBuiltYet("TCustomDrive.LoadFromStream"); }
bool TCustomDrive::LoadRootItems(TStream&) { return NotBuiltYet("TCustomDrive.LoadRootItems"); }
bool TCustomDrive::SaveToStream(TStream&) { return NotBuiltYet("TCustomDrive.SaveToStream"); }
bool TCustomDrive::SaveRootItems(TStream&) { return NotBuiltYet("TCustomDrive.SaveRootItems"); }

std::string TCustomDrive::GetDisplayName() const { return Name.empty() ? TranslateText("NONAME") : Name; }

void TCustomDrive::Assign(TCustomDrive* Other) {
    if (!Other || Other == this) return;
    Device = Other->Device;
    Name = Other->Name;
    Flags = Other->Flags;
    PosBootSec = Other->PosBootSec;
    PartOfs = Other->PartOfs;
    PartSectors = Other->PartSectors;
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
    Position = Position > std::numeric_limits<uint64_t>::max() - step ? std::numeric_limits<uint64_t>::max()
                                                                      : Position + step;
    return Position <= Last;
}

std::vector<TCustomDirectory*> TCustomDrive::TopFolders() const {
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
    if (step > Limit || Position > Limit - step) return false;
    Position += static_cast<uint32_t>(step);
    return true;
}

}  // namespace rec
