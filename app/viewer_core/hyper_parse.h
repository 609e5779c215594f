// A small HTML reader: THyperParse splits a page into a flat list of tags and
// text runs (entities decoded); HTML2Rtf types that list as rich text with a
// handful of formatting rules. No tree, no layout, no style sheets.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "foundation/stream.h"

namespace rec {

struct THtmlParameter {
    std::string Param;  // the whole attribute token as written
    std::string Name;   // before the first "="
    std::string Value;  // after the first "=", double quotes removed
};

class THtmlInfo {
public:
    bool IsTag = false;
    std::string TagName;  // first token, upper-cased
    std::string Text;     // raw tag text, or the decoded text of a run

    void ParseTag();
    // Decodes the character entities of a text run in one pass; returns the
    // characters it read (never more than twice the text's length).
    size_t SetEntities();
    int GetParamCount() const { return int(FParams.size()); }
    THtmlParameter GetParams(int Index) const { return FParams.at(size_t(Index)); }
    THtmlParameter& CreateNewParam();

private:
    std::vector<THtmlParameter> FParams;
};

class THyperParse {
public:
    // Pages larger than this are read only up to it.
    static constexpr int64_t MaxSourceBytes = 64 << 20;

    explicit THyperParse(TStream* Source) : FSource(Source) {}

    // Called after every character, so that a large page does not freeze a window.
    std::function<void()> OnIdle;

    void Execute();
    int GetCount() const { return int(FItems.size()); }
    THtmlInfo& GetIndex(int Index) { return *FItems.at(size_t(Index)); }

private:
    TStream* FSource;
    std::vector<std::unique_ptr<THtmlInfo>> FItems;
};

// The HTML of Stream rendered as an RTF document.
std::string HTML2Rtf(TStream& Stream);

}  // namespace rec
