/*
 * Expands "%" patterns into text from arguments that carry their own kind. FormatV reads each
 * conversion into a Spec, picks the argument and hands both to Convert, which checks the kind,
 * builds the text and pads it. A mismatch ends in Invalid, which throws; TryFormatV turns that
 * into False, and the variants for outside patterns and log lines build their fallbacks on it.
 * Numbers go through std::to_chars, so the locale has no influence.
 */
#include "foundation/format.h"

#include "foundation/ascii_text.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstring>

namespace rec {

// The view of a char argument points at the object's own FChar. A copy must point at its own FChar
// instead, or it would refer to the source after that is gone. The copy constructor relies on this
// too.
FormatArg& FormatArg::operator=(const FormatArg& o) {
    FKind = o.FKind;
    FBits = o.FBits;
    FSigned = o.FSigned;
    FUnsigned = o.FUnsigned;
    FFloat = o.FFloat;
    FPointer = o.FPointer;
    FChar = o.FChar;
    FString = (o.FString.data() == &o.FChar) ? std::string_view(&FChar, 1) : o.FString;
    return *this;
}

// nearbyint follows the current rounding mode, by default ties to even: 2.5 gives 2 and 3.5 gives
// 4. Value must fit int64_t, as the cast is undefined beyond it.
int64_t Round(double Value) { return static_cast<int64_t>(std::nearbyint(Value)); }

namespace {

struct Spec {
    bool left = false;
    bool zero = false;
    // -1 stands for "not given", for width and precision alike; Convert then applies the default
    // of the type.
    int width = -1;
    int precision = -1;
    char type = 0;
};

[[noreturn]] void Invalid(std::string_view pattern) {
    throw EConvertError("Format '" + std::string(pattern) + "' invalid or incompatible with argument");
}

// Number of characters (UTF-8 code points) in s.
size_t CharCount(std::string_view s) {
    // UTF-8 continuation bytes have the form 10xxxxxx, so counting the other bytes counts
    // characters.
    size_t n = 0;
    for (unsigned char c : s)
        if ((c & 0xC0) != 0x80) ++n;
    return n;
}

// Byte length of the first Count characters of s.
size_t PrefixBytes(std::string_view s, size_t count) {
    size_t chars = 0;
    for (size_t i = 0; i < s.size(); ++i) {
        if ((static_cast<unsigned char>(s[i]) & 0xC0) != 0x80) {
            // Stops at the first byte of the character after the last wanted one, so no character
            // is split. For "aéb" and 2 the result is 3 bytes.
            if (chars == count) return i;
            ++chars;
        }
    }
    return s.size();
}

std::string Digits(uint64_t v, int base) {
    // Enough for 64 bits in the bases used here: 20 decimal or 16 hex digits.
    char buf[32];
    auto r = std::to_chars(buf, buf + sizeof buf, v, base);
    std::string s(buf, r.ptr);
    return UpperAscii(s);
}

std::string FixedText(double v, int precision) {
    if (std::isnan(v)) return "NAN";
    if (std::isinf(v)) return v < 0 ? "-INF" : "INF";
    // The largest double has 309 digits before the point, so sign, point and the decimals the
    // callers ask for (at most 22) fit as well.
    char buf[400];
    auto r = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::fixed, precision);
    if (r.ec != std::errc()) {
        r = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::scientific, precision);
        if (r.ec != std::errc()) return "0";
    }
    return std::string(buf, r.ptr);
}

// Scientific text in the class library's shape: d.dddE+ddd, Precision significant digits.
std::string ScientificText(double v, int precision) {
    if (std::isnan(v)) return "NAN";
    if (std::isinf(v)) return v < 0 ? "-INF" : "INF";
    if (precision < 1) precision = 1;
    if (precision > 18) precision = 18;
    char buf[64];
    // to_chars counts the digits after the point while precision counts all significant ones,
    // hence the minus 1.
    auto r = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::scientific, precision - 1);
    std::string s(buf, r.ptr);
    const size_t e = s.find('e');
    if (e == std::string::npos) return s;
    std::string mant = s.substr(0, e);
    char sign = s[e + 1];
    // to_chars writes at least two exponent digits, and these are filled up to three: 1234.5 with
    // 15 digits gives 1.23450000000000E+003.
    std::string exp = s.substr(e + 2);
    while (exp.size() < 3) exp.insert(exp.begin(), '0');
    return mant + "E" + sign + exp;
}

std::string GeneralText(double v, int precision) {
    if (std::isnan(v)) return "NAN";
    if (std::isinf(v)) return v < 0 ? "-INF" : "INF";
    // A precision that is missing, 0 or above 18 means 15 digits.
    if (precision < 1 || precision > 18) precision = 15;
    // Zero must leave here, because log10(0) is minus infinity and cannot become an int.
    if (v == 0) return "0";
    const int exp10 = static_cast<int>(std::floor(std::log10(std::fabs(v))));
    // With 15 digits, 0.00002 (exponent -5) stays in fixed form, while 0.000002 (exponent -6)
    // becomes 2E-006.
    if (exp10 >= precision || exp10 < -5) {
        std::string s = ScientificText(v, precision);
        const size_t e = s.find('E');
        std::string mant = s.substr(0, e);
        if (mant.find('.') != std::string::npos) {
            while (!mant.empty() && mant.back() == '0') mant.pop_back();
            if (!mant.empty() && mant.back() == '.') mant.pop_back();
        }
        return mant + s.substr(e);
    }
    // The digits before the point use up part of the precision: 1234.5 has exponent 3, so 15 - 1 -
    // 3 = 11 decimals are written and the zeros then cut.
    std::string s = FixedText(v, std::max(0, precision - 1 - exp10));
    // Zeros may go only behind a point; without this test 100 would shrink to 1.
    if (s.find('.') != std::string::npos) {
        while (!s.empty() && s.back() == '0') s.pop_back();
        if (!s.empty() && s.back() == '.') s.pop_back();
    }
    return s;
}

std::string Thousands(const std::string& fixed) {
    size_t start = (!fixed.empty() && fixed[0] == '-') ? 1 : 0;
    size_t dot = fixed.find('.');
    if (dot == std::string::npos) dot = fixed.size();
    std::string intpart = fixed.substr(start, dot - start);
    std::string grouped;
    for (size_t i = 0; i < intpart.size(); ++i) {
        // A comma goes in wherever the digits still to come are a multiple of three: -1234567.50
        // becomes -1,234,567.50. NAN and INF have three letters and pass unchanged.
        if (i > 0 && (intpart.size() - i) % 3 == 0) grouped += ',';
        grouped += intpart[i];
    }
    return fixed.substr(0, start) + grouped + fixed.substr(dot);
}

bool IsInteger(const FormatArg& a) {
    return a.kind() == FormatArg::Kind::Signed || a.kind() == FormatArg::Kind::Unsigned;
}

double AsDouble(const FormatArg& a) {
    switch (a.kind()) {
        case FormatArg::Kind::Float: return a.asFloat();
        case FormatArg::Kind::Signed: return static_cast<double>(a.asSigned());
        case FormatArg::Kind::Unsigned: return static_cast<double>(a.asUnsigned());
        default: return 0;
    }
}

// The unsigned view of an integer argument, in its own width (so -1 as a 32-bit
// value is 4294967295, as the class library shows it).
uint64_t AsUnsignedBits(const FormatArg& a) {
    if (a.kind() == FormatArg::Kind::Unsigned) return a.asUnsigned();
    uint64_t v = static_cast<uint64_t>(a.asSigned());
    // Cuts the sign extension back to the argument's own width, so an 8-bit -1 gives 255. 64 bits
    // are left out because shifting by 64 is undefined.
    if (a.bits() < 64) v &= (uint64_t{1} << a.bits()) - 1;
    return v;
}

std::string Convert(const Spec& spec, const FormatArg& a, std::string_view pattern) {
    std::string body;
    bool numeric = true;
    switch (spec.type) {
        case 'd': {
            if (!IsInteger(a)) Invalid(pattern);
            bool neg = false;
            uint64_t mag;
            if (a.kind() == FormatArg::Kind::Signed && a.asSigned() < 0) {
                neg = true;
                // Subtracting as unsigned also works for the lowest int64_t, whose negation would
                // overflow.
                mag = static_cast<uint64_t>(0) - static_cast<uint64_t>(a.asSigned());
            } else {
                mag = a.kind() == FormatArg::Kind::Signed ? static_cast<uint64_t>(a.asSigned()) : a.asUnsigned();
            }
            std::string d = Digits(mag, 10);
            if (spec.precision > 0 && static_cast<int>(d.size()) < spec.precision)
                d.insert(0, static_cast<size_t>(spec.precision) - d.size(), '0');
            // The sign comes after the zero filling and does not count as a digit: "%.5d" with -42
            // gives -00042.
            body = (neg ? "-" : "") + d;
            break;
        }
        case 'u':
        case 'x': {
            if (!IsInteger(a)) Invalid(pattern);
            std::string d = Digits(AsUnsignedBits(a), spec.type == 'u' ? 10 : 16);
            if (spec.precision > 0 && static_cast<int>(d.size()) < spec.precision)
                d.insert(0, static_cast<size_t>(spec.precision) - d.size(), '0');
            body = d;
            break;
        }
        case 'e':
        case 'f':
        case 'g':
        case 'n':
        case 'm': {
            // Integers are accepted here and converted, so "%f" with 3 gives 3.00; "%d" does not
            // take a float in return.
            if (a.kind() != FormatArg::Kind::Float && !IsInteger(a)) Invalid(pattern);
            const double v = AsDouble(a);
            if (spec.type == 'e') body = ScientificText(v, spec.precision < 0 ? 15 : spec.precision);
            else if (spec.type == 'g') body = GeneralText(v, spec.precision);
            else if (spec.type == 'f') body = FixedText(v, spec.precision < 0 ? 2 : std::min(spec.precision, 18));
            else body = Thousands(FixedText(v, spec.precision < 0 ? 2 : std::min(spec.precision, 18)));
            break;
        }
        case 'p': {
            if (a.kind() != FormatArg::Kind::Pointer && !IsInteger(a)) Invalid(pattern);
            uint64_t v = a.kind() == FormatArg::Kind::Pointer ? a.asPointer() : AsUnsignedBits(a);
            std::string d = Digits(v, 16);
            // Fills up to the full pointer width, 16 digits on a 64-bit system. The min keeps the
            // unsigned subtraction from wrapping when there are already more digits.
            d.insert(0, sizeof(void*) * 2 - std::min(d.size(), sizeof(void*) * 2), '0');
            body = d;
            break;
        }
        case 's': {
            if (a.kind() != FormatArg::Kind::String) Invalid(pattern);
            std::string_view s = a.asString();
            if (spec.precision >= 0) s = s.substr(0, PrefixBytes(s, static_cast<size_t>(spec.precision)));
            body.assign(s);
            // Text is padded with blanks even when the width starts with 0.
            numeric = false;
            break;
        }
        default: Invalid(pattern);
    }
    // Width counts characters, not bytes, so text with accents lines up as well.
    const size_t len = CharCount(body);
    if (spec.width > 0 && len < static_cast<size_t>(spec.width)) {
        const size_t pad = static_cast<size_t>(spec.width) - len;
        // "-" wins over a leading 0, since zeros on the right would change the number.
        if (spec.left) {
            body.append(pad, ' ');
        } else if (spec.zero && numeric && spec.type != 'p') {
            // Zeros go behind the sign: "%06d" with -42 gives -00042.
            const size_t at = (!body.empty() && body[0] == '-') ? 1 : 0;
            body.insert(at, pad, '0');
        } else {
            body.insert(0, pad, ' ');
        }
    }
    return body;
}

// Upper limit for widths and precisions, written out or passed for "*". It bounds the padding a
// pattern can ask for and keeps the digit loop in FormatV from overflowing.
constexpr int kMaxWidth = 4096;

}  // namespace

std::string FormatV(std::string_view pattern, std::span<const FormatArg> args) {
    std::string out;
    out.reserve(pattern.size() + 16 * args.size());
    // Shared by values, "*" and indexes alike. An index moves it for the conversions that follow
    // too: "%1:s %s" takes arguments 1 and 2, counted from 0.
    size_t next = 0;
    size_t i = 0;
    auto need = [&](size_t k) -> const FormatArg& {
        if (k >= args.size()) Invalid(pattern);
        return args[k];
    };
    // Reads a width or precision at i and moves past it. Without digits the target becomes -1; "*"
    // uses up an argument, which must be an integer.
    auto number = [&](int& target) {
        if (i < pattern.size() && pattern[i] == '*') {
            const FormatArg& a = need(next++);
            if (!IsInteger(a)) Invalid(pattern);
            int64_t v = a.kind() == FormatArg::Kind::Signed ? a.asSigned() : static_cast<int64_t>(a.asUnsigned());
            target = static_cast<int>(std::clamp<int64_t>(v, -1, kMaxWidth));
            ++i;
            return;
        }
        int64_t v = -1;
        while (i < pattern.size() && pattern[i] >= '0' && pattern[i] <= '9') {
            v = (v < 0 ? 0 : v) * 10 + (pattern[i] - '0');
            if (v > kMaxWidth) v = kMaxWidth;
            ++i;
        }
        target = static_cast<int>(v);
    };
    while (i < pattern.size()) {
        const char c = pattern[i];
        if (c != '%') {
            const size_t pct = pattern.find('%', i);
            const size_t end = pct == std::string_view::npos ? pattern.size() : pct;
            out.append(pattern.substr(i, end - i));
            i = end;
            continue;
        }
        ++i;
        if (i >= pattern.size()) Invalid(pattern);
        if (pattern[i] == '%') {
            out += '%';
            ++i;
            continue;
        }
        Spec spec;
        // Optional argument index "n:".
        {
            // Digits after "%" may be an index or a width, and only a following ":" tells which.
            // The scan therefore uses j and leaves i alone until that is known.
            size_t j = i;
            while (j < pattern.size() && pattern[j] >= '0' && pattern[j] <= '9') ++j;
            if (j > i && j < pattern.size() && pattern[j] == ':') {
                int64_t idx = 0;
                // The limit keeps a long row of digits from overflowing; need() still refuses an
                // index beyond the arguments.
                for (size_t k = i; k < j; ++k) idx = std::min<int64_t>(idx * 10 + (pattern[k] - '0'), 1 << 20);
                next = static_cast<size_t>(idx);
                i = j + 1;
            } else if (i < pattern.size() && pattern[i] == '*' && i + 1 < pattern.size() && pattern[i + 1] == ':') {
                const FormatArg& a = need(next++);
                if (!IsInteger(a)) Invalid(pattern);
                next = static_cast<size_t>(std::clamp<int64_t>(
                    a.kind() == FormatArg::Kind::Signed ? a.asSigned() : static_cast<int64_t>(a.asUnsigned()), 0,
                    1 << 20));
                i += 2;
            }
        }
        if (i < pattern.size() && pattern[i] == '-') {
            spec.left = true;
            ++i;
        }
        // The 0 is only looked at, not skipped: number() reads it as part of the width, so "05"
        // gives 5.
        if (i < pattern.size() && pattern[i] == '0') spec.zero = true;
        number(spec.width);
        if (i < pattern.size() && pattern[i] == '.') {
            ++i;
            number(spec.precision);
            // A point without digits means precision 0, and so does a negative value passed for
            // "*".
            if (spec.precision < 0) spec.precision = 0;
        }
        if (i >= pattern.size()) Invalid(pattern);
        spec.type = LowerAsciiChar(pattern[i++]);
        // The value is fetched after "*" arguments have been used up: "%*d" takes the width first,
        // then the number.
        out += Convert(spec, need(next++), pattern);
    }
    return out;
}

bool TryFormatV(std::string_view pattern, std::span<const FormatArg> args, std::string& out) {
    try {
        // out is assigned only once FormatV has returned, so a throw leaves it as it was.
        // Exceptions other than EConvertError pass through to the caller.
        out = FormatV(pattern, args);
        return true;
    } catch (const EConvertError&) {
        return false;
    }
}

std::string FormatUntrustedV(std::string_view pattern, std::string_view fallback, std::span<const FormatArg> args) {
    std::string out;
    if (TryFormatV(pattern, args, out)) return out;
    // Reached when the outside pattern does not fit. The fallback is checked in the same way, as
    // it may not fit the arguments either.
    if (TryFormatV(fallback, args, out)) return out;
    return std::string(fallback);
}

std::string FormatForLogV(std::string_view pattern, std::span<const FormatArg> args) noexcept {
    try {
        std::string out;
        if (TryFormatV(pattern, args, out)) return out;
        out.assign(pattern);
        out += " [";
        for (size_t i = 0; i < args.size(); ++i) {
            if (i > 0) out += ", ";
            // Indexed by FormatArg::Kind, so the order must follow that enum. A wrong entry would
            // make FormatV throw and the whole line come out empty.
            static constexpr std::string_view kPlain[] = {"%d", "%u", "%g", "%s", "%p"};
            // Each argument is passed as a span of its own, because every plain pattern reads
            // argument 0.
            out += FormatV(kPlain[static_cast<size_t>(args[i].kind())], args.subspan(i, 1));
        }
        out += ']';
        return out;
    } catch (...) {
        return std::string();  // out of memory: nothing to log
    }
}

}  // namespace rec
