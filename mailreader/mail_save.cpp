/*
 * Turns mail content into saved files or into text ready to be saved. SaveNumberedMail asks
 * SavedMailName for one candidate after another and lets exclusive creation decide which number is
 * free, so no counter is kept between calls. HtmlForSaving copies the body once, replacing charset
 * values on the way, and inserts a declaration only if that pass found none. Its tag helpers pass
 * around byte offsets, with npos meaning not found. Failed saves are logged and reported as an
 * empty path.
 */
#include "mailreader/mail_save.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>

#include "mailreader/charset_conversion.h"
#include "mailreader/html_to_rtf.h"
#include "mailreader/mail.h"
#include "mailreader/mail_log.h"
#include "platform/os/file_system.h"

namespace rec::mail {

// Three digits are a minimum, not a limit: 7 gives "Email007.rtf" and 1000 gives "Email1000.rtf".
std::string SavedMailName(int n, bool html) {
    char name[32];
    std::snprintf(name, sizeof name, html ? "Email%03d.html" : "Email%03d.rtf", n);
    return name;
}

std::string SaveNumberedMail(const std::string& folder, bool html, std::string_view bytes) {
    for (int n = 1; n <= kMaxSavedMailNumber; ++n) {
        const std::string path = folder + "/" + SavedMailName(n, html);
        // O_EXCL makes the test for a free name and the creation one step, so two saves running at
        // once cannot both take the same number.
        const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644);
        if (fd < 0) {
            // Only a taken name moves on to the next number. Another error, such as a missing
            // folder, ends the search at once.
            if (errno == EEXIST) continue;
            AddLogLine("error writing to file: " + path);
            return "";
        }
        const bool written = os::WriteAll(fd, bytes.data(), bytes.size());
        // The close runs even after a failed write, so the descriptor is released, and its result
        // counts because some file systems report write errors only here. On either failure the
        // partial file is removed.
        const bool closed = ::close(fd) == 0;
        if (written && closed) return path;
        ::unlink(path.c_str());
        AddLogLine("error writing to file: " + path);
        return "";
    }
    AddLogLine("error writing to file: " + folder + "/" + SavedMailName(kMaxSavedMailNumber, html));
    return "";
}

std::string AttachmentTargetPath(const std::string& folder, const Attachment& attachment) {
    const std::string name = attachment.GetFileName();
    if (name.empty()) return "";
    // The empty test comes first because back() must not be called on an empty string.
    return (folder.empty() || folder.back() != '/' ? folder + "/" : folder) + name;
}

namespace {

char LowerAscii(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

// Where name starts in text at or after from, compared case-insensitively.
size_t FindNoCase(std::string_view text, std::string_view name, size_t from) {
    // Adding to i instead of subtracting from text.size() avoids unsigned wraparound when name is
    // longer than text.
    for (size_t i = from; i + name.size() <= text.size(); ++i) {
        // Only the text's side is lowered, so callers must pass name in lower case.
        size_t k = 0;
        while (k < name.size() && LowerAscii(text[i + k]) == name[k]) ++k;
        if (k == name.size()) return i;
    }
    return std::string_view::npos;
}

bool IsCharsetChar(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '_' ||
           c == '.' || c == ':';
}

// The end of the tag that starts at open ("<..."), past its ">".
size_t TagEnd(std::string_view html, size_t open) {
    const size_t close = html.find('>', open);
    return close == std::string_view::npos ? html.size() : close + 1;
}

// Tag start of name ("<head") followed by a blank, "/" or ">", from from on.
size_t FindTag(std::string_view html, std::string_view name, size_t from) {
    // The check of the following character keeps "<meta" from matching "<metadata". A name that
    // ends the text still counts as a tag.
    for (size_t at = FindNoCase(html, name, from); at != std::string_view::npos; at = FindNoCase(html, name, at + 1)) {
        const size_t after = at + name.size();
        if (after >= html.size() || html[after] == '>' || html[after] == '/' || IsBlank(html[after])) return at;
    }
    return std::string_view::npos;
}

}  // namespace

std::string HtmlForSaving(std::string_view html) {
    std::string out;
    out.reserve(html.size() + 80);
    bool declared = false;
    // Input before this offset is already dealt with: copied to out, or replaced there.
    size_t copied = 0;
    for (size_t meta = FindTag(html, "<meta", 0); meta != std::string_view::npos;
         meta = FindTag(html, "<meta", TagEnd(html, meta))) {
        const size_t end = TagEnd(html, meta);
        // Cut at the tag's end but still starting at 0, so offsets found in tag are valid in html
        // too.
        const std::string_view tag = html.substr(0, end);
        for (size_t at = FindNoCase(tag, "charset", meta); at != std::string_view::npos;
             at = FindNoCase(tag, "charset", at + 7)) {
            size_t v = at + 7;
            while (v < end && IsBlank(html[v])) ++v;
            if (v >= end || html[v] != '=') continue;
            ++v;
            while (v < end && (IsBlank(html[v]) || html[v] == '"' || html[v] == '\'')) ++v;
            size_t valueEnd = v;
            while (valueEnd < end && IsCharsetChar(html[valueEnd])) ++valueEnd;
            // For <meta charset = "windows-1252">, v is 17 and valueEnd 29: bytes 0 to 16, opening
            // quote included, are copied, then "utf-8", and copying resumes at the closing quote.
            out.append(html.substr(copied, v - copied));
            out += "utf-8";
            copied = valueEnd;
            declared = true;
        }
    }
    out.append(html.substr(copied));
    if (declared) return out;
    const std::string meta = "<meta http-equiv=\"Content-Type\" content=\"text/html; charset=utf-8\">";
    // Nothing was replaced if this point is reached, so out still equals the input.
    size_t at = FindTag(out, "<head", 0);
    if (at == std::string::npos) at = FindTag(out, "<html", 0);
    const size_t insert = at == std::string::npos ? 0 : TagEnd(out, at);
    out.insert(insert, meta);
    return out;
}

std::string PlainTextToRtf(std::string_view text) {
    THtmlRichText rich;
    rich.Text.reserve(text.size());
    // Dropping '\r' leaves a single '\n' for each CRLF line end.
    for (char c : text)
        if (c != '\r') rich.Text.push_back(c);
    return RichTextToRtf(rich);
}

}  // namespace rec::mail
