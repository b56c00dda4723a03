/*
 * Generates a village and writes it as a quadtree dataset of house meshes with their pictures, a
 * file of bounding boxes and, on request, shared vertex pools. villageHouses fixes the places and
 * sizes; writeLODMeshVillage files each house under one cell per level by its centre, then asks
 * houseTriangles and housePicture for a shape and an image in the detail of that level. Cells are
 * written first, and as they are written they fill the pools, so the pool files can follow only
 * when the last cell is done.
 */
#include "tools/makemesh/lib/LODMeshVillage.h"

#include "engine/dataset/TerrainQuadtreeHeader.h"
#include "terrain-support/BoundingBoxFile.h"
#include "terrain-support/ImageBuffer.h"
#include "terrain-support/ImageCodec.h"
#include "tools/datasettools/DatasetWriter.h"
#include "tools/makedataset/lib/ReliefModel.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <map>
#include <tuple>
#include <vector>

namespace meshmaker {

namespace {

constexpr double kSide = 1024.0; // metres
constexpr double kPixel = 0.25;
constexpr std::uint32_t kTileEdge = 64;
// 64 tiles are 2 to the power of 6, so levels run from 0 to 6, and a cell of the last level is 16
// m wide. Side, pixel, tile edge and level count must be changed together.
constexpr std::uint32_t kLevels = 7; // 4096 pixels in 64 tiles of 64
// Levels 4, 5 and 6 carry meshes in detail 0, 1 and 2; coarser cells are written with a mesh count
// of zero.
constexpr std::uint32_t kFirstMeshLevel = 4;
// One pool serves one cell of this level, 64 m wide, and the finer cells beneath it.
constexpr std::uint32_t kPoolLevel = 4;

struct Vertex {
    // East and north are offsets because a float near 5207000 moves in steps of half a metre,
    // while below 1024 the steps are under a tenth of a millimetre. The origin has no height, so h
    // is the relief's own height.
    float e, n, h; // east, north, height in metres relative to the origin
    float u, v;
};

struct House {
    double e = 0, n = 0; // centre
    double ground = 0;
    // Width runs along the house's own first axis and depth across it; angle turns both
    // counter-clockwise, in radians.
    double width = 10, depth = 8, wall = 6, roof = 3.5, angle = 0;
    std::uint8_t wallColour[3] = { 230, 220, 200 };
    std::uint8_t roofColour[3] = { 150, 60, 40 };
};

class VillageScatter {
public:
    double next()
    {
        m_state = m_state * 6364136223846793005ull + 1442695040888963407ull;
        return double(m_state >> 11) / double(1ull << 53);
    }

private:
    // Each new generator starts here, so repeated calls of villageHouses give the same village.
    unsigned long long m_state = 0x1ade5ULL;
};

double villageGround(double e, double n)
{
    return datasetmaker::reliefHeight({}, e, n);
}

std::vector<House> villageHouses(unsigned count)
{
    const Vector3d centre = lodVillageCentre();
    static const std::uint8_t walls[][3]
        = { { 236, 228, 208 }, { 222, 200, 160 }, { 240, 240, 232 }, { 205, 170, 130 }, { 230, 214, 190 } };
    static const std::uint8_t roofs[][3] = { { 150, 58, 40 }, { 110, 70, 50 }, { 90, 90, 96 }, { 170, 90, 50 } };
    VillageScatter scatter;
    std::vector<House> houses;
    const double lanes[4] = { -52.0, -18.0, 18.0, 52.0 };
    // Rounded up, so that 10 houses give 3 per lane. It is at least 1 inside the loop, which keeps
    // perLane - 1 from wrapping.
    const unsigned perLane = (count + 3) / 4;
    for (unsigned i = 0; i < count; ++i) {
        House house;
        const unsigned lane = i % 4, k = i / 4;
        // Centres the lane on the village: with 3 per lane the offsets are -27, 0 and 27 m, each
        // moved by up to 4 m. Neighbours thus stay about 19 m apart or more, beyond the 17.2 m
        // diagonal of the largest house. Seven numbers are drawn per house, so adding or
        // reordering a draw changes the whole village.
        house.e = centre.x + (double(k) - 0.5 * double(perLane - 1)) * 27.0 + (scatter.next() - 0.5) * 8.0;
        house.n = centre.y + lanes[lane] + (scatter.next() - 0.5) * 6.0;
        house.width = 9.0 + 5.0 * scatter.next();
        house.depth = 7.0 + 3.0 * scatter.next();
        house.wall = 5.0 + 3.0 * scatter.next();
        house.roof = 3.0 + 2.0 * scatter.next();
        house.angle = (scatter.next() - 0.5) * 0.5 + (lane % 2 ? 0.0 : 0.1);
        std::memcpy(house.wallColour, walls[i % 5], 3);
        std::memcpy(house.roofColour, roofs[(i / 3) % 4], 3);
        double lowest = 1e30;
        for (int c = 0; c < 4; ++c) {
            // The two bits of c pick the four corners, which are then turned by the house's angle.
            // The lowest ground under them sets the floor, so on a slope no corner hangs in the
            // air.
            const double du = (c & 1 ? 0.5 : -0.5) * house.width, dv = (c & 2 ? 0.5 : -0.5) * house.depth;
            const double e = house.e + du * std::cos(house.angle) - dv * std::sin(house.angle);
            const double n = house.n + du * std::sin(house.angle) + dv * std::cos(house.angle);
            lowest = std::min(lowest, villageGround(e, n));
        }
        // Sunk a little, so that a sloping place leaves no gap under it.
        house.ground = lowest - 0.4;
        houses.push_back(house);
    }
    return houses;
}

// Atlas regions along u: the lit wall, the shaded wall, the roof.
const float kRegion[3][2] = { { 0.01f, 0.32f }, { 0.35f, 0.65f }, { 0.68f, 0.99f } };

// The house's triangles in the dataset frame, counter-clockwise seen from
// outside. detail 0: a block with a flat top; 1 and 2: walls, gables and
// the gable roof.
std::vector<Vertex> houseTriangles(const House& house, int detail, const Vector2d& origin)
{
    const double ca = std::cos(house.angle), sa = std::sin(house.angle);
    // a is the unit vector along the width and b the one along the depth, a quarter turn to the
    // left of it.
    const double ax = ca, ay = sa, bx = -sa, by = ca;
    const double hw = house.width / 2, hd = house.depth / 2;
    const double ce = house.e - origin.x, cn = house.n - origin.y;
    // Corners go counter-clockwise seen from above. An unturned house of 10 by 8 m has them at
    // (-5, -4), (5, -4), (5, 4) and (-5, 4) from its centre, that is south-west, south-east,
    // north-east, north-west. The walls, gables and roof below rely on this order.
    const double cornerE[4] = { ce - ax * hw - bx * hd, ce + ax * hw - bx * hd, ce + ax * hw + bx * hd,
        ce - ax * hw + bx * hd };
    const double cornerN[4] = { cn - ay * hw - by * hd, cn + ay * hw - by * hd, cn + ay * hw + by * hd,
        cn - ay * hw + by * hd };
    const double z0 = house.ground;
    // The plain block ends halfway up the missing roof, so it keeps roughly the height of the full
    // house: wall 6 and roof 3.5 give 7.75 above the floor.
    const double top = z0 + house.wall + (detail == 0 ? house.roof * 0.5 : 0.0);
    std::vector<Vertex> out;
    auto add = [&](double e, double n, double h, float u, float v) {
        out.push_back({ float(e), float(n), float(h), u, v });
    };
    // The sun from the south-west: walls facing it take the lit region.
    const double sunE = -0.6, sunN = -0.8;
    for (int i = 0; i < 4; ++i) {
        const int j = (i + 1) % 4;
        const double dx = cornerE[j] - cornerE[i], dy = cornerN[j] - cornerN[i];
        // The edge turned a quarter to the right points outward because the corners go
        // counter-clockwise. For the unturned south wall the edge (10, 0) gives the normal (0,
        // -10), whose product with the sun direction is 8, so it is lit.
        const double normalE = dy, normalN = -dx;
        const float* region = kRegion[normalE * sunE + normalN * sunN > 0 ? 0 : 1];
        add(cornerE[i], cornerN[i], z0, region[0], 0.0f);
        add(cornerE[j], cornerN[j], z0, region[1], 0.0f);
        add(cornerE[j], cornerN[j], top, region[1], 1.0f);
        add(cornerE[i], cornerN[i], z0, region[0], 0.0f);
        add(cornerE[j], cornerN[j], top, region[1], 1.0f);
        add(cornerE[i], cornerN[i], top, region[0], 1.0f);
    }
    const float* roof = kRegion[2];
    if (detail == 0) {
        const int order[6] = { 0, 1, 2, 0, 2, 3 };
        for (int k : order)
            add(cornerE[k], cornerN[k], top, k == 0 || k == 3 ? roof[0] : roof[1], k < 2 ? 0.0f : 1.0f);
        // The block has 30 vertices, six for each wall and six for the top. The full house has 42:
        // 24 for walls, 6 for gables and 12 for the roof.
        return out;
    }
    const double ridge = top + house.roof;
    // Gables on the short sides (edges 1 -> 2 and 3 -> 0).
    for (int i : { 1, 3 }) {
        const int j = (i + 1) % 4;
        // Edge 3 to 0 faces west and takes the lit region, edge 1 to 2 the shaded one. This agrees
        // with the sun test on the walls for the angles villageHouses gives, -0.25 to 0.35.
        const float* region = kRegion[i == 3 ? 0 : 1];
        add(cornerE[i], cornerN[i], top, region[0], 0.0f);
        add(cornerE[j], cornerN[j], top, region[1], 0.0f);
        add((cornerE[i] + cornerE[j]) / 2, (cornerN[i] + cornerN[j]) / 2, ridge, (region[0] + region[1]) / 2, 0.6f);
    }
    // The ridge ends lie over the middles of the short sides, the same points as the gables' tips,
    // so roof and gables meet without a crack.
    const double r0e = (cornerE[3] + cornerE[0]) / 2, r0n = (cornerN[3] + cornerN[0]) / 2;
    const double r1e = (cornerE[1] + cornerE[2]) / 2, r1n = (cornerN[1] + cornerN[2]) / 2;
    // Front slope over edge 0 -> 1, back slope over edge 2 -> 3.
    add(cornerE[0], cornerN[0], top, roof[0], 0.0f);
    add(cornerE[1], cornerN[1], top, roof[1], 0.0f);
    add(r1e, r1n, ridge, roof[1], 1.0f);
    add(cornerE[0], cornerN[0], top, roof[0], 0.0f);
    add(r1e, r1n, ridge, roof[1], 1.0f);
    add(r0e, r0n, ridge, roof[0], 1.0f);
    // Seen from the back, corner 2 is on the left, so u runs from there and the ridge ends swap
    // their u values compared with the front slope.
    add(cornerE[2], cornerN[2], top, roof[0], 0.0f);
    add(cornerE[3], cornerN[3], top, roof[1], 0.0f);
    add(r0e, r0n, ridge, roof[1], 1.0f);
    add(cornerE[2], cornerN[2], top, roof[0], 0.0f);
    add(r0e, r0n, ridge, roof[1], 1.0f);
    add(r1e, r1n, ridge, roof[0], 1.0f);
    return out;
}

// The house's picture: three regions side by side (lit wall, shaded wall,
// roof); windows and roof tiles from detail 2 on, a door from detail 1.
ImageBuffer housePicture(const House& house, int detail)
{
    // Each third of the picture is a square of 8, 16 or 64 pixels. The sizes are multiples of 3
    // for the regions and of 4 for the blocks of DXT1, and new sizes should be both.
    const std::uint32_t width = detail == 0 ? 24 : detail == 1 ? 48 : 192;
    const std::uint32_t height = detail == 0 ? 8 : detail == 1 ? 16 : 64;
    ImageBuffer image(width, height, PIXEL_I888);
    for (std::uint32_t row = 0; row < height; ++row) {
        std::uint8_t* p = image.row(row);
        for (std::uint32_t col = 0; col < width; ++col, p += 3) {
            const int region = int(3 * col / width);
            const double fx = double(col % (width / 3)) / double(width / 3);
            const double fy = double(row) / double(height); // 0 at the top
            const std::uint8_t* base = region == 2 ? house.roofColour : house.wallColour;
            double shade = region == 1 ? 0.72 : 1.0;
            if (region == 2) {
                // At full detail every sixth row is a dark tile edge; other rows darken from 0.95
                // at the top towards 0.8 at the bottom. At detail 0 the roof keeps one flat
                // colour.
                if (detail >= 2 && (row % 6) == 0)
                    shade = 0.7;
                else if (detail >= 1)
                    shade = 0.95 - 0.15 * fy;
            } else if (detail >= 1) {
                const bool door = region == 0 && fx > 0.45 && fx < 0.58 && fy > 0.62;
                bool window = false;
                if (detail >= 2) {
                    // fx * 4 repeats the window pattern four times across the wall, in two rows.
                    // At fx = 0.1, wx is 0.4, which is inside a window when fy is, say, 0.3. The
                    // last condition cuts back the lower windows around the door's place.
                    const double wx = std::fmod(fx * 4.0, 1.0), wy = fy;
                    window = wx > 0.3 && wx < 0.7 && ((wy > 0.18 && wy < 0.38) || (wy > 0.55 && wy < 0.75))
                        && !(fx > 0.4 && fx < 0.62 && wy > 0.5);
                }
                if (door)
                    shade *= 0.35;
                else if (window)
                    shade *= 0.3;
                if (fy > 0.92)
                    shade *= 0.8; // the plinth
            }
            for (int c = 0; c < 3; ++c)
                p[c] = std::uint8_t(std::min(255.0, base[c] * shade));
        }
    }
    return image;
}

bool encodePicture(ImageBuffer& image, bool dxt1, std::vector<std::uint8_t>& out, std::uint32_t& code, std::string& error)
{
    ImageCodec codec;
    // Four bytes per pixel plus 4096 leave room for the encoder's headers, which outweigh the
    // pixels in a tiny picture: 24 by 8 needs 768 bytes, and the buffer has 4864.
    std::vector<std::uint8_t> buffer(std::size_t(image.width()) * image.height() * 4 + 4096);
    codec.setImage(&image);
    codec.setEncodedBuffer(buffer.data(), buffer.size());
    codec.setFormat(dxt1 ? ImageCodec::S3TC : ImageCodec::JPEG);
    codec.setQuality(88);
    if (!codec.encode()) {
        error = "cannot encode a house picture";
        return false;
    }
    // Cuts the buffer to what the encoder used, since its size is later written as the texture's
    // length.
    buffer.resize(codec.encodedLength());
    out = std::move(buffer);
    // The S3TC form is width, height and DXT1 blocks: stored as DXT1.
    code = dxt1 ? ImageCodec::DXT1 : ImageCodec::JPEG;
    return true;
}

void putU32(std::string& out, std::uint32_t v)
{
    // Writes the lowest byte first whatever the machine's own order: 0x01020304 becomes 04 03 02
    // 01.
    const char bytes[4] = { char(v & 0xFF), char((v >> 8) & 0xFF), char((v >> 16) & 0xFF), char((v >> 24) & 0xFF) };
    out.append(bytes, 4);
}

void putFloat(std::string& out, float f)
{
    std::uint32_t v;
    // Copies the bits unchanged; a cast would convert the number to an integer.
    std::memcpy(&v, &f, 4);
    putU32(out, v);
}

using CellKey = std::tuple<std::uint32_t, std::uint32_t, std::uint32_t>; // level, y, x

// Collects the distinct positions used by the cells that share one pool. Texture coordinates are
// left out of the comparison, because corners at one place may differ in them and the cells store
// their own. A full house has 42 vertices but 10 positions: four at the floor, four at the eaves
// and two at the ridge.
struct PoolCell {
    std::vector<Vertex> vertices; // positions only are written
    std::map<std::tuple<float, float, float>, std::uint32_t> index;
    std::uint32_t add(const Vertex& v)
    {
        // Matches exact floats, which works because equal corners come from the same calculation
        // at each level.
        const auto key = std::make_tuple(v.e, v.h, v.n);
        auto it = index.find(key);
        if (it != index.end())
            return it->second;
        const std::uint32_t i = std::uint32_t(vertices.size());
        vertices.push_back(v);
        index.emplace(key, i);
        return i;
    }
};

} // namespace

Vector3d lodVillageCentre()
{
    return Vector3d(602700.0, 5207060.0, villageGround(602700.0, 5207060.0));
}

Vector2d lodVillageOrigin()
{
    const Vector3d c = lodVillageCentre();
    // The north-west corner of the square, on whole metres: 602188 east and 5207572 north.
    return Vector2d(std::floor(c.x - kSide / 2), std::floor(c.y + kSide / 2));
}

// On failure it returns false with error set and leaves result untouched; files written up to then
// stay.
bool writeLODMeshVillage(
    const std::string& out, const LODMeshVillageOptions& options, std::string& error, LODMeshVillageResult* result)
{
    LODMeshVillageResult made;
    const Vector2d origin = lodVillageOrigin();
    const std::vector<House> houses = villageHouses(options.houses);

    storewriter::ChannelGeoreference geo;
    geo.pixelSizeX = kPixel;
    // Negative because rows are counted southwards from the northern edge, as is the extent below.
    geo.pixelSizeY = -kPixel;
    geo.originX = origin.x;
    geo.originY = origin.y;
    geo.extentX = kSide;
    geo.extentY = -kSide;
    geo.tileEdge = kTileEdge;
    geo.projectionKind = 2;
    geo.utmZone = 32;
    TerrainQuadtreeHeader header = storewriter::channelHeader("lod_meshes", geo);
    header.setVertexPoolLevelGiven(options.vertexPool ? 2 : 1);
    header.setVertexPoolBaseLevel(kPoolLevel);
    header.setTextureFlipV(2);

    storewriter::DatasetWriter writer;
    if (!writer.create(out, { { header, kLevels, 0 } })) {
        error = writer.error();
        return false;
    }

    // Which houses each cell holds (by the house's centre), and the boxes.
    std::map<CellKey, std::vector<std::size_t>> cells;
    std::vector<lod_mesh_bb_t> bounds;
    for (std::size_t i = 0; i < houses.size(); ++i) {
        const House& h = houses[i];
        // Both distances grow away from the north-west corner, dn towards the south, to match the
        // cells' x and y.
        const double de = h.e - origin.x, dn = origin.y - h.n;
        // Keeps the cell numbers below from going negative or past the last cell. Long lanes can
        // reach this: with 40 houses per lane the outermost stand 526.5 m from the centre, beyond
        // the 512 m of half a side.
        if (de < 0 || dn < 0 || de >= kSide || dn >= kSide) {
            error = "a house lies outside the dataset";
            return false;
        }
        for (std::uint32_t level = 0; level < kLevels; ++level) {
            // The village centre, 512 m from both edges, falls in cell (8, 8) at level 4, where
            // cells are 64 m wide, and in (32, 32) at level 6, where they are 16 m.
            const double size = kSide / double(1u << level);
            cells[CellKey(level, std::uint32_t(dn / size), std::uint32_t(de / size))].push_back(i);
        }
        // The full shape serves the boxes of all levels, since the plain block is lower and has
        // the same outline. A house may stick out of the cell that holds its centre, and its box
        // covers that part too.
        const std::vector<Vertex> shape = houseTriangles(h, 2, origin);
        // Starts inside out, so that the first vertex replaces all limits.
        lod_mesh_bb_t box { 1e30f, 1e30f, 1e30f, -1e30f, -1e30f, -1e30f };
        for (const Vertex& v : shape) {
            box.minX = std::min(box.minX, v.e);
            box.minY = std::min(box.minY, v.n);
            box.minZ = std::min(box.minZ, v.h);
            box.maxX = std::max(box.maxX, v.e);
            box.maxY = std::max(box.maxY, v.n);
            box.maxZ = std::max(box.maxZ, v.h + float(h.roof * 0.0));
        }
        bounds.push_back(box);
    }

    std::map<std::uint32_t, PoolCell> pool;
    LODMeshBoxTree tree;
    tree.create(4, kLevels, 0, true);
    // The map is sorted by level first, so cells come coarse to fine; the choice of sample cells
    // below depends on it.
    for (const auto& entry : cells) {
        const std::uint32_t level = std::get<0>(entry.first), y = std::get<1>(entry.first), x = std::get<2>(entry.first);
        lod_mesh_bb_t box { 1e30f, 1e30f, 1e30f, -1e30f, -1e30f, -1e30f };
        for (std::size_t i : entry.second) {
            box.minX = std::min(box.minX, bounds[i].minX);
            box.minY = std::min(box.minY, bounds[i].minY);
            box.minZ = std::min(box.minZ, bounds[i].minZ);
            box.maxX = std::max(box.maxX, bounds[i].maxX);
            box.maxY = std::max(box.maxY, bounds[i].maxY);
            box.maxZ = std::max(box.maxZ, bounds[i].maxZ);
        }
        tree.set(x, y, level, box);

        std::string bytes;
        const bool meshes = level >= kFirstMeshLevel;
        putU32(bytes, meshes ? std::uint32_t(entry.second.size()) : 0u);
        const bool usePool = options.vertexPool && level >= kPoolLevel;
        const std::uint32_t shift = level >= kPoolLevel ? level - kPoolLevel : 0;
        // Goes up to the pool level and numbers its 16 by 16 cells row by row. Cell x = 33, y = 34
        // of level 6 is shifted by 2 to (8, 8) and uses pool 8 * 16 + 8 = 136.
        const std::uint32_t poolIndex = (y >> shift) * (1u << kPoolLevel) + (x >> shift);
        for (std::size_t i : meshes ? entry.second : std::vector<std::size_t>()) {
            const int detail = int(level - kFirstMeshLevel);
            // The limit of 2 gives levels finer than 6 the full shape, should kLevels grow.
            const std::vector<Vertex> shape = houseTriangles(houses[i], std::min(detail, 2), origin);
            const std::uint32_t K = std::uint32_t(shape.size());
            ImageBuffer picture = housePicture(houses[i], std::min(detail, 2));
            std::vector<std::uint8_t> texture;
            std::uint32_t code = 0;
            if (!encodePicture(picture, options.dxt1, texture, code, error))
                return false;
            // A vertex count of zero goes with indices that point into the pool file; otherwise
            // the cell brings its own K vertices.
            putU32(bytes, usePool ? 0u : K);
            putU32(bytes, K);
            putU32(bytes, code);
            if (usePool) {
                PoolCell& cell = pool[poolIndex];
                // add returns the place of a known position or appends a new one. Going from level
                // 4 to 6, a house first adds its 8 block corners, then 6 more for eaves and ridge,
                // then none, as details 1 and 2 have the same shape.
                for (const Vertex& v : shape)
                    putU32(bytes, cell.add(v));
                for (const Vertex& v : shape) {
                    putFloat(bytes, v.u);
                    putFloat(bytes, v.v);
                }
            } else {
                // The triangles are stored unshared, so the indices simply count up.
                for (std::uint32_t k = 0; k < K; ++k)
                    putU32(bytes, k);
                for (const Vertex& v : shape) {
                    // Height goes second in the file, between east and north, here as in the pool
                    // files.
                    putFloat(bytes, v.e);
                    putFloat(bytes, v.h);
                    putFloat(bytes, v.n);
                }
                for (const Vertex& v : shape) {
                    putFloat(bytes, v.u);
                    putFloat(bytes, v.v);
                }
            }
            putU32(bytes, std::uint32_t(texture.size()));
            bytes.append(reinterpret_cast<const char*>(texture.data()), texture.size());
            ++made.meshes;
        }
        // Keeps the first cell of each mesh level: one entry is allowed at level 4, two at level
        // 5, three at level 6.
        if (meshes && made.sampleCells.size() < level - kFirstMeshLevel + 1)
            made.sampleCells.push_back({ x, y, level, bytes });
        if (!writer.writeCell(0, x, y, level, bytes.data(), std::uint32_t(bytes.size()))) {
            error = writer.error();
            return false;
        }
        ++made.cells;
    }
    if (!writer.finish()) {
        error = writer.error();
        return false;
    }
    std::string treeError;
    if (!storewriter::writeLODMeshBoundingBoxFile(out + ".bb", tree, &treeError)) {
        error = treeError;
        return false;
    }
    // Without the vertexPool option the map is empty and no file is made; with it, only pools that
    // hold vertices get one. Each file is a count followed by the positions in the order the
    // cells' indices refer to, so they must not be sorted.
    for (const auto& entry : pool) {
        const std::string name = out + "-" + std::to_string(entry.first) + ".vp";
        std::string bytes;
        putU32(bytes, std::uint32_t(entry.second.vertices.size()));
        for (const Vertex& v : entry.second.vertices) {
            putFloat(bytes, v.e);
            putFloat(bytes, v.h);
            putFloat(bytes, v.n);
        }
        std::FILE* file = std::fopen(name.c_str(), "wb");
        const bool written = file && std::fwrite(bytes.data(), 1, bytes.size(), file) == bytes.size();
        // Closes the file even after a short write, and counts a failed close as an error because
        // buffered bytes may be lost there.
        if (file && std::fclose(file) != 0)
            return error = "cannot close " + name, false;
        if (!written)
            return error = "cannot write " + name, false;
        ++made.poolFiles;
    }
    if (result)
        *result = made;
    return true;
}

} // namespace meshmaker
