/*
 * Turns transfer-coded contents and header values into plain bytes or UTF-8 text, and encodes them
 * again. A caller hands a coder its input with SetInput and takes the result from GetOutput or
 * GetOutputString; the coder keeps just a pointer, so the input must stay alive and unchanged
 * until then. Coders are created by name through two process-wide registries that fall back to a
 * base coder. Both decoders for header values start from SplitEncodedWords: CMimeEncodedWord joins
 * the raw bytes, while CFieldCodeBase also converts them to UTF-8. Encoders build their full text
 * in EncodeText, which is then cut to the caller's capacity.
 */
#include "mailreader/mime_code.h"

#include <algorithm>
#include <cstdint>
#include <map>
#include <mutex>
#include <vector>

#include "mailreader/charset_conversion.h"

namespace rec::mail {

namespace {

// Folds A to Z without consulting the locale; bytes from 0x80 up pass unchanged.
char LowerAscii(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

// A name-to-factory table with case-insensitive lookup.
template <typename Factory>
class CoderRegistry {
public:
    void Register(std::string_view name, Factory factory) {
        std::lock_guard lock(Mutex);
        std::string key = ToLowerAscii(name);
        if (factory) {
            // Assigning through operator[] lets a later registration replace an earlier one, which
            // emplace would not do.
            Entries[key] = std::move(factory);
        } else {
            Entries.erase(key);
        }
    }
    // Returns a copy of the factory, so the caller runs it after the lock is released and a
    // factory may itself use the registry. A missing name gives an empty function, which tests as
    // false.
    Factory Find(std::string_view name) {
        std::lock_guard lock(Mutex);
        auto it = Entries.find(ToLowerAscii(name));
        return it == Entries.end() ? Factory() : it->second;
    }

private:
    std::mutex Mutex;
    std::map<std::string, Factory> Entries;
};

// The built-in coders are entered once, on first use. RegisterTransferCoder also comes through
// here, so the built-ins are in place before a caller's entry and cannot overwrite it.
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

// Filled on first use in the same way as TransferCoders. The class chosen for a field name matters
// for encoding, where it supplies the delimiters; a name not listed gets CFieldCodeBase, which has
// none.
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

// Gives the six-bit value, or -1 for a byte outside the alphabet. Padding "=" is among those,
// which is how DecodeBase64 comes to stop at it.
int Base64Value(unsigned char c) {
    if (c >= 'A' && c <= 'Z') return c - 'A';
    if (c >= 'a' && c <= 'z') return c - 'a' + 26;
    if (c >= '0' && c <= '9') return c - '0' + 52;
    if (c == '+') return 62;
    if (c == '/') return 63;
    return -1;
}

// Quoted-printable decoding shared by contents and Q-encoded words.
size_t DecodeQuotedPrintable(const char* in, size_t length, unsigned char* out, size_t capacity) {
    // Writes at most one byte per input byte, so an output buffer as long as the input is enough.
    size_t i = 0;
    size_t o = 0;
    while (i < length && o < capacity) {
        unsigned char c = static_cast<unsigned char>(in[i]);
        if (c != '=') {
            out[o++] = c;
            ++i;
            continue;
        }
        // An "=" needs two more bytes. Stopping here keeps the two reads below inside the input
        // and drops the unfinished rest: "ab=4" gives "ab".
        if (length - i < 3) break;
        const char h = in[i + 1];
        const char l = in[i + 2];
        if (HexDigitValue(h) >= 0 && HexDigitValue(l) >= 0) {
            // Either letter case works: "=e9" gives 14 * 16 + 9 = 233, the byte 0xE9.
            out[o++] = static_cast<unsigned char>(HexDigitValue(h) * 16 + HexDigitValue(l));
            i += 3;
        } else if (h == '\r' && l == '\n') {
            // A soft line break: the three bytes vanish and the two lines join.
            i += 3;
        } else {
            // Neither an escape nor a soft break: the "=" is dropped and the byte after it copied.
            // Moving on by two leaves the third byte to be looked at on its own, so "a=Gb" gives
            // "aGb".
            out[o++] = static_cast<unsigned char>(h);
            i += 2;
        }
    }
    return o;
}

// Collects six bits per character until four characters make 24 bits, then writes three bytes.
// "QUJD" has the values 16, 20, 9 and 3, which form 0x414243, or "ABC".
size_t DecodeBase64(const char* in, size_t length, unsigned char* out, size_t capacity) {
    size_t o = 0;
    unsigned int group = 0;
    int filled = 0;
    for (size_t i = 0; i < length && o < capacity; ++i) {
        unsigned char c = static_cast<unsigned char>(in[i]);
        if (c == '\r' || c == '\n') continue;
        int v = Base64Value(c);
        // Line breaks are skipped above; the first other byte outside the alphabet ends decoding,
        // and what follows it is ignored. The characters gathered so far still go through the
        // partial-group step.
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
        // Moves the bits to where a full group would hold them. "QUI" gathers 0x10508, and the
        // shift by 6 makes it 0x414200, whose top two bytes are "AB". A single leftover character
        // holds just six bits and yields nothing.
        group <<= 6 * (4 - filled);
        out[o++] = static_cast<unsigned char>(group >> 16);
        if (filled == 3 && o < capacity) out[o++] = static_cast<unsigned char>(group >> 8);
    }
    return o;
}


// One piece of a header value: an encoded word's decoded bytes with its
// charset and letter, or the plain text between words.
struct WordSegment {
    // Still in the charset of the word; conversion is left to the caller.
    std::string Bytes;
    std::string Charset;
    // Lower-cased letter of an encoded word, 0 for plain text.
    char Letter = 0;
    // Tells a word with an empty charset name from plain text, which also has an empty Charset.
    bool Encoded = false;
};

// Splits a header value into encoded words and plain text, decoding the words;
// a run of blanks between two encoded words is dropped. Stops once the
// decoded bytes reach capacity.
std::vector<WordSegment> SplitEncodedWords(std::string_view in, size_t capacity) {
    std::vector<WordSegment> segments;
    size_t pos = 0;
    // Compared with capacity between segments, not inside one, so the last segment may overshoot
    // and callers must still cut the result.
    size_t total = 0;
    bool afterWord = false;
    while (pos < in.size() && total < capacity) {
        if (in.compare(pos, 2, "=?") == 0) {
            size_t q = in.find('?', pos + 2);
            // The charset must be followed by one letter, a "?" and at least one more byte.
            // Otherwise the "=?" is ordinary text, as in "=?broken".
            if (q != std::string_view::npos && q + 3 < in.size() && in[q + 2] == '?') {
                WordSegment word;
                word.Encoded = true;
                word.Letter = LowerAscii(in[q + 1]);
                word.Charset.assign(in.substr(pos + 2, q - pos - 2));
                size_t textStart = q + 3;
                // The search starts behind the "?" that follows the letter. In "=?utf-8?Q?=41?="
                // that "?" and the "=" of the text would otherwise look like the closing mark.
                size_t end = in.find("?=", textStart);
                size_t textEnd = end == std::string_view::npos ? in.size() : end;
                std::string_view text = in.substr(textStart, textEnd - textStart);
                // Neither decoder writes more bytes than it reads, so the text length is enough;
                // the resize below trims the buffer to what was written.
                word.Bytes.assign(text.size() + 4, '\0');
                auto* out = reinterpret_cast<unsigned char*>(word.Bytes.data());
                size_t n = 0;
                if (word.Letter == 'b') {
                    n = DecodeBase64(text.data(), text.size(), out, word.Bytes.size());
                } else if (word.Letter == 'q') {
                    std::string spaced(text);
                    // In a Q word "_" stands for a blank. It is replaced before decoding so that
                    // an escaped underscore survives: "x=5Fy" becomes "x_y".
                    for (char& c : spaced) {
                        if (c == '_') c = ' ';
                    }
                    n = DecodeQuotedPrintable(spaced.data(), spaced.size(), out, word.Bytes.size());
                } else {
                    // With a letter other than b or q the text is kept undecoded but still counts
                    // as an encoded word.
                    word.Bytes.assign(text);
                    n = text.size();
                }
                word.Bytes.resize(n);
                total += n;
                segments.push_back(std::move(word));
                // A word without its closing "?=" takes the rest of the value.
                pos = end == std::string_view::npos ? in.size() : end + 2;
                afterWord = true;
                continue;
            }
        }
        // Plain text up to the next "=?" (not counting one at pos itself).
        size_t next = in.find("=?", pos + 1);
        size_t textEnd = next == std::string_view::npos ? in.size() : next;
        std::string_view text = in.substr(pos, textEnd - pos);
        bool blank = std::all_of(text.begin(), text.end(), IsBlank);
        // Blanks are dropped when they follow a word and another "=?" comes next. Blanks at the
        // end of the value, or next to plain text, are kept.
        if (!(afterWord && blank && next != std::string_view::npos)) {
            WordSegment plain;
            plain.Bytes.assign(text);
            total += text.size();
            segments.push_back(std::move(plain));
        }
        afterWord = false;
        // Moves at least one byte, because the search began at pos + 1; a "=?" that opens no word
        // therefore cannot stall the loop.
        pos = textEnd;
    }
    return segments;
}

}  // namespace

// Sizes are compared first, which makes indexing b with a's positions valid.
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

// Cuts silently at capacity and writes no terminating zero; the return value is the one sign of
// how much was stored.
size_t CMimeCodeBase::CopyOut(const std::string& text, unsigned char* output, size_t capacity) const {
    size_t n = text.size() < capacity ? text.size() : capacity;
    for (size_t i = 0; i < n; ++i) output[i] = static_cast<unsigned char>(text[i]);
    return n;
}

size_t CMimeCodeBase::Encode(unsigned char* output, size_t capacity) { return CopyOut(EncodeText(), output, capacity); }

size_t CMimeCodeBase::Decode(unsigned char* output, size_t capacity) {
    size_t n = InputLength < capacity ? InputLength : capacity;
    for (size_t i = 0; i < n; ++i) output[i] = static_cast<unsigned char>(Input[i]);
    return n;
}

// GetOutputLength has to be an upper bound, since a smaller value would cut the text. When
// encoding, the derived coders run EncodeText twice, once to measure and once to write.
std::string CMimeCodeBase::GetOutputString() {
    std::string out(GetOutputLength(), '\0');
    size_t n = GetOutput(reinterpret_cast<unsigned char*>(out.data()), out.size());
    out.resize(n);
    return out;
}

std::string CMimeCodeQP::EncodeText() const {
    static const char kHex[] = "0123456789ABCDEF";
    constexpr size_t kMaxLine = 76;
    std::string out;
    size_t lineLength = 0;
    const std::string_view in(Input, InputLength);
    for (size_t i = 0; i < in.size(); ++i) {
        const unsigned char c = static_cast<unsigned char>(in[i]);
        // A "\r\n" pair is copied as a real line break and restarts the count. A lone "\r" or "\n"
        // falls through and is escaped as "=0D" or "=0A".
        if (TextMode && c == '\r' && in.compare(i, 2, "\r\n") == 0) {
            out += "\r\n";
            lineLength = 0;
            ++i;
            continue;
        }
        // True for the last byte before a line break or the end of the input. A blank or tab there
        // is escaped, since mail transport may strip trailing white space: "x \r\n" becomes
        // "x=20\r\n".
        const bool lineEnd = i + 1 == in.size() || (TextMode && in.compare(i + 1, 2, "\r\n") == 0);
        // Escapes "=", control bytes, 0x7F and everything above it. Blanks and tabs inside a line
        // stay readable in text mode; inside a word they are escaped too.
        bool escape = c == '=' || c > '~' || (c < '!' && !(TextMode && (c == ' ' || c == '\t') && !lineEnd));
        // SMTP reads a line holding a single dot as the end of the message, so it is written as
        // "=2E".
        if (TextMode && c == '.' && lineLength == 0 && lineEnd) escape = true;
        if (!TextMode && (c == '_' || c == '?')) escape = true;  // they mean something inside a word
        char token[3] = {static_cast<char>(c), 0, 0};
        size_t tokenLength = 1;
        if (escape) {
            token[0] = '=';
            token[1] = kHex[c >> 4];
            token[2] = kHex[c & 15];
            tokenLength = 3;
        }
        // A soft line break "=" ends a line before it would pass 76 characters.
        if (TextMode && lineLength + tokenLength > kMaxLine - 1) {
            // The limit of 75 leaves room for the "=" itself. With 73 characters on the line a
            // three-character escape would reach 76, so the break comes first and the escape stays
            // whole.
            out += "=\r\n";
            lineLength = 0;
        }
        out.append(token, tokenLength);
        lineLength += tokenLength;
    }
    return out;
}

std::string CMimeCodeBase64::EncodeText() const {
    static const char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    constexpr size_t kLine = 76;
    std::string out;
    size_t lineLength = 0;
    auto put = [&](char c) {
        out.push_back(c);
        // 76 is a multiple of four, so a line break falls between groups and not inside one.
        if (LineBreaks && ++lineLength == kLine) {
            out += "\r\n";
            lineLength = 0;
        }
    };
    const auto* in = reinterpret_cast<const unsigned char*>(Input);
    for (size_t i = 0; i < InputLength; i += 3) {
        const size_t n = InputLength - i < 3 ? InputLength - i : 3;
        // Missing bytes of the last group count as zero. "AB" forms 0x414200, giving "QUI" and one
        // "=" for the absent third byte.
        const uint32_t group = static_cast<uint32_t>(in[i]) << 16 | (n > 1 ? static_cast<uint32_t>(in[i + 1]) << 8 : 0) |
                               (n > 2 ? in[i + 2] : 0);
        put(kAlphabet[group >> 18 & 63]);
        put(kAlphabet[group >> 12 & 63]);
        put(n > 1 ? kAlphabet[group >> 6 & 63] : '=');
        put(n > 2 ? kAlphabet[group & 63] : '=');
    }
    // Closes a shorter last line. A full line already has its "\r\n", and empty input stays empty.
    if (LineBreaks && lineLength > 0) out += "\r\n";
    return out;
}

size_t CMimeCodeQP::Decode(unsigned char* output, size_t capacity) {
    return DecodeQuotedPrintable(Input, InputLength, output, capacity);
}

size_t CMimeCodeBase64::Decode(unsigned char* output, size_t capacity) {
    return DecodeBase64(Input, InputLength, output, capacity);
}

std::string CMimeEncodedWord::EncodeText() const {
    // A letter other than q, in either case, selects base64.
    const char letter = LowerAscii(Letter) == 'q' ? 'Q' : 'B';
    const std::string prefix = "=?" + Charset + "?" + letter + "?";
    const size_t overhead = prefix.size() + 2;
    // Characters left for the coded text in one word. For "utf-8" the frame takes 12, leaving 63,
    // which is 15 base64 groups or 45 bytes. The minimum of 4 keeps the loops advancing when a
    // long charset name uses up the limit.
    const size_t room = overhead + 4 < kMaxWord ? kMaxWord - overhead : 4;
    std::vector<std::string> words;
    const std::string_view in(Input, InputLength);
    if (letter == 'B') {
        const size_t bytesPerWord = room / 4 * 3;
        // Cuts by bytes, so a multi-byte character may be split between two words;
        // CFieldCodeBase::DecodeValue joins them again before converting.
        for (size_t i = 0; i < in.size(); i += bytesPerWord) {
            std::string_view chunk = in.substr(i, bytesPerWord);
            CMimeCodeBase64 base64;
            // A line break inside a word would break its form, so the text stays in one piece.
            base64.SetLineBreaks(false);
            base64.SetInput(chunk.data(), chunk.size(), true);
            words.push_back(prefix + base64.GetOutputString() + "?=");
        }
    } else {
        std::string text;
        for (char c : in) {
            // Encoding byte by byte gives whole tokens, so an escape such as "=E9" is not divided
            // between two words.
            CMimeCodeQP qp;
            qp.SetTextMode(false);
            qp.SetInput(&c, 1, true);
            std::string token = qp.GetOutputString();
            if (text.size() + token.size() > room) {
                words.push_back(prefix + text + "?=");
                text.clear();
            }
            text += token;
        }
        if (!text.empty()) words.push_back(prefix + text + "?=");
    }
    std::string out;
    for (const std::string& word : words) {
        // Decoding drops this blank again, as it stands between two words.
        if (!out.empty()) out += ' ';
        out += word;
    }
    return out;
}

size_t CMimeEncodedWord::Decode(unsigned char* output, size_t capacity) {
    std::vector<WordSegment> segments = SplitEncodedWords(std::string_view(Input, InputLength), capacity);
    // Decoding overwrites what SetEncoding stored, so a coder reused for encoding needs it set
    // again.
    Charset.clear();
    Letter = 0;
    std::string out;
    for (const WordSegment& segment : segments) {
        if (segment.Encoded) {
            // Letter is still 0 at the first word, so Charset comes from the first word while
            // Letter ends up as that of the last.
            if (Letter == 0) Charset = segment.Charset;
            Letter = segment.Letter;
        }
        out += segment.Bytes;
    }
    return CopyOut(out, output, capacity);
}

size_t CFieldCodeBase::Decode(unsigned char* output, size_t capacity) {
    return CopyOut(DecodeValue(capacity), output, capacity);
}

std::string CFieldCodeBase::DecodeValue(size_t capacity) {
    std::vector<WordSegment> segments = SplitEncodedWords(std::string_view(Input, InputLength), capacity);
    // Also discards a charset given through SetCharset. Without a new one, or a word in the
    // decoded value, a later encode with this coder leaves the text as it is.
    Charset.clear();
    bool haveWord = false;
    std::string out;
    // Adjacent words of one charset are converted together: a character may
    // be split between them.
    for (size_t i = 0; i < segments.size();) {
        const WordSegment& segment = segments[i];
        if (!segment.Encoded) {
            out += ToUtf8(segment.Bytes, std::string_view());
            ++i;
            continue;
        }
        if (!haveWord) Charset = segment.Charset;
        haveWord = true;
        std::string run;
        size_t j = i;
        // The comparison ignores case, so "UTF-8" and "utf-8" words join. The first pass matches
        // the segment itself, so j moves past i.
        while (j < segments.size() && segments[j].Encoded && EqualsNoCase(segments[j].Charset, segment.Charset)) {
            run += segments[j].Bytes;
            ++j;
        }
        // A word with an empty charset name gets a placeholder name, so that ToUtf8 does not treat
        // it like the plain text above.
        out += ToUtf8(run, segment.Charset.empty() ? std::string_view("x-unknown") : std::string_view(segment.Charset));
        i = j;
    }
    return CutUtf8(out, capacity);
}

std::string CFieldCodeBase::EncodeText() const {
    const std::string_view in(Input, InputLength);
    if (Charset.empty()) return std::string(in);
    auto needsWord = [](std::string_view token) {
        return std::any_of(token.begin(), token.end(), [](char c) {
            unsigned char b = static_cast<unsigned char>(c);
            return b >= 0x80 || b < 0x20 || b == 0x7F;
        });
    };
    auto encodeRun = [&](std::string_view run) {
        CMimeEncodedWord word;
        // The charset is a label for the words; the bytes are not converted here and must already
        // be in it.
        word.SetEncoding(Charset, 'b');
        word.SetInput(run.data(), run.size(), true);
        return word.GetOutputString();
    };
    // Tokens: runs of blanks, delimiters, and words between them.
    std::vector<std::string_view> tokens;
    for (size_t i = 0; i < in.size();) {
        size_t j = i + 1;
        // A delimiter is a token of its own. Other tokens grow while their bytes are all blank or
        // all non-blank.
        if (Delimiters().find(in[i]) == std::string_view::npos) {
            const bool blank = IsBlank(in[i]);
            while (j < in.size() && IsBlank(in[j]) == blank && Delimiters().find(in[j]) == std::string_view::npos) ++j;
        }
        tokens.push_back(in.substr(i, j - i));
        i = j;
    }
    // Words that need encoding, with the blanks between them, become one run
    // of encoded words, so that decoding keeps those blanks.
    std::string out;
    for (size_t t = 0; t < tokens.size();) {
        // Blank tokens are copied as they are, even where needsWord would flag their bytes.
        if (!needsWord(tokens[t]) || IsBlank(tokens[t].front())) {
            out += tokens[t++];
            continue;
        }
        // End of the run so far. Blanks join it just when another word that needs encoding
        // follows; a plain word or a delimiter stops the search.
        size_t last = t;
        for (size_t k = t + 1; k < tokens.size(); ++k) {
            if (IsBlank(tokens[k].front())) continue;
            if (!needsWord(tokens[k])) break;
            last = k;
        }
        // The tokens are adjacent views into the same input, so the span from the first to the
        // last also takes in the blanks between them.
        const char* begin = tokens[t].data();
        const char* end = tokens[last].data() + tokens[last].size();
        out += encodeRun(std::string_view(begin, static_cast<size_t>(end - begin)));
        t = last + 1;
    }
    return out;
}

void RegisterTransferCoder(std::string_view name, MimeCoderFactory factory) {
    TransferCoders().Register(name, std::move(factory));
}

std::unique_ptr<CMimeCodeBase> CreateTransferCoder(std::string_view name) {
    if (MimeCoderFactory factory = TransferCoders().Find(name)) {
        // A factory that returns null is treated like an unknown name, so the result is not null.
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
