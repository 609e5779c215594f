// MIME message parser: header fields, headers, bodies with their parts.
// Loading decodes on the way in (field coders for values, transfer coders for
// contents) and never throws: what was parsed before a fault stays available.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace rec::mail {

// Nesting depth up to which multipart bodies are split into parts; deeper
// multiparts keep their content as their own text.
inline constexpr int kMaxMimeNesting = 32;
// Bounds of the header fields kept: per header, and for all the headers of
// one loaded message together (names and values counted). Fields beyond them
// are read over, not kept.
inline constexpr size_t kMaxHeaderFields = 10000;
inline constexpr size_t kMaxHeaderFieldBytes = size_t{1} << 20;
inline constexpr size_t kMaxMessageFields = 500000;
inline constexpr size_t kMaxMessageFieldBytes = size_t{32} << 20;

// What a load left out to stay within the bounds above.
struct MimeLoadReport {
    size_t Fields = 0;       // fields kept so far
    size_t FieldBytes = 0;   // their names and values
    bool FieldsLeftOut = false;
    bool PartsLeftOut = false;  // multiparts nested deeper than kMaxMimeNesting
};

class CMimeField {
public:
    // Loads one field; returns the bytes consumed or 0 (no field, incomplete).
    int64_t Load(const char* data, size_t size);
    // Value of one parameter (quotes removed); false and "" when missing.
    bool GetParameter(std::string_view attribute, std::string& value) const;
    std::string GetParameter(std::string_view attribute) const;
    // Value of a parameter written in the extended form (attribute*=charset'lang'%XX,
    // possibly continued as attribute*0*, attribute*1*, ...), percent escapes
    // decoded and the charset and language prefix removed; "" when missing.
    // The prefix's charset goes to charset when given.
    std::string GetExtendedParameter(std::string_view attribute, std::string* charset = nullptr) const;

    std::string Name;
    std::string Value;
    std::string Charset;
};

class CMimeHeader {
public:
    virtual ~CMimeHeader() = default;
    // Loads fields up to the empty line; returns the bytes consumed including
    // that line, or 0 or less when a field is incomplete.
    int64_t Load(const char* data, size_t size);
    const CMimeField* FindField(std::string_view name) const;

    // Accessors of the fields the mail reader uses.
    std::string GetMainType() const;  // "text" without Content-Type
    std::string GetBoundary() const { return ContentTypeParameter("boundary"); }
    std::string GetName() const { return ContentTypeParameter("name"); }
    std::string GetCharset() const { return ContentTypeParameter("charset"); }
    std::string GetFilename() const;
    std::string GetTransferEncoding() const;
    bool IsText() const;
    bool IsMultiPart() const;

    std::vector<CMimeField> Fields;

protected:
    int64_t LoadFields(const char* data, size_t size, MimeLoadReport& report);

private:
    std::string ContentTypeParameter(std::string_view attribute) const;
};

class CMimeBody;
using CMimeBodyList = std::vector<const CMimeBody*>;

class CMimeBody : public CMimeHeader {
public:
    CMimeBody() = default;
    CMimeBody(const CMimeBody&) = delete;
    CMimeBody& operator=(const CMimeBody&) = delete;
    ~CMimeBody() override;

    virtual void Clear();
    // Loads the body from data; returns the bytes consumed, 0 or less on failure.
    virtual int64_t Load(const char* data, size_t size);

    // The leaves of this body in document order.
    void GetBodyPartList(CMimeBodyList& list) const;
    // Creates a part of the media type before the given part (appended when
    // before is missing or not a part of this body).
    CMimeBody* CreatePart(std::string_view mediaType, CMimeBody* before = nullptr);
    void ErasePart(CMimeBody* part);

    const std::string& GetText() const { return Text; }
    const std::vector<std::unique_ptr<CMimeBody>>& GetParts() const { return Parts; }
    // What the last Load left out.
    const MimeLoadReport& GetLoadReport() const { return Report; }

protected:
    int64_t LoadNested(const char* data, size_t size, int depth, MimeLoadReport& report);

    std::string Text;
    std::vector<std::unique_ptr<CMimeBody>> Parts;
    MimeLoadReport Report;
};

class CMimeMessage : public CMimeBody {};

// Part classes by main media type; nothing is registered by default, so every
// part is a plain CMimeBody.
using MimePartFactory = std::function<std::unique_ptr<CMimeBody>()>;
void RegisterMimePart(std::string_view mainType, MimePartFactory factory);

}  // namespace rec::mail
