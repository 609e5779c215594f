/*
 * Reads language files from a folder, makes one of them current and translates texts, fonts and
 * whole element trees with it. Control runs in a fixed order: ReadLanguageInfos fills Languages,
 * one of the SwitchTo methods picks a record and loads its "content" section into FTexts, and from
 * then on Translate looks texts up there. CurrentBaseID is the shared state: 0 means no language
 * yet, and any other value blocks a further switch. TranslateComponent combines Translate and
 * AdjustFont over an element and what it owns, while TranslateText serves callers that hold no
 * translation object.
 */
#include "foundation/translation.h"

#include <algorithm>
#include <dirent.h>
#include <sys/stat.h>

#include "foundation/ascii_text.h"
#include "foundation/debug_box.h"
#include "foundation/message_box.h"
#include "foundation/oem_main.h"
#include "foundation/utf_text.h"
#include "foundation/wide_ini_file.h"

namespace rec {

TTranslation* Translation = nullptr;

namespace {

struct CharsetName {
    const char* Name;
    int Value;
};

constexpr CharsetName kCharsets[] = {
    {"ANSI_CHARSET", 0},        {"DEFAULT_CHARSET", 1},     {"SYMBOL_CHARSET", 2},    {"MAC_CHARSET", 77},
    {"SHIFTJIS_CHARSET", 128},  {"HANGEUL_CHARSET", 129},   {"JOHAB_CHARSET", 130},   {"GB2312_CHARSET", 134},
    {"CHINESEBIG5_CHARSET", 136}, {"GREEK_CHARSET", 161},   {"TURKISH_CHARSET", 162}, {"VIETNAMESE_CHARSET", 163},
    {"HEBREW_CHARSET", 177},    {"ARABIC_CHARSET", 178},    {"BALTIC_CHARSET", 186},  {"RUSSIAN_CHARSET", 204},
    {"THAI_CHARSET", 222},      {"EASTEUROPE_CHARSET", 238}, {"OEM_CHARSET", 255},
};


// Index N of a key "sN" (decimal digits only), or -1.
int64_t SourceIndex(const std::string& Key) {
    // The length limit leaves room for ten digits, so the largest result, 9999999999, fits in
    // int64_t without an overflow check. "s12" gives 12, while a key such as "sx" or a lone "s" is
    // rejected.
    if (Key.size() < 2 || (Key[0] != 's' && Key[0] != 'S') || Key.size() > 11) return -1;
    int64_t n = 0;
    for (size_t i = 1; i < Key.size(); ++i) {
        if (Key[i] < '0' || Key[i] > '9') return -1;
        n = n * 10 + (Key[i] - '0');
    }
    return n;
}

}  // namespace

// The match is exact, including case. A misspelt name is no error: it gives 1, the same value as
// DEFAULT_CHARSET.
int CharsetFromName(const std::string& Name) {
    for (const CharsetName& c : kCharsets)
        if (Name == c.Name) return c.Value;
    return 1;
}

// Constructor and destructor are defined here, where TWideMemIniFile is a complete type; the
// header only declares it, and the unique_ptr member needs the full type to delete the object.
TTranslation::TTranslation() = default;
// FTexts holds bare pointers into FTranslations, and members are destroyed in reverse order, the
// strings before the table. Clearing first means the table never holds dangling pointers.
TTranslation::~TTranslation() { FTexts.Clear(); }

std::string TTranslation::GetLangAbbrev() {
    if (CurrentBaseID == 7000) return "ja";
    if (CurrentBaseID == 3000) return "ge";
    return "en";
}

// Every key has a default, so a file may leave out any of them. The result is false only for an
// empty dname, which a file gets by writing the key without a value; leaving the key out gives
// "English" and the file is still listed.
bool TTranslation::ReadLanguageInfo(const std::string& FileName, TLanguageInfo& Info) {
    TWideMemIniFile ini(FileName);
    const std::string s = "languageinfo";
    Info = TLanguageInfo();
    Info.baseid = ini.ReadInteger(s, "baseid", 0);
    Info.mslangid = ini.ReadInteger(s, "mslangid", 0);
    Info.sname = ini.ReadString(s, "sname", "English");
    Info.dname = ini.ReadString(s, "dname", "English");
    Info.charset = ini.ReadString(s, "charset", "DEFAULT_CHARSET");
    Info.CharsetValue = CharsetFromName(Info.charset);
    Info.defaultfont = ini.ReadString(s, "defaultfont", "Times New Roman");
    Info.ReplacementCount = 0;
    // File keys are numbered 1 to 10, the array from 0. ReplacementCount counts the places with a
    // source font, and AdjustFont looks at just that many places from the start, so a file has to
    // fill its entries from 1 without gaps.
    for (int i = 1; i <= 10; ++i) {
        TFontReplacement& r = Info.Replacements[i - 1];
        r.From = ini.ReadString(s, Format("ReplaceFontFrom%d", i), "");
        r.To = ini.ReadString(s, Format("ReplaceFontTo%d", i), "");
        r.Enlargement = ini.ReadInteger(s, Format("ReplaceFont%dEnlargement", i), 0);
        r.DisableBold = ini.ReadBool(s, Format("DisableBoldFont%d", i), false);
        if (!r.From.empty()) ++Info.ReplacementCount;
    }
    Info.helppage = ini.ReadString(s, "helppage", "english\\recovery.htm");
    Info.helppage_drv = ini.ReadString(s, "helppage_drv", "english\\userguide.htm#start");
    Info.enableHelp = ini.ReadBool(s, "enableHelp", true);
    Info.enableWizard = ini.ReadBool(s, "enableWizard", true);
    Info.appendstringid = ini.ReadInteger(s, "appendstringid", 0);
    Info.langNameNative = ini.ReadString(s, "langNameNative", "English");
    Info.fsDateFormat = ini.ReadInteger(s, "fsDateFormat", 1);
    Info.checksum = ini.ReadInteger(s, "checksum", 0);
    Info.minfontsize = ini.ReadInteger(s, "minfontsize", 0);
    Info.actLangAbbrev = ini.ReadString(s, "actLangAbbrev", "en");
    return !Info.dname.empty();
}

// Appends to Languages rather than replacing it, and returns true if this call added at least one
// record. LanguageDir is set even when the folder can't be opened.
bool TTranslation::ReadLanguageInfos(const std::string& Dir) {
    LanguageDir = Dir.empty() || Dir.back() == '/' ? Dir : Dir + "/";
    DIR* d = ::opendir(LanguageDir.c_str());
    if (!d) return false;
    std::vector<std::string> files;
    while (dirent* e = ::readdir(d)) {
        const std::string name = e->d_name;
        // The substr below needs at least four characters; a shorter name would wrap the start
        // position and throw.
        if (name.size() < 4) continue;
        if (!SameText(std::string_view(name).substr(name.size() - 4), ".lif")) continue;
        struct stat st {};
        // A folder or other special object whose name ends in ".lif" is passed over.
        if (::stat((LanguageDir + name).c_str(), &st) != 0 || !S_ISREG(st.st_mode)) continue;
        files.push_back(name);
    }
    ::closedir(d);
    // The folder listing has no order of its own here: keep a stable one.
    std::sort(files.begin(), files.end());
    bool added = false;
    for (const std::string& name : files) {
        TLanguageRecord rec;
        rec.FileName = LanguageDir + name;
        // One unreadable file is logged and skipped, so it can't keep the remaining languages from
        // being listed.
        try {
            if (!ReadLanguageInfo(rec.FileName, rec.Info)) continue;
        } catch (const std::exception& e) {
            LogException("TTranslation.ReadLanguageInfos: ", e);
            continue;
        }
        Languages.push_back(std::move(rec));
        added = true;
    }
    return added;
}

bool TTranslation::GetLanguageInfo(int Index, TLanguageInfo& Info) const {
    if (Index < 0 || Index >= LanguageCount()) return false;
    Info = Languages[static_cast<size_t>(Index)].Info;
    return true;
}

// Works once per object: after a success CurrentBaseID is set and later calls return false without
// touching the loaded table. An unknown BaseID also returns false but leaves the choice open. If
// two records share a baseid, the first in the list wins.
bool TTranslation::SwitchToLanguage(int32_t BaseID) {
    if (CurrentBaseID != 0) return false;
    const auto it = std::find_if(Languages.begin(), Languages.end(),
                                 [&](const TLanguageRecord& r) { return r.Info.baseid == BaseID; });
    if (it == Languages.end()) return false;
    CurrentBaseID = BaseID;
    CurrentLanguage = it->Info;
    FLanguageFile = std::make_unique<TWideMemIniFile>(it->FileName);
    // The table goes first because its values point at the strings that the next line destroys.
    FTexts.Clear();
    FTranslations.clear();

    // Only the entries that exist are visited, in the order of their numbers,
    // so a huge count in the file costs nothing.
    std::vector<std::string> keys;
    FLanguageFile->ReadSection("content", keys);
    std::vector<std::pair<int64_t, std::string>> sources;
    for (const std::string& k : keys) {
        const int64_t n = SourceIndex(k);
        // appendstringid is an exclusive upper limit: with 3, the keys s0 to s2 are taken and s3
        // is ignored. Without that setting it is 0 and no entry is loaded.
        if (n >= 0 && n < CurrentLanguage.appendstringid) sources.emplace_back(n, k);
    }
    // Sorting by number, not by text, puts s2 before s10. This decides which of two equal sources
    // is kept.
    std::sort(sources.begin(), sources.end());
    for (const auto& [n, key] : sources) {
        try {
            const std::string source = FLanguageFile->ReadString("content", key, "");
            if (source.empty() || source.size() > kMaxKeyBytes) continue;
            // The first entry of a repeated source stays; a later one is dropped before its
            // translation is read.
            if (FTexts.Lookup(source)) continue;
            // The translation's key carries the same digits as its source's.
            FTranslations.push_back(FLanguageFile->ReadString("content", "d" + key.substr(1), ""));
            // The pointer stays valid while more entries are added, because push_back on a deque
            // doesn't move existing elements. A vector here would break the table as it grew. An
            // exception from Insert costs only this entry.
            FTexts.Insert(source, &FTranslations.back());
        } catch (const std::exception& e) {
            LogException("TTranslation.SwitchToLanguage: ", e);
        }
    }
    return true;
}

bool TTranslation::SwitchToLanguageByIndex(int Index) {
    if (Index < 0 || Index >= LanguageCount()) return false;
    return SwitchToLanguage(Languages[static_cast<size_t>(Index)].Info.baseid);
}

// Without the sub-language, only the low ten bits, the primary language, are compared: 0x0C07 and
// 0x0407 both give 0x007 and match. The first matching record in list order is taken, and its
// baseid goes to SwitchToLanguage, so the once-only rule holds here too.
bool TTranslation::SwitchToLanguageByLangID(uint16_t LangID, bool WithSubLanguage) {
    const uint16_t mask = WithSubLanguage ? 0xFFFF : 0x3FF;
    for (const TLanguageRecord& r : Languages)
        if ((static_cast<uint16_t>(r.Info.mslangid) & mask) == (LangID & mask)) return SwitchToLanguage(r.Info.baseid);
    return false;
}

std::string TTranslation::ReplacePlaceholders(const std::string& S) const {
    // Settings given through SetSettings take precedence over the global OEMIni; with neither, the
    // placeholders stay in the text.
    const TOEMSettings* s = FSettings ? FSettings : OEMIni;
    if (!s) return S;
    std::string r = S;
    ReplaceAll(r, "$productnameshort$", s->productname);
    ReplaceAll(r, "$productnamelong$", s->productnamelong);
    ReplaceAll(r, "$companyname$", s->company);
    ReplaceAll(r, "$version$", s->version);
    ReplaceAll(r, "$website$", s->website);
    return r;
}

// The trimmed text is the key, so surrounding blanks never reach the result. Before a language is
// chosen, the text returns without placeholder replacement; afterwards placeholders are filled
// even in a text the table lacks.
std::string TTranslation::Translate(const std::string& S) {
    std::string result(Trim(S));
    if (result.empty() || CurrentBaseID == 0) return result;
    std::string key = result;
    // Every line break, whichever way the text was written, is the file's "\n".
    ReplaceAll(key, "\r\n", "\\n");
    // The pair "\r\n" has to be replaced before its single characters, or one line break would
    // become two "\\n" marks and the lookup would miss.
    ReplaceAll(key, "\r", "\\n");
    ReplaceAll(key, "\n", "\\n");
    if (const auto* t = static_cast<const std::string*>(FTexts.Lookup(key))) {
        result = *t;
        ReplaceAll(result, "\\r", "\r\n");
        ReplaceAll(result, "\\n", "\r\n");
    } else if (TranslTestMode) {
        MessageBox(Format("translation string not found (check lif-file): %s", S), "Translation ERROR!", MB_OK);
    }
    return ReplacePlaceholders(result);
}

TFontSpec TTranslation::AdjustFont(TFontSpec Font) const {
    Font.Charset = CurrentLanguage.CharsetValue;
    // The loop goes on after a match, so replacements chain: with A to B (+1) and then B to C
    // (+2), a font A of size 8 ends as C of size 11. The order of the entries matters.
    for (int i = 0; i < CurrentLanguage.ReplacementCount && i < 10; ++i) {
        const TFontReplacement& r = CurrentLanguage.Replacements[i];
        if (Font.Name != r.From) continue;
        Font.Name = r.To.empty() ? CurrentLanguage.defaultfont : r.To;
        Font.Size += r.Enlargement;
        if (r.DisableBold) Font.Bold = false;
    }
    // The minimum is applied last, to the size after all enlargements; 0 or less switches it off.
    if (CurrentLanguage.minfontsize > 0 && Font.Size < CurrentLanguage.minfontsize)
        Font.Size = CurrentLanguage.minfontsize;
    return Font;
}

// Hints are translated for every kind, fonts are adjusted except for Other and MenuItem, and
// captions are translated except for Other and FontOnly. The kind of an element doesn't stop the
// descent: what it owns is visited regardless.
void TTranslation::TranslateComponent(TTranslatable& C) {
    using K = TTranslatable::Kind;
    if (C.HasHint()) C.SetHint(Translate(C.Hint()));
    const K kind = C.ComponentKind();
    if (kind != K::Other && kind != K::MenuItem && C.HasFont()) C.SetFont(AdjustFont(C.Font()));
    if (kind != K::Other && kind != K::FontOnly) {
        std::vector<std::string> captions = C.Captions();
        // A menu item with the caption "-" is left out of translation, so it can't be reported as
        // missing in test mode.
        for (std::string& text : captions)
            if (!(kind == K::MenuItem && text == "-")) text = Translate(text);
        C.SetCaptions(captions);
    }
    // Owned returns new objects that live only for this loop, so an adapter's setters have to
    // write through to the real element for the changes to last.
    for (const auto& child : C.Owned()) TranslateComponent(*child);
}

std::string TranslateText(const std::string& S) {
    if (Translation) return Translation->Translate(S);
    return std::string(Trim(S));
}

}  // namespace rec
