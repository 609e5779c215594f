// The message being shown, with its attachments.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace rec::mail {

// Windows character-set codes of the bodies.
inline constexpr uint8_t kDefaultCharset = 1;
inline constexpr uint8_t kShiftJisCharset = 128;

class Attachment {
public:
    // fileSystemName: the name in UTF-8 where Name, as shown, is in another
    // charset; "" when Name serves for both.
    Attachment(std::string name, std::string data, std::string fileSystemName = {})
        : Data(std::move(data)), Name(std::move(name)), FileSystemName(std::move(fileSystemName)) {}

    size_t Length() const { return Data.size(); }
    // The UTF-8 name (or Name) reduced to one safe file-name component (no
    // folder or drive part).
    std::string GetFileName() const;
    // Writes the data to path (created or truncated); logs and returns false on failure.
    bool SaveTo(const std::string& path) const;
    // Writes the data into the run's private temporary folder under its file
    // name and opens it with the desktop's default program.
    bool OpenWithShell() const;

    std::string Data;
    std::string Name;
    std::string FileSystemName;

private:
    const std::string& FileNameSource() const { return FileSystemName.empty() ? Name : FileSystemName; }
};

using AttachmentList = std::vector<std::unique_ptr<Attachment>>;

struct Mail {
    // Writes HtmlBody to path; logs and returns false on failure.
    bool SaveHtml(const std::string& path) const;

    AttachmentList Attachments;
    std::string HeaderHtml;
    std::string RawText;
    std::string HtmlBody;
    std::string PlainBody;
    std::string RtfBody;
    uint8_t HtmlCharset = kDefaultCharset;
    uint8_t PlainCharset = kDefaultCharset;
    uint8_t RtfCharset = kDefaultCharset;
};

// Writes bytes to path, binary, created or truncated; logs "error writing to
// file: " and the path when that fails.
bool WriteMailFile(const std::string& path, const std::string& bytes);

}  // namespace rec::mail
