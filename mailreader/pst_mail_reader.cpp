#include "mailreader/pst_mail_reader.h"

#include <libpst/libpst.h>
#include <libpst/timeconv.h>
extern "C" {
#include <libpst/lzfu.h>  // declared without C linkage in its header
}

#include <cstdlib>
#include <ctime>
#include <functional>
#include <memory>
#include <mutex>

#include "mailreader/isolated_child.h"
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

// Record kinds of the child's answer.
enum PstRecord : uint8_t {
    kRecordLog = 1,         // text: a line of the activity log
    kRecordFolder = 2,      // name
    kRecordRow = 3,         // id, has attachments, has date, FILETIME, subject, sender, address, recipient
    kRecordBodies = 4,      // raw header, RTF, HTML, plain text
    kRecordAttachment = 5,  // name, data
};
constexpr size_t kRowFields = 8;
// Time one operation may take: listing a large folder parses every item.
constexpr int kPstChildSeconds = 300;

struct ItemDeleter {
    void operator()(pst_item* item) const { pst_freeItem(item); }
};
using ItemPtr = std::unique_ptr<pst_item, ItemDeleter>;

// One open PST file for the length of an operation, in the child process: its
// log lines go to the parent.
class PstSession {
public:
    PstSession(const std::string& path, TChildWriter& out) : Out(out) {
        if (pst_open(&File, path.c_str(), nullptr) != 0) {
            Log("error opening " + path);
            return;
        }
        Opened = true;
        if (pst_load_index(&File) != 0) {
            Log("index error");
            return;
        }
        pst_load_extended_attributes(&File);
        ItemPtr root(pst_parse_item(&File, File.d_head, nullptr));
        if (!root || root->message_store == nullptr) {
            Log("Could not get root record\n");
            return;
        }
        Top = pst_getTopOfFolders(&File, root.get());
        if (Top == nullptr) {
            Log("Top of folders record not found. Cannot continue\n");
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
    void Log(const std::string& text) { Out.Write(kRecordLog, {text}); }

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
    TChildWriter& Out;
    pst_file File{};
    pst_desc_tree* Top = nullptr;
    bool Opened = false;
    bool Ready = false;
};

bool IsListedMessage(const pst_item* item) {
    return item->email != nullptr && (item->type == kTypeNote || item->type == kTypeReport);
}

std::string CTimeText(uint64_t fileTimeValue) {
    static std::once_flag zoneRead;
    std::call_once(zoneRead, [] { tzset(); });
    FILETIME fileTime{};
    fileTime.dwLowDateTime = static_cast<uint32_t>(fileTimeValue & 0xFFFFFFFF);
    fileTime.dwHighDateTime = static_cast<uint32_t>(fileTimeValue >> 32);
    time_t t = pst_fileTimeToUnixTime(&fileTime);
    char buffer[64];
    if (ctime_r(&t, buffer) == nullptr) return std::string();
    std::string text(buffer);
    if (!text.empty() && text.back() == '\n') text.pop_back();
    return text;
}

// Runs the libpst work of one operation in a child process and gives its
// records after the log lines among them were sent on; nothing, with a line
// in the log, when the child did not finish.
std::optional<std::vector<TChildRecord>> RunPstChild(const std::string& path, const std::function<bool(TChildWriter&)>& work) {
    TChildLimits limits;
    limits.Seconds = kPstChildSeconds;
    TChildResult result = RunInChild(work, limits);
    std::vector<TChildRecord> records;
    for (TChildRecord& record : result.Records) {
        if (record.Kind == kRecordLog && record.Fields.size() == 1) {
            AddLogLine(record.Fields[0]);
        } else {
            records.push_back(std::move(record));
        }
    }
    if (result.End != TChildEnd::Finished) {
        AddLogLine("error reading " + path);
        return std::nullopt;
    }
    return records;
}

// The listed row of the child's record; nothing when the record is not one.
std::optional<std::pair<uint64_t, TMailListRow>> RowOfRecord(const TChildRecord& record) {
    if (record.Kind != kRecordRow || record.Fields.size() != kRowFields) return std::nullopt;
    std::optional<uint64_t> id = FieldNumber(record.Fields[0]);
    std::optional<uint64_t> attached = FieldNumber(record.Fields[1]);
    std::optional<uint64_t> dated = FieldNumber(record.Fields[2]);
    std::optional<uint64_t> fileTime = FieldNumber(record.Fields[3]);
    if (!id || !attached || !dated || !fileTime) return std::nullopt;
    TMailListRow row;
    row.Caption = record.Fields[4];
    row.SubItems = {record.Fields[5], record.Fields[6], record.Fields[7]};
    if (*dated != 0) row.SubItems.push_back(CTimeText(*fileTime));
    row.ImageIndex = *attached != 0 ? 0 : -1;
    return std::make_pair(*id, std::move(row));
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
    auto records = RunPstChild(MailboxPath, [&](TChildWriter& out) {
        PstSession pst(MailboxPath, out);
        if (!pst.IsReady()) return true;
        for (pst_desc_tree* d = pst.GetTop()->child; d != nullptr; d = d->next) {
            ItemPtr item = pst.Parse(d);
            if (!item || item->folder == nullptr) continue;
            out.Write(kRecordFolder, {pst.Text(item.get(), item->file_as)});
        }
        return true;
    });
    if (!records || node == nullptr) return;
    int number = 0;
    for (const TChildRecord& record : *records) {
        if (record.Kind == kRecordFolder && record.Fields.size() == 1) node->AddChild(record.Fields[0], number++);
    }
}

void OutlookVanix::ListMessages(TMailTreeNode* node, TMailListView* list) {
    ListedStamp.reset();
    ListedIds.clear();
    if (node == nullptr) return;
    const std::string folderName = node->GetText();
    auto records = RunPstChild(MailboxPath, [&](TChildWriter& out) {
        PstSession pst(MailboxPath, out);
        if (!pst.IsReady()) return true;
        pst_desc_tree* folder = pst.FindFolder(folderName);
        if (folder == nullptr) return true;
        for (pst_desc_tree* d = folder->child; d != nullptr; d = d->next) {
            ItemPtr item = pst.Parse(d);
            if (!item || !IsListedMessage(item.get())) continue;
            try {
                pst_item* it = item.get();
                pst_item_email* email = it->email;
                uint64_t fileTime = 0;
                if (email->sent_date != nullptr) {
                    fileTime = (uint64_t{email->sent_date->dwHighDateTime} << 32) | email->sent_date->dwLowDateTime;
                }
                out.Write(kRecordRow, {NumberField(d->d_id), NumberField(it->attach != nullptr ? 1 : 0),
                                       NumberField(email->sent_date != nullptr ? 1 : 0), NumberField(fileTime),
                                       pst.Text(it, it->subject), pst.Text(it, email->outlook_sender_name),
                                       PstSenderAddress(pst.Text(it, email->sender_address)),
                                       pst.Text(it, email->recip_address)});
            } catch (...) {
                // A row that cannot be built is left out; the walk goes on.
            }
        }
        return true;
    });
    if (!records) return;
    std::vector<std::pair<uint64_t, TMailListRow>> rows;
    for (const TChildRecord& record : *records) {
        auto row = RowOfRecord(record);
        if (!row) {
            AddLogLine("error reading " + MailboxPath);
            return;
        }
        rows.push_back(std::move(*row));
    }
    std::vector<uint64_t> ids;
    for (auto& [id, row] : rows) {
        list->AddRow(std::move(row));
        ids.push_back(id);
    }
    ListedStamp = StampOfMailbox(MailboxPath);
    ListedFolder = folderName;
    ListedIds = std::move(ids);
}

void OutlookVanix::ShowMessage(Mail& mail, TMailTreeNode* node, int row) {
    ExtraText.clear();
    if (node == nullptr || row < 0) return;
    const std::string folderName = node->GetText();
    const size_t wanted = static_cast<size_t>(row);
    const bool remembered = wanted < ListedIds.size() && ListedFolder == folderName && ListedStamp &&
                            ListedStamp == StampOfMailbox(MailboxPath);
    const uint64_t wantedId = remembered ? ListedIds[wanted] : 0;
    auto records = RunPstChild(MailboxPath, [&](TChildWriter& out) {
        PstSession pst(MailboxPath, out);
        if (!pst.IsReady()) return true;
        pst_desc_tree* folder = pst.FindFolder(folderName);
        if (folder == nullptr) return true;
        ItemPtr item;
        size_t listed = 0;
        for (pst_desc_tree* d = folder->child; d != nullptr && !item; d = d->next) {
            if (remembered) {
                if (d->d_id == wantedId) item = pst.Parse(d);
                continue;
            }
            ItemPtr candidate = pst.Parse(d);
            if (!candidate || !IsListedMessage(candidate.get())) continue;
            if (listed++ == wanted) item = std::move(candidate);
        }
        if (!item || !IsListedMessage(item.get())) return true;

        pst_item* it = item.get();
        pst_item_email* email = it->email;
        std::string raw;
        std::string html;
        std::string plain;
        if (email->header.str != nullptr) raw = pst.Text(it, email->header);
        std::optional<std::string> rtf;
        if (email->rtf_compressed.data != nullptr) {
            pst.Log("RTF compressed: ");
            rtf = DecompressRtf(email->rtf_compressed.data, email->rtf_compressed.size);
        }
        if (!rtf && email->htmlbody.str != nullptr) {
            pst.Log("HTML: ");
            html = pst.Text(it, email->htmlbody);
        } else if (!rtf && it->body.str != nullptr) {
            pst.Log("Plain text: ");
            plain = pst.Text(it, it->body);
        }
        out.Write(kRecordBodies, {raw, rtf ? *rtf : std::string(), html, plain});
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
                if (bytes.data == nullptr) {
                    // Nothing to save: left out rather than shown as an empty file.
                    pst.Log("error reading attachment " + name);
                    continue;
                }
                data.assign(bytes.data, bytes.size);
                std::free(bytes.data);
            }
            out.Write(kRecordAttachment, {name, data});
        }
        return true;
    });
    if (!records) return;
    Mail shown;
    for (const TChildRecord& record : *records) {
        if (record.Kind == kRecordBodies && record.Fields.size() == 4) {
            shown.RawText = record.Fields[0];
            shown.RtfBody = record.Fields[1];
            shown.HtmlBody = record.Fields[2];
            shown.PlainBody = record.Fields[3];
        } else if (record.Kind == kRecordAttachment && record.Fields.size() == 2) {
            shown.Attachments.push_back(std::make_unique<Attachment>(record.Fields[0], record.Fields[1]));
        } else {
            AddLogLine("error reading " + MailboxPath);
            return;
        }
    }
    mail.RawText = std::move(shown.RawText);
    mail.RtfBody = std::move(shown.RtfBody);
    mail.HtmlBody = std::move(shown.HtmlBody);
    mail.PlainBody = std::move(shown.PlainBody);
    for (auto& attachment : shown.Attachments) mail.Attachments.push_back(std::move(attachment));
}

}  // namespace rec::mail
