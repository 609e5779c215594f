/*
 * Splits HTML into a flat list of tags and text runs, then turns that list into RTF. Execute reads
 * the source and walks it character by character, filling one open item at a time; closing an item
 * parses its tag or decodes its entities. HTML2Rtf runs Execute first, then goes through the items
 * in order and passes text and control words to a writer that collects the RTF body. Text here is
 * single bytes, with entity codes up to 255.
 */
#include "app/viewer_core/hyper_parse.h"

#include <algorithm>
#include <array>
#include <string_view>
#include <unordered_map>

#include "foundation/ascii_text.h"
#include "foundation/byte_helpers.h"

namespace rec {

namespace {

// Latin-1 names of the codes 160..255, in code order.
constexpr std::array<std::string_view, 96> Latin1Names = {
    "nbsp", "iexcl", "cent", "pound", "curren", "yen", "brvbar", "sect",
    "uml", "copy", "ordf", "laquo", "not", "shy", "reg", "macr",
    "deg", "plusmn", "sup2", "sup3", "acute", "micro", "para", "middot",
    "cedil", "sup1", "ordm", "raquo", "frac14", "frac12", "frac34", "iquest",
    "Agrave", "Aacute", "Acirc", "Atilde", "Auml", "Aring", "AElig", "Ccedil",
    "Egrave", "Eacute", "Ecirc", "Euml", "Igrave", "Iacute", "Icirc", "Iuml",
    "ETH", "Ntilde", "Ograve", "Oacute", "Ocirc", "Otilde", "Ouml", "times",
    "Oslash", "Ugrave", "Uacute", "Ucirc", "Uuml", "Yacute", "THORN", "szlig",
    "agrave", "aacute", "acirc", "atilde", "auml", "aring", "aelig", "ccedil",
    "egrave", "eacute", "ecirc", "euml", "igrave", "iacute", "icirc", "iuml",
    "eth", "ntilde", "ograve", "oacute", "ocirc", "otilde", "ouml", "divide",
    "oslash", "ugrave", "uacute", "ucirc", "uuml", "yacute", "thorn", "yuml"};

// The code of a named entity ("&amp;" -> 38), or -1 when unknown.
int NamedEntityCode(std::string_view Candidate) {
    // The shortest candidate is "&x;". A candidate ended by a blank is refused here, so "&amp "
    // stays as written.
    if (Candidate.size() < 3 || Candidate.front() != '&' || Candidate.back() != ';') return -1;
    // Built on the first call and kept. The keys are views of string literals, which live as long
    // as the program. A Latin-1 name's code is 160 plus its index: "copy" at index 9 gives 169.
    static const std::unordered_map<std::string_view, int> Codes = [] {
        std::unordered_map<std::string_view, int> M = {{"quot", 34}, {"amp", 38}, {"lt", 60}, {"gt", 62}};
        for (size_t I = 0; I < Latin1Names.size(); ++I) M.emplace(Latin1Names[I], int(160 + I));
        return M;
    }();
    const auto It = Codes.find(Candidate.substr(1, Candidate.size() - 2));
    return It == Codes.end() ? -1 : It->second;
}

char TableChar(int Code) { return (Code < 32 || Code == 160) ? ' ' : char(Code); }

// The code of "&#65;", "&#x41;" or "&#65 " (at most three digits), or -1.
int NumericEntity(std::string_view Candidate) {
    if (Candidate.size() < 3 || Candidate[1] != '#') return -1;
    // Drops "&#" and the last character, be it ";" or a blank, so "&#65;" and "&#65 " both leave
    // "65".
    std::string_view Digits = Candidate.substr(2, Candidate.size() - 3);
    int Base = 10;
    if (!Digits.empty() && (Digits[0] == 'x' || Digits[0] == 'X')) {
        Base = 16;
        Digits.remove_prefix(1);
    }
    // Three digits bound the value at 0xFFF = 4095, so the sum below cannot overflow.
    if (Digits.empty() || Digits.size() > 3) return -1;
    int Value = 0;
    for (char C : Digits) {
        const int D = HexValue(C);
        // The base check refuses hex letters in a decimal entity such as "&#1A;".
        if (D < 0 || D >= Base) return -1;
        Value = Value * Base + D;
    }
    // The character table has 256 entries: larger codes stay as written.
    return Value <= 255 ? Value : -1;
}

// One token of a tag from Pos: blanks skipped, up to a blank; an "=" value in
// double quotes runs to its closing quote.
std::string NextToken(const std::string& S, size_t& Pos) {
    while (Pos < S.size() && S[Pos] == ' ') ++Pos;
    std::string T;
    while (Pos < S.size() && S[Pos] != '=' && S[Pos] != ' ') T += S[Pos++];
    if (Pos >= S.size() || S[Pos] != '=') return T;
    // An unquoted value, even an empty one, runs to the next blank and may hold further "=" signs.
    if (Pos + 1 >= S.size() || S[Pos + 1] != '"') {
        while (Pos < S.size() && S[Pos] != ' ') T += S[Pos++];
        return T;
    }
    T += S[Pos++];  // "="
    T += S[Pos++];  // the opening quote
    // Takes one character without testing it, because the loop below looks at the character before
    // Pos and would stop at the opening quote. For an empty value ("") this character is the
    // closing quote, and the loop ends at once.
    if (Pos < S.size()) T += S[Pos++];
    while (Pos < S.size() && S[Pos - 1] != '"') T += S[Pos++];
    return T;
}

}  // namespace

// The reference holds only until the next parameter is added, since the vector may then move its
// elements.
THtmlParameter& THtmlInfo::CreateNewParam() { return FParams.emplace_back(); }

void THtmlInfo::ParseTag() {
    FParams.clear();
    size_t Pos = 0;
    TagName = UpperAscii(NextToken(Text, Pos));
    // A comment becomes one parameter. "!-- note -- --" loses "!--" and the blanks after it, then
    // its last character, then the blanks and dashes left at the end, which gives "note".
    if (TagName.starts_with("!--")) {
        size_t From = std::min<size_t>(3, Text.size());
        while (From < Text.size() && Text[From] == ' ') ++From;
        std::string Rest = Text.substr(From);
        if (!Rest.empty()) Rest.pop_back();
        while (!Rest.empty() && (Rest.back() == ' ' || Rest.back() == '-')) Rest.pop_back();
        CreateNewParam().Param = Rest;
        return;
    }
    while (Pos < Text.size()) {
        std::string Token = NextToken(Text, Pos);
        // Blanks at the end of the tag yield an empty token, which must not become a parameter.
        if (Token.empty()) break;
        THtmlParameter& P = CreateNewParam();
        P.Param = Token;
        size_t Eq = Token.find('=');
        // Without "=" Eq is npos, so Name takes the whole token and Value stays empty.
        P.Name = Token.substr(0, Eq);
        if (Eq != std::string::npos)
            std::copy_if(Token.begin() + long(Eq) + 1, Token.end(), std::back_inserter(P.Value),
                         [](char C) { return C != '"'; });
    }
}

size_t THtmlInfo::SetEntities() {
    // One pass into a new text: each character is read once and written at
    // most once, whatever the number of entities.
    std::string Out;
    Out.reserve(Text.size());
    size_t Steps = 0;
    size_t I = 0;
    while (I < Text.size()) {
        const size_t Amp = Text.find('&', I);
        if (Amp == std::string::npos) {
            Out.append(Text, I);
            Steps += Text.size() - I;
            break;
        }
        Out.append(Text, I, Amp - I);
        size_t J = Amp + 1;
        while (J < Text.size() && Text[J] != ';' && Text[J] != ' ' && Text[J] != '&') ++J;
        // Counts the text before the "&", the candidate and its terminator. A "&" that ends one
        // candidate is counted again as the start of the next, which is why the total can reach
        // twice the length.
        Steps += J + 1 - I;
        if (J >= Text.size() || Text[J] == '&') {  // no terminator (or a later "&" restarts)
            Out.append(Text, Amp, J - Amp);
            // Resumes on the "&" itself, if there is one, so that it can open a candidate of its
            // own: "&&amp;;" becomes "&&;".
            I = J;
            continue;
        }
        // A named entity stands for its decimal form, which decodes like a numeric one.
        const std::string_view Candidate = std::string_view(Text).substr(Amp, J + 1 - Amp);
        int Code = NumericEntity(Candidate);
        if (Code < 0) Code = NamedEntityCode(Candidate);
        if (Code >= 0) Out += TableChar(Code);
        else Out.append(Candidate);
        // Skips the terminator too, so "&#65 B" becomes "AB". Decoded characters go to Out and are
        // not scanned again, so "&amp;lt;" ends as "&lt;".
        I = J + 1;
    }
    Text = std::move(Out);
    return Steps;
}

void THyperParse::Execute() {
    FItems.clear();
    std::string Source;
    if (FSource) {
        int64_t Size = std::clamp<int64_t>(FSource->Size() - FSource->Position(), 0, MaxSourceBytes);
        Source.resize(size_t(Size));
        // Shrinks to what was really read; a negative result counts as nothing.
        Source.resize(size_t(std::max<int64_t>(0, FSource->Read(Source.data(), Size))));
    }
    THtmlInfo* Current = nullptr;
    bool InTag = false;
    // Closes the open item, if any. Tags and entities are handled only here, when the item's text
    // is complete.
    auto Finish = [&] {
        if (!Current) return;
        if (Current->IsTag) Current->ParseTag();
        else Current->SetEntities();
        Current = nullptr;
    };
    auto Start = [&](bool IsTag) {
        // Current stays valid while FItems grows, because the vector moves the unique_ptrs and not
        // the items they own.
        Current = FItems.emplace_back(std::make_unique<THtmlInfo>()).get();
        Current->IsTag = IsTag;
    };
    for (char C : Source) {
        auto Code = uint8_t(C);
        if (C == '<') {
            // A "<" inside a tag is dropped and the tag goes on: "<b<i>" is one tag with the text
            // "bi".
            if (!InTag) {
                Finish();
                Start(true);
                InTag = true;
            }
        } else if (C == '>') {
            // Also ends a text run, so "a>b" gives the two runs "a" and "b" and the ">" is lost.
            Finish();
            InTag = false;
        } else if (!Current) {
            // Codes from 21 open a run, but only those above 33 are kept as its first character: a
            // blank or "!" opens an empty run, while a line break opens none.
            if (!InTag && Code >= 21) {
                Start(false);
                if (Code > 33) Current->Text += C;
            }
        } else if (Code >= 32) {
            Current->Text += C;
        }
        // The check is needed because calling an empty std::function throws.
        if (OnIdle) OnIdle();
    }
    // The page may end inside a run or an unclosed tag, which still has to be decoded or parsed.
    Finish();
}

namespace {

// The rich-edit model HTML2Rtf types into: insertion attributes, paragraph
// alignment and text colour, written out as RTF.
class TRtfWriter {
public:
    // Escapes text for RTF. A line feed becomes a paragraph and a carriage return nothing, so
    // "\r\n" gives one break; bytes outside 0x20..0x7F are written in hex, 0xE9 as \'e9.
    void Insert(std::string_view S) {
        for (char C : S) {
            auto Code = uint8_t(C);
            if (C == '\n') FBody += "\\par\n";
            else if (C == '\r') continue;
            else if (C == '\\' || C == '{' || C == '}') (FBody += '\\') += C;
            else if (Code >= 0x80 || Code < 0x20) {
                static const char Digits[] = "0123456789abcdef";
                ((FBody += "\\'") += Digits[Code >> 4]) += Digits[Code & 15];
            } else FBody += C;
        }
    }
    // The blank ends the control word and is not shown by an RTF reader; without it "\b" followed
    // by "one" would read as the word "\bone".
    void Control(std::string_view Word) { (FBody += '\\') += Word, FBody += ' '; }
    int Colour() const { return FColour; }
    // Index 1 is black and 2 blue in the colour table that Document writes; the table's empty
    // first entry is index 0.
    void SetColour(int Index) {
        FColour = Index;
        Control(Index == 2 ? "cf2" : "cf1");
    }
    std::string Document() const {
        return "{\\rtf1\\ansi\\deff0{\\fonttbl{\\f0 Arial;}}"
               "{\\colortbl;\\red0\\green0\\blue0;\\red0\\green0\\blue255;}\n" +
               FBody + "}";
    }

private:
    std::string FBody;
    int FColour = 1;
};

}  // namespace

std::string HTML2Rtf(TStream& Stream) {
    THyperParse Parser(&Stream);
    Parser.Execute();
    TRtfWriter W;
    bool Skip = false;
    // Starts as the normal text colour, so an "/A" with no link before it writes "cf1".
    int Remembered = W.Colour();
    static const std::string Separator = "\r\n\r\n" + std::string(71, '-') + "\r\n\r\n";
    for (int I = 0; I < Parser.GetCount(); ++I) {
        THtmlInfo& Item = Parser.GetIndex(I);
        if (!Item.IsTag) {
            if (!Skip) W.Insert(Item.Text);
            continue;
        }
        const std::string& T = Item.TagName;
        if (!Skip) {
            if (T == "TR") W.Insert("\r\n");
            else if (T == "P") W.Insert("\r\n\r\n");
            else if (T == "B") W.Control("b");
            else if (T == "/B") W.Control("b0");
            else if (T == "I") W.Control("i");
            else if (T == "/I") W.Control("i0");
            else if (T == "U") W.Control("ul");
            else if (T == "/U") W.Control("ulnone");
            else if (T == "CENTER") W.Control("qc");
            else if (T == "/CENTER") W.Control("ql");
            else if (T == "H1" || T == "H2" || T == "H3") W.Insert(Separator);
            else if (T == "/A") W.SetColour(Remembered);
            else if (T == "A") {
                for (int P = 0; P < Item.GetParamCount(); ++P)
                    if (UpperAscii(Item.GetParams(P).Name) == "HREF") {
                        // Saved before SetColour changes it, for "/A" to restore. An anchor
                        // without HREF reaches neither call and keeps its colour.
                        Remembered = W.Colour();
                        W.SetColour(2);
                        break;
                    }
            }
        }
        // Stands outside the rules above because the end tag arrives while Skip is still set. Skip
        // is a flag and not a count, so one end tag is enough to resume output.
        if (T == "STYLE" || T == "SCRIPT") Skip = true;
        else if (T == "/STYLE" || T == "/SCRIPT") Skip = false;
    }
    return W.Document();
}

}  // namespace rec
