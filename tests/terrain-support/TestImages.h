#pragma once
// Small generated images and helpers shared by the codec and atlas tests.

#include "terrain-support/ImageBuffer.h"
#include "terrain-support/ImageCodec.h"

#include <cmath>
#include <cstdint>
#include <cstring>
#include <vector>

namespace testimages {

// A smooth picture with a few edges: gradients, a disc and a bar. Each
// channel differs, alpha (when present) is a gradient of its own.
inline ImageBuffer makeImage(uint32_t width, uint32_t height, uint32_t format)
{
    ImageBuffer rgba(width, height, PIXEL_I8888);
    for (uint32_t y = 0; y < height; ++y) {
        for (uint32_t x = 0; x < width; ++x) {
            uint8_t* p = rgba.row(y) + x * 4;
            const double dx = x - width * 0.5, dy = y - height * 0.4;
            const bool disc = dx * dx + dy * dy < (width * height) / 12.0;
            const bool bar = x > width / 5 && x < width / 4 + 3;
            p[0] = uint8_t(disc ? 220 : (x * 255) / std::max(1u, width - 1));
            p[1] = uint8_t(bar ? 30 : (y * 255) / std::max(1u, height - 1));
            p[2] = uint8_t(128 + 100 * std::sin((x + 2.0 * y) * 0.15));
            p[3] = uint8_t(255 - (x + y) * 100 / std::max(1u, width + height));
        }
    }
    if (format != PIXEL_I8888)
        rgba.convertTo(format);
    return rgba;
}

// Peak signal-to-noise ratio over the channels both images share (8-bit
// channels only); infinity for identical images.
inline double psnr(const ImageBuffer& a, const ImageBuffer& b, unsigned channels)
{
    if (a.width() != b.width() || a.height() != b.height())
        return 0.0;
    double sum = 0.0;
    size_t count = 0;
    for (uint32_t y = 0; y < a.height(); ++y) {
        const uint8_t* pa = a.row(y);
        const uint8_t* pb = b.row(y);
        for (uint32_t x = 0; x < a.width(); ++x) {
            for (unsigned c = 0; c < channels; ++c) {
                const double d = double(pa[x * a.bytesPerPixel() + c]) - pb[x * b.bytesPerPixel() + c];
                sum += d * d;
                ++count;
            }
        }
    }
    if (sum == 0.0)
        return INFINITY;
    return 10.0 * std::log10(255.0 * 255.0 / (sum / double(count)));
}

inline bool samePixels(const ImageBuffer& a, const ImageBuffer& b)
{
    return a.width() == b.width() && a.height() == b.height() && a.pixelType() == b.pixelType()
        && std::memcmp(a.data(), b.data(), a.byteCount()) == 0;
}

// Encodes with a fresh codec into a roomy buffer; empty on failure.
inline std::vector<uint8_t> encode(const ImageBuffer& image, int format, int quality = 75)
{
    std::vector<uint8_t> buffer(image.byteCount() * 2 + 65536);
    ImageCodec codec;
    codec.setEncodedBuffer(buffer.data(), buffer.size());
    codec.setImage(const_cast<ImageBuffer*>(&image));
    codec.setFormat(format);
    codec.setQuality(quality);
    if (!codec.encode())
        return {};
    buffer.resize(codec.encodedLength());
    return buffer;
}

inline bool decode(const std::vector<uint8_t>& bytes, int format, ImageBuffer& out)
{
    ImageCodec codec;
    codec.setEncodedBuffer(static_cast<const uint8_t*>(bytes.data()), bytes.size());
    codec.setImage(&out);
    codec.setFormat(format);
    return codec.decode();
}

} // namespace testimages
