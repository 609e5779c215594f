// The one checked text formatter. Patterns follow the class library's Format
// rules: "%" [index ":"] ["-"] [width] ["." precision] type, with the types
// d u e f g n m p s x (case-insensitive, so %D is %d and %X is %x); hex digits
// are upper case, %f and %n default to two decimals, precision of %d/%u/%x is
// the least number of digits and of %s the most characters. A width that starts
// with 0 pads numbers with zeros. Widths and precisions may be "*".
//
// A conversion that does not fit its argument (a string for %d, a number for %s,
// too few arguments) raises EConvertError from Format. Patterns that come from
// outside (language files) go through FormatUntrusted, which falls back to the
// program's own English pattern instead of raising. Nothing here calls printf.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>
#include <type_traits>

namespace rec {

class EConvertError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

class FormatArg {
public:
    enum class Kind { Signed, Unsigned, Float, String, Pointer };

    template <typename T>
        requires(std::is_integral_v<T> && !std::is_same_v<T, bool> && !std::is_same_v<T, char>)
    FormatArg(T v) : FBits(sizeof(T) * 8) {
        if constexpr (std::is_signed_v<T>) {
            FKind = Kind::Signed;
            FSigned = v;
        } else {
            FKind = Kind::Unsigned;
            FUnsigned = v;
        }
    }
    template <typename T>
        requires std::is_enum_v<T>
    FormatArg(T v) : FormatArg(static_cast<std::underlying_type_t<T>>(v)) {}
    FormatArg(bool) = delete;
    FormatArg(char c) : FKind(Kind::String), FString(&FChar, 1), FChar(c) {}
    FormatArg(double v) : FKind(Kind::Float), FFloat(v) {}
    FormatArg(float v) : FKind(Kind::Float), FFloat(v) {}
    FormatArg(long double v) : FKind(Kind::Float), FFloat(static_cast<double>(v)) {}
    FormatArg(const char* s) : FKind(Kind::String), FString(s ? s : "") {}
    FormatArg(std::string_view s) : FKind(Kind::String), FString(s) {}
    FormatArg(const std::string& s) : FKind(Kind::String), FString(s) {}
    FormatArg(const void* p) : FKind(Kind::Pointer), FPointer(reinterpret_cast<uintptr_t>(p)) {}
    FormatArg(std::nullptr_t) : FKind(Kind::Pointer) {}

    FormatArg(const FormatArg& o) { *this = o; }
    FormatArg& operator=(const FormatArg& o);

    Kind kind() const { return FKind; }
    int bits() const { return FBits; }
    int64_t asSigned() const { return FSigned; }
    uint64_t asUnsigned() const { return FUnsigned; }
    double asFloat() const { return FFloat; }
    std::string_view asString() const { return FString; }
    uintptr_t asPointer() const { return FPointer; }

private:
    Kind FKind = Kind::Signed;
    int FBits = 64;
    int64_t FSigned = 0;
    uint64_t FUnsigned = 0;
    double FFloat = 0;
    std::string_view FString;
    uintptr_t FPointer = 0;
    char FChar = 0;
};

// Raises EConvertError when a conversion does not fit its argument.
std::string FormatV(std::string_view Pattern, std::span<const FormatArg> Args);
// False (and Out untouched) where FormatV would raise.
bool TryFormatV(std::string_view Pattern, std::span<const FormatArg> Args, std::string& Out);
// Never raises: Pattern formatted with Args, or, where they do not fit, the
// pattern as it stands followed by every argument in its own plain form
// ("%d of %s" with "x", 5 gives "%d of %s [x, 5]"). For log lines, which must
// not fail the code that writes them.
std::string FormatForLogV(std::string_view Pattern, std::span<const FormatArg> Args) noexcept;
// Formats Pattern (from outside); when it does not fit the arguments, formats the
// program's own Fallback instead; when even that fails, returns Fallback as it is.
std::string FormatUntrustedV(std::string_view Pattern, std::string_view Fallback,
                             std::span<const FormatArg> Args);

template <typename... A>
std::string Format(std::string_view Pattern, const A&... Args) {
    if constexpr (sizeof...(A) == 0) {
        return FormatV(Pattern, {});
    } else {
        const FormatArg args[] = {FormatArg(Args)...};
        return FormatV(Pattern, args);
    }
}

template <typename... A>
std::string FormatForLog(std::string_view Pattern, const A&... Args) noexcept {
    if constexpr (sizeof...(A) == 0) {
        return FormatForLogV(Pattern, {});
    } else {
        const FormatArg args[] = {FormatArg(Args)...};
        return FormatForLogV(Pattern, args);
    }
}

template <typename... A>
std::string FormatUntrusted(std::string_view Pattern, std::string_view Fallback, const A&... Args) {
    if constexpr (sizeof...(A) == 0) {
        return FormatUntrustedV(Pattern, Fallback, {});
    } else {
        const FormatArg args[] = {FormatArg(Args)...};
        return FormatUntrustedV(Pattern, Fallback, args);
    }
}

// Banker's rounding, as the class library's Round.
int64_t Round(double Value);

}  // namespace rec
