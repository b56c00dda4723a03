#pragma once
// A plain image in memory: width, height, pixel format and the pixel bytes
// (rows top to bottom, no padding). The tile image codec decodes into it and
// encodes from it; the texture atlas draws into it.
//
// Pixel formats:
//   0 = 8-bit grey            1 channel,  1 byte per pixel
//   1 = RGB 5:6:5             3 channels, 2 bytes per pixel
//   2 = RGB 8:8:8             3 channels, 3 bytes per pixel
//   3 = RGBA 8:8:8:8          4 channels, 4 bytes per pixel
//   4 = three floats          3 channels, 12 bytes per pixel

#include <cstddef>
#include <cstdint>
#include <memory>

class ImageBuffer {
public:
    enum PixelFormat : uint32_t {
        Grey8 = 0,
        RGB565 = 1,
        RGB888 = 2,
        RGBA8888 = 3,
        Vector3f = 4,
    };

    // Bytes per pixel of a format, 0 for an unknown one.
    static unsigned bytesPerPixel(uint32_t pixelFormat);
    // Channels of a format, 0 for an unknown one.
    static unsigned channelCount(uint32_t pixelFormat);
    static bool validFormat(uint32_t pixelFormat) { return pixelFormat <= Vector3f; }

    // Empty (0 x 0) until created.
    ImageBuffer() = default;
    // Holds an uninitialised block of width x height pixels.
    ImageBuffer(uint32_t width, uint32_t height, uint32_t pixelFormat);
    ImageBuffer(const ImageBuffer& other);
    ImageBuffer& operator=(const ImageBuffer& other);
    ImageBuffer(ImageBuffer&&) noexcept = default;
    ImageBuffer& operator=(ImageBuffer&&) noexcept = default;
    ~ImageBuffer() = default;

    // Drops the old pixels, then takes the given pixel bytes (which must hold
    // width x height x bytesPerPixel bytes) or allocates an uninitialised block
    // (an old block of the same byte count is reused, its contents undefined).
    // Throws std::bad_alloc when the block cannot be had and std::invalid_argument
    // for an unknown pixel format.
    void create(uint32_t width, uint32_t height, uint32_t pixelFormat, std::unique_ptr<uint8_t[]> pixels = nullptr);

    uint32_t width() const { return m_width; }
    uint32_t height() const { return m_height; }
    uint32_t pixelFormat() const { return m_format; }
    unsigned bytesPerPixel() const { return bytesPerPixel(m_format); }
    unsigned channelCount() const { return channelCount(m_format); }
    size_t rowBytes() const { return size_t(m_width) * bytesPerPixel(); }
    size_t byteCount() const { return rowBytes() * m_height; }
    bool empty() const { return !m_pixels || m_width == 0 || m_height == 0; }

    uint8_t* data() { return m_pixels.get(); }
    const uint8_t* data() const { return m_pixels.get(); }
    uint8_t* row(uint32_t y) { return m_pixels.get() + y * rowBytes(); }
    const uint8_t* row(uint32_t y) const { return m_pixels.get() + y * rowBytes(); }

    // A new RGBA 8:8:8:8 copy of the same size (grey becomes r = g = b, alpha 255;
    // floats are clamped to 0..1 and scaled to 0..255). Null for an empty image.
    std::unique_ptr<ImageBuffer> toRGBA8888() const;

    // Converts the pixels to the given format in place (nothing when the format
    // is already the image's). False for an unknown format.
    bool convertInPlace(uint32_t pixelFormat);

    // In-place bilinear resampling to the new size. Images of format 1 and 4
    // are left unchanged (and true is returned). On failure the image keeps
    // its pixels and size; errors are logged.
    bool resize(int newWidth, int newHeight);

private:
    uint32_t m_width = 0;
    uint32_t m_height = 0;
    uint32_t m_format = Grey8;
    std::unique_ptr<uint8_t[]> m_pixels;
};
