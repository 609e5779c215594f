/*
 * Builds the folder tree of an optical disc from its tables of contents and searches its sectors
 * for lost files. MountDrive parses the tables and creates the top folders, one per session or,
 * without sessions, one per track; AddDriveToTreeLeft later fills them and hangs them into the
 * main window's tree. Data tracks pass through FindISO9660Volumes, which keeps a copy of each
 * volume descriptor in the drive and adds a folder that points to it. FindLostData feeds sectors
 * in blocks to a scan object whose target is the "Other Lost" folder. The long runs share the
 * global StatusDialog, which may be null and whose Cancelled flag ends them.
 */
#include "engine/cdfs/cdfs_drive.h"

#include <algorithm>
#include <ctime>
#include <exception>
#include <limits>

#include "engine/devices/device.h"
#include "engine/devices/ioctl_scsi.h"
#include "engine/devices/local_device.h"
#include "engine/dialogs/cd_sector_dialog.h"
#include "engine/dialogs/main_form_services.h"
#include "engine/dialogs/status_dialog.h"
#include "engine/model/session_record.h"
#include "engine/model/tree_view.h"
#include "engine/raw/raw_analyser.h"
#include "engine/raw/raw_drive.h"
#include "foundation/debug_box.h"
#include "foundation/format.h"
#include "foundation/translation.h"

namespace rec {

namespace {

// Gives an address in the calling code for the log, so it marks the handler that caught an
// exception, not the place that threw it.
const void* ReturnAddress() { return __builtin_return_address(0); }

// Same order as the nine sections in AddTreeHeaderSections, where the last-accessed and created
// dates have no caption.
const char* const kColumns[9] = {"Name", "Size", "Date modified", "Sector", "Condition",
                                 "Type", "Date last accessed", "Date created", "Location"};

// Sectors one read of the lost-data search moves.
constexpr uint32_t LostDataBlockSectors = 2048;

// Whole hours east of UTC, with daylight saving as it applies now. The division drops part hours:
// 19800 seconds (5:30) gives 5.
int32_t LocalZoneHours() {
    const time_t now = ::time(nullptr);
    struct tm local{};
    if (!::localtime_r(&now, &local)) return 0;
    return static_cast<int32_t>(local.tm_gmtoff / 3600);
}

// Kind is either one of the kind constants or, for a volume folder, the index of its descriptor in
// VolumeDescriptors.
std::unique_ptr<TCDFSDirectory> NewFolder(TCDFSDrive* Drive, const std::string& Name, int32_t Kind) {
    auto d = std::make_unique<TCDFSDirectory>();
    d->SetName(Name);
    d->Drive = Drive;
    d->Kind = Kind;
    d->Expanded = 0;
    return d;
}

std::unique_ptr<TCDFSDirectory> NewTrackFolder(TCDFSDrive* Drive, uint8_t Number, uint8_t Control, int64_t Start,
                                               int64_t End) {
    // Bit 2 of the control field tells a data track from an audio track.
    const bool data = (Control & 4) != 0;
    auto d = NewFolder(Drive,
                       TranslateText("Track") + " " + std::to_string(Number) + " " +
                           TranslateText(data ? "(Data)" : "(Audio)"),
                       kindTrack);
    d->RecordOffset = Control;
    // A track whose end lies before its start still gets its folder, but no position or length.
    if (End >= Start) {
        d->RecordSector = d->Extent = static_cast<uint32_t>(Start);
        // Both ends belong to the track, hence the + 1: sectors 0 to 299 make 300. The count is
        // capped because the field holds 32 bits.
        d->DataLength = static_cast<uint32_t>(std::min<int64_t>(End - Start + 1, UINT32_MAX));
    }
    return d;
}

// The progress window's step of a run over a list; True when the user cancelled
// (the flag is cleared again).
bool StepAndCancelled() {
    // Waiting window messages are handled first, so that a click on Cancel can reach the flag
    // before it is tested.
    ProcessMainFormMessages();
    if (!StatusDialog) return false;
    if (StatusDialog->Cancelled) {
        StatusDialog->Cancelled = 0;
        return true;
    }
    StatusDialog->StepIt();
    return false;
}

void StartRun(const std::string& Text, uint64_t Total) {
    if (!StatusDialog) return;
    StatusDialog->Start(TranslateText("Scanning CD/DVD..."), Text, "", "", "", true, false, false);
    StatusDialog->Total = Total;
    StatusDialog->Step = 1;
    StatusDialog->UpdateInterval = 500;
    StatusDialog->Show();
}

void ShowLine(const std::string& Text) {
    if (StatusDialog) StatusDialog->SetTexts("", Text, "", "", "");
}

}  // namespace

TCDFSDrive::TCDFSDrive() : SectorBuffer(IsoSectorSize), TimeZoneHours(LocalZoneHours()) {}

TCDFSDrive::~TCDFSDrive() {
    // The folders refer to the descriptors: they go first.
    Root.reset();
    OtherLost.reset();
    Searched.reset();
}

// Builds the description from parts separated by carriage returns. A CD with one session, two data
// tracks and one audio track gives Hybrid, CD, 1 session(s), 2 data track(s), 1 audio track(s).
// Hybrid needs both sorts of track, and the audio part is left out when there is none.
std::string TCDFSDrive::GetFileSystemName() {
    const std::string cr = "\r";
    switch (MediaType) {
        case mtCD: {
            std::string s;
            if (DataTracks > 0 && AudioTracks > 0) s = TranslateText("Hybrid") + cr;
            s += "CD" + cr + std::to_string(SessionCount) + " " + TranslateText("session(s)") + cr +
                 std::to_string(DataTracks) + " " + TranslateText("data track(s)");
            if (AudioTracks > 0) s += cr + std::to_string(AudioTracks) + " " + TranslateText("audio track(s)");
            return s;
        }
        case mtDVD: return "DVD" + cr + std::to_string(DataTracks) + " " + TranslateText("data track(s)");
        default: return "Unknown";
    }
}

std::string TCDFSDrive::GetFileListHeader() { return FileListHeaderLine(kColumns); }

// Reads only ranges that lie wholly on the device. LBA is compared with TotalSec first, so the
// subtraction after it cannot wrap: with 1000 sectors, a read at 990 may take up to 10. A refused
// request returns false and logs the same line as a failed read.
bool TCDFSDrive::ReadSec(uint32_t Count, void* Buffer, bool ShowDialog, uint64_t LBA) {
    bool ok = false;
    // Nothing past the device's end: a record may name any sector.
    if (!(Flags & dfUnreadable) && Device && LBA < Device->TotalSec && Count <= Device->TotalSec - LBA)
        ok = Device->ReadSec(Count, Buffer, ShowDialog, LBA);
    if (!ok) DebugLogF(1, "TCDFSdrive.ReadSec: error reading sector: %d, count: %d", LBA, Count);
    return ok;
}

bool TCDFSDrive::ReadSecAudio(uint64_t LBA, uint32_t Count, bool ShowDialog, void* Buffer) {
    (void)ShowDialog;  // audio sectors are read without the retry question
    // Only a local device can deliver audio sectors. The cast also gives null when there is no
    // device at all, so one test covers both cases.
    auto* local = dynamic_cast<TLocalDevice*>(Device);
    if (!local || (Flags & dfUnreadable)) return false;
    const bool ok = local->ReadAudioSectors(LBA, Count, Buffer);
    if (!ok) DebugLogF(1, "TCDFSdrive.ReadSecAudio: error reading sector: %d, count: %d", LBA, Count);
    return ok;
}

// Success depends on the plain table alone. The full table adds the session count, and with it the
// choice between session folders and track folders. The volumes are not searched here; that waits
// for AddDriveToTreeLeft.
bool TCDFSDrive::MountDrive(bool Silent, bool Strict) {
    (void)Silent, (void)Strict;
    DebugLog("TCDFSdrive.MountDrive: entered...", 1);
    // The track counters below are incremented, so a repeated mount has to start from zero.
    TrackCount = SessionCount = DataTracks = AudioTracks = 0;
    bool found = false;
    if (Device) {
        Toc = ParsePlainToc(Device->TOC);
        FullToc = ParseFullToc(Device->FullTOC);
        if (Toc.Found) {
            found = true;
            TrackCount = Toc.TrackCount;
            MediaType = mtDVD;
            for (const TTocTrack& t : Toc.Tracks) ++(t.IsData() ? DataTracks : AudioTracks);
        }
        if (FullToc.Found) {
            SessionCount = FullToc.SessionCount;
            // Overrides the DVD set above: a disc counts as a DVD only when it has a plain table
            // but no full one.
            MediaType = mtCD;
        }
    }
    // Runs after a failed mount too, so the three top folders exist in any case; the counts must
    // be final by now, since they decide what goes below Root.
    CreateRootItems();
    if (found)
        Flags &= ~dfNotMounted;
    else
        Flags |= dfNotMounted;
    DebugLog("TCDFSdrive.MountDrive: done", 1);
    return found;
}

// Creates only what is missing, so a second call keeps the folders and their contents. Session
// folders stay empty here and are filled by AddTOCFullSessionsToRootDir.
void TCDFSDrive::CreateRootItems() {
    if (!Root) Root = NewFolder(this, TranslateText("Root"), kindSession);
    if (!Root->ChildrenRead()) {
        Root->EnsureChildren();
        if (SessionCount > 0) {
            for (uint32_t s = 1; s <= SessionCount; ++s)
                Root->AddChild(NewFolder(this, TranslateText("Session") + " " + std::to_string(s), kindSession));
        } else {
            const uint64_t total = Device ? Device->TotalSec : 0;
            // Child i of Root belongs to Toc.Tracks[i]; AddTOCTracksToRootDir pairs them by this
            // index, so no track may be skipped or reordered here.
            for (size_t i = 0; i < Toc.Tracks.size(); ++i)
                Root->AddChild(NewTrackFolder(this, Toc.Tracks[i].Number, Toc.Tracks[i].Control, Toc.Tracks[i].Start,
                                              Toc.TrackEnd(i, total)));
        }
    }
    if (!OtherLost) {
        // A raw directory, unlike its two neighbours, because it is the target that FindLostData
        // hands to the signature scan.
        auto d = std::make_unique<TRawDirectory>();
        d->SetName(TranslateText("Other Lost"));
        d->Drive = this;
        d->EnsureChildren();
        OtherLost = std::move(d);
    }
    if (!Searched) {
        auto d = NewFolder(this, TranslateText("Searched"), kindSession);
        d->EnsureChildren();
        Searched = std::move(d);
    }
}

// Sorts the tracks of the full table into the session folders that CreateRootItems made. Data
// tracks become folders that are searched for volumes at once, audio tracks become .wav files.
void TCDFSDrive::AddTOCFullSessionsToRootDir() {
    if (!Root || !Root->Children) return;
    const uint64_t total = Device ? Device->TotalSec : 0;
    StartRun(TranslateText("Please wait..."), FullToc.DescriptorCount);
    try {
        bool added = false;
        for (size_t i = 0; i < FullToc.Tracks.size(); ++i) {
            try {
                const TFullTocTrack& t = FullToc.Tracks[i];
                // Turns a session number into a child index and skips entries that fit no folder.
                // With FirstSession 1, a track of session 2 goes to child 1.
                if (t.Session >= FullToc.FirstSession && t.Session <= FullToc.LastSession &&
                    size_t{t.Session} - FullToc.FirstSession < Root->Children->size()) {
                    auto* session =
                        dynamic_cast<TCDFSDirectory*>((*Root->Children)[t.Session - FullToc.FirstSession].get());
                    if (session) {
                        ShowLine(session->GetName());
                        // Children found before this run has added anything come from an earlier
                        // call, so the run ends. Once added is set, children are expected, as a
                        // session may hold several tracks.
                        if (session->ChildCount() > 0 && !added) break;  // filled before
                        session->EnsureChildren();
                        const int64_t start = t.Start, end = FullToc.TrackEnd(i, total);
                        if (start <= end) {
                            if (t.IsData()) {
                                auto* track = static_cast<TCDFSDirectory*>(
                                    session->AddChild(NewTrackFolder(this, t.Point, t.Control, start, end)));
                                FindISO9660Volumes(*track, static_cast<uint64_t>(start), static_cast<uint64_t>(end));
                            } else {
                                auto f = std::make_unique<TCDFSFile>();
                                f->SetName("Audio track " + std::to_string(t.Point) + ".wav");
                                f->Drive = this;
                                f->Extent = t.Start;
                                // The size is that of the raw audio sectors, both ends included:
                                // sectors 0 to 299 count 300 times CdAudioSectorSize.
                                f->Size = static_cast<uint64_t>(end - start + 1) * CdAudioSectorSize;
                                f->Flags = ifAudioTrack;
                                f->Condition = cndUnknown;
                                session->AddChild(std::move(f));
                            }
                            added = true;
                        }
                    }
                }
            } catch (const std::exception& e) {
                // Caught inside the loop, so a track that fails costs only itself and the run goes
                // on with the next one.
                DebugLogF(1, "TCDFSDrive.AddTOCFullSessionsToRootDir: EXCEPTION1 occured %s at address: %p", e.what(),
                          ReturnAddress());
            }
            if (StepAndCancelled()) break;
        }
    } catch (const std::exception& e) {
        DebugLogF(1, "TCDFSDrive.AddTOCFullSessionsToRootDir: EXCEPTION2 occured %s at address: %p", e.what(),
                  ReturnAddress());
    }
    // Reached after a cancel and after a caught standard exception as well, so the progress window
    // does not stay open.
    if (StatusDialog) StatusDialog->Close();
}

void TCDFSDrive::AddTOCTracksToRootDir() {
    if (!Toc.Found || !Root || !Root->Children) return;
    const uint64_t total = Device ? Device->TotalSec : 0;
    StartRun(TranslateText("Scanning CD/DVD..."), Toc.Tracks.size());
    // Both limits are needed, because folders and tracks are paired by index.
    for (size_t i = 0; i < Toc.Tracks.size() && i < Root->Children->size(); ++i) {
        try {
            auto* track = dynamic_cast<TCDFSDirectory*>((*Root->Children)[i].get());
            // A track that already has children is left alone, so a second call does not list its
            // volumes twice.
            if (track && track->Kind == kindTrack && Toc.Tracks[i].IsData() && track->ChildCount() == 0) {
                const int64_t start = Toc.Tracks[i].Start, end = Toc.TrackEnd(i, total);
                if (end >= start) FindISO9660Volumes(*track, static_cast<uint64_t>(start), static_cast<uint64_t>(end));
            }
        } catch (const std::exception& e) {
            DebugLogF(1, "TCDFSDrive.AddTOCTracksToRootDir: EXCEPTION1 occured %s at address: %p", e.what(),
                      ReturnAddress());
        }
        if (StepAndCancelled()) break;
    }
    if (StatusDialog) StatusDialog->Close();
}

// Walks the track sector by sector and adds one folder for each volume descriptor. It stops at the
// terminator, at the end of the track, on a cancel, at the descriptor limit, or when no readable
// area is left.
void TCDFSDrive::FindISO9660Volumes(TCDFSDirectory& TrackFolder, uint64_t TrackStart, uint64_t TrackEnd) {
    DebugLogF(1, "TCDFSdrive.FindISO9660Volumes: entered, finding volume descr, trackStart=%d, trackEnd=%d...",
              TrackStart, TrackEnd);
    size_t found = 0;
    // ISO 9660 leaves the first 16 sectors of a volume to the system; the descriptors start behind
    // them.
    uint64_t s = TrackStart + 16;
    // The buffer holds one ISO sector, so devices with another sector size are not searched.
    if (TrackEnd >= TrackStart && Device && Device->BytesPerSec == IsoSectorSize) {
        TCacheSwitch cache(Device, false);
        std::vector<uint8_t> sector(IsoSectorSize);
        bool primary = false;
        uint32_t errors = 0;
        TrackFolder.EnsureChildren();
        for (; s <= TrackEnd; ++s) {
            ShowLine(FormatUntrusted(TranslateText("Scanning on %s, sector %d"), "Scanning on %s, sector %d",
                                     TrackFolder.GetName(), s));
            ProcessMainFormMessages();
            // The flag stays set on purpose: the caller's StepAndCancelled finds it, clears it and
            // ends the run over the remaining tracks.
            if (StatusDialog && StatusDialog->Cancelled) break;
            if (!ReadSec(1, sector.data(), true, s)) {
                // The count covers failures in a row, since a readable sector sets it back to 0.
                // MoveToReadableArea decides with it whether the search goes on.
                if (!MoveToReadableArea(s, ++errors, TrackEnd)) break;
                continue;
            }
            errors = 0;
            if (!HasIsoSignature(sector)) {
                // Without a primary descriptor, the first sector lacking the signature means there
                // is no ISO volume here. After one, such sectors are skipped until the terminator
                // or the end of the track.
                if (!primary) break;
                continue;
            }
            const uint8_t type = sector[0];
            // Type 255 closes the descriptor set and gets no folder.
            if (type == 255) break;
            // The limit counts the descriptors of the whole drive, not of this track, because all
            // tracks share the list.
            if (VolumeDescriptors.size() >= MaxVolumeDescriptors) {
                DebugLogF(1, "TCDFSdrive.FindISO9660Volumes: more than %d volume descriptors; the rest is left",
                          MaxVolumeDescriptors);
                break;
            }
            // Each copy has its own heap block, so the plain pointer kept in the folder stays
            // valid when the vector grows.
            auto copy = std::make_unique<TVolumeDescriptor>();
            std::copy_n(sector.begin(), VolumeDescriptorSize, copy->begin());
            const TVolumeDescriptor* descriptor = copy.get();
            VolumeDescriptors.push_back(std::move(copy));
            // The descriptor was just appended, so size - 1 is its index, the same number
            // DescriptorIndex finds for it.
            auto volume = NewFolder(this, VolumeDescriptorName(type), static_cast<int32_t>(VolumeDescriptors.size() - 1));
            volume->VolumeDescriptor = descriptor;
            volume->RecordSector = static_cast<uint32_t>(s);
            volume->Flags = 0;
            const auto root = std::span<const uint8_t>(*descriptor).subspan(RootRecordOffset, 34);
            // Bytes 2 to 5 of the root directory record hold its first sector, lowest byte first:
            // 14 00 00 00 in hex gives sector 20. The length is read the same way from bytes 10 to
            // 13.
            volume->Extent = uint32_t{root[2]} | uint32_t{root[3]} << 8 | uint32_t{root[4]} << 16 | uint32_t{root[5]} << 24;
            volume->DataLength =
                uint32_t{root[10]} | uint32_t{root[11]} << 8 | uint32_t{root[12]} << 16 | uint32_t{root[13]} << 24;
            TrackFolder.AddChild(std::move(volume));
            ++found;
            if (type == 1) primary = true;
        }
    }
    DebugLogF(1, "TCDFSdrive.FindISO9660Volumes: exiting, %d volume descr found/ stop=%d", found, s);
}

// Compares addresses, not contents, so only a pointer into this drive's own list is found;
// anything else, null included, gives -1.
int32_t TCDFSDrive::DescriptorIndex(const TVolumeDescriptor* Descriptor) const {
    for (size_t i = 0; i < VolumeDescriptors.size(); ++i)
        if (VolumeDescriptors[i].get() == Descriptor) return static_cast<int32_t>(i);
    return -1;
}

void TCDFSDrive::AddDriveToTreeLeft() {
    for (TCustomDirectory* d : {Root.get(), OtherLost.get(), Searched.get()})
        if (d) d->SetExpanded(false, true);
    // The folders are filled before the nodes are made from them, and before the window test, so
    // they are complete even without a main window.
    if (SessionCount > 0)
        AddTOCFullSessionsToRootDir();
    else if (TrackCount > 0)
        AddTOCTracksToRootDir();
    if (!MainForm || !MainForm->TreeLeft) return;
    TTreeView& tree = *MainForm->TreeLeft;
    // Field points at the main window's member, so one loop can set all three nodes. It is cleared
    // before the folder test, which leaves null where a folder is missing.
    struct TTop {
        TCustomDirectory* Folder;
        TTreeNode** Field;
        int Icon;
    };
    const TTop tops[3] = {{Root.get(), &MainForm->RootNode, iiFolder},
                          {OtherLost.get(), &MainForm->OtherLostNode, iiFolderFound},
                          {Searched.get(), &MainForm->SearchedNode, iiFileFound}};
    // This drive creates no such nodes, so nothing is left pointing at those of a tree shown
    // earlier.
    MainForm->DeletedNode = MainForm->LostNode = nullptr;
    tree.BeginUpdate();
    for (const TTop& t : tops) {
        *t.Field = nullptr;
        if (!t.Folder) continue;
        TTreeNode* node = tree.AddChild(nullptr, t.Folder->GetName(), t.Folder);
        *t.Field = node;
        node->SetImageIndex(MainForm->GetIconIndex(t.Icon));
        t.Folder->PopulateTreeNode(tree, node, true);
        node->Collapse();
    }
    tree.EndUpdate();
}

// The two dates without a caption get an empty section of width 1 instead of being dropped, so
// Location stays the ninth column, as in kColumns.
void TCDFSDrive::AddTreeHeaderSections(TTreeView& Tree) {
    static const struct {
        const char* Caption;
        int Width;
        TSectionKind Kind;
        bool Editable;
    } layout[9] = {{"Name", 150, TSectionKind::Text, true},          {"Size", 60, TSectionKind::Number, true},
                   {"Date modified", 100, TSectionKind::DateTime, false}, {"Sector", 60, TSectionKind::Number, true},
                   {"Condition", 60, TSectionKind::Text, false},     {"Type", 100, TSectionKind::Text, false},
                   {nullptr, 1, TSectionKind::Text, false},          {nullptr, 1, TSectionKind::Text, false},
                   {"Location", 100, TSectionKind::Text, false}};
    Tree.ClearSections();
    for (const auto& c : layout)
        Tree.AddSection({c.Caption ? TranslateText(c.Caption) : std::string(), c.Width, c.Kind, c.Editable});
}

// Looks one level below the sessions, or directly below Root when there are none. The pointers
// still belong to the tree and are valid only as long as its folders are.
std::vector<TCDFSDirectory*> TCDFSDrive::DataTrackFolders() const {
    std::vector<TCDFSDirectory*> out;
    if (!Root || !Root->Children) return out;
    const auto take = [&out](TCustomDirectory& Folder) {
        if (!Folder.Children) return;
        for (auto& c : *Folder.Children)
            if (auto* d = dynamic_cast<TCDFSDirectory*>(c.get()); d && d->IsDataTrack()) out.push_back(d);
    };
    if (SessionCount > 0) {
        for (auto& c : *Root->Children)
            if (TCustomDirectory* s = c->AsDirectory()) take(*s);
    } else {
        take(*Root);
    }
    return out;
}

namespace {

// The raw signature analyser as the scan of a lost-data search.
class TRawLostDataScan : public TLostDataScan {
public:
    void AnalyseSecStart(TCustomDrive& Drive, TCustomDirectory& Target) override {
        FAnalyser.AnalyseSecStart(&Drive, &Target);
    }
    void AnalyseSec(TDevice& Device, uint64_t Sector, const uint8_t* Buffer, uint32_t BufSize) override {
        FAnalyser.AnalyseSec(&Device, Sector, Buffer, BufSize);
    }
    void AnalyseSecStop(bool AddDrive) override { FAnalyser.AnalyseSecStop(AddDrive); }
    uint64_t FileCount() const override { return FAnalyser.FileCount; }

private:
    // Carries the state from AnalyseSecStart to AnalyseSecStop. FindLostData creates a new scan
    // for each search, so no finds are counted over from the last one.
    TRawAnalyser FAnalyser;
};

}  // namespace

std::unique_ptr<TLostDataScan> TCDFSDrive::CreateLostDataScan() { return std::make_unique<TRawLostDataScan>(); }

// Returns false only when the search did not begin. A cancel or a read error ends it early but
// still gives true, and what was found up to then is kept.
bool TCDFSDrive::FindLostData() {
    DebugLog("TCDFSDrive.FindLostData: entered ---------------------------------------------------------------------",
             1);
    if (!Device || !OtherLost) return false;
    // The end is the last sector itself: 1000 sectors give 0 to 999. An empty device gives 0 to 0,
    // which the range test below turns away.
    uint64_t start = 0, end = Device->TotalSec > 0 ? Device->TotalSec - 1 : 0;
    if (FindLostDataParams.ShowRangeDialog && SecDlgCD) {
        SecDlgCD->SectorSize = Device->BytesPerSec;
        SecDlgCD->TotalSec = static_cast<uint32_t>(std::min<uint64_t>(Device->TotalSec, UINT32_MAX));
        SecDlgCD->ClearTracks();
        for (TCDFSDirectory* t : DataTrackFolders()) SecDlgCD->AddTrack(t->GetName(), t->Extent, t->DataLength);
        SecDlgCD->SelectTrack(0);
        if (!SecDlgCD->Execute()) {
            DebugLog("TCDFSDrive.FindLostData: user canceled CDFSSectorDialog", 3);
            return false;
        }
        start = SecDlgCD->GetStart();
        end = SecDlgCD->GetEnd();
    }
    DebugLogF(1, "TCDFSDrive.FindLostData: user selected device: %s, startsec: %d, endsec: %d, findRawData: %d",
              Device->Name, start, end, 1);
    // A range of a single sector is refused too.
    if (end <= start) {
        DebugLog("TCDFSDrive.FindLostData: endsec<=startsec => error, exiting", 1);
        return false;
    }
    // Created before "Other Lost" is emptied, so the finds of an earlier search survive if no scan
    // is to be had.
    std::unique_ptr<TLostDataScan> scan = CreateLostDataScan();
    const uint32_t bps = Device->BytesPerSec;
    if (!scan || bps == 0) {
        DebugLog("TCDFSDrive.FindLostData: no signature analyser in this build, exiting", 1);
        return false;
    }
    // A second search starts afresh: nothing is listed twice. The main window
    // stays off meanwhile (its nodes below "Other Lost" are rebuilt after).
    OtherLost->Clear();
    OtherLost->SetExpanded(false, false);
    bool cancelled = false;
    uint64_t s = start;
    {
        // Both guards end with this block, so the window is released before the last messages are
        // handled below.
        TMainFormDisabled windowOff;
        TCacheSwitch cache(Device, false);
        scan->AnalyseSecStart(*this, *OtherLost);
        // Widened to size_t before the multiplication; with sectors of 2048 bytes this makes 4
        // MiB.
        std::vector<uint8_t> buffer(size_t{LostDataBlockSectors} * bps);
        if (StatusDialog) {
            StatusDialog->Start(TranslateText("Find lost CD/DVD data - Please wait..."), "", "", "", "", true, true,
                                false);
            StatusDialog->Total = end - start + 1;
            StatusDialog->Step = 1;
            StatusDialog->UpdateInterval = 500;
            StatusDialog->Show();
        }
        while (s <= end && !cancelled) {
            // The last block is cut to what is left: a range of 0 to 4999 is read as 2048, 2048
            // and 904 sectors.
            const uint32_t n = static_cast<uint32_t>(std::min<uint64_t>(LostDataBlockSectors, end - s + 1));
            if (!ReadSec(n, buffer.data(), true, s)) {
                DebugLogF(1, "TCDFSDrive.FindLostData: read error at sector %d; the search ends", s);
                break;
            }
            for (uint32_t k = 0; k < n; ++k) {
                if (StatusDialog && StatusDialog->NeedsRefresh()) {
                    StatusDialog->SetTexts("",
                                           FormatUntrusted(TranslateText("Files found: %d"), "Files found: %d",
                                                           scan->FileCount()),
                                           FormatUntrusted(TranslateText("Physical sector %d of %d"),
                                                           "Physical sector %d of %d", s, end),
                                           "", "");
                    ProcessMainFormMessages();
                }
                scan->AnalyseSec(*Device, s + k, buffer.data() + size_t{k} * bps, bps);
                if (StatusDialog) {
                    // Only noted here: the block in hand is still analysed to its end, and the
                    // outer loop then stops.
                    if (StatusDialog->Cancelled) cancelled = true;
                    StatusDialog->StepIt();
                }
            }
            // Now the first sector not yet analysed, which is also the number logged after a
            // cancel.
            s += n;
        }
        DebugLog("TCDFSDrive.FindLostData: ...done", 1);
        if (cancelled) DebugLogF(1, "TCDFSDrive.FindLostData: User Canceled at sector: %d", s);
        // Runs on each way out of the loop, so a search that was cut short is closed like a full
        // one.
        scan->AnalyseSecStop(false);
        if (StatusDialog) StatusDialog->Close();
    }
    ProcessMainFormMessages();
    return true;
}

// Makes an empty item of the class that a session code names. Codes other than the two of this
// file system are passed on to the raw items.
std::unique_ptr<TCustomItem> TCDFSDrive::NewSessionItem(uint32_t Code) {
    if (Code == stcCDFSFile) return std::make_unique<TCDFSFile>();
    if (Code == stcCDFSDirectory) return std::make_unique<TCDFSDirectory>();
    // Finds of a signature search below "Other Lost".
    return NewRawSessionItem(Code);
}

}  // namespace rec
