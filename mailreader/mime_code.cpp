#include "mailreader/mime_code.h"

#include <map>
#include <mutex>
#include <vector>

namespace rec::mail {

namespace {

char LowerAscii(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

// A name-to-factory table with case-insensitive lookup.
template <typename Factory>
class CoderRegistry {
public:
    void Register(std::string_view name, Factory factory) {
        std::lock_guard lock(Mutex);
        std::string key = ToLowerAscii(name);
        if (factory) {
            Entries[key] = std::move(factory);
        } else {
            Entries.erase(key);
        }
    }
    Factory Find(std::string_view name) {
        std::lock_guard lock(Mutex);
        auto it = Entries.find(ToLowerAscii(name));
        return it == Entries.end() ? Factory() : it->second;
    }

private:
    std::mutex Mutex;
    std::map<std::string, Factory> Entries;
};

CoderRegistry<MimeCoderFactory>& TransferCoders() {
    static CoderRegistry<MimeCoderFactory> registry;
    static const bool filled = [] {
        registry.Register("quoted-printable", [] { return std::make_unique<CMimeCodeQP>(); });
        registry.Register("base64", [] { return std::make_unique<CMimeCodeBase64>(); });
        return true;
    }();
    (void)filled;
    return registry;
}

template <typename Coder>
FieldCoderFactory FieldFactory() {
    return [] { return std::make_unique<Coder>(); };
}

CoderRegistry<FieldCoderFactory>& FieldCoders() {
    static CoderRegistry<FieldCoderFactory> registry;
    static const bool filled = [] {
        CoderRegistry<FieldCoderFactory>& r = registry;
        for (const char* name : {"Subject", "Comments", "Content-Description"}) {
            r.Register(name, FieldFactory<CFieldCodeText>());
        }
        for (const char* name : {"From", "To", "Resent-To", "Cc", "Resent-Cc", "Bcc", "Resent-Bcc", "Reply-To",
                                 "Resent-Reply-To"}) {
            r.Register(name, FieldFactory<CFieldCodeAddress>());
        }
        for (const char* name : {"Content-Type", "Content-Disposition"}) {
            r.Register(name, FieldFactory<CFieldCodeParameter>());
        }
        return true;
    }();
    (void)filled;
    return registry;
}

int Base64Value(unsigned char c) {
    if (c >= 'A' && c <= 'Z') return c - 'A';
    if (c >= 'a' && c <= 'z') return c - 'a' + 26;
    if (c >= '0' && c <= '9') return c - '0' + 52;
    if (c == '+') return 62;
    if (c == '/') return 63;
    return -1;
}

// A hexadecimal digit taken without further checking.
int LooseHexValue(unsigned char c) { return c >= 'A' ? c - 'A' + 10 : c - '0'; }

// Quoted-printable decoding shared by contents and Q-encoded words.
size_t DecodeQuotedPrintable(const char* in, size_t length, unsigned char* out, size_t capacity) {
    size_t i = 0;
    size_t o = 0;
    while (i < length && o < capacity) {
        unsigned char c = static_cast<unsigned char>(in[i]);
        if (c != '=') {
            out[o++] = c;
            ++i;
            continue;
        }
        if (length - i < 3) break;
        unsigned char h = static_cast<unsigned char>(in[i + 1]);
        unsigned char l = static_cast<unsigned char>(in[i + 2]);
        if ((h >= '0' && h <= '9') || (h >= 'A' && h <= 'F')) {
            out[o++] = static_cast<unsigned char>((LooseHexValue(h) * 16 + LooseHexValue(l)) & 0xFF);
            i += 3;
        } else if (h == '\r' && l == '\n') {
            i += 3;
        } else {
            out[o++] = h;
            i += 2;
        }
    }
    return o;
}

size_t DecodeBase64(const char* in, size_t length, unsigned char* out, size_t capacity) {
    size_t o = 0;
    unsigned int group = 0;
    int filled = 0;
    for (size_t i = 0; i < length && o < capacity; ++i) {
        unsigned char c = static_cast<unsigned char>(in[i]);
        if (c == '\r' || c == '\n') continue;
        int v = Base64Value(c);
        if (v < 0) break;
        group = (group << 6) | static_cast<unsigned int>(v);
        if (++filled == 4) {
            unsigned char bytes[3] = {static_cast<unsigned char>(group >> 16), static_cast<unsigned char>(group >> 8),
                                      static_cast<unsigned char>(group)};
            for (unsigned char b : bytes) {
                if (o < capacity) out[o++] = b;
            }
            group = 0;
            filled = 0;
        }
    }
    // A trailing partial group yields the bytes it completes.
    if (filled >= 2 && o < capacity) {
        group <<= 6 * (4 - filled);
        out[o++] = static_cast<unsigned char>(group >> 16);
        if (filled == 3 && o < capacity) out[o++] = static_cast<unsigned char>(group >> 8);
    }
    return o;
}

}  // namespace

bool EqualsNoCase(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i) {
        if (LowerAscii(a[i]) != LowerAscii(b[i])) return false;
    }
    return true;
}

std::string ToLowerAscii(std::string_view text) {
    std::string result(text);
    for (char& c : result) c = LowerAscii(c);
    return result;
}

size_t CMimeCodeBase::Decode(unsigned char* output, size_t capacity) {
    size_t n = InputLength < capacity ? InputLength : capacity;
    for (size_t i = 0; i < n; ++i) output[i] = static_cast<unsigned char>(Input[i]);
    return n;
}

std::string CMimeCodeBase::DecodeToString() {
    std::string out(GetOutputLength(), '\0');
    size_t n = GetOutput(reinterpret_cast<unsigned char*>(out.data()), out.size());
    out.resize(n);
    return out;
}

size_t CMimeCodeQP::Decode(unsigned char* output, size_t capacity) {
    return DecodeQuotedPrintable(Input, InputLength, output, capacity);
}

size_t CMimeCodeBase64::Decode(unsigned char* output, size_t capacity) {
    return DecodeBase64(Input, InputLength, output, capacity);
}

size_t CMimeEncodedWord::Decode(unsigned char* output, size_t capacity) {
    Charset.clear();
    Encoding = 0;
    std::string_view in(Input, InputLength);
    size_t pos = 0;
    size_t o = 0;
    bool afterWord = false;
    bool firstWord = true;
    auto put = [&](const unsigned char* bytes, size_t n) {
        for (size_t i = 0; i < n && o < capacity; ++i) output[o++] = bytes[i];
    };
    while (pos < in.size() && o < capacity) {
        if (in.compare(pos, 2, "=?") == 0) {
            size_t q = in.find('?', pos + 2);
            if (q != std::string_view::npos && q + 3 < in.size() && in[q + 2] == '?') {
                char letter = LowerAscii(in[q + 1]);
                size_t textStart = q + 3;
                size_t end = in.find("?=", textStart);
                size_t textEnd = end == std::string_view::npos ? in.size() : end;
                if (firstWord) {
                    Charset.assign(in.substr(pos + 2, q - pos - 2));
                    firstWord = false;
                }
                Encoding = letter;
                std::string_view text = in.substr(textStart, textEnd - textStart);
                std::vector<unsigned char> decoded(text.size() + 4);
                size_t n = 0;
                if (letter == 'b') {
                    n = DecodeBase64(text.data(), text.size(), decoded.data(), decoded.size());
                } else if (letter == 'q') {
                    std::string spaced(text);
                    for (char& c : spaced) {
                        if (c == '_') c = ' ';
                    }
                    n = DecodeQuotedPrintable(spaced.data(), spaced.size(), decoded.data(), decoded.size());
                } else {
                    n = text.size();
                    for (size_t i = 0; i < n; ++i) decoded[i] = static_cast<unsigned char>(text[i]);
                }
                put(decoded.data(), n);
                pos = end == std::string_view::npos ? in.size() : end + 2;
                afterWord = true;
                continue;
            }
        }
        // Plain text up to the next "=?" (not counting one at pos itself).
        size_t next = in.find("=?", pos + 1);
        size_t textEnd = next == std::string_view::npos ? in.size() : next;
        std::string_view text = in.substr(pos, textEnd - pos);
        bool blank = text.find_first_not_of(" \t\r\n") == std::string_view::npos;
        if (!(afterWord && blank && next != std::string_view::npos)) {
            put(reinterpret_cast<const unsigned char*>(text.data()), text.size());
        }
        afterWord = false;
        pos = textEnd;
    }
    return o;
}

size_t CFieldCodeBase::Decode(unsigned char* output, size_t capacity) {
    CMimeEncodedWord word;
    word.SetInput(Input, InputLength);
    std::string decoded = word.DecodeToString();
    Charset = word.GetCharset();
    size_t n = decoded.size() < capacity ? decoded.size() : capacity;
    for (size_t i = 0; i < n; ++i) output[i] = static_cast<unsigned char>(decoded[i]);
    return n;
}

void RegisterTransferCoder(std::string_view name, MimeCoderFactory factory) {
    TransferCoders().Register(name, std::move(factory));
}

std::unique_ptr<CMimeCodeBase> CreateTransferCoder(std::string_view name) {
    if (MimeCoderFactory factory = TransferCoders().Find(name)) {
        if (auto coder = factory()) return coder;
    }
    return std::make_unique<CMimeCodeBase>();
}

void RegisterFieldCoder(std::string_view name, FieldCoderFactory factory) {
    FieldCoders().Register(name, std::move(factory));
}

std::unique_ptr<CFieldCodeBase> CreateFieldCoder(std::string_view name) {
    if (FieldCoderFactory factory = FieldCoders().Find(name)) {
        if (auto coder = factory()) return coder;
    }
    return std::make_unique<CFieldCodeBase>();
}

}  // namespace rec::mail
