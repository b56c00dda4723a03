/*
 * Owns one malloc'ed block of packed pixels and carries out the work on it that needs no codec:
 * allocating, copying, moving, flipping, converting, masking and scaling. Sizes pass through
 * byteCountFor() before a block is allocated, and create() changes size, type, block and cursor
 * together; assign(), convertTo() and resize() build on it. The last two prepare their result in a
 * separate block and take it over at the end, so a failed allocation leaves the old pixels in
 * place.
 */
#include "terrain-support/ImageBuffer.h"

#include "foundation/Log.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <new>
#include <vector>

// Zero stands for an empty image as well as for a refused type or size; create() tells them apart
// by looking at width and height. The limit is the largest ptrdiff_t, so pointer differences
// within one block stay representable.
size_t ImageBuffer::byteCountFor(uint32_t width, uint32_t height, uint32_t type)
{
    const uint64_t bpp = bytesPerPixel(type);
    if (bpp == 0)
        return 0;
    // width x height fits in 64 bits; the product with at most 12 bytes per
    // pixel is checked before it is formed.
    const uint64_t pixels = uint64_t(width) * height;
    if (pixels > uint64_t(std::numeric_limits<std::ptrdiff_t>::max()) / bpp)
        return 0;
    return size_t(pixels * bpp);
}

ImageBuffer::ImageBuffer() = default;

ImageBuffer::ImageBuffer(uint32_t width, uint32_t height, uint32_t type)
{
    create(width, height, type);
}

// The member initialisers leave no old block for assign() to free. A failed allocation is not
// reported here: the copy is then simply empty.
ImageBuffer::ImageBuffer(const ImageBuffer& other)
{
    assign(other);
}

ImageBuffer& ImageBuffer::operator=(const ImageBuffer& other)
{
    if (this != &other)
        assign(other);
    return *this;
}

// The member initialisers have set m_data to null by now, so the free() inside the move assignment
// does nothing.
ImageBuffer::ImageBuffer(ImageBuffer&& other) noexcept
{
    *this = std::move(other);
}

ImageBuffer& ImageBuffer::operator=(ImageBuffer&& other) noexcept
{
    if (this == &other)
        return *this;
    std::free(m_data);
    m_width = other.m_width;
    m_height = other.m_height;
    m_type = other.m_type;
    m_data = other.m_data;
    // The cursor was made from the block's address, not from the buffer object's, so it can change
    // owner together with the block.
    m_storage = std::move(other.m_storage);
    // The source has to forget the block, or both destructors would free it.
    other.m_width = other.m_height = 0;
    other.m_type = PIXEL_I888;
    other.m_data = nullptr;
    return *this;
}

ImageBuffer::~ImageBuffer()
{
    std::free(m_data);
}

// Leaves m_type as it was; create() sets the type itself after calling this.
void ImageBuffer::clear()
{
    std::free(m_data);
    m_data = nullptr;
    m_width = m_height = 0;
    m_storage.reset();
}

// The old block is either kept, when its byte count matches, or freed before a new one is
// requested, so two blocks allocated here never exist side by side. Reuse goes by bytes, not by
// shape: the 24 bytes of a 4 x 2 PIXEL_I888 image also serve a 2 x 1 PIXEL_VECTOR3F one.
PixelStorage* ImageBuffer::create(uint32_t width, uint32_t height, uint32_t type, void* adopted)
{
    const size_t oldBytes = m_data ? byteCount() : 0;
    const size_t bytes = byteCountFor(width, height, type);
    const bool sizeFits = validType(type) && (bytes != 0 || width == 0 || height == 0);
    if (!sizeFits) {
        // An adopted block belongs to the buffer from the moment of the call, so a refusal frees
        // it as well.
        std::free(adopted);
        clear();
        m_type = validType(type) ? type : m_type;
        return nullptr;
    }
    uint8_t* data = static_cast<uint8_t*>(adopted);
    if (!data && bytes != 0) {
        if (m_data && oldBytes == bytes) {
            // Decoding tile after tile into one buffer allocates once.
            data = m_data;
            // Detached so that the free() further down does not release the block being reused.
            m_data = nullptr;
        } else {
            clear(); // free the old block before asking for the new one
            data = static_cast<uint8_t*>(std::malloc(bytes));
            if (!data) {
                m_type = type;
                return nullptr;
            }
        }
    }
    std::free(m_data);
    m_data = data;
    m_width = width;
    m_height = height;
    m_type = type;
    // Made anew even for a reused block, because the type may have changed and the old cursor may
    // stand anywhere.
    m_storage = PixelStorage::create(type, m_data);
    return m_storage.get();
}

bool ImageBuffer::assign(const ImageBuffer& other)
{
    if (this == &other)
        return true;
    if (!create(other.m_width, other.m_height, other.m_type))
        return false;
    if (m_data && other.m_data)
        std::memcpy(m_data, other.m_data, byteCount());
    return true;
}

void ImageBuffer::flipVertical()
{
    if (!m_data || m_height < 2)
        return;
    const size_t bytes = rowBytes();
    std::vector<uint8_t> scratch(bytes);
    // An odd height leaves the middle row alone: of 5 rows, 0 swaps with 4 and 1 with 3.
    for (uint32_t i = 0; i < m_height / 2; ++i) {
        uint8_t* top = row(i);
        uint8_t* bottom = row(m_height - 1 - i);
        std::memcpy(scratch.data(), top, bytes);
        std::memcpy(top, bottom, bytes);
        std::memcpy(bottom, scratch.data(), bytes);
    }
}

ImageBuffer& ImageBuffer::convertTo(uint32_t type)
{
    if (type == m_type || !validType(type))
        return *this;
    ImageBuffer converted;
    if (!converted.create(m_width, m_height, type))
        return *this;
    if (m_data) {
        // Fresh cursors on both blocks: the buffer's own storage may have been moved off the first
        // pixel by a caller.
        std::unique_ptr<PixelStorage> source = PixelStorage::create(m_type, m_data);
        std::unique_ptr<PixelStorage> target = PixelStorage::create(type, converted.m_data);
        const unsigned s = source->channelCount();
        const unsigned t = target->channelCount();
        float channels[4] = { 0.0f, 0.0f, 0.0f, 0.0f }; // channels s .. t - 1 stay 0
        const unsigned read = std::min(s, t);
        const size_t count = size_t(m_width) * m_height;
        for (size_t i = 0; i < count; ++i) {
            source->getChannelsF(0, channels, read);
            target->setChannelsF(0, channels, t);
            source->next();
            target->next();
        }
    }
    *this = std::move(converted);
    return *this;
}

namespace {

// The first test is negated so that NaN takes it too and becomes 0. Adding 0.5 rounds to nearest:
// 0.5 gives 127.5 + 0.5 = 128.
inline uint8_t floatToByte(float v)
{
    if (!(v > 0.0f))
        return 0;
    if (v >= 1.0f)
        return 255;
    return uint8_t(v * 255.0f + 0.5f);
}

// Reads one pixel of the given type as RGBA (see toRGBA8888).
inline void readRGBA(uint32_t format, const uint8_t* p, uint8_t rgba[4])
{
    switch (format) {
    case PIXEL_8:
        rgba[0] = rgba[1] = rgba[2] = p[0];
        rgba[3] = 255;
        break;
    case PIXEL_I565: {
        const unsigned v = unsigned(p[0]) | (unsigned(p[1]) << 8);
        const unsigned r = (v >> 11) & 31, g = (v >> 5) & 63, b = v & 31;
        // The top bits are repeated in the empty low bits so that full intensity reaches 255: a
        // red of 31 gives 248 | 7 = 255, and 16 gives 128 | 4 = 132.
        rgba[0] = uint8_t((r << 3) | (r >> 2));
        rgba[1] = uint8_t((g << 2) | (g >> 4));
        rgba[2] = uint8_t((b << 3) | (b >> 2));
        rgba[3] = 255;
        break;
    }
    case PIXEL_I888:
        rgba[0] = p[0];
        rgba[1] = p[1];
        rgba[2] = p[2];
        rgba[3] = 255;
        break;
    case PIXEL_I8888:
        std::memcpy(rgba, p, 4);
        break;
    case PIXEL_VECTOR3F: {
        float f[3];
        // Copied out because a byte pointer need not be aligned for float access.
        std::memcpy(f, p, sizeof f);
        rgba[0] = floatToByte(f[0]);
        rgba[1] = floatToByte(f[1]);
        rgba[2] = floatToByte(f[2]);
        rgba[3] = 255;
        break;
    }
    default:
        break;
    }
}

} // namespace

std::unique_ptr<ImageBuffer> ImageBuffer::toRGBA8888() const
{
    if (!m_data)
        return nullptr;
    auto out = std::make_unique<ImageBuffer>(m_width, m_height, PIXEL_I8888);
    if (!out->data())
        return nullptr;
    const size_t count = size_t(m_width) * m_height;
    const unsigned bpp = bytesPerPixel();
    const uint8_t* src = m_data;
    uint8_t* dst = out->data();
    if (m_type == PIXEL_I8888) {
        std::memcpy(dst, src, count * 4);
        return out;
    }
    for (size_t i = 0; i < count; ++i)
        readRGBA(m_type, src + i * bpp, dst + i * 4);
    return out;
}

uint32_t ImageBuffer::getPixel(uint32_t x, uint32_t y) const
{
    if (!m_data || x >= m_width || y >= m_height)
        return 0;
    const uint8_t* p = m_data + (size_t(y) * m_width + x) * bytesPerPixel();
    switch (m_type) {
    case PIXEL_8:
        return (uint32_t(p[0]) << 16) | (uint32_t(p[0]) << 8) | p[0];
    case PIXEL_I888:
    case PIXEL_I8888:
        return (uint32_t(p[0]) << 16) | (uint32_t(p[1]) << 8) | p[2];
    default:
        return 0; // 565 and float pixels have no 8-bit reading
    }
}

void ImageBuffer::setAlphaFromColour(uint32_t colour)
{
    if (m_type != PIXEL_I8888 || !m_data)
        return;
    const size_t count = size_t(m_width) * m_height;
    for (size_t i = 0; i < count; ++i) {
        uint8_t* p = m_data + i * 4;
        // Built in the same 0xRRGGBB layout as the argument. A colour with bits set above the low
        // 24 therefore matches no pixel, and every alpha becomes 0.
        const uint32_t rgb = (uint32_t(p[0]) << 16) | (uint32_t(p[1]) << 8) | p[2];
        p[3] = rgb == colour ? 255 : 0;
    }
}

// Maps target pixel (j, i) back to (j * w / newWidth, i * h / newHeight) and blends the up to four
// source pixels around that point, each weighted by 1 minus its distance per axis. Going from 2 to
// 4 columns samples at 0, 0.5, 1 and 1.5.
bool ImageBuffer::resize(int newWidth, int newHeight)
{
    if (m_type == PIXEL_I565 || m_type == PIXEL_VECTOR3F)
        return true;
    const int bpp = int(bytesPerPixel());
    if (!m_data || m_width == 0 || m_height == 0 || newWidth <= 0 || newHeight <= 0 || bpp <= 0) {
        logging::error() << "Invalid params.";
        return false;
    }
    std::unique_ptr<double[]> work(new (std::nothrow) double[size_t(bpp)]);
    if (!work) {
        logging::error() << "Could not allocate working pixel.";
        return false;
    }
    const size_t dstBytes = byteCountFor(uint32_t(newWidth), uint32_t(newHeight), m_type);
    uint8_t* const dst = dstBytes ? static_cast<uint8_t*>(std::malloc(dstBytes)) : nullptr;
    if (!dst) {
        logging::error() << "Could not allocate destination buffer.";
        return false;
    }

    // Neighbours whose weight is zero but for rounding are skipped: at sx = 1 the pixel x = 2
    // would weigh 0.
    const double eps = 1e-7;
    const int w = int(m_width), h = int(m_height);
    const double scaleX = double(w) / newWidth;
    const double scaleY = double(h) / newHeight;
    uint8_t* out = dst;
    for (int i = 0; i < newHeight; ++i) {
        const double sy = i * scaleY;
        const int y0 = int(std::floor(sy));
        for (int j = 0; j < newWidth; ++j) {
            const double sx = j * scaleX;
            const int x0 = int(std::floor(sx));
            std::fill(work.get(), work.get() + bpp, 0.0);
            double weightSum = 0.0;
            for (int y = y0; y <= y0 + 1; ++y) {
                if (y < 0 || y >= h)
                    continue;
                const double wy = 1.0 - std::fabs(y - sy);
                if (wy < eps)
                    continue;
                for (int x = x0; x <= x0 + 1; ++x) {
                    if (x < 0 || x >= w)
                        continue;
                    const double wx = 1.0 - std::fabs(x - sx);
                    if (wx < eps)
                        continue;
                    const double weight = wx * wy;
                    const uint8_t* p = m_data + (size_t(y) * w + x) * bpp;
                    for (int c = 0; c < bpp; ++c)
                        work[c] += weight * p[c];
                    weightSum += weight;
                }
            }
            for (int c = 0; c < bpp; ++c) {
                // Dividing by the weights actually used corrects the borders: at sx = 1.5 in a
                // 2-pixel row just x = 1 counts, with 0.5, and the division restores its full
                // value. The cast below truncates, so 127.9 becomes 127.
                const double v = weightSum > eps ? work[c] / weightSum : 0.0;
                *out++ = uint8_t(std::clamp(v, 0.0, 255.0));
            }
        }
    }
    // The buffer takes over dst and frees the block that was being read, so this has to come after
    // the last access to the source pixels.
    create(uint32_t(newWidth), uint32_t(newHeight), m_type, dst);
    return true;
}
