// Coders of the MIME classes: transfer coders for contents (quoted-printable,
// base64, pass-through), the encoded-word coder for header values and the
// header-field coders chosen by field name. The mail reader only decodes; the
// encode direction serves the store side of the MIME classes.
#pragma once

#include <cstddef>
#include <cstdint>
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

    void SetInput(const char* input, size_t length, bool encode = false) {
        Input = input;
        InputLength = length;
        Encodes = encode;
    }
    // Sizes the encoded and the decoded output can reach at most.
    virtual size_t GetEncodedLength() const { return InputLength; }
    virtual size_t GetDecodedLength() const { return InputLength; }
    // Write into output (at most capacity bytes); return the bytes written.
    virtual size_t Encode(unsigned char* output, size_t capacity);
    virtual size_t Decode(unsigned char* output, size_t capacity);

    // Dispatch on the direction given with the input.
    size_t GetOutputLength() const { return Encodes ? GetEncodedLength() : GetDecodedLength(); }
    size_t GetOutput(unsigned char* output, size_t capacity) {
        return Encodes ? Encode(output, capacity) : Decode(output, capacity);
    }
    // The whole output as a string.
    std::string GetOutputString();

protected:
    // Encoders build their text here; Encode copies it, cut to the capacity.
    virtual std::string EncodeText() const { return std::string(Input, InputLength); }
    size_t CopyOut(const std::string& text, unsigned char* output, size_t capacity) const;

    const char* Input = nullptr;
    size_t InputLength = 0;
    bool Encodes = false;
};

class CMimeCodeQP : public CMimeCodeBase {
public:
    // Text mode (contents): line breaks are kept and a line of a single "." is
    // escaped; otherwise (inside header words) every control byte is escaped.
    void SetTextMode(bool text) { TextMode = text; }
    size_t GetEncodedLength() const override { return EncodeText().size(); }
    size_t Encode(unsigned char* output, size_t capacity) override { return CopyOut(EncodeText(), output, capacity); }
    size_t Decode(unsigned char* output, size_t capacity) override;

protected:
    std::string EncodeText() const override;

private:
    bool TextMode = true;
};

class CMimeCodeBase64 : public CMimeCodeBase {
public:
    // Lines of 76 characters ending "\r\n" (contents) or one unbroken line.
    void SetLineBreaks(bool breaks) { LineBreaks = breaks; }
    size_t GetEncodedLength() const override { return EncodeText().size(); }
    size_t GetDecodedLength() const override { return InputLength * 3 / 4 + 2; }
    size_t Encode(unsigned char* output, size_t capacity) override { return CopyOut(EncodeText(), output, capacity); }
    size_t Decode(unsigned char* output, size_t capacity) override;

protected:
    std::string EncodeText() const override;

private:
    bool LineBreaks = true;
};

// RFC 2047 encoded words inside a whole header value.
class CMimeEncodedWord : public CMimeCodeBase {
public:
    // Longest encoded word written.
    static constexpr size_t kMaxWord = 75;

    // Charset and letter ('b' or 'q') for encoding.
    void SetEncoding(std::string charset, char letter) {
        Charset = std::move(charset);
        Letter = letter;
    }
    size_t GetEncodedLength() const override { return EncodeText().size(); }
    size_t Encode(unsigned char* output, size_t capacity) override { return CopyOut(EncodeText(), output, capacity); }
    size_t Decode(unsigned char* output, size_t capacity) override;
    // Charset of the first encoded word of the last decoded value ("" if none).
    const std::string& GetCharset() const { return Charset; }
    // Encoding letter ('b' or 'q', lower-cased) of the last decoded word.
    char GetEncoding() const { return Letter; }

protected:
    // The whole input as encoded words separated by blanks.
    std::string EncodeText() const override;

private:
    std::string Charset;
    char Letter = 'b';
};

// Header-field coder: decodes the encoded words of the whole value into UTF-8
// (each run of words from its charset, the text between them as in ToUtf8,
// charset_conversion.h); encodes UTF-8 text,
// when a charset is set, the runs of words that hold bytes outside printable
// ASCII, split at the delimiters of its kind of field.
class CFieldCodeBase : public CMimeCodeBase {
public:
    void SetCharset(std::string charset) { Charset = std::move(charset); }
    const std::string& GetCharset() const { return Charset; }
    size_t GetEncodedLength() const override { return EncodeText().size(); }
    size_t Encode(unsigned char* output, size_t capacity) override { return CopyOut(EncodeText(), output, capacity); }
    // UTF-8 may take more bytes than the encoded value (4 per byte at most).
    size_t GetDecodedLength() const override { return 4 * InputLength + 16; }
    size_t Decode(unsigned char* output, size_t capacity) override;
    // The decoded value, at most capacity bytes (cut between characters).
    std::string DecodeValue(size_t capacity = SIZE_MAX);

protected:
    std::string EncodeText() const override;
    virtual std::string_view Delimiters() const { return std::string_view(); }

private:
    std::string Charset;
};

// Unstructured, address and parameter fields decode like the base coder and
// differ in the delimiters at which a value is split into words for encoding.
class CFieldCodeText : public CFieldCodeBase {};
class CFieldCodeAddress : public CFieldCodeBase {
protected:
    std::string_view Delimiters() const override { return ",:"; }
};
class CFieldCodeParameter : public CFieldCodeBase {
protected:
    std::string_view Delimiters() const override { return ";"; }
};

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
