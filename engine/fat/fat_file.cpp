/*
 * Saves and streams files of a FAT volume by walking their cluster chains, and rates how well a
 * file's clusters still hold together. A TChainState carries each walk: ChainStart sets its first
 * cluster and readable size, ChainRead copies bytes and moves it on, ChainSeek places it anew.
 * CheckChain picks the FAT copy (from 1, or 0 for consecutive clusters) behind SaveSize, the
 * streams and the condition, while SaveTo takes its copy from SaveContext. SaveTo hands
 * SaveToUsingCluster one or more start clusters, which lie 65536 apart when the upper half of the
 * number may be lost.
 */
#include "engine/fat/fat_file.h"

#include <algorithm>
#include <climits>
#include <cstdint>
#include <cstring>

#include "engine/devices/device.h"
#include "engine/devices/device_services.h"
#include "engine/dialogs/fat_select_dialog.h"
#include "engine/dialogs/main_form_services.h"
#include "engine/dialogs/status_dialog.h"
#include "engine/model/save_target.h"
#include "engine/raw/file_sig_database.h"
#include "engine/fat/fat_drive.h"
#include "engine/fat/fat_items.h"
#include "foundation/debug_box.h"
#include "foundation/format.h"
#include "foundation/message_box.h"
#include "foundation/path_helpers.h"
#include "foundation/shell_helpers.h"
#include "foundation/translation.h"

namespace rec {

// Null when the item has no drive or one of another kind; the methods below test for that before
// they use the drive.
TFATdrive* TFATFile::FATDrive() const { return dynamic_cast<TFATdrive*>(Drive); }

// The deleted-name marker is resolved on each read, so FName keeps the name as it was stored.
std::string TFATFile::GetName() const { return TFATAnalyser::ApplyDeletedChar(FName); }

// The FAT fields are copied only into another FAT file; a target of a different type gets just
// what the base class assigns.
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

// ---- Saving and streams

namespace {

// English serves as the key for the translation and is also passed along with the result. Its
// placeholders must stand in the order device, cluster, size. Without a drive or device the name
// is left empty.
std::string SourceMessage(const char* English, const TFATFile& F, uint32_t Cluster) {
    const std::string dev = F.Drive && F.Drive->Device ? F.Drive->Device->Name : std::string();
    return FormatUntrusted(TranslateText(English), English, dev, Cluster, F.Size);
}

// A question of the save path; suppressed questions count as Yes.
bool AskYes(const std::string& Text) {
    if (SaveContext.IgnoreErrors) return true;
    const int answer = MessageBox(Text, "", MB_YESNO | MB_ICONQUESTION);
    if (SaveContext.StatusDialog) SaveContext.StatusDialog->PauseTimeEstimate();
    return answer == IDYES;
}

bool MatchesSignature(const uint8_t* Data, uint32_t Count) {
    TFileSigDataBase* db = MainForm ? MainForm->FileSigDB : nullptr;
    int32_t size = 0;
    // Count is tested because a chain read of an empty chain succeeds with 0 bytes, which must not
    // count as a match.
    return db && Count > 0 && db->FindSignature(Data, Count, size) != nullptr;
}

}  // namespace

// Windows clears the upper 16 bits of the start cluster when it deletes a file on FAT32, so the
// entry keeps only the lower half. Guessing the rest makes sense only if the number fits 16 bits,
// the volume has clusters beyond 65535 and there is data to find.
bool TFATFile::ClusterTrialsApply(bool Option) const {
    const TFATdrive* D = FATDrive();
    return D && IsDeleted() && IsWinNT() && FirstCluster <= 65535 && D->CountOfClusters > 65535 && Size > 0 && Option;
}

// Finds the largest upper half, at most 255, that still keeps the start cluster within
// CountOfClusters. With 200000 clusters and a lower half of 5, 196613 (3 * 65536 + 5) fits and
// 262149 does not, so the result is 3.
uint32_t TFATFile::ClusterCombinations() const {
    const TFATdrive* D = FATDrive();
    if (!D) return 0;
    const uint32_t low = FirstCluster & 0xFFFF;
    uint32_t h = 0;
    while (h < 255 && ((uint64_t{h + 1} << 16) | low) <= D->CountOfClusters) ++h;
    return h;
}

// Tries each upper half in rising order, reads up to 512 bytes from that cluster and returns the
// first candidate whose data matches a known file signature. 0 means no match, which is
// unambiguous because 0 is never a data cluster.
uint32_t TFATFile::FindClusterBySignature(uint8_t FATNo, uint32_t Bytes) {
    const TFATdrive* D = FATDrive();
    if (!D) return 0;
    std::vector<uint8_t> buf(std::min<uint32_t>(Bytes, 512));
    const uint32_t low = FirstCluster & 0xFFFF;
    for (uint32_t h = FirstCluster >> 16; h <= 255; ++h) {
        const uint64_t candidate = (uint64_t{h} << 16) | low;
        if (candidate > D->CountOfClusters) break;
        TChainState st;
        if (!ChainStart(st, static_cast<uint32_t>(candidate), FATNo)) break;
        uint32_t got = 0;
        if (ChainRead(st, static_cast<uint32_t>(buf.size()), got, FATNo, buf.data()) && MatchesSignature(buf.data(), got))
            return static_cast<uint32_t>(candidate);
    }
    return 0;
}

// The return value only tells whether there is a FAT drive; whether the chain is whole comes back
// in Intact. On false the output parameters are left untouched.
bool TFATFile::SaveChainCheck(uint8_t& FATNo, bool& Intact, uint8_t& Copies) {
    const TFATdrive* D = FATDrive();
    if (!D) return false;
    uint32_t percent = 0;
    Intact = CheckChain(FATNo, percent);
    Copies = D->Boot.BPB_NumFATs();
    return true;
}

// Limits the size in the entry to what the chain from Cluster can deliver. A file of 10000 bytes
// with 4096-byte clusters needs 3; if the chain gives only 2, the result is 8192.
uint64_t TFATFile::ReadableSize(uint32_t Cluster, uint8_t FATNo) {
    TFATdrive* D = FATDrive();
    if (!D || D->BytePerClus == 0 || Size == 0) return 0;
    // Any Size, a session's 2^64-1 too: no sum that wraps, and never more than
    // a FAT file can hold (a chain read counts in 32 bits).
    const uint64_t needed = Size / D->BytePerClus + (Size % D->BytePerClus != 0);
    const uint64_t held = D->ChainClusters(Cluster, FATNo, !IsDeleted(), needed) * D->BytePerClus;
    return std::min({Size, held, uint64_t{UINT32_MAX}});
}

uint64_t TFATFile::SaveSize() {
    // The copy SaveFile follows without a choice of the user's.
    uint8_t fatNo = 0;
    uint32_t percent = 0;
    // With no intact copy the first FAT is taken; for a deleted file ReadableSize still counts
    // consecutive clusters.
    if (!CheckChain(fatNo, percent)) fatNo = 1;
    return ReadableSize(FirstCluster, fatNo);
}

// Writes the file as read from one start cluster. True means that the whole readable size was
// written, which can be less than Size. A file of size 0 passes too: the target is created and the
// read loop skipped.
bool TFATFile::SaveToUsingCluster(const std::string& TargetFolder, uint8_t FATNo, uint32_t Cluster, bool ReplaceOwn) {
    TChainState st;
    if (!ChainStart(st, Cluster, FATNo)) {
        ShowSaveMessage(SourceMessage("Could not open source file! (device: %s, cluster: %d, size: %d)", *this, Cluster),
                        MB_OK | MB_ICONWARNING);
        return false;
    }
    if (st.Size == 0 && Size > 0) {
        // Not one byte of the file lies where its entry says.
        ShowSaveMessage(SourceMessage("Could not read source file! (device: %s, cluster: %d, size: %d)", *this, Cluster),
                        MB_OK | MB_ICONWARNING);
        return false;
    }
    if (st.Size < Size)
        DebugLogF(1,
                  "TfatFile.SaveToUsingCluster: %s claims %d bytes, its clusters from cluster %d hold %d; only those "
                  "are saved",
                  GetName(), Size, Cluster, st.Size);
    const std::string target = SaveTargetPath(TargetFolder, GetName());
    SetSaveProgressTexts(target);
    ProcessMainFormMessages();
    const TOptions& opt = DeviceOptions();
    const bool readOnly = opt.RecoverOriginalAttributes && (Attributes & 0x01);
    TSaveTarget out;
    if (!out.Create(TargetFolder, GetName(), readOnly, "", ReplaceOwn)) {
        DebugLogF(1, "TfatFile.SaveToUsingCluster: createfile error %d: %s %s", out.Error(), std::strerror(out.Error()),
                  out.Path());
        return false;
    }
    uint64_t total = 0;
    bool ok = true;
    if (st.Size > 0) {
        std::vector<uint8_t>& buf = SaveBuffer();
        for (;;) {
            uint32_t got = 0;
            const bool read = ChainRead(st, static_cast<uint32_t>(buf.size()), got, FATNo, buf.data());
            if (SaveContext.StatusDialog) SaveContext.StatusDialog->Advance(got);
            if (!read) {
                ShowSaveMessage(SourceMessage("Could not read source file! (device: %s, cluster: %d, size: %d)", *this, Cluster),
                                MB_OK | MB_ICONWARNING);
                ok = false;
                break;
            }
            if (got > 0 && !WriteSaveData(out, buf.data(), got)) {
                ok = false;
                break;
            }
            total += got;
            ProcessMainFormMessages();
            // An empty read ends the loop, so it cannot spin without progress. Completion is
            // tested before Cancelled, so a cancel that arrives with the last block does not turn
            // a finished file into a failure.
            if (got == 0 || total >= st.Size) break;
            if (SaveContext.StatusDialog && SaveContext.StatusDialog->Cancelled) break;
        }
    }
    if (opt.RecoverOriginalTimeStamps) out.SetTimes(*this);
    out.Close();
    return ok && total >= st.Size;
}

// With trials on, the signature search goes first, and its result stands if the user or
// IgnoreAllErrors accepts it. Otherwise the loop below starts again from the cluster in the entry.
bool TFATFile::SaveTo(const std::string& TargetFolder) {
    const std::string folder = IncludeTrailingBackslashW(TargetFolder);
    DebugLogF(1, "TFATFile.SaveTo: Saving FAT file %s (cluster: %d, sector: %d, size: %d) to %s...", GetName(),
              FirstCluster, Sector, Size, folder);
    TFATdrive* D = FATDrive();
    TCacheSwitch cache(D ? D->Device : nullptr, true);
    const uint8_t fatNo = static_cast<uint8_t>(SaveContext.FATNo & 0xFF);
    const TOptions& opt = DeviceOptions();
    const bool trials = ClusterTrialsApply(opt.tryAllWhenSaving);
    const int32_t count = trials ? static_cast<int32_t>(ClusterCombinations()) : 1;
    bool result = false;
    bool attempted = false;
    const std::string target = SaveTargetPath(folder, GetName());
    if (trials) {
        DebugLog("TfatFile.SaveTo: trying possible cluster combinations...", 1);
        uint32_t candidate = 0;
        // An exception in the search costs only the automatic attempt: candidate goes back to 0
        // and the loop below still runs.
        try {
            candidate = FindClusterBySignature(fatNo, std::min<uint32_t>(512, SaveContext.BufferSize));
            DebugLogF(1, "TfatFile.SaveTo: isFile=%d", candidate != 0 ? 1 : 0);
        } catch (const std::exception& e) {
            DebugLogF(1,
                      "TfatFile.SaveTo: cluster combination detection EXCEPTION occured: %s at address: %p; name=%s, "
                      "fileclus=%d",
                      e.what(), nullptr, GetName(), FirstCluster);
            candidate = 0;
        }
        if (candidate != 0) {
            DebugLogF(1, "TfatFile.SaveTo: SaveToUsingCluster path=%s, fatno=%d, fileclus=%d", folder, fatNo, candidate);
            // attempted is false for the first write and true from then on, so a later attempt may
            // replace the file that an earlier one left under the same name.
            result = SaveToUsingCluster(folder, fatNo, candidate, attempted);
            attempted = true;
            DebugLogF(1, "TfatFile.SaveTo: SaveToUsingCluster res=%d (1=success)", result ? 1 : 0);
            const char* en =
                "The file '%s' was recovered using automatic data recovery.\nYou should test the file, if the file is "
                "restored click YES, if the file is damaged click NO to try the manual recovery.";
            if (result && (opt.IgnoreAllErrors || AskYes(FormatUntrusted(TranslateText(en), en, target)))) {
                DebugLog("TfatFile.SaveTo: done", 1);
                return true;
            }
        }
    }
    uint32_t candidate = FirstCluster;
    int32_t rest = count;
    // The body runs at least once, even for a count of 0. That happens with 70000 clusters and a
    // start cluster of 5000, where 70536 already lies outside.
    do {
        DebugLogF(1, "TfatFile.SaveTo: SaveToUsingCluster- restClusCombn=%d, countClusCombn=%d", rest, count);
        result = SaveToUsingCluster(folder, fatNo, candidate, attempted);
        attempted = true;
        --rest;
        // The question is asked only while combinations remain; the last successful one is
        // accepted without it.
        if (result && IsDeleted() && IsWinNT() && rest > 0) {
            const char* en =
                "The file '%s' was recovered using one of %d total multiple cluster combinations.\n\nYou should test "
                "the file, if the file is restored click YES, if the file is damaged click NO to try other combinations "
                "(of the remaining %d combinations)";
            if (opt.IgnoreAllErrors || AskYes(FormatUntrusted(TranslateText(en), en, target, count, rest))) break;
            // Raises the upper half by one and keeps the lower: 5 becomes 65541, then 131077.
            candidate += 0x10000;
        } else if (result) {
            break;
        }
    } while (rest > 0);
    DebugLog("TfatFile.SaveTo: done", 1);
    return result;
}

// Quiet callers get a stream on the copy CheckChain chose, with no dialog and no cluster trials.
// Otherwise the user is asked for a copy if the chain is not intact, and null means that the
// dialog was turned down.
std::unique_ptr<TStream> TFATFile::CreateStream(bool Quiet) {
    uint8_t fatNo = 0;
    uint32_t percent = 0;
    const bool sound = CheckChain(fatNo, percent);
    if (Quiet) return std::make_unique<TFATStream>(this, fatNo);
    TFATdrive* D = FATDrive();
    if (FATSelectDialog && D) {
        FATSelectDialog->NumFATs = D->Boot.BPB_NumFATs();
        FATSelectDialog->FATNo = fatNo;
        if (!sound && FATSelectDialog->NumFATs > 0 && !FATSelectDialog->Execute()) return nullptr;
        fatNo = FATSelectDialog->FATNo;
    }
    auto stream = std::make_unique<TFATStream>(this, fatNo);
    if (stream->State && ClusterTrialsApply(DeviceOptions().tryAllWhenCreatigStream)) {
        // Restarts the stream's own state at the cluster found; the file's FirstCluster stays as
        // it is.
        if (const uint32_t c = FindClusterBySignature(fatNo, 512)) ChainStart(*stream->State, c, fatNo);
    }
    return stream;
}

// State stays null if the chain cannot be started, and Read and Seek then return 0. Both call back
// into File, so it has to live as long as the stream.
TFATStream::TFATStream(TFATFile* AFile, uint8_t AFATNo) : File(AFile), FATNo(AFATNo) {
    auto st = std::make_unique<TChainState>();
    if (File && File->ChainStart(*st, File->FirstCluster, FATNo)) State = std::move(st);
}

// Count is cut to INT32_MAX because ChainRead counts in 32 bits, so a larger request comes back
// short. A failed read returns 0, just like the end of the file.
int64_t TFATStream::Read(void* Buffer, int64_t Count) {
    if (!State || Count <= 0) return 0;
    uint32_t got = 0;
    const uint32_t n = static_cast<uint32_t>(std::min<int64_t>(Count, INT32_MAX));
    return File->ChainRead(*State, n, got, FATNo, static_cast<uint8_t*>(Buffer)) ? got : 0;
}

// Returns the position the stream really has. ChainSeek refuses targets at or past the end and the
// position then stays put, so callers must compare the result with what they asked for.
int64_t TFATStream::Seek(int64_t Offset, TSeekOrigin Origin) {
    if (!State) return 0;
    const int64_t size = static_cast<int64_t>(State->Size);
    // Asking for the end with offset 0 is a size query: it gives the size and does not move the
    // stream.
    if (Origin == TSeekOrigin::soEnd && Offset == 0) return size;
    int64_t target = Offset;
    if (Origin == TSeekOrigin::soCurrent) target = static_cast<int64_t>(State->Position) + Offset;
    if (Origin == TSeekOrigin::soEnd) target = size + Offset;
    if (target != static_cast<int64_t>(State->Position) && target >= 0 && target <= UINT32_MAX)
        File->ChainSeek(*State, static_cast<uint32_t>(target), FATNo);
    return State->Position;
}

std::string TFATFile::GetFileListLine() {
    const std::string condition = IsDeleted() ? ConditionText(Condition) : std::string();
    // Rounds up to whole KB: 1 byte shows as 1, 1500 bytes as 2 and an empty file as 0.
    return ItemListLine(*this, "%-20.20s  %10s KB  %-16.16s  %15u  %-10.10s  %-20.20s  %-16.16s  %-16.16s",
                        Format("%u", (Size + 1023) / 1024), FirstCluster, condition);
}

void TFATFile::UpdateTreeItem(TTreeNode& Row) {
    try {
        // The condition is worked out when the row is first filled, since it takes a walk through
        // the FAT.
        if (Condition == cndUnknown) ComputeCondition();
        // Any other condition leaves the text already in the row's cell.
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

// Replaces the cluster and size set by ChainInit. ReadableSize never exceeds UINT32_MAX, so the
// cast loses nothing, and reads stop where the chain does.
bool TFATFile::ChainStart(TChainState& State, uint32_t Cluster, uint8_t FATNo) {
    if (!ChainInit(State)) return false;
    State.First = State.Current = Cluster;
    State.Size = static_cast<uint32_t>(ReadableSize(Cluster, FATNo));
    return true;
}

// Copies up to Count bytes from State.Position, sector by sector, and keeps State.Current on the
// cluster that holds the position. On failure Got and State include the sectors copied before it.
bool TFATFile::ChainRead(TChainState& State, uint32_t Count, uint32_t& Got, uint8_t FATNo, uint8_t* Buffer) {
    Got = 0;
    TFATdrive* D = FATDrive();
    if (!D || !D->Device) return false;
    // Exactly at the end, a read succeeds with Got 0, which is how callers recognise the end.
    if (State.Position >= State.Size) return State.Position == State.Size;
    const uint32_t bps = D->Device->BytesPerSec;
    const uint32_t spc = D->Boot.BPB_SecPerClus();
    if (bps == 0 || spc == 0 || D->PartSectors == 0) return false;
    if (!D->IsValidCluster(State.Current)) {
        DebugLogF(3, "TFATFile.ChainRead: cluster %d of %s lies outside the drive", State.Current, GetName());
        return false;
    }
    Count = std::min(Count, State.Size - State.Position);
    // Turns the position into a place within the current cluster. With 512-byte sectors and 8 per
    // cluster, position 5000 is sector 9 of the file, so sector 1 of its cluster, at offset 392.
    uint32_t secInClus = (State.Position / bps) % spc;
    uint32_t ofs = State.Position % bps;
    const bool followFAT = !IsDeleted();
    while (Count > 0) {
        const uint32_t piece = std::min(bps - ofs, Count);
        // Keeps the sector within the partition, even if the cluster area is said to reach past
        // it.
        const uint64_t sector = std::min(D->ClusterToSector(State.Current) + secInClus, D->PartSectors - 1);
        const uint8_t* data = D->ReadDataSector(sector);
        if (!data) {
            DebugLogF(1, "TFATFile.ChainRead: sector %d of %s could not be read", sector, GetName());
            return false;
        }
        // data belongs to the drive's sector cache, which the next read may refill, so the bytes
        // are copied at once.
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
        // Runs only after the last sector of a cluster. At the end of the chain, or if the next
        // number is no valid cluster, Current stays where it is; the size set by ChainStart is
        // what ends the reading there.
        if (!D->IsEndOfChain(State.Current)) {
            const uint32_t next = D->NextClusterInFAT(State.Current, FATNo, followFAT);
            if (D->IsValidCluster(next)) State.Current = next;
        }
    }
    return true;
}

// FAT chains link forward only, so each seek walks again from State.First: position 10000 with
// 4096-byte clusters takes 2 steps. State changes only once the target cluster is known to be
// valid.
bool TFATFile::ChainSeek(TChainState& State, uint32_t NewPosition, uint8_t FATNo) {
    TFATdrive* D = FATDrive();
    if (!D || State.First == 0 || NewPosition >= State.Size || D->BytePerClus == 0) return false;
    uint32_t c = State.First;
    for (uint32_t steps = NewPosition / D->BytePerClus; steps > 0; --steps) {
        if (!D->IsValidCluster(c)) return false;
        // FATNo counts from 1 and GetFAT from 0; FATNo 0 steps through consecutive clusters.
        c = FATNo == 0 || D->UseFAT == 0 ? c + 1 : D->GetFAT(c, FATNo - 1u);
        if (TFATAnalyser::ClassifyEntry(D->FATtype, c) == ecEnd && steps > 1) return false;
    }
    if (!D->IsValidCluster(c)) return false;
    State.Current = c;
    State.Position = NewPosition;
    return true;
}

// Looks for a way to read all the file's clusters. A live file is first followed through each FAT
// copy, and the first complete one gives FATNo. Failing that, and for deleted files, the
// consecutive clusters from FirstCluster must all be free, which gives FATNo 0. Percent keeps the
// best share found: 2 of 3 clusters make 67.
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
        // For an empty file n is 0 and so is count; the strict comparison then keeps the division
        // by n from running.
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
                // c is tested before it is counted, so an end mark or a free entry read from the
                // FAT adds nothing to count.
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
        // Deleting a file sets its FAT entries to 0, so an entry in use means that the cluster may
        // have been given to other data.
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

// An intact chain is good, and an incomplete one poor. Lost items differ: an intact chain found
// through a FAT copy is only fair, while an incomplete one still counts as fair from 71 percent.
void TFATFile::ComputeCondition() {
    uint8_t fatNo = 0;
    uint32_t percent = 0;
    const bool ok = CheckChain(fatNo, percent);
    const bool lost = (Flags & ifLost) != 0;
    if (ok)
        Condition = (lost && fatNo >= 1) ? cndFair : cndGood;
    else
        Condition = (lost && percent >= 71) ? cndFair : cndPoor;
    // Its folder was written under another geometry: the chain says nothing.
    if (Flags & ifOtherGeometry) Condition = cndPoor;
}

}  // namespace rec
