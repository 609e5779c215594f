#include "foundation/text_encoding.h"

#include <cerrno>
#include <cstdint>
#include <iconv.h>
#include <stdexcept>

#include "foundation/utf_text.h"

namespace rec {

namespace {

// Converts In with iconv from the charset From. At a sequence iconv refuses,
// Replace appends its stand-in and returns how many input bytes it covers.
template <typename ReplaceFn>
std::string IconvToUtf8(const char* From, std::string_view In, ReplaceFn Replace) {
    iconv_t cd = iconv_open("UTF-8", From);
    if (cd == reinterpret_cast<iconv_t>(-1)) throw std::runtime_error(std::string("iconv cannot convert from ") + From);
    std::string out;
    out.reserve(In.size() * 2);
    char* inp = const_cast<char*>(In.data());
    size_t inLeft = In.size();
    char buf[16384];
    while (inLeft > 0) {
        char* outp = buf;
        size_t outLeft = sizeof buf;
        const size_t r = iconv(cd, &inp, &inLeft, &outp, &outLeft);
        // Saved at once, since the append below may allocate and change errno.
        const int err = errno;
        out.append(buf, static_cast<size_t>(outp - buf));
        if (r != static_cast<size_t>(-1)) break;
        // Only the output buffer was full; iconv has already advanced inp and inLeft, so the next
        // round goes on from there with an empty buffer.
        if (err == E2BIG) continue;
        // EILSEQ or EINVAL (incomplete sequence at the end): replace and go on.
        const size_t skip = std::min(inLeft, Replace(out, static_cast<uint8_t>(*inp)));
        inp += skip;
        inLeft -= skip;
        // Puts the converter back in its initial state, so the refused bytes do not affect what
        // follows.
        iconv(cd, nullptr, nullptr, nullptr, nullptr);
    }
    iconv_close(cd);
    return out;
}

}  // namespace

bool IsValidUtf8(std::string_view Bytes) {
    size_t i = 0;
    const size_t n = Bytes.size();
    while (i < n) {
        const auto b = static_cast<uint8_t>(Bytes[i]);
        size_t len;
        uint32_t c;
        if (b < 0x80) {
            ++i;
            continue;
        } else if (b >= 0xC2 && b <= 0xDF) {
            len = 2;
            c = b & 0x1F;
        } else if (b >= 0xE0 && b <= 0xEF) {
            len = 3;
            c = b & 0x0F;
        } else if (b >= 0xF0 && b <= 0xF4) {
            len = 4;
            c = b & 0x07;
        } else {
            // Continuation bytes, C0 and C1 (which could only start overlong forms) and F5 and
            // above cannot begin a sequence.
            return false;
        }
        if (n - i < len) return false;
        for (size_t k = 1; k < len; ++k) {
            const auto t = static_cast<uint8_t>(Bytes[i + k]);
            if ((t & 0xC0) != 0x80) return false;
            c = (c << 6) | (t & 0x3F);
        }
        // The smallest value that needs len bytes. E0 80 AF decodes to 0x2F, below 0x800, and is
        // refused as overlong; ED A0 80 gives 0xD800, a surrogate.
        const uint32_t least = len == 2 ? 0x80 : len == 3 ? 0x800 : 0x10000;
        if (c < least || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) return false;
        i += len;
    }
    return true;
}

// Decoded here rather than by iconv: it serves every name of a session file,
// and opening a converter per name cost more than the rest of the load.
std::string Utf16LeToUtf8(std::string_view Bytes) {
    // The division drops an odd last byte: 5 bytes give 2 units.
    std::u16string units(Bytes.size() / 2, u'\0');
    for (size_t i = 0; i < units.size(); ++i)
        units[i] = static_cast<char16_t>(static_cast<uint8_t>(Bytes[2 * i]) | static_cast<uint8_t>(Bytes[2 * i + 1]) << 8);
    return Utf16ToUtf8(units);
}

std::string Windows1252ToUtf8(std::string_view Bytes) {
    return IconvToUtf8("WINDOWS-1252", Bytes, [](std::string& Out, uint8_t B) {
        // The refused byte's value serves as the code point, so 8D becomes U+008D, written C2 8D.
        AppendUtf8(Out, B);
        return size_t{1};
    });
}

std::string CodePageToUtf8(std::string_view Bytes, int CodePage) {
    if (CodePage <= 0 || CodePage == 1252) return Windows1252ToUtf8(Bytes);
    const std::string name = CodePage == 65001 ? std::string("UTF-8") : "CP" + std::to_string(CodePage);
    // IconvToUtf8 throws for a charset iconv does not know; trying the name first allows the
    // fallback to Windows-1252 instead.
    iconv_t probe = iconv_open("UTF-8", name.c_str());
    if (probe == reinterpret_cast<iconv_t>(-1)) return Windows1252ToUtf8(Bytes);
    iconv_close(probe);
    return IconvToUtf8(name.c_str(), Bytes, [](std::string& Out, uint8_t) {
        Out += "\xEF\xBF\xBD";
        // Only one byte is skipped, so the byte after a refused one is tried afresh.
        return size_t{1};
    });
}

std::string TextFileToUtf8(std::string_view Bytes) {
    if (Bytes.starts_with("\xFF\xFE")) return Utf16LeToUtf8(Bytes.substr(2));
    if (Bytes.starts_with("\xEF\xBB\xBF")) return std::string(Bytes.substr(3));
    // Plain ASCII passes here unchanged. A lone E4 is a lead byte without its continuation, so it
    // fails and is read as Windows-1252, giving C3 A4.
    if (IsValidUtf8(Bytes)) return std::string(Bytes);
    return Windows1252ToUtf8(Bytes);
}

}  // namespace rec
