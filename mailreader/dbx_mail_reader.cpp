#include "mailreader/dbx_mail_reader.h"

#include <fstream>
#include <memory>

#include "mailreader/dbx_file.h"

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

}  // namespace

void OEVanix::ListMessages(TMailTreeNode*, TMailListView* list) {
    std::ifstream stream(MailboxPath, std::ios::binary);
    list->Clear();
    ListedStamp.reset();
    ListedAddresses.clear();
    std::unique_ptr<DbxTree> tree = ReadMessageTree(stream);
    if (!tree) return;
    std::vector<uint32_t> addresses;
    for (size_t i = 0; i < tree->GetValueCount(); ++i) {
        DbxMessageInfo info(stream, tree->GetValue(i));
        if (!info.HasIndex(DbxMessageInfo::kMessageAddress)) continue;
        TMailListRow row;
        row.Caption = info.GetString(DbxMessageInfo::kSubject);
        std::string date;
        if (info.HasIndex(DbxMessageInfo::kReceived)) date = FileTime2String(info.GetValue64(DbxMessageInfo::kReceived));
        row.SubItems = {info.GetString(DbxMessageInfo::kSenderName), info.GetString(DbxMessageInfo::kSenderAddress),
                        info.GetString(DbxMessageInfo::kReceiverAddress), date};
        list->AddRow(std::move(row));
        addresses.push_back(info.GetValue(DbxMessageInfo::kMessageAddress));
    }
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
    std::unique_ptr<DbxTree> tree = ReadMessageTree(stream);
    if (!tree) return;
    size_t listed = 0;
    for (size_t i = 0; i < tree->GetValueCount(); ++i) {
        DbxMessageInfo info(stream, tree->GetValue(i));
        if (!info.HasIndex(DbxMessageInfo::kMessageAddress)) continue;
        if (listed++ == wanted) {
            DbxMessage message(stream, info.GetValue(DbxMessageInfo::kMessageAddress));
            BuildMail(mail, message.GetText());
            return;
        }
    }
}

}  // namespace rec::mail
