#include "mailreader/charset_conversion.h"

#include <iconv.h>

#include <cerrno>
#include <memory>
#include <vector>

#include "mailreader/mime_code.h"

namespace rec::mail {

namespace {

// Names that mail uses for charsets iconv knows under another name.
struct CharsetAlias {
    const char* Name;
    const char* Iconv;
};
constexpr CharsetAlias kCharsetAliases[] = {
    {"ks_c_5601-1987", "CP949"}, {"ks_c_5601-1989", "CP949"}, {"x-sjis", "CP932"}, {"shift-jis", "CP932"},
    {"x-euc-jp", "EUC-JP"},      {"iso-8859-8-i", "ISO-8859-8"}, {"unicode-1-1-utf-7", "UTF-7"},
};

// Longest charset name handed to iconv.
constexpr size_t kMaxCharsetName = 40;

// The iconv name of a charset from a message; "" for a name that is no
// charset name (only letters, digits and "-_.:" pass) or needs no conversion.
std::string IconvName(std::string_view charset) {
    std::string name = ToLowerAscii(charset.substr(0, charset.find('*')));  // RFC 2231 "charset*language"
    if (name.empty() || name.size() > kMaxCharsetName) return std::string();
    for (char c : name) {
        bool ok = (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '_' || c == '.' || c == ':';
        if (!ok) return std::string();
    }
    if (name == "utf-8" || name == "utf8" || name == "us-ascii" || name == "ascii") return std::string();
    for (const CharsetAlias& alias : kCharsetAliases) {
        if (name == alias.Name) return alias.Iconv;
    }
    return name;
}

// Converters to UTF-8 by charset, opened once per thread: a few recent ones.
class Utf8Converters {
public:
    ~Utf8Converters() {
        for (Entry& e : Entries) {
            if (e.Cd != Invalid()) iconv_close(e.Cd);
        }
    }
    // The converter of name, or Invalid() when iconv does not know it.
    iconv_t Get(const std::string& name) {
        for (Entry& e : Entries) {
            if (e.Name == name) return e.Cd;
        }
        if (Entries.size() == kKept) {
            if (Entries.front().Cd != Invalid()) iconv_close(Entries.front().Cd);
            Entries.erase(Entries.begin());
        }
        Entries.push_back({name, iconv_open("UTF-8", name.c_str())});
        return Entries.back().Cd;
    }
    static iconv_t Invalid() { return reinterpret_cast<iconv_t>(-1); }

private:
    static constexpr size_t kKept = 8;
    struct Entry {
        std::string Name;
        iconv_t Cd;
    };
    std::vector<Entry> Entries;
};

constexpr char kReplacement[] = "\xEF\xBF\xBD";

// Converts with cd; an invalid or cut sequence becomes U+FFFD and the byte
// after it is tried next.
std::string ConvertReplacing(iconv_t cd, std::string_view text) {
    iconv(cd, nullptr, nullptr, nullptr, nullptr);
    std::string in(text);
    std::string out;
    out.reserve(text.size() + text.size() / 2);
    char* inPtr = in.data();
    size_t inLeft = in.size();
    char buffer[4096];
    while (true) {
        char* outPtr = buffer;
        size_t outLeft = sizeof buffer;
        size_t r = inLeft > 0 ? iconv(cd, &inPtr, &inLeft, &outPtr, &outLeft) : iconv(cd, nullptr, nullptr, &outPtr, &outLeft);
        const int error = errno;
        out.append(buffer, sizeof buffer - outLeft);
        if (r != static_cast<size_t>(-1)) {
            if (inLeft == 0) {
                // Back to the initial shift state; then done.
                outPtr = buffer;
                outLeft = sizeof buffer;
                iconv(cd, nullptr, nullptr, &outPtr, &outLeft);
                out.append(buffer, sizeof buffer - outLeft);
                break;
            }
            continue;
        }
        if (error == E2BIG) continue;
        // EILSEQ or EINVAL: one byte is replaced and conversion goes on after it.
        out += kReplacement;
        if (inLeft == 0) break;
        ++inPtr;
        --inLeft;
        iconv(cd, nullptr, nullptr, nullptr, nullptr);
    }
    return out;
}

// Length of the valid UTF-8 sequence at text[i], 0 when there is none.
size_t Utf8SequenceAt(std::string_view text, size_t i) {
    const unsigned char c = static_cast<unsigned char>(text[i]);
    if (c < 0x80) return 1;
    size_t length;
    unsigned char low = 0x80;
    unsigned char high = 0xBF;
    if (c >= 0xC2 && c <= 0xDF) {
        length = 2;
    } else if (c >= 0xE0 && c <= 0xEF) {
        length = 3;
        if (c == 0xE0) low = 0xA0;
        if (c == 0xED) high = 0x9F;
    } else if (c >= 0xF0 && c <= 0xF4) {
        length = 4;
        if (c == 0xF0) low = 0x90;
        if (c == 0xF4) high = 0x8F;
    } else {
        return 0;
    }
    if (text.size() - i < length) return 0;
    for (size_t k = 1; k < length; ++k) {
        const unsigned char b = static_cast<unsigned char>(text[i + k]);
        if (b < (k == 1 ? low : 0x80) || b > (k == 1 ? high : 0xBF)) return 0;
    }
    return length;
}

}  // namespace

bool IsValidUtf8(std::string_view text) {
    for (size_t i = 0; i < text.size();) {
        size_t n = Utf8SequenceAt(text, i);
        if (n == 0) return false;
        i += n;
    }
    return true;
}

std::string ValidUtf8(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (size_t i = 0; i < text.size();) {
        size_t n = Utf8SequenceAt(text, i);
        if (n == 0) {
            out += kReplacement;
            ++i;
        } else {
            out.append(text.substr(i, n));
            i += n;
        }
    }
    return out;
}

std::string CutUtf8(std::string_view text, size_t width) {
    if (text.size() <= width) return std::string(text);
    size_t end = width;
    // Step back over continuation bytes to the start of the cut character.
    while (end > 0 && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80) --end;
    return std::string(text.substr(0, end));
}

std::string ToUtf8(std::string_view text, std::string_view charset) {
    std::string name = IconvName(charset);
    if (name.empty() && charset.empty() && text.find('\x1b') != std::string_view::npos) name = "iso-2022-jp";
    if (!name.empty()) {
        thread_local Utf8Converters converters;
        iconv_t cd = converters.Get(name);
        if (cd != Utf8Converters::Invalid()) return ConvertReplacing(cd, text);
    }
    return ValidUtf8(text);
}

std::string JisToShiftJis(std::string_view text) {
    enum class Mode { Single, Double, PassThrough };
    Mode mode = Mode::Single;
    std::string out;
    out.reserve(text.size());
    size_t i = 0;
    while (i < text.size()) {
        unsigned char c = static_cast<unsigned char>(text[i]);
        if (c == 27) {
            char a = i + 1 < text.size() ? text[i + 1] : '\0';
            char b = i + 2 < text.size() ? text[i + 2] : '\0';
            if (a == '(' && (b == 'B' || b == 'J')) {
                mode = Mode::Single;
            } else if (a == '$' && b == 'B') {
                mode = Mode::Double;
            } else {
                mode = Mode::PassThrough;
            }
            i += 3;
            continue;
        }
        if (mode != Mode::Double || c < 33 || c > 126) {
            // Bytes outside the JIS rows (line breaks) are copied as they stand.
            out.push_back(static_cast<char>(c));
            ++i;
            continue;
        }
        if (i + 1 >= text.size()) break;  // a run cut after its first byte ends the output
        unsigned int j1 = c;
        unsigned int j2 = static_cast<unsigned char>(text[i + 1]);
        unsigned int s1 = (j1 + 1) / 2 + (j1 <= 94 ? 112 : 176);
        unsigned int s2 = (j1 % 2 == 1) ? j2 + 31 + (j2 >= 96 ? 1 : 0) : j2 + 126;
        out.push_back(static_cast<char>(s1 & 0xFF));
        out.push_back(static_cast<char>(s2 & 0xFF));
        i += 2;
    }
    return out;
}

std::string& RemoveChars(std::string& text, std::string_view set) {
    if (text.empty() || set.empty()) return text;
    std::string::size_type w = 0;
    for (char c : text) {
        if (set.find(c) == std::string_view::npos) text[w++] = c;
    }
    text.resize(w);
    return text;
}

std::string EscapeAngles(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (char c : text) {
        if (c == '<') {
            out += "&lt;";
        } else if (c == '>') {
            out += "&gt;";
        } else {
            out.push_back(c);
        }
    }
    return out;
}

std::optional<std::string> ConvertCharset(std::string_view text, const char* from, const char* to) {
    iconv_t cd = iconv_open(to, from);
    if (cd == reinterpret_cast<iconv_t>(-1)) return std::nullopt;
    std::string out;
    std::string in(text);
    char* inPtr = in.data();
    size_t inLeft = in.size();
    char buffer[4096];
    bool ok = true;
    while (ok && inLeft > 0) {
        char* outPtr = buffer;
        size_t outLeft = sizeof buffer;
        size_t r = iconv(cd, &inPtr, &inLeft, &outPtr, &outLeft);
        out.append(buffer, sizeof buffer - outLeft);
        ok = r != static_cast<size_t>(-1) || errno == E2BIG;
    }
    if (ok) {
        char* outPtr = buffer;  // return to the initial shift state
        size_t outLeft = sizeof buffer;
        ok = iconv(cd, nullptr, nullptr, &outPtr, &outLeft) != static_cast<size_t>(-1);
        out.append(buffer, sizeof buffer - outLeft);
    }
    iconv_close(cd);
    if (!ok) return std::nullopt;
    return out;
}

}  // namespace rec::mail
