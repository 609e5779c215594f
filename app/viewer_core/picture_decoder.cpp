/*
 * Turns the bytes of a JPEG, PNG or JPEG 2000 picture into one RGBA buffer. DecodePicture tells
 * the format from the leading bytes and hands one TDecodedPicture to the matching decoder, which
 * fills it in place. Each decoder reads the header, checks the size, allocates the pixels and then
 * decodes into them, in that order. Fatal JPEG and PNG errors come back by longjmp to a setjmp in
 * the decoder, while OpenJPEG answers with return values and leaves its messages in a J2kContext.
 * The rows or components obtained then decide between a whole, a partial and a corrupt picture.
 */
#include "app/viewer_core/picture_decoder.h"

#include <algorithm>
#include <csetjmp>
#include <cstdio>
#include <cstring>

#include <jpeglib.h>
#include <openjpeg.h>
#include <png.h>

namespace rec {

namespace {

// The side checks run first and keep the product at or below 2^30. 8000 x 5000 is exactly
// 40,000,000 pixels and passes; 30000 x 30000 passes the side checks but fails on its 900,000,000
// pixels.
bool SizeFits(uint64_t Width, uint64_t Height) {
    return Width > 0 && Height > 0 && Width <= kMaxPictureSide && Height <= kMaxPictureSide &&
           Width * Height <= kMaxPicturePixels;
}

void SetTooLarge(TDecodedPicture& Pic, uint64_t Width, uint64_t Height) {
    Pic.Result = TPictureResult::TooLarge;
    Pic.Message = "picture of " + std::to_string(Width) + " x " + std::to_string(Height) + " pixels is too large";
}

// Width * Height RGBA pixels, transparent until decoded.
void AllocatePixels(TDecodedPicture& Pic, uint32_t Width, uint32_t Height) {
    Pic.Width = Width;
    Pic.Height = Height;
    Pic.Rgba.assign(size_t(Width) * Height * 4, 0);
}

// Rows is only tested against zero, so a caller may count a row more than once. With no rows the
// buffer and size are cleared, which keeps Rgba empty whenever HasPixels() is false; Message is
// left as the caller set it.
void EndWithRows(TDecodedPicture& Pic, uint64_t Rows, bool Complete) {
    if (Rows == 0) {
        Pic.Result = TPictureResult::Corrupt;
        Pic.Rgba.clear();
        Pic.Width = Pic.Height = 0;
    } else {
        Pic.Result = Complete ? TPictureResult::Ok : TPictureResult::Partial;
    }
}

// ---- JPEG ----------------------------------------------------------------

struct JpegError {
    // Must stay the first member: libjpeg hands back a pointer to Pub, and the handlers cast it to
    // the whole JpegError.
    jpeg_error_mgr Pub;
    std::jmp_buf Jump;
    char Message[JMSG_LENGTH_MAX];
    int Warnings;
};

// libjpeg requires that this handler does not return. It writes the text over any earlier warning
// and jumps to the setjmp in DecodeJpeg, which cleans up.
[[noreturn]] void JpegErrorExit(j_common_ptr Info) {
    auto* err = reinterpret_cast<JpegError*>(Info->err);
    (*Info->err->format_message)(Info, err->Message);
    std::longjmp(err->Jump, 1);
}

// libjpeg marks a warning with a negative level. Only the first warning's text is kept, but all
// are counted, because DecodeJpeg reports Ok only when the count is zero.
void JpegEmitMessage(j_common_ptr Info, int Level) {
    if (Level >= 0) return;  // trace messages
    auto* err = reinterpret_cast<JpegError*>(Info->err);
    if (err->Warnings++ == 0) (*Info->err->format_message)(Info, err->Message);
}

// Replaces the default handler, which prints to stderr.
void JpegOutputMessage(j_common_ptr) {}

// libjpeg calls this repeatedly while it works. A file with several scans is read in full inside
// jpeg_start_decompress, before the first row is output, so stopping there leaves rows at 0 and
// the result is Corrupt.
void JpegProgress(j_common_ptr Info) {
    if (!Info->is_decompressor) return;
    auto* d = reinterpret_cast<j_decompress_ptr>(Info);
    if (d->input_scan_number > kMaxJpegScans) {
        auto* err = reinterpret_cast<JpegError*>(Info->err);
        std::snprintf(err->Message, sizeof err->Message, "more than %d scans", kMaxJpegScans);
        std::longjmp(err->Jump, 1);
    }
}

// Adobe files store CMYK inverted; libjpeg gives it as stored.
void CmykRowToRgba(uint8_t* Row, uint32_t Width) {
    for (uint32_t x = 0; x < Width; ++x) {
        uint8_t* p = Row + size_t(x) * 4;
        const unsigned k = p[3];
        p[0] = uint8_t(p[0] * k / 255);
        p[1] = uint8_t(p[1] * k / 255);
        p[2] = uint8_t(p[2] * k / 255);
        p[3] = 255;
    }
}

void DecodeJpeg(std::span<const uint8_t> Bytes, TDecodedPicture& Pic) {
    // Nothing with a destructor lives in this frame: the error handler jumps back here.
    jpeg_decompress_struct info;
    JpegError err;
    jpeg_progress_mgr progress;
    // Changed after setjmp and read after a longjmp, so it must be volatile or its value would be
    // indeterminate there.
    volatile uint32_t rows = 0;
    volatile bool cmyk = false;
    // Leaves info.mem null, so jpeg_destroy_decompress has nothing to free if creation itself
    // fails.
    std::memset(&info, 0, sizeof info);
    // Fills in the default handlers, so the three replacements must come after it.
    info.err = jpeg_std_error(&err.Pub);
    err.Pub.error_exit = JpegErrorExit;
    err.Pub.emit_message = JpegEmitMessage;
    err.Pub.output_message = JpegOutputMessage;
    err.Message[0] = '\0';
    err.Warnings = 0;
    // Must be set before the first libjpeg call that can fail. Complete is passed as false, so an
    // error after some rows gives Partial, and an error before the first row gives Corrupt.
    if (setjmp(err.Jump)) {
        jpeg_destroy_decompress(&info);
        Pic.Message = err.Message;
        EndWithRows(Pic, rows, false);
        return;
    }
    jpeg_create_decompress(&info);
    // Progressive files keep every coefficient in memory; beyond this the
    // library stops with an error instead of allocating more.
    info.mem->max_memory_to_use = kMaxDecoderMemory;
    // Set after jpeg_create_decompress, which clears the struct apart from its error handler and
    // client data.
    progress.progress_monitor = JpegProgress;
    info.progress = &progress;
    jpeg_mem_src(&info, Bytes.data(), static_cast<unsigned long>(Bytes.size()));
    // With TRUE, a file that holds tables but no picture is an error, not a normal return.
    jpeg_read_header(&info, TRUE);
    if (!SizeFits(info.image_width, info.image_height)) {
        SetTooLarge(Pic, info.image_width, info.image_height);
        jpeg_destroy_decompress(&info);
        return;
    }
    cmyk = info.jpeg_color_space == JCS_CMYK || info.jpeg_color_space == JCS_YCCK;
    // libjpeg turns YCCK into CMYK but not into RGB, so both go through CmykRowToRgba. Either
    // output has four bytes a pixel, which lets rows be written straight into Rgba.
    info.out_color_space = cmyk ? JCS_CMYK : JCS_EXT_RGBA;
    jpeg_start_decompress(&info);
    // The row pointers below assume Width * 4 bytes per row; any other layout would write outside
    // the buffer. The jump shares the cleanup of the error path.
    if (info.output_components != 4 || !SizeFits(info.output_width, info.output_height)) {
        std::snprintf(err.Message, sizeof err.Message, "unexpected output layout");
        std::longjmp(err.Jump, 1);
    }
    AllocatePixels(Pic, info.output_width, info.output_height);
    while (info.output_scanline < info.output_height) {
        JSAMPROW row = Pic.Rgba.data() + size_t(info.output_scanline) * Pic.Width * 4;
        if (jpeg_read_scanlines(&info, &row, 1) != 1) break;
        if (cmyk) CmykRowToRgba(row, Pic.Width);
        // Updated after each row so that a later jump knows how far decoding came: an error while
        // reading the 41st row leaves 40, and the rows after it stay transparent.
        rows = info.output_scanline;
    }
    // Reads on to the end mark. A warning raised here still counts below, and an error here jumps
    // back and gives Partial even when all rows are in.
    jpeg_finish_decompress(&info);
    jpeg_destroy_decompress(&info);
    if (err.Warnings > 0) Pic.Message = err.Message;
    // Cut or damaged data is a warning: libjpeg fills the rest and goes on.
    EndWithRows(Pic, rows, err.Warnings == 0 && rows == Pic.Height);
}

// ---- PNG -----------------------------------------------------------------

struct PngContext {
    const uint8_t* Data;
    size_t Size;
    size_t Pos;
    bool Padded;
    char Message[256];
};

// libpng must not get control back from its error handler. The text is copied into the context
// first, and the jump lands in DecodePng.
[[noreturn]] void PngError(png_structp Png, png_const_charp Text) {
    auto* ctx = static_cast<PngContext*>(png_get_error_ptr(Png));
    std::snprintf(ctx->Message, sizeof ctx->Message, "%s", Text ? Text : "PNG error");
    png_longjmp(Png, 1);
}

// PNG warnings are dropped and, unlike JPEG ones, do not turn an Ok result into Partial.
void PngWarning(png_structp, png_const_charp) {}

// Must deliver exactly Count bytes or raise an error, as libpng has no short reads. With 3000
// bytes left of 8192 wanted, 3000 are copied and 5192 zeros follow.
void PngRead(png_structp Png, png_bytep Out, size_t Count) {
    auto* ctx = static_cast<PngContext*>(png_get_io_ptr(Png));
    const size_t left = ctx->Size - ctx->Pos;
    if (Count <= left) {
        std::memcpy(Out, ctx->Data + ctx->Pos, Count);
        ctx->Pos += Count;
        return;
    }
    // libpng reads picture data 8 KiB at a time: what the cut file still has
    // is handed over (zeros after it), so that the rows it holds decode; the
    // next read, or the damage the zeros make, ends the picture.
    if (left == 0 || ctx->Padded) png_error(Png, "file ends early");
    std::memcpy(Out, ctx->Data + ctx->Pos, left);
    std::memset(Out + left, 0, Count - left);
    ctx->Pos = ctx->Size;
    ctx->Padded = true;
}

void DecodePng(std::span<const uint8_t> Bytes, TDecodedPicture& Pic) {
    PngContext ctx{Bytes.data(), Bytes.size(), 0, false, {}};
    png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, &ctx, PngError, PngWarning);
    if (!png) {
        Pic.Result = TPictureResult::Corrupt;
        return;
    }
    png_infop info = png_create_info_struct(png);
    volatile uint64_t rows = 0;
    volatile bool complete = false;
    // Errors from here on land in this block. It also handles a failed info struct, in which case
    // setjmp is not reached.
    if (!info || setjmp(png_jmpbuf(png))) {
        png_destroy_read_struct(&png, info ? &info : nullptr, nullptr);
        // The size check below sets TooLarge and its message, then raises an error just to reach
        // this cleanup; that result must not be replaced by Corrupt.
        if (Pic.Result != TPictureResult::TooLarge) {
            Pic.Message = ctx.Message;
            EndWithRows(Pic, rows, complete);
        }
        return;
    }
    // Limits what libpng allocates for a single chunk to 16 MiB, since a chunk's length comes from
    // the file.
    png_set_chunk_malloc_max(png, 16u << 20);
    png_set_read_fn(png, &ctx, PngRead);
    png_read_info(png, info);
    const png_uint_32 width = png_get_image_width(png, info);
    const png_uint_32 height = png_get_image_height(png, info);
    if (!SizeFits(width, height)) {
        SetTooLarge(Pic, width, height);
        png_error(png, "too large");
    }
    // Together these bring each PNG type to 8-bit RGBA: palettes, low bit depths and transparent
    // entries are expanded, 16-bit samples lose their low byte, gray becomes three channels, and
    // opaque alpha is added where there is none. They must precede png_read_update_info, which
    // fixes the row layout.
    png_set_expand(png);
    png_set_strip_16(png);
    png_set_gray_to_rgb(png);
    png_set_add_alpha(png, 0xFF, PNG_FILLER_AFTER);
    // Seven for an interlaced file, otherwise one. Each pass goes over all rows of the same buffer
    // and fills in more pixels, so the buffer must keep its contents between passes, and rows can
    // reach 7 * height.
    const int passes = png_set_interlace_handling(png);
    png_read_update_info(png, info);
    if (png_get_rowbytes(png, info) != size_t(width) * 4) png_error(png, "unexpected row layout");
    AllocatePixels(Pic, width, height);
    for (int pass = 0; pass < passes; ++pass) {
        for (png_uint_32 y = 0; y < height; ++y) {
            png_read_row(png, Pic.Rgba.data() + size_t(y) * width * 4, nullptr);
            rows = rows + 1;
        }
    }
    // The pixels are complete; what follows them (text chunks, the end mark) is not read.
    complete = true;
    png_destroy_read_struct(&png, &info, nullptr);
    EndWithRows(Pic, rows, true);
}

// ---- JPEG 2000 -----------------------------------------------------------

struct J2kContext {
    std::span<const uint8_t> Bytes;
    // Never goes beyond Bytes.size(): the read, skip and seek callbacks all keep to this, so the
    // subtraction giving the bytes left cannot wrap.
    uint64_t Pos = 0;
    int Warnings = 0;
    std::string Message;
};

OPJ_SIZE_T J2kRead(void* Buffer, OPJ_SIZE_T Count, void* User) {
    auto* ctx = static_cast<J2kContext*>(User);
    const uint64_t left = ctx->Bytes.size() - ctx->Pos;
    // OpenJPEG takes -1 as the end of the stream. Shorter reads than asked for are allowed.
    if (left == 0) return OPJ_SIZE_T(-1);
    const uint64_t n = std::min<uint64_t>(left, Count);
    std::memcpy(Buffer, ctx->Bytes.data() + ctx->Pos, size_t(n));
    ctx->Pos += n;
    return OPJ_SIZE_T(n);
}

// Moves within the data and returns the distance really moved: from position 3, a skip of -5 moves
// back 3 and returns -3.
OPJ_OFF_T J2kSkip(OPJ_OFF_T Count, void* User) {
    auto* ctx = static_cast<J2kContext*>(User);
    if (Count < 0) {
        // Adding 1 before negating avoids overflow for the most negative Count; -5 becomes 4, then
        // 5.
        const uint64_t back = std::min<uint64_t>(ctx->Pos, uint64_t(-(Count + 1)) + 1);
        ctx->Pos -= back;
        return -OPJ_OFF_T(back);
    }
    const uint64_t n = std::min<uint64_t>(ctx->Bytes.size() - ctx->Pos, uint64_t(Count));
    ctx->Pos += n;
    return OPJ_OFF_T(n);
}

OPJ_BOOL J2kSeek(OPJ_OFF_T Offset, void* User) {
    auto* ctx = static_cast<J2kContext*>(User);
    // An offset equal to the size is accepted and means the end; a refused seek leaves Pos
    // unchanged.
    if (Offset < 0 || uint64_t(Offset) > ctx->Bytes.size()) return OPJ_FALSE;
    ctx->Pos = uint64_t(Offset);
    return OPJ_TRUE;
}

// Keeps the first message, whether error or warning, as J2kWarning also passes its text through
// here. Trailing line breaks are removed.
void J2kError(const char* Text, void* User) {
    auto* ctx = static_cast<J2kContext*>(User);
    if (ctx->Message.empty() && Text) {
        ctx->Message = Text;
        while (!ctx->Message.empty() && ctx->Message.back() == '\n') ctx->Message.pop_back();
    }
}

void J2kWarning(const char* Text, void* User) {
    auto* ctx = static_cast<J2kContext*>(User);
    ++ctx->Warnings;
    J2kError(Text, User);
}

void J2kInfo(const char*, void*) {}

// One component sample scaled to 8 bits.
uint8_t J2kSample(const opj_image_comp_t& Comp, uint32_t X, uint32_t Y, uint32_t ImageW, uint32_t ImageH) {
    const uint64_t cx = std::min<uint64_t>(uint64_t(X) * Comp.w / ImageW, Comp.w - 1);
    const uint64_t cy = std::min<uint64_t>(uint64_t(Y) * Comp.h / ImageH, Comp.h - 1);
    int64_t v = Comp.data[cy * Comp.w + cx];
    const unsigned prec = std::clamp<unsigned>(Comp.prec, 1, 31);
    // Moves signed samples to start at zero: at 8 bits, -128 becomes 0.
    if (Comp.sgnd) v += int64_t(1) << (prec - 1);
    // High precisions drop low bits, so 12-bit 4095 >> 4 is 255. Low ones are stretched to the
    // full range, so 4-bit 9 gives 9 * 255 / 15 = 153.
    if (prec > 8)
        v >>= (prec - 8);
    else if (prec < 8)
        v = v * 255 / ((int64_t(1) << prec) - 1);
    return uint8_t(std::clamp<int64_t>(v, 0, 255));
}

// Big-endian read; the caller makes sure that four bytes are there.
uint32_t Be32(const uint8_t* P) { return uint32_t(P[0]) << 24 | uint32_t(P[1]) << 16 | uint32_t(P[2]) << 8 | P[3]; }

// The codestream of a JP2 file: the contents of its top-level "jp2c" box.
std::span<const uint8_t> Jp2Codestream(std::span<const uint8_t> Bytes) {
    // Each box starts with a 4-byte length, header included, and a 4-byte type. Length 1 means a
    // 64-bit length follows the type; length 0 means the box runs to the end. With boxes of 12 and
    // 20 bytes before it, "jp2c" is found at 32 and its contents start at 40.
    uint64_t at = 0;
    while (Bytes.size() >= 8 && at <= Bytes.size() - 8) {
        uint64_t length = Be32(&Bytes[at]);
        uint64_t header = 8;
        if (length == 1) {
            if (at + 16 > Bytes.size()) break;
            length = uint64_t(Be32(&Bytes[at + 8])) << 32 | Be32(&Bytes[at + 12]);
            header = 16;
        } else if (length == 0) {
            length = Bytes.size() - at;  // the last box
        }
        // A length shorter than its own header is invalid; stopping here also means that each step
        // advances by at least 8 bytes.
        if (length < header) break;
        // Tested before the check that the box fits, so the codestream of a cut file is still
        // found. The span runs to the end of the file, not of the box, which is enough for reading
        // the SIZ segment at its start.
        if (std::memcmp(&Bytes[at + 4], "jp2c", 4) == 0) return Bytes.subspan(size_t(at + header));
        if (length > Bytes.size() - at) break;
        at += length;
    }
    return {};
}

// OpenJPEG keeps coding parameters for every tile as it reads the main
// header: a tiny header naming thousands of tiles over a small picture costs
// more memory than the picture. The tile grid is read from the SIZ segment
// first: tiles must be few, or each cover a fair part of the picture, and one
// tile may be no larger than a picture may be. A message says why a grid is
// refused; none when it passes or the segment cannot be read (OpenJPEG then
// says what is wrong).
std::string RefusedTileGrid(std::span<const uint8_t> Codestream) {
    const std::span<const uint8_t> c = Codestream;
    if (c.size() < 42 || c[0] != 0xFF || c[1] != 0x4F || c[2] != 0xFF || c[3] != 0x51) return {};
    const uint64_t xsiz = Be32(&c[8]), ysiz = Be32(&c[12]), xo = Be32(&c[16]), yo = Be32(&c[20]);
    const uint64_t tdx = Be32(&c[24]), tdy = Be32(&c[28]), txo = Be32(&c[32]), tyo = Be32(&c[36]);
    // Keeps the subtractions below from wrapping and the divisions from dividing by zero.
    if (xsiz <= xo || ysiz <= yo || tdx == 0 || tdy == 0 || xsiz <= txo || ysiz <= tyo) return {};
    const uint64_t width = xsiz - xo, height = ysiz - yo;
    // Both divisions round up, since tiles at the edge may be partial. For 28769 x 8 in tiles of 1
    // x 4 this is 28769 * 2 = 57538, while 230152 / 256 allows 899, so the grid is refused. 320 x
    // 256 in tiles of 16 x 16 has exactly the 320 allowed.
    const uint64_t tiles = ((xsiz - txo + tdx - 1) / tdx) * ((ysiz - tyo + tdy - 1) / tdy);
    const uint64_t allowed = std::clamp<uint64_t>(width * height / kMinJpeg2000TilePixels, kFewJpeg2000Tiles,
                                                  kMaxJpeg2000Tiles);
    // The tile size is checked on its own, because a single 5000 x 9000 tile passes the count but
    // has 45,000,000 pixels.
    if (tiles <= allowed && tdx * tdy <= kMaxPicturePixels) return {};
    return "picture of " + std::to_string(width) + " x " + std::to_string(height) + " pixels in " +
           std::to_string(tiles) + " tiles of " + std::to_string(tdx) + " x " + std::to_string(tdy);
}

void DecodeJpeg2000(std::span<const uint8_t> Bytes, bool Box, TDecodedPicture& Pic) {
    // Must run before OpenJPEG reads the header, where the memory for the tiles is taken.
    const std::string refused = RefusedTileGrid(Box ? Jp2Codestream(Bytes) : Bytes);
    if (!refused.empty()) {
        Pic.Result = TPictureResult::TooLarge;
        Pic.Message = refused;
        return;
    }
    J2kContext ctx{Bytes, 0, 0, {}};
    opj_stream_t* stream = opj_stream_create(64 * 1024, OPJ_TRUE);
    opj_codec_t* codec = opj_create_decompress(Box ? OPJ_CODEC_JP2 : OPJ_CODEC_J2K);
    opj_image_t* image = nullptr;
    // Holds references, so it also frees the image that opj_read_header creates later, on
    // whichever return is taken. Declared after ctx, it runs while the context used by the
    // callbacks still exists.
    struct Cleanup {
        opj_stream_t*& S;
        opj_codec_t*& C;
        opj_image_t*& I;
        ~Cleanup() {
            if (I) opj_image_destroy(I);
            if (C) opj_destroy_codec(C);
            if (S) opj_stream_destroy(S);
        }
    } cleanup{stream, codec, image};
    // The result for the early returns below that set no other; they all come before
    // AllocatePixels, so no pixels go with it.
    Pic.Result = TPictureResult::Corrupt;
    if (!stream || !codec) return;
    // No free function is given, as ctx belongs to this frame.
    opj_stream_set_user_data(stream, &ctx, nullptr);
    opj_stream_set_user_data_length(stream, Bytes.size());
    opj_stream_set_read_function(stream, J2kRead);
    opj_stream_set_skip_function(stream, J2kSkip);
    opj_stream_set_seek_function(stream, J2kSeek);
    opj_set_error_handler(codec, J2kError, &ctx);
    opj_set_warning_handler(codec, J2kWarning, &ctx);
    opj_set_info_handler(codec, J2kInfo, &ctx);
    opj_dparameters_t params;
    opj_set_default_decoder_parameters(&params);
    // Not strict: a cut codestream decodes as far as its data goes.
    if (!opj_setup_decoder(codec, &params) || !opj_decoder_set_strict_mode(codec, OPJ_FALSE) ||
        !opj_read_header(stream, codec, &image) || !image) {
        Pic.Message = ctx.Message;
        return;
    }
    // Rules out wrapped subtractions and a zero size before width and height are worked out.
    if (image->x1 <= image->x0 || image->y1 <= image->y0 || image->numcomps == 0) {
        Pic.Message = "empty picture area";
        return;
    }
    const uint64_t width = uint64_t(image->x1) - image->x0;
    const uint64_t height = uint64_t(image->y1) - image->y0;
    // Every component is decoded, however many the header names.
    if (!SizeFits(width, height) || width * height * image->numcomps > kMaxPicturePixels * 4) {
        SetTooLarge(Pic, width, height);
        return;
    }
    // A failure does not return here: whatever was decoded is still shown, as Partial, if the
    // components hold data.
    const bool decoded = opj_decode(codec, stream, image) && opj_end_decompress(codec, stream);
    const uint32_t comps = std::min<uint32_t>(image->numcomps, 4);
    for (uint32_t c = 0; c < comps; ++c) {
        const opj_image_comp_t& comp = image->comps[c];
        // J2kSample reads these buffers without checks of its own, so each component used must
        // have data and a sensible size.
        if (!comp.data || comp.w == 0 || comp.h == 0 || uint64_t(comp.w) * comp.h > kMaxPicturePixels) {
            Pic.Message = ctx.Message.empty() ? "no pixels decoded" : ctx.Message;
            return;
        }
    }
    // One component is gray, two are gray with alpha, three are colour and four are colour with
    // alpha; any beyond the fourth are ignored. Alpha is the last one used.
    const bool colour = comps >= 3;
    const bool alpha = comps == 2 || comps == 4;
    const bool ycc = colour && image->color_space == OPJ_CLRSPC_SYCC;
    AllocatePixels(Pic, uint32_t(width), uint32_t(height));
    uint8_t* out = Pic.Rgba.data();
    for (uint32_t y = 0; y < height; ++y) {
        for (uint32_t x = 0; x < width; ++x, out += 4) {
            const auto at = [&](uint32_t c) { return J2kSample(image->comps[c], x, y, Pic.Width, Pic.Height); };
            if (colour) {
                int r = at(0), g = at(1), b = at(2);
                if (ycc) {
                    // YCC to RGB in thousandths, with chroma centred on 128. Luma 100, cb 128 and
                    // cr 228 give r = 100 + 140 = 240, g = 100 - 71 = 29 and b = 100.
                    const int cb = g - 128, cr = b - 128, luma = r;
                    r = std::clamp(luma + (1402 * cr) / 1000, 0, 255);
                    g = std::clamp(luma - (344 * cb + 714 * cr) / 1000, 0, 255);
                    b = std::clamp(luma + (1772 * cb) / 1000, 0, 255);
                }
                out[0] = uint8_t(r), out[1] = uint8_t(g), out[2] = uint8_t(b);
            } else {
                out[0] = out[1] = out[2] = at(0);
            }
            out[3] = alpha ? at(comps - 1) : 255;
        }
    }
    Pic.Message = ctx.Message;
    Pic.Result = decoded && ctx.Warnings == 0 ? TPictureResult::Ok : TPictureResult::Partial;
}

}  // namespace

// Compares the leading bytes with each format's signature, checking the length first, so empty or
// very short input gives Unknown.
TPictureFormat SniffPictureFormat(std::span<const uint8_t> B) {
    static constexpr uint8_t kPng[8] = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A};
    static constexpr uint8_t kJp2[12] = {0, 0, 0, 0x0C, 'j', 'P', ' ', ' ', 0x0D, 0x0A, 0x87, 0x0A};
    if (B.size() >= 3 && B[0] == 0xFF && B[1] == 0xD8 && B[2] == 0xFF) return TPictureFormat::Jpeg;
    if (B.size() >= 8 && std::equal(kPng, kPng + 8, B.begin())) return TPictureFormat::Png;
    if (B.size() >= 12 && std::equal(kJp2, kJp2 + 12, B.begin())) return TPictureFormat::Jpeg2000Box;
    if (B.size() >= 4 && B[0] == 0xFF && B[1] == 0x4F && B[2] == 0xFF && B[3] == 0x51)
        return TPictureFormat::Jpeg2000Codestream;
    return TPictureFormat::Unknown;
}

// An exact comparison: ".JPG" matches, while ".jpg" or "JPG" does not.
bool IsPictureExtension(const std::string& Ext) {
    static constexpr const char* kExts[] = {".JPG", ".JPEG", ".JPE", ".JFIF", ".PNG", ".JP2",
                                            ".J2K", ".J2C", ".JPC", ".JPX", ".JPF"};
    return std::any_of(std::begin(kExts), std::end(kExts), [&](const char* e) { return Ext == e; });
}

// Format is set before decoding and stays set on failure, so a caller can tell a damaged JPEG from
// bytes of no known format.
TDecodedPicture DecodePicture(std::span<const uint8_t> Bytes) {
    TDecodedPicture pic;
    pic.Format = SniffPictureFormat(Bytes);
    switch (pic.Format) {
    case TPictureFormat::Jpeg: DecodeJpeg(Bytes, pic); break;
    case TPictureFormat::Png: DecodePng(Bytes, pic); break;
    case TPictureFormat::Jpeg2000Codestream: DecodeJpeg2000(Bytes, false, pic); break;
    case TPictureFormat::Jpeg2000Box: DecodeJpeg2000(Bytes, true, pic); break;
    case TPictureFormat::Unknown: pic.Result = TPictureResult::NotPicture; break;
    }
    return pic;
}

}  // namespace rec
