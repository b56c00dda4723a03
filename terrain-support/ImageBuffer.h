#pragma once
// The system's image in memory: width, height, one of the five pixel types
// (PixelStorage.h) and one block of tightly packed pixels, row after row
// with no padding. Decoders deliver the top row first; flipVertical()
// reverses the order for uploads that want the bottom row first.
//
// The pixel block comes from the C allocator (malloc/free): a block adopted
// by create() must come from it too, since the buffer frees it. Every
// create() (and so assign() and convertTo()) drops the previous block and
// storage unless it can reuse a block of the same byte count.
//
// Conversion between pixel types copies every pixel channel by channel
// through the storages' float accessors: channels the source lacks become 0
// (grey 200 to PIXEL_I888 gives (200, 0, 0); PIXEL_I888 to PIXEL_I8888 gives
// alpha 0), surplus channels are dropped, 8-bit values survive exactly,
// PIXEL_I565 keeps the top 5, 6 and 5 bits.
//
// A buffer is used by one thread at a time; tiles are decoded on workers and
// handed over whole.

#include "terrain-support/PixelStorage.h"

#include <cstddef>
#include <cstdint>
#include <memory>

class ImageBuffer {
public:
    // Bytes per pixel and channels of a type; 0 for an unknown one.
    static unsigned bytesPerPixel(uint32_t type) { return PixelStorage::bytesPerPixel(type); }
    static unsigned channelCount(uint32_t type) { return PixelStorage::channelCount(type); }
    static bool validType(uint32_t type) { return PixelStorage::validType(type); }
    // Bytes of a width x height image of the type, or 0 when the type is
    // unknown or the count does not fit in memory's address range.
    static size_t byteCountFor(uint32_t width, uint32_t height, uint32_t type);

    // Empty: 0 x 0, PIXEL_I888, no pixels, no storage.
    ImageBuffer();
    // create(width, height, type); empty when that fails.
    ImageBuffer(uint32_t width, uint32_t height, uint32_t type);
    ImageBuffer(const ImageBuffer& other);
    ImageBuffer& operator=(const ImageBuffer& other);
    ImageBuffer(ImageBuffer&& other) noexcept;
    ImageBuffer& operator=(ImageBuffer&& other) noexcept;
    virtual ~ImageBuffer();

    // Sets the size and type and either adopts the given block (from malloc;
    // it must hold width x height x bytes per pixel bytes) or allocates one
    // (contents undefined; an old block of the same byte count is reused).
    // Makes the storage of the type with its cursor on the first pixel and
    // returns it. Returns null and leaves the buffer empty (0 x 0, no pixels;
    // an adopted block is freed) for a type outside 0-4, a byte count that
    // does not fit in memory, or a failed allocation. A 0 x 0 image of a
    // valid type has a storage but no pixels.
    PixelStorage* create(uint32_t width, uint32_t height, uint32_t type, void* adopted = nullptr);
    // create() with the other buffer's size and type, then a byte copy.
    // False (this buffer empty) when the allocation fails.
    bool assign(const ImageBuffer& other);
    // Swaps row i with row height - 1 - i for every i < height / 2.
    void flipVertical();
    // Converts the pixels to the type (nothing when it is already the
    // buffer's). A type outside 0-4, or a failed allocation of the new
    // block, leaves the buffer unchanged: callers compare pixelType().
    ImageBuffer& convertTo(uint32_t type);

    // A new PIXEL_I8888 copy (grey becomes r = g = b; every alpha 255 unless
    // the source has its own; floats are clamped to 0..1 and scaled to
    // 0..255). Null for an image without pixels.
    std::unique_ptr<ImageBuffer> toRGBA8888() const;

    // The pixel as 0xRRGGBB: grey replicated, the first three bytes of
    // PIXEL_I888 and PIXEL_I8888; 0 for PIXEL_I565 and PIXEL_VECTOR3F and
    // outside the image.
    uint32_t getPixel(uint32_t x, uint32_t y) const;
    // Makes a PIXEL_I8888 image a mask of one colour (0xRRGGBB): alpha 255
    // where the pixel's colour is that colour, 0 elsewhere. Images of other
    // pixel types are left unchanged.
    void setAlphaFromColour(uint32_t colour);

    // In-place bilinear resampling to the new size. Images of PIXEL_I565 and
    // PIXEL_VECTOR3F are left unchanged (and true is returned). On failure
    // the image keeps its pixels and size; errors are logged.
    bool resize(int newWidth, int newHeight);

    uint32_t width() const { return m_width; }
    uint32_t height() const { return m_height; }
    uint32_t pixelType() const { return m_type; }
    unsigned bytesPerPixel() const { return bytesPerPixel(m_type); }
    unsigned channelCount() const { return channelCount(m_type); }
    size_t rowBytes() const { return size_t(m_width) * bytesPerPixel(); }
    size_t byteCount() const { return rowBytes() * m_height; }
    bool empty() const { return !m_data || m_width == 0 || m_height == 0; }

    uint8_t* data() { return m_data; }
    const uint8_t* data() const { return m_data; }
    uint8_t* row(uint32_t y) { return m_data + y * rowBytes(); }
    const uint8_t* row(uint32_t y) const { return m_data + y * rowBytes(); }
    // The buffer's own cursor (null without a valid type); callers may move it.
    PixelStorage* storage() const { return m_storage.get(); }

private:
    void clear();

    uint32_t m_width = 0;
    uint32_t m_height = 0;
    uint32_t m_type = PIXEL_I888;
    uint8_t* m_data = nullptr;
    std::unique_ptr<PixelStorage> m_storage;
};
