// The mail reader's small text parsers over untrusted bytes: an RTF body
// read as the mail window reads it (the shared RTF reader, then its text),
// and a language file decoded and read as ini lines.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "foundation/rtf_reader.h"
#include "mailreader/lang_files.h"

using namespace rec::mail;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* Data, size_t Size) {
    const std::string_view bytes(reinterpret_cast<const char*>(Data), Size);
    (void)rec::ReadRtf(bytes).PlainText();
    TLanguage language;
    language.LoadText(DecodeLanguageFile(bytes, Size % 2 ? "ja" : "en"));
    (void)language.Translate("MainForm", "ButtonBack");
    return 0;
}
