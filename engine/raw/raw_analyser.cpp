/*
 * Turns a walk over sectors into files: a signature match opens a file in a type folder, and its
 * size comes from a size field, a default, an end search or the start of the next find. One of the
 * AnalyseSecStart overloads sets the target and resets the state of the open file, then AnalyseSec
 * or AnalyseSecMatched takes the sectors in rising order, and AnalyseSecStop closes the last file.
 * Stopping also examines the ZIP and MOF folders, moves recognised Office files, drops finds that
 * lie inside longer archives and may hand the finished drive to OnAddDrive.
 */
#include "engine/raw/raw_analyser.h"

#include "engine/devices/device.h"
#include "engine/devices/device_services.h"
#include "engine/dialogs/main_form_services.h"
#include "engine/dialogs/status_dialog.h"
#include "engine/model/model_records.h"
#include "engine/raw/file_end.h"
#include "engine/raw/file_sig_database.h"
#include "engine/raw/zip_file.h"
#include "foundation/byte_helpers.h"
#include "foundation/debug_box.h"
#include "foundation/format.h"
#include "foundation/path_helpers.h"
#include "foundation/shell_helpers.h"
#include "foundation/translation.h"

namespace rec {

namespace {

// 16 MiB. ExamineMof reads at most this much, so a longer file is judged by its beginning.
constexpr uint32_t OfficeWorkBufferSize = 16777216;

}  // namespace

TRawAnalyser::TRawAnalyser() = default;
TRawAnalyser::~TRawAnalyser() = default;

// OpenFile only points at an item that a type folder owns, so clearing it frees nothing.
void TRawAnalyser::Reset() {
    OpenFile = nullptr;
    OpenFinder = TRawFinder::Signature;
    OpenEndKnown = false;
    OpenFieldSize = 0;
    EndFinder.reset();
    LastSector = 0;
    InAviOrMpg = false;
    // All bits set stands for a video whose end is not known.
    VideoEnd = ~uint64_t{0};
    DrivesAdded = 0;
    DirCount = 0;
    FileCount = 0;
    MpegFileCount = 0;
    AudioFrameCount = 0;
    AudioCarry = 0;
    VideoPesCount = 0;
    VideoCarry = 0;
    VideoState = 0;
    VideoIsMpeg2 = false;
    PacketsExamined = 0;
    PacketChains.clear();
    // A database set beforehand is kept; the main form's is only the fallback.
    if (!SigDB && MainForm) SigDB = MainForm->FileSigDB;
}

// Builds a drive of its own over the whole device. FoundDrive owns it, while Drive and TargetDir
// merely point into it until AnalyseSecStop passes it on or discards it.
void TRawAnalyser::AnalyseSecStart(TDevice* ADevice) {
    Device = ADevice;
    FoundDrive = std::make_unique<TRawdrive>();
    FoundDrive->Device = ADevice;
    FoundDrive->PartOfs = 0;
    FoundDrive->PartSectors = ADevice ? ADevice->TotalSec : 0;
    FoundDrive->Flags = dfFoundByScan;
    FoundDrive->CreateRootItems();
    Drive = FoundDrive.get();
    TargetDir = FoundDrive->Root.get();
    Reset();
    DebugLog("TRawAnalyser.AnalyseSecStart: TDevice RawFS Analyser started...", 1);
}

// Here the finds go into a directory of the caller's, and no drive is created.
void TRawAnalyser::AnalyseSecStart(TCustomDrive* ADrive, TCustomDirectory* ATargetDir) {
    Device = ADrive ? ADrive->Device : nullptr;
    Drive = ADrive;
    TargetDir = ATargetDir;
    if (TargetDir) {
        TargetDir->Drive = ADrive;
        TargetDir->EnsureChildren();
    }
    Reset();
    DebugLog("TRawAnalyser.AnalyseSecStart: TCustomDrive RawFS analyser started...", 1);
}

// Zero without a device, so code that divides by it checks first.
uint32_t TRawAnalyser::SectorBytes() const { return Device ? Device->BytesPerSec : 0; }

// Size is passed by value, so callers may hand in EndFinder->End() although the finder is
// destroyed here first.
void TRawAnalyser::EndOpenFile(uint64_t Size) {
    EndFinder.reset();
    if (!OpenFile) return;
    OpenFile->SetSize(Size);
    OpenEndKnown = true;
}

// Limit is the furthest the file can reach, in bytes from its start. Without a finder it is taken
// as the end.
uint64_t TRawAnalyser::OpenFileEndAt(uint64_t Limit) const { return EndFinder ? EndFinder->EndAt(Limit) : Limit; }

// Gives the end search the bytes of this sector and closes the file once its end is certain. All
// offsets count from the file's first byte.
void TRawAnalyser::FeedEndFinder(uint64_t Sector, const uint8_t* Buffer, uint32_t BufSize) {
    if (!EndFinder) return;
    // The search serves only a file that a signature opened and whose end is still open. Sectors
    // before its start would make the subtraction below wrap around.
    if (!OpenFile || OpenEndKnown || OpenFinder != TRawFinder::Signature || Sector < OpenFile->StartSector) {
        EndFinder.reset();
        return;
    }
    const uint32_t bps = SectorBytes();
    // For a file from sector 100 and 512-byte sectors, sector 103 gives 1536.
    const uint64_t at = (Sector - OpenFile->StartSector) * bps;
    // An end the look-ahead showed before this sector.
    if (EndFinder->Done() && EndFinder->End() <= at) return EndOpenFile(EndFinder->End());
    EndFinder->Commit(at);
    const uint64_t fed = EndFinder->Fed();
    // A search that passes over sectors leaves bytes the walk has not seen:
    // the file then ends where the next find begins.
    if (fed < at) {
        EndFinder.reset();
        return;
    }
    // Buffers may be longer than a sector and overlap, so only the new tail is fed. With 2048-byte
    // buffers and 512-byte sectors, the second sector has at = 512 and fed = 2048: the feed starts
    // at Buffer + 1536 and takes 512 bytes.
    if (fed < at + BufSize) EndFinder->Feed(Buffer + (fed - at), static_cast<size_t>(at + BufSize - fed));
    // An end in this sector is final: a later find cannot lie before it.
    if (EndFinder->Done() && EndFinder->End() <= at + std::min(BufSize, bps)) EndOpenFile(EndFinder->End());
}

// Adds a file to its type folder, settles the end of the one before and makes the new one the open
// file. Its size and end state are left for the caller to fill in afterwards.
TRawFile* TRawAnalyser::NewFind(uint64_t Sector, const std::string& Extension, TRawFinder Finder) {
    auto f = std::make_unique<TRawFile>();
    f->StartSector = Sector;
    f->Extension = Extension;
    f->SetName("sector " + std::to_string(Sector) + "." + Extension);
    f->Flags = ifLost;
    f->Drive = Drive;
    // Ownership moves to the folder two lines on, so the plain pointer is taken now.
    TRawFile* file = f.get();
    AddToTypeFolder(*TargetDir, Extension, std::move(f));
    ++FileCount;
    // The file before ends where this one begins, whoever found either.
    if (OpenFile && !OpenEndKnown && Sector >= OpenFile->StartSector) {
        // With a start at sector 100 and the new find at 108, the limit is 8 * 512 = 4096 bytes;
        // the end search may give less.
        EndOpenFile(OpenFileEndAt((Sector - OpenFile->StartSector) * SectorBytes()));
    } else if (OpenFile && OpenFieldSize > 0 && Sector >= OpenFile->StartSector) {
        // A size field that reaches into the next find is bounded by it, but
        // for videos, which hold streams of every kind.
        const uint64_t before = (Sector - OpenFile->StartSector) * SectorBytes();
        if (before < OpenFieldSize && OpenFile->Extension != "AVI" && OpenFile->Extension != "MPG")
            OpenFile->SetSize(before);
    }
    // Belonged to the previous file. AnalyseSecMatched sets it again only after this method
    // returns.
    OpenFieldSize = 0;
    EndFinder.reset();
    OpenFile = file;
    OpenFinder = Finder;
    OpenEndKnown = false;
    return file;
}

// The device argument is ignored in favour of the one given at the start. A sector without a match
// is still passed on, since the end search and the MPEG scans need it.
void TRawAnalyser::AnalyseSec(TDevice*, uint64_t Sector, const uint8_t* Buffer, uint32_t BufSize) {
    int32_t size = 0;
    const TFileSig* sig = SigDB && Buffer ? SigDB->FindSignature(Buffer, BufSize, size) : nullptr;
    AnalyseSecMatched(Sector, Buffer, BufSize, sig, size);
}

void TRawAnalyser::AnalyseSecMatched(uint64_t Sector, const uint8_t* Buffer, uint32_t BufSize, const TFileSig* Sig,
                                     int32_t SigSize) {
    if (!TargetDir || !Buffer) return;
    // Pictures inside a video are not files of their own.
    if (Sig && !(InsideVideo(Sector) && Sig->Extension == "JPG")) {
        // Every accepted match sets this anew, so a find of another type ends the state of being
        // inside a video.
        InAviOrMpg = Sig->Extension == "AVI" || Sig->Extension == "MPG";
        // Must come before the assignments below: it closes the previous file using the very
        // fields they overwrite.
        TRawFile* f = NewFind(Sector, Sig->Extension, TRawFinder::Signature);
        uint64_t size = 0;
        // A size read from the data goes before the signature's default; if neither is above zero,
        // the end stays open.
        if (SigSize > 0)
            size = static_cast<uint64_t>(SigSize);
        else if (Sig->DefaultSize > 0)
            size = static_cast<uint64_t>(Sig->DefaultSize);
        f->SetSize(size);
        OpenEndKnown = size > 0;
        // Only a size from the data is remembered here. A default size also counts as a known end,
        // but the next find does not shorten it.
        OpenFieldSize = SigSize > 0 ? size : 0;
        // A type without an end search may leave this null; the file then runs to the next find.
        if (!OpenEndKnown) EndFinder = MakeFileEndFinder(Sig->Extension);
        const uint32_t bps = SectorBytes();
        // The first sector after the video, rounded up: 1000 bytes from sector 10 with 512-byte
        // sectors give 10 + 1511 / 512 = 12.
        VideoEnd = InAviOrMpg && size > 0 && bps > 0 ? Sector + (size + bps - 1) / bps : ~uint64_t{0};
    }
    // Follows the block above so that a new finder receives its file's first sector from offset 0.
    FeedEndFinder(Sector, Buffer, BufSize);
    // Audio and video streams inside a known video belong to it and would otherwise be reported as
    // files.
    if (!InsideVideo(Sector)) {
        const TOptions& opt = DeviceOptions();
        if (opt.FindMPEGAudio) ScanMpegAudio(Sector, Buffer, BufSize);
        if (opt.FindMPEGVideo) ScanMpegVideo(Sector, Buffer, BufSize);
    }
    LastSector = Sector;
}

void TRawAnalyser::AnalyseSecStop(bool AddDrive) {
    DebugLogTime("TRawAnalyser.AnalyseSecStop entered...", 1);
    // The last sector seen belongs to the file, hence the + 1: from sector 100 to 107 are 8
    // sectors.
    if (OpenFile && !OpenEndKnown && LastSector >= OpenFile->StartSector)
        EndOpenFile(OpenFileEndAt((LastSector - OpenFile->StartSector + 1) * SectorBytes()));
    // Cleared before the Office detection, which can delete the item it points to.
    OpenFile = nullptr;
    EndFinder.reset();
    if (TargetDir && TargetDir->ChildCount() > 0) {
        // Must run before addFileTypeInfo, because it looks for folders named exactly "ZIP" and
        // "MOF" and the other method appends the type's description to those names.
        detectOfficeFiles();
        addFileTypeInfo();
        uint32_t dirs = 0, files = 0;
        // Counted afresh, as the detection may have dropped finds that NewFind had counted.
        TargetDir->CountFilesAndDirs(dirs, files, true);
        DirCount = dirs;
        FileCount = files;
        if (AddDrive && FoundDrive) {
            FoundDrive->Name = FormatUntrusted(TranslateText("RawFS (%d lost files)"), "RawFS (%d lost files)", FileCount);
            DebugLogTimeF(1, "TRawAnalyser.AnalyseSecStop: Adding RawFS drive (%d lost files)...", FileCount);
            ++DrivesAdded;
            // The receiver becomes the owner. With no receiver the drive stays in FoundDrive.
            if (OnAddDrive) OnAddDrive(std::move(FoundDrive));
        }
    } else if (FoundDrive) {
        // A device scan without finds adds no drive.
        TargetDir = nullptr;
        Drive = nullptr;
        // Drive and TargetDir pointed into this object, so both are cleared before it goes.
        FoundDrive.reset();
    }
    DebugLogTime("TRawAnalyser.AnalyseSecStop...done!", 1);
    DebugLog("", 1);
}

void TRawAnalyser::addFileTypeInfo() {
    if (!TargetDir) return;
    DebugLogTimeF(1, "TRawAnalyser.addFileTypeInfo: Adding file type information for %d file types...",
                  TargetDir->ChildCount());
    if (!TargetDir->Children) return;
    for (auto& c : *TargetDir->Children) {
        if (!c->IsDirectory()) continue;
        std::string type;
        // The folder's name serves as the extension, such as ".ZIP". Where no type name is found,
        // the folder keeps its plain name.
        if (!GetFileTypeName("." + c->GetName(), FILE_ATTRIBUTE_NORMAL, type)) continue;
        std::string name = c->GetName() + ", " + type;
        // The description is free text and may hold characters that a file name must not contain.
        ReplaceInvalidFileNameChars(name);
        c->SetName(name);
    }
}

namespace {

// One phase of the Office detection over the type folder Folder: Examine
// tells for each file the Office type it holds ("" for none); recognised files
// move to the type folder of that name below Target.
struct TOfficePhase {
    const char* Title;
    const char* Name;  // for the log lines
    std::function<std::string(TRawFile&)> Examine;
};

}  // namespace

// Returns the Office type or an empty string, and on the way corrects F itself: an archive whose
// end is found gets its exact length and cndGood, one without an end cndPoor, whether Office or
// not.
std::string TRawAnalyser::ExamineZip(TRawFile& F) {
    std::string type;
    // A find inside an archive whose length is known already is part of it.
    // The finds come in the order of their sectors and no span holds another
    // (a find inside one is not examined), so only the last span can hold it.
    if (!ArchiveSpans.empty() && ArchiveSpans.back().First < F.StartSector && F.StartSector < ArchiveSpans.back().End)
        return type;
    std::unique_ptr<TStream> s = F.CreateStream(true);
    if (!s) return type;
    uint32_t archiveSize = 0;
    bool office = IsOfficeXml(&WorkBuffer, *s, type, archiveSize);
    // Kept because F.Size is changed for a while below.
    const uint64_t found = F.Size;
    const uint32_t bps = SectorBytes();
    const uint64_t driveSectors = Drive && Drive->PartSectors > 0 ? Drive->PartSectors : Device ? Device->TotalSec : 0;
    // Bytes from the file's start to the end of the drive, or 0 if it starts at or past that end.
    // On 1000 sectors of 512 bytes, a start at 900 gives 51200.
    const uint64_t reach = driveSectors > F.StartSector ? (driveSectors - F.StartSector) * bps : 0;
    if (archiveSize == 0 && reach > found) {
        // The find may end at a member's local header that happens to lie at
        // a sector start: the archive's end record lies further on. It is
        // taken only when the directory it names ends right before it, as in
        // an archive that starts at this find.
        F.Size = reach;
        // A new stream is needed to cover the larger size; the first was made for the old one.
        s = F.CreateStream(true);
        bool inPlace = false;
        std::string further;
        const bool furtherOffice = s && IsOfficeXml(&WorkBuffer, *s, further, archiveSize, &inPlace);
        // An end record that is not in place may belong to another archive further on; taking its
        // length would swallow everything between.
        if (!inPlace) archiveSize = 0;
        if (archiveSize > 0) {
            // The second look replaces the first answer only once its archive is confirmed.
            office = furtherOffice;
            type = further;
        }
        // Back to the scanned size, which stands if no archive end was found.
        F.Size = found;
    }
    if (archiveSize > 0) {
        F.Size = archiveSize;  // the archive's own length, byte for byte
        F.Condition = cndGood;
        // Only an archive that outgrew its scanned size can cover later finds. For a start at 100,
        // 5000 bytes and 512-byte sectors, the span is 100 to 110, the end not included.
        if (archiveSize > found && bps > 0)
            ArchiveSpans.push_back({F.StartSector, F.StartSector + (archiveSize + bps - 1) / bps});
    } else {
        F.Condition = cndPoor;
    }
    return office ? type : std::string();
}

// Removes finds that turned out to be members of an archive, from whichever type folder holds them
// directly.
void TRawAnalyser::DropFindsInsideArchives() {
    if (ArchiveSpans.empty() || !TargetDir || !TargetDir->Children) return;
    // Both the merging and the binary search below need this order.
    std::sort(ArchiveSpans.begin(), ArchiveSpans.end(),
              [](const TSectorSpan& A, const TSectorSpan& B) { return A.First < B.First; });
    // The spans as a sorted list of disjoint runs, so each find is one search.
    std::vector<TSectorSpan> runs;
    // 10-20 and 15-30 become 10-30, while 30-40 stays a run of its own. Joining runs that only
    // touch would put the archive starting at 30 inside a run and drop it.
    for (const TSectorSpan& a : ArchiveSpans) {
        if (!runs.empty() && a.First < runs.back().End)
            runs.back().End = std::max(runs.back().End, a.End);
        else
            runs.push_back(a);
    }
    const auto insideArchive = [&](const std::unique_ptr<TCustomItem>& I) {
        const auto* f = dynamic_cast<const TRawFile*>(I.get());
        if (!f) return false;
        // Finds the first run that starts after the sector; as the runs are disjoint, only the one
        // before it can hold the file.
        auto r = std::upper_bound(runs.begin(), runs.end(), f->StartSector,
                                  [](uint64_t S, const TSectorSpan& A) { return S < A.First; });
        if (r == runs.begin()) return false;
        --r;
        // The first comparison is strict so that the archive that starts the run is not dropped
        // itself.
        return r->First < f->StartSector && f->StartSector < r->End;
    };
    size_t dropped = 0;
    // A type folder that held only such finds goes too.
    std::erase_if(*TargetDir->Children, [&](const std::unique_ptr<TCustomItem>& I) {
        TCustomDirectory* d = I->AsDirectory();
        if (!d || !d->Children) return false;
        const size_t n = std::erase_if(*d->Children, insideArchive);
        dropped += n;
        // Only a folder emptied here goes; with n at 0, one that was empty already stays.
        return n > 0 && d->Children->empty();
    });
    // The spans have served their purpose and must not affect a later scan.
    ArchiveSpans.clear();
    DebugLogF(1, "TRawAnalyser.detectOfficeFiles: %d finds inside archives dropped", dropped);
}

// Reads the beginning of the file into WorkBuffer and lets the root stream names decide; an empty
// string means not recognised.
std::string TRawAnalyser::ExamineMof(TRawFile& F) {
    std::string type;
    std::unique_ptr<TStream> s = F.CreateStream(true);
    if (!s) return type;
    const int64_t want = std::min<int64_t>(static_cast<int64_t>(WorkBuffer.size()), s->Size());
    s->SetPosition(0);
    int64_t got = 0;
    // Read may deliver less than asked, so it is repeated until the wanted bytes are there or it
    // returns 0 or an error.
    while (got < want) {
        const int64_t n = s->Read(WorkBuffer.data() + got, want - got);
        if (n <= 0) break;
        got += n;
    }
    // Only got bytes are passed on, since the shared buffer can still hold data of the previous
    // file behind them.
    if (!SigDB || !SigDB->DetectOleFileType(WorkBuffer.data(), static_cast<size_t>(got), type)) type.clear();
    return type;
}

// Runs up to two phases, one for each enabled option whose folder exists, and moves what they
// recognise. The order of the folders decides which phase comes first.
void TRawAnalyser::detectOfficeFiles() {
    TStatusDialog* dialog = StatusDialog;
    if (dialog) dialog->Cancelled = 0;
    const TOptions& opt = DeviceOptions();
    DebugLogTime("TRawAnalyser.detectOfficeFiles: -- entered ------------------------------------", 1);
    DebugLogF(1, "TRawAnalyser.detectOfficeFiles: FindOfficeFiles=%d, AnalyseZipFiles=%d", opt.FindOfficeFiles ? 1 : 0,
              opt.AnalyseZipFiles ? 1 : 0);
    // Counted from the options, not the folders: with both enabled but no MOF folder, the ZIP
    // phase shows as 1 of 2.
    const int phases = (opt.FindOfficeFiles ? 1 : 0) + (opt.AnalyseZipFiles ? 1 : 0);
    if (phases > 0 && TargetDir && TargetDir->Children) {
        TMainFormDisabled disabled;
        if (dialog) {
            dialog->Start(TranslateText("Detecting .MOF files (mainly Office files)"), "", "", "", "", true, false, false);
            dialog->Show();
        }
        // One buffer serves both phases and must be filled to its full size before them, as
        // ExamineMof takes its size as the read limit.
        WorkBuffer.assign(OfficeWorkBufferSize, 0);
        int phase = 1;
        uint32_t found = 0;
        const TOfficePhase zipPhase{"Detecting Office 2007 files", "zip",
                                    [this](TRawFile& F) { return ExamineZip(F); }};
        const TOfficePhase mofPhase{"Detecting .MOF files (mainly Office files)", "MOF",
                                    [this](TRawFile& F) { return ExamineMof(F); }};
        // The type folders are collected first: recognised files add folders.
        std::vector<TCustomDirectory*> folders;
        for (auto& c : *TargetDir->Children)
            if (TCustomDirectory* d = c->AsDirectory()) folders.push_back(d);
        // The collected pointers stay valid while new type folders are added, because each folder
        // is a separate object held by a unique_ptr.
        for (TCustomDirectory* folder : folders) {
            const TOfficePhase* p = nullptr;
            if (folder->GetName() == "ZIP" && opt.AnalyseZipFiles) p = &zipPhase;
            if (folder->GetName() == "MOF" && opt.FindOfficeFiles) p = &mofPhase;
            if (!p || !folder->Children) continue;
            if (dialog) {
                // The last phase runs even after a Cancel; an earlier one keeps it.
                const uint8_t cancelled = phase == phases ? 0 : dialog->Cancelled;
                dialog->Start(TranslateText(p->Title), Format(TranslateText("Phase %d of %d"), phase, phases), "", "",
                              "", true, false, false);
                // Written after Start, so the chosen value holds whatever Start does to the flag.
                dialog->Cancelled = cancelled;
                dialog->Total = folder->ChildCount();
                dialog->UpdateInterval = 500;
            }
            DebugLogTimeF(1, "TRawAnalyser.detectOfficeFiles: scanning %s files; count=%d", p->Name,
                          folder->ChildCount());
            TItemList& items = *folder->Children;
            // Moves wait until the loop is done, so that the indices stay true and the list does
            // not change under it.
            std::vector<std::pair<size_t, std::string>> moves;
            size_t item = 0;
            for (; item < items.size(); ++item) {
                // Files not yet reached keep their scanned size and name; those already recognised
                // are still moved below.
                if (dialog && dialog->Cancelled) break;
                auto* f = dynamic_cast<TRawFile*>(items[item].get());
                if (!f) continue;
                if (dialog && dialog->NeedsRefresh())
                    dialog->SetTexts("", FormatUntrusted(TranslateText("File: %s"), "File: %s", f->GetName()),
                                     Format(TranslateText("Files found: %d"), found), "", "");
                const std::string type = p->Examine(*f);
                if (!type.empty()) {
                    // "sector 100.ZIP" becomes "sector 100.DOCX".
                    f->SetName(ExtractFileBaseNameW(f->GetName()) + "." + type);
                    f->Extension = type;
                    f->Condition = cndGood;
                    moves.emplace_back(item, type);
                    ++found;
                }
                if (dialog) dialog->StepIt();
                // Called for each file, so a Cancel that arrives with the messages is noticed at
                // the next one.
                ProcessMainFormMessages();
            }
            ++phase;
            // Moving leaves a null entry behind, which keeps the other indices right; the erase
            // after it removes the nulls in one pass.
            for (auto& [index, type] : moves) AddToTypeFolder(*TargetDir, type, std::move(items[index]));
            std::erase_if(items, [](const std::unique_ptr<TCustomItem>& I) { return !I; });
            if (dialog && dialog->Cancelled)
                DebugLogF(1, "TRawAnalyser.detectOfficeFiles: user canceled %s file scanning, item=%d", p->Name, item);
            DebugLogTimeF(1, "TRawAnalyser.detectOfficeFiles: scanning %s files done; Office%sCount=%d", p->Name,
                          p == &zipPhase ? "XML" : "MOF", moves.size());
        }
        // Comes after all phases: it may delete type folders, to which the list above still
        // points, and it must also reach files moved to new folders. After a Cancel it works with
        // the spans found so far.
        DropFindsInsideArchives();
        WorkBuffer.clear();
        // clear() alone would keep the 16 MiB allocated.
        WorkBuffer.shrink_to_fit();
        if (dialog) dialog->Close();
    }
    // A Cancel here applied to the detection only and must not stop a later user of the dialog.
    if (dialog) dialog->Cancelled = 0;
    DebugLogTime("TRawAnalyser.detectOfficeFiles: done", 1);
}

}  // namespace rec
