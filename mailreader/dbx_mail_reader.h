// The reader of Outlook Express DBX folders: one file is one mail folder.
#pragma once

#include <optional>
#include <vector>

#include "mailreader/mail_reader.h"

namespace rec::mail {

class OEVanix : public TroVanix {
public:
    ~OEVanix() override = default;
    // Fills the list from the file's message tree; a DbxException leaves it.
    void ListMessages(TMailTreeNode* node, TMailListView* list) override;
    // Builds the message of the row; a DbxException leaves it.
    void ShowMessage(Mail& mail, TMailTreeNode* node, int row) override;

private:
    // Message addresses of the listed rows, while the file stays unchanged.
    std::optional<TroVanixStamp> ListedStamp;
    std::vector<uint32_t> ListedAddresses;
};

}  // namespace rec::mail
