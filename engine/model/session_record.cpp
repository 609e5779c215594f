/*
 * Wraps the stream string functions for session records so that a failed read or write raises
 * EReadError or EWriteError instead of returning false. Callers can thus handle one field after
 * another without testing each.
 */
#include "engine/model/session_record.h"

#include "foundation/format.h"
#include "foundation/stream_string.h"

namespace rec {

void WriteSessionWide(TStream& Stream, const std::string& Text) {
    if (!WriteWideStringToStream(Stream, Text)) throw EWriteError("session file: a text could not be written");
}

void WriteSessionString(TStream& Stream, const std::string& Text) {
    if (!WriteStringToStream(Stream, Text)) throw EWriteError("session file: a text could not be written");
}

// What names the expected field in the message. The position is taken after the failed read, so it
// may lie past the start of the text.
std::string ReadSessionWide(TStream& Stream, const char* What) {
    std::string text;
    if (!ReadWideStringFromStream(Stream, text))
        throw EReadError(Format("session file: no %s at position %d", What, Stream.Position()));
    return text;
}

std::string ReadSessionString(TStream& Stream, const char* What) {
    std::string text;
    if (!ReadStringFromStream(Stream, text))
        throw EReadError(Format("session file: no %s at position %d", What, Stream.Position()));
    return text;
}

}  // namespace rec
