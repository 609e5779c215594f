/*
 * Turns raw message text into a filled Mail and holds the helpers the store readers share.
 * BuildMail parses the text, writes the header table, then walks the leaf parts and sorts each
 * into a body, an attachment or nothing. The anonymous helpers answer its questions about a part:
 * whether it is handed over as a file, what it is called and how its line ends are treated.
 * TListedRows caps a listing, and StampOfMailbox identifies the state of a mailbox file.
 */
#include "mailreader/mail_reader.h"

#include <sys/stat.h>


#include "mailreader/charset_conversion.h"
#include "mailreader/mail_log.h"
#include "mailreader/mime.h"
#include "mailreader/mime_code.h"

namespace rec::mail {

void TroVanix::DecodeHeaderField(const std::string& fieldName, std::string& value) {
    std::unique_ptr<CFieldCodeBase> coder = CreateFieldCoder(fieldName);
    coder->SetInput(value.data(), value.size());
    value = coder->DecodeValue(kMaxHeaderValue);
}

void TroVanix::AddFolders(TMailTreeNode*) {}

bool TListedRows::Add(TMailListRow row) {
    if (Added >= kMaxListedMessages) {
        // Full keeps the message to one line however many further rows are refused.
        if (!Full) AddLogLine("Only the first " + std::to_string(kMaxListedMessages) + " messages are listed");
        Full = true;
        return false;
    }
    // Without a list the rows are still counted, so the limit applies in the same way.
    if (List != nullptr) List->AddRow(std::move(row));
    ++Added;
    return true;
}

namespace {

// The file name of a part: the Content-Disposition file name, else the
// Content-Type name, each plain or in the extended (RFC 2231) form, in UTF-8.
std::string PartFileName(const CMimeBody& part) {
    const CMimeField* disposition = part.FindField("Content-Disposition");
    const CMimeField* type = part.FindField("Content-Type");
    // Both forms of the Content-Disposition name are tried before the Content-Type name: with
    // filename="cd.pdf" and name="ct.pdf" the result is "cd.pdf".
    for (auto [field, attribute] : {std::pair{disposition, "filename"}, std::pair{type, "name"}}) {
        if (field == nullptr) continue;
        std::string name = field->GetParameter(attribute);
        if (!name.empty()) return name;  // the field's value is UTF-8 already
        std::string charset;
        name = field->GetExtendedParameter(attribute, &charset);
        if (!name.empty()) return ToUtf8(name, charset);
    }
    return std::string();
}

// A part the message hands over as a file: disposition "attachment" or a
// disposition file name, whatever its media type.
bool IsDispositionAttachment(const CMimeBody& part) {
    const CMimeField* disposition = part.FindField("Content-Disposition");
    if (disposition == nullptr) return false;
    std::string_view value = disposition->Value;
    // Cuts the parameters off; without a ";" find gives npos and the whole value stays. Blanks
    // around the word go next, so "attachment ; filename=x" still matches.
    value = value.substr(0, value.find(';'));
    while (!value.empty() && IsBlank(value.back())) value.remove_suffix(1);
    while (!value.empty() && IsBlank(value.front())) value.remove_prefix(1);
    if (EqualsNoCase(value, "attachment")) return true;
    std::string charset;
    return !disposition->GetParameter("filename").empty() || !disposition->GetExtendedParameter("filename", &charset).empty();
}

bool IsMessagePart(const CMimeBody& part) {
    const CMimeField* type = part.FindField("Content-Type");
    if (type == nullptr) return false;
    const std::string value = ToLowerAscii(type->Value);
    return value.starts_with("message/rfc822") || value.starts_with("message/global");
}

// The name an attached message without a file name goes by: its own subject
// (unfolded, no folder separators) and ".eml", else "message.eml".
std::string AttachedMessageName(const CMimeBody& part) {
    // The part's decoded text is itself a message, so its header can be loaded from there.
    CMimeHeader header;
    const std::string& text = part.GetText();
    header.Load(text.data(), text.size());
    const CMimeField* subject = header.FindField("Subject");
    std::string name;
    if (subject != nullptr) {
        for (char c : subject->Value) {
            // Dropping the line ends unfolds the subject. A subject "Re: a/b" gives "Re: a_b.eml".
            if (c == '\r' || c == '\n') continue;
            name.push_back(c == '/' || c == '\\' ? '_' : c);
        }
    }
    while (!name.empty() && IsBlank(name.back())) name.pop_back();
    while (!name.empty() && IsBlank(name.front())) name.erase(name.begin());
    return (name.empty() ? std::string("message") : name) + ".eml";
}

// Contents whose line ends are those of the message text: sent as they are,
// or quoted-printable (whose hard line breaks decode to the text's line ends).
bool KeepsTheTextsLineEnds(const CMimeBody& part) {
    const std::string encoding = part.GetTransferEncoding();
    // Other encodings, base64 among them, carry the file's own bytes, in which a "\r\n" must stay.
    return encoding.empty() || EqualsNoCase(encoding, "7bit") || EqualsNoCase(encoding, "8bit") ||
           EqualsNoCase(encoding, "binary") || EqualsNoCase(encoding, "quoted-printable");
}

std::string CrLfToLf(const std::string& text) {
    std::string out;
    out.reserve(text.size());
    for (size_t i = 0; i < text.size(); ++i) {
        // Drops a "\r" only right before "\n": "a\r\nb\rc" becomes "a\nb\rc".
        if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n') continue;
        out.push_back(text[i]);
    }
    return out;
}

}  // namespace

// Expects a fresh Mail: attachments are appended, and a body is assigned only when a part supplies
// it, so old contents would otherwise remain.
void TroVanix::BuildMail(Mail& mail, const std::string& rawText, bool linesEndInLf) {
    mail.HtmlCharset = mail.PlainCharset = mail.RtfCharset = kDefaultCharset;
    mail.RawText = rawText;
    CMimeMessage message;
    message.Load(rawText.data(), rawText.size());

    std::string html = "<html><body><table>";
    for (const CMimeField& field : message.Fields) {
        // Names and values come from the message, so their angle brackets are escaped to keep them
        // from acting as markup in the table.
        html += "<tr><td><b>" + EscapeAngles(ValidUtf8(field.Name)) + ":</b></td><td>" + EscapeAngles(field.Value) +
                "</td></tr>";
    }
    html += "</table></body></html>";
    mail.HeaderHtml = std::move(html);

    CMimeBodyList parts;
    message.GetBodyPartList(parts);
    std::string fallback;
    bool haveFallback = false;
    for (const CMimeBody* part : parts) {
        const bool attached = IsDispositionAttachment(*part);
        if (part->IsText() && !attached) {
            const std::string charset = part->GetCharset();
            const bool jis = EqualsNoCase(charset, "iso-2022-jp");
            const std::string text = ToUtf8(part->GetText(), charset);
            // The first text part is remembered, for messages in which no part is labelled as HTML
            // or plain text.
            if (!haveFallback) {
                fallback = text;
                haveFallback = true;
            }
            for (const CMimeField& field : part->Fields) {
                // The name is compared with exact case, so a text part with "content-type" reaches
                // the view through the fallback alone.
                if (field.Name != "Content-Type") continue;
                std::string type = ToLowerAscii(field.Value);
                if (type.find("text/html") != std::string::npos) {
                    // A later part of the same type replaces an earlier one; the last one is
                    // shown.
                    mail.HtmlBody = text;
                    mail.HtmlCharset = jis ? kShiftJisCharset : kDefaultCharset;
                } else if (type.find("text/plain") != std::string::npos) {
                    mail.PlainBody = text;
                    mail.PlainCharset = jis ? kShiftJisCharset : kDefaultCharset;
                }
            }
            continue;
        }
        std::string name = PartFileName(*part);
        // A forwarded message is shown as an attached mail, inline or not.
        const bool message = IsMessagePart(*part);
        if (name.empty() && message) name = AttachedMessageName(*part);
        // A nameless part is kept only if its disposition hands it over as a file; its Name then
        // stays empty.
        if (name.empty() && !attached) continue;
        std::string data = linesEndInLf && KeepsTheTextsLineEnds(*part) ? CrLfToLf(part->GetText()) : part->GetText();
        mail.Attachments.push_back(std::make_unique<Attachment>(std::move(name), std::move(data)));
    }
    // Used only when both bodies are empty, so it never displaces a labelled body that has text.
    if (mail.PlainBody.empty() && mail.HtmlBody.empty()) mail.PlainBody = fallback;
    if (message.GetLoadReport().FieldsLeftOut) {
        AddLogLine("Header fields beyond " + std::to_string(kMaxHeaderFields) + " per header were left out");
    }
    if (message.GetLoadReport().PartsLeftOut) {
        AddLogLine("MIME parts nested deeper than " + std::to_string(kMaxMimeNesting) + " levels were left out");
    }
}

std::optional<TroVanixStamp> StampOfMailbox(const std::string& path) {
    struct stat st {};
    // A path that cannot be examined gives no stamp, which is different from the stamp of an empty
    // file.
    if (stat(path.c_str(), &st) != 0) return std::nullopt;
    TroVanixStamp stamp;
    stamp.Path = path;
    stamp.Size = static_cast<uint64_t>(st.st_size);
    // Seconds and nanoseconds become one number: 2 s and 5 ns give 2000000005.
    stamp.ModifiedNs = static_cast<int64_t>(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec;
    return stamp;
}

}  // namespace rec::mail
