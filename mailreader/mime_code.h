// Coders of the MIME classes: transfer coders for contents (quoted-printable,
// base64, pass-through), the encoded-word coder for header values and the
// header-field coders chosen by field name. The mail reader only decodes.
#pragma once

#include <cstddef>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

namespace rec::mail {

// Base of every coder. The pass-through: the output is the input, cut to the
// capacity.
class CMimeCodeBase {
public:
    virtual ~CMimeCodeBase() = default;

    void SetInput(const char* input, size_t length) {
        Input = input;
        InputLength = length;
    }
    // Size the decoded output can reach at most.
    virtual size_t GetDecodedLength() const { return InputLength; }
    // Decodes into output (at most capacity bytes); returns the bytes written.
    virtual size_t Decode(unsigned char* output, size_t capacity);

    size_t GetOutputLength() const { return GetDecodedLength(); }
    size_t GetOutput(unsigned char* output, size_t capacity) { return Decode(output, capacity); }

    // Decodes the whole input into a string.
    std::string DecodeToString();

protected:
    const char* Input = nullptr;
    size_t InputLength = 0;
};

class CMimeCodeQP : public CMimeCodeBase {
public:
    size_t Decode(unsigned char* output, size_t capacity) override;
};

class CMimeCodeBase64 : public CMimeCodeBase {
public:
    size_t GetDecodedLength() const override { return InputLength * 3 / 4 + 2; }
    size_t Decode(unsigned char* output, size_t capacity) override;
};

// RFC 2047 encoded words inside a whole header value.
class CMimeEncodedWord : public CMimeCodeBase {
public:
    size_t Decode(unsigned char* output, size_t capacity) override;
    // Charset of the first encoded word of the last decoded value ("" if none).
    const std::string& GetCharset() const { return Charset; }
    // Encoding letter ('b' or 'q', lower-cased) of the last decoded word.
    char GetEncoding() const { return Encoding; }

private:
    std::string Charset;
    char Encoding = 0;
};

// Header-field coder: decodes the encoded words of the whole value.
class CFieldCodeBase : public CMimeCodeBase {
public:
    size_t Decode(unsigned char* output, size_t capacity) override;
    const std::string& GetCharset() const { return Charset; }

private:
    std::string Charset;
};

// Unstructured, address and parameter fields decode like the base coder.
class CFieldCodeText : public CFieldCodeBase {};
class CFieldCodeAddress : public CFieldCodeBase {};
class CFieldCodeParameter : public CFieldCodeBase {};

using MimeCoderFactory = std::function<std::unique_ptr<CMimeCodeBase>()>;
using FieldCoderFactory = std::function<std::unique_ptr<CFieldCodeBase>()>;

// Transfer-coder registry (names compared case-insensitively). Registering a
// name again replaces it; an empty factory removes the entry.
void RegisterTransferCoder(std::string_view name, MimeCoderFactory factory);
// Coder for a Content-Transfer-Encoding value; unknown or empty names get the
// pass-through.
std::unique_ptr<CMimeCodeBase> CreateTransferCoder(std::string_view name);

// Field-coder registry, same rules; unknown names get CFieldCodeBase.
void RegisterFieldCoder(std::string_view name, FieldCoderFactory factory);
std::unique_ptr<CFieldCodeBase> CreateFieldCoder(std::string_view name);

// Case-insensitive ASCII comparison used by the MIME classes.
bool EqualsNoCase(std::string_view a, std::string_view b);
std::string ToLowerAscii(std::string_view text);

}  // namespace rec::mail
