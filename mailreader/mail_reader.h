// Base of the mail-store readers and the factory by mail client type.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "mailreader/mail.h"
#include "mailreader/mail_views.h"

namespace rec::mail {

// Mail client types.
enum MailClientType : int {
    kClientOutlookExpress = 0,
    kClientOutlook = 1,
    kClientEudora = 2,
    kClientNetscape = 3,
    kClientBecky = 4,
    kClientLiveMail = 5,
};

// Longest decoded header value kept for a list column.
inline constexpr size_t kMaxHeaderValue = 2047;
// Most rows one listing adds.
inline constexpr size_t kMaxListedMessages = 1000000;

// Adds the rows of one listing to a list view, at most kMaxListedMessages; the
// first row beyond them is logged and refused.
class TListedRows {
public:
    explicit TListedRows(TMailListView* list) : List(list) {}
    bool Add(TMailListRow row);
    size_t Count() const { return Added; }

private:
    TMailListView* List;
    size_t Added = 0;
    bool Full = false;
};

// Identity of a mailbox file: a list scan may remember where its rows start,
// and ShowMessage uses that only while the file is unchanged.
struct TroVanixStamp {
    std::string Path;
    uint64_t Size = 0;
    int64_t ModifiedNs = 0;
    bool operator==(const TroVanixStamp&) const = default;
};
std::optional<TroVanixStamp> StampOfMailbox(const std::string& path);

class TroVanix {
public:
    // Decodes a header value in place into UTF-8 (every encoded word from its
    // charset), at most kMaxHeaderValue bytes.
    virtual void DecodeHeaderField(const std::string& fieldName, std::string& value);
    virtual ~TroVanix() = default;
    // Remembers the mailbox path; no file access.
    virtual void Open(const std::string& path) { MailboxPath = path; }
    // Adds the mailbox's sub-folders under node; the base adds none.
    virtual void AddFolders(TMailTreeNode* node);
    // Adds one row per message of the folder.
    virtual void ListMessages(TMailTreeNode* node, TMailListView* list) = 0;
    // Fills mail with the message of that list row.
    virtual void ShowMessage(Mail& mail, TMailTreeNode* node, int row) = 0;
    virtual std::string GetExtraText() const { return ExtraText; }
    // Fills mail from raw RFC 822/MIME text: header table and bodies in UTF-8,
    // attachments (leaves with an attachment disposition or a file name,
    // named leaves that are no text, and attached messages) with their decoded
    // bytes. linesEndInLf: the text's "\r\n" line ends were "\n" in the file,
    // so attachments sent as they are (7bit, 8bit, binary) or quoted-printable
    // get "\n" back.
    virtual void BuildMail(Mail& mail, const std::string& rawText, bool linesEndInLf = false);

    std::string MailboxPath;
    std::string ExtraText;

};

// The reader of a client type; nothing for a type outside 0 to 5.
std::unique_ptr<TroVanix> CreateMailReader(int clientType);

}  // namespace rec::mail
