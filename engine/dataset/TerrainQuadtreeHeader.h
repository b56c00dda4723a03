#pragma once
// The header block of one dataset channel: exactly 16384 bytes, kept in the
// channel block of the cell store (or sent by the map server). It names the
// channel and carries its georeference: pixel size, origin and extent of the
// finest raster, the projection descriptor with its datum, the tile edge and
// the height scale of the pyramid, and a few settings of LOD-mesh channels.
//
// Layout (little-endian; offsets in bytes):
//     0 u32 format word (1 when cleared)   4 char[1152] channel name, NUL-terminated
//  1156 f64 x 8 georeference words: pixel size x, pixel size y, origin x,
//       origin y, extent x, extent y, words 6 and 7 (carried, not interpreted)
//  1220 4124 bytes projection descriptor; its datum at 5324: u32 kind
//       (0 sphere, 1 WGS84, 2 ellipsoid), f64 semi-major axis, f64 1/f
//  5344 u32 tile edge   5348 u32 domain word   5352 u32 height-scale level
//  5356 f64 height scale   5892 u32 vertex-pool level given
//  5896 u32 vertex-pool base level   5900 u32 LOD-mesh texture flip v
// Everything else is zero in a cleared header.
//
// The header is plain bytes; the accessors read and write the fields in
// place, so a header copies and compares as its 16384 bytes.

#include <array>
#include <cstdint>
#include <string>

class QuadtreeIO;

class TerrainQuadtreeHeader {
public:
    static constexpr std::uint32_t kSize = 16384;
    static constexpr std::uint32_t kNameOffset = 4;
    static constexpr std::uint32_t kNameSize = 1152;
    static constexpr std::uint32_t kGeoreferenceOffset = 1156;
    static constexpr std::uint32_t kProjectionOffset = 1220;
    static constexpr std::uint32_t kProjectionSize = 4124;
    static constexpr std::uint32_t kDatumKindOffset = 5324;
    static constexpr std::uint32_t kDatumAxisOffset = 5328;
    static constexpr std::uint32_t kDatumInverseFlatteningOffset = 5336;
    static constexpr std::uint32_t kTileEdgeOffset = 5344;
    static constexpr std::uint32_t kDomainWordOffset = 5348;
    static constexpr std::uint32_t kHeightScaleLevelOffset = 5352;
    static constexpr std::uint32_t kHeightScaleOffset = 5356;
    static constexpr std::uint32_t kVertexPoolLevelGivenOffset = 5892;
    static constexpr std::uint32_t kVertexPoolBaseLevelOffset = 5896;
    static constexpr std::uint32_t kTextureFlipVOffset = 5900;

    // Indices of the eight georeference words.
    enum GeoreferenceWord { PixelSizeX, PixelSizeY, OriginX, OriginY, ExtentX, ExtentY, Word6, Word7 };

    // A cleared header.
    TerrainQuadtreeHeader();

    // All zero bytes except the format word, which is 1.
    void clear();

    std::uint8_t* data() { return m_bytes.data(); }
    const std::uint8_t* data() const { return m_bytes.data(); }
    bool operator==(const TerrainQuadtreeHeader& other) const { return m_bytes == other.m_bytes; }
    bool operator!=(const TerrainQuadtreeHeader& other) const { return m_bytes != other.m_bytes; }

    std::uint32_t formatWord() const { return u32(0); }
    // The bytes up to the first NUL (all 1152 when there is none).
    std::string channelName() const;
    // Stores at most 1151 bytes of the name and a NUL.
    void setChannelName(const std::string& name);

    double georeference(int word) const { return f64(kGeoreferenceOffset + 8 * word); }
    void setGeoreference(int word, double value) { setF64(kGeoreferenceOffset + 8 * word, value); }
    double pixelSizeX() const { return georeference(PixelSizeX); }
    double pixelSizeY() const { return georeference(PixelSizeY); }
    double originX() const { return georeference(OriginX); }
    double originY() const { return georeference(OriginY); }
    double extentX() const { return georeference(ExtentX); }
    double extentY() const { return georeference(ExtentY); }

    // The 4124 bytes of the projection descriptor.
    std::uint8_t* projectionBytes() { return m_bytes.data() + kProjectionOffset; }
    const std::uint8_t* projectionBytes() const { return m_bytes.data() + kProjectionOffset; }
    // The descriptor's first word: 0 none, 1 geographic, 2 UTM, 3 transverse
    // Mercator, 4 composed from external zone files.
    std::uint32_t projectionKind() const { return u32(kProjectionOffset); }
    void setProjectionKind(std::uint32_t kind) { setU32(kProjectionOffset, kind); }

    std::uint32_t datumKind() const { return u32(kDatumKindOffset); }
    void setDatumKind(std::uint32_t kind) { setU32(kDatumKindOffset, kind); }
    // The stored axis field (radius of a sphere).
    double datumAxis() const { return f64(kDatumAxisOffset); }
    void setDatumAxis(double metres) { setF64(kDatumAxisOffset, metres); }
    double datumInverseFlattening() const { return f64(kDatumInverseFlatteningOffset); }
    void setDatumInverseFlattening(double value) { setF64(kDatumInverseFlatteningOffset, value); }
    // The semi-major axis as the datum reports it: kind 1 (WGS84) 6378137,
    // kinds 0 and 2 the stored axis, any other kind 0.
    double datumSemiMajorAxis() const;

    std::uint32_t tileEdge() const { return u32(kTileEdgeOffset); }
    void setTileEdge(std::uint32_t edge) { setU32(kTileEdgeOffset, edge); }
    std::uint32_t domainWord() const { return u32(kDomainWordOffset); }
    void setDomainWord(std::uint32_t word) { setU32(kDomainWordOffset, word); }
    std::uint32_t heightScaleLevel() const { return u32(kHeightScaleLevelOffset); }
    void setHeightScaleLevel(std::uint32_t level) { setU32(kHeightScaleLevelOffset, level); }
    double heightScale() const { return f64(kHeightScaleOffset); }
    void setHeightScale(double metres) { setF64(kHeightScaleOffset, metres); }

    std::uint32_t vertexPoolLevelGiven() const { return u32(kVertexPoolLevelGivenOffset); }
    void setVertexPoolLevelGiven(std::uint32_t v) { setU32(kVertexPoolLevelGivenOffset, v); }
    std::uint32_t vertexPoolBaseLevel() const { return u32(kVertexPoolBaseLevelOffset); }
    void setVertexPoolBaseLevel(std::uint32_t v) { setU32(kVertexPoolBaseLevelOffset, v); }
    std::uint32_t textureFlipV() const { return u32(kTextureFlipVOffset); }
    void setTextureFlipV(std::uint32_t v) { setU32(kTextureFlipVOffset, v); }

    std::uint32_t u32(std::uint32_t offset) const;
    void setU32(std::uint32_t offset, std::uint32_t value);
    double f64(std::uint32_t offset) const;
    void setF64(std::uint32_t offset, double value);

private:
    std::array<std::uint8_t, kSize> m_bytes;
};

// Reads the store's channel block into header. The block must be exactly
// 16384 bytes; otherwise the error "Header size is: <n>, should be 16384" is
// logged, and a failed read logs "I/O error reading header". header is
// unchanged on failure.
bool readHeader(QuadtreeIO& store, TerrainQuadtreeHeader& header);

// Whether the header can describe a raster pyramid: a tile edge and pixel
// sizes other than 0, finite pixel sizes, origin, extents, height scale and
// datum axis, and a raster of at most 2^30 pixels per side. Otherwise false
// with the reason in `reason`. Headers arrive from files and from the
// network, so this is checked before anything is derived from them.
bool checkHeader(const TerrainQuadtreeHeader& header, std::string& reason);

// The in-memory repairs of older headers, in this order: the datum becomes a
// sphere of the radius the datum reports; extent y takes the sign of pixel
// size y; extent x is rounded to whole tiles. Warnings (level 10) say what
// was done. A header that checkHeader refuses is left unchanged, logged as
// an error naming the channel and the reason, and answered with false.
bool repairHeader(TerrainQuadtreeHeader& header);
