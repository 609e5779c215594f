#include "mailreader/mail_reader.h"

#include <sys/stat.h>

#include <tuple>

#include "mailreader/charset_conversion.h"
#include "mailreader/mime.h"
#include "mailreader/mime_code.h"

namespace rec::mail {

void TroVanix::DecodeHeaderField(const std::string& fieldName, std::string& value) {
    std::unique_ptr<CFieldCodeBase> coder = CreateFieldCoder(fieldName);
    coder->SetInput(value.data(), value.size());
    std::string decoded(kMaxHeaderValue, '\0');
    decoded.resize(coder->GetOutput(reinterpret_cast<unsigned char*>(decoded.data()), decoded.size()));
    if (ToLowerAscii(coder->GetCharset()) == "iso-2022-jp") decoded = JisToShiftJis(decoded);
    value = std::move(decoded);
}

void TroVanix::AddFolders(TMailTreeNode*) {}

void TroVanix::BuildMail(Mail& mail, const std::string& rawText) {
    mail.HtmlCharset = mail.PlainCharset = mail.RtfCharset = kDefaultCharset;
    mail.RawText = rawText;
    CMimeMessage message;
    message.Load(rawText.data(), rawText.size());

    std::string html = "<html><body><table>";
    for (const CMimeField& field : message.Fields) {
        std::string value = field.Value;
        if (ToLowerAscii(field.Charset) == "iso-2022-jp") value = JisToShiftJis(value);
        html += "<tr><td><b>" + EscapeAngles(field.Name) + ":</b></td><td>" + EscapeAngles(value) + "</td></tr>";
    }
    html += "</table></body></html>";
    mail.HeaderHtml = std::move(html);

    CMimeBodyList parts;
    message.GetBodyPartList(parts);
    std::string fallback;
    bool haveFallback = false;
    for (const CMimeBody* part : parts) {
        if (part->IsText()) {
            const std::string& text = part->GetText();
            if (!haveFallback) {
                fallback = text;
                haveFallback = true;
            }
            for (const CMimeField& field : part->Fields) {
                if (field.Name != "Content-Type") continue;
                std::string type = ToLowerAscii(field.Value);
                bool jis = type.find("iso-2022-jp") != std::string::npos;
                if (type.find("text/html") != std::string::npos) {
                    mail.HtmlBody = jis ? JisToShiftJis(text) : text;
                    if (jis) mail.HtmlCharset = kShiftJisCharset;
                } else if (type.find("text/plain") != std::string::npos) {
                    mail.PlainBody = jis ? JisToShiftJis(text) : text;
                    if (jis) mail.PlainCharset = kShiftJisCharset;
                }
            }
            continue;
        }
        // An attachment is known by its Content-Disposition file name or its
        // Content-Type name (either plain or in the extended form) and named by
        // whichever it has, the file name first.
        std::string name;
        std::string charset;
        const CMimeField* disposition = part->FindField("Content-Disposition");
        const CMimeField* type = part->FindField("Content-Type");
        for (auto [field, attribute, extended] : {std::tuple{disposition, "filename", false}, std::tuple{type, "name", false},
                                                  std::tuple{disposition, "filename", true}, std::tuple{type, "name", true}}) {
            if (field == nullptr) continue;
            name = extended ? field->GetExtendedParameter(attribute) : field->GetParameter(attribute);
            charset = extended ? std::string() : field->Charset;
            if (!name.empty()) break;
        }
        if (name.empty()) continue;
        mail.Attachments.push_back(std::make_unique<Attachment>(JisToShiftJis(name), part->GetText(), NameToUtf8(name, charset)));
    }
    if (mail.PlainBody.empty() && mail.HtmlBody.empty()) mail.PlainBody = fallback;
}

std::optional<TroVanixStamp> StampOfMailbox(const std::string& path) {
    struct stat st {};
    if (stat(path.c_str(), &st) != 0) return std::nullopt;
    TroVanixStamp stamp;
    stamp.Path = path;
    stamp.Size = static_cast<uint64_t>(st.st_size);
    stamp.ModifiedNs = static_cast<int64_t>(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec;
    return stamp;
}

}  // namespace rec::mail
