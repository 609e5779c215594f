// Saving found files: the target folder, the walk over the selected rows,
// name clashes, free space, and save-and-open.
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <memory>
#include <unordered_set>
#include <utility>

#include "engine/devices/device.h"
#include "engine/devices/device_services.h"
#include "engine/dialogs/fat_select_dialog.h"
#include "engine/dialogs/file_dialogs.h"
#include "engine/dialogs/main_form_services.h"
#include "engine/dialogs/status_dialog.h"
#include "engine/model/custom_drive.h"
#include "engine/model/mail_reader_start.h"
#include "engine/model/save_target.h"
#include "engine/model/tree_view.h"
#include "foundation/debug_box.h"
#include "foundation/file_helpers.h"
#include "foundation/format.h"
#include "foundation/helpers.h"
#include "foundation/ini_registry_file.h"
#include "foundation/message_box.h"
#include "foundation/oem_main.h"
#include "foundation/options.h"
#include "foundation/path_helpers.h"
#include "foundation/program_files.h"
#include "foundation/shell_helpers.h"
#include "foundation/translation.h"
#include "foundation/utf_text.h"
#include "platform/os/file_system.h"
#include "platform/os/process.h"
#include "platform/os/temp_folder.h"

namespace rec {

namespace {

std::string BrandString(const char* Ident, const std::string& Default) {
    return OEMIni ? OEMIni->ReadString("main", Ident, Default) : Default;
}
bool BrandBool(const char* Ident, bool Default) { return OEMIni ? OEMIni->ReadBool("main", Ident, Default) : Default; }

std::string Translated(const char* English) { return TranslateText(English); }
template <typename... Args>
std::string TranslatedF(const char* English, const Args&... A) {
    return FormatUntrusted(TranslateText(English), English, A...);
}

bool RunCancelled() { return SaveContext.StatusDialog && SaveContext.StatusDialog->Cancelled; }

// The drive's mount point without its trailing '/' (the "drive" of messages).
std::string DriveOf(const std::string& Path) {
    std::string root = GetDriveRoot(Path);
    if (root.size() > 1 && root.back() == '/') root.pop_back();
    return root;
}

bool OnProgramDrive(const std::string& Folder) { return GetDriveRoot(Folder) == GetDriveRoot(ProgramDir()); }

bool IsBelow(const TTreeNode* Node, const TTreeNode* Top) {
    for (int depth = 0; Node && Top && depth <= MaxDirDepth; ++depth, Node = Node->GetParent())
        if (Node == Top) return true;
    return false;
}

// Opens the progress dialog of a run, when there is one.
TStatusDialog* StartProgress(const std::string& Text) {
    SaveContext.StatusDialog = StatusDialog;
    if (StatusDialog) {
        StatusDialog->Start(Translated("Saving files..."), Text, "", "", "", true, true, false);
        StatusDialog->Show();
    }
    return StatusDialog;
}

// The end of every run: buffer freed, progress closed.
class TSaveRun {
public:
    TSaveRun() {
        SaveBuffer();
        // Nothing is known of the target folders yet.
        SaveContext.FreshFolder.clear();
        SaveContext.FreshNames.clear();
        SaveContext.FreeSpaceFolder.clear();
    }
    ~TSaveRun() {
        std::vector<uint8_t>().swap(SaveContext.Buffer);
        if (SaveContext.StatusDialog) SaveContext.StatusDialog->Close();
        SaveContext.StatusDialog = nullptr;
    }
    TSaveRun(const TSaveRun&) = delete;
    TSaveRun& operator=(const TSaveRun&) = delete;

private:
    TMainFormDisabled FOff;
};

int SaveDepth = 0;

// The free bytes of Folder, enough to tell whether Needed bytes fit: asked of
// the disk once per folder, then counted down by what the run wrote, and
// asked again before a file is refused.
uint64_t FreeBytesFor(const std::string& Folder, uint64_t Needed) {
    TSaveContext& c = SaveContext;
    const uint64_t written = c.SavedBytes - c.FreeSpaceAt;
    if (c.FreeSpaceFolder == Folder && c.FreeSpaceBytes >= written && c.FreeSpaceBytes - written >= Needed)
        return c.FreeSpaceBytes - written;
    c.FreeSpaceFolder = Folder;
    c.FreeSpaceBytes = GetDiskFreeBytes(Folder);
    c.FreeSpaceAt = c.SavedBytes;
    return c.FreeSpaceBytes;
}

// The end of a save run that left something out or saved blanks in place of
// unreadable data says so, however the run's errors were answered.
void ReportIncompleteSave() {
    std::string text;
    if (SaveContext.FilledFiles > 0)
        text += TranslatedF("%d saved files contain blanks in place of sectors that could not be read; the log names them.",
                            SaveContext.FilledFiles);
    if (SaveContext.SkippedItems > 0) {
        if (!text.empty()) text += "\r\r";
        text += TranslatedF("%d folders were not saved: they lie too deep or were named a second time by a damaged "
                            "folder; the log names them.",
                            SaveContext.SkippedItems);
    }
    if (!text.empty()) MessageBox(text, Translated("Saving files..."), MB_OK | MB_ICONWARNING);
}

}  // namespace

std::string TCustomDrive::GetDefaultSavePath() {
    const TOptions& opt = DeviceOptions();
    const std::string docs = GetSpecialFolderPath(nullptr, CSIDL_PERSONAL);
    // The one local "drive" offered here is the one holding the documents folder.
    std::string first;
    if (!docs.empty()) {
        bool allowed = true;
        if (BrandBool("DoNotSaveOnExecutionDrive", false) && OnProgramDrive(docs)) allowed = false;
        if (!opt.allowSavingOnSameDevice && TargetOnDevices(docs, SourceDeviceNumbers(Device))) allowed = false;
        if (allowed) first = DriveOf(docs);
    }
    std::string path;
    const std::string key = BrandString("DefaultSavePath", "");
    if (!key.empty()) {
        path = TranslateText(key);
        if (path.find("%firstlocalsavedrive%") != std::string::npos && first.empty()) {
            path.clear();
        } else {
            ReplaceAll(path, "%firstlocalsavedrive%", first);
            ReplaceAll(path, "%appdrive%", DriveOf(ProgramDir()));
            ReplaceAll(path, "%apppath%", ProgramDir());
            ReplaceAll(path, "%personal%", docs.empty() ? std::string() : docs + "/");
            ReplaceAll(path, "%desktopdirectory%", GetSpecialFolderPath(nullptr, CSIDL_DESKTOPDIRECTORY) + "/");
            for (char& c : path)
                if (c == '\\') c = '/';
        }
    }
    if (path.empty()) path = docs;
    if (path.empty()) path = ProgramDir();
    if (!DirectoryExistsW(path)) {
        std::error_code ec;
        std::filesystem::create_directories(path, ec);
    }
    return path;
}

bool TCustomDrive::SelectSaveDirectory(TCustomItem* Item, uint64_t RequiredBytes) {
    static TDirSelectDialog own;
    TDirSelectDialog& dlg = DirSelectDialog ? *DirSelectDialog : own;
    const TOptions& opt = DeviceOptions();
    for (;;) {
        dlg.SetDirectory(GetDefaultSavePath());
        if (Item) dlg.SetFileName(Item->GetName());
        if (!dlg.Execute()) return false;
        const std::string dir = IncludeTrailingBackslashW(dlg.GetDirectory());
        if (BrandBool("DoNotSaveOnExecutionDrive", false) && OnProgramDrive(dir)) continue;
        if (!opt.allowSavingOnSameDevice && TargetOnDevices(dir, SourceDeviceNumbers(Device))) {
            MessageBox(Translated("NOTICE: Do NOT save to a drive you wish to recover data from!"),
                       Translated("Select Directory..."), MB_OK | MB_ICONWARNING);
            continue;
        }
        if (GetDiskFreeBytes(dir) < RequiredBytes) {
            MessageBox(TranslatedF("Not enough disk space on drive %s!", DriveOf(dir)), "", MB_OK | MB_ICONWARNING);
            continue;
        }
        if (Item && !dlg.FileName().empty()) Item->SetName(dlg.FileName());
        SaveContext.TargetRoot = dir;
        return true;
    }
}

bool TCustomDrive::SaveTreeItems(TTreeView& Tree) {
    DebugLog("TCustomDrive.SaveTreeItems: entered ------------------------------------------", 1);
    const std::vector<TTreeNode*> rows = Tree.SelectedRows();
    DebugLogTimeF(1, "TCustomDrive.SaveTreeItems: User selected save files; selectedcount%d", rows.size());
    if (rows.empty()) return false;
    ChildFilter.DeletedOnly = 0;
    ChildFilter.Recursive = 1;
    if (GetFileSystemName().rfind("FAT", 0) == 0) {
        // Below "Deleted" the folders read now keep to deleted items, as the tree shows them.
        const bool deletedBranch =
            MainForm && MainForm->TreeLeft && IsBelow(MainForm->TreeLeft->Selected(), MainForm->DeletedNode);
        ChildFilter.FilterDeleted = deletedBranch ? 1 : 0;
        ChildFilter.DeletedOnly = deletedBranch ? 1 : 0;
    }
    bool done = false;
    {
        TSaveRun run;
        DebugLogTime("TCustomDrive.SaveTreeItems: Determining overall size of files to be saved...", 1);
        TStatusDialog* status = StartProgress(Translated("Preparing for saving..."));
        uint64_t total = 0;
        for (TTreeNode* row : rows) {
            TCustomItem* item = row ? row->Data() : nullptr;
            if (!item) continue;
            if (TCustomFile* f = item->AsFile()) {
                total += f->SaveSize();
            } else if (TCustomDirectory* d = item->AsDirectory()) {
                d->ForEachChild(
                    [&total](TCustomItem& Child, void*) {
                        if (TCustomFile* cf = Child.AsFile()) total += cf->SaveSize();
                        ProcessMainFormMessages();
                        return !RunCancelled();
                    },
                    nullptr);
            }
            if (RunCancelled()) break;
        }
        DebugLogF(1, "TCustomDrive.SaveTreeItems: ...overall size is: %d", total);
        if (status) {
            status->Total = total;
            status->UpdateInterval = 500;
        }
        size_t count = 0;
        if (!RunCancelled()) {
            SaveContext.ReplaceAll = 0;
            TTreeNode* focused = Tree.FocusedRow() ? Tree.FocusedRow() : rows.front();
            if (SelectSaveDirectory(focused ? focused->Data() : nullptr, total)) {
                const std::string target = IncludeTrailingBackslashW(SaveContext.TargetRoot);
                SaveContext.Recursive = ChildFilter.Recursive;
                SaveContext.DeletedOnly = ChildFilter.DeletedOnly;
                SaveContext.IgnoreErrors = 0;
                SaveContext.AutoRename = DeviceOptions().AutoRenameDuplicates ? 1 : 0;
                SaveContext.SavedFiles = SaveContext.FailedFiles = SaveContext.SavedBytes = 0;
                SaveContext.FilledFiles = SaveContext.SkippedItems = 0;
                SaveContext.SavedFolders = TFolderWalk("TCustomDrive.SaveDirectory");
                bool stopped = false;
                for (TTreeNode* row : rows) {
                    TCustomItem* item = row ? row->Data() : nullptr;
                    if (!item) continue;
                    if (TCustomFile* f = item->AsFile()) {
                        SaveContext.CurrentDeleted = f->IsDeleted() ? 1 : 0;
                        stopped = !SaveFile(*f, target);
                    } else if (TCustomDirectory* d = item->AsDirectory()) {
                        stopped = SaveDirectory(*d, target) == 0;
                    }
                    ProcessMainFormMessages();
                    if (stopped || RunCancelled()) break;
                    ++count;
                }
                done = count == rows.size();
            }
        }
        if (RunCancelled())
            DebugLogTime("TCustomDrive.SaveTreeItems: ...saving canceled by user", 1);
        else
            DebugLogTime("TCustomDrive.SaveTreeItems: ...done (saving all files)", 1);
        DebugLogF(1, "TCustomDrive.SaveTreeItems: %d items saved; %d files saved, %d failed, %d with filled sectors, %d folders left out",
                  count, SaveContext.SavedFiles, SaveContext.FailedFiles, SaveContext.FilledFiles,
                  SaveContext.SkippedItems);
    }
    ReportIncompleteSave();
    DebugLog("------------------------------------------", 1);
    DebugLog("", 1);
    return done;
}

bool TCustomDrive::SaveFile(TCustomFile& File, const std::string& TargetDir) {
    if (Flags & dfNotMounted) {
        DebugLogTimeF(1, "TCustomDrive.SaveFile: process canceled - drive %s has not been properly mounted",
                      GetDisplayName());
        return false;
    }
    const std::string stored = File.StoredName();
    bool renamed = false;
    const std::string path = SaveTargetPath(TargetDir, File.GetName());
    if (!SaveContext.ReplaceAll && SaveTargetTaken(path)) {
        if (SaveContext.AutoRename) {
            std::string unique = path;
            if (!GetUniqueFileNameW(unique)) {
                ShowSaveMessage(TranslatedF("Error writing to file %s", path), MB_OK | MB_ICONWARNING);
                ++SaveContext.FailedFiles;
                return SaveContext.IgnoreErrors != 0;
            }
            File.SetName(ExtractFileNameW(unique));
            renamed = true;
        } else {
            const std::string q = TranslatedF("This folder already contains a file called '%s'", path) + "\r\r" +
                                  Translated("Would you like to replace the existing file?");
            const int answer = MessageBox(q, "", MB_YESNO | MB_ICONQUESTION);
            if (SaveContext.StatusDialog) SaveContext.StatusDialog->PauseTimeEstimate();
            if (answer != IDYES) return true;
            SaveContext.ReplaceAll = 1;
        }
    }
    const auto restore = [&] {
        if (renamed) File.SetName(stored);
    };
    if (FreeBytesFor(TargetDir, File.SaveSize()) < File.SaveSize()) {
        MessageBox(TranslatedF("Cannot save file %s. There is not enough free space on drive %s.", File.GetName(),
                               DriveOf(TargetDir)),
                   "", MB_OK | MB_ICONERROR);
        restore();
        ++SaveContext.FailedFiles;
        return false;
    }
    uint8_t fatNo = 0, copies = 0;
    bool intact = true;
    if (File.SaveChainCheck(fatNo, intact, copies)) {
        SaveContext.FATNo = fatNo;
        if (!intact) {
            // The user may choose the copy, Cancel keeping the one the check
            // named; without the choice copy 1 is followed.
            if (BrandBool("ManualFATSelectionForBadFiles", false) && FATSelectDialog) {
                FATSelectDialog->NumFATs = std::max<uint8_t>(copies, 2);
                FATSelectDialog->FATNo = fatNo;
                if (FATSelectDialog->Execute()) SaveContext.FATNo = FATSelectDialog->FATNo;
            } else {
                SaveContext.FATNo = 1;
            }
        }
    }
    DebugLogF(1, "TcustomDrive.SaveFile: Saving file %s, size: %d, FATOk=%d FATNo=%d", File.GetName(), File.Size,
              intact ? 1 : 0, SaveContext.FATNo);
    SaveContext.LastError.clear();
    const std::string saved = SaveTargetPath(TargetDir, File.GetName());
    TDevice* source = File.Drive && File.Drive->Device ? File.Drive->Device : Device;
    const uint64_t filledBefore = source ? source->FilledSectors : 0;
    bool ok = false;
    try {
        ok = File.SaveTo(IncludeTrailingBackslashW(TargetDir));
    } catch (const std::exception& e) {
        LogException("TCustomDrive.SaveFile", e);
        ok = false;
    }
    restore();
    if (ok)
        ++SaveContext.SavedFiles;
    else
        ++SaveContext.FailedFiles;
    if (const uint64_t filled = source ? source->FilledSectors - filledBefore : 0; filled > 0 && ok) {
        ++SaveContext.FilledFiles;
        DebugLogF(1, "TCustomDrive.SaveFile: %s saved with %d unreadable sectors filled with blanks", saved, filled);
    }
    if (SaveContext.IgnoreErrors || ok) return true;
    std::string q = TranslatedF("Error writing to file %s", saved);
    if (!SaveContext.LastError.empty()) q += " (" + SaveContext.LastError + ")";
    q += ". " + Translated("Do you want to continue?");
    const int answer = MessageBox(q, "", MB_YESNO | MB_ICONQUESTION);
    if (SaveContext.StatusDialog) SaveContext.StatusDialog->PauseTimeEstimate();
    if (answer != IDYES) return false;
    SaveContext.IgnoreErrors = 1;
    return true;
}

int TCustomDrive::SaveDirectory(TCustomDirectory& Folder, const std::string& TargetDir) {
    if (RunCancelled()) return 0;
    // Below "Deleted" a live folder only leads to the deleted items in it:
    // when it is left out, the save of the live tree counts it.
    const bool onlyLeads = SaveContext.DeletedOnly && !Folder.IsDeleted();
    const auto leftOut = [&](const char* Why) {
        DebugLogF(1, "TCustomDrive.SaveDirectory: %s %s", SaveTargetPath(TargetDir, Folder.GetName()), Why);
        if (!onlyLeads) ++SaveContext.SkippedItems;
        return 2;
    };
    // As deep as the walks list (they enter folders down to MaxDirDepth).
    if (SaveDepth > MaxDirDepth) return leftOut("lies too deep, not saved");
    // A folder read from the disk now is saved once per run however many
    // entries name it (as the walks enter it once); one whose children are at
    // hand is saved with them.
    if (!Folder.ChildrenRead() && !SaveContext.SavedFolders.Enter(Folder))
        return leftOut("names a folder saved before, not saved again");
    std::string path = SaveTargetPath(TargetDir, Folder.GetName());
    const auto cannotCreate = [&] {
        MessageBox(TranslatedF("Could not create directory: %s!", path), "", MB_OK | MB_ICONWARNING);
        return 2;
    };
    if (!SaveContext.TargetRoot.empty() && !PathIsUnder(SaveContext.TargetRoot, path)) return cannotCreate();
    struct stat st{};
    const bool taken = SaveTargetTaken(path) && ::lstat(path.c_str(), &st) == 0;
    const bool isFolder = taken && S_ISDIR(st.st_mode);
    bool create = !taken;
    if (taken) {
        if (SaveContext.AutoRename) {
            if (!GetUniqueDirectoryW(path)) return cannotCreate();
            create = true;
        } else if (!isFolder) {
            return cannotCreate();
        } else if (!SaveContext.ReplaceAll) {
            const std::string q = TranslatedF("This folder already contains a folder called '%s'", path) + "\r\r" +
                                  Translated("If the files in the existing folder have the same name as files you "
                                             "are saving, do you want to replace the existing files?");
            const int answer = MessageBox(q, "", MB_YESNO | MB_ICONQUESTION);
            if (SaveContext.StatusDialog) SaveContext.StatusDialog->PauseTimeEstimate();
            if (answer != IDYES) {
                SaveContext.ReplaceAll = 0;
                return 2;
            }
            SaveContext.ReplaceAll = 1;
        }
    }
    if (create && ::mkdir(path.c_str(), 0755) != 0) return cannotCreate();
    if (create) NoteSaveTargetMade(path);
    const std::string inside = IncludeTrailingBackslashW(path);
    const bool readNow = !Folder.ChildrenRead();
    if (readNow) Folder.ReadChildren();
    int result = 2;
    // A folder made now holds only what this run puts in it.
    std::string outerFresh = std::exchange(SaveContext.FreshFolder, create ? inside : std::string());
    std::unordered_set<std::string> outerNames = std::exchange(SaveContext.FreshNames, {});
    ++SaveDepth;
    for (size_t i = 0; i < Folder.ChildCount() && result != 0; ++i) {
        TCustomItem& child = *(*Folder.Children)[i];
        if (TCustomFile* f = child.AsFile()) {
            SaveContext.CurrentDeleted = f->IsDeleted() ? 1 : 0;
            if (!SaveFile(*f, inside)) result = 0;
        } else if (TCustomDirectory* d = child.AsDirectory()) {
            if (SaveContext.Recursive && SaveDirectory(*d, inside) == 0) result = 0;
        }
        ProcessMainFormMessages();
        if (RunCancelled()) result = 0;
    }
    --SaveDepth;
    SaveContext.FreshFolder = std::move(outerFresh);
    SaveContext.FreshNames = std::move(outerNames);
    if (readNow) Folder.Children.reset();
    // Such a folder below the selected one that this run made and that got
    // nothing goes again (rmdir takes only an empty folder).
    if (create && onlyLeads && SaveDepth > 0 && ::rmdir(path.c_str()) == 0)
        DebugLogF(1, "TCustomDrive.SaveDirectory: %s holds nothing deleted, not kept", path);
    return result;
}

bool TCustomDrive::SaveAndExecute(TCustomFile& File, const std::string& TargetDir) {
    bool saved = false;
    std::string path;
    {
        TSaveRun run;
        if (TStatusDialog* status = StartProgress("")) {
            status->Total = File.SaveSize();
            status->UpdateInterval = 500;
        }
        SaveContext.ReplaceAll = 1;
        SaveContext.IgnoreErrors = 0;
        SaveContext.AutoRename = 1;
        if (SaveContext.TargetRoot.empty() || !PathIsUnder(SaveContext.TargetRoot, SaveTargetPath(TargetDir, "x")))
            SaveContext.TargetRoot = IncludeTrailingBackslashW(TargetDir);
        const uint64_t before = SaveContext.SavedFiles;
        saved = SaveFile(File, TargetDir) && SaveContext.SavedFiles > before;
        path = SaveTargetPath(TargetDir, File.GetName());
    }
    if (!saved) return false;
    bool started = false;
    if (IsMailFile(File.GetName()) && BrandBool("enableEmailRecovery", false)) {
        const bool removable = OEMIni && ((IsU3() && OEMIni->u3onlyremovabledrives) || OEMIni->onlyremovabledrives);
        const std::string lang = Translation ? Translation->GetLangAbbrev() : std::string("en");
        const std::vector<std::string> argv =
            MailReaderArguments(ProgramDir() + BrandString("velmorapath", "velmora"), path, removable, lang);
        DebugLogF(1, "TCustomDrive.SaveAndExecute: File has email extension, trying to execute with velmora at %s %s",
                  argv[0], path);
        started = os::SpawnProcess(argv, false, nullptr, nullptr, TargetDir);
    }
    if (!started) {
        const int r = ExecuteFileW(path, "", TargetDir, 1);
        if (r <= 32) DebugLogF(1, "TCustomDrive.SaveAndExecute: File execution error %d", r);
    }
    return true;
}

std::string TCustomDrive::SaveAndView(TCustomFile& File) {
    const std::string folder = os::PrivateTempFolder();
    if (folder.empty()) return {};
    SaveContext.FATNo = 1;
    SaveContext.TargetRoot = IncludeTrailingBackslashW(folder);
    if (!SaveAndExecute(File, SaveContext.TargetRoot)) return {};
    return SaveTargetPath(SaveContext.TargetRoot, File.GetName());
}

}  // namespace rec
