#include "mailreader/pst_mail_reader.h"

#include <libpst/libpst.h>
#include <libpst/timeconv.h>
extern "C" {
#include <libpst/lzfu.h>  // declared without C linkage in its header
}

#include <cstdlib>
#include <ctime>
#include <memory>
#include <mutex>

#include "mailreader/little_endian.h"
#include "mailreader/mail_log.h"
#include "mailreader/mime_code.h"

namespace rec::mail {

namespace {

constexpr int kTypeNote = 1;
constexpr int kTypeReport = 14;
// An LZFu token of two bytes yields at most 17, eight tokens follow one
// control byte: compressed RTF grows by less than a factor of 8.
constexpr uint64_t kMaxRtfGrowth = 8;
constexpr uint64_t kRtfHeaderSize = 16;

struct ItemDeleter {
    void operator()(pst_item* item) const { pst_freeItem(item); }
};
using ItemPtr = std::unique_ptr<pst_item, ItemDeleter>;

// One open PST file for the length of an operation.
class PstSession {
public:
    explicit PstSession(const std::string& path) {
        if (pst_open(&File, path.c_str(), nullptr) != 0) {
            AddLogLine("error opening " + path);
            return;
        }
        Opened = true;
        if (pst_load_index(&File) != 0) {
            AddLogLine("index error");
            return;
        }
        pst_load_extended_attributes(&File);
        ItemPtr root(pst_parse_item(&File, File.d_head, nullptr));
        if (!root || root->message_store == nullptr) {
            AddLogLine("Could not get root record\n");
            return;
        }
        Top = pst_getTopOfFolders(&File, root.get());
        if (Top == nullptr) {
            AddLogLine("Top of folders record not found. Cannot continue\n");
            return;
        }
        Ready = true;
    }
    ~PstSession() {
        if (Opened) pst_close(&File);
    }
    PstSession(const PstSession&) = delete;
    PstSession& operator=(const PstSession&) = delete;

    bool IsReady() const { return Ready; }
    pst_desc_tree* GetTop() const { return Top; }

    // The item of a descriptor; nothing for a descriptor without a record.
    ItemPtr Parse(pst_desc_tree* d) {
        if (d == nullptr || d->desc == nullptr) return nullptr;
        return ItemPtr(pst_parse_item(&File, d, nullptr));
    }

    // The first folder below the top whose display name is name.
    pst_desc_tree* FindFolder(const std::string& name) {
        for (pst_desc_tree* d = Top->child; d != nullptr; d = d->next) {
            ItemPtr item = Parse(d);
            if (item && item->folder != nullptr && Text(item.get(), item->file_as) == name) return d;
        }
        return nullptr;
    }

    std::string Text(pst_item* item, pst_string& text) {
        pst_convert_utf8_null(item, &text);
        return text.str == nullptr ? std::string() : std::string(text.str);
    }

    pst_file* GetFile() { return &File; }

private:
    pst_file File{};
    pst_desc_tree* Top = nullptr;
    bool Opened = false;
    bool Ready = false;
};

bool IsListedMessage(const pst_item* item) {
    return item->email != nullptr && (item->type == kTypeNote || item->type == kTypeReport);
}

std::string CTimeText(const FILETIME* fileTime) {
    static std::once_flag zoneRead;
    std::call_once(zoneRead, [] { tzset(); });
    time_t t = pst_fileTimeToUnixTime(fileTime);
    char buffer[64];
    if (ctime_r(&t, buffer) == nullptr) return std::string();
    std::string text(buffer);
    if (!text.empty() && text.back() == '\n') text.pop_back();
    return text;
}

}  // namespace

std::string PstSenderAddress(const std::string& address) {
    if (address.size() > 5 && address.compare(0, 5, "SMTP:") == 0) return ToLowerAscii(address.substr(5));
    return address;
}

std::optional<std::string> DecompressRtf(const char* data, size_t size) {
    if (data == nullptr || size < kRtfHeaderSize) return std::nullopt;
    const uint64_t rawSize = LoadLe32(data + 4);
    const std::string_view magic(data + 8, 4);
    if (magic == "MELA") {
        size_t available = size - kRtfHeaderSize;
        return std::string(data + kRtfHeaderSize, rawSize < available ? rawSize : available);
    }
    if (magic != "LZFu") return std::nullopt;
    if (rawSize > kMaxRtfGrowth * size) return std::nullopt;  // refused before libpst allocates it
    size_t outSize = 0;
    char* out = pst_lzfu_decompress(const_cast<char*>(data), static_cast<uint32_t>(size), &outSize);
    if (out == nullptr) return std::nullopt;
    std::string text(out, outSize);
    std::free(out);
    return text;
}

void OutlookVanix::AddFolders(TMailTreeNode* node) {
    PstSession pst(MailboxPath);
    if (!pst.IsReady()) return;
    int number = 0;
    for (pst_desc_tree* d = pst.GetTop()->child; d != nullptr; d = d->next) {
        ItemPtr item = pst.Parse(d);
        if (!item || item->folder == nullptr) continue;
        node->AddChild(pst.Text(item.get(), item->file_as), number++);
    }
}

void OutlookVanix::ListMessages(TMailTreeNode* node, TMailListView* list) {
    ListedStamp.reset();
    ListedIds.clear();
    PstSession pst(MailboxPath);
    if (!pst.IsReady() || node == nullptr) return;
    const std::string folderName = node->GetText();
    pst_desc_tree* folder = pst.FindFolder(folderName);
    if (folder == nullptr) return;
    std::vector<uint64_t> ids;
    for (pst_desc_tree* d = folder->child; d != nullptr; d = d->next) {
        ItemPtr item = pst.Parse(d);
        if (!item || !IsListedMessage(item.get())) continue;
        try {
            pst_item* it = item.get();
            pst_item_email* email = it->email;
            TMailListRow row;
            row.Caption = pst.Text(it, it->subject);
            row.SubItems = {pst.Text(it, email->outlook_sender_name), PstSenderAddress(pst.Text(it, email->sender_address)),
                            pst.Text(it, email->recip_address)};
            if (email->sent_date != nullptr) row.SubItems.push_back(CTimeText(email->sent_date));
            row.ImageIndex = it->attach != nullptr ? 0 : -1;
            list->AddRow(std::move(row));
            ids.push_back(d->d_id);
        } catch (...) {
            // A row that cannot be built is left out; the walk goes on.
        }
    }
    ListedStamp = StampOfMailbox(MailboxPath);
    ListedFolder = folderName;
    ListedIds = std::move(ids);
}

void OutlookVanix::ShowMessage(Mail& mail, TMailTreeNode* node, int row) {
    ExtraText.clear();
    PstSession pst(MailboxPath);
    if (!pst.IsReady() || node == nullptr || row < 0) return;
    const std::string folderName = node->GetText();
    pst_desc_tree* folder = pst.FindFolder(folderName);
    if (folder == nullptr) return;
    const size_t wanted = static_cast<size_t>(row);
    const bool remembered = wanted < ListedIds.size() && ListedFolder == folderName && ListedStamp &&
                            ListedStamp == StampOfMailbox(MailboxPath);
    ItemPtr item;
    size_t listed = 0;
    for (pst_desc_tree* d = folder->child; d != nullptr && !item; d = d->next) {
        if (remembered) {
            if (d->d_id == ListedIds[wanted]) item = pst.Parse(d);
            continue;
        }
        ItemPtr candidate = pst.Parse(d);
        if (!candidate || !IsListedMessage(candidate.get())) continue;
        if (listed++ == wanted) item = std::move(candidate);
    }
    if (!item || !IsListedMessage(item.get())) return;

    pst_item* it = item.get();
    pst_item_email* email = it->email;
    if (email->header.str != nullptr) mail.RawText = pst.Text(it, email->header);
    std::optional<std::string> rtf;
    if (email->rtf_compressed.data != nullptr) {
        AddLogLine("RTF compressed: ");
        rtf = DecompressRtf(email->rtf_compressed.data, email->rtf_compressed.size);
    }
    if (rtf) {
        mail.RtfBody = std::move(*rtf);
    } else if (email->htmlbody.str != nullptr) {
        AddLogLine("HTML: ");
        mail.HtmlBody = pst.Text(it, email->htmlbody);
    } else if (it->body.str != nullptr) {
        AddLogLine("Plain text: ");
        mail.PlainBody = pst.Text(it, it->body);
    }
    for (pst_item_attach* attach = it->attach; attach != nullptr; attach = attach->next) {
        // Attach method 0 is "no attachment": libpst keeps such empty records.
        if (attach->method == 0 && attach->data.data == nullptr && attach->i_id == 0) continue;
        std::string name = pst.Text(it, attach->filename2);
        if (name.empty()) name = pst.Text(it, attach->filename1);
        std::string data;
        if (attach->data.data != nullptr) {
            data.assign(attach->data.data, attach->data.size);
        } else {
            pst_binary bytes = pst_attach_to_mem(pst.GetFile(), attach);
            if (bytes.data != nullptr) {
                data.assign(bytes.data, bytes.size);
                std::free(bytes.data);
            }
        }
        mail.Attachments.push_back(std::make_unique<Attachment>(std::move(name), std::move(data)));
    }
}

}  // namespace rec::mail
