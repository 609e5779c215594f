/*
 * Checks the coders in three ways: against fixed tables of input and output, against rows produced
 * by a Python script, and by round trips whose encoded form Python decodes as well. Small helpers
 * set the input and direction and return the whole output through GetOutputString. The registry
 * test changes state shared by the whole process and takes its entry out again at the end.
 */
#include "mailreader/mime_code.h"

#include <gtest/gtest.h>

#include "mailreader/mail_test_support.h"

namespace rec::mail {
namespace {

// Owns the coder for the length of the call. The coder just points at input, which outlives it
// here.
std::string DecodeWith(std::unique_ptr<CMimeCodeBase> coder, const std::string& input) {
    coder->SetInput(input.data(), input.size());
    return coder->GetOutputString();
}

std::string DecodeWord(const std::string& input, std::string* charset = nullptr) {
    CMimeEncodedWord word;
    word.SetInput(input.data(), input.size());
    std::string out = word.GetOutputString();
    // Read after GetOutputString, because decoding is what sets the charset.
    if (charset != nullptr) *charset = word.GetCharset();
    return out;
}

// Each row has four tab-separated fields: the kind of coding, the encoded bytes in hex, the
// expected bytes in hex, and a charset that is compared for encoded words alone.
TEST(MimeCodeTest, DecodesWhatPythonEncoded) {
    int status = 0;
    std::string table = test::RunPython("coding_table.py", "", &status);
    ASSERT_EQ(status, 0);
    int rows = 0;
    for (const std::string& line : test::SplitLines(table)) {
        std::vector<std::string> f = test::SplitTabs(line);
        ASSERT_EQ(f.size(), 4u) << line;
        std::string encoded = test::FromHex(f[1]);
        std::string expected = test::FromHex(f[2]);
        if (f[0] == "qp") {
            EXPECT_EQ(DecodeWith(CreateTransferCoder("quoted-printable"), encoded), expected) << encoded;
        } else if (f[0] == "base64") {
            // The upper-case name also checks that the registry lookup ignores case.
            EXPECT_EQ(DecodeWith(CreateTransferCoder("BASE64"), encoded), expected) << encoded;
        } else {
            std::string charset;
            EXPECT_EQ(DecodeWord(encoded, &charset), expected) << encoded;
            EXPECT_EQ(ToLowerAscii(charset), f[3]) << encoded;
        }
        ++rows;
    }
    // Keeps the test from passing on an empty or badly shortened table.
    EXPECT_GT(rows, 100);
}

struct CodingCase {
    const char* Coder;
    // Strings rather than C strings, so that a case can hold zero bytes, as the "binary" one does.
    std::string Input;
    std::string Expected;
};

// The last rows use names without a registered coder, including the empty one; their "=41" must
// come back untouched.
TEST(MimeCodeTest, TransferCodingCases) {
    const CodingCase cases[] = {
        {"quoted-printable", "=41=42=\r\nC", "ABC"},
        {"quoted-printable", "ab=4", "ab"},            // "=" with one byte after it ends decoding
        {"quoted-printable", "caf=e9", "caf\xe9"},     // lower-case hex digits
        {"quoted-printable", "a=Gb", "aGb"},           // no hex digits: "=" dropped, byte copied
        {"quoted-printable", "a=Ag", "aAg"},           // both digits must be hex
        {"quoted-printable", "a=\nb", "a\nb"},         // not a soft break: "=" dropped
        {"quoted-printable", "=3D=0D=0A", "=\r\n"},
        {"base64", "QUJD\r\nREVG", "ABCDEF"},
        {"base64", "QUJDREVG IGdo", "ABCDEF"},       // a blank ends decoding
        {"base64", "QUI=", "AB"},                      // padding ends it; partial group completes
        {"base64", "QUJ", "AB"},
        {"base64", "Q", ""},
        {"8bit", "caf\xe9 =41", "caf\xe9 =41"},
        {"binary", std::string("\0\x01\xff", 3), std::string("\0\x01\xff", 3)},
        {"x-unknown", "=41", "=41"},
        {"", "=41", "=41"},
    };
    for (const CodingCase& c : cases) {
        EXPECT_EQ(DecodeWith(CreateTransferCoder(c.Coder), c.Input), c.Expected) << c.Coder << ": " << c.Input;
    }
}

TEST(MimeCodeTest, EncodedWordCases) {
    std::string charset;
    // The result keeps the byte 0xE9: this coder decodes words but does not convert charsets.
    EXPECT_EQ(DecodeWord("=?ISO-8859-1?Q?caf=E9_au_lait?=", &charset), "caf\xe9 au lait");
    EXPECT_EQ(charset, "ISO-8859-1");
    EXPECT_EQ(DecodeWord("=?utf-8?B?SGVsbG8=?= =?utf-8?B?V29ybGQ=?="), "HelloWorld");
    // A folded line between two words counts as blank and disappears like a single space.
    EXPECT_EQ(DecodeWord("=?utf-8?Q?a?=\r\n =?utf-8?Q?b?="), "ab");
    EXPECT_EQ(DecodeWord("Re: =?utf-8?Q?x=5Fy?= end", &charset), "Re: x_y end");
    EXPECT_EQ(charset, "utf-8");
    EXPECT_EQ(DecodeWord("plain text", &charset), "plain text");
    EXPECT_EQ(charset, "");
    // No second "?" follows, so the value is plain text.
    EXPECT_EQ(DecodeWord("=?broken"), "=?broken");
    EXPECT_EQ(DecodeWord("=?us-ascii?q?open"), "open");  // no "?=": the word runs to the end
    // The charset is that of the first word.
    DecodeWord("=?koi8-r?B?QQ==?= =?utf-8?B?Qg==?=", &charset);
    EXPECT_EQ(charset, "koi8-r");
}

TEST(MimeCodeTest, OutputCapacityCutsTheValue) {
    CFieldCodeText coder;
    std::string value = "=?utf-8?Q?abcdef?= tail";
    coder.SetInput(value.data(), value.size());
    // Four bytes are fewer than the word's six. Splitting stops after the word, before " tail",
    // and the result is then cut to "abcd", yet the charset of the word is still reported.
    unsigned char out[4];
    ASSERT_EQ(coder.GetOutput(out, sizeof out), 4u);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(out), 4), "abcd");
    EXPECT_EQ(coder.GetCharset(), "utf-8");
}

TEST(MimeCodeTest, Registries) {
    EXPECT_NE(dynamic_cast<CFieldCodeAddress*>(CreateFieldCoder("reply-to").get()), nullptr);
    EXPECT_NE(dynamic_cast<CFieldCodeParameter*>(CreateFieldCoder("Content-Disposition").get()), nullptr);
    EXPECT_NE(dynamic_cast<CFieldCodeText*>(CreateFieldCoder("Subject").get()), nullptr);
    auto other = CreateFieldCoder("X-Mailer");
    // Compares exact types, since a dynamic_cast to the base would accept the derived field coders
    // too.
    EXPECT_EQ(typeid(*other), typeid(CFieldCodeBase));

    // Registering a name again replaces it; no factory removes it.
    RegisterTransferCoder("x-test", [] { return std::make_unique<CMimeCodeBase64>(); });
    EXPECT_EQ(DecodeWith(CreateTransferCoder("X-TEST"), "QUJD"), "ABC");
    RegisterTransferCoder("x-test", [] { return std::make_unique<CMimeCodeQP>(); });
    EXPECT_EQ(DecodeWith(CreateTransferCoder("x-test"), "=41"), "A");
    // A null pointer makes an empty factory, which erases the entry; the name then gets the
    // pass-through, and the shared registry is left without it.
    RegisterTransferCoder("x-test", nullptr);
    EXPECT_EQ(DecodeWith(CreateTransferCoder("x-test"), "=41"), "=41");
}

}  // namespace
}  // namespace rec::mail

namespace rec::mail {
namespace {

std::string Encode(CMimeCodeBase& coder, const std::string& input) {
    coder.SetInput(input.data(), input.size(), true);
    return coder.GetOutputString();
}

// Passing the direction again lets one coder object encode and then decode.
std::string Decode(CMimeCodeBase& coder, const std::string& input) {
    coder.SetInput(input.data(), input.size(), false);
    return coder.GetOutputString();
}

// Two digits per byte keep tabs, line breaks and zero bytes of a sample from disturbing the table.
// The unsigned loop variable keeps the digit index from going negative.
std::string Hex(const std::string& bytes) {
    static const char digits[] = "0123456789abcdef";
    std::string out;
    for (unsigned char c : bytes) {
        out.push_back(digits[c >> 4]);
        out.push_back(digits[c & 15]);
    }
    return out;
}

std::vector<std::string> EncodingSamples() {
    // The samples cover empty input, blanks before a line break and at the end, a line with a lone
    // dot, all 256 byte values, runs longer than one line, bare "\r" and "\n", and text that looks
    // like the start of an encoded word.
    std::string all;
    for (int i = 0; i < 256; ++i) all.push_back(static_cast<char>(i));
    return {"", "plain", "Caf\xe9 au lait = sign\ttab \r\nline two \r\n.\r\nend.", all, std::string(300, 'x'),
            "a\rb\nc\r\n\r\n", std::string(100, '\xe9') + " \t", "=?not a word?="};
}

TEST(MimeCodeTest, EncodingRoundTripsAndPythonDecodesIt) {
    std::string table;
    std::vector<std::string> expected;
    for (const std::string& sample : EncodingSamples()) {
        CMimeCodeQP qp;
        std::string quoted = Encode(qp, sample);
        EXPECT_EQ(Decode(qp, quoted), sample);
        for (const std::string& line : test::SplitLines(quoted)) EXPECT_LE(line.size(), 77u) << line;  // 76 and "\r"
        table += "qp\t" + Hex(quoted) + "\n";
        // Pushed together with its table row; the final comparison pairs the two by position.
        expected.push_back(sample);

        CMimeCodeBase64 base64;
        std::string encoded = Encode(base64, sample);
        EXPECT_EQ(Decode(base64, encoded), sample);
        for (const std::string& line : test::SplitLines(encoded)) EXPECT_LE(line.size(), 77u);
        table += "base64\t" + Hex(encoded) + "\n";
        expected.push_back(sample);

        for (char letter : {'b', 'q'}) {
            CMimeEncodedWord word;
            word.SetEncoding("iso-8859-1", letter);
            std::string words = Encode(word, sample);
            std::string charset;
            EXPECT_EQ(DecodeWord(words, &charset), sample) << letter;
            // Words are separated by one blank and contain none themselves, so the distance
            // between blanks is the length of a word.
            size_t start = 0;
            while (start < words.size()) {
                size_t end = words.find(' ', start);
                if (end == std::string::npos) end = words.size();
                EXPECT_LE(end - start, CMimeEncodedWord::kMaxWord);
                start = end + 1;
            }
            // Empty input produces no encoded word, so there is no row to check.
            if (!sample.empty()) {
                table += "word\t" + Hex(words) + "\n";
                expected.push_back(sample);
            }
        }
    }
    std::string path = test::ScratchDir("encode_check") + "/table.tsv";
    test::WriteWholeFile(path, table);
    int status = 0;
    std::vector<std::string> decoded = test::SplitLines(test::RunPython("decode_check.py", test::Quote(path), &status), true);
    ASSERT_EQ(status, 0);
    // Must stop the test on a mismatch, because the loop below indexes both lists with one
    // counter.
    ASSERT_EQ(decoded.size(), expected.size());
    for (size_t i = 0; i < expected.size(); ++i) EXPECT_EQ(test::FromHex(decoded[i]), expected[i]) << i;
}

TEST(MimeCodeTest, FieldEncodingKeepsPlainWords) {
    struct Case {
        const char* Field;
        std::string Value;
    };
    // The cases differ in where runs end. In the first, the two name words form one run and the
    // address stays plain; in the second, "aus" separates two runs; in the third, the whole
    // filename token is encoded, quotes included.
    const Case cases[] = {
        {"From", "J\xc3\xb6rg M\xc3\xbcller <j@example.org>, Ann <a@example.org>"},
        {"Subject", "Re: Gr\xc3\xbc\xc3\x9f" "e aus K\xc3\xb6ln und Bonn"},
        {"Content-Disposition", "attachment; filename=\"M\xc3\xa4rz.pdf\""},
        {"X-Other", "only ascii here"},
    };
    for (const Case& c : cases) {
        auto coder = CreateFieldCoder(c.Field);
        coder->SetCharset("utf-8");
        std::string encoded = Encode(*coder, c.Value);
        // The unsigned type matters: a plain char may be negative and would then pass the
        // comparison.
        for (unsigned char b : encoded) EXPECT_LT(b, 0x80) << c.Field;
        // A fresh coder without a charset, so the charset has to come from the encoded words
        // themselves.
        auto decoder = CreateFieldCoder(c.Field);
        EXPECT_EQ(Decode(*decoder, encoded), c.Value) << encoded;
    }
    auto address = CreateFieldCoder("To");
    address->SetCharset("utf-8");
    // "J\xc3\xb6rg" is five bytes, hence eight base64 characters with one "=". The blank and the
    // address after it need no encoding and stay outside the word.
    EXPECT_EQ(Encode(*address, "J\xc3\xb6rg <j@example.org>"), "=?utf-8?B?SsO2cmc=?= <j@example.org>");
    auto unset = CreateFieldCoder("Subject");
    EXPECT_EQ(Encode(*unset, "Gr\xc3\xbc\xc3\x9f"), "Gr\xc3\xbc\xc3\x9f");  // no charset: no encoding
    CMimeCodeQP qp;
    // A lone dot, a blank before a line break and a literal "=" are escaped, while the line breaks
    // stay as they are.
    EXPECT_EQ(Encode(qp, ".\r\nx \r\ny=\r\n"), "=2E\r\nx=20\r\ny=3D\r\n");
}

}  // namespace
}  // namespace rec::mail
