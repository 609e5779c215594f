// Translation of every text the user sees. The English text is the key into the
// current language's table, loaded once per run from a "*.lif" file of the
// "lif" folder; product placeholders are then filled from the branding settings.
#pragma once

#include <cstdint>
#include <deque>
#include <memory>
#include <string>
#include <vector>

#include "foundation/hash_tables.h"

namespace rec {

class TWideMemIniFile;
struct TOEMSettings;

struct TFontReplacement {
    std::string From;
    std::string To;
    int Enlargement = 0;
    bool DisableBold = false;
};

// Section "languageinfo" of a language file.
struct TLanguageInfo {
    int32_t baseid = 0;
    int32_t mslangid = 0;
    std::string sname = "English";
    std::string dname = "English";
    std::string charset = "DEFAULT_CHARSET";
    int CharsetValue = 1;
    std::string defaultfont = "Times New Roman";
    TFontReplacement Replacements[10];
    int ReplacementCount = 0;  // places in use, from the first
    std::string helppage = "english\\recovery.htm";
    std::string helppage_drv = "english\\userguide.htm#start";
    bool enableHelp = true;
    bool enableWizard = true;
    int32_t appendstringid = 0;
    std::string langNameNative = "English";
    int32_t fsDateFormat = 1;
    int32_t checksum = 0;
    int32_t minfontsize = 0;
    std::string actLangAbbrev = "en";
};

struct TLanguageRecord {
    std::string FileName;
    TLanguageInfo Info;
};

// A font as the translation adjusts it.
struct TFontSpec {
    std::string Name;
    int Size = 8;
    bool Bold = false;
    int Charset = 1;
};

// What the translation needs of a window element; the UI layer adapts its
// widgets to it (the core knows no toolkit).
class TTranslatable {
public:
    enum class Kind { Other, MenuItem, Label, CaptionBar, Button, TabSheet, Form, GroupBox, FontOnly };
    virtual ~TTranslatable() = default;
    virtual Kind ComponentKind() const = 0;
    // Controls have a hint; Other elements without one answer false.
    virtual bool HasHint() const { return false; }
    virtual std::string Hint() const { return {}; }
    virtual void SetHint(const std::string&) {}
    // The caption texts (one, or several for a caption bar).
    virtual std::vector<std::string> Captions() const { return {}; }
    virtual void SetCaptions(const std::vector<std::string>&) {}
    virtual bool HasFont() const { return false; }
    virtual TFontSpec Font() const { return {}; }
    virtual void SetFont(const TFontSpec&) {}
    // The elements this one owns.
    virtual std::vector<std::unique_ptr<TTranslatable>> Owned() const { return {}; }
};

// Character-set value of a GDI character-set name; 1 for an unknown name.
int CharsetFromName(const std::string& Name);

class TTranslation {
public:
    TTranslation();
    virtual ~TTranslation();
    TTranslation(const TTranslation&) = delete;
    TTranslation& operator=(const TTranslation&) = delete;

    virtual std::string GetLangAbbrev();
    virtual std::string Translate(const std::string& S);

    bool ReadLanguageInfos(const std::string& Dir);
    static bool ReadLanguageInfo(const std::string& FileName, TLanguageInfo& Info);
    int LanguageCount() const { return static_cast<int>(Languages.size()); }
    bool GetLanguageInfo(int Index, TLanguageInfo& Info) const;
    bool SwitchToLanguage(int32_t BaseID);
    bool SwitchToLanguageByIndex(int Index);
    bool SwitchToLanguageByLangID(uint16_t LangID, bool WithSubLanguage);
    void TranslateComponent(TTranslatable& C);
    TFontSpec AdjustFont(TFontSpec Font) const;
    std::string ReplacePlaceholders(const std::string& S) const;

    // The branding settings whose values fill the placeholders (null: none).
    void SetSettings(const TOEMSettings* Settings) { FSettings = Settings; }

    std::vector<TLanguageRecord> Languages;
    int32_t CurrentBaseID = 0;
    TLanguageInfo CurrentLanguage;
    bool TranslTestMode = false;
    std::string LanguageDir;

    // The longest key, in bytes: longer sources are not translated.
    static constexpr size_t kMaxKeyBytes = 2047;

private:
    TStringTable FTexts;
    std::deque<std::string> FTranslations;  // the values FTexts points to
    std::unique_ptr<TWideMemIniFile> FLanguageFile;
    const TOEMSettings* FSettings = nullptr;
};

// The program's one translation object; null until the start-up creates it.
extern TTranslation* Translation;

// The translation of S through Translation (the trimmed S when there is none).
std::string TranslateText(const std::string& S);

}  // namespace rec
