/*
 * Reads lists of import libraries from the registry, picks the entries that fit a file's
 * extension, and drives a converter library through its C entry points to get RTF. The lists are
 * built on the first request and kept in one static object until they are reset. An import loads a
 * matching library once to test the file and unloads it, then loads it again to convert. The
 * loaded module and the output target are shared static state without a lock, so calls must not
 * overlap.
 */
#include "app/viewer_core/text_converters.h"

#include <algorithm>
#include <cctype>
#include <cstring>
#include <optional>

#include "foundation/file_helpers.h"
#include "foundation/path_helpers.h"
#include "foundation/program_files.h"
#include "foundation/shell_helpers.h"
#include "platform/os/library_loader.h"
#include "platform/os/registry.h"

namespace rec {

namespace {

std::string Trim(std::string S) {
    // The unsigned char parameter matters: isspace is undefined for the negative values a plain
    // char can hold in non-ASCII text.
    const auto blank = [](unsigned char c) { return std::isspace(c) != 0; };
    while (!S.empty() && blank(S.back())) S.pop_back();
    size_t i = 0;
    while (i < S.size() && blank(S[i])) ++i;
    return S.substr(i);
}

std::string Lower(std::string S) {
    for (char& c : S) c = char(std::tolower(uint8_t(c)));
    return S;
}

// The extension of a file name, lower case, without its dot.
std::string BareExtension(const std::string& FileName) {
    std::string ext = ExtractFileExtW(FileName);
    if (!ext.empty() && ext[0] == '.') ext.erase(0, 1);
    return Lower(ext);
}

// A value that is absent or cannot be read as a string becomes empty text. One bad value therefore
// costs only its own entry, which fails IsValid later, and not the whole list.
std::string ReadText(os::TRegistry& Reg, const std::string& Name) {
    try {
        return Reg.ValueExists(Name) ? Reg.ReadString(Name) : std::string();
    } catch (const os::ERegistryException&) {
        return {};
    }
}

// The entries of one settings section; ExtensionsEx (graphics filters) is
// taken in place of Extensions when present.
TConverterList ReadSection(const std::string& Key, bool ExtendedExtensions) {
    TConverterList list;
    os::TRegistry reg;
    reg.SetRootKey(os::RegRoot::HKEY_LOCAL_MACHINE);
    if (!reg.OpenKey(Key, false)) return list;
    // The names are taken before the loop because each OpenKey below moves the same registry
    // object to a subkey.
    const std::vector<std::string> names = reg.GetKeyNames();
    for (const std::string& sub : names) {
        if (!reg.OpenKey(Key + "\\" + sub, false)) continue;
        // The choice goes by presence, not content: an ExtensionsEx value that exists but is empty
        // still hides Extensions.
        const bool ex = ExtendedExtensions && reg.ValueExists("ExtensionsEx");
        list.push_back(TConverterInfo::Make(ReadText(reg, "Name"), ReadText(reg, "Path"),
                                            ReadText(reg, ex ? "ExtensionsEx" : "Extensions")));
    }
    return list;
}

// The word processor's folder, from its registered program path.
std::string WordpadFolder() {
    os::TRegistry reg;
    reg.SetRootKey(os::RegRoot::HKEY_LOCAL_MACHINE);
    std::string path;
    // The key is tried as written and then without its leading backslash; the second is opened
    // only if the first gave no text. The empty value name reads the key's default value.
    for (const char* key : {kWordpadKey, kWordpadKey + 1})
        if (path.empty() && reg.OpenKey(key, false)) path = ReadText(reg, "");
    path.erase(std::remove(path.begin(), path.end(), '"'), path.end());
    // The separator is kept so that a file name can be appended directly: "/x/wordpad/WORDPAD.EXE"
    // in quotes gives "/x/wordpad/". A path without a separator gives an empty folder, and
    // GetImportConverters then adds no entries for it.
    const size_t cut = path.find_last_of("\\/:");
    path = cut == std::string::npos ? std::string() : path.substr(0, cut + 1);
    return ExpandEnvVariables(path);
}

// Runs from the back so that an erase shifts only entries already checked. The test i-- > 0 also
// ends correctly for an empty list, where an unsigned i must not go below zero.
void DropInvalid(TConverterList& List) {
    for (size_t i = List.size(); i-- > 0;)
        if (!List[i].IsValid()) List.erase(List.begin() + std::ptrdiff_t(i));
}

// An unset optional means not read yet, while a set but empty list means read and nothing found,
// so an empty result is not read again.
struct TLists {
    std::optional<TConverterList> Converters;
    std::optional<TFilterList> Filters;
};

TLists& Lists() {
    static TLists lists;
    return lists;
}

// ---- the loaded converter ------------------------------------------------

struct TLoadedConverter {
    // A null Module marks the slot as free. The three entry points stay null when the library
    // lacks them, and they are valid only while Module is loaded.
    os::HMODULE Module = nullptr;
    TInitConverter32 Init = nullptr;
    TIsFormatCorrect32 IsFormatCorrect = nullptr;
    TForeignToRtf32 ForeignToRtf = nullptr;
};

TLoadedConverter& Loaded() {
    static TLoadedConverter loaded;
    return loaded;
}

// The output function has no context argument: the running conversion's
// target and buffer are kept here.
TStream* gTarget = nullptr;
TConverterBlock* gBuffer = nullptr;

// Called by the library each time it has filled the buffer. The byte count is the library's own
// claim, so it is capped at the buffer size: a claim of 20000 writes 16385 bytes. Counts below 1
// write nothing, and the return value is 0 in every case.
long BuiltInOutput(long Bytes, long) {
    if (Bytes >= 1 && gTarget && gBuffer)
        gTarget->Write(gBuffer->Data, int64_t(std::min<uint64_t>(uint64_t(Bytes), gBuffer->Size)));
    return 0;
}

// Owns the zero-filled memory behind a block handed to a library. Block points into Bytes, so
// Bytes must not be resized and the object must outlive the call. The text gets twice its length
// plus one byte: "a.doc" takes 11 bytes, and an empty text still gets 1.
struct TBlock {
    std::vector<char> Bytes;
    TConverterBlock Block;
    explicit TBlock(const std::string& Text, size_t MinSize = 0)
        : Bytes(std::max(Text.size() * 2 + 1, MinSize), '\0') {
        std::memcpy(Bytes.data(), Text.data(), Text.size());
        Block = {Bytes.data(), Bytes.size()};
    }
};

void UnloadConverter() {
    TLoadedConverter& l = Loaded();
    if (l.Module) os::FreeLibrary(l.Module);
    l = TLoadedConverter{};
}

// Unloads on every way out of a test or a conversion.
struct TConverterSession {
    explicit TConverterSession(const TConverterInfo& Info) {
        TLoadedConverter& l = Loaded();
        // Thrown before this session owns anything. A destructor does not run for an object whose
        // constructor threw, so the library already loaded stays with its own session.
        if (l.Module) throw EConverterError("Converter already loaded");
        if (!Info.IsValid()) return;
        l.Module = os::LoadLibrary(Info.Path);
        // A failed load is not an error here; it leaves Module null for the caller to check.
        if (!l.Module) return;
        l.Init = reinterpret_cast<TInitConverter32>(os::GetProcAddress(l.Module, "InitConverter32"));
        l.IsFormatCorrect = reinterpret_cast<TIsFormatCorrect32>(os::GetProcAddress(l.Module, "IsFormatCorrect32"));
        l.ForeignToRtf = reinterpret_cast<TForeignToRtf32>(os::GetProcAddress(l.Module, "ForeignToRtf32"));
    }
    ~TConverterSession() { UnloadConverter(); }
    TConverterSession(const TConverterSession&) = delete;
    TConverterSession& operator=(const TConverterSession&) = delete;
};

bool IsFormatCorrect(const std::string& FileName) {
    TLoadedConverter& l = Loaded();
    std::string module = ProgramDir();
    for (char& c : module) c = char(std::toupper(uint8_t(c)));
    // A missing InitConverter32 and a zero result are both errors, whereas a library without
    // IsFormatCorrect32 merely counts as not recognising the file.
    if (!l.Init || l.Init(nullptr, module.c_str()) == 0) throw EConverterError("InitConverter failed");
    if (!l.IsFormatCorrect) return false;
    TBlock file(FileName), cls("");
    return l.IsFormatCorrect(&file.Block, &cls.Block) != 0;
}

// Loads the library afresh, so initialisation and the format test run again before ForeignToRtf.
// On an error, bytes already written to Out are not taken back.
void ConvertFile(const TConverterInfo& Info, const std::string& FileName, TStream& Out) {
    if (!Info.IsValid()) return;
    if (Loaded().Module) throw EConverterError("Converter is damaged");
    TConverterSession session(Info);
    if (!IsFormatCorrect(FileName)) return;
    TBlock cls(" "), subset(" "), file(FileName), buffer("", size_t(kConverterBufferBytes));
    // Declared after session and buffer, so it is destroyed first: the globals are cleared, also
    // on a throw, before the buffer is freed and the library unloaded.
    struct TTarget {
        TTarget(TStream& S, TConverterBlock& B) { gTarget = &S, gBuffer = &B; }
        ~TTarget() { gTarget = nullptr, gBuffer = nullptr; }
    } target(Out, buffer.Block);
    TLoadedConverter& l = Loaded();
    if (!l.ForeignToRtf ||
        l.ForeignToRtf(&file.Block, nullptr, &buffer.Block, &cls.Block, &subset.Block, BuiltInOutput) != 0)
        throw EConverterError("Error importing");
}

}  // namespace

TConverterInfo TConverterInfo::Make(const std::string& Name, const std::string& Path, const std::string& Extensions) {
    TConverterInfo info;
    info.Name = Trim(Name);
    // Host paths keep their case: file names here are case-sensitive.
    info.Path = Trim(Path);
    size_t start = 0;
    // With " DOC , ,.wri" the pieces become "doc", an empty text that is skipped, and "wri". The
    // <= lets a trailing comma yield one last empty piece, which is skipped too.
    while (start <= Extensions.size()) {
        const size_t comma = Extensions.find(',', start);
        std::string ext = Lower(Trim(Extensions.substr(start, comma == std::string::npos ? std::string::npos : comma - start)));
        if (!ext.empty() && ext[0] == '.') ext.erase(0, 1);
        if (!ext.empty()) info.Extensions.push_back(ext);
        if (comma == std::string::npos) break;
        start = comma + 1;
    }
    return info;
}

bool TConverterInfo::IsValid() const {
    // Only a library at an absolute path is ever loaded; a bare name would be
    // looked up along the loader's search path.
    return !Name.empty() && !Path.empty() && Path[0] == '/' && !Extensions.empty() && FileExistsW(Path);
}

std::string TConverterInfo::GetFilter() const {
    std::string masks;
    for (const std::string& e : Extensions) masks += (masks.empty() ? "*." : ";*.") + e;
    return Name + " (" + masks + ")|" + masks + "|";
}

bool TConverterInfo::HasExtensionOf(const std::string& FileName) const {
    const std::string ext = BareExtension(FileName);
    return !ext.empty() && std::find(Extensions.begin(), Extensions.end(), ext) != Extensions.end();
}

std::string BuildImportFilter(const TConverterList& List) {
    std::string filter;
    for (const TConverterInfo& i : List) filter += i.GetFilter();
    // Each entry's text ends in "|", so one character is removed; pop_back on an empty string
    // would be undefined.
    if (!filter.empty()) filter.pop_back();
    return filter;
}

// The returned reference points into the static lists and must not be used after
// ReloadConverterLists.
const TConverterList& GetImportConverters() {
    auto& slot = Lists().Converters;
    if (!slot) {
        TConverterList list = ReadSection(kTextConvertersKey, false);
        const std::string folder = WordpadFolder();
        if (!folder.empty()) {
            list.push_back(TConverterInfo::Make("Wordpad", folder + "write.wpc", "wri,txt,rtf"));
            list.push_back(TConverterInfo::Make("Word 6.0/95 via Wordpad", folder + "mswrd6.wpc", "doc"));
        }
        DropInvalid(list);
        slot = std::move(list);
    }
    return *slot;
}

std::string GetImportFilter() { return BuildImportFilter(GetImportConverters()); }

bool TextConverterExists(const std::string& FileName) {
    const auto& list = GetImportConverters();
    return std::any_of(list.begin(), list.end(), [&](const TConverterInfo& i) { return i.HasExtensionOf(FileName); });
}

void ImportAsRtf(const std::string& FileName, TStream& Out) {
    for (const TConverterInfo& info : GetImportConverters()) {
        if (!info.HasExtensionOf(FileName)) continue;
        if (Loaded().Module) throw EConverterError("Converter is damaged");
        bool recognised = false;
        {
            TConverterSession session(info);
            // A library that cannot be loaded is passed over for the next one, but a failed
            // initialisation throws and ends the search.
            recognised = Loaded().Module && IsFormatCorrect(FileName);
        }
        if (recognised) {
            ConvertFile(info, FileName, Out);
            return;
        }
    }
}

const TFilterList& GetImportFilters() {
    auto& slot = Lists().Filters;
    if (!slot) {
        TFilterList list = ReadSection(kGraphicsFiltersKey, true);
        DropInvalid(list);
        slot = std::move(list);
    }
    return *slot;
}

bool GraphicsFilterExists(const std::string& FileName) {
    const auto& list = GetImportFilters();
    return std::any_of(list.begin(), list.end(), [&](const TFilterInfo& i) { return i.HasExtensionOf(FileName); });
}

// Replacing the whole object unsets both optionals, so references handed out earlier become
// invalid.
void ReloadConverterLists() { Lists() = TLists{}; }

}  // namespace rec
