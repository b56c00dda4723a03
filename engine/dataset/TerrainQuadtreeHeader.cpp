/*
 * Reads, checks and repairs the fixed-size header block of a channel. Field access goes through
 * byte-wise little-endian helpers, on which the named accessors and the checks rest. A header
 * normally passes through readHeader, which tests nothing but the block size and the read, and
 * then repairHeader, which calls checkHeader before it changes a byte. The repairs divide by the
 * pixel sizes and the tile edge and so depend on that check.
 */
#include "engine/dataset/TerrainQuadtreeHeader.h"

#include "foundation/Log.h"
#include "terrain-support/QuadtreeIO.h"

#include <cmath>
#include <cstring>
#include <sstream>
#include <vector>

namespace {

// Largest raster side, in finest pixels, that a header may describe: the
// quadtree domain counts pixels and tiles in 32-bit integers.
constexpr double kMaxRasterPixels = 1073741824.0; // 2^30
// Largest magnitude of an origin, a pixel size or an extent: the engine
// keeps them in single precision.
constexpr double kLargestSingle = 3.4028234663852886e38;

// Pixels of extent x once rounded to whole tiles (see repairHeader).
double roundedWidthInPixels(double extentX, double pixelSizeX, std::uint32_t tileEdge)
{
    // Taking off half a pixel before rounding up keeps a tiny excess from adding a whole tile.
    // With tile edge 256, 1000 pixels become 1024, and 1024.4 pixels stay at 1024 instead of
    // growing to 1280.
    const double edge = static_cast<double>(tileEdge);
    return std::ceil((extentX / pixelSizeX - 0.5) / edge) * edge;
}

} // namespace

TerrainQuadtreeHeader::TerrainQuadtreeHeader()
{
    // The byte array has no initialiser of its own, so this call is what gives it defined
    // contents.
    clear();
}

void TerrainQuadtreeHeader::clear()
{
    m_bytes.fill(0);
    setU32(0, 1);
}

std::string TerrainQuadtreeHeader::channelName() const
{
    const char* name = reinterpret_cast<const char*>(m_bytes.data() + kNameOffset);
    // The search is bounded by the field because a header from outside may lack the NUL; an
    // unbounded string read would run on into the georeference words.
    const void* nul = std::memchr(name, 0, kNameSize);
    const std::size_t length = nul ? static_cast<const char*>(nul) - name : kNameSize;
    return std::string(name, length);
}

void TerrainQuadtreeHeader::setChannelName(const std::string& name)
{
    std::uint8_t* field = m_bytes.data() + kNameOffset;
    // Clearing the whole field first removes the tail of a longer earlier name, which would
    // otherwise make two headers of the same name compare unequal. It also supplies the final NUL,
    // since at most 1151 bytes are copied.
    std::memset(field, 0, kNameSize);
    std::memcpy(field, name.data(), std::min<std::size_t>(name.size(), kNameSize - 1));
}

double TerrainQuadtreeHeader::datumSemiMajorAxis() const
{
    switch (datumKind()) {
    case 0:
    case 2:
        return datumAxis();
    case 1:
        return 6378137.0;
    default:
        return 0.0;
    }
}

std::uint32_t TerrainQuadtreeHeader::u32(std::uint32_t offset) const
{
    // Assembling the value from bytes makes the result independent of the machine's byte order and
    // of alignment. The offset is not checked: the caller must keep offset + 4 within kSize.
    const std::uint8_t* p = m_bytes.data() + offset;
    return std::uint32_t(p[0]) | std::uint32_t(p[1]) << 8 | std::uint32_t(p[2]) << 16 | std::uint32_t(p[3]) << 24;
}

void TerrainQuadtreeHeader::setU32(std::uint32_t offset, std::uint32_t value)
{
    std::uint8_t* p = m_bytes.data() + offset;
    for (int i = 0; i < 4; ++i)
        p[i] = std::uint8_t(value >> (8 * i));
}

double TerrainQuadtreeHeader::f64(std::uint32_t offset) const
{
    // The eight bytes form an integer first and are then copied into the double, because fields
    // such as the height scale at 5356 do not lie on an 8-byte boundary. The offset must leave
    // room for all eight.
    const std::uint8_t* p = m_bytes.data() + offset;
    std::uint64_t bits = 0;
    for (int i = 0; i < 8; ++i)
        bits |= std::uint64_t(p[i]) << (8 * i);
    double value;
    std::memcpy(&value, &bits, sizeof value);
    return value;
}

void TerrainQuadtreeHeader::setF64(std::uint32_t offset, double value)
{
    std::uint64_t bits;
    std::memcpy(&bits, &value, sizeof bits);
    std::uint8_t* p = m_bytes.data() + offset;
    for (int i = 0; i < 8; ++i)
        p[i] = std::uint8_t(bits >> (8 * i));
}

bool readHeader(QuadtreeIO& store, TerrainQuadtreeHeader& header)
{
    const std::uint32_t size = store.channelBlockSize();
    if (size != TerrainQuadtreeHeader::kSize) {
        logging::error() << "Header size is: " << size << ", should be " << TerrainQuadtreeHeader::kSize;
        return false;
    }
    // Reading into a separate block keeps the caller's header intact when the read fails partway.
    std::vector<std::uint8_t> block(TerrainQuadtreeHeader::kSize);
    if (!store.readChannelBlock(block.data())) {
        logging::error() << "I/O error reading header";
        return false;
    }
    std::memcpy(header.data(), block.data(), block.size());
    return true;
}

bool checkHeader(const TerrainQuadtreeHeader& header, std::string& reason)
{
    static const char* const names[] = { "pixel size x", "pixel size y", "origin x", "origin y", "extent x",
        "extent y" };
    // Covers the six interpreted georeference words; words 6 and 7 are carried along untested.
    for (int word = 0; word < 6; ++word) {
        if (!std::isfinite(header.georeference(word))) {
            reason = std::string(names[word]) + " is not a finite number";
            return false;
        }
        if (std::fabs(header.georeference(word)) > kLargestSingle) {
            reason = std::string(names[word]) + " is beyond single precision";
            return false;
        }
    }
    if (!std::isfinite(header.heightScale())) {
        reason = "height scale is not a finite number";
        return false;
    }
    // Tests the axis the datum reports, not the stored field: for kind 1 the stored bytes are
    // ignored, and repairHeader overwrites them.
    if (!std::isfinite(header.datumSemiMajorAxis())) {
        reason = "datum axis is not a finite number";
        return false;
    }
    if (header.tileEdge() == 0) {
        reason = "tile edge is 0";
        return false;
    }
    // Must come before the divisions below, as must the tile edge test.
    if (header.pixelSizeX() == 0.0 || header.pixelSizeY() == 0.0) {
        reason = header.pixelSizeX() == 0.0 ? "pixel size x is 0" : "pixel size y is 0";
        return false;
    }
    // The width is judged after rounding to tiles, the height as it stands. With tile edge 256, a
    // width of 2^30 + 1 pixels rounds to 2^30 + 256 and is refused.
    const double width = roundedWidthInPixels(header.extentX(), header.pixelSizeX(), header.tileEdge());
    const double height = header.extentY() / header.pixelSizeY();
    // The negated comparison refuses a NaN as well as an infinite quotient.
    if (!(std::fabs(width) <= kMaxRasterPixels) || !(std::fabs(height) <= kMaxRasterPixels)) {
        std::ostringstream text;
        text << "raster of " << std::fabs(header.extentX() / header.pixelSizeX()) << " x " << std::fabs(height)
             << " pixels is larger than " << kMaxRasterPixels << " pixels per side";
        reason = text.str();
        return false;
    }
    // Rounded to whole tiles (see repairHeader), extent x stays a number
    // the engine can hold.
    if (!(std::fabs(width * header.pixelSizeX()) <= kLargestSingle)) {
        reason = "extent x rounded to whole tiles is beyond single precision";
        return false;
    }
    return true;
}

bool repairHeader(TerrainQuadtreeHeader& header)
{
    const std::string name = header.channelName();
    std::string reason;
    if (!checkHeader(header, reason)) {
        logging::error() << "Invalid header for channel " << name << ": " << reason;
        return false;
    }
    // The engine draws on a sphere: keep the datum's own radius.
    if (header.datumKind() != 0)
        if (logging::warningEnabled(logging::Normal)) // an information line, at the verbosity of the old warning
            logging::message(logging::Normal) << "Forcing datum to spherical (channel " << name << ")";
    // The axis must be set before the kind. With the kind already 0, datumSemiMajorAxis() would
    // return the stored field, and a WGS84 header would lose its radius of 6378137.
    header.setDatumAxis(header.datumSemiMajorAxis());
    header.setDatumKind(0);

    // A negative quotient means the signs differ: pixel size -0.5 with extent 100 gives -200, so
    // the extent becomes -100.
    if (header.extentY() / header.pixelSizeY() < 0) {
        logging::warning(logging::Normal) << "HACK: changing sign of extent_y";
        header.setGeoreference(TerrainQuadtreeHeader::ExtentY, -header.extentY());
    }

    // Routine for every channel: an information line, not a warning.
    if (logging::warningEnabled(logging::Normal))
        logging::message(logging::Normal) << "HACK: rounding extent to tile boundary";
    // Extent 1000 with pixel size 2 and tile edge 256 is 500 pixels, rounded to 512, so the extent
    // becomes 1024. Repairing that header again yields 1024 once more.
    header.setGeoreference(TerrainQuadtreeHeader::ExtentX,
        roundedWidthInPixels(header.extentX(), header.pixelSizeX(), header.tileEdge()) * header.pixelSizeX());
    return true;
}
