// Opens the input as a mail store, lists its folders and messages and shows
// each message. An input that begins as a PST file ("!BDN") is read whole as
// one, its libpst work done in the reader's child processes as the program
// does it; otherwise the first byte picks DBX, mbox, Becky or EML. A damaged
// DBX file may end with a DbxException; nothing else may escape.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <unistd.h>
#include <vector>

#include "mailreader/dbx_file.h"
#include "mailreader/mail.h"
#include "mailreader/mail_reader.h"
#include "mailreader/mail_views.h"

using namespace rec::mail;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* Data, size_t Size) {
    if (Size < 1) return 0;
    static const int kClients[] = {0, 2, 4, 5};
    const bool pst = Size >= 4 && std::memcmp(Data, "!BDN", 4) == 0;
    const int client = pst ? kClientOutlook : kClients[Data[0] % 4];
    const size_t skip = pst ? 0 : 1;
    static const std::string path = "/tmp/fuzz_mail_store." + std::to_string(::getpid());
    if (FILE* f = std::fopen(path.c_str(), "wb")) {
        std::fwrite(Data + skip, 1, Size - skip, f);
        std::fclose(f);
    }
    auto reader = CreateMailReader(client);
    if (!reader) return 0;
    try {
        TMemoryTreeNode root("store", 0);
        reader->Open(path);
        reader->AddFolders(&root);
        std::vector<TMemoryTreeNode*> folders = {&root};
        for (auto& child : root.Children) folders.push_back(child.get());
        for (TMemoryTreeNode* node : folders) {
            TMemoryListView list;
            reader->ListMessages(node, &list);
            for (size_t i = 0; i < list.Rows.size() && i < 64; ++i) {
                Mail mail;
                reader->ShowMessage(mail, node, static_cast<int>(i));
            }
        }
    } catch (const DbxException&) {
    }
    return 0;
}
