#pragma once
// The tile image codec: turns an ImageBuffer into the byte form stored in
// texture cells and image files, and back.
//
// Format codes (stored as a u32 in front of texture cells):
//   1 Raw   u32 width, u32 height, u32 pixel format, then the pixel bytes
//   2 JPEG  a JFIF stream                      (libjpeg-turbo)
//   3 JPC   a JPEG 2000 code stream             (OpenJPEG)
//   4 JP2   a JP2 file                          (OpenJPEG)
//   5 S3TC  u32 width, u32 height, DXT1 blocks  (libsquish)
//   6 PNG   a PNG file                          (libpng)
//   7/8/9   u32 width, u32 height, DXT1/DXT3/DXT5 blocks
// All integers little-endian. 0 ("none") and 10 (GIF) are known names only.
//
// A codec is short-lived and used by one thread: set the image, the encoded
// buffer and the format, then encode() or decode(). Decoders never write
// beyond the image they create and refuse a declared size that does not fit
// the input length (see maxDecodedBytes); encoders never write beyond the
// encoded buffer's capacity and fail when it is too small.

#include "config/PropertyProvider.h"

#include <cstddef>
#include <cstdint>
#include <iosfwd>
#include <memory>
#include <string>

class ImageBuffer;

// A property provider (with an empty name) that publishes no properties.
class ImageCodec : public props::PropertyProvider {
public:
    enum Format : int {
        None = 0,
        Raw = 1,
        JPEG = 2,
        JPC = 3,
        JP2 = 4,
        S3TC = 5,
        PNG = 6,
        DXT1 = 7,
        DXT3 = 8,
        DXT5 = 9,
        GIF = 10,
    };

    // Largest decoded image, in bytes, whatever the input.
    static constexpr uint64_t kMaxDecodedBytes = uint64_t(512) << 20;
    // Bytes a compressed stream of the given length may decode into: a fixed
    // allowance plus a generous expansion factor. Anything larger is refused
    // before a single pixel is allocated, so a corrupt or hostile header
    // cannot make the decoder allocate without bound.
    static uint64_t maxDecodedBytes(size_t encodedLength);

    ImageCodec();
    ~ImageCodec() override;
    ImageCodec(const ImageCodec&) = delete;
    ImageCodec& operator=(const ImageCodec&) = delete;

    // The encoded bytes (not owned); capacity and length both become size.
    void setEncodedBuffer(uint8_t* bytes, size_t size);
    void setEncodedBuffer(const uint8_t* bytes, size_t size); // for decode only
    // The image to encode from or decode into (not owned).
    void setImage(ImageBuffer* image) { m_image = image; }
    void setFormat(int code) { m_format = code; }
    int format() const { return m_format; }

    // The area the JPEG and JPEG 2000 encoders take; width < 0 = whole image.
    void setSubRectangle(int x, int y, int width, int height);
    // 1..100; anything else becomes 75.
    void setQuality(int quality);
    int quality() const { return m_quality; }
    // 1 = iterative cluster fit, 2 = cluster fit, 3 = range fit, else default.
    void setS3TCFitMode(int mode) { m_fitMode = mode; }

    bool encode();
    bool decode();
    size_t encodedLength() const { return m_length; }

    static void formatName(std::ostream& out, int code);
    static int formatFromFileName(const std::string& name);
    static bool canDecode(int code);
    static bool canEncode(int code);

    // A new image decoded from a whole file (code -1 = from the file name),
    // or null on any failure.
    static std::unique_ptr<ImageBuffer> decodeFile(const std::string& path, int code = -1);
    // decodeFile, then the image converted to the pixel type (ImageBuffer::convertTo).
    static std::unique_ptr<ImageBuffer> loadImageAs(const std::string& path, uint32_t pixelType, int code = -1);
    static bool encodeFile(const std::string& path, const ImageBuffer* image, int code = -1);

private:
    struct Library;

    bool encodeRaw();
    bool decodeRaw();
    bool encodeJpeg();
    bool decodeJpeg();
    bool encodeJpeg2000();
    bool decodeJpeg2000();
    bool encodePng();
    bool decodePng();
    bool encodeDxt(int code);
    bool decodeDxt(int code);

    std::unique_ptr<Library> m_lib;
    uint8_t* m_encoded = nullptr;
    const uint8_t* m_input = nullptr;
    size_t m_length = 0;
    size_t m_capacity = 0;
    ImageBuffer* m_image = nullptr;
    int m_format = None;
    int m_subX = -1, m_subY = -1, m_subWidth = -1, m_subHeight = -1;
    int m_quality = 75;
    int m_fitMode = 0;
};
