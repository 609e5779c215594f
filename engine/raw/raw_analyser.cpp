#include "engine/raw/raw_analyser.h"

#include "engine/devices/device.h"
#include "engine/devices/device_services.h"
#include "engine/dialogs/main_form_services.h"
#include "engine/dialogs/status_dialog.h"
#include "engine/model/model_records.h"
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

constexpr uint32_t OfficeWorkBufferSize = 16777216;

}  // namespace

TRawAnalyser::TRawAnalyser() = default;
TRawAnalyser::~TRawAnalyser() = default;

void TRawAnalyser::Reset() {
    OpenFile = nullptr;
    OpenFinder = TRawFinder::Signature;
    OpenEndKnown = false;
    LastSector = 0;
    InAviOrMpg = false;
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
    if (!SigDB && MainForm) SigDB = MainForm->FileSigDB;
}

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

uint32_t TRawAnalyser::SectorBytes() const { return Device ? Device->BytesPerSec : 0; }

void TRawAnalyser::EndOpenFile(uint64_t Size) {
    if (!OpenFile) return;
    OpenFile->SetSize(Size);
    OpenEndKnown = true;
}

TRawFile* TRawAnalyser::NewFind(uint64_t Sector, const std::string& Extension, TRawFinder Finder) {
    auto f = std::make_unique<TRawFile>();
    f->StartSector = Sector;
    f->Extension = Extension;
    f->SetName("sector " + std::to_string(Sector) + "." + Extension);
    f->Flags = ifLost;
    f->Drive = Drive;
    TRawFile* file = f.get();
    AddToTypeFolder(*TargetDir, Extension, std::move(f));
    ++FileCount;
    // The file before ends where this one begins, whoever found either.
    if (OpenFile && !OpenEndKnown && Sector >= OpenFile->StartSector)
        EndOpenFile((Sector - OpenFile->StartSector) * SectorBytes());
    OpenFile = file;
    OpenFinder = Finder;
    OpenEndKnown = false;
    return file;
}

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
        InAviOrMpg = Sig->Extension == "AVI" || Sig->Extension == "MPG";
        TRawFile* f = NewFind(Sector, Sig->Extension, TRawFinder::Signature);
        uint64_t size = 0;
        if (SigSize > 0)
            size = static_cast<uint64_t>(SigSize);
        else if (Sig->DefaultSize > 0)
            size = static_cast<uint64_t>(Sig->DefaultSize);
        f->SetSize(size);
        OpenEndKnown = size > 0;
        const uint32_t bps = SectorBytes();
        VideoEnd = InAviOrMpg && size > 0 && bps > 0 ? Sector + (size + bps - 1) / bps : ~uint64_t{0};
    }
    if (!InsideVideo(Sector)) {
        const TOptions& opt = DeviceOptions();
        if (opt.FindMPEGAudio) ScanMpegAudio(Sector, Buffer, BufSize);
        if (opt.FindMPEGVideo) ScanMpegVideo(Sector, Buffer, BufSize);
    }
    LastSector = Sector;
}

void TRawAnalyser::AnalyseSecStop(bool AddDrive) {
    DebugLogTime("TRawAnalyser.AnalyseSecStop entered...", 1);
    if (OpenFile && !OpenEndKnown && LastSector >= OpenFile->StartSector)
        EndOpenFile((LastSector - OpenFile->StartSector + 1) * SectorBytes());
    OpenFile = nullptr;
    if (TargetDir && TargetDir->ChildCount() > 0) {
        detectOfficeFiles();
        addFileTypeInfo();
        uint32_t dirs = 0, files = 0;
        TargetDir->CountFilesAndDirs(dirs, files, true);
        DirCount = dirs;
        FileCount = files;
        if (AddDrive && FoundDrive) {
            FoundDrive->Name = FormatUntrusted(TranslateText("RawFS (%d lost files)"), "RawFS (%d lost files)", FileCount);
            DebugLogTimeF(1, "TRawAnalyser.AnalyseSecStop: Adding RawFS drive (%d lost files)...", FileCount);
            ++DrivesAdded;
            if (OnAddDrive) OnAddDrive(std::move(FoundDrive));
        }
    } else if (FoundDrive) {
        // A device scan without finds adds no drive.
        TargetDir = nullptr;
        Drive = nullptr;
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
        if (!GetFileTypeName("." + c->GetName(), FILE_ATTRIBUTE_NORMAL, type)) continue;
        std::string name = c->GetName() + ", " + type;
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

std::string TRawAnalyser::ExamineZip(TRawFile& F) {
    std::string type;
    std::unique_ptr<TStream> s = F.CreateStream(true);
    if (!s) return type;
    uint32_t archiveSize = 0;
    const bool office = IsOfficeXml(&WorkBuffer, *s, type, archiveSize);
    if (archiveSize > 0) {
        F.Size = archiveSize;  // the archive's own length, byte for byte
        F.Condition = cndGood;
    } else {
        F.Condition = cndPoor;
    }
    return office ? type : std::string();
}

std::string TRawAnalyser::ExamineMof(TRawFile& F) {
    std::string type;
    std::unique_ptr<TStream> s = F.CreateStream(true);
    if (!s) return type;
    const int64_t want = std::min<int64_t>(static_cast<int64_t>(WorkBuffer.size()), s->Size());
    s->SetPosition(0);
    int64_t got = 0;
    while (got < want) {
        const int64_t n = s->Read(WorkBuffer.data() + got, want - got);
        if (n <= 0) break;
        got += n;
    }
    if (!SigDB || !SigDB->DetectOleFileType(WorkBuffer.data(), static_cast<size_t>(got), type)) type.clear();
    return type;
}

void TRawAnalyser::detectOfficeFiles() {
    TStatusDialog* dialog = StatusDialog;
    if (dialog) dialog->Cancelled = 0;
    const TOptions& opt = DeviceOptions();
    DebugLogTime("TRawAnalyser.detectOfficeFiles: -- entered ------------------------------------", 1);
    DebugLogF(1, "TRawAnalyser.detectOfficeFiles: FindOfficeFiles=%d, AnalyseZipFiles=%d", opt.FindOfficeFiles ? 1 : 0,
              opt.AnalyseZipFiles ? 1 : 0);
    const int phases = (opt.FindOfficeFiles ? 1 : 0) + (opt.AnalyseZipFiles ? 1 : 0);
    if (phases > 0 && TargetDir && TargetDir->Children) {
        TMainFormDisabled disabled;
        if (dialog) {
            dialog->Start(TranslateText("Detecting .MOF files (mainly Office files)"), "", "", "", "", true, false, false);
            dialog->Show();
        }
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
                dialog->Cancelled = cancelled;
                dialog->Total = folder->ChildCount();
                dialog->UpdateInterval = 500;
            }
            DebugLogTimeF(1, "TRawAnalyser.detectOfficeFiles: scanning %s files; count=%d", p->Name,
                          folder->ChildCount());
            TItemList& items = *folder->Children;
            std::vector<std::pair<size_t, std::string>> moves;
            size_t item = 0;
            for (; item < items.size(); ++item) {
                if (dialog && dialog->Cancelled) break;
                auto* f = dynamic_cast<TRawFile*>(items[item].get());
                if (!f) continue;
                if (dialog && dialog->NeedsRefresh())
                    dialog->SetTexts("", FormatUntrusted(TranslateText("File: %s"), "File: %s", f->GetName()),
                                     Format(TranslateText("Files found: %d"), found), "", "");
                const std::string type = p->Examine(*f);
                if (!type.empty()) {
                    f->SetName(ExtractFileBaseNameW(f->GetName()) + "." + type);
                    f->Extension = type;
                    f->Condition = cndGood;
                    moves.emplace_back(item, type);
                    ++found;
                }
                if (dialog) dialog->StepIt();
                ProcessMainFormMessages();
            }
            ++phase;
            for (auto& [index, type] : moves) AddToTypeFolder(*TargetDir, type, std::move(items[index]));
            std::erase_if(items, [](const std::unique_ptr<TCustomItem>& I) { return !I; });
            if (dialog && dialog->Cancelled)
                DebugLogF(1, "TRawAnalyser.detectOfficeFiles: user canceled %s file scanning, item=%d", p->Name, item);
            DebugLogTimeF(1, "TRawAnalyser.detectOfficeFiles: scanning %s files done; Office%sCount=%d", p->Name,
                          p == &zipPhase ? "XML" : "MOF", moves.size());
        }
        WorkBuffer.clear();
        WorkBuffer.shrink_to_fit();
        if (dialog) dialog->Close();
    }
    if (dialog) dialog->Cancelled = 0;
    DebugLogTime("TRawAnalyser.detectOfficeFiles: done", 1);
}

}  // namespace rec
