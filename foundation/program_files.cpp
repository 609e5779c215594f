/*
 * Keeps the program's folder and finds files below a folder whatever the letter case of the given
 * name. The folder lives in one static string inside Dir(), which ProgramDir() hands out by
 * reference and SetProgramDir() overwrites. FindFileNoCase() does not use it by itself; callers
 * pass the base folder.
 */
#include "foundation/program_files.h"

#include "platform/os/environment.h"

#include <dirent.h>
#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>

#include <vector>

namespace rec {

namespace {

std::string& Dir() {
    // Set on the first call; the final '/' lets callers append a name directly.
    static std::string dir = [] {
        const std::string folder = os::ProgramFolder();
        if (folder.empty()) return std::string("./");
        return folder == "/" ? folder : folder + "/";
    }();
    return dir;
}

bool Exists(const std::string& p) {
    struct stat st {};
    // lstat does not follow links, so a link with a missing target still counts as existing.
    return ::lstat(p.c_str(), &st) == 0;
}

}  // namespace

const std::string& ProgramDir() { return Dir(); }

void SetProgramDir(const std::string& D) { Dir() = (D.empty() || D.back() == '/') ? D : D + "/"; }

std::string FindFileNoCase(const std::string& Base, const std::string& Relative) {
    std::vector<std::string> parts;
    std::string part;
    for (char c : Relative) {
        if (c == '/' || c == '\\') {
            if (!part.empty()) parts.push_back(part);
            part.clear();
        } else {
            part += c;
        }
    }
    if (!part.empty()) parts.push_back(part);
    if (parts.empty()) return {};

    std::string path = Base.empty() ? "./" : (Base.back() == '/' ? Base : Base + "/");
    for (size_t i = 0; i < parts.size(); ++i) {
        const std::string& name = parts[i];
        // Refusing dot parts keeps the lookup below Base.
        if (name == "." || name == "..") return {};
        std::string found;
        if (Exists(path + name)) {
            found = name;
        } else if (DIR* d = ::opendir(path.c_str())) {
            // Reached only when the exact name is missing. If several names differ only in case,
            // the first one readdir gives wins.
            while (dirent* e = ::readdir(d)) {
                if (::strcasecmp(e->d_name, name.c_str()) == 0) {
                    found = e->d_name;
                    break;
                }
            }
            ::closedir(d);
        }
        if (found.empty()) return {};
        // The spelling on disk goes into the path, so the next part is looked up in a folder that
        // exists.
        path += found;
        if (i + 1 < parts.size()) path += '/';
    }
    return path;
}

}  // namespace rec
