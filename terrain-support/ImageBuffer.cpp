#include "terrain-support/ImageBuffer.h"

#include "foundation/Log.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <new>
#include <stdexcept>
#include <vector>

unsigned ImageBuffer::bytesPerPixel(uint32_t pixelFormat)
{
    switch (pixelFormat) {
    case Grey8:
        return 1;
    case RGB565:
        return 2;
    case RGB888:
        return 3;
    case RGBA8888:
        return 4;
    case Vector3f:
        return 12;
    default:
        return 0;
    }
}

unsigned ImageBuffer::channelCount(uint32_t pixelFormat)
{
    switch (pixelFormat) {
    case Grey8:
        return 1;
    case RGB565:
    case RGB888:
    case Vector3f:
        return 3;
    case RGBA8888:
        return 4;
    default:
        return 0;
    }
}

ImageBuffer::ImageBuffer(uint32_t width, uint32_t height, uint32_t pixelFormat)
{
    create(width, height, pixelFormat);
}

ImageBuffer::ImageBuffer(const ImageBuffer& other)
{
    *this = other;
}

ImageBuffer& ImageBuffer::operator=(const ImageBuffer& other)
{
    if (this == &other)
        return *this;
    if (!other.m_pixels) {
        m_pixels.reset();
        m_width = other.m_width;
        m_height = other.m_height;
        m_format = other.m_format;
        return *this;
    }
    create(other.m_width, other.m_height, other.m_format);
    std::memcpy(m_pixels.get(), other.m_pixels.get(), byteCount());
    return *this;
}

void ImageBuffer::create(uint32_t width, uint32_t height, uint32_t pixelFormat, std::unique_ptr<uint8_t[]> pixels)
{
    if (!validFormat(pixelFormat))
        throw std::invalid_argument("ImageBuffer::create: unknown pixel format");
    const size_t oldBytes = m_pixels ? byteCount() : 0;
    m_width = width;
    m_height = height;
    m_format = pixelFormat;
    if (pixels) {
        m_pixels = std::move(pixels);
    } else if (!m_pixels || oldBytes != byteCount()) {
        // A block of the same size is kept: decoding tile after tile into one
        // image allocates once.
        m_pixels.reset();
        m_pixels.reset(new uint8_t[std::max<size_t>(byteCount(), 1)]);
    }
}

namespace {

inline uint8_t floatToByte(float v)
{
    if (!(v > 0.0f))
        return 0;
    if (v >= 1.0f)
        return 255;
    return uint8_t(v * 255.0f + 0.5f);
}

// Reads pixel i of a row of the given format as RGBA.
inline void readRGBA(uint32_t format, const uint8_t* p, uint8_t rgba[4])
{
    switch (format) {
    case ImageBuffer::Grey8:
        rgba[0] = rgba[1] = rgba[2] = p[0];
        rgba[3] = 255;
        break;
    case ImageBuffer::RGB565: {
        const unsigned v = unsigned(p[0]) | (unsigned(p[1]) << 8);
        const unsigned r = (v >> 11) & 31, g = (v >> 5) & 63, b = v & 31;
        rgba[0] = uint8_t((r << 3) | (r >> 2));
        rgba[1] = uint8_t((g << 2) | (g >> 4));
        rgba[2] = uint8_t((b << 3) | (b >> 2));
        rgba[3] = 255;
        break;
    }
    case ImageBuffer::RGB888:
        rgba[0] = p[0];
        rgba[1] = p[1];
        rgba[2] = p[2];
        rgba[3] = 255;
        break;
    case ImageBuffer::RGBA8888:
        std::memcpy(rgba, p, 4);
        break;
    case ImageBuffer::Vector3f: {
        float f[3];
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

inline void writeRGBA(uint32_t format, const uint8_t rgba[4], uint8_t* p)
{
    switch (format) {
    case ImageBuffer::Grey8:
        p[0] = uint8_t((rgba[0] * 299u + rgba[1] * 587u + rgba[2] * 114u + 500u) / 1000u);
        break;
    case ImageBuffer::RGB565: {
        const unsigned v = (unsigned(rgba[0] >> 3) << 11) | (unsigned(rgba[1] >> 2) << 5) | unsigned(rgba[2] >> 3);
        p[0] = uint8_t(v & 0xff);
        p[1] = uint8_t(v >> 8);
        break;
    }
    case ImageBuffer::RGB888:
        p[0] = rgba[0];
        p[1] = rgba[1];
        p[2] = rgba[2];
        break;
    case ImageBuffer::RGBA8888:
        std::memcpy(p, rgba, 4);
        break;
    case ImageBuffer::Vector3f: {
        const float f[3] = { rgba[0] / 255.0f, rgba[1] / 255.0f, rgba[2] / 255.0f };
        std::memcpy(p, f, sizeof f);
        break;
    }
    default:
        break;
    }
}

} // namespace

std::unique_ptr<ImageBuffer> ImageBuffer::toRGBA8888() const
{
    if (!m_pixels)
        return nullptr;
    auto out = std::make_unique<ImageBuffer>(m_width, m_height, RGBA8888);
    const size_t count = size_t(m_width) * m_height;
    const unsigned bpp = bytesPerPixel();
    const uint8_t* src = m_pixels.get();
    uint8_t* dst = out->data();
    if (m_format == RGBA8888) {
        std::memcpy(dst, src, count * 4);
        return out;
    }
    for (size_t i = 0; i < count; ++i)
        readRGBA(m_format, src + i * bpp, dst + i * 4);
    return out;
}

bool ImageBuffer::convertInPlace(uint32_t pixelFormat)
{
    if (!validFormat(pixelFormat))
        return false;
    if (pixelFormat == m_format)
        return true;
    if (!m_pixels) {
        m_format = pixelFormat;
        return true;
    }
    const size_t count = size_t(m_width) * m_height;
    const unsigned srcBpp = bytesPerPixel();
    const unsigned dstBpp = bytesPerPixel(pixelFormat);
    std::unique_ptr<uint8_t[]> out(new uint8_t[std::max<size_t>(count * dstBpp, 1)]);
    const uint8_t* src = m_pixels.get();
    uint8_t rgba[4];
    for (size_t i = 0; i < count; ++i) {
        readRGBA(m_format, src + i * srcBpp, rgba);
        writeRGBA(pixelFormat, rgba, out.get() + i * dstBpp);
    }
    m_pixels = std::move(out);
    m_format = pixelFormat;
    return true;
}

bool ImageBuffer::resize(int newWidth, int newHeight)
{
    if (m_format == RGB565 || m_format == Vector3f)
        return true;
    const int bpp = int(bytesPerPixel());
    if (!m_pixels || m_width == 0 || m_height == 0 || newWidth <= 0 || newHeight <= 0 || bpp <= 0) {
        logging::error() << "Invalid params.";
        return false;
    }
    std::unique_ptr<double[]> work(new (std::nothrow) double[size_t(bpp)]);
    if (!work) {
        logging::error() << "Could not allocate working pixel.";
        return false;
    }
    const size_t dstBytes = size_t(newWidth) * size_t(newHeight) * size_t(bpp);
    std::unique_ptr<uint8_t[]> dst(new (std::nothrow) uint8_t[dstBytes]);
    if (!dst) {
        logging::error() << "Could not allocate destination buffer.";
        return false;
    }

    const double eps = 1e-7;
    const int w = int(m_width), h = int(m_height);
    const double scaleX = double(w) / newWidth;
    const double scaleY = double(h) / newHeight;
    uint8_t* out = dst.get();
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
                    const uint8_t* p = m_pixels.get() + (size_t(y) * w + x) * bpp;
                    for (int c = 0; c < bpp; ++c)
                        work[c] += weight * p[c];
                    weightSum += weight;
                }
            }
            for (int c = 0; c < bpp; ++c) {
                const double v = weightSum > eps ? work[c] / weightSum : 0.0;
                *out++ = uint8_t(std::clamp(v, 0.0, 255.0));
            }
        }
    }
    m_pixels = std::move(dst);
    m_width = uint32_t(newWidth);
    m_height = uint32_t(newHeight);
    return true;
}
