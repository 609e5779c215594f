// Fills a Qt text document from a read RTF document: paragraphs with their
// alignment, runs with their character formats. Text goes in as text, never
// as markup.
#pragma once

#include <QFont>

#include "foundation/rtf_reader.h"

class QTextDocument;

namespace rec {

// Replaces Document's content; Base is the font of runs that name none.
void FillTextDocument(QTextDocument& Document, const TRtfDocument& Rtf, const QFont& Base);

}  // namespace rec
