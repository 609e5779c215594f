#include "mailreader/charset_conversion.h"

#include <iconv.h>

#include <cerrno>

#include "mailreader/mime_code.h"

namespace rec::mail {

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

std::string NameToUtf8(std::string_view name, std::string_view charset) {
    std::string from(charset);
    if (from.empty() && name.find('\x1b') != std::string_view::npos) from = "ISO-2022-JP";
    if (from.empty() || ToLowerAscii(from) == "utf-8") return std::string();
    return ConvertCharset(name, from.c_str(), "UTF-8").value_or(std::string());
}

}  // namespace rec::mail
