// Readers of the text mail stores: mbox files (Eudora and Netscape/Mozilla),
// Becky mailboxes and single-message EML files.
#pragma once

#include <optional>
#include <vector>

#include "mailreader/mail_reader.h"

namespace rec::mail {

// Where the rows of the last list scan start in the file, kept while the file
// stays unchanged so that showing row n need not count from the start.
struct TextRowIndex {
    std::optional<TroVanixStamp> Stamp;
    std::vector<uint64_t> Offsets;
};

class NetscapeVanix : public TroVanix {
public:
    ~NetscapeVanix() override = default;
    void ListMessages(TMailTreeNode* node, TMailListView* list) override;
    void ShowMessage(Mail& mail, TMailTreeNode* node, int row) override;

private:
    TextRowIndex Rows;
};

class BeckyVanix : public TroVanix {
public:
    ~BeckyVanix() override = default;
    void ListMessages(TMailTreeNode* node, TMailListView* list) override;
    void ShowMessage(Mail& mail, TMailTreeNode* node, int row) override;

private:
    TextRowIndex Rows;
};

class LiveMailVanix : public TroVanix {
public:
    ~LiveMailVanix() override = default;
    void ListMessages(TMailTreeNode* node, TMailListView* list) override;
    void ShowMessage(Mail& mail, TMailTreeNode* node, int row) override;
};

}  // namespace rec::mail
