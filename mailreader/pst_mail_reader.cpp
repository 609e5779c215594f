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
#include <unordered_set>

#include "mailreader/charset_conversion.h"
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

constexpr int kWindows1252 = 1252;
// Folders below the top folder are walked down to this depth.
constexpr int kMaxPstFolderDepth = 64;
// Items parsed at most to find the code page of an ANSI store.
constexpr int kStoreCodePageItems = 32;
// Widths of the list columns.
constexpr size_t kNarrowColumn = 199;

// The iconv name of a Windows code page.
std::string CodePageName(int codePage) {
    switch (codePage) {
        case 65001: return "UTF-8";
        case 20127: return "US-ASCII";
        case 20866: return "KOI8-R";
        case 21866: return "KOI8-U";
        case 50220: case 50221: case 50222: return "ISO-2022-JP";
        case 51932: return "EUC-JP";
        case 51949: return "EUC-KR";
        case 52936: return "HZ-GB-2312";
        case 54936: return "GB18030";
        case 28603: return "ISO-8859-13";
        case 28605: return "ISO-8859-15";
        default: break;
    }
    if (codePage >= 28591 && codePage <= 28599) return "ISO-8859-" + std::to_string(codePage - 28590);
    if (codePage <= 0) return "CP1252";
    return "CP" + std::to_string(codePage);
}

// The Windows ANSI code page of the language of an internet code page; 0
// when it tells none (ASCII, UTF-8, Western Latin or unknown).
int AnsiCodePage(int internetCodePage) {
    switch (internetCodePage) {
        case 932: case 50220: case 50221: case 50222: case 51932: case 20932: return 932;
        case 936: case 54936: case 52936: case 20936: return 936;
        case 949: case 51949: case 50225: return 949;
        case 950: return 950;
        case 874: return 874;
        case 28592: return 1250;
        case 28595: case 20866: case 21866: return 1251;
        case 28597: return 1253;
        case 28599: return 1254;
        case 28598: case 38598: return 1255;
        case 28596: return 1256;
        case 28594: case 28603: return 1257;
        default: break;
    }
    if (internetCodePage >= 1250 && internetCodePage <= 1258) return internetCodePage;
    return 0;
}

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
        StoreCodePage = FindStoreCodePage();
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

    // Calls visit(descriptor, name, depth) for every folder below the top,
    // depth first, each once, down to kMaxPstFolderDepth.
    void ForEachFolder(const std::function<bool(pst_desc_tree*, const std::string&, int)>& visit) {
        std::unordered_set<pst_desc_tree*> seen;
        WalkFolders(Top, 0, seen, visit);
    }

    // The folder of a tree node: the top folder for the file's own node, else
    // the folder numbered as the node in the walk when its name is the node's
    // (else the first folder of that name).
    pst_desc_tree* FindFolder(bool fileNode, int number, const std::string& name) {
        if (fileNode) return Top;
        pst_desc_tree* byName = nullptr;
        pst_desc_tree* byNumber = nullptr;
        int n = 0;
        ForEachFolder([&](pst_desc_tree* d, const std::string& folderName, int) {
            if (folderName == name) {
                if (n == number) byNumber = d;
                if (byName == nullptr) byName = d;
            }
            ++n;
            return byNumber == nullptr;
        });
        return byNumber != nullptr ? byNumber : byName;
    }

    // A string of an item in UTF-8: Unicode strings as they are, 8-bit ones
    // from the item's code page, else the store's, else Windows-1252.
    std::string Text(pst_item* item, const pst_string& text, size_t width = SIZE_MAX) {
        if (text.str == nullptr) return std::string();
        std::string_view bytes(text.str);
        if (bytes.size() > 4 * width) bytes = bytes.substr(0, 4 * width);
        std::string utf8 = text.is_utf8 ? ValidUtf8(bytes) : ToUtf8(bytes, CodePageName(ItemCodePage(item)));
        return width == SIZE_MAX ? utf8 : CutUtf8(utf8, width);
    }

    // The HTML body, from the charset its message names.
    std::string HtmlText(pst_item* item, const pst_string& text) {
        if (text.str == nullptr) return std::string();
        if (item->body_charset.str != nullptr && item->body_charset.str[0] != '\0') return ToUtf8(text.str, item->body_charset.str);
        if (item->internet_cpid != 0) return ToUtf8(text.str, CodePageName(item->internet_cpid));
        return Text(item, text);
    }

    pst_file* GetFile() { return &File; }

private:
    bool WalkFolders(pst_desc_tree* folder, int depth, std::unordered_set<pst_desc_tree*>& seen,
                     const std::function<bool(pst_desc_tree*, const std::string&, int)>& visit) {
        if (depth >= kMaxPstFolderDepth) return true;
        for (pst_desc_tree* d = folder->child; d != nullptr; d = d->next) {
            if (!seen.insert(d).second) return true;
            ItemPtr item = Parse(d);
            if (!item || item->folder == nullptr) continue;
            if (!visit(d, Text(item.get(), item->file_as), depth)) return false;
            item.reset();
            if (!WalkFolders(d, depth + 1, seen, visit)) return false;
        }
        return true;
    }

    // The code page of an item's 8-bit strings: its message code page, else
    // the ANSI code page of the language of its internet code page, else the
    // store's.
    int ItemCodePage(const pst_item* item) const {
        if (item->message_codepage > 0) return item->message_codepage;
        if (int ansi = AnsiCodePage(item->internet_cpid); ansi != 0) return ansi;
        return StoreCodePage;
    }

    // The store names no code page of its own: the first item below the top
    // folder (of a few, depth first) that names one gives it; Windows-1252
    // where none does.
    int FindStoreCodePage() {
        if (File.do_read64 != 0) return kWindows1252;  // a Unicode store
        int parsed = 0;
        std::vector<pst_desc_tree*> stack = {Top->child};  // the items readers list, no others
        std::unordered_set<pst_desc_tree*> seen;
        while (!stack.empty() && parsed < kStoreCodePageItems) {
            pst_desc_tree* d = stack.back();
            stack.pop_back();
            for (; d != nullptr && parsed < kStoreCodePageItems; d = d->next) {
                if (!seen.insert(d).second) break;
                // A copy: libpst's structures are packed, their pointers unaligned.
                if (pst_desc_tree* child = d->child; child != nullptr) stack.push_back(child);
                ItemPtr item = Parse(d);
                if (!item) continue;
                ++parsed;
                if (item->message_codepage > 0) return item->message_codepage;
                if (int ansi = AnsiCodePage(item->internet_cpid); ansi != 0) return ansi;
            }
        }
        return kWindows1252;
    }

    TChildWriter& Out;
    pst_file File{};
    pst_desc_tree* Top = nullptr;
    int StoreCodePage = kWindows1252;
    bool Opened = false;
    bool Ready = false;
};

// An attachment record that holds something: libpst keeps empty records of
// attach method 0 ("no attachment").
bool IsRealAttachment(const pst_item_attach* attach) {
    return !(attach->method == 0 && attach->data.data == nullptr && attach->i_id == 0);
}

bool HasAttachments(const pst_item* item) {
    for (const pst_item_attach* attach = item->attach; attach != nullptr; attach = attach->next) {
        if (IsRealAttachment(attach)) return true;
    }
    return false;
}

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
        pst.ForEachFolder([&](pst_desc_tree*, const std::string& name, int depth) {
            out.Write(kRecordFolder, {name, NumberField(static_cast<uint64_t>(depth))});
            return true;
        });
        return true;
    });
    if (!records || node == nullptr) return;
    // Each folder goes below the last folder of the level above it.
    std::vector<TMailTreeNode*> levels = {node};
    int number = 0;
    for (const TChildRecord& record : *records) {
        if (record.Kind != kRecordFolder || record.Fields.size() != 2) continue;
        std::optional<uint64_t> depth = FieldNumber(record.Fields[1]);
        if (!depth || *depth >= levels.size()) continue;
        levels.resize(*depth + 1);
        levels.push_back(levels.back()->AddChild(record.Fields[0], number++));
    }
}

void OutlookVanix::ListMessages(TMailTreeNode* node, TMailListView* list) {
    ListedStamp.reset();
    ListedIds.clear();
    if (node == nullptr) return;
    const PstFolderKey folderKey = PstFolderKey::Of(*node);
    auto records = RunPstChild(MailboxPath, [&](TChildWriter& out) {
        PstSession pst(MailboxPath, out);
        if (!pst.IsReady()) return true;
        pst_desc_tree* folder = pst.FindFolder(folderKey.FileNode, folderKey.Number, folderKey.Name);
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
                out.Write(kRecordRow, {NumberField(d->d_id), NumberField(HasAttachments(it) ? 1 : 0),
                                       NumberField(email->sent_date != nullptr ? 1 : 0), NumberField(fileTime),
                                       pst.Text(it, it->subject, kMaxHeaderValue),
                                       pst.Text(it, email->outlook_sender_name, kNarrowColumn),
                                       CutUtf8(PstSenderAddress(pst.Text(it, email->sender_address, kNarrowColumn + 5)), kNarrowColumn),
                                       pst.Text(it, email->recip_address, kNarrowColumn)});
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
    TListedRows listed(list);
    for (auto& [id, row] : rows) {
        if (!listed.Add(std::move(row))) break;
        ids.push_back(id);
    }
    ListedStamp = StampOfMailbox(MailboxPath);
    ListedFolder = folderKey;
    ListedIds = std::move(ids);
}

void OutlookVanix::ShowMessage(Mail& mail, TMailTreeNode* node, int row) {
    ExtraText.clear();
    if (node == nullptr || row < 0) return;
    const PstFolderKey folderKey = PstFolderKey::Of(*node);
    const size_t wanted = static_cast<size_t>(row);
    const bool remembered = wanted < ListedIds.size() && ListedFolder == folderKey && ListedStamp &&
                            ListedStamp == StampOfMailbox(MailboxPath);
    const uint64_t wantedId = remembered ? ListedIds[wanted] : 0;
    auto records = RunPstChild(MailboxPath, [&](TChildWriter& out) {
        PstSession pst(MailboxPath, out);
        if (!pst.IsReady()) return true;
        pst_desc_tree* folder = pst.FindFolder(folderKey.FileNode, folderKey.Number, folderKey.Name);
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
            html = pst.HtmlText(it, email->htmlbody);
        } else if (!rtf && it->body.str != nullptr) {
            pst.Log("Plain text: ");
            plain = pst.Text(it, it->body);
        }
        out.Write(kRecordBodies, {raw, rtf ? *rtf : std::string(), html, plain});
        for (pst_item_attach* attach = it->attach; attach != nullptr; attach = attach->next) {
            if (!IsRealAttachment(attach)) continue;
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
