/*
 * Converts between the raw header bytes of an Isofield file and an IsofieldHeader. Reading and
 * writing share one set of offsets, so a layout change reaches both. Numbers are copied with
 * memcpy, which needs no alignment but relies on the host's byte order. The no-data value travels
 * as text behind the projection's terminator.
 */
#include "engine/heights/IsofieldFormat.h"

#include <algorithm>
#include <cstring>

static_assert(__BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__, "Isofield numbers are little-endian, as is this host");

namespace {

constexpr std::size_t kWidthAt = 4;
constexpr std::size_t kHeightAt = 8;
constexpr std::size_t kGeoTransformAt = 12;
constexpr std::size_t kScaleAt = 60;
constexpr std::size_t kOffsetAt = 68;
constexpr std::size_t kProjectionAt = 76;
constexpr const char* kNoDataMark = "nodata ";
static_assert(kProjectionAt + IsofieldHeader::kProjectionSize == IsofieldHeader::kSize, "header layout");

} // namespace

bool IsofieldHeader::parse(const std::uint8_t* bytes)
{
    if (std::memcmp(bytes, "iso", 3) != 0)
        return false;
    storage = static_cast<char>(bytes[3]);
    std::memcpy(&width, bytes + kWidthAt, 4);
    std::memcpy(&height, bytes + kHeightAt, 4);
    std::memcpy(geoTransform, bytes + kGeoTransformAt, 48);
    std::memcpy(&scale, bytes + kScaleAt, 8);
    std::memcpy(&offset, bytes + kOffsetAt, 8);
    const char* text = reinterpret_cast<const char*>(bytes + kProjectionAt);
    const std::size_t length = strnlen(text, kProjectionSize);
    projection.assign(text, length);
    // Cleared first, since a reused header may still hold a mark from an earlier parse.
    hasNoData = false;
    noDataSample = 0;
    // A projection without terminator has length 4096, so markAt is 4097 and the bound test fails
    // before memcmp could read past the field.
    const std::size_t markAt = length + 1;
    if (markAt + std::strlen(kNoDataMark) < kProjectionSize
        && std::memcmp(text + markAt, kNoDataMark, std::strlen(kNoDataMark)) == 0) {
        const char* digits = text + markAt + std::strlen(kNoDataMark);
        const char* end = text + kProjectionSize;
        unsigned value = 0;
        int count = 0;
        // Stopping after six digits keeps value from overflowing; a longer number leaves a digit
        // where the terminator must be and is ignored as a mark.
        for (; digits < end && *digits >= '0' && *digits <= '9' && count < 6; ++digits, ++count)
            value = value * 10 + unsigned(*digits - '0');
        if (count > 0 && digits < end && *digits == '\0' && value <= 65535) {
            hasNoData = true;
            noDataSample = static_cast<std::uint16_t>(value);
        }
    }
    return true;
}

std::vector<std::uint8_t> IsofieldHeader::serialize() const
{
    std::vector<std::uint8_t> bytes(kSize, 0);
    std::memcpy(bytes.data(), "iso", 3);
    bytes[3] = static_cast<std::uint8_t>(storage);
    std::memcpy(bytes.data() + kWidthAt, &width, 4);
    std::memcpy(bytes.data() + kHeightAt, &height, 4);
    std::memcpy(bytes.data() + kGeoTransformAt, geoTransform, 48);
    std::memcpy(bytes.data() + kScaleAt, &scale, 8);
    std::memcpy(bytes.data() + kOffsetAt, &offset, 8);
    const std::string mark = hasNoData ? kNoDataMark + std::to_string(noDataSample) : std::string();
    // The 2 covers the terminators after the projection and after the mark, both left by the
    // zero-filled buffer. For "nodata 65535" (12 characters) room is 4096 - 2 - 12 = 4082.
    const std::size_t room = hasNoData ? kProjectionSize - 2 - mark.size() : kProjectionSize - 1;
    const std::size_t length = std::min(projection.size(), room);
    std::memcpy(bytes.data() + kProjectionAt, projection.data(), length);
    if (hasNoData)
        std::memcpy(bytes.data() + kProjectionAt + length + 1, mark.data(), mark.size());
    return bytes;
}
