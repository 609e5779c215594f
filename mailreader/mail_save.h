// Files the mail window writes: a shown mail saved under the next free
// number, an attachment saved into a chosen folder, and the text of the
// "Text" page as an RTF document.
#pragma once

#include <string>
#include <string_view>

namespace rec::mail {

class Attachment;

// Highest number tried for "Email%03d".
inline constexpr int kMaxSavedMailNumber = 99999;

// The name of saved mail n: "Email%03d.html" or "Email%03d.rtf".
std::string SavedMailName(int n, bool html);

// Writes bytes as folder/SavedMailName(n, html) for the first n from 1 that
// names no file yet (created exclusively, never through a link). Returns the
// path, or "" (logged) when nothing could be written.
std::string SaveNumberedMail(const std::string& folder, bool html, std::string_view bytes);

// The path an attachment is saved to in folder: folder, "/" and its cleaned
// file name; "" when the name leaves no usable file name.
std::string AttachmentTargetPath(const std::string& folder, const Attachment& attachment);

// A UTF-8 HTML body as it is saved: every charset its meta tags declare
// becomes "utf-8"; a document that declares none gets a meta tag saying so
// (after its <head> tag, else its <html> tag, else at its start).
std::string HtmlForSaving(std::string_view html);

// Plain UTF-8 text as an RTF document (lines become paragraphs).
std::string PlainTextToRtf(std::string_view text);

}  // namespace rec::mail
