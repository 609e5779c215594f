/*
 * Checks the MIME parser by loading hand-written messages and comparing the fields, parameters,
 * part tree and decoded texts that come out. Most tests go through LoadMessage, whose result is
 * the number of bytes taken, or 0 when the header is incomplete; multipart results are then
 * flattened by LeafTexts. Other tests hold the parser to its limits: reads stay inside the given
 * bytes, and nesting stops at a fixed depth. The tests share no state, so they can run in any
 * order.
 */
#include "mailreader/mime.h"

#include <gtest/gtest.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cstring>

namespace rec::mail {
namespace {

// Flattens the part tree through GetBodyPartList and keeps the list's order, so a test can compare
// nested messages with a plain list. A multipart body that yielded no parts gives an empty list,
// not its own text.
std::vector<std::string> LeafTexts(const CMimeBody& body) {
    CMimeBodyList parts;
    body.GetBodyPartList(parts);
    std::vector<std::string> texts;
    for (const CMimeBody* part : parts) texts.push_back(part->GetText());
    return texts;
}

int64_t LoadMessage(CMimeMessage& message, const std::string& text) { return message.Load(text.data(), text.size()); }

TEST(MimeParserTest, FoldedHeaderKeepsLineBreakAndTab) {
    CMimeMessage message;
    std::string text = "Subject: first\r\n\tsecond\r\nX-Other:  value\r\n\r\nbody";
    EXPECT_EQ(LoadMessage(message, text), static_cast<int64_t>(text.size()));
    // Fatal on purpose: the indexed accesses below would run past the vector if fewer fields were
    // parsed.
    ASSERT_EQ(message.Fields.size(), 2u);
    EXPECT_EQ(message.Fields[0].Name, "Subject");
    // The fold stays in the value byte for byte, while the two blanks after "X-Other:" are
    // dropped.
    EXPECT_EQ(message.Fields[0].Value, "first\r\n\tsecond");
    EXPECT_EQ(message.Fields[1].Value, "value");
    EXPECT_EQ(message.GetText(), "body");
    EXPECT_TRUE(message.IsText());  // no Content-Type
    EXPECT_EQ(message.GetMainType(), "text");
}

// A field reads its own line and the first byte of the next (a folded line?),
// nothing further: with the data after that unreadable, a line without a colon
// still loads. (Searching the rest of the data for a colon made a header of
// many colon-less lines quadratic.)
TEST(MimeParserTest, FieldWithoutColonReadsOnlyItsLine) {
    const size_t page = static_cast<size_t>(sysconf(_SC_PAGESIZE));
    void* map = mmap(nullptr, 2 * page, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    ASSERT_NE(map, MAP_FAILED);
    char* bytes = static_cast<char*>(map);
    // These 4 bytes end exactly at the page border, so "A" is the last readable byte. It is not
    // white space, so the field ends before it and Load gives 3: "x", CR and LF.
    const std::string line = "x\r\nA";
    std::memset(bytes, 'x', page);
    std::memcpy(bytes + page - line.size(), line.data(), line.size());
    // From here on a read in the second page faults and kills the test, although the size passed
    // to Load claims that page as data.
    ASSERT_EQ(mprotect(bytes + page, page, PROT_NONE), 0);
    CMimeField field;
    EXPECT_EQ(field.Load(bytes + page - line.size(), page + line.size()), 3);
    EXPECT_EQ(field.Name, "");
    EXPECT_EQ(field.Value, "x");
    munmap(map, 2 * page);
}

TEST(MimeParserTest, MultipartCases) {
    struct Case {
        const char* Name;
        std::string Text;
        std::vector<std::string> Leaves;
        // What the multipart message itself returns from GetText: the content before the first
        // delimiter, without the line break that belongs to the delimiter.
        std::string Preamble;
    };
    // The base64 text AAEC decodes to the bytes 0, 1, 2. Its expected value needs an explicit
    // length of 3, since a plain literal would end at the leading zero byte.
    const Case cases[] = {
        {"boundary right after the header",
         "Content-Type: multipart/mixed; boundary=\"b1\"\r\n\r\n--b1\r\nContent-Type: text/plain\r\n\r\none\r\n--b1\r\n\r\ntwo\r\n--b1--\r\n",
         {"one", "two"},
         ""},
        {"preamble and no closing delimiter",
         "Content-Type: multipart/mixed; boundary=b1\r\n\r\npreamble\r\n--b1\r\n\r\none\r\n--b1\r\n\r\nlast part",
         {"one", "last part"},
         "preamble"},
        {"nested alternative inside mixed",
         "Content-Type: multipart/mixed; boundary=outer\r\n\r\n--outer\r\n"
         "Content-Type: multipart/alternative; boundary=inner\r\n\r\n--inner\r\nContent-Type: text/plain\r\n\r\nplain\r\n"
         "--inner\r\nContent-Type: text/html\r\n\r\n<p>html</p>\r\n--inner--\r\n"
         "--outer\r\nContent-Type: application/octet-stream; NAME=\"a b.bin\"\r\nContent-Transfer-Encoding: base64\r\n\r\nAAEC\r\n"
         "--outer--\r\nepilogue",
         {"plain", "<p>html</p>", std::string("\0\x01\x02", 3)},
         ""},
        {"empty boundary keeps the whole content",
         "Content-Type: multipart/mixed; boundary=\"\"\r\n\r\n--\r\nx",
         {},
         "--\r\nx"},
    };
    for (const Case& c : cases) {
        CMimeMessage message;
        EXPECT_GT(LoadMessage(message, c.Text), 0) << c.Name;
        // Not fatal, so the remaining cases still run; the streamed name tells which one failed.
        EXPECT_EQ(LeafTexts(message), c.Leaves) << c.Name;
        EXPECT_EQ(message.GetText(), c.Preamble) << c.Name;
    }
}

TEST(MimeParserTest, ParameterLookup) {
    CMimeMessage message;
    LoadMessage(message,
                "Content-Type: Application/PDF; charset=ISO-2022-JP;\r\n NAME=\"Report 2006.pdf\"; x=a.b.c\r\n"
                "Content-Disposition: attachment; filename=plain.name.txt\r\n\r\n");
    EXPECT_EQ(message.GetMainType(), "Application");
    EXPECT_FALSE(message.IsText());
    // Found although the parameter is written in upper case, stands on a folded line and has a
    // blank inside its quotes.
    EXPECT_EQ(message.GetName(), "Report 2006.pdf");
    EXPECT_EQ(message.GetCharset(), "ISO-2022-JP");
    EXPECT_EQ(message.GetFilename(), "plain.name.txt");
    EXPECT_EQ(message.GetBoundary(), "");
    // Filled beforehand to show that a failed lookup empties the output instead of leaving the old
    // value.
    std::string value = "left";
    EXPECT_FALSE(message.FindField("content-type")->GetParameter("missing", value));
    EXPECT_EQ(value, "");
    EXPECT_EQ(message.FindField("content-type")->GetParameter("x"), "a.b.c");
    // A name must be followed by white space or "=": "filename" is not "name".
    EXPECT_EQ(message.FindField("Content-Disposition")->GetParameter("name"), "");
}

TEST(MimeParserTest, ExtendedParameters) {
    CMimeMessage message;
    LoadMessage(message,
                "Content-Type: application/octet-stream; name*=iso-8859-1'en'caf%E9%20menu.txt\r\n"
                "Content-Disposition: attachment; filename*0*=utf-8''a%C3%A9; filename*1=\"-b.txt\"\r\n\r\n");
    // The plain lookup does not match "name*"; only GetExtendedParameter reads that form.
    EXPECT_EQ(message.GetName(), "");
    // Percent escapes are decoded but the charset is not converted: %E9 stays the single
    // ISO-8859-1 byte.
    EXPECT_EQ(message.FindField("Content-Type")->GetExtendedParameter("name"), "caf\xe9 menu.txt");
    // The numbered pieces are joined in order, the encoded piece 0 with the quoted, unencoded
    // piece 1.
    EXPECT_EQ(message.FindField("Content-Disposition")->GetExtendedParameter("filename"), "a\xc3\xa9-b.txt");
}

TEST(MimeParserTest, IncompleteHeadersEndTheLoad) {
    CMimeMessage message;
    // "From: a" has no line end, so it is not added as a field and the load reports 0.
    EXPECT_EQ(LoadMessage(message, "Subject: one\r\nFrom: a"), 0);
    ASSERT_EQ(message.Fields.size(), 1u);  // what was parsed stays
    EXPECT_EQ(message.Fields[0].Value, "one");
    EXPECT_EQ(LoadMessage(message, ""), 0);
    // An empty header is complete: 2 bytes of line break and 9 of body make 11.
    EXPECT_EQ(LoadMessage(message, "\r\nbody only"), static_cast<int64_t>(11));
    EXPECT_EQ(message.GetText(), "body only");
}

TEST(MimeParserTest, EveryPrefixOfAMessageLoadsWithinItsBounds) {
    const std::string text =
        "From: =?utf-8?B?w6k=?= <a@b>\r\nContent-Type: multipart/mixed; boundary=\"x\"\r\n\r\n--x\r\n"
        "Content-Type: text/plain; charset=utf-8\r\nContent-Transfer-Encoding: quoted-printable\r\n\r\nA=3D=\r\nB\r\n"
        "--x\r\nContent-Type: image/png; name=a.png\r\nContent-Transfer-Encoding: base64\r\n\r\niVBORw0KGgo=\r\n--x--\r\n";
    // Runs up to and including the full size, so both the empty input and the whole message are
    // covered.
    for (size_t n = 0; n <= text.size(); ++n) {
        std::string prefix = text.substr(0, n);  // its own buffer: the sanitizers see any overrun
        CMimeMessage message;
        int64_t result = message.Load(prefix.data(), prefix.size());
        EXPECT_LE(result, static_cast<int64_t>(n));
    }
}

TEST(MimeParserTest, DeepNestingIsCapped) {
    std::string text;
    const int depth = 2000;
    for (int i = 0; i < depth; ++i) {
        // The closing "x" keeps one boundary from being the start of another: without it "--b1"
        // would also begin "--b10".
        text += "Content-Type: multipart/mixed; boundary=b" + std::to_string(i) + "x\r\n\r\n--b" + std::to_string(i) + "x\r\n";
    }
    text += "\r\ninnermost";
    CMimeMessage message;
    EXPECT_GT(LoadMessage(message, text), 0);
    int levels = 0;
    const CMimeBody* body = &message;
    // Follows the first part down until a body has none. The message itself is not counted, so the
    // count is the number of levels split below it, far fewer than the 2000 written.
    while (!body->GetParts().empty()) {
        body = body->GetParts().front().get();
        ++levels;
    }
    EXPECT_EQ(levels, kMaxMimeNesting);
}

TEST(MimeParserTest, CreateAndErasePart) {
    CMimeBody body;
    CMimeBody* second = body.CreatePart("text");
    // The second argument names the part to insert before, and null appends. The order becomes
    // image, text, audio, and erasing text leaves image, audio.
    CMimeBody* first = body.CreatePart("image", second);
    CMimeBody* third = body.CreatePart("audio", nullptr);
    ASSERT_EQ(body.GetParts().size(), 3u);
    EXPECT_EQ(body.GetParts()[0].get(), first);
    EXPECT_EQ(body.GetParts()[1].get(), second);
    EXPECT_EQ(body.GetParts()[2].get(), third);
    body.ErasePart(second);
    ASSERT_EQ(body.GetParts().size(), 2u);
    EXPECT_EQ(body.GetParts()[1].get(), third);
}

}  // namespace
}  // namespace rec::mail
