// The message being shown, with its attachments.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace rec::mail {

// Windows character-set codes of the bodies. Every text of a Mail is UTF-8;
// the code only tells the writing system to show it with (128: Japanese, the
// body came in ISO-2022-JP).
inline constexpr uint8_t kDefaultCharset = 1;
inline constexpr uint8_t kShiftJisCharset = 128;

class Attachment {
public:
    Attachment(std::string name, std::string data) : Data(std::move(data)), Name(std::move(name)) {}

    size_t Length() const { return Data.size(); }
    // Name (UTF-8) reduced to one safe file-name component (no folder or
    // drive part).
    std::string GetFileName() const;
    // Writes the data to path (created or truncated); logs and returns false on failure.
    bool SaveTo(const std::string& path) const;
    // Writes the data into the run's private temporary folder under its file
    // name and opens it with the desktop's default program.
    bool OpenWithShell() const;

    std::string Data;
    std::string Name;
};

using AttachmentList = std::vector<std::unique_ptr<Attachment>>;

struct Mail {
    // Writes HtmlBody to path (UTF-8, declared so: HtmlForSaving); logs and
    // returns false on failure.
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

// Writes bytes to path, binary, created or truncated (never through a
// symbolic link at path); logs "error writing to
// file: " and the path when that fails.
bool WriteMailFile(const std::string& path, const std::string& bytes);

}  // namespace rec::mail
