/*
 * Reads and writes single pixel channels in four widths. In the base class a wide write narrows
 * step by step, float to 32 to 16 to 8 bits, and a read climbs the same steps back, so an integer
 * pixel type supplies just the two 8-bit accessors. The float vector type overrides every
 * single-channel accessor and goes through its float form instead. The cursor does not own its
 * pixel, and it must point at a whole pixel before a channel is accessed.
 */
#include "terrain-support/PixelStorage.h"

#include <cmath>
#include <cstring>

namespace {

constexpr float kTwoTo32 = 4294967296.0f;
constexpr float kTwoToMinus32 = 1.0f / 4294967296.0f;

// The integer part of x, clamped to 0 .. max (NaN gives 0).
template <typename T> T clampedIntegerPart(double x, T max)
{
    // Written as a negation because comparisons with NaN are false, which sends NaN down this
    // branch along with zero and negatives.
    if (!(x > 0.0))
        return 0;
    // This test has to precede the cast: converting a floating value that the integer type cannot
    // hold is undefined behaviour.
    if (x >= double(max))
        return max;
    return T(x);
}

} // namespace

// ---- PixelStorage ------------------------------------------------------------------

PixelStorage::PixelStorage(unsigned bytesPerPixel, unsigned channelCount, std::uint8_t* pixel)
    : m_bytesPerPixel(bytesPerPixel)
    , m_channelCount(channelCount)
    , m_pixel(pixel)
{
}

PixelStorage::~PixelStorage() = default;

std::unique_ptr<PixelStorage> PixelStorage::create(std::uint32_t type, std::uint8_t* pixel)
{
    // The type may come from stored data, so an unknown code ends in null and the caller has to
    // check for it.
    switch (type) {
    case PIXEL_8:
        return std::make_unique<Storage8>(pixel);
    case PIXEL_I565:
        return std::make_unique<StorageI565>(pixel);
    case PIXEL_I888:
        return std::make_unique<StorageI888>(pixel);
    case PIXEL_I8888:
        return std::make_unique<StorageI8888>(pixel);
    case PIXEL_VECTOR3F:
        return std::make_unique<StorageVector3f>(pixel);
    default:
        return nullptr;
    }
}

unsigned PixelStorage::bytesPerPixel(std::uint32_t type)
{
    // Indexed by the PixelType code, so the order must follow the enum, and a new type needs an
    // entry here, in channelCount(), in create() and in validType().
    static const unsigned bytes[] = { 1, 2, 3, 4, 12 };
    return validType(type) ? bytes[type] : 0;
}

unsigned PixelStorage::channelCount(std::uint32_t type)
{
    static const unsigned channels[] = { 1, 3, 3, 4, 3 };
    return validType(type) ? channels[type] : 0;
}

void PixelStorage::setChannel16(unsigned index, std::uint16_t value)
{
    // Keeps the high byte and drops the rest without rounding: 0x12FF is stored as 0x12.
    setChannel8(index, std::uint8_t(value >> 8));
}

void PixelStorage::setChannel32(unsigned index, std::uint32_t value)
{
    setChannel16(index, std::uint16_t(value >> 16));
}

void PixelStorage::setChannelF(unsigned index, float value)
{
    // For example 0.5 becomes 0x80000000, which setChannel32() narrows to 0x8000 and
    // setChannel16() to the byte 0x80. Scaling is done in double, which holds every 32-bit integer
    // exactly.
    setChannel32(
        index, value >= 1.0f ? 0xFFFFFFFFu : clampedIntegerPart<std::uint32_t>(double(value) * kTwoTo32, 0xFFFFFFFFu));
}

std::uint16_t PixelStorage::getChannel16(unsigned index) const
{
    return std::uint16_t(getChannel8(index) << 8);
}

std::uint32_t PixelStorage::getChannel32(unsigned index) const
{
    return std::uint32_t(getChannel16(index)) << 16;
}

float PixelStorage::getChannelF(unsigned index) const
{
    // A value built from one byte has at most eight significant bits, so the conversion to float
    // loses nothing: 128 becomes 0x80000000 and reads as exactly 0.5.
    return float(getChannel32(index)) * kTwoToMinus32;
}

void PixelStorage::setChannels8(unsigned first, const std::uint8_t* values, unsigned count)
{
    // The array forms call the virtual single-channel accessor for each element, so they take on
    // the range checks and conversions of the pixel type. A count of 0 touches neither the pixel
    // nor the array.
    for (unsigned i = 0; i < count; ++i)
        setChannel8(first + i, values[i]);
}

void PixelStorage::setChannels16(unsigned first, const std::uint16_t* values, unsigned count)
{
    for (unsigned i = 0; i < count; ++i)
        setChannel16(first + i, values[i]);
}

void PixelStorage::setChannels32(unsigned first, const std::uint32_t* values, unsigned count)
{
    for (unsigned i = 0; i < count; ++i)
        setChannel32(first + i, values[i]);
}

void PixelStorage::setChannelsF(unsigned first, const float* values, unsigned count)
{
    for (unsigned i = 0; i < count; ++i)
        setChannelF(first + i, values[i]);
}

void PixelStorage::getChannels8(unsigned first, std::uint8_t* values, unsigned count) const
{
    for (unsigned i = 0; i < count; ++i)
        values[i] = getChannel8(first + i);
}

void PixelStorage::getChannels16(unsigned first, std::uint16_t* values, unsigned count) const
{
    for (unsigned i = 0; i < count; ++i)
        values[i] = getChannel16(first + i);
}

void PixelStorage::getChannels32(unsigned first, std::uint32_t* values, unsigned count) const
{
    for (unsigned i = 0; i < count; ++i)
        values[i] = getChannel32(first + i);
}

void PixelStorage::getChannelsF(unsigned first, float* values, unsigned count) const
{
    for (unsigned i = 0; i < count; ++i)
        values[i] = getChannelF(first + i);
}

// ---- Storage8 ----------------------------------------------------------------------

Storage8::Storage8(std::uint8_t* pixel)
    : PixelStorage(1, 1, pixel)
{
}

void Storage8::setChannel8(unsigned, std::uint8_t value)
{
    // With the index ignored, writing several channels overwrites the same byte: red, green and
    // blue written in turn leave blue.
    pixel()[0] = value;
}

std::uint8_t Storage8::getChannel8(unsigned) const
{
    return pixel()[0];
}

// ---- StorageI565 -------------------------------------------------------------------

StorageI565::StorageI565(std::uint8_t* pixel)
    : PixelStorage(2, 3, pixel)
{
}

namespace {

// Each mask has zeros at the bits of its own channel and ones elsewhere, so a write leaves the
// other two channels as they were.
const std::uint16_t kClearMask565[3] = { 0x07FF, 0xF81F, 0xFFE0 };
const unsigned kShift565[3] = { 11, 5, 0 };
const unsigned kDrop565[3] = { 3, 2, 3 }; // low bits a channel loses

} // namespace

void StorageI565::setChannel8(unsigned index, std::uint8_t value)
{
    if (index > 2)
        return;
    std::uint8_t* p = pixel();
    // Assembled from bytes, so the stored order is little-endian on every host and the pixel needs
    // no alignment.
    std::uint16_t word = std::uint16_t(p[0] | (p[1] << 8));
    // Green 255 loses two bits to become 63 and lands as 0x07E0; red 255 becomes 31 and lands as
    // 0xF800.
    word = std::uint16_t((word & kClearMask565[index]) | ((value >> kDrop565[index]) << kShift565[index]));
    p[0] = std::uint8_t(word);
    p[1] = std::uint8_t(word >> 8);
}

std::uint8_t StorageI565::getChannel8(unsigned index) const
{
    if (index > 2)
        return 0;
    const std::uint8_t* p = pixel();
    const unsigned word = unsigned(p[0]) | (unsigned(p[1]) << 8);
    // No mask is needed: the bits of higher channels end up at bit 8 or above and fall away in the
    // cast. The lost low bits come back as zeros, so a red of 255 reads as 248 and a green as 252.
    return std::uint8_t((word >> kShift565[index]) << kDrop565[index]);
}

// ---- StorageI888, StorageI8888 -----------------------------------------------------

StorageI888::StorageI888(std::uint8_t* pixel)
    : PixelStorage(3, 3, pixel)
{
}

void StorageI888::setChannel8(unsigned index, std::uint8_t value)
{
    if (index < 3)
        pixel()[index] = value;
}

std::uint8_t StorageI888::getChannel8(unsigned index) const
{
    return index < 3 ? pixel()[index] : 0;
}

StorageI8888::StorageI8888(std::uint8_t* pixel)
    : PixelStorage(4, 4, pixel)
{
}

void StorageI8888::setChannel8(unsigned index, std::uint8_t value)
{
    if (index < 4)
        pixel()[index] = value;
}

std::uint8_t StorageI8888::getChannel8(unsigned index) const
{
    return index < 4 ? pixel()[index] : 0;
}

// ---- StorageVector3f ---------------------------------------------------------------

StorageVector3f::StorageVector3f(std::uint8_t* pixel)
    : PixelStorage(12, 3, pixel)
{
}

void StorageVector3f::setChannelF(unsigned index, float value)
{
    // Copied bytewise because a pixel inside a byte buffer need not be aligned for a float. The
    // value is stored unclamped, so it may lie outside 0 to 1.
    if (index < 3)
        std::memcpy(pixel() + 4 * index, &value, sizeof value);
}

float StorageVector3f::getChannelF(unsigned index) const
{
    float value = 0.0f;
    if (index < 3)
        std::memcpy(&value, pixel() + 4 * index, sizeof value);
    return value;
}

void StorageVector3f::setChannel8(unsigned index, std::uint8_t value)
{
    // Divides by 255 rather than 256, so that 255 gives exactly 1.0, unlike the integer pixel
    // types.
    setChannelF(index, float(value) / 255.0f);
}

void StorageVector3f::setChannel16(unsigned index, std::uint16_t value)
{
    setChannelF(index, float(value) / 65535.0f);
}

void StorageVector3f::setChannel32(unsigned index, std::uint32_t value)
{
    // The largest 32-bit value rounds up to 2^32 when it becomes a float, so it is stored as
    // exactly 1.0.
    setChannelF(index, float(value) * kTwoToMinus32);
}

std::uint8_t StorageVector3f::getChannel8(unsigned index) const
{
    // The fraction is cut off, not rounded: 0.5 scales to 127.5 and gives 127. Stored values above
    // 1 give 255, negative ones 0.
    return clampedIntegerPart<std::uint8_t>(double(getChannelF(index)) * 255.0, 255);
}

std::uint16_t StorageVector3f::getChannel16(unsigned index) const
{
    return clampedIntegerPart<std::uint16_t>(double(getChannelF(index)) * 65535.0, 65535);
}

std::uint32_t StorageVector3f::getChannel32(unsigned index) const
{
    // A stored 1.0 scales to 2^32, one more than the type holds, and relies on the clamp to become
    // 0xFFFFFFFF.
    return clampedIntegerPart<std::uint32_t>(double(getChannelF(index)) * 4294967296.0, 0xFFFFFFFFu);
}
