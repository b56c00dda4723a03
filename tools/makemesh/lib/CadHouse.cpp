/*
 * Builds a textured house on the generated relief and writes it as a binary mesh with a JPEG
 * beside it. cadHouse() paints the material atlas, fixes the box, measures the ground under the
 * walls and lets HouseBuilder collect the faces in a local frame with z up; only at the end are
 * the points turned into the file's frame. The box has to be settled first, because its rounded
 * floats decide where the house really stands. cadBytes() then serialises the model, and
 * writeCadMesh() stores those bytes and the picture.
 */
#include "tools/makemesh/lib/CadHouse.h"

#include "terrain-support/ImageBuffer.h"
#include "terrain-support/ImageCodec.h"
#include "terrain-support/PixelStorage.h"
#include "tools/makedataset/lib/ReliefModel.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <fstream>

namespace meshmaker {

namespace {

// The atlas: four 128 x 128 materials in a 256 x 256 picture.
constexpr std::uint32_t kAtlasSize = 256;
// The order carries no meaning of its own; atlasCorner() maps each value to its quarter of the
// picture.
enum Material { Facade, Roof, Stone, Wood };

void atlasCorner(Material m, std::uint32_t& x, std::uint32_t& y)
{
    // Facade lies at (0, 0), Roof at (128, 0), Stone at (0, 128) and Wood at (128, 128), with y
    // counted down from the top row.
    x = (m == Roof || m == Wood) ? 128 : 0;
    y = (m == Stone || m == Wood) ? 128 : 0;
}

void paint(ImageBuffer& image, std::uint32_t x, std::uint32_t y, int r, int g, int b)
{
    // Three bytes a pixel, so the image must be PIXEL_I888. The clamp lets the painters add their
    // shading without watching the range.
    std::uint8_t* p = image.row(y) + 3 * std::size_t(x);
    p[0] = std::uint8_t(std::clamp(r, 0, 255));
    p[1] = std::uint8_t(std::clamp(g, 0, 255));
    p[2] = std::uint8_t(std::clamp(b, 0, 255));
}

// Warm plaster with four columns and three rows of windows: white frames,
// dark glass and green shutters.
void paintFacade(ImageBuffer& image, std::uint32_t ox, std::uint32_t oy)
{
    for (std::uint32_t y = 0; y < 128; ++y)
        for (std::uint32_t x = 0; x < 128; ++x) {
            // Four cells of 32 fill the 128 columns, but three of 42 fill only 126 rows; the last
            // two rows stay plain plaster.
            const int cellX = int(x % 32), cellY = int(y % 42);
            const bool inRows = y < 126;
            const int wx = cellX - 9, wy = cellY - 10; // window 14 x 22 at (9, 10)
            int r = 228, g = 204, b = 156;
            r += int(4 * std::sin(0.9 * x + 1.3 * y));
            if (inRows && wy >= 0 && wy < 22) {
                if (wx >= 0 && wx < 14) {
                    // A border two texels wide, an upright bar at 6 and 7 and a crossbar at 10
                    // split the window into four panes.
                    const bool frame = wx < 2 || wx >= 12 || wy < 2 || wy >= 20 || wx == 6 || wx == 7 || wy == 10;
                    if (frame) {
                        r = 245, g = 245, b = 240;
                    } else {
                        r = 44, g = 62, b = 92;
                    }
                } else if ((wx >= -6 && wx < -1) || (wx >= 15 && wx < 20)) {
                    // The shutters are five texels wide, at -6 to -2 and 15 to 19, which leaves
                    // one texel of plaster between each and the window frame.
                    r = 62, g = 112, b = 64;
                    if (wy % 4 == 0)
                        r = 50, g = 92, b = 52;
                }
            }
            paint(image, ox + x, oy + y, r, g, b);
        }
}

// Red clay tiles in staggered rows.
void paintRoof(ImageBuffer& image, std::uint32_t ox, std::uint32_t oy)
{
    for (std::uint32_t y = 0; y < 128; ++y)
        for (std::uint32_t x = 0; x < 128; ++x) {
            const std::uint32_t row = y / 8;
            // Each row is shifted by 6, half a tile of 12: row 0 has its upright joints at x = 0,
            // 12, 24 and row 1 at x = 6, 18, 30.
            const bool joint = y % 8 == 7 || (x + row * 6) % 12 == 0;
            // The integer division yields the tile's number, so a whole tile takes one shade
            // instead of a gradient across it.
            const int shade = int(10 * std::sin(0.7 * row + 0.4 * ((x + row * 6) / 12)));
            if (joint)
                paint(image, ox + x, oy + y, 92, 30, 24);
            else
                paint(image, ox + x, oy + y, 166 + shade, 58 + shade / 2, 38);
        }
}

// Grey stone blocks with light mortar.
void paintStone(ImageBuffer& image, std::uint32_t ox, std::uint32_t oy)
{
    for (std::uint32_t y = 0; y < 128; ++y)
        for (std::uint32_t x = 0; x < 128; ++x) {
            const std::uint32_t course = y / 16;
            // A course is 14 texels of stone and 2 of mortar, a block 24 and 2. The shift of 13 is
            // half a block: the first upright mortar is at x = 24 and 25 in course 0, at 11 and 12
            // in course 1.
            const bool mortar = y % 16 >= 14 || (x + course * 13) % 26 >= 24;
            const int shade = int(12 * std::sin(1.7 * course + 0.31 * ((x + course * 13) / 26)));
            if (mortar)
                paint(image, ox + x, oy + y, 190, 186, 176);
            else
                paint(image, ox + x, oy + y, 122 + shade, 120 + shade, 114 + shade);
        }
}

// Dark larch boards standing upright.
void paintWood(ImageBuffer& image, std::uint32_t ox, std::uint32_t oy)
{
    for (std::uint32_t y = 0; y < 128; ++y)
        for (std::uint32_t x = 0; x < 128; ++x) {
            const bool joint = x % 16 == 15;
            const int grain = int(7 * std::sin(0.45 * y + 2.3 * (x / 16)) + 4 * std::sin(1.9 * x));
            // Green and blue follow as two thirds and one third, so grain alters the brightness
            // and hardly the hue: 120 gives (120, 80, 40), a joint (60, 40, 20).
            const int base = joint ? 60 : 120 + grain;
            paint(image, ox + x, oy + y, base, base * 2 / 3, base / 3);
        }
}

std::shared_ptr<ImageBuffer> atlasTexture()
{
    // The buffer is not cleared first; the four painters together cover each of its texels.
    auto image = std::make_shared<ImageBuffer>(kAtlasSize, kAtlasSize, PIXEL_I888);
    std::uint32_t x = 0, y = 0;
    atlasCorner(Facade, x, y);
    paintFacade(*image, x, y);
    atlasCorner(Roof, x, y);
    paintRoof(*image, x, y);
    atlasCorner(Stone, x, y);
    paintStone(*image, x, y);
    atlasCorner(Wood, x, y);
    paintWood(*image, x, y);
    return image;
}

// Collects triangles in the house's own frame (x east, y north, z up from
// the base), counter-clockwise seen from outside.
class HouseBuilder {
public:
    // Keeps a reference, so the model must outlive the builder. Indices and texture coordinates go
    // straight into the model, while the points stay here until cadHouse() has converted them.
    explicit HouseBuilder(CadModel& model)
        : m_model(model)
    {
    }

    // u, v in [0, 1] over a material (v up), uSpan of its width.
    std::uint32_t vertex(const Vector3d& p, Material m, double u, double v, double uSpan = 1.0)
    {
        std::uint32_t x = 0, y = 0;
        atlasCorner(m, x, y);
        // Staying two texels inside the material keeps texture filtering from mixing in the
        // neighbour's colours at the seams.
        const double inset = 2.0, size = 128.0 - 2 * inset;
        const double s = (x + inset + u * uSpan * size) / kAtlasSize;
        // v runs up but the picture's rows run down, hence 1 - v. For Roof, u = 0 and v = 1 give s
        // = 130 / 256 and t = 2 / 256, the tile's upper left.
        const double t = (y + inset + (1.0 - v) * size) / kAtlasSize;
        // Point and coordinate are appended together so that one index serves both lists.
        m_points.push_back(p);
        m_model.texCoords.push_back(Vector2f(float(s), float(t)));
        return std::uint32_t(m_points.size() - 1);
    }

    void triangle(std::uint32_t a, std::uint32_t b, std::uint32_t c) { m_model.indices.insert(m_model.indices.end(), { a, b, c }); }

    void quad(const Vector3d& a, const Vector3d& b, const Vector3d& c, const Vector3d& d, Material m, double uSpan = 1.0)
    {
        // Corners are expected as lower left, lower right, upper right, upper left seen from
        // outside. Each quad makes four vertices of its own, since a corner shared by two faces
        // needs different texture coordinates in each.
        const std::uint32_t ia = vertex(a, m, 0, 0, uSpan), ib = vertex(b, m, 1, 0, uSpan), ic = vertex(c, m, 1, 1, uSpan),
                            id = vertex(d, m, 0, 1, uSpan);
        triangle(ia, ib, ic);
        triangle(ia, ic, id);
    }

    // The four sides of a box (and its top when asked); short sides take
    // half the material's width.
    void walls(const Vector3d& lo, const Vector3d& hi, Material m, bool top)
    {
        // The digits tell which end is taken in x, y and z: 0 for lo, 1 for hi. No underside is
        // made.
        const Vector3d p000(lo.x, lo.y, lo.z), p100(hi.x, lo.y, lo.z), p110(hi.x, hi.y, lo.z), p010(lo.x, hi.y, lo.z);
        const Vector3d p001(lo.x, lo.y, hi.z), p101(hi.x, lo.y, hi.z), p111(hi.x, hi.y, hi.z), p011(lo.x, hi.y, hi.z);
        quad(p000, p100, p101, p001, m); // south
        quad(p100, p110, p111, p101, m, 0.5); // east
        quad(p110, p010, p011, p111, m); // north
        quad(p010, p000, p001, p011, m, 0.5); // west
        if (top)
            quad(p001, p101, p111, p011, m);
    }

    const std::vector<Vector3d>& points() const { return m_points; }

private:
    CadModel& m_model;
    std::vector<Vector3d> m_points;
};

void putWord(std::vector<std::uint8_t>& out, std::uint32_t v)
{
    // Lowest byte first whatever the host's order: 0x0102 is written as 02 01 00 00.
    for (int i = 0; i < 4; ++i)
        out.push_back(std::uint8_t(v >> (8 * i)));
}

void putFloat(std::vector<std::uint8_t>& out, float f)
{
    std::uint32_t bits;
    // Copies the bit pattern, as a cast to an integer would convert the value instead.
    std::memcpy(&bits, &f, sizeof bits);
    putWord(out, bits);
}

} // namespace

Vector3d CadModel::centre() const
{
    // The sums run in double, because a float could not hold the full coordinates once the origin
    // is added back.
    return Vector3d((double(box[0]) + box[2]) / 2 + kCadOriginX, (double(box[1]) + box[3]) / 2 + kCadOriginY,
        (double(box[4]) + box[5]) / 2);
}

CadModel cadHouse(double easting, double northing)
{
    const double halfWidth = 10.0, halfDepth = 6.0, overhang = 0.8, wallHeight = 9.0, roofHeight = 5.0;
    CadModel model;
    model.texture = atlasTexture();

    // The box in floats relative to the origin; the house stands at the
    // centre the box gives, whatever the floats rounded.
    model.box[0] = float(easting - (halfWidth + overhang + 0.5) - kCadOriginX);
    model.box[1] = float(northing - (halfDepth + overhang + 0.5) - kCadOriginY);
    model.box[2] = float(easting + (halfWidth + overhang + 0.5) - kCadOriginX);
    model.box[3] = float(northing + (halfDepth + overhang + 0.5) - kCadOriginY);
    // For the default easting the sides round to -3853781.25 and -3853758.5, so cx becomes
    // 601830.0029. Ground sampling must use this centre, not the arguments, to match where the
    // mesh is placed.
    const double cx = (double(model.box[0]) + model.box[2]) / 2 + kCadOriginX;
    const double cy = (double(model.box[1]) + model.box[3]) / 2 + kCadOriginY;

    // The base half a metre below the lowest ground under the house, the
    // stone base up to 0.8 m above the highest.
    double low = 1e9, high = -1e9;
    // Samples 25 places, every 5 m along the house and every 3 m across it, including the corners.
    for (int j = 0; j <= 4; ++j)
        for (int i = 0; i <= 4; ++i) {
            const double h = datasetmaker::reliefHeight(
                {}, cx - halfWidth + i * halfWidth / 2, cy - halfDepth + j * halfDepth / 2);
            low = std::min(low, h);
            high = std::max(high, h);
        }
    const double base = low - 0.5;
    // With ground from 1200 to 1202 the base is 1199.5 and the plinth 3.3 high. It ends at 1202.8,
    // and the box's top is 1216.8.
    const double plinth = high - base + 0.8;
    model.box[4] = float(base);
    model.box[5] = float(base + plinth + wallHeight + roofHeight);

    HouseBuilder b(model);
    // The plinth stands out by 0.2 m around the walls, so its top is needed to close the ledge.
    b.walls({ -halfWidth - 0.2, -halfDepth - 0.2, 0 }, { halfWidth + 0.2, halfDepth + 0.2, plinth }, Stone, true);
    const double eaves = plinth + wallHeight, ridge = eaves + roofHeight;
    // The top stays open because the roof covers it.
    b.walls({ -halfWidth, -halfDepth, plinth }, { halfWidth, halfDepth, eaves }, Facade, false);
    // The gables: west seen from the west (north corner, south corner,
    // ridge), east seen from the east.
    std::uint32_t a = b.vertex({ -halfWidth, halfDepth, eaves }, Wood, 0, 0),
                  c = b.vertex({ -halfWidth, -halfDepth, eaves }, Wood, 1, 0),
                  r = b.vertex({ -halfWidth, 0, ridge }, Wood, 0.5, 1);
    b.triangle(a, c, r);
    // The corners swap sides against the west gable, south first, so that this triangle also faces
    // outwards.
    a = b.vertex({ halfWidth, -halfDepth, eaves }, Wood, 0, 0);
    c = b.vertex({ halfWidth, halfDepth, eaves }, Wood, 1, 0);
    r = b.vertex({ halfWidth, 0, ridge }, Wood, 0.5, 1);
    b.triangle(a, c, r);
    // The roof: two slopes from the eaves (a little below the wall's top)
    // to the ridge along x, overhanging on every side.
    const double x0 = -halfWidth - overhang, x1 = halfWidth + overhang;
    // The slope rises 5.3 m over 6.8 m, so above the wall at y = 6 it is still about 0.32 m over
    // the eaves. A much lower edge would let the walls and gables poke through the roof.
    const double y0 = -halfDepth - overhang, y1 = halfDepth + overhang, low0 = eaves - 0.3;
    b.quad({ x0, y0, low0 }, { x1, y0, low0 }, { x1, 0, ridge }, { x0, 0, ridge }, Roof);
    b.quad({ x1, y1, low0 }, { x0, y1, low0 }, { x0, 0, ridge }, { x1, 0, ridge }, Roof);

    // Into the file's frame: x east, y up, z north around the box's centre.
    const double centreHeight = (double(model.box[4]) + model.box[5]) / 2;
    for (const Vector3d& p : b.points())
        model.positions.push_back(Vector3f(float(p.x), float(p.z + base - centreHeight), float(p.y)));
    return model;
}

std::vector<std::uint8_t> cadBytes(const CadModel& model)
{
    std::vector<std::uint8_t> out;
    // The exact length: 24 bytes of box and two counts of 4, then 4 per index and 12 + 8 per
    // vertex. The house has 72 indices and 50 vertices, which makes 1320 bytes.
    out.reserve(32 + 4 * model.indices.size() + 20 * model.positions.size());
    for (float f : model.box)
        putFloat(out, f);
    putWord(out, std::uint32_t(model.indices.size()));
    for (std::uint32_t i : model.indices)
        putWord(out, i);
    putWord(out, std::uint32_t(model.positions.size()));
    for (const Vector3f& p : model.positions) {
        putFloat(out, p.x);
        putFloat(out, p.y);
        putFloat(out, p.z);
    }
    for (std::size_t i = 0; i < model.positions.size(); ++i) {
        // The file has no count for the coordinates, so there must be one per position; absent
        // ones are written as zero and surplus ones are dropped.
        const Vector2f t = i < model.texCoords.size() ? model.texCoords[i] : Vector2f(0, 0);
        putFloat(out, t.x);
        putFloat(out, t.y);
    }
    return out;
}

std::string cadTexturePath(const std::string& path)
{
    const std::size_t slash = path.find_last_of('/');
    const std::size_t dot = path.find_last_of('.');
    // A dot counts only after the last slash: "out/house.x" gives "out/house.jpg", but "a.b/house"
    // gives "a.b/house.jpg".
    const bool hasExtension = dot != std::string::npos && (slash == std::string::npos || dot > slash);
    return (hasExtension ? path.substr(0, dot) : path) + ".jpg";
}

bool writeCadMesh(const std::string& path, const CadModel& model, std::string& error)
{
    const std::vector<std::uint8_t> bytes = cadBytes(model);
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
    // Closing flushes the buffer, so a write that fails only then still shows in the test below.
    out.close();
    if (!out) {
        error = "cannot write " + path;
        return false;
    }
    const std::string texture = cadTexturePath(path);
    // A model without a texture counts as a failure too. The mesh file has already been written by
    // then and stays.
    if (!model.texture || !ImageCodec::encodeFile(texture, model.texture.get(), ImageCodec::JPEG)) {
        error = "cannot write " + texture;
        return false;
    }
    return true;
}

} // namespace meshmaker
