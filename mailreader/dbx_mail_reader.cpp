#include "mailreader/dbx_mail_reader.h"

#include <fstream>
#include <functional>
#include <memory>
#include <unordered_set>

#include "mailreader/charset_conversion.h"
#include "mailreader/dbx_file.h"
#include "mailreader/mail_log.h"

namespace rec::mail {

namespace {

// The message tree of the file; nothing when the header has no tree.
std::unique_ptr<DbxTree> ReadMessageTree(std::istream& stream) {
    DbxFileHeader header(stream);
    const uint32_t root = header.GetValue(DbxFileHeader::kTreeRoot);
    const uint32_t entries = header.GetValue(DbxFileHeader::kTreeEntries);
    if (root == 0 || entries == 0) return nullptr;
    return std::make_unique<DbxTree>(stream, root, entries);
}

// Calls visit(info, message address) for each listed message of the tree in
// order, until it returns false. Each info object and each message is listed
// once: a tree value repeating an object or an address already listed is
// skipped (and logged once). Info objects must not overlap: their bodies
// together cannot be larger than the file.
void ForEachListedMessage(std::istream& stream, const std::function<bool(const DbxMessageInfo&, uint32_t)>& visit) {
    std::unique_ptr<DbxTree> tree = ReadMessageTree(stream);
    if (!tree) return;
    const uint64_t fileSize = StreamSizeOf(stream);
    std::unordered_set<uint32_t> infos;
    std::unordered_set<uint32_t> addresses;
    uint64_t infoBytes = 0;
    size_t repeated = 0;
    for (size_t i = 0; i < tree->GetValueCount(); ++i) {
        if (!infos.insert(tree->GetValue(i)).second) {
            ++repeated;
            continue;
        }
        DbxMessageInfo info(stream, tree->GetValue(i));
        infoBytes += info.GetBodyLength();
        if (infoBytes > fileSize) throw DbxException("Indexed info objects overlap !");
        if (!info.HasIndex(DbxMessageInfo::kMessageAddress)) continue;
        const uint32_t address = info.GetValue(DbxMessageInfo::kMessageAddress);
        if (!addresses.insert(address).second) {
            ++repeated;
            continue;
        }
        if (!visit(info, address)) break;
    }
    if (repeated > 0) AddLogLine(std::to_string(repeated) + " tree values repeat a listed message; it is listed once");
}

// A string of an info object for a column: UTF-8 as it stands, other text
// taken as Windows-1252, at most width bytes.
std::string ColumnText(const DbxMessageInfo& info, size_t index, size_t width) {
    std::string text = info.GetString(index);
    if (text.size() > 4 * width) text.resize(4 * width);
    return CutUtf8(IsValidUtf8(text) ? text : ToUtf8(text, "windows-1252"), width);
}

// Width of the sender, address and recipient columns.
constexpr size_t kNarrowColumn = 199;

}  // namespace

void OEVanix::ListMessages(TMailTreeNode*, TMailListView* list) {
    std::ifstream stream(MailboxPath, std::ios::binary);
    list->Clear();
    ListedStamp.reset();
    ListedAddresses.clear();
    std::vector<uint32_t> addresses;
    TListedRows rows(list);
    ForEachListedMessage(stream, [&](const DbxMessageInfo& info, uint32_t address) {
        TMailListRow row;
        row.Caption = ColumnText(info, DbxMessageInfo::kSubject, kMaxHeaderValue);
        std::string date;
        if (info.HasIndex(DbxMessageInfo::kReceived)) date = FileTime2String(info.GetValue64(DbxMessageInfo::kReceived));
        row.SubItems = {ColumnText(info, DbxMessageInfo::kSenderName, kNarrowColumn),
                        ColumnText(info, DbxMessageInfo::kSenderAddress, kNarrowColumn),
                        ColumnText(info, DbxMessageInfo::kReceiverAddress, kNarrowColumn), date};
        if (!rows.Add(std::move(row))) return false;
        addresses.push_back(address);
        return true;
    });
    ListedStamp = StampOfMailbox(MailboxPath);
    ListedAddresses = std::move(addresses);
}

void OEVanix::ShowMessage(Mail& mail, TMailTreeNode*, int row) {
    ExtraText.clear();
    std::ifstream stream(MailboxPath, std::ios::binary);
    if (row < 0) return;
    const size_t wanted = static_cast<size_t>(row);
    if (wanted < ListedAddresses.size() && ListedStamp && ListedStamp == StampOfMailbox(MailboxPath)) {
        DbxMessage message(stream, ListedAddresses[wanted]);
        BuildMail(mail, message.GetText());
        return;
    }
    size_t listed = 0;
    ForEachListedMessage(stream, [&](const DbxMessageInfo&, uint32_t address) {
        if (listed++ != wanted) return true;
        DbxMessage message(stream, address);
        BuildMail(mail, message.GetText());
        return false;
    });
}

}  // namespace rec::mail
