/*
 * Resolves the path of a signature database and fills the object the caller owns: FileName is set
 * before Reload, and the index is built last, over the signatures just loaded.
 */
#include "engine/raw/program_sig_db.h"

#include "engine/raw/file_sig_database.h"
#include "foundation/debug_box.h"
#include "foundation/program_files.h"

namespace rec {

void LoadFileSigDataBase(TFileSigDataBase& DB, const std::string& Folder, const std::string& Name) {
    const std::string dir = Folder.empty() || Folder.back() == '/' ? Folder : Folder + "/";
    const std::string found = Name.empty() ? std::string() : FindFileNoCase(dir, Name);
    // Without a match the plain path is kept, so the message can name it.
    DB.FileName = found.empty() ? dir + Name : found;
    DebugLogF(1, "Loading file signature database %s...", DB.FileName);
    DB.Reload();
    DebugLog("Sorting file signature database...", 1);
    DB.BuildIndex();
}

}  // namespace rec
