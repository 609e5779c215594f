/*
 * Shows one file from a stream in a modal dialog, on one of several stacked pages. View chooses by
 * the upper-cased extension and tries picture, converted document, HTML and RTF or text in that
 * order; a step that does not apply or fails hands on to the next, and the hex dump takes what is
 * left. A page is filled first and then given to ShowPage, which runs the dialog. The widgets and
 * FPicture are shared by successive views, so Reset clears them at the start of each. The steps
 * also share the stream's position, so the code that reads it whole rewinds it first.
 */
#include "app/views/viewer_dialog.h"

#include <fcntl.h>
#include <unistd.h>

#include <QApplication>
#include <QEvent>
#include <QKeyEvent>
#include <QLabel>
#include <QPixmap>
#include <QScreen>
#include <QScrollArea>
#include <QStackedWidget>
#include <QTextCursor>
#include <QTextEdit>
#include <QVBoxLayout>

#include <bit>
#include <cctype>
#include <vector>

#include "app/viewer_core/hyper_parse.h"
#include "app/viewer_core/picture_decoder.h"
#include "app/viewer_core/text_converters.h"
#include "app/views/hex_dump.h"
#include "foundation/debug_box.h"
#include "foundation/file_helpers.h"
#include "foundation/format.h"
#include "foundation/message_box.h"
#include "foundation/path_helpers.h"
#include "foundation/rtf_reader.h"
#include "foundation/text_encoding.h"
#include "foundation/translation.h"
#include "platform/ui/plain_text.h"
#include "richtext/rtf_text_document.h"
#include "platform/ui/ui_seam.h"

namespace rec {

namespace {

const void* Here() { return __builtin_return_address(0); }

// The stream from its start, at most kMaxWholeStreamBytes of it.
// R, G, B, A bytes as QImage's 32-bit premultiplied ARGB words, in place.
void RgbaToPremultipliedArgb32(std::vector<uint8_t>& Pixels) {
    // Whole pixels only: one to three bytes left over at the end are not touched.
    for (size_t i = 0; i + 4 <= Pixels.size(); i += 4) {
        uint8_t* p = &Pixels[i];
        const unsigned a = p[3];
        // Adding 127 rounds to the nearest value: C = 200 with a = 128 gives (25600 + 127) / 255 =
        // 100. An opaque pixel keeps its bytes, and a fully transparent one becomes 0.
        const auto pm = [a](unsigned C) { return uint8_t(a == 255 ? C : (C * a + 127) / 255); };
        // All three colours are read before any byte is written, since the result goes over the
        // same four bytes.
        const uint8_t r = pm(p[0]), g = pm(p[1]), b = pm(p[2]);
        if constexpr (std::endian::native == std::endian::little) {
            p[0] = b, p[1] = g, p[2] = r, p[3] = uint8_t(a);
        } else {
            p[0] = uint8_t(a), p[1] = r, p[2] = g, p[3] = b;
        }
    }
}

std::string ReadWhole(TStream& Stream) {
    Stream.SetPosition(0);
    // A negative size counts as 0, and a larger stream is cut at the limit, which also bounds the
    // allocation.
    const int64_t size = std::clamp<int64_t>(Stream.Size(), 0, kMaxWholeStreamBytes);
    std::string bytes(size_t(size), '\0');
    int64_t got = 0;
    // Read may deliver less than asked for, so it is repeated until the buffer is full or nothing
    // more comes.
    while (got < size) {
        const int64_t n = Stream.Read(bytes.data() + got, size - got);
        if (n <= 0) break;
        got += n;
    }
    // A stream that ended early leaves no padding of zero bytes behind.
    bytes.resize(size_t(got));
    Stream.SetPosition(0);
    return bytes;
}

// A file's bytes as the text view shows them: zero bytes as blanks, so that
// binary data and text with NUL bytes load completely.
QString TextOf(std::string Bytes) {
    std::string utf8;
    // UTF-16 text is recognised by its byte order mark, which is dropped. Its zero bytes must stay
    // until it is converted: "A" is 41 00, and a blank in place of the zero would make it the
    // character U+2041.
    if (Bytes.starts_with("\xFF\xFE")) {
        utf8 = Utf16LeToUtf8(std::string_view(Bytes).substr(2));
    } else {
        for (char& c : Bytes)
            if (c == '\0') c = ' ';
        utf8 = TextFileToUtf8(Bytes);
    }
    QString text = QString::fromUtf8(utf8.data(), qsizetype(utf8.size()));
    // Catches the NUL characters that UTF-16 text still holds after conversion.
    text.replace(QChar(u'\0'), QChar(u' '));
    return text;
}

// The temporary copy of one step: removed when the step ends, however it ends.
struct TTempCopy {
    // The file this object has to remove; an empty name means there is none. View empties it to
    // pass the duty on.
    std::string Name;
    explicit TTempCopy(std::string N) : Name(std::move(N)) {}
    ~TTempCopy() {
        if (!Name.empty()) RemoveFileW(Name);
    }
    // A copy would remove the same file a second time, perhaps while the other still needs it.
    TTempCopy(const TTempCopy&) = delete;
    TTempCopy& operator=(const TTempCopy&) = delete;
};

std::string Translated(const char* Pattern, const std::string& Arg) {
    return FormatUntrusted(TranslateText(Pattern), Pattern, Arg);
}

}  // namespace

TViewerDialog::TViewerDialog(QWidget* Parent) : QDialog(Parent) {
    setObjectName("ViewerDialog");
    resize(680, 499);
    auto* layout = new QVBoxLayout(this);
    ElFormCaption1 = ui::NewPlainLabel(this, "ElFormCaption1");
    layout->addWidget(ElFormCaption1);
    Notebook1 = new QStackedWidget(this);
    Notebook1->setObjectName("Notebook1");
    layout->addWidget(Notebook1, 1);

    FTextPage = new QWidget(Notebook1);
    FTextPage->setObjectName("text");
    RichEdit1 = new QTextEdit(FTextPage);
    RichEdit1->setObjectName("RichEdit1");
    RichEdit1->setReadOnly(true);
    // Pasted text only would be plain; LoadRtf still formats the document directly.
    RichEdit1->setAcceptRichText(false);
    (new QVBoxLayout(FTextPage))->addWidget(RichEdit1);

    FHexPage = new QWidget(Notebook1);
    FHexPage->setObjectName("hex");
    HexDump1 = new THexDump(FHexPage);
    HexDump1->setObjectName("HexDump1");
    HexDump1->SetBorder(THexBorder::bsSingle);
    (new QVBoxLayout(FHexPage))->addWidget(HexDump1);

    FImagePage = new QWidget(Notebook1);
    FImagePage->setObjectName("image");
    ScrollBox1 = new QScrollArea(FImagePage);
    ScrollBox1->setObjectName("ScrollBox1");
    ScrollBox1->setAlignment(Qt::AlignCenter);
    Image1 = new QLabel;
    Image1->setObjectName("Image1");
    Image1->setAlignment(Qt::AlignCenter);
    // Both filters lead to eventFilter: the label for clicks, the viewport for changes of size.
    Image1->installEventFilter(this);
    ScrollBox1->viewport()->installEventFilter(this);
    // The scroll area becomes the label's owner here, which is why the label was created without a
    // parent.
    ScrollBox1->setWidget(Image1);
    (new QVBoxLayout(FImagePage))->addWidget(ScrollBox1);

    FMediaPage = new QWidget(Notebook1);
    FMediaPage->setObjectName("media");
    for (QWidget* page : {FTextPage, FHexPage, FImagePage, FMediaPage}) Notebook1->addWidget(page);
}

// The hex view is a child and is destroyed only later, by the base class. It lets go of the
// caller's stream first.
TViewerDialog::~TViewerDialog() { HexDump1->SetStream(nullptr); }

std::string TViewerDialog::CurrentPage() const { return Notebook1->currentWidget()->objectName().toStdString(); }

std::string TViewerDialog::Title() const { return windowTitle().toStdString(); }

void TViewerDialog::SetTitle(const char* Pattern, const std::string& FileName) {
    const QString title = QString::fromStdString(Translated(Pattern, FileName));
    setWindowTitle(title);
    ElFormCaption1->setText(title);
}

// Each view starts from empty pages: nothing of the previous file stays.
void TViewerDialog::Reset(TStream* Stream) {
    // The hex view stays disabled until ViewAsHex has given it a stream.
    HexDump1->setEnabled(false);
    HexDump1->SetStream(Stream);
    RichEdit1->clear();
    // A null picture also makes eventFilter ignore changes of size while another page is shown.
    FPicture = QImage();
    Image1->clear();
}

void TViewerDialog::ShowPage(QWidget* Page) {
    // The page is chosen before the dialog runs, because showEvent gives the focus according to
    // the current page.
    Notebook1->setCurrentWidget(Page);
    ui::Ui().RunModal(*this);
}

void TViewerDialog::SetTextFont() {
    QFont font("Courier");
    // Where no Courier is installed, the hint makes Qt look for another typewriter face.
    font.setStyleHint(QFont::TypeWriter);
    font.setPixelSize(11);
    RichEdit1->setFont(font);
    RichEdit1->document()->setDefaultFont(font);
    RichEdit1->setTextColor(palette().color(QPalette::WindowText));
}

void TViewerDialog::LoadPlainText(TStream& Stream) {
    RichEdit1->setPlainText(TextOf(ReadWhole(Stream)));
    // The wrap mode is judged from the document's text, so this comes after loading.
    FitWrapMode();
    RichEdit1->moveCursor(QTextCursor::Start);
}

void TViewerDialog::LoadRtf(const std::string& Rtf) {
    // The widget's current font is passed along, so a caller that wants the typewriter font calls
    // SetTextFont before this.
    FillTextDocument(*RichEdit1->document(), ReadRtf(Rtf), RichEdit1->font());
    FitWrapMode();
    RichEdit1->moveCursor(QTextCursor::Start);
}

void TViewerDialog::FitWrapMode() {
    // Qt lays out a word longer than a line in time that grows with the square
    // of its length when it prefers word boundaries (a file of 500,000
    // entities without a blank took minutes): a text with such a word is
    // wrapped anywhere, every other one at word boundaries.
    static constexpr int kLongestWord = 1000;
    const QString text = RichEdit1->document()->toPlainText();
    int run = 0;
    bool longWord = false;
    for (const QChar c : text) {
        // Counts characters since the last white space; line ends count as white space too. A word
        // of 1000 characters keeps word wrap, and the 1001st switches to wrapping anywhere.
        run = c.isSpace() ? 0 : run + 1;
        if (run > kLongestWord) {
            longWord = true;
            break;
        }
    }
    RichEdit1->setWordWrapMode(longWord ? QTextOption::WrapAnywhere : QTextOption::WrapAtWordBoundaryOrAnywhere);
}

bool TViewerDialog::ViewAsText(TStream& Stream, const std::string& FileName) {
    DebugLogF(1, "Viewing file as text: %s, size: %d", FileName, Stream.Size());
    // When View ends here, this replaces the "View as file" title it had set.
    SetTitle("View as text: %s", FileName);
    Reset(nullptr);
    SetTextFont();
    LoadPlainText(Stream);
    ShowPage(FTextPage);
    return true;
}

bool TViewerDialog::ViewAsHex(TStream& Stream, const std::string& FileName) {
    DebugLogF(1, "Viewing file as hex: %s, size: %d", FileName, Stream.Size());
    Reset(nullptr);
    SetTitle("View as hex: %s", FileName);
    // This comes after Reset, which detaches the stream and disables the view.
    HexDump1->SetStream(&Stream);
    HexDump1->setEnabled(true);
    ShowPage(FHexPage);
    // The stream belongs to the caller and may be gone after the return, so the hex view must not
    // keep it.
    HexDump1->SetStream(nullptr);
    return true;
}

std::string TViewerDialog::TempExtension(const std::string& FileName) {
    std::string ext;
    // The leading dot is no letter or digit, so it drops out here and is put back at the end.
    // "a.d$o c" gives ".DOC", and at most 16 characters are kept. The cast matters because isalnum
    // and toupper are undefined for negative values.
    for (char c : ExtractFileExtW(FileName))
        if (std::isalnum(uint8_t(c)) && ext.size() < 16) ext += char(std::toupper(uint8_t(c)));
    return ext.empty() ? ext : "." + ext;
}

bool TViewerDialog::ConfirmTempFile(const std::string& TempName) {
    // Without a name there is no file to fill, so the step is declined without a question.
    if (TempName.empty()) return false;
    const std::string text = Translated(
        "In order to view the selected file a temporary file must be created\nand any lost or deleted data on the "
        "system drive (%s) may be overwritten!\n\nAre you sure to proceed?",
        ExtractFilePathW(TempName));
    // Any answer other than Yes counts as a refusal.
    return ui::Ui().MessageBox(text, TranslateText("&Info"), MB_YESNO | MB_ICONWARNING, ui::TMsgDlgType::mtWarning) ==
           IDYES;
}

bool TViewerDialog::writeStreamToDiskFile(TStream& Stream, const std::string& FileName) {
    // There is no O_CREAT, so a missing file makes the open fail. O_TRUNC drops earlier content,
    // and O_NOFOLLOW refuses a symbolic link as the last part of the path.
    const int fd = ::open(FileName.c_str(), O_WRONLY | O_TRUNC | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) {
        DebugLogF(1, "TViewerDialog.View - writeStreamToDiskFile: Error creating temporary file %s", FileName);
        return false;
    }
    Stream.SetPosition(0);
    std::vector<char> buffer(1 << 20);
    bool ok = true;
    for (;;) {
        const int64_t n = Stream.Read(buffer.data(), int64_t(buffer.size()));
        if (n <= 0) break;
        int64_t done = 0;
        // write may take less than it is given: if it takes 4096 of 1048576 bytes, the next call
        // starts at 4096 and offers the other 1044480.
        while (done < n) {
            const ssize_t w = ::write(fd, buffer.data() + done, size_t(n - done));
            if (w <= 0) {
                ok = false;
                break;
            }
            done += w;
        }
        if (!ok) break;
    }
    ::close(fd);
    Stream.SetPosition(0);
    return ok;
}

bool TViewerDialog::TryPicture(TStream& Stream) {
    TDecodedPicture pic;
    {
        // The inner block frees the encoded bytes as soon as they are decoded, before the dialog
        // runs.
        const std::string bytes = ReadWhole(Stream);
        pic = DecodePicture(std::span(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size()));
    }
    // The test is for pixels, not for an error, so a cut picture with some decoded rows is still
    // shown. Returning false sends View on to its next step.
    if (!pic.HasPixels()) {
        DebugLogF(1, "TViewerDialog.View - ImageEn.: EXCEPTION occured %s at address: %p",
                  pic.Message.empty() ? std::string("no picture") : pic.Message, Here());
        return false;
    }
    // The picture takes the decoded pixels over, turned in place into the
    // format Qt scales and paints without converting: one decoded copy.
    auto* pixels = new std::vector<uint8_t>(std::move(pic.Rgba));
    RgbaToPremultipliedArgb32(*pixels);
    // QImage uses the vector's memory without copying it, and the cleanup function deletes the
    // vector when the last image sharing it goes. A row takes Width * 4 bytes, so 6000 pixels need
    // 24000.
    FPicture = QImage(
        pixels->data(), int(pic.Width), int(pic.Height), int(pic.Width) * 4, QImage::Format_ARGB32_Premultiplied,
        [](void* P) { delete static_cast<std::vector<uint8_t>*>(P); }, pixels);
    ApplyImageMode();
    ShowPage(FImagePage);
    return true;
}

bool TViewerDialog::TryDocument(TStream& Stream, const std::string& TempName) {
    // Declared outside the try block, so the converted text outlives the temporary copy.
    TMemoryStream rtf;
    try {
        // The copy is gone before anything is shown.
        const TTempCopy copy(TempName);
        // If the copy cannot be written, rtf stays empty and the stream's own bytes are shown as
        // text below, just as when the converter yields nothing.
        if (writeStreamToDiskFile(Stream, copy.Name)) ImportAsRtf(copy.Name, rtf);
    } catch (const std::exception& e) {
        DebugLogF(1, "TViewerDialog.View - TeRichConv.: EXCEPTION occured %s at address: %p", e.what(), Here());
        return false;
    }
    SetTextFont();
    if (rtf.Size() == 0) LoadPlainText(Stream);
    else LoadRtf(std::string(rtf.Data().begin(), rtf.Data().end()));
    ShowPage(FTextPage);
    return true;
}

void TViewerDialog::ShowHtml(TStream& Stream) {
    RichEdit1->clear();
    // Earlier steps may have moved the position.
    Stream.SetPosition(0);
    LoadRtf(HTML2Rtf(Stream));
    Stream.SetPosition(0);
    ShowPage(FTextPage);
}

bool TViewerDialog::View(TStream& Stream, const std::string& FileName) {
    DebugLogF(1, "Viewing file: %s, size: %d", FileName, Stream.Size());
    // Qt stacks override cursors, so each one set must be restored once; the destructor does it on
    // every return and on exceptions.
    struct TWaitCursor {
        TWaitCursor() { QApplication::setOverrideCursor(Qt::WaitCursor); }
        ~TWaitCursor() { QApplication::restoreOverrideCursor(); }
    } wait;
    std::string ext = ExtractFileExtW(FileName);
    for (char& c : ext) c = char(std::toupper(uint8_t(c)));
    Reset(nullptr);
    SetTitle("View as file: %s", FileName);
    try {
        // A picture name whose content does not decode falls through to the steps below, and in
        // the end to hex.
        if (IsPictureExtension(ext) && TryPicture(Stream)) return true;
        if (TextConverterExists(FileName)) {
            // The copy's name is made only when the step applies; declining
            // removes it again.
            TTempCopy asked(GetUniqueTempFileNameW(TempExtension(FileName)));
            if (ConfirmTempFile(asked.Name)) {
                std::string name;
                // The swap leaves asked.Name empty, so asked removes nothing. TryDocument now owns
                // the file and removes it before the dialog appears, not after it closes.
                std::swap(name, asked.Name);
                if (TryDocument(Stream, name)) return true;
            }
        }
        if (ext == ".HTML" || ext == ".HTM") {
            // A page that cannot be converted is logged here, and the code runs on to the hex
            // view.
            try {
                ShowHtml(Stream);
                return true;
            } catch (const std::exception& e) {
                DebugLogF(1, "TViewerDialog.View - TeRichConv.: EXCEPTION occured %s at address: %p", e.what(), Here());
            }
        }
        if (ext == ".RTF" || ext == ".TXT") {
            // Only an .RTF file is read and checked here; for .TXT the bytes stay empty and
            // ViewAsText reads the stream itself. An .RTF file without RTF content is shown as
            // text too.
            const std::string bytes = ext == ".RTF" ? ReadWhole(Stream) : std::string();
            if (IsRtf(bytes)) {
                SetTextFont();
                LoadRtf(bytes);
                ShowPage(FTextPage);
                return true;
            }
            return ViewAsText(Stream, FileName);
        }
    } catch (const std::exception& e) {
        DebugLogF(1, "TViewerDialog.View - EXCEPTION occured %s at address: %p", e.what(), Here());
    }
    return ViewAsHex(Stream, FileName);
}

void TViewerDialog::ApplyImageMode() {
    if (FPicture.isNull()) {
        Image1->clear();
        return;
    }
    // When fitted, the label fills the viewport and centres the picture; otherwise it keeps its
    // own size and the area scrolls.
    ScrollBox1->setWidgetResizable(FFitted);
    if (FFitted) {
        // Proportional: a picture larger than the window is shrunk to fit it,
        // a smaller one keeps its size. Before the window is shown its scroll
        // area has no size yet: the screen bounds it until the first resize
        // of the area, so a huge picture is never copied whole for the screen.
        QSize room = ScrollBox1->viewport()->size();
        if (!isVisible() || room.isEmpty()) {
            const QScreen* shownOn = screen();
            room = shownOn ? shownOn->availableSize() : QSize(1920, 1080);
        }
        QSize size = FPicture.size();
        // A 3000 x 1000 picture in a room of 600 x 400 becomes 600 x 200. One of 10000 x 1 would
        // get height 0, so each side is raised to at least 1.
        if (size.width() > room.width() || size.height() > room.height())
            size = size.scaled(room, Qt::KeepAspectRatio).expandedTo(QSize(1, 1));
        // Saves scaling again when a resize changes nothing. It compares sizes only, so it relies
        // on Reset having cleared the label: otherwise a new picture of equal size would leave the
        // old one on screen.
        if (Image1->pixmap().size() == size) return;
        Image1->setPixmap(QPixmap::fromImage(
            size == FPicture.size() ? FPicture : FPicture.scaled(size, Qt::KeepAspectRatio, Qt::SmoothTransformation)));
    } else {
        Image1->setPixmap(QPixmap::fromImage(FPicture));
        // The scroll area does not size the label in this mode, so the label has to take the
        // pixmap's size itself.
        Image1->adjustSize();
    }
}

void TViewerDialog::Image1Click() {
    // Reset leaves this choice alone, so it also holds for the next picture shown in this dialog.
    FFitted = !FFitted;
    ApplyImageMode();
}

bool TViewerDialog::eventFilter(QObject* Object, QEvent* Event) {
    if (Object == Image1 && Event->type() == QEvent::MouseButtonPress) {
        Image1Click();
        // The click is used up here and does not reach the label.
        return true;
    }
    // Only the fitted size depends on the viewport. The event is passed on, so the scroll area
    // still handles its own resize.
    if (Object == ScrollBox1->viewport() && Event->type() == QEvent::Resize && FFitted && !FPicture.isNull())
        ApplyImageMode();
    return QDialog::eventFilter(Object, Event);
}

void TViewerDialog::showEvent(QShowEvent* Event) {
    QDialog::showEvent(Event);
    // With the focus on the view itself, the keyboard works in it without a click first.
    if (Notebook1->currentWidget() == FTextPage) RichEdit1->setFocus();
    else if (Notebook1->currentWidget() == FHexPage) HexDump1->setFocus();
}

}  // namespace rec
