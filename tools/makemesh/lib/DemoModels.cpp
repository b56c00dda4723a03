/*
 * Builds four small models in code, gives them places on the generated relief and writes them as
 * mesh files. Each model function fills a MeshModel through a ModelBuilder; beginPart opens a part
 * with its colour, and the shapes added next belong to it until another part is opened, so the
 * order of these calls matters. demoModels collects the models and sets their origins, and
 * writeDemoModels saves them one after the other.
 */
#include "tools/makemesh/lib/DemoModels.h"

#include "terrain-support/ImageBuffer.h"
#include "terrain-support/PixelStorage.h"
#include "tools/makedataset/lib/ReliefModel.h"

#include <cmath>
#include <filesystem>
#include <system_error>

namespace meshmaker {

namespace {

// Horizontal larch planks: warm browns with dark joints every 16 rows.
std::shared_ptr<ImageBuffer> plankTexture()
{
    auto image = std::make_shared<ImageBuffer>(64, 64, PIXEL_I8888);
    for (std::uint32_t y = 0; y < 64; ++y) {
        std::uint8_t* row = image->row(y);
        const int board = int(y / 16);
        for (std::uint32_t x = 0; x < 64; ++x) {
            const bool joint = y % 16 == 15;
            const int grain = int(8 * std::sin(0.35 * x + 2.1 * board) + 6 * std::sin(1.7 * y));
            // A plank's tone stays between 136 and 176 (150, 12 more on odd boards, at most 14 of
            // grain either way), so it fits a byte without wrapping. A joint is a flat 70, which
            // gives the pixel 70, 46, 23.
            const int base = joint ? 70 : 150 + 12 * (board % 2) + grain;
            row[4 * x + 0] = std::uint8_t(base);
            row[4 * x + 1] = std::uint8_t(base * 2 / 3);
            row[4 * x + 2] = std::uint8_t(base / 3);
            row[4 * x + 3] = 255;
        }
    }
    return image;
}

// A gable roof over [x0, x1] x [y0, y1] from eaves height to the ridge
// (along x), with its two gable triangles in the walls' part.
void gableRoof(ModelBuilder& b, float x0, float x1, float y0, float y1, float eaves, float ridge, float overhang)
{
    const float ym = (y0 + y1) / 2;
    // The slopes run on past the walls, so their lower edges lie 0.3 under the eaves. For the
    // chalet the edge is at y = -5, z = 5.7, and the slope passes over the wall at y = -4 at 6.26,
    // just above its top at 6.
    const Vector3f s0(x0 - overhang, y0 - overhang, eaves - 0.3f), s1(x1 + overhang, y0 - overhang, eaves - 0.3f);
    const Vector3f n0(x0 - overhang, y1 + overhang, eaves - 0.3f), n1(x1 + overhang, y1 + overhang, eaves - 0.3f);
    const Vector3f r0(x0 - overhang, ym, ridge), r1(x1 + overhang, ym, ridge);
    b.quad(s0, s1, r1, r0);
    b.quad(n1, n0, r0, r1);
}

// Call it before the next beginPart, so that the triangles join the walls' part. Texture
// coordinates are metres divided by texel: the chalet's gable, 8 m wide and 2.5 m high, spans 4 by
// 1.25.
void gables(ModelBuilder& b, float x0, float x1, float y0, float y1, float eaves, float ridge, float texel)
{
    const float ym = (y0 + y1) / 2;
    const float w = (y1 - y0) / texel, h = (ridge - eaves) / texel;
    // West gable seen from the west: north corner, south corner, ridge.
    std::uint32_t a = b.vertex({ x0, y1, eaves }, 0, 0), c = b.vertex({ x0, y0, eaves }, w, 0),
                  r = b.vertex({ x0, ym, ridge }, w / 2, h);
    b.triangle(a, c, r);
    // The east gable starts at its south corner, the reverse of the west one, so that it too runs
    // counter-clockwise seen from outside.
    a = b.vertex({ x1, y0, eaves }, 0, 0);
    c = b.vertex({ x1, y1, eaves }, w, 0);
    r = b.vertex({ x1, ym, ridge }, w / 2, h);
    b.triangle(a, c, r);
}

} // namespace

MeshModel chalet()
{
    MeshModel m;
    m.textures.push_back(plankTexture());
    ModelBuilder b(m);
    // Stone base, timber walls above (texture 1), a dark red roof, a door
    // and a balcony on the south front.
    b.beginPart(0.62f, 0.6f, 0.56f);
    b.box({ -5, -4, 0 }, { 5, 4, 1.2f });
    b.beginPart(1, 1, 1, 1);
    b.box({ -5, -4, 1.2f }, { 5, 4, 6 }, 2.0f);
    gables(b, -5, 5, -4, 4, 6, 8.5f, 2.0f);
    b.beginPart(0.45f, 0.14f, 0.1f);
    gableRoof(b, -5, 5, -4, 4, 6, 8.5f, 1.0f);
    b.beginPart(0.28f, 0.17f, 0.08f);
    // The door stands 2 cm in front of the wall at y = -4; in one plane the two would flicker.
    b.quad({ -0.8f, -4.02f, 1.2f }, { 0.8f, -4.02f, 1.2f }, { 0.8f, -4.02f, 3.4f }, { -0.8f, -4.02f, 3.4f });
    b.box({ -4, -5.2f, 3.6f }, { 4, -4, 3.8f });
    b.box({ -4, -5.3f, 3.8f }, { 4, -5.2f, 4.7f });
    return m;
}

MeshModel church()
{
    MeshModel m;
    ModelBuilder b(m);
    b.beginPart(0.93f, 0.91f, 0.86f); // whitewashed nave and tower
    b.box({ -8, -5, 0 }, { 12, 5, 9 });
    gables(b, -8, 12, -5, 5, 9, 15, 1.0f);
    b.box({ -14, -3, 0 }, { -8, 3, 24 });
    b.beginPart(0.35f, 0.35f, 0.38f); // slate roof
    gableRoof(b, -8, 12, -5, 5, 9, 15, 0.6f);
    b.beginPart(0.2f, 0.32f, 0.26f); // green copper spire
    // 4.3 is just over half the diagonal of the 6 m square tower (4.24).
    b.frustum({ -11, 0, 24 }, 4.3f, 0, 11, 4, true);
    b.beginPart(0.75f, 0.6f, 0.2f); // the clock
    b.quad({ -12, -3.02f, 18 }, { -10, -3.02f, 18 }, { -10, -3.02f, 20 }, { -12, -3.02f, 20 });
    return m;
}

MeshModel fir()
{
    MeshModel m;
    ModelBuilder b(m);
    b.beginPart(0.36f, 0.24f, 0.15f);
    b.frustum({ 0, 0, 0 }, 0.35f, 0.25f, 2.5f, 6, false);
    b.beginPart(0.11f, 0.3f, 0.16f);
    b.frustum({ 0, 0, 1.5f }, 3.2f, 0, 5.5f, 9, true);
    b.frustum({ 0, 0, 4.5f }, 2.4f, 0, 5.0f, 9, true);
    b.frustum({ 0, 0, 7.5f }, 1.6f, 0, 5.0f, 9, true);
    return m;
}

MeshModel broadleafTree()
{
    MeshModel m;
    ModelBuilder b(m);
    b.beginPart(0.4f, 0.3f, 0.2f);
    b.frustum({ 0, 0, 0 }, 0.45f, 0.3f, 4.0f, 6, false);
    b.beginPart(0.3f, 0.5f, 0.2f);
    b.sphere({ 0, 0, 7 }, 3.8f, 1, 0.85f);
    return m;
}

std::vector<DemoModel> demoModels()
{
    const datasetmaker::ReliefExtent extent;
    // The extent's origin is its north-west corner, so the centre lies half a size east and half a
    // size south of it.
    const double east = extent.originX + extent.size / 2;
    const double north = extent.originY - extent.size / 2;
    std::vector<DemoModel> models = { { "chalet", chalet() }, { "church", church() }, { "fir", fir() },
        { "broadleaf", broadleafTree() } };
    for (std::size_t i = 0; i < models.size(); ++i) {
        const double x = east + 40.0 * double(i);
        const double y = north;
        models[i].model.origin = Vector3d(y, x, datasetmaker::reliefHeight(extent, x, y));
    }
    return models;
}

bool writeDemoModels(const std::string& dir, std::string& error)
{
    std::error_code ec;
    if (!dir.empty())
        std::filesystem::create_directories(dir, ec);
    if (ec) {
        error = "cannot make the folder " + dir + ": " + ec.message();
        return false;
    }
    // An empty dir must stay empty: adding the slash would turn the current folder into the root.
    const std::string prefix = dir.empty() || dir.back() == '/' ? dir : dir + "/";
    // The first failure ends the loop; models written before it stay on disk.
    for (const DemoModel& m : demoModels())
        if (!writeMesh(prefix + m.name + ".mesh", m.model, error))
            return false;
    return true;
}

} // namespace meshmaker
