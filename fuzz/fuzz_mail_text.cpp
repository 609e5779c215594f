// The mail reader's small text parsers over untrusted bytes: an RTF body
// turned into text, and a language file decoded and read as ini lines.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "mailreader/lang_files.h"
#include "mailreader/rtf_text.h"

using namespace rec::mail;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* Data, size_t Size) {
    const std::string_view bytes(reinterpret_cast<const char*>(Data), Size);
    (void)RtfToText(bytes);
    TLanguage language;
    language.LoadText(DecodeLanguageFile(bytes, Size % 2 ? "ja" : "en"));
    (void)language.Translate("MainForm", "ButtonBack");
    return 0;
}
