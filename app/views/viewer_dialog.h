// The file viewer: previews a found file before it is saved, as a picture, a
// converted document, an HTML page, text, or a hex dump (the last resort).
// Modal; the caller owns the stream. A document converter reads only files,
// so for it the stream is first copied into a temporary file in the run's
// private temporary folder, after the user agrees; that copy is removed on
// every way out of the step.
#pragma once

#include <QDialog>
#include <QImage>

#include <string>

#include "foundation/stream.h"

class QLabel;
class QScrollArea;
class QStackedWidget;
class QTextEdit;

namespace rec {

class THexDump;

class TViewerDialog : public QDialog {
public:
    explicit TViewerDialog(QWidget* Parent = nullptr);
    ~TViewerDialog() override;

    // FileName is the found file's own name (no folder). Each returns True
    // once it has shown the file.
    bool View(TStream& Stream, const std::string& FileName);
    bool ViewAsText(TStream& Stream, const std::string& FileName);
    bool ViewAsHex(TStream& Stream, const std::string& FileName);

    bool ConfirmTempFile(const std::string& TempName);
    // Copies the whole stream from its start into the existing file FileName
    // (never through a link), 1 MiB at a time; False when it cannot be written.
    static bool writeStreamToDiskFile(TStream& Stream, const std::string& FileName);
    // The extension a temporary copy gets: the dot and the letters and digits
    // of the name's extension, upper case ("" when none remain).
    static std::string TempExtension(const std::string& FileName);

    // "text", "hex", "image" or "media".
    std::string CurrentPage() const;
    std::string Title() const;
    // Toggles the picture between fitted to the window and actual size.
    void Image1Click();
    bool ImageFitted() const { return FFitted; }
    const QImage& Picture() const { return FPicture; }

    QStackedWidget* Notebook1;
    QTextEdit* RichEdit1;
    THexDump* HexDump1;
    QScrollArea* ScrollBox1;
    QLabel* Image1;
    QLabel* ElFormCaption1;

protected:
    void showEvent(QShowEvent* Event) override;
    bool eventFilter(QObject* Object, QEvent* Event) override;

private:
    void Reset(TStream* Stream);
    void SetTitle(const char* Pattern, const std::string& FileName);
    void ShowPage(QWidget* Page);
    bool TryPicture(TStream& Stream);
    bool TryDocument(TStream& Stream, const std::string& TempName);
    void ShowHtml(TStream& Stream);
    void LoadPlainText(TStream& Stream);
    void LoadRtf(const std::string& Rtf);
    void SetTextFont();
    // The text's wrap mode: anywhere when it holds a very long word.
    void FitWrapMode();
    void ApplyImageMode();

    QWidget* FTextPage;
    QWidget* FHexPage;
    QWidget* FImagePage;
    QWidget* FMediaPage;
    QImage FPicture;
    bool FFitted = true;
};

}  // namespace rec
