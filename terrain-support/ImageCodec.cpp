/*
 * Turns ImageBuffers into encoded bytes and back, as raw pixels, JPEG, JPEG 2000, PNG or DXT
 * blocks. A codec works on a borrowed image and a borrowed byte buffer; both, and the format, have
 * to be set before encode() or decode(), which pick the matching private method. Encoders write
 * into the caller's buffer and leave the byte count in m_length. Decoders check the size a header
 * declares before they allocate the image, and decode() empties the image when they fail. The
 * static file functions wrap this sequence around a whole file.
 */
#include "terrain-support/ImageCodec.h"

#include "config/Conversions.h"
#include "terrain-support/ImageBuffer.h"

#include <openjpeg.h>
#include <png.h>
#include <squish.h>
#include <turbojpeg.h>

#include <algorithm>
#include <cctype>
#include <csetjmp>
#include <cstring>
#include <fstream>
#include <limits>
#include <ostream>
#include <vector>

namespace {

struct FormatInfo {
    const char* name;
    const char* displayName;
    bool decodable;
    bool encodable;
};

// Indexed directly by format code, so the rows have to stay in the order of the codes. The last
// row gives GIF a code that canDecode() and canEncode() both refuse.
const FormatInfo kFormats[] = {
    { "none", "Unknown", false, false },
    { "RAW", "Raw", true, true },
    { "JPEG", "JPEG", true, true },
    { "JPC", "JPC", true, true },
    { "JP2", "JP2", true, true },
    { "S3TC", "S3TC", true, true },
    { "PNG", "PNG", true, true },
    { "DXT1", "DXT1", true, true },
    { "DXT3", "DXT3", true, true },
    { "DXT5", "DXT5", true, true },
    { "GIF", "Unknown", false, false },
};

// Byte order is fixed to little-endian by the shifts, so the Raw and DXT headers read the same on
// any machine: 258 is stored as 2, 1, 0, 0.
inline void putU32(uint8_t* p, uint32_t v)
{
    p[0] = uint8_t(v);
    p[1] = uint8_t(v >> 8);
    p[2] = uint8_t(v >> 16);
    p[3] = uint8_t(v >> 24);
}

inline uint32_t getU32(const uint8_t* p)
{
    return uint32_t(p[0]) | (uint32_t(p[1]) << 8) | (uint32_t(p[2]) << 16) | (uint32_t(p[3]) << 24);
}

// Bytes of DXT block data for an image; 0 for an empty one.
inline uint64_t dxtBlockBytes(uint64_t width, uint64_t height, bool dxt1)
{
    // Partial blocks at the right and bottom edges count as whole ones: a 5 x 5 image needs 2 x 2
    // blocks, 32 bytes for DXT1 and 64 for the other two.
    return ((width + 3) / 4) * ((height + 3) / 4) * (dxt1 ? 8u : 16u);
}

// Weighs the declared size against the number of encoded bytes, so that a tiny input cannot demand
// a huge allocation.
bool sizeAcceptable(uint64_t width, uint64_t height, unsigned bytesPerPixel, size_t encodedLength)
{
    if (width == 0 || height == 0)
        return false;
    // Several libraries take int sizes. The limit also keeps the product below within 64 bits for
    // up to 4 bytes per pixel.
    if (width > uint64_t(std::numeric_limits<int>::max()) || height > uint64_t(std::numeric_limits<int>::max()))
        return false;
    return width * height * bytesPerPixel <= ImageCodec::maxDecodedBytes(encodedLength);
}

inline uint32_t getU32BE(const uint8_t* p)
{
    return (uint32_t(p[0]) << 24) | (uint32_t(p[1]) << 16) | (uint32_t(p[2]) << 8) | uint32_t(p[3]);
}

// The image and tile sizes of a JPEG 2000 code stream (JPC), or of the code
// stream in a JP2 file's "jp2c" box, checked before OpenJPEG reads the
// header: it allocates for the declared image and tiles right away, so a
// few bytes that declare gigapixels or millions of tiles would cost that
// much memory, and the time to clear it.
bool jpeg2000HeaderAcceptable(const uint8_t* data, size_t length, bool jp2)
{
    size_t start = 0;
    size_t end = length;
    if (jp2) {
        bool found = false;
        size_t pos = 0;
        // Walks the top-level boxes, each starting with a 32-bit big-endian length and a
        // four-letter type. pos never passes length, because a box longer than the remaining bytes
        // is refused, so length - pos cannot wrap. The walk gives up after 64 boxes.
        for (int box = 0; box < 64 && !found && length - pos >= 8; ++box) {
            uint64_t size = getU32BE(data + pos);
            size_t header = 8;
            // A length of 1 means that the real length follows the type as a 64-bit number, which
            // makes the box header 16 bytes long.
            if (size == 1) {
                if (length - pos < 16)
                    return false;
                size = (uint64_t(getU32BE(data + pos + 8)) << 32) | getU32BE(data + pos + 12);
                header = 16;
            } else if (size == 0) {
                size = length - pos; // the last box runs to the end
            }
            // A length smaller than the box's own header would stall the walk or send it backwards
            // into bytes already read.
            if (size < header || size > length - pos)
                return false;
            if (std::memcmp(data + pos + 4, "jp2c", 4) == 0) {
                start = pos + header;
                end = pos + size_t(size);
                found = true;
            }
            pos += size_t(size);
        }
        if (!found)
            return false;
    }
    // SOC, SIZ: Lsiz, Rsiz, Xsiz, Ysiz, XOsiz, YOsiz, XTsiz, YTsiz, XTOsiz,
    // YTOsiz (32 bits each), Csiz.
    const uint8_t* p = data + start;
    // For a bare code stream this is the whole input; for JP2 it is the content of the jp2c box,
    // so later boxes do not count towards the tile limit.
    const size_t n = end - start;
    if (n < 44 || p[0] != 0xFF || p[1] != 0x4F || p[2] != 0xFF || p[3] != 0x51)
        return false;
    const uint64_t x1 = getU32BE(p + 8), y1 = getU32BE(p + 12);
    const uint64_t x0 = getU32BE(p + 16), y0 = getU32BE(p + 20);
    const uint64_t tileWidth = getU32BE(p + 24), tileHeight = getU32BE(p + 28);
    const uint64_t tileX0 = getU32BE(p + 32), tileY0 = getU32BE(p + 36);
    const unsigned components = (unsigned(p[40]) << 8) | p[41];
    // The image area lies between (x0, y0) and (x1, y1) on the reference grid. Refusing empty
    // areas, empty tiles and tile origins beyond the image origin keeps the subtractions and
    // divisions below from wrapping or dividing by zero.
    if (x1 <= x0 || y1 <= y0 || tileWidth == 0 || tileHeight == 0 || tileX0 > x0 || tileY0 > y0)
        return false;
    if (components != 1 && components != 3 && components != 4)
        return false; // the decoder takes grey, RGB and RGBA only
    if (!sizeAcceptable(x1 - x0, y1 - y0, components, length))
        return false;
    // Tiles per axis, rounded up from the tile origin: 1000 columns in tiles of 256 give (1000 +
    // 255) / 256 = 4. A stream of 2000 bytes may declare at most 2000 / 14 = 142 tiles.
    const uint64_t tiles = ((x1 - tileX0 + tileWidth - 1) / tileWidth) * ((y1 - tileY0 + tileHeight - 1) / tileHeight);
    // Every tile takes at least a tile-part header (SOT and SOD, 14 bytes).
    return tiles <= std::max<uint64_t>(1, n / 14);
}

// An RGB 8:8:8 copy for encoders that cannot take the image's own pixel
// type (5:6:5 and floats): copy stays null when the image can be used as it
// is. False when the copy cannot be made.
bool byteImageFor(const ImageBuffer& image, std::unique_ptr<ImageBuffer>& copy)
{
    copy.reset();
    const uint32_t f = image.pixelType();
    if (f == PIXEL_8 || f == PIXEL_I888 || f == PIXEL_I8888)
        return true;
    // The copy is made first and converted in place. convertTo() reports failure just by leaving
    // the type unchanged, hence the comparison on the next line.
    copy = std::make_unique<ImageBuffer>(image);
    return copy->data() && copy->convertTo(PIXEL_I888).pixelType() == PIXEL_I888;
}

// ---- OpenJPEG memory streams -------------------------------------------------

struct MemoryStream {
    const uint8_t* input = nullptr; // decode
    uint8_t* output = nullptr; // encode
    size_t length = 0; // bytes readable, or bytes written so far (high-water mark)
    size_t capacity = 0;
    size_t position = 0;
};

// A request that runs past the end gets the bytes that are left; the next one gets -1, which
// OpenJPEG takes as the end of the stream.
OPJ_SIZE_T memRead(void* buffer, OPJ_SIZE_T n, void* user)
{
    auto* s = static_cast<MemoryStream*>(user);
    if (s->position >= s->length)
        return OPJ_SIZE_T(-1);
    const size_t count = std::min<size_t>(n, s->length - s->position);
    std::memcpy(buffer, s->input + s->position, count);
    s->position += count;
    return count;
}

OPJ_SIZE_T memWrite(void* buffer, OPJ_SIZE_T n, void* user)
{
    auto* s = static_cast<MemoryStream*>(user);
    // Comparing n with the capacity first keeps the subtraction in the second test from wrapping.
    if (n > s->capacity || s->position > s->capacity - n)
        return OPJ_SIZE_T(-1); // the encoded buffer is full
    std::memcpy(s->output + s->position, buffer, n);
    s->position += n;
    // The JP2 writer seeks back to fill in the length of its code stream box. Taking the maximum
    // keeps such a write from shrinking the result to the point it seeked to.
    s->length = std::max(s->length, s->position);
    return n;
}

OPJ_OFF_T memSkip(OPJ_OFF_T n, void* user)
{
    auto* s = static_cast<MemoryStream*>(user);
    // When encoding, the position may move anywhere in the buffer, even past what has been
    // written; when decoding, no further than the input's end.
    const size_t limit = s->output ? s->capacity : s->length;
    if (n < 0) {
        // Negative skips move back, but not before the first byte.
        if (size_t(-n) > s->position)
            return -1;
    } else if (size_t(n) > limit - s->position) {
        return -1;
    }
    s->position = size_t(OPJ_OFF_T(s->position) + n);
    return n;
}

OPJ_BOOL memSeek(OPJ_OFF_T to, void* user)
{
    auto* s = static_cast<MemoryStream*>(user);
    const size_t limit = s->output ? s->capacity : s->length;
    // The sign is tested first, since a negative offset would turn into a huge unsigned number in
    // the comparison.
    if (to < 0 || uint64_t(to) > limit)
        return OPJ_FALSE;
    s->position = size_t(to);
    return OPJ_TRUE;
}

void opjQuiet(const char*, void*) { }

// The stream keeps a pointer to ms, which therefore has to outlive it. No free function is passed,
// so destroying the stream leaves ms and the buffers alone.
opj_stream_t* makeStream(MemoryStream& ms, bool input)
{
    opj_stream_t* stream = opj_stream_create(OPJ_J2K_STREAM_CHUNK_SIZE, input ? OPJ_TRUE : OPJ_FALSE);
    if (!stream)
        return nullptr;
    opj_stream_set_user_data(stream, &ms, nullptr);
    if (input) {
        opj_stream_set_read_function(stream, memRead);
        // OpenJPEG works out from this length how many bytes are left, and it cannot ask the
        // callbacks for it.
        opj_stream_set_user_data_length(stream, ms.length);
    } else {
        opj_stream_set_write_function(stream, memWrite);
    }
    opj_stream_set_skip_function(stream, memSkip);
    opj_stream_set_seek_function(stream, memSeek);
    return stream;
}

// Replaces all three message handlers with one that drops the text; the callers here judge success
// by return values alone.
void quietCodec(opj_codec_t* codec)
{
    opj_set_info_handler(codec, opjQuiet, nullptr);
    opj_set_warning_handler(codec, opjQuiet, nullptr);
    opj_set_error_handler(codec, opjQuiet, nullptr);
}

// ---- libpng callbacks ------------------------------------------------------------
// libpng reports errors by longjmp; the functions that call into it keep
// every C++ object outside the setjmp scope.

struct PngIO {
    const uint8_t* input = nullptr;
    uint8_t* output = nullptr;
    size_t length = 0;
    size_t capacity = 0;
    size_t position = 0;
};

// libpng expects exactly n bytes or an error, so a short input cannot be answered with a partial
// read. png_error() does not return: it jumps back to the setjmp of the function that called
// libpng.
void pngRead(png_structp png, png_bytep out, png_size_t n)
{
    auto* io = static_cast<PngIO*>(png_get_io_ptr(png));
    if (n > io->length - io->position)
        png_error(png, "read past the end of the encoded bytes");
    std::memcpy(out, io->input + io->position, n);
    io->position += n;
}

// Refuses a chunk that does not fit before copying any of it. encodePng() takes io.position as the
// encoded length at the end.
void pngWrite(png_structp png, png_bytep in, png_size_t n)
{
    auto* io = static_cast<PngIO*>(png_get_io_ptr(png));
    if (n > io->capacity - io->position)
        png_error(png, "encoded buffer full");
    std::memcpy(io->output + io->position, in, n);
    io->position += n;
}

void pngFlush(png_structp) { }

void pngQuietWarning(png_structp, png_const_charp) { }

// libpng requires that its error handler does not return. The jump lands in whichever of the three
// functions below armed png_jmpbuf last, and that one returns false.
void pngQuietError(png_structp png, png_const_charp)
{
    png_longjmp(png, 1);
}

struct PngHeader {
    png_uint_32 width = 0;
    png_uint_32 height = 0;
    int channels = 0;
    size_t rowBytes = 0;
};

// Reads the header and sets up the transformations; false on any error.
bool pngReadHeader(png_structp png, png_infop info, PngHeader* header)
{
    // Each function that calls into libpng arms the jump again, because a jump into a function
    // that has already returned is undefined.
    if (setjmp(png_jmpbuf(png)))
        return false;
    png_read_info(png, info);
    png_uint_32 width = 0, height = 0;
    int depth = 0, colorType = 0;
    png_get_IHDR(png, info, &width, &height, &depth, &colorType, nullptr, nullptr, nullptr);
    if (colorType == PNG_COLOR_TYPE_PALETTE) {
        if (depth != 8)
            return false; // palette images of 1, 2 or 4 bits are not taken
        // Expands to RGB, or to RGBA when the palette carries a transparency chunk.
        png_set_palette_to_rgb(png);
    }
    // There is no pixel type for grey with alpha, so the alpha is dropped and the result has one
    // channel.
    if (colorType == PNG_COLOR_TYPE_GRAY_ALPHA)
        png_set_strip_alpha(png);
    if (colorType == PNG_COLOR_TYPE_GRAY && depth < 8)
        png_set_expand_gray_1_2_4_to_8(png);
    if (depth == 16)
        png_set_strip_16(png);
    // Makes png_read_image() assemble the passes of an interlaced file into full rows.
    png_set_interlace_handling(png);
    // Applies the transformations to info. They have to be requested before this call, and the
    // depth, channel count and row size have to be read after it, or they would describe the
    // stored file instead of the delivered rows.
    png_read_update_info(png, info);
    if (png_get_bit_depth(png, info) != 8)
        return false;
    header->width = width;
    header->height = height;
    // Count the channels the transformations really produce.
    header->channels = png_get_channels(png, info);
    header->rowBytes = png_get_rowbytes(png, info);
    return true;
}

bool pngReadRows(png_structp png, png_infop info, png_bytepp rows)
{
    // The caller owns the row table, a std::vector, because a jump out of this function must not
    // skip a C++ destructor.
    if (setjmp(png_jmpbuf(png)))
        return false;
    png_read_image(png, rows);
    png_read_end(png, info);
    return true;
}

bool pngWriteImage(
    png_structp png, png_infop info, png_uint_32 width, png_uint_32 height, int colorType, png_bytepp rows)
{
    if (setjmp(png_jmpbuf(png)))
        return false;
    png_set_IHDR(png, info, width, height, 8, colorType, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
        PNG_FILTER_TYPE_DEFAULT);
    // Level 9 is zlib's strongest and slowest setting. It changes size and time, not the pixels.
    png_set_compression_level(png, 9);
    png_write_info(png, info);
    png_write_image(png, rows);
    png_write_end(png, info);
    return true;
}

// ---- DXT blocks ------------------------------------------------------------------
// Block by block through libsquish's single-block calls: its whole-image
// calls run an OpenMP team per image, which costs far more than it saves on
// tile-sized images and competes with the tile pipeline's own threads.

void compressBlocks(const uint8_t* rgba, int width, int height, uint8_t* out, int flags)
{
    const int blockBytes = (flags & squish::kDxt1) ? 8 : 16;
    for (int by = 0; by < height; by += 4) {
        for (int bx = 0; bx < width; bx += 4) {
            uint8_t pixels[64] = {};
            // One bit per pixel that lies inside the image, so that the padding of edge blocks
            // does not influence the chosen colours. In a 5-pixel-wide image the second block of a
            // full row has just its first column: bits 0, 4, 8 and 12, or 0x1111.
            int mask = 0;
            for (int py = 0; py < 4; ++py) {
                for (int px = 0; px < 4; ++px) {
                    const int x = bx + px, y = by + py;
                    if (x < width && y < height) {
                        std::memcpy(pixels + 4 * (4 * py + px), rgba + 4 * (size_t(y) * width + x), 4);
                        mask |= 1 << (4 * py + px);
                    }
                }
            }
            squish::CompressMasked(pixels, mask, out, flags);
            out += blockBytes;
        }
    }
}

void decompressBlocks(uint8_t* rgba, int width, int height, const uint8_t* in, int flags)
{
    const int blockBytes = (flags & squish::kDxt1) ? 8 : 16;
    for (int by = 0; by < height; by += 4) {
        for (int bx = 0; bx < width; bx += 4) {
            // libsquish writes a full 4 x 4 block, which would run over the image's edge, so it
            // goes through this buffer and just the part inside is copied.
            uint8_t pixels[64];
            squish::Decompress(pixels, in, flags);
            in += blockBytes;
            for (int py = 0; py < 4 && by + py < height; ++py) {
                // For a width of 5 the second block starts at bx = 4 and contributes min(4, 1) = 1
                // pixel per row.
                const int count = std::min(4, width - bx);
                std::memcpy(rgba + 4 * (size_t(by + py) * width + bx), pixels + 16 * py, size_t(count) * 4);
            }
        }
    }
}

// The pixel format of 8-bit samples with that many channels (grey, RGB,
// RGBA); false for any other count.
bool byteFormatOfChannels(unsigned channels, uint32_t& format)
{
    switch (channels) {
    case 1:
        format = PIXEL_8;
        return true;
    case 3:
        format = PIXEL_I888;
        return true;
    case 4:
        format = PIXEL_I8888;
        return true;
    default:
        return false;
    }
}

// The part of a w x h image to encode: the whole one, or the part set by
// setSubRectangle (subWidth >= 0), then x, y, w, h become that part's. False
// when the part reaches outside the image or is empty.
bool encodedPart(int subX, int subY, int subWidth, int subHeight, int& x, int& y, int& w, int& h)
{
    if (subWidth >= 0) {
        if (subX < 0 || subY < 0 || subHeight < 0 || subX + subWidth > w || subY + subHeight > h)
            return false;
        x = subX;
        y = subY;
        w = subWidth;
        h = subHeight;
    }
    return w > 0 && h > 0;
}

// The 8-bit image an encoder writes (the image itself, or its 8-bit copy)
// and the part of it to encode (see encodedPart); image is null when the
// image has no 8-bit form or the part is empty or outside it.
struct EncodedImage {
    std::unique_ptr<ImageBuffer> copy;
    const ImageBuffer* image = nullptr;
    int x = 0, y = 0, w = 0, h = 0;
};
EncodedImage encodedImage(const ImageBuffer& image, int subX, int subY, int subWidth, int subHeight)
{
    EncodedImage part;
    if (!byteImageFor(image, part.copy))
        return part;
    const ImageBuffer& bytes = part.copy ? *part.copy : image;
    // encodedPart() takes the full size in w and h and overwrites it with the rectangle's when one
    // is set.
    part.w = int(bytes.width());
    part.h = int(bytes.height());
    if (encodedPart(subX, subY, subWidth, subHeight, part.x, part.y, part.w, part.h))
        part.image = &bytes;
    return part;
}

} // namespace

// Per-codec library state: TurboJPEG handles are made on first use and kept
// for the codec's life, so a codec decoding many tiles pays for them once.
struct ImageCodec::Library {
    tjhandle decompressor = nullptr;
    tjhandle compressor = nullptr;

    ~Library()
    {
        if (decompressor)
            tjDestroy(decompressor);
        if (compressor)
            tjDestroy(compressor);
    }
};

// Allows 16 MiB plus 2048 bytes for each encoded byte, capped by kMaxDecodedBytes. The fixed part
// lets small files of flat colour through: 1000 encoded bytes may grow to 16777216 + 2048000 =
// 18825216.
uint64_t ImageCodec::maxDecodedBytes(size_t encodedLength)
{
    const uint64_t allowance = uint64_t(16) << 20;
    const uint64_t bound = allowance + uint64_t(encodedLength) * 2048u;
    return std::min(bound, kMaxDecodedBytes);
}

ImageCodec::ImageCodec()
    : props::PropertyProvider(std::string())
    , m_lib(std::make_unique<Library>())
{
}

// Defined here because destroying m_lib needs the complete Library type.
ImageCodec::~ImageCodec() = default;

// The bytes are borrowed and have to stay alive while the codec uses them. Both directions are set
// up: a decode takes all size bytes as input, an encode takes them as room and then lowers
// m_length to what it wrote. m_capacity stays, so the buffer can be encoded into again.
void ImageCodec::setEncodedBuffer(uint8_t* bytes, size_t size)
{
    m_encoded = bytes;
    m_input = bytes;
    m_capacity = size;
    m_length = size;
}

// For decoding from bytes that must not change: the null m_encoded makes encode() refuse.
void ImageCodec::setEncodedBuffer(const uint8_t* bytes, size_t size)
{
    m_encoded = nullptr;
    m_input = bytes;
    m_capacity = 0;
    m_length = size;
}

// A negative width means the whole image. The rectangle is checked when encoding, against the
// image set by then. The JPEG and JPEG 2000 encoders use it; the others write the whole image.
void ImageCodec::setSubRectangle(int x, int y, int width, int height)
{
    m_subX = x;
    m_subY = y;
    m_subWidth = width;
    m_subHeight = height;
}

void ImageCodec::setQuality(int quality)
{
    // Values outside 1 to 100 fall back to 75 instead of being clamped, so 0 and 101 both give 75.
    m_quality = (quality >= 1 && quality <= 100) ? quality : 75;
}

void ImageCodec::formatName(std::ostream& out, int code)
{
    if (code >= Raw && code <= DXT5)
        out << kFormats[code].displayName;
    else
        out << "Unknown";
}

int ImageCodec::formatFromFileName(const std::string& name)
{
    if (name.empty())
        return None;
    const size_t dot = name.rfind('.');
    // Takes what follows the last dot, so "a.b.jpg" gives JPG. A name without a dot leaves the
    // extension empty and matches no row.
    std::string ext = dot == std::string::npos ? std::string() : name.substr(dot + 1);
    toUpperInPlace(ext);
    static const struct {
        const char* ext;
        int code;
    } table[] = { { "RAW", Raw }, { "PNG", PNG }, { "S3T", S3TC }, { "DX1", DXT1 }, { "DX3", DXT3 }, { "DX5", DXT5 },
        { "JPG", JPEG }, { "JPEG", JPEG }, { "JP2", JP2 }, { "JPC", JPC }, { "GIF", GIF } };
    for (const auto& row : table)
        if (ext == row.ext)
            return row.code;
    return None;
}

bool ImageCodec::canDecode(int code)
{
    // The range test comes first because the code indexes the table.
    return code >= 0 && code <= GIF && kFormats[code].decodable;
}

bool ImageCodec::canEncode(int code)
{
    return code >= 0 && code <= GIF && kFormats[code].encodable;
}

// On failure m_length keeps its earlier value, but the buffer may already hold part of the output.
bool ImageCodec::encode()
{
    if (!m_image || !m_image->data() || !m_encoded)
        return false;
    switch (m_format) {
    case Raw:
        return encodeRaw();
    case JPEG:
        return encodeJpeg();
    case JPC:
    case JP2:
        return encodeJpeg2000();
    case PNG:
        return encodePng();
    case S3TC:
    case DXT1:
    case DXT3:
    case DXT5:
        return encodeDxt(m_format);
    default:
        return false;
    }
}

bool ImageCodec::decode()
{
    if (!m_image || !m_input)
        return false;
    bool ok = false;
    switch (m_format) {
    case Raw:
        ok = decodeRaw();
        break;
    case JPEG:
        ok = decodeJpeg();
        break;
    case JPC:
    case JP2:
        ok = decodeJpeg2000();
        break;
    case PNG:
        ok = decodePng();
        break;
    case S3TC:
    case DXT1:
    case DXT3:
    case DXT5:
        ok = decodeDxt(m_format);
        break;
    default:
        // An unsupported format returns here and leaves the caller's image as it was; a failed
        // decoder empties it below.
        return false;
    }
    if (!ok)
        *m_image = ImageBuffer(); // no half-decoded pixels for the caller
    return ok;
}

// ---- Raw -------------------------------------------------------------------------

bool ImageCodec::encodeRaw()
{
    const uint64_t bytes = m_image->byteCount();
    // Testing for the 12 header bytes first keeps the subtraction from wrapping. A 2 x 2
    // PIXEL_I888 image takes 12 + 2 * 2 * 3 = 24 bytes.
    if (m_capacity < 12 || bytes > m_capacity - 12)
        return false;
    putU32(m_encoded, m_image->width());
    putU32(m_encoded + 4, m_image->height());
    // The pixel type is stored as its number, so changing the values of the PIXEL constants would
    // make existing Raw data unreadable.
    putU32(m_encoded + 8, m_image->pixelType());
    std::memcpy(m_encoded + 12, m_image->data(), bytes);
    m_length = 12 + bytes;
    return true;
}

bool ImageCodec::decodeRaw()
{
    if (m_length < 12)
        return false;
    const uint32_t width = getU32(m_input), height = getU32(m_input + 4);
    const uint32_t format = getU32(m_input + 8);
    if (!ImageBuffer::validType(format))
        return false;
    const uint64_t bytes = uint64_t(width) * height * ImageBuffer::bytesPerPixel(format);
    // Too few pixel bytes are refused, while extra bytes after the last pixel are ignored.
    if (width == 0 || height == 0 || bytes > m_length - 12 || bytes > kMaxDecodedBytes)
        return false;
    if (!m_image->create(width, height, format))
        return false;
    std::memcpy(m_image->data(), m_input + 12, bytes);
    return true;
}

// ---- JPEG (libjpeg-turbo) --------------------------------------------------------

bool ImageCodec::encodeJpeg()
{
    const EncodedImage part = encodedImage(*m_image, m_subX, m_subY, m_subWidth, m_subHeight);
    if (!part.image)
        return false;
    const ImageBuffer& img = *part.image;
    const int x = part.x, y = part.y, w = part.w, h = part.h;

    int pixelFormat = TJPF_RGB, subsampling = TJSAMP_420;
    switch (img.pixelType()) {
    case PIXEL_8:
        pixelFormat = TJPF_GRAY;
        subsampling = TJSAMP_GRAY;
        break;
    case PIXEL_I888:
        pixelFormat = TJPF_RGB;
        break;
    case PIXEL_I8888:
        pixelFormat = TJPF_RGBA;
        break; // alpha is not stored
    default:
        return false;
    }
    // The handle is kept for later calls; Library's destructor destroys it.
    if (!m_lib->compressor && !(m_lib->compressor = tjInitCompress()))
        return false;

    const int pitch = int(img.rowBytes());
    // Rows keep the full image's pitch even when just a part is encoded. For x = 2, y = 1 in a
    // 10-pixel-wide PIXEL_I888 image the start is 30 + 6 = 36 bytes in.
    const unsigned char* src = img.data() + size_t(y) * pitch + size_t(x) * img.bytesPerPixel();
    // TurboJPEG's upper bound for this size and subsampling, or -1 when it cannot compute one.
    const unsigned long worstCase = tjBufSize(w, h, subsampling);
    if (worstCase != (unsigned long)-1 && m_capacity >= worstCase) {
        // Room for any outcome: compress straight into the caller's buffer.
        unsigned char* out = m_encoded;
        // On input the room available, on output the bytes written. The no-realloc flag forbids
        // the library to replace the caller's buffer with one of its own.
        unsigned long size = m_capacity;
        if (tjCompress2(
                m_lib->compressor, src, w, pitch, h, pixelFormat, &out, &size, subsampling, m_quality, TJFLAG_NOREALLOC)
            != 0)
            return false;
        m_length = size;
        return true;
    }
    // The buffer is smaller than the worst case, but the result may still fit. TurboJPEG allocates
    // its own output here, which is copied if it is small enough.
    unsigned char* out = nullptr;
    unsigned long size = 0;
    const int rc
        = tjCompress2(m_lib->compressor, src, w, pitch, h, pixelFormat, &out, &size, subsampling, m_quality, 0);
    bool ok = rc == 0 && size <= m_capacity;
    if (ok) {
        std::memcpy(m_encoded, out, size);
        m_length = size;
    }
    // Reached on both outcomes, since the library may have allocated before it failed; tjFree()
    // accepts null.
    tjFree(out);
    return ok;
}

bool ImageCodec::decodeJpeg()
{
    // TurboJPEG takes the length as unsigned long, which has 32 bits on some 64-bit platforms; a
    // longer input would be cut off silently.
    if (m_length == 0 || m_length > std::numeric_limits<unsigned long>::max())
        return false;
    if (!m_lib->decompressor && !(m_lib->decompressor = tjInitDecompress()))
        return false;
    int width = 0, height = 0, subsampling = 0, colorspace = 0;
    // Reads just the header, so the size can be checked before the image is allocated.
    if (tjDecompressHeader3(m_lib->decompressor, m_input, m_length, &width, &height, &subsampling, &colorspace) != 0)
        return false;
    const bool grey = colorspace == TJCS_GRAY;
    if (width <= 0 || height <= 0 || !sizeAcceptable(uint64_t(width), uint64_t(height), grey ? 1 : 4, m_length))
        return false;
    // Grey stays at one byte per pixel. The decoder writes tightly packed rows (pitch 0), which is
    // how ImageBuffer lays them out.
    if (!m_image->create(uint32_t(width), uint32_t(height), grey ? PIXEL_8 : PIXEL_I8888))
        return false;
    // Colour streams come out as RGBA with every alpha byte 255. A stream
    // that breaks off part-way raises a warning, which stops the decode: it
    // is a failure, not an image with undefined rows.
    return tjDecompress2(m_lib->decompressor, m_input, m_length, m_image->data(), width, 0, height,
               grey ? TJPF_GRAY : TJPF_RGBA, TJFLAG_STOPONWARNING | TJFLAG_LIMITSCANS)
        == 0;
}

// ---- JPEG 2000 (OpenJPEG) ------------------------------------------------------------

bool ImageCodec::encodeJpeg2000()
{
    const EncodedImage part = encodedImage(*m_image, m_subX, m_subY, m_subWidth, m_subHeight);
    if (!part.image)
        return false;
    const ImageBuffer& img = *part.image;
    const int x = part.x, y = part.y, w = part.w, h = part.h;
    const unsigned comps = img.channelCount();
    const unsigned bpp = img.bytesPerPixel();

    std::vector<opj_image_cmptparm_t> params(comps);
    for (auto& p : params) {
        std::memset(&p, 0, sizeof p);
        // A step of 1 on the reference grid: no component is subsampled.
        p.dx = p.dy = 1;
        p.w = OPJ_UINT32(w);
        p.h = OPJ_UINT32(h);
        p.prec = 8;
        p.sgnd = 0;
    }
    opj_image_t* image = opj_image_create(comps, params.data(), comps < 3 ? OPJ_CLRSPC_GRAY : OPJ_CLRSPC_SRGB);
    if (!image)
        return false;
    image->x0 = 0;
    image->y0 = 0;
    image->x1 = OPJ_UINT32(w);
    image->y1 = OPJ_UINT32(h);
    // Marks the fourth component as opacity, so that readers do not take it for a colour.
    if (comps == 4)
        image->comps[3].alpha = 1;
    // OpenJPEG wants one plane of 32-bit samples per component, so the interleaved bytes are
    // spread out; decodeJpeg2000() does the reverse.
    for (int row = 0; row < h; ++row) {
        const uint8_t* src = img.row(uint32_t(y + row)) + size_t(x) * bpp;
        for (unsigned c = 0; c < comps; ++c) {
            OPJ_INT32* dst = image->comps[c].data + size_t(row) * w;
            for (int col = 0; col < w; ++col)
                dst[col] = src[size_t(col) * bpp + c];
        }
    }

    opj_cparameters_t cp;
    opj_set_default_encoder_parameters(&cp);
    // rate = quality / 100 of the uncompressed size, 32 x 32 code blocks,
    // 5 resolution levels, no colour transform, lazy (bypass) coding.
    const double rate = m_quality * 0.01;
    cp.tcp_numlayers = 1;
    // OpenJPEG takes a compression ratio, not a fraction: quality 75 gives 1 / 0.75 = 1.33,
    // quality 10 gives 10. Quality 100 takes the lossless branch.
    cp.tcp_rates[0] = rate < 1.0 ? float(1.0 / rate) : 0.0f; // 0 = lossless
    // Turns on allocation by rate, which is what makes the encoder honour tcp_rates.
    cp.cp_disto_alloc = 1;
    cp.cblockw_init = 32;
    cp.cblockh_init = 32;
    int levels = 5;
    // Each further level halves the image, so 2 to the power (levels - 1) must not exceed the
    // shorter side. For 10 pixels, 16 is too large and 8 fits, which leaves 4 levels.
    while (levels > 1 && ((1 << (levels - 1)) > std::min(w, h)))
        --levels; // a small image cannot carry as many levels
    cp.numresolution = levels;
    cp.tcp_mct = 0;
    cp.mode = 1; // lazy (bypass)

    MemoryStream ms;
    ms.output = m_encoded;
    ms.capacity = m_capacity;
    // JPC is the bare code stream; JP2 wraps the same stream in boxes.
    opj_codec_t* codec = opj_create_compress(m_format == JPC ? OPJ_CODEC_J2K : OPJ_CODEC_JP2);
    opj_stream_t* stream = codec ? makeStream(ms, false) : nullptr;
    bool ok = codec && stream;
    if (ok) {
        quietCodec(codec);
        // The calls have to run in this order, and && stops at the first failure. The stream
        // buffers its writes, so ms.length is final just after opj_end_compress().
        ok = opj_setup_encoder(codec, &cp, image) && opj_start_compress(codec, image, stream)
            && opj_encode(codec, stream) && opj_end_compress(codec, stream);
    }
    if (stream)
        opj_stream_destroy(stream);
    if (codec)
        opj_destroy_codec(codec);
    opj_image_destroy(image);
    if (ok)
        m_length = ms.length;
    return ok;
}

bool ImageCodec::decodeJpeg2000()
{
    // Has to come before opj_read_header(), which already allocates for the sizes checked here.
    if (!jpeg2000HeaderAcceptable(m_input, m_length, m_format == JP2))
        return false;
    MemoryStream ms;
    // output stays null, which makes the skip and seek callbacks use the input length as their
    // limit.
    ms.input = m_input;
    ms.length = m_length;
    opj_codec_t* codec = opj_create_decompress(m_format == JPC ? OPJ_CODEC_J2K : OPJ_CODEC_JP2);
    if (!codec)
        return false;
    quietCodec(codec);
    opj_stream_t* stream = makeStream(ms, true);
    opj_image_t* image = nullptr;
    // From here on failures travel in ok instead of returning, so that image, stream and codec are
    // released in one place at the end.
    bool ok = stream != nullptr;
    if (ok) {
        opj_dparameters_t dp;
        opj_set_default_decoder_parameters(&dp);
        // Strict mode makes a truncated code stream fail instead of yielding a partly decoded
        // image. It has to be set before the header is read.
        ok = opj_setup_decoder(codec, &dp) && opj_decoder_set_strict_mode(codec, OPJ_TRUE)
            && opj_read_header(stream, codec, &image) && image;
    }
    uint32_t width = 0, height = 0, format = 0;
    if (ok) {
        // If the corners are in the wrong order these unsigned differences wrap, but the
        // comparison below then clears ok before they are used.
        width = image->x1 - image->x0;
        height = image->y1 - image->y0;
        ok = byteFormatOfChannels(image->numcomps, format);
        // The declared size must fit the input before anything is decoded.
        ok = ok && image->x1 > image->x0 && image->y1 > image->y0
            && sizeAcceptable(width, height, ImageBuffer::bytesPerPixel(format), m_length);
    }
    ok = ok && opj_decode(codec, stream, image) && opj_end_decompress(codec, stream);
    if (ok) {
        // Every component must cover the whole image at full resolution.
        for (OPJ_UINT32 c = 0; c < image->numcomps && ok; ++c) {
            // The copy loop further down reads width x height samples from each plane, so a
            // subsampled or missing plane would be read out of bounds. The limit of 31 bits keeps
            // the sign offset within a 32-bit integer.
            const opj_image_comp_t& comp = image->comps[c];
            ok = comp.data && comp.dx == 1 && comp.dy == 1 && comp.w == width && comp.h == height && comp.prec >= 1
                && comp.prec <= 31;
        }
    }
    ok = ok && m_image->create(width, height, format);
    if (ok) {
        const unsigned comps = image->numcomps;
        uint8_t* dst = m_image->data();
        const size_t count = size_t(width) * height;
        for (unsigned c = 0; c < comps; ++c) {
            const opj_image_comp_t& comp = image->comps[c];
            // Deeper samples keep their top 8 bits: a 12-bit 4095 becomes 4095 >> 4 = 255.
            const int shift = comp.prec > 8 ? int(comp.prec) - 8 : 0;
            // Moves signed samples up to start at 0: with 8 bits the offset is 128, so -128
            // becomes 0 and 127 becomes 255.
            const OPJ_INT32 offset = comp.sgnd ? (1 << (comp.prec - 1)) : 0;
            for (size_t i = 0; i < count; ++i) {
                const OPJ_INT32 v = (comp.data[i] + offset) >> shift;
                dst[i * comps + c] = uint8_t(v & 0xff);
            }
        }
    }
    if (image)
        opj_image_destroy(image);
    if (stream)
        opj_stream_destroy(stream);
    opj_destroy_codec(codec);
    return ok;
}

// ---- PNG (libpng) -----------------------------------------------------------------

bool ImageCodec::encodePng()
{
    // The PNG signature alone takes 8 bytes.
    if (m_capacity <= 7)
        return false;
    std::unique_ptr<ImageBuffer> converted;
    if (!byteImageFor(*m_image, converted))
        return false;
    const ImageBuffer& img = converted ? *converted : *m_image;
    int colorType = 0;
    switch (img.channelCount()) {
    case 1:
        colorType = PNG_COLOR_TYPE_GRAY;
        break;
    case 2:
        colorType = PNG_COLOR_TYPE_GRAY_ALPHA;
        break;
    case 3:
        colorType = PNG_COLOR_TYPE_RGB;
        break;
    case 4:
        colorType = PNG_COLOR_TYPE_RGBA;
        break;
    default:
        return false;
    }
    if (img.width() == 0 || img.height() == 0)
        return false;
    // Built here and not in pngWriteImage(), so that a libpng error cannot jump over the vector's
    // destructor. libpng's interface wants non-const rows, though writing a file just reads them.
    std::vector<png_bytep> rows(img.height());
    for (uint32_t y = 0; y < img.height(); ++y)
        rows[y] = const_cast<png_bytep>(img.row(y));

    PngIO io;
    io.output = m_encoded;
    io.capacity = m_capacity;
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, pngQuietError, pngQuietWarning);
    if (!png)
        return false;
    png_infop info = png_create_info_struct(png);
    bool ok = info != nullptr;
    if (ok) {
        // io has to outlive png, which keeps its address for the write callback.
        png_set_write_fn(png, &io, pngWrite, pngFlush);
        ok = pngWriteImage(png, info, img.width(), img.height(), colorType, rows.data());
    }
    // Runs after success and failure alike, because libpng errors end inside pngWriteImage() and
    // come back as false.
    png_destroy_write_struct(&png, info ? &info : nullptr);
    if (ok)
        m_length = io.position;
    return ok;
}

bool ImageCodec::decodePng()
{
    // The length test guarantees the 8 bytes compared here. They are not consumed: io starts at
    // position 0, since libpng reads the signature itself.
    if (m_length <= 7 || png_sig_cmp(m_input, 0, 8) != 0)
        return false;
    PngIO io;
    io.input = m_input;
    io.length = m_length;
    png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, pngQuietError, pngQuietWarning);
    if (!png)
        return false;
    png_infop info = png_create_info_struct(png);
    bool ok = info != nullptr;
    PngHeader header;
    if (ok) {
        png_set_read_fn(png, &io, pngRead);
        ok = pngReadHeader(png, info, &header);
    }
    uint32_t format = 0;
    if (ok) {
        // Uses the channels after the transformations, so a palette file arrives here as 3 or 4.
        ok = byteFormatOfChannels(header.channels, format);
        ok = ok && sizeAcceptable(header.width, header.height, ImageBuffer::bytesPerPixel(format), m_length);
        // The rows libpng writes must be exactly the rows of the image.
        ok = ok && header.rowBytes == size_t(header.width) * ImageBuffer::bytesPerPixel(format);
    }
    ok = ok && m_image->create(header.width, header.height, format);
    if (ok) {
        // The rows point straight into the image's block, so libpng decodes without an
        // intermediate copy. create() has to come first, and the block must not change until the
        // rows are read.
        std::vector<png_bytep> rows(header.height);
        for (uint32_t y = 0; y < header.height; ++y)
            rows[y] = m_image->row(y);
        ok = pngReadRows(png, info, rows.data());
    }
    png_destroy_read_struct(&png, info ? &info : nullptr, nullptr);
    return ok;
}

// ---- S3TC / DXT (libsquish) ------------------------------------------------------

bool ImageCodec::encodeDxt(int code)
{
    const uint32_t width = m_image->width(), height = m_image->height();
    if (width == 0 || height == 0 || width > uint32_t(std::numeric_limits<int>::max())
        || height > uint32_t(std::numeric_limits<int>::max()))
        return false;
    // S3TC has no branch of its own and is written as DXT1, so the two codes can read each other's
    // data.
    int flags = code == DXT3 ? squish::kDxt3 : code == DXT5 ? squish::kDxt5 : squish::kDxt1;
    switch (m_fitMode) {
    case 1:
        flags |= squish::kColourIterativeClusterFit;
        break;
    case 2:
        flags |= squish::kColourClusterFit;
        break;
    case 3:
        flags |= squish::kColourRangeFit;
        break;
    // Without a fit flag the choice is left to libsquish.
    default:
        break;
    }
    const uint64_t blocks = dxtBlockBytes(width, height, (flags & squish::kDxt1) != 0);
    if (m_capacity < 8 || blocks > m_capacity - 8)
        return false;
    // Every DXT flavour reads RGBA 8:8:8:8; other formats go through a copy
    // (alpha 255), so that a 3-byte image is never read as 4-byte pixels.
    std::unique_ptr<ImageBuffer> rgba;
    // rgba owns the converted copy, if there is one, and has to live until compressBlocks() is
    // done with src.
    const ImageBuffer* src = m_image;
    if (m_image->pixelType() != PIXEL_I8888) {
        rgba = m_image->toRGBA8888();
        if (!rgba)
            return false;
        src = rgba.get();
    }
    putU32(m_encoded, width);
    putU32(m_encoded + 4, height);
    compressBlocks(src->data(), int(width), int(height), m_encoded + 8, flags);
    m_length = 8 + blocks;
    return true;
}

bool ImageCodec::decodeDxt(int code)
{
    if (m_length < 8)
        return false;
    const uint32_t width = getU32(m_input), height = getU32(m_input + 4);
    const int flags = code == DXT3 ? squish::kDxt3 : code == DXT5 ? squish::kDxt5 : squish::kDxt1;
    // Has to agree with the choice of flags above: any code but DXT3 and DXT5 means 8-byte blocks.
    const uint64_t blocks = dxtBlockBytes(width, height, code != DXT3 && code != DXT5);
    // No sizeAcceptable() is needed here: a block of 8 or 16 bytes yields at most 64 bytes of
    // pixels, so requiring the blocks to be present already limits the output to 8 times the
    // input.
    if (width == 0 || height == 0 || width > uint32_t(std::numeric_limits<int>::max())
        || height > uint32_t(std::numeric_limits<int>::max()) || blocks > m_length - 8
        || uint64_t(width) * height * 4 > kMaxDecodedBytes)
        return false;
    if (!m_image->create(width, height, PIXEL_I8888))
        return false;
    decompressBlocks(m_image->data(), int(width), int(height), m_input + 8, flags);
    return true;
}

// ---- files -----------------------------------------------------------------------

std::unique_ptr<ImageBuffer> ImageCodec::decodeFile(const std::string& path, int code)
{
    if (code == -1)
        code = formatFromFileName(path);
    if (code < Raw || code > GIF || !canDecode(code))
        return nullptr;
    // Opened at the end so that tellg() gives the size, which is why the position is set back to 0
    // before reading.
    std::ifstream in(path, std::ios::binary | std::ios::ate);
    if (!in)
        return nullptr;
    const std::streamoff size = in.tellg();
    if (size <= 0 || uint64_t(size) > kMaxDecodedBytes)
        return nullptr;
    std::vector<uint8_t> bytes(static_cast<size_t>(size));
    in.seekg(0);
    if (!in.read(reinterpret_cast<char*>(bytes.data()), size))
        return nullptr;

    auto image = std::make_unique<ImageBuffer>();
    ImageCodec codec;
    // The cast selects the read-only overload. bytes is declared before codec and so outlives it.
    codec.setEncodedBuffer(static_cast<const uint8_t*>(bytes.data()), bytes.size());
    codec.setImage(image.get());
    codec.setFormat(code);
    if (!codec.decode())
        return nullptr;
    return image;
}

std::unique_ptr<ImageBuffer> ImageCodec::loadImageAs(const std::string& path, uint32_t pixelType, int code)
{
    std::unique_ptr<ImageBuffer> image = decodeFile(path, code);
    // A failed conversion leaves the old type in place, so comparing types afterwards catches it
    // and the caller never gets a type it did not ask for.
    if (image && image->convertTo(pixelType).pixelType() != pixelType)
        return nullptr;
    return image;
}

bool ImageCodec::encodeFile(const std::string& path, const ImageBuffer* image, int code)
{
    if (!image || !image->data())
        return false;
    if (code == -1)
        code = formatFromFileName(path);
    const size_t s = image->byteCount();
    // Room for output that grows beyond the pixels, with at least 4096 bytes extra for headers. A
    // 256 x 256 PIXEL_I888 image gets 196608 + 49152 = 245760 bytes.
    std::vector<uint8_t> buffer(s + std::max<size_t>(s / 4, 4096));
    ImageCodec codec;
    codec.setEncodedBuffer(buffer.data(), buffer.size());
    codec.setImage(const_cast<ImageBuffer*>(image)); // encode only reads it
    codec.setFormat(code);
    if (!codec.encode())
        return false;
    // Opened after the encode has succeeded, so an unsupported format or a failed encode does not
    // truncate an existing file.
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(buffer.data()), std::streamsize(codec.encodedLength()));
    return bool(out);
}
