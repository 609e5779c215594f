/*
 * Keeps registry keys and typed values in text files, one for each root. RegistryStore parses and
 * writes such a file, while TRegistry adds a current root, at most one open key and a store per
 * root that is loaded on first use. Changes go to the store in memory and mark its root as dirty;
 * closing the key, Flush or the destructor writes them out. Roots that are not writable are read
 * from the machine's configuration folders and refuse changes. Values can be reached only while a
 * key is open, so callers choose the root, open a key, read or write, and close it.
 */
#include "platform/os/registry.h"

#include "platform/os/file_system.h"

#include "platform/os/environment.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>

namespace rec::os {

// The name is also the base name of the root's file, so changing a text here would cut the program
// off from files already stored.
const char* RegRootName(RegRoot Root) {
    switch (Root) {
        case RegRoot::HKEY_CLASSES_ROOT: return "HKEY_CLASSES_ROOT";
        case RegRoot::HKEY_CURRENT_USER: return "HKEY_CURRENT_USER";
        case RegRoot::HKEY_LOCAL_MACHINE: return "HKEY_LOCAL_MACHINE";
        case RegRoot::HKEY_USERS: return "HKEY_USERS";
        case RegRoot::HKEY_CURRENT_CONFIG: return "HKEY_CURRENT_CONFIG";
    }
    return "HKEY_CURRENT_USER";
}

// Names that differ only in case, such as "Software" and "SOFTWARE", are equal here because
// neither is less than the other.
bool RegistryStore::NoCase::operator()(const std::string& a, const std::string& b) const {
    return ::strcasecmp(a.c_str(), b.c_str()) < 0;
}

// Load works line by line, so a line break inside a text must not reach the file as such. Unquote
// undoes this escaping.
std::string RegistryStore::Escape(const std::string& S) {
    std::string r;
    for (char c : S) {
        if (c == '\\' || c == '"') {
            r += '\\';
            r += c;
        } else if (c == '\n') {
            r += "\\n";
        } else if (c == '\r') {
            r += "\\r";
        } else {
            r += c;
        }
    }
    return r;
}

namespace {

// Reads a quoted text starting at s[i] == '"'; i ends after the closing quote.
bool Unquote(const std::string& s, size_t& i, std::string& out) {
    if (i >= s.size() || s[i] != '"') return false;
    out.clear();
    for (++i; i < s.size(); ++i) {
        char c = s[i];
        if (c == '"') {
            ++i;
            return true;
        }
        if (c == '\\' && i + 1 < s.size()) {
            c = s[++i];
            // Consuming the backslash together with the next character keeps an escaped backslash
            // followed by n apart from a line break. Any character other than n and r stands for
            // itself, which covers quotes and backslashes.
            out += c == 'n' ? '\n' : c == 'r' ? '\r' : c;
        } else {
            out += c;
        }
    }
    return false;
}

int HexDigit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

constexpr size_t kMaxFileBytes = 16u << 20;

}  // namespace

// Adds to the keys already present; when a name occurs twice under a key, the later value wins.
// Lines that cannot be parsed are skipped one by one, so true means only that the file could be
// opened.
bool RegistryStore::Load(const std::string& FileName) {
    std::ifstream f(FileName, std::ios::binary);
    if (!f) return false;
    std::string line;
    Values* current = nullptr;
    size_t total = 0;
    while (std::getline(f, line)) {
        // The extra byte stands for the line break that getline removed.
        total += line.size() + 1;
        if (total > kMaxFileBytes) break;
        if (!line.empty() && line.back() == '\r') line.pop_back();
        if (line.empty() || line[0] == ';') continue;
        if (line[0] == '[' && line.back() == ']') {
            // The heading alone creates the key, so a key without values survives saving and
            // loading.
            current = &Keys[line.substr(1, line.size() - 2)];
            continue;
        }
        // A value line ahead of the first heading belongs to no key.
        if (!current || line[0] != '"') continue;
        size_t i = 0;
        std::string name;
        if (!Unquote(line, i, name) || i >= line.size() || line[i] != '=') continue;
        ++i;
        RegValue v;
        if (i < line.size() && line[i] == '"') {
            if (!Unquote(line, i, v.Text)) continue;
            v.Kind = RegValue::Type::String;
        } else if (line.compare(i, 6, "dword:") == 0) {
            const std::string digits = line.substr(i + 6);
            // Eight hex digits are the most that fit in 32 bits. Fewer are accepted: "1f" gives 1,
            // then 1 * 16 + 15 = 31.
            if (digits.empty() || digits.size() > 8) continue;
            uint32_t n = 0;
            bool ok = true;
            for (char c : digits) {
                const int d = HexDigit(c);
                if (d < 0) ok = false;
                n = (n << 4) | static_cast<uint32_t>(d < 0 ? 0 : d);
            }
            if (!ok) continue;
            v.Kind = RegValue::Type::DWord;
            v.DWord = n;
        } else if (line.compare(i, 4, "hex:") == 0) {
            v.Kind = RegValue::Type::Binary;
            bool ok = true;
            // Commas only separate and are skipped; "0a,ff" gives the bytes 10 and 255. Nothing
            // after "hex:" is a valid empty value, but a lone digit rejects the line.
            for (size_t j = i + 4; j < line.size();) {
                if (line[j] == ',') {
                    ++j;
                    continue;
                }
                if (j + 1 >= line.size() || HexDigit(line[j]) < 0 || HexDigit(line[j + 1]) < 0) {
                    ok = false;
                    break;
                }
                v.Bytes.push_back(static_cast<uint8_t>(HexDigit(line[j]) * 16 + HexDigit(line[j + 1])));
                j += 2;
            }
            if (!ok) continue;
        } else {
            continue;
        }
        (*current)[name] = std::move(v);
    }
    return true;
}

bool RegistryStore::Save(const std::string& FileName) const {
    std::string text;
    for (const auto& [key, values] : Keys) {
        text += "[" + key + "]\n";
        for (const auto& [name, v] : values) {
            text += "\"" + Escape(name) + "\"=";
            switch (v.Kind) {
                case RegValue::Type::String: text += "\"" + Escape(v.Text) + "\""; break;
                case RegValue::Type::DWord: {
                    char buf[9];
                    static const char* hex = "0123456789abcdef";
                    // Takes the highest four bits first and keeps leading zeros: 31 becomes
                    // "0000001f".
                    for (int k = 0; k < 8; ++k) buf[k] = hex[(v.DWord >> (28 - 4 * k)) & 0xF];
                    buf[8] = 0;
                    text += "dword:";
                    text += buf;
                    break;
                }
                case RegValue::Type::Binary: {
                    static const char* hex = "0123456789abcdef";
                    text += "hex:";
                    for (size_t k = 0; k < v.Bytes.size(); ++k) {
                        if (k) text += ',';
                        text += hex[v.Bytes[k] >> 4];
                        text += hex[v.Bytes[k] & 0xF];
                    }
                    break;
                }
            }
            text += "\n";
        }
        text += "\n";
    }
    // The temporary file lies beside the target so that rename can replace the target in one step;
    // readers then see either the old file or the new one. The process id keeps two programs from
    // writing the same temporary file.
    const std::string tmp = FileName + ".tmp" + std::to_string(::getpid());
    const int fd = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0) return false;
    // The data must reach the disk before the rename, or a crash could leave the final name on an
    // incomplete file.
    const bool ok = WriteAll(fd, text.data(), text.size()) && ::fsync(fd) == 0;
    ::close(fd);
    if (!ok || ::rename(tmp.c_str(), FileName.c_str()) != 0) {
        ::unlink(tmp.c_str());
        return false;
    }
    return true;
}

TRegistry::TRegistry() = default;

// An exception must not leave a destructor, so a failed write goes unreported here. Callers who
// need to know must use CloseKey or Flush first.
TRegistry::~TRegistry() {
    try {
        Flush();
    } catch (...) {
    }
}

std::string TRegistry::UserFolder() { return ConfigFolder() + "/recovery/registry"; }

// Gives candidates in order of preference. With "/a:b:/c" there is one under /a and one under /c;
// the relative "b" is skipped. An unset or empty variable means /etc/xdg.
std::vector<std::string> TRegistry::MachineFiles(RegRoot Root) {
    const char* dirs = std::getenv("XDG_CONFIG_DIRS");
    std::string list = dirs && *dirs ? dirs : "/etc/xdg";
    std::vector<std::string> files;
    size_t start = 0;
    while (start <= list.size()) {
        const size_t colon = list.find(':', start);
        const std::string dir = list.substr(start, colon == std::string::npos ? std::string::npos : colon - start);
        if (!dir.empty() && dir[0] == '/')
            files.push_back(dir + "/recovery/registry/" + RegRootName(Root) + ".reg");
        if (colon == std::string::npos) break;
        start = colon + 1;
    }
    return files;
}

std::string TRegistry::FileOf(RegRoot Root) const { return UserFolder() + "/" + RegRootName(Root) + ".reg"; }

// The file is read once per root and object; later changes made to it by others are not noticed.
// Without a readable file the store simply stays empty.
RegistryStore& TRegistry::Store() {
    auto& slot = FStores[FRoot];
    if (!slot) {
        slot = std::make_unique<RegistryStore>();
        if (Writable()) {
            slot->Load(FileOf(FRoot));
        } else {
            // The first machine file found wins.
            for (const std::string& f : MachineFiles(FRoot))
                if (slot->Load(f)) break;
        }
    }
    return *slot;
}

// Tries every dirty root even after one has failed. A root stays dirty until its save succeeds, so
// the next flush tries it again.
bool TRegistry::Flush() {
    bool ok = true;
    for (auto& [root, dirty] : FDirty) {
        if (!dirty) continue;
        const std::string folder = UserFolder();
        // Create the folder chain with private rights.
        for (size_t p = 1; p <= folder.size(); ++p)
            if (p == folder.size() || folder[p] == '/') ::mkdir(folder.substr(0, p).c_str(), 0700);
        // The results of mkdir are ignored because existing folders fail as well; a folder that is
        // really missing shows up here, when Save cannot create its file.
        if (FStores[root]->Save(FileOf(root))) dirty = false;
        else ok = false;
    }
    return ok;
}

void TRegistry::SetRootKey(RegRoot Root) {
    // The open key belongs to the old root and must be closed before the switch. If closing
    // throws, the old root stays selected.
    if (FKeyOpen) CloseKey();
    FRoot = Root;
}

// Key is the full path below the root, not relative to the key open before. That key is closed
// first, so after false no key is open.
bool TRegistry::OpenKey(const std::string& Key, bool CanCreate) {
    if (FKeyOpen) CloseKey();
    RegistryStore& s = Store();
    if (s.Keys.find(Key) == s.Keys.end()) {
        if (!CanCreate || !Writable()) return false;
        s.Keys[Key];
        FDirty[FRoot] = true;
    }
    FCurrentKey = Key;
    FKeyOpen = true;
    return true;
}

// The key counts as closed before the flush, so it stays closed even if the write fails and this
// throws. The unsaved changes remain dirty in memory.
void TRegistry::CloseKey() {
    const bool wasOpen = FKeyOpen;
    FKeyOpen = false;
    FCurrentKey.clear();
    if (wasOpen && !Flush()) throw ERegistryException("Failed to write " + UserFolder());
}

std::vector<std::string> TRegistry::GetKeyNames() {
    std::vector<std::string> names;
    if (!FKeyOpen) return names;
    const std::string prefix = FCurrentKey + "\\";
    const RegistryStore::NoCase less;
    const auto& keys = Store().Keys;
    // Keys with the same prefix lie together in the sorted map, so the loop starts at the first
    // one and ends at the first key that does not match.
    for (auto it = keys.lower_bound(prefix); it != keys.end(); ++it) {
        const std::string& key = it->first;
        if (key.size() <= prefix.size() || less(prefix, key.substr(0, prefix.size())) ||
            less(key.substr(0, prefix.size()), prefix))
            break;
        // Cuts out the next path part: under "A", both "A\B" and "A\B\C" give "B", which is listed
        // once. If no further backslash follows, the count is huge and substr stops at the end of
        // the key.
        const std::string name = key.substr(prefix.size(), key.find('\\', prefix.size()) - prefix.size());
        if (!name.empty() && std::none_of(names.begin(), names.end(), [&](const std::string& n) {
                return ::strcasecmp(n.c_str(), name.c_str()) == 0;
            }))
            names.push_back(name);
    }
    return names;
}

bool TRegistry::KeyExists(const std::string& Key) { return Store().Keys.count(Key) != 0; }

bool TRegistry::ValueExists(const std::string& Name) {
    if (!FKeyOpen) return false;
    const auto& values = Store().Keys[FCurrentKey];
    return values.find(Name) != values.end();
}

bool TRegistry::DeleteValue(const std::string& Name) {
    if (!FKeyOpen || !Writable()) return false;
    const bool erased = Store().Keys[FCurrentKey].erase(Name) != 0;
    if (erased) FDirty[FRoot] = true;
    return erased;
}

// No open key, a missing value and a value of another type all end in the same exception. The
// reference points into the store, so it must not be kept across changes.
const RegValue& TRegistry::Find(const std::string& Name, RegValue::Type Kind) {
    if (FKeyOpen) {
        const auto& values = Store().Keys[FCurrentKey];
        const auto it = values.find(Name);
        if (it != values.end() && it->second.Kind == Kind) return it->second;
    }
    throw ERegistryException("Invalid data type for '" + Name + "'");
}

void TRegistry::Set(const std::string& Name, RegValue Value) {
    if (!FKeyOpen || !Writable()) throw ERegistryException("Failed to set data for '" + Name + "'");
    Store().Keys[FCurrentKey][Name] = std::move(Value);
    FDirty[FRoot] = true;
}

bool TRegistry::ReadBool(const std::string& Name) { return ReadInteger(Name) != 0; }

int32_t TRegistry::ReadInteger(const std::string& Name) {
    // The cast restores the sign: -1 is stored as ffffffff and comes back as -1.
    return static_cast<int32_t>(Find(Name, RegValue::Type::DWord).DWord);
}

std::string TRegistry::ReadString(const std::string& Name) { return Find(Name, RegValue::Type::String).Text; }

size_t TRegistry::ReadBinaryData(const std::string& Name, void* Buffer, size_t Size) {
    const RegValue& v = Find(Name, RegValue::Type::Binary);
    // A value too large for the buffer is refused before anything is copied. A shorter one fills
    // only the start, and the returned size tells how much.
    if (v.Bytes.size() > Size) throw ERegistryException("Invalid data size for '" + Name + "'");
    if (!v.Bytes.empty()) std::memcpy(Buffer, v.Bytes.data(), v.Bytes.size());
    return v.Bytes.size();
}

void TRegistry::WriteBool(const std::string& Name, bool Value) { WriteInteger(Name, Value ? 1 : 0); }

void TRegistry::WriteInteger(const std::string& Name, int32_t Value) {
    RegValue v;
    v.Kind = RegValue::Type::DWord;
    v.DWord = static_cast<uint32_t>(Value);
    Set(Name, std::move(v));
}

void TRegistry::WriteString(const std::string& Name, const std::string& Value) {
    RegValue v;
    v.Kind = RegValue::Type::String;
    v.Text = Value;
    Set(Name, std::move(v));
}

void TRegistry::WriteBinaryData(const std::string& Name, const void* Buffer, size_t Size) {
    RegValue v;
    v.Kind = RegValue::Type::Binary;
    const auto* p = static_cast<const uint8_t*>(Buffer);
    v.Bytes.assign(p, p + Size);
    Set(Name, std::move(v));
}

}  // namespace rec::os
