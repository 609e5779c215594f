/*
 * Parses MIME messages into a tree of bodies, each with its decoded header fields, text and parts.
 * FindFieldExtent finds where one field lies; LoadFields steps through the header with it and has
 * CMimeField::Load decode the fields that fit the limits. LoadNested reads the header, decodes the
 * content before the first delimiter line through a transfer coder, then cuts a multipart at its
 * delimiter lines and calls itself for each part. One report is passed down the tree, so the
 * message limits count all its headers together. A mutex guards the shared map of factories that
 * choose the class of a part.
 */
#include "mailreader/mime.h"

#include <algorithm>
#include <cstring>
#include <map>
#include <mutex>
#include <optional>

#include "mailreader/charset_conversion.h"
#include "mailreader/mime_code.h"

namespace rec::mail {

namespace {

// White space that starts a line to be skipped before a field (a carriage
// return there is the empty line).
bool IsFieldSpace(char c) { return IsBlank(c) && c != '\r'; }

// Token characters of a parameter value. A full stop belongs to the token, so
// an unquoted file name keeps its extension.
bool IsTokenChar(unsigned char c) {
    if (c >= 128) return true;
    if (c <= ' ' || c >= 127) return false;
    switch (c) {
        case '(': case ')': case '<': case '>': case '@': case ',': case ';': case ':':
        case '\\': case '"': case '[': case ']': case '=':
            return false;
        default:
            return true;
    }
}

bool StartsWithNoCase(std::string_view text, std::string_view prefix) {
    return text.size() >= prefix.size() && EqualsNoCase(text.substr(0, prefix.size()), prefix);
}

std::string_view Trim(std::string_view text) {
    while (!text.empty() && IsBlank(text.front())) text.remove_prefix(1);
    while (!text.empty() && IsBlank(text.back())) text.remove_suffix(1);
    return text;
}

struct Parameter {
    std::string Name;
    std::string Value;
    bool Quoted = false;
};

// All parameters of a field value, in order.
std::vector<Parameter> ParseParameters(std::string_view value) {
    // Text before the first semicolon is the main value and is passed over. For text/plain;
    // charset=utf-8; name="a b" the loop yields charset with utf-8, then name with a b.
    std::vector<Parameter> result;
    size_t p = value.find(';');
    if (p == std::string_view::npos) return result;
    ++p;
    const size_t n = value.size();
    while (true) {
        while (p < n && (IsBlank(value[p]) || value[p] == ';')) ++p;
        if (p >= n) break;
        size_t eq = value.find('=', p);
        if (eq == std::string_view::npos) break;
        size_t nameEnd = p;
        while (nameEnd < eq && !IsBlank(value[nameEnd])) ++nameEnd;
        Parameter param;
        param.Name.assign(value.substr(p, nameEnd - p));
        // The value may stand on the next, folded line.
        size_t v = eq + 1;
        while (v < n && IsBlank(value[v])) ++v;
        size_t next;
        if (v < n && value[v] == '"') {
            // Without a closing quote the value runs to the end of the field. In both branches
            // next lies past the equals sign, so the loop moves forward in each round.
            size_t close = value.find('"', v + 1);
            size_t end = close == std::string_view::npos ? n : close;
            param.Value.assign(value.substr(v + 1, end - v - 1));
            param.Quoted = true;
            next = close == std::string_view::npos ? n : close + 1;
        } else {
            size_t e = v;
            while (e < n && IsTokenChar(static_cast<unsigned char>(value[e]))) ++e;
            param.Value.assign(value.substr(v, e - v));
            next = e;
        }
        result.push_back(std::move(param));
        p = next;
    }
    return result;
}

std::string PercentDecode(std::string_view text) {
    std::string out;
    for (size_t i = 0; i < text.size(); ++i) {
        // An escape needs two hex digits; a percent sign without them is copied as it stands. So
        // "a%20b" becomes "a b", while "100%" stays unchanged.
        if (text[i] == '%' && i + 2 < text.size() && HexDigitValue(text[i + 1]) >= 0 && HexDigitValue(text[i + 2]) >= 0) {
            out.push_back(static_cast<char>(HexDigitValue(text[i + 1]) * 16 + HexDigitValue(text[i + 2])));
            i += 2;
        } else {
            out.push_back(text[i]);
        }
    }
    return out;
}

std::mutex& PartFactoryMutex() {
    static std::mutex mutex;
    return mutex;
}

std::map<std::string, MimePartFactory>& PartFactories() {
    static std::map<std::string, MimePartFactory> factories;
    return factories;
}

bool HavePartFactories() {
    std::lock_guard lock(PartFactoryMutex());
    return !PartFactories().empty();
}

std::unique_ptr<CMimeBody> MakePart(std::string_view mainType) {
    {
        std::lock_guard lock(PartFactoryMutex());
        auto it = PartFactories().find(ToLowerAscii(mainType));
        if (it != PartFactories().end()) {
            // The factory runs while the lock is held, so it must not call RegisterMimePart:
            // std::mutex is not recursive. A factory that returns null falls through to a plain
            // body.
            if (auto part = it->second()) return part;
        }
    }
    return std::make_unique<CMimeBody>();
}

}  // namespace

void RegisterMimePart(std::string_view mainType, MimePartFactory factory) {
    std::lock_guard lock(PartFactoryMutex());
    if (factory) {
        PartFactories()[ToLowerAscii(mainType)] = std::move(factory);
    } else {
        PartFactories().erase(ToLowerAscii(mainType));
    }
}

namespace {

// Where the parts of one field lie in its data.
struct FieldExtent {
    size_t NameStart = 0;
    size_t NameEnd = 0;  // NameStart when the line has no colon
    size_t ValueStart = 0;
    size_t ValueEnd = 0;  // the final "\r\n" follows
};

// The extent of the field at the start of data; nothing when there is no
// field (the empty line) or it is incomplete.
std::optional<FieldExtent> FindFieldExtent(std::string_view in) {
    size_t p = 0;
    while (p < in.size() && IsFieldSpace(in[p])) {
        size_t lf = in.find('\n', p);
        p = lf == std::string_view::npos ? in.size() : lf + 1;
    }
    if (p >= in.size() || in[p] == '\r') return std::nullopt;
    FieldExtent extent;
    extent.NameStart = extent.NameEnd = p;
    // The colon is looked for on the first line only, so one on a folded line is not taken for the
    // end of the name. Without a colon the name stays empty and the value starts at the line's own
    // beginning.
    size_t lineEnd = in.find('\n', p);
    if (lineEnd == std::string_view::npos) lineEnd = in.size();
    size_t colon = in.substr(p, lineEnd - p).find(':');
    size_t v = p;
    if (colon != std::string_view::npos) {
        extent.NameEnd = p + colon;
        v = extent.NameEnd + 1;
    }
    while (v < in.size() && (in[v] == ' ' || in[v] == '\t')) ++v;
    size_t end = v;
    while (true) {
        end = in.find("\r\n", end);
        if (end == std::string_view::npos) return std::nullopt;
        // A line break followed by a space or tab is folding and belongs to the value. In
        // "Subject: a\r\n b\r\n" the break at 10 is passed and the one at 14 becomes ValueEnd. A
        // field without a final line break counts as incomplete.
        if (end + 2 < in.size() && (in[end + 2] == ' ' || in[end + 2] == '\t')) {
            end += 2;
            continue;
        }
        break;
    }
    extent.ValueStart = v;
    extent.ValueEnd = end;
    return extent;
}

}  // namespace

int64_t CMimeField::Load(const char* data, size_t size) {
    std::string_view in(data, size);
    std::optional<FieldExtent> extent = FindFieldExtent(in);
    if (!extent) return 0;
    Name.assign(in.substr(extent->NameStart, extent->NameEnd - extent->NameStart));
    std::unique_ptr<CFieldCodeBase> coder = CreateFieldCoder(Name);
    coder->SetInput(in.data() + extent->ValueStart, extent->ValueEnd - extent->ValueStart);
    Value = coder->DecodeValue();
    Charset = coder->GetCharset();
    return static_cast<int64_t>(extent->ValueEnd + 2);
}

bool CMimeField::GetParameter(std::string_view attribute, std::string& value) const {
    value.clear();
    for (Parameter& param : ParseParameters(Value)) {
        if (EqualsNoCase(param.Name, attribute)) {
            value = std::move(param.Value);
            return true;
        }
    }
    return false;
}

std::string CMimeField::GetParameter(std::string_view attribute) const {
    std::string value;
    GetParameter(attribute, value);
    return value;
}

std::string CMimeField::GetExtendedParameter(std::string_view attribute, std::string* charset) const {
    if (charset != nullptr) charset->clear();
    std::string whole;
    // The map sorts the sections by number, whatever their order in the field, and emplace keeps
    // the first of two with the same number. With filename*0*=UTF-8''a%20 and filename*1=b, the
    // first loses its prefix and decodes to "a ", the second is added as it is, and the result is
    // "a b".
    std::map<int, std::pair<std::string, bool>> sections;  // number -> (text, encoded)
    bool haveWhole = false;
    const std::string prefix = std::string(attribute) + "*";
    for (Parameter& param : ParseParameters(Value)) {
        if (!StartsWithNoCase(param.Name, prefix)) continue;
        std::string_view rest = std::string_view(param.Name).substr(prefix.size());
        if (rest.empty()) {
            whole = std::move(param.Value);
            haveWhole = true;
            continue;
        }
        bool encoded = rest.back() == '*';
        if (encoded) rest.remove_suffix(1);
        // At most three digits keep std::stoi within range; a parameter with anything else after
        // the star is ignored.
        if (rest.empty() || rest.size() > 3 || !std::all_of(rest.begin(), rest.end(), [](char c) { return c >= '0' && c <= '9'; })) {
            continue;
        }
        sections.emplace(std::stoi(std::string(rest)), std::make_pair(std::move(param.Value), encoded));
    }
    auto stripCharset = [charset](std::string_view text) {
        size_t first = text.find('\'');
        if (first == std::string_view::npos) return text;
        size_t second = text.find('\'', first + 1);
        if (second == std::string_view::npos) return text;
        if (charset != nullptr) charset->assign(text.substr(0, first));
        return text.substr(second + 1);
    };
    // The undivided form takes precedence over numbered sections when a field has both.
    if (haveWhole) return PercentDecode(stripCharset(whole));
    std::string joined;
    bool firstSection = true;
    for (auto& [number, section] : sections) {
        std::string_view text = section.first;
        if (firstSection && section.second) text = stripCharset(text);
        joined += section.second ? PercentDecode(text) : std::string(text);
        firstSection = false;
    }
    return joined;
}

int64_t CMimeHeader::Load(const char* data, size_t size) {
    // A new report gives this header the full message limits. Fields are added to those already
    // there, as nothing here empties the list.
    MimeLoadReport report;
    return LoadFields(data, size, report);
}

// Returns 0 when the data ends before the empty line or within a field; the fields read until then
// remain in Fields.
int64_t CMimeHeader::LoadFields(const char* data, size_t size, MimeLoadReport& report) {
    size_t p = 0;
    size_t headerBytes = 0;
    // An mbox "From " line before the header is the envelope, no field.
    if (std::string_view(data, size).starts_with("From ")) {
        const void* lf = std::memchr(data, '\n', size);
        if (lf == nullptr) return 0;
        p = static_cast<size_t>(static_cast<const char*>(lf) - data) + 1;
    }
    while (true) {
        if (p >= size) return 0;
        if (data[p] == '\0' || data[p] == '\r') break;
        std::optional<FieldExtent> extent = FindFieldExtent(std::string_view(data + p, size - p));
        if (!extent) return 0;
        // A line without a colon after the first line is no field: the body
        // starts there (a header without its empty line).
        if (extent->NameEnd == extent->NameStart && p > 0 && data[p + extent->NameStart] != ':') {
            // The line is not consumed, so it becomes the first line of the content. A line that
            // starts with a colon does not come here: it is a field with an empty name.
            return static_cast<int64_t>(p);
        }
        // Sizes are taken from the raw field, before decoding, so one that exceeds a limit is
        // never decoded. It is still stepped over to reach the header's end, and a smaller field
        // after it may fit and be kept.
        const size_t bytes = (extent->NameEnd - extent->NameStart) + (extent->ValueEnd - extent->ValueStart);
        if (Fields.size() >= kMaxHeaderFields || headerBytes + bytes > kMaxHeaderFieldBytes ||
            report.Fields >= kMaxMessageFields || report.FieldBytes + bytes > kMaxMessageFieldBytes) {
            report.FieldsLeftOut = true;  // read over, not kept
        } else {
            CMimeField field;
            field.Load(data + p, size - p);
            Fields.push_back(std::move(field));
            headerBytes += bytes;
            ++report.Fields;
            report.FieldBytes += bytes;
        }
        p += extent->ValueEnd + 2;
    }
    // Steps over the two bytes of the empty line; min keeps the result within the data when a lone
    // CR or NUL is its last byte.
    return static_cast<int64_t>(std::min(p + 2, size));
}

const CMimeField* CMimeHeader::FindField(std::string_view name) const {
    for (const CMimeField& field : Fields) {
        if (EqualsNoCase(field.Name, name)) return &field;
    }
    return nullptr;
}

std::string CMimeHeader::GetMainType() const {
    const CMimeField* field = FindField("Content-Type");
    if (field == nullptr) return "text";
    std::string_view value = field->Value;
    size_t end = value.find_first_of("/;");
    return std::string(Trim(value.substr(0, end)));
}

std::string CMimeHeader::ContentTypeParameter(std::string_view attribute) const {
    const CMimeField* field = FindField("Content-Type");
    return field == nullptr ? std::string() : field->GetParameter(attribute);
}

std::string CMimeHeader::GetFilename() const {
    const CMimeField* field = FindField("Content-Disposition");
    return field == nullptr ? std::string() : field->GetParameter("filename");
}

std::string CMimeHeader::GetTransferEncoding() const {
    const CMimeField* field = FindField("Content-Transfer-Encoding");
    return field == nullptr ? std::string() : std::string(Trim(field->Value));
}

bool CMimeHeader::IsText() const {
    const CMimeField* field = FindField("Content-Type");
    return field == nullptr || StartsWithNoCase(field->Value, "text");
}

bool CMimeHeader::IsMultiPart() const {
    const CMimeField* field = FindField("Content-Type");
    return field != nullptr && StartsWithNoCase(field->Value, "multipart");
}

CMimeBody::~CMimeBody() = default;

void CMimeBody::Clear() {
    Parts.clear();
    Text.clear();
    Fields.clear();
}

namespace {

// The next delimiter line of a boundary at or after from: "\r\n--" and the
// boundary, then "--" or nothing, then only blanks up to the line end or the
// end of the data. A line that merely begins with the boundary is no delimiter.
size_t FindDelimiterLine(std::string_view in, std::string_view delimiter, size_t from) {
    // Searching again one byte further on passes over lines that only share the beginning: with
    // boundary abc, "--abcd" fails at the d and the search goes on.
    for (size_t at = in.find(delimiter, from); at != std::string_view::npos; at = in.find(delimiter, at + 1)) {
        size_t p = at + delimiter.size();
        if (in.compare(p, 2, "--") == 0) p += 2;
        while (p < in.size() && (in[p] == ' ' || in[p] == '\t')) ++p;
        if (p == in.size() || in.compare(p, 2, "\r\n") == 0) return at;
    }
    return std::string_view::npos;
}

}  // namespace

int64_t CMimeBody::Load(const char* data, size_t size) {
    // Only the body on which Load is called gets its report filled; nested parts add to that one
    // and leave their own alone.
    Report = MimeLoadReport();
    return LoadNested(data, size, 0, Report);
}

int64_t CMimeBody::LoadNested(const char* data, size_t size, int depth, MimeLoadReport& report) {
    Clear();
    int64_t headerLength = LoadFields(data, size, report);
    if (headerLength <= 0) return headerLength;
    const size_t h = static_cast<size_t>(headerLength);
    std::string_view in(data, size);

    std::string boundary = IsMultiPart() ? GetBoundary() : std::string();
    while (!boundary.empty() && IsBlank(boundary.back())) boundary.pop_back();
    // From here on an empty boundary marks a body that is not split. With the limit at 32,
    // multiparts at depths 0 to 31 are split and one at depth 32 keeps its content as text.
    if (!boundary.empty() && depth >= kMaxMimeNesting) {
        report.PartsLeftOut = true;
        boundary.clear();
    }
    const std::string delimiter = "\r\n--" + boundary;
    // A delimiter begins with a line break, which may be the one ending the header's empty line.
    // Starting two bytes back finds a first part that follows at once; first is then h - 2, max
    // raises contentEnd to h, and Text stays empty.
    const size_t searchFrom = h >= 2 ? h - 2 : 0;
    size_t contentEnd = in.size();
    size_t first = std::string_view::npos;
    if (!boundary.empty()) {
        first = FindDelimiterLine(in, delimiter, searchFrom);
        if (first != std::string_view::npos) contentEnd = std::max(first, h);
    }
    if (contentEnd > h) {
        std::unique_ptr<CMimeCodeBase> coder = CreateTransferCoder(GetTransferEncoding());
        coder->SetInput(data + h, contentEnd - h);
        std::string decoded(coder->GetOutputLength() + 4, '\0');
        size_t n = coder->GetOutput(reinterpret_cast<unsigned char*>(decoded.data()), decoded.size());
        decoded.resize(n);
        Text = std::move(decoded);
    }
    if (boundary.empty()) return static_cast<int64_t>(size);

    size_t pos = first;
    while (pos != std::string_view::npos) {
        size_t after = pos + delimiter.size();
        size_t lineEnd = in.find("\r\n", after);
        if (lineEnd == std::string_view::npos) break;
        // The closing delimiter ends the parts: what follows its line is not read and not included
        // in the returned count.
        if (in.compare(after, 2, "--") == 0) return static_cast<int64_t>(lineEnd + 2);
        size_t partStart = lineEnd + 2;
        // A delimiter line right after this one ends an empty part.
        size_t next = FindDelimiterLine(in, delimiter, lineEnd);
        // Without a further delimiter the part takes all the data left, so a message that was cut
        // off still yields it. When two delimiter lines touch, next equals lineEnd, two less than
        // partStart, and max gives the part a length of zero.
        size_t partEnd = next == std::string_view::npos ? in.size() : std::max(next, partStart);
        std::string mainType;
        // The class of a part depends on its main type, so its header is parsed once in advance;
        // with no factories registered that double work is saved. The probe counts in a report of
        // its own, not against the message limits.
        if (HavePartFactories()) {
            CMimeHeader probe;
            probe.Load(data + partStart, partEnd - partStart);
            mainType = probe.GetMainType();
        }
        CMimeBody* part = CreatePart(mainType);
        // A part with an incomplete header returns 0 and stays in the tree with the fields it got,
        // and the loop goes on to the next part.
        int64_t result = part->LoadNested(data + partStart, partEnd - partStart, depth + 1, report);
        if (result < 0) {
            ErasePart(part);
            return result;
        }
        pos = next;
    }
    return static_cast<int64_t>(size);
}

void CMimeBody::GetBodyPartList(CMimeBodyList& list) const {
    // A multipart stands for its parts and is not listed itself. The list holds plain pointers
    // into the tree, valid only while those bodies exist.
    if (!IsMultiPart()) {
        list.push_back(this);
        return;
    }
    for (const auto& part : Parts) part->GetBodyPartList(list);
}

CMimeBody* CMimeBody::CreatePart(std::string_view mediaType, CMimeBody* before) {
    std::unique_ptr<CMimeBody> part = MakePart(mediaType);
    CMimeBody* raw = part.get();
    // Appending (the parser's case) looks at no other part.
    auto it = before == nullptr ? Parts.end()
                                : std::find_if(Parts.begin(), Parts.end(), [&](const auto& p) { return p.get() == before; });
    Parts.insert(it, std::move(part));
    // Parts owns the body. The pointer stays good while the vector grows, since only the
    // unique_ptr is moved and not the body.
    return raw;
}

void CMimeBody::ErasePart(CMimeBody* part) {
    // Only direct children are searched, so a part from deeper in the tree is left alone. A match
    // is destroyed, and pointers to it must not be used afterwards.
    auto it = std::find_if(Parts.begin(), Parts.end(), [&](const auto& p) { return p.get() == part; });
    if (it != Parts.end()) Parts.erase(it);
}

}  // namespace rec::mail
