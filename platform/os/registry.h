// The settings registry, kept as text files under the user's configuration
// folder: one file per root, keys as sections, typed values. The current
// user's part is writable; the machine's part is read from the system's
// configuration folders and never written. Reading a value that is missing
// raises ERegistryException, as the system's registry class does.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

namespace rec::os {

class ERegistryException : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

enum class RegRoot { HKEY_CLASSES_ROOT, HKEY_CURRENT_USER, HKEY_LOCAL_MACHINE, HKEY_USERS, HKEY_CURRENT_CONFIG };

const char* RegRootName(RegRoot Root);

struct RegValue {
    enum class Type { String, DWord, Binary } Kind = Type::String;
    std::string Text;
    uint32_t DWord = 0;
    std::vector<uint8_t> Bytes;
};

// One root's file: key path (case-insensitive) -> value name (case-insensitive) -> value.
class RegistryStore {
public:
    struct NoCase {
        bool operator()(const std::string& a, const std::string& b) const;
    };
    using Values = std::map<std::string, RegValue, NoCase>;
    std::map<std::string, Values, NoCase> Keys;

    bool Load(const std::string& FileName);           // false when the file is absent
    bool Save(const std::string& FileName) const;     // written whole, then renamed over
    static std::string Escape(const std::string& S);
};

class TRegistry {
public:
    TRegistry();
    ~TRegistry();  // writes what changed
    TRegistry(const TRegistry&) = delete;
    TRegistry& operator=(const TRegistry&) = delete;

    void SetRootKey(RegRoot Root);
    RegRoot RootKey() const { return FRoot; }
    bool OpenKey(const std::string& Key, bool CanCreate);
    // Writes what changed; raises when the file cannot be written.
    void CloseKey();
    bool KeyExists(const std::string& Key);
    bool ValueExists(const std::string& Name);
    bool DeleteValue(const std::string& Name);
    // The names of the open key's direct subkeys, each once, in key order.
    std::vector<std::string> GetKeyNames();

    bool ReadBool(const std::string& Name);
    int32_t ReadInteger(const std::string& Name);
    std::string ReadString(const std::string& Name);
    // Bytes copied; raises when the value is missing or larger than Size.
    size_t ReadBinaryData(const std::string& Name, void* Buffer, size_t Size);

    void WriteBool(const std::string& Name, bool Value);
    void WriteInteger(const std::string& Name, int32_t Value);
    void WriteString(const std::string& Name, const std::string& Value);
    void WriteBinaryData(const std::string& Name, const void* Buffer, size_t Size);

    // The folder of the user's files ($XDG_CONFIG_HOME or ~/.config, + "/recovery/registry").
    static std::string UserFolder();
    // The files of the machine's part, most important first ($XDG_CONFIG_DIRS or /etc/xdg).
    static std::vector<std::string> MachineFiles(RegRoot Root);

private:
    RegistryStore& Store();
    const RegValue& Find(const std::string& Name, RegValue::Type Kind);
    void Set(const std::string& Name, RegValue Value);
    bool Writable() const { return FRoot != RegRoot::HKEY_LOCAL_MACHINE; }
    std::string FileOf(RegRoot Root) const;
    bool Flush();

    RegRoot FRoot = RegRoot::HKEY_CURRENT_USER;
    std::string FCurrentKey;
    bool FKeyOpen = false;
    std::map<RegRoot, std::unique_ptr<RegistryStore>> FStores;
    std::map<RegRoot, bool> FDirty;
};

}  // namespace rec::os
