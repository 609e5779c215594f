/*
 * Cuts a filter text at '|' into pairs of description and pattern list, and each list at ';' into
 * patterns. NameFilters drives this: it strips a description of its own bracketed patterns, gets
 * the real ones from FilterPatterns and joins both as "description (patterns)". Entries keep the
 * order of the input, because the file dialog picks a filter by its position.
 */
#include "platform/ui/file_filter.h"

#include <algorithm>
#include <QString>

namespace rec::ui {

namespace {

// Filters are the program's own texts; Qt's trimming and letter case serve.
std::string Trimmed(const std::string& S) { return QString::fromStdString(S).trimmed().toStdString(); }
std::string Lower(const std::string& S) { return QString::fromStdString(S).toLower().toStdString(); }
std::string Upper(const std::string& S) { return QString::fromStdString(S).toUpper().toStdString(); }

// Empty parts are kept so that the pairs stay aligned: "a||b" gives "a", "" and "b", and an empty
// text gives one empty part.
std::vector<std::string> Split(const std::string& S, char Sep) {
    std::vector<std::string> parts;
    size_t start = 0;
    for (;;) {
        const size_t at = S.find(Sep, start);
        parts.push_back(S.substr(start, at == std::string::npos ? std::string::npos : at - start));
        if (at == std::string::npos) return parts;
        start = at + 1;
    }
}

void AddOnce(std::vector<std::string>& List, const std::string& S) {
    if (std::find(List.begin(), List.end(), S) == List.end()) List.push_back(S);
}

}  // namespace

std::vector<std::string> FilterPatterns(const std::string& Patterns) {
    std::vector<std::string> result;
    for (const std::string& raw : Split(Patterns, ';')) {
        const std::string p = Trimmed(raw);
        if (p.empty()) continue;
        if (p == "*.*" || p == "*") {
            AddOnce(result, "*");
            continue;
        }
        // Lower case first: a save dialog gives a typed name the first pattern's extension.
        AddOnce(result, Lower(p));
        // "*.Bin" gives *.bin, *.Bin and *.BIN; "*.TXT" gives just *.txt and *.TXT, as AddOnce
        // drops the repeat.
        AddOnce(result, p);
        AddOnce(result, Upper(p));
    }
    // A list without a usable pattern matches every file.
    if (result.empty()) result.push_back("*");
    return result;
}

std::vector<std::string> NameFilters(const std::string& Filter) {
    std::vector<std::string> result;
    if (Filter.empty()) return result;
    const std::vector<std::string> parts = Split(Filter, '|');
    // A last description without a pattern list still counts: "No pattern" becomes "No pattern
    // (*)".
    for (size_t i = 0; i < parts.size(); i += 2) {
        std::string description = Trimmed(parts[i]);
        // A description that shows its patterns would otherwise be read as the pattern list.
        const size_t open = description.rfind('(');
        if (!description.empty() && description.back() == ')' && open != std::string::npos)
            description = Trimmed(description.substr(0, open));
        std::string joined;
        for (const std::string& p : FilterPatterns(i + 1 < parts.size() ? parts[i + 1] : std::string()))
            joined += (joined.empty() ? "" : " ") + p;
        result.push_back((description.empty() ? "" : description + " ") + "(" + joined + ")");
    }
    return result;
}

}  // namespace rec::ui
