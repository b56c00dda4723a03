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
    projection.assign(text, strnlen(text, kProjectionSize));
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
    std::memcpy(bytes.data() + kProjectionAt, projection.data(), std::min(projection.size(), kProjectionSize - 1));
    return bytes;
}
