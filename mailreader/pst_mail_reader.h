// The reader of Outlook PST files, through libpst: the folders below the top
// folder are the sub-folders of the file's node, nested as in the file, each
// numbered in walk order; the file's own node lists the messages of the top
// folder. Strings of ANSI stores are converted from their code page. Each operation
// does its libpst work in a child process (isolated_child.h), so a damaged
// file that libpst crashes or exits on ends as a logged failure.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "mailreader/mail_reader.h"

namespace rec::mail {

// A folder node as the reader finds it again: the file's own node, or the
// folder's number in walk order and its name.
struct PstFolderKey {
    bool FileNode = true;
    int Number = 0;
    std::string Name;
    static PstFolderKey Of(const TMailTreeNode& node) {
        return node.GetParent() == nullptr ? PstFolderKey{} : PstFolderKey{false, node.GetData(), node.GetText()};
    }
    bool operator==(const PstFolderKey&) const = default;
};

class OutlookVanix : public TroVanix {
public:
    ~OutlookVanix() override = default;
    void AddFolders(TMailTreeNode* node) override;
    void ListMessages(TMailTreeNode* node, TMailListView* list) override;
    void ShowMessage(Mail& mail, TMailTreeNode* node, int row) override;

private:
    // Descriptor ids of the rows of the last listed folder, while the file
    // stays unchanged.
    std::optional<TroVanixStamp> ListedStamp;
    PstFolderKey ListedFolder;
    std::vector<uint64_t> ListedIds;
};

// A sender address as listed: "SMTP:" and more removed and lower-cased.
std::string PstSenderAddress(const std::string& address);

// The RTF text of a compressed RTF body: an uncompressed ("MELA") body as it
// stands, a compressed ("LZFu") one through libpst; nothing when the body is
// damaged or declares a size its compressed data cannot produce.
std::optional<std::string> DecompressRtf(const char* data, size_t size);

}  // namespace rec::mail
