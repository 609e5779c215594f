#include "app/viewer_core/hyper_parse.h"

#include <gtest/gtest.h>

#include "foundation/rtf_reader.h"

namespace rec {
namespace {

TMemoryStream Page(std::string_view Html) { return TMemoryStream(std::vector<uint8_t>(Html.begin(), Html.end())); }

std::string Body(std::string_view Html) {
    TMemoryStream S = Page(Html);
    std::string Rtf = HTML2Rtf(S);
    size_t From = Rtf.find("}\n");
    EXPECT_NE(From, std::string::npos);
    return Rtf.substr(From + 2, Rtf.size() - From - 3);
}

TEST(HyperParse, SplitsTagsAndTextRuns) {
    TMemoryStream S = Page("<a HREF=\"x y.htm\" target=_top>Link\r\n text</a> <!-- note -- -->!x<b<i>");
    THyperParse P(&S);
    P.Execute();
    ASSERT_EQ(P.GetCount(), 7);
    THtmlInfo& A = P.GetIndex(0);
    EXPECT_TRUE(A.IsTag);
    EXPECT_EQ(A.TagName, "A");
    ASSERT_EQ(A.GetParamCount(), 2);
    EXPECT_EQ(A.GetParams(0).Param, "HREF=\"x y.htm\"");
    EXPECT_EQ(A.GetParams(0).Name, "HREF");
    EXPECT_EQ(A.GetParams(0).Value, "x y.htm");
    EXPECT_EQ(A.GetParams(1).Name, "target");
    EXPECT_EQ(A.GetParams(1).Value, "_top");
    EXPECT_FALSE(P.GetIndex(1).IsTag);
    EXPECT_EQ(P.GetIndex(1).Text, "Link text");  // line breaks dropped
    EXPECT_EQ(P.GetIndex(2).TagName, "/A");
    EXPECT_FALSE(P.GetIndex(3).IsTag);           // a blank opens a run but is not kept
    EXPECT_EQ(P.GetIndex(3).Text, "");
    EXPECT_EQ(P.GetIndex(4).TagName, "!--");
    ASSERT_EQ(P.GetIndex(4).GetParamCount(), 1);
    EXPECT_EQ(P.GetIndex(4).GetParams(0).Param, "note");
    EXPECT_EQ(P.GetIndex(5).Text, "x");          // a run never starts with "!"
    EXPECT_EQ(P.GetIndex(6).Text, "bi");         // "<" inside a tag is dropped
    EXPECT_EQ(P.GetIndex(6).TagName, "BI");
}

TEST(HyperParse, Entities) {
    struct Case {
        const char* In;
        const char* Out;
    } Cases[] = {
        {"a&amp;b", "a&b"},
        {"&lt;tag&gt;", "<tag>"},
        {"x&nbsp;y&#160;z", "x y z"},
        {"&#65;&#x41;&#X42;", "AAB"},
        {"&#1234;", "&#1234;"},       // four digits stay as written
        {"&#999;", "&#999;"},         // beyond the character table
        {"&#9;", " "},                // control codes give a blank
        {"&amp x", "&amp x"},         // a blank ends a named entity: left alone
        {"&#65 B", "AB"},             // ... but a numeric one is decoded
        {"&Auml;&yuml;&copy;", "\xC4\xFF\xA9"},
        {"&AMP;", "&AMP;"},           // names are case-sensitive
        {"&&amp;;", "&&;"},           // a later "&" restarts the candidate
        {"&amp;lt;", "&lt;"},         // decoded once
        {"&unknown;&", "&unknown;&"},
        {"&amp;amp;", "&amp;"},       // the decoded "&" starts nothing
        {"&&&amp", "&&&amp"},         // no terminator at all
        {"&#x41 B&gt", "AB&gt"},
        {"&#;&#x;", "&#;&#x;"},
    };
    for (const Case& C : Cases) {
        THtmlInfo I;
        I.Text = C.In;
        I.SetEntities();
        EXPECT_EQ(I.Text, C.Out) << C.In;
    }
}

// A 2 MB run of entities is decoded in one pass: the characters read stay in
// proportion to the text (the pass used to rewrite the text at every entity).
TEST(HyperParse, EntityPassIsLinear) {
    struct Case {
        std::string Unit;
        char Decoded;
    } Cases[] = {{"&amp;", '&'}, {"&nbsp;", ' '}, {"&#65;", 'A'}, {"&&", '&'}};
    for (const Case& C : Cases) {
        THtmlInfo I;
        while (I.Text.size() < (2u << 20)) I.Text += C.Unit;
        const size_t Size = I.Text.size();
        const size_t Steps = I.SetEntities();
        EXPECT_LE(Steps, 2 * Size) << C.Unit;
        EXPECT_EQ(I.Text.find_first_not_of(C.Decoded), std::string::npos) << C.Unit;
        EXPECT_EQ(I.Text.size(), C.Unit == "&&" ? Size : Size / C.Unit.size()) << C.Unit;
    }
}

TEST(HyperParse, UntrustedTagTextStaysInBounds) {
    for (const char* Tag : {"A HREF=\"", "A HREF=", "A =\"x", "!--", "!-", "A  =  ", "\"\"=\"\"\"="}) {
        THtmlInfo I;
        I.Text = Tag;
        I.IsTag = true;
        I.ParseTag();
        EXPECT_LE(I.GetParamCount(), 3) << Tag;
    }
    TMemoryStream S = Page(std::string(100000, '<') + std::string(100000, '&'));
    THyperParse P(&S);
    P.Execute();
    EXPECT_EQ(P.GetCount(), 1);
}

TEST(Html2Rtf, FormattingRules) {
    EXPECT_EQ(Body("<b>one</b> and &lt;tag&gt;"), "\\b one\\b0 and <tag>");
    EXPECT_EQ(Body("one\r\ntwo"), "onetwo");
    EXPECT_EQ(Body("a<p>b<P class=x>c<tr>d"), "a\\par\n\\par\nb\\par\n\\par\nc\\par\nd");
    EXPECT_EQ(Body("a<script>var x;</script><style>p{}</STYLE>b"), "ab");
    EXPECT_EQ(Body("<a href=\"x\">link</a>after<a name=n>n</a>"),
              "\\cf2 link\\cf1 aftern\\cf1 ");  // an end tag restores the colour
    EXPECT_EQ(Body("<i><u>x</u></i><center>c</center>"), "\\i \\ul x\\ulnone \\i0 \\qc c\\ql ");
    EXPECT_EQ(Body("<h2>T"), "\\par\n\\par\n" + std::string(71, '-') + "\\par\n\\par\nT");
    EXPECT_EQ(Body("{\\}\xE9"), "\\{\\\\\\}\\'e9");
    EXPECT_EQ(Body("<font color=red>f<br>g"), "fg");
}

// The HTML view's own RTF reads back as the page's text.
TEST(Html2Rtf, ReadsBackThroughTheRtfReader) {
    std::string html = "<html><body><b>Hello</b> &amp; {there}<br>caf\xc3\xa9</body></html>";
    TMemoryStream page(std::vector<uint8_t>(html.begin(), html.end()));
    const std::string text = ReadRtf(HTML2Rtf(page)).PlainText();
    EXPECT_NE(text.find("Hello"), std::string::npos) << text;
    EXPECT_NE(text.find("& {there}"), std::string::npos) << text;
    EXPECT_NE(text.find("caf\u00e9"), std::string::npos) << text;
}

}  // namespace
}  // namespace rec
