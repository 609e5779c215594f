#include "engine/fat/fat_file.h"

#include <algorithm>
#include <cstring>

#include "engine/devices/device.h"
#include "engine/fat/fat_drive.h"
#include "engine/fat/fat_items.h"
#include "foundation/debug_box.h"
#include "foundation/translation.h"

namespace rec {

TFATdrive* TFATFile::FATDrive() const { return dynamic_cast<TFATdrive*>(Drive); }

std::string TFATFile::GetName() const { return TFATAnalyser::ApplyDeletedChar(FName); }

void TFATFile::AssignTo(TCustomItem& Target) {
    TCustomFile::AssignTo(Target);
    if (auto* t = dynamic_cast<TFATFile*>(&Target)) {
        t->Attributes = Attributes;
        t->FirstCluster = FirstCluster;
        t->WriteTime = WriteTime;
        t->WriteDate = WriteDate;
        t->Size = Size;
    }
}

bool TFATFile::Rename(const std::string& NewName) {
    SetName(NewName);
    return true;
}

std::unique_ptr<TStream> TFATFile::CreateStream(bool) {
    NotBuiltYet("TFATFile.CreateStream");
    return nullptr;
}

bool TFATFile::SaveTo(const std::string&) { return NotBuiltYet("TFATFile.SaveTo"); }

std::string TFATFile::GetFileListLine() {
    const std::string condition = IsDeleted() ? ConditionText(Condition) : std::string();
    return ItemListLine(*this, "%-20.20s  %10s KB  %-16.16s  %15u  %-10.10s  %-20.20s  %-16.16s  %-16.16s",
                        Format("%u", (Size + 1023) / 1024), FirstCluster, condition);
}

void TFATFile::UpdateTreeItem(TTreeNode& Row) {
    try {
        if (Condition == cndUnknown) ComputeCondition();
        const std::string condition =
            (Condition == cndGood || Condition == cndPoor || Condition == cndFair || Condition == cndUnknown)
                ? ConditionText(Condition)
                : Row.Cell(4);
        FillItemRow(*this, Row, Format("%u", Size), Format("%u", FirstCluster), condition);
    } catch (const std::exception& e) {
        DebugLogF(1, "TFatFile.UpdateTreeItem: EXCEPTION occured %s at address: %p", e.what(),
                  static_cast<const void*>(__builtin_return_address(0)));
    }
}

bool TFATFile::ChainInit(TChainState& State) const {
    if (!FATDrive()) return false;
    State.First = State.Current = FirstCluster;
    State.Position = 0;
    State.Size = static_cast<uint32_t>(Size);
    return true;
}

bool TFATFile::ChainRead(TChainState& State, uint32_t Count, uint32_t& Got, uint8_t FATNo, uint8_t* Buffer) {
    Got = 0;
    TFATdrive* D = FATDrive();
    if (!D || !D->Device) return false;
    if (State.Position >= State.Size) return State.Position == State.Size;
    const uint32_t bps = D->Device->BytesPerSec;
    const uint32_t spc = D->Boot.BPB_SecPerClus();
    if (bps == 0 || spc == 0 || D->PartSectors == 0) return false;
    if (!D->IsValidCluster(State.Current)) {
        DebugLogF(3, "TFATFile.ChainRead: cluster %d of %s lies outside the drive", State.Current, GetName());
        return false;
    }
    Count = std::min(Count, State.Size - State.Position);
    uint32_t secInClus = (State.Position / bps) % spc;
    uint32_t ofs = State.Position % bps;
    const bool followFAT = !IsDeleted();
    while (Count > 0) {
        const uint32_t piece = std::min(bps - ofs, Count);
        const uint64_t sector = std::min(D->ClusterToSector(State.Current) + secInClus, D->PartSectors - 1);
        const uint8_t* data = D->ReadDataSector(sector);
        if (!data) {
            DebugLogF(1, "TFATFile.ChainRead: sector %d of %s could not be read", sector, GetName());
            return false;
        }
        std::memcpy(Buffer + Got, data + ofs, piece);
        State.Position += piece;
        Got += piece;
        Count -= piece;
        if (ofs + piece < bps) {
            ofs += piece;
            continue;
        }
        ofs = 0;
        if (++secInClus < spc) continue;
        secInClus = 0;
        if (!D->IsEndOfChain(State.Current)) {
            const uint32_t next = D->NextClusterInFAT(State.Current, FATNo, followFAT);
            if (D->IsValidCluster(next)) State.Current = next;
        }
    }
    return true;
}

bool TFATFile::ChainSeek(TChainState& State, uint32_t NewPosition, uint8_t FATNo) {
    TFATdrive* D = FATDrive();
    if (!D || State.First == 0 || NewPosition >= State.Size || D->BytePerClus == 0) return false;
    uint32_t c = State.First;
    for (uint32_t steps = NewPosition / D->BytePerClus; steps > 0; --steps) {
        if (!D->IsValidCluster(c)) return false;
        c = FATNo == 0 ? c + 1 : D->GetFAT(c, FATNo - 1u);
        if (TFATAnalyser::ClassifyEntry(D->FATtype, c) == ecEnd && steps > 1) return false;
    }
    if (!D->IsValidCluster(c)) return false;
    State.Current = c;
    State.Position = NewPosition;
    return true;
}

bool TFATFile::CheckChain(uint8_t& FATNo, uint32_t& Percent) {
    FATNo = 0;
    Percent = 0;
    TFATdrive* D = FATDrive();
    if (!D || D->BytePerClus == 0) return false;
    const uint32_t copies = D->Boot.BPB_NumFATs();
    if (copies == 0) return false;
    uint64_t n = (Size + D->BytePerClus - 1) / D->BytePerClus;
    if (uint64_t{FirstCluster} + 1 < D->CountOfClusters) n = std::min<uint64_t>(n, D->CountOfClusters - FirstCluster + 1);
    uint64_t best = 0;
    const auto rate = [&](uint64_t count) {
        if (count > best) {
            best = count;
            Percent = static_cast<uint32_t>(Round(static_cast<double>(count) * 100.0 / static_cast<double>(n)));
        }
    };
    if (!IsDeleted()) {
        for (uint32_t k = 1; k <= copies; ++k) {
            uint32_t c = FirstCluster;
            uint64_t count = 0;
            while (count < n) {
                const uint8_t cls = TFATAnalyser::ClassifyEntry(D->FATtype, c);
                if (cls == ecFree || cls == ecEnd || !D->IsValidCluster(c)) break;
                c = D->GetFAT(c, k - 1);
                ++count;
            }
            rate(count);
            if (count == n) {
                FATNo = static_cast<uint8_t>(k);
                return true;
            }
        }
    }
    for (uint32_t k = 1; k <= copies; ++k) {
        uint32_t c = FirstCluster;
        uint64_t count = 0;
        while (count < n && D->IsValidCluster(c) && D->GetFAT(c, k - 1) == 0) {
            ++c;
            ++count;
        }
        rate(count);
        if (count == n) {
            FATNo = 0;
            return true;
        }
    }
    return false;
}

void TFATFile::ComputeCondition() {
    uint8_t fatNo = 0;
    uint32_t percent = 0;
    const bool ok = CheckChain(fatNo, percent);
    const bool lost = (Flags & ifLost) != 0;
    if (ok)
        Condition = (lost && fatNo >= 1) ? cndFair : cndGood;
    else
        Condition = (lost && percent >= 71) ? cndFair : cndPoor;
}

}  // namespace rec
