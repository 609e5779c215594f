// list_mail CLIENT FILE: lists every folder and message of a mailbox through
// the mail readers, one line per message (folder path, date, sender, subject,
// attachments, size of the shown body, tab-separated), then a summary line
// (peak_rss_mb: this process or its largest child, whichever is higher).
#include <sys/resource.h>

#include <algorithm>
#include <charconv>
#include <chrono>
#include <cstdio>
#include <exception>
#include <string>
#include <vector>

#include "mailreader/dbx_file.h"
#include "mailreader/mail_command_line.h"
#include "mailreader/mail_log.h"
#include "mailreader/mail_reader.h"

namespace {

using namespace rec::mail;

void Write(std::FILE* out, const std::string& text) { std::fwrite(text.data(), 1, text.size(), out); }

std::string Number(double value, int decimals) {
    char buffer[64];
    auto [end, ec] = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::fixed, decimals);
    return ec == std::errc() ? std::string(buffer, end) : std::string("0");
}

// One line per message: tabs and line breaks inside a field become blanks.
std::string Field(std::string text) {
    for (char& c : text) {
        if (c == '\t' || c == '\r' || c == '\n') c = ' ';
    }
    return text;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 3) {
        Write(stderr, "usage: list_mail CLIENT FILE  (CLIENT: 0 DBX, 1 PST, 2 mbox, 4 Becky, 5 EML)\n");
        return 2;
    }
    int client = -1;
    std::string clientText = argv[1];
    auto [ptr, ec] = std::from_chars(clientText.data(), clientText.data() + clientText.size(), client);
    std::unique_ptr<TroVanix> reader;
    if (ec == std::errc() && ptr == clientText.data() + clientText.size()) reader = CreateMailReader(client);
    if (!reader) {
        Write(stderr, "list_mail: unknown client type " + clientText + "\n");
        return 2;
    }
    const std::string path = argv[2];
    SetActivityLogHandler([](const std::string& line) { Write(stderr, "log: " + Field(line) + "\n"); });

    const auto start = std::chrono::steady_clock::now();
    uint64_t messages = 0;
    int status = 0;
    std::string out;
    try {
        TMemoryTreeNode root(FileNameOf(path), 0);
        reader->Open(path);
        reader->AddFolders(&root);
        // Every node of the folder tree, depth first, with its path.
        std::vector<std::pair<std::string, TMemoryTreeNode*>> folders;
        std::vector<std::pair<std::string, TMemoryTreeNode*>> stack = {{root.Text, &root}};
        while (!stack.empty()) {
            auto [nodePath, node] = stack.back();
            stack.pop_back();
            folders.emplace_back(nodePath, node);
            for (auto it = node->Children.rbegin(); it != node->Children.rend(); ++it) {
                stack.emplace_back(nodePath + "/" + (*it)->Text, it->get());
            }
        }
        for (auto& [folderPath, node] : folders) {
            TMemoryListView list;
            reader->ListMessages(node, &list);
            for (size_t i = 0; i < list.Rows.size(); ++i) {
                const TMailListRow& row = list.Rows[i];
                auto column = [&](size_t n) { return n < row.SubItems.size() ? row.SubItems[n] : std::string(); };
                Mail mail;
                reader->ShowMessage(mail, node, static_cast<int>(i));
                const std::string& body =
                    !mail.RtfBody.empty() ? mail.RtfBody : !mail.PlainBody.empty() ? mail.PlainBody : mail.HtmlBody;
                std::string sender = column(0).empty() ? column(1) : column(0);
                out += Field(folderPath) + "\t" + Field(column(3)) + "\t" + Field(sender) + "\t" + Field(row.Caption) +
                       "\t" + std::to_string(mail.Attachments.size()) + "\t" + std::to_string(body.size()) + "\n";
                ++messages;
                if (out.size() > (1 << 16)) {
                    Write(stdout, out);
                    out.clear();
                }
            }
        }
    } catch (const DbxException& e) {
        Write(stderr, std::string("list_mail: ") + e.what() + "\n");
        status = 1;
    } catch (const std::exception& e) {
        Write(stderr, std::string("list_mail: ") + e.what() + "\n");
        status = 1;
    }
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    // The peak of this process or of the largest child it waited for (the PST
    // reader's libpst child), whichever is higher.
    struct rusage self {};
    struct rusage children {};
    getrusage(RUSAGE_SELF, &self);
    getrusage(RUSAGE_CHILDREN, &children);
    const double peakMb = static_cast<double>(std::max(self.ru_maxrss, children.ru_maxrss)) / 1024.0;
    out += "messages=" + std::to_string(messages) + " seconds=" + Number(seconds, 3) +
           " messages_per_second=" + Number(seconds > 0 ? static_cast<double>(messages) / seconds : 0.0, 1) +
           " peak_rss_mb=" + Number(peakMb, 1) + "\n";
    Write(stdout, out);
    return status;
}
