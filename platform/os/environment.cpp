/*
 * Finds the user's folders, the program's location and whether a display is available, from
 * environment variables, the account database, a settings file and /proc. The lookups build on
 * each other: the home folder backs the config folder, which holds the file naming the user's
 * special folders. Values are read afresh on each call, with nothing cached, and folder paths lose
 * their trailing slashes.
 */
#include "platform/os/environment.h"

#include "platform/os/file_system.h"

#include <cstdlib>
#include <pwd.h>
#include <unistd.h>
#include <vector>

namespace rec::os {

namespace {

// Stops at one character, so the root folder "/" stays as it is.
std::string StripTrailingSlash(std::string Path) {
    while (Path.size() > 1 && Path.back() == '/') Path.pop_back();
    return Path;
}

}  // namespace

std::optional<std::string> GetEnvironmentVariable(const std::string& Name) {
    // A variable name cannot be empty or contain '=', so such a request counts as not set.
    if (Name.empty() || Name.find('=') != std::string::npos) return std::nullopt;
    const char* v = std::getenv(Name.c_str());
    if (!v) return std::nullopt;
    return std::string(v);
}

std::string HomeFolder() {
    // An empty HOME is treated like a missing one and leads to the account entry.
    if (auto home = GetEnvironmentVariable("HOME"); home && !home->empty()) return StripTrailingSlash(*home);
    std::vector<char> buf(16384);
    passwd pw{};
    passwd* result = nullptr;
    // getpwuid_r also returns 0 when the user has no entry, so result must be checked too. pw_dir
    // points into buf and is copied before buf goes away.
    if (getpwuid_r(getuid(), &pw, buf.data(), buf.size(), &result) == 0 && result && result->pw_dir)
        return StripTrailingSlash(result->pw_dir);
    return {};
}

std::string ConfigFolder() {
    if (auto dir = GetEnvironmentVariable("XDG_CONFIG_HOME"); dir && !dir->empty() && (*dir)[0] == '/')
        return StripTrailingSlash(*dir);
    return HomeFolder() + "/.config";
}

std::string ParseUserDirsEntry(std::string_view FileText, std::string_view Key, const std::string& Home) {
    std::string found;
    size_t pos = 0;
    while (pos < FileText.size()) {
        size_t end = FileText.find('\n', pos);
        if (end == std::string_view::npos) end = FileText.size();
        std::string_view line = FileText.substr(pos, end - pos);
        pos = end + 1;
        while (!line.empty() && (line.front() == ' ' || line.front() == '\t')) line.remove_prefix(1);
        // The '=' must follow Key directly, so a longer name that merely begins with Key does not
        // match.
        if (line.size() <= Key.size() || line.substr(0, Key.size()) != Key || line[Key.size()] != '=') continue;
        std::string_view value = line.substr(Key.size() + 1);
        while (!value.empty() && (value.back() == ' ' || value.back() == '\t' || value.back() == '\r'))
            value.remove_suffix(1);
        if (value.size() < 2 || value.front() != '"' || value.back() != '"') continue;
        value = value.substr(1, value.size() - 2);
        // A quote left inside the value means the line is not one simple quoted string, so it is
        // ignored.
        if (value.find('"') != std::string_view::npos) continue;
        constexpr std::string_view kHome = "$HOME";
        // $HOME must end the value or be followed by '/': with Home "/home/u", "$HOME/Docs"
        // becomes "/home/u/Docs", while "$HOMEX/Docs" is skipped and an earlier valid line stands.
        if (value.substr(0, kHome.size()) == kHome && (value.size() == kHome.size() || value[kHome.size()] == '/'))
            found = Home + std::string(value.substr(kHome.size()));
        else if (!value.empty() && value.front() == '/')
            found = std::string(value);
        else
            continue;
        found = StripTrailingSlash(found);  // the last valid line wins, as when the file is sourced
    }
    return found;
}

std::string UserFolder(TUserFolder Folder) {
    const std::string home = HomeFolder();
    const bool docs = Folder == TUserFolder::Documents;
    const std::string text = ReadSmallFile(ConfigFolder() + "/user-dirs.dirs", 64 * 1024);
    std::string dir = ParseUserDirsEntry(text, docs ? "XDG_DOCUMENTS_DIR" : "XDG_DESKTOP_DIR", home);
    // Empty covers a missing key as well as a malformed value; both lead to the fixed English
    // folder name.
    if (!dir.empty()) return dir;
    return home + (docs ? "/Documents" : "/Desktop");
}

std::string ProgramPath() {
    std::vector<char> buf(4096);
    const ssize_t n = ::readlink("/proc/self/exe", buf.data(), buf.size());
    // readlink adds no terminating zero and cuts long paths silently, so a completely filled
    // buffer is treated as a failure.
    if (n <= 0 || static_cast<size_t>(n) >= buf.size()) return {};
    return std::string(buf.data(), static_cast<size_t>(n));
}

std::string ProgramFolder() {
    const std::string path = ProgramPath();
    const size_t slash = path.rfind('/');
    if (slash == std::string::npos) return {};
    // For a program directly in the root folder, cutting at the slash would leave an empty string.
    return slash == 0 ? std::string("/") : path.substr(0, slash);
}

bool HasDisplay() {
    const char* platform = std::getenv("QT_QPA_PLATFORM");
    // Only the prefix is compared, so "wayland-egl" counts as wayland. For xcb, wayland or an
    // unset platform the display variables below decide.
    if (platform && *platform && std::string_view(platform).substr(0, 3) != "xcb" &&
        std::string_view(platform).substr(0, 7) != "wayland")
        return true;  // offscreen, vnc, ...: no display server needed
    const char* x = std::getenv("DISPLAY");
    const char* w = std::getenv("WAYLAND_DISPLAY");
    return (x && *x) || (w && *w);
}

}  // namespace rec::os
