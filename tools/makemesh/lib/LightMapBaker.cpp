/*
 * Bakes one flat grey per triangle into a square picture and writes a demo model together with its
 * light mesh. A single triangle number runs on across the source parts and picks both the grid
 * square to fill and the texture coordinates of the three new vertices. Corners are appended in
 * the stored index order rather than through ModelBuilder::triangle, which would reverse them.
 */
#include "tools/makemesh/lib/LightMapBaker.h"

#include "terrain-support/ImageBuffer.h"
#include "tools/makemesh/lib/DemoModels.h"

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <memory>

namespace meshmaker {

// The weights 0.25, 0.55 and 0.2 sum to 1. A face looking straight down gets 0.25, one facing the
// sun about 0.96, and a flat roof 0.25 + 0.55 * 0.6428 + 0.2, about 0.80.
float bakedShade(const Vector3f& normal)
{
    const float length = std::sqrt(normal.x * normal.x + normal.y * normal.y + normal.z * normal.z);
    // Written as a negation so that a NaN length leaves here too, along with triangles without
    // area.
    if (!(length > 0))
        return 0.5f;
    // Sun from the south-west, 40 degrees high; sky light from above.
    const float sx = -0.5417f, sy = -0.5417f, sz = 0.6428f;
    const float sun = std::max(0.0f, (normal.x * sx + normal.y * sy + normal.z * sz) / length);
    const float sky = 0.5f + 0.5f * normal.z / length;
    return std::min(1.0f, 0.25f + 0.55f * sun + 0.2f * sky);
}

MeshModel bakeLightMap(const MeshModel& model, unsigned texelsPerTriangle)
{
    // In a square of one texel the two half-texel insets would meet and the corners collapse into
    // a point.
    const unsigned edge = std::max(2u, texelsPerTriangle);
    MeshModel light;
    light.origin = model.origin;
    MeshPart part;
    part.textureIndex = 1;
    const std::uint32_t triangles = model.triangleCount();
    // The smallest square grid that holds them all: 10 triangles give 4 per row, so 16 texels a
    // side at edge 4. The minimum of 1 keeps the size above zero for an empty model.
    const unsigned perRow = std::max(1u, unsigned(std::ceil(std::sqrt(double(triangles)))));
    const unsigned size = perRow * edge;
    auto picture = std::make_shared<ImageBuffer>(size, size, PIXEL_I888);
    std::uint32_t t = 0;
    for (const MeshPart& source : model.parts)
        for (std::size_t j = 0; j + 2 < source.indices.size(); j += 3, ++t) {
            const MeshVertex* v[3] = { &model.vertices[source.indices[j]], &model.vertices[source.indices[j + 1]],
                &model.vertices[source.indices[j + 2]] };
            // Stored clockwise seen from outside: the outward normal is
            // (c - a) x (b - a).
            const Vector3f a(v[0]->x, v[0]->y, v[0]->z), b(v[1]->x, v[1]->y, v[1]->z), c(v[2]->x, v[2]->y, v[2]->z);
            const Vector3f e1 = c - a, e2 = b - a;
            const Vector3f normal(e1.y * e2.z - e1.z * e2.y, e1.z * e2.x - e1.x * e2.z, e1.x * e2.y - e1.y * e2.x);
            const auto shade = std::uint8_t(std::lround(255.0f * bakedShade(normal)));
            // Triangle 5 of those 10 lands in column 1, row 1: texels 4 to 7 both ways, with u
            // from 4.5/16 to 7.5/16.
            const unsigned column = t % perRow, row = t / perRow;
            for (unsigned y = 0; y < edge; ++y)
                for (unsigned x = 0; x < edge; ++x) {
                    std::uint8_t* px = picture->row(row * edge + y) + 3 * (column * edge + x);
                    px[0] = px[1] = px[2] = shade;
                }
            // Corners half a texel inside the square, so that filtering
            // stays within the triangle's own shade.
            const float u0 = (column * edge + 0.5f) / size, u1 = ((column + 1) * edge - 0.5f) / size;
            const float v0 = (row * edge + 0.5f) / size, v1 = ((row + 1) * edge - 0.5f) / size;
            const float uv[3][2] = { { u0, v0 }, { u1, v0 }, { u0, v1 } };
            for (int k = 0; k < 3; ++k) {
                // The index is read before the push, while size() is still the number of the
                // coming vertex.
                part.indices.push_back(std::uint32_t(light.vertices.size()));
                light.vertices.push_back({ v[k]->x, v[k]->y, v[k]->z, uv[k][0], uv[k][1] });
            }
        }
    light.parts.push_back(std::move(part));
    light.textures.push_back(picture);
    return light;
}

bool writeLightMapPair(const std::string& dir, const std::string& name, std::string& error)
{
    for (const DemoModel& demo : demoModels())
        if (demo.name == name) {
            std::error_code ec;
            // The error code keeps this from throwing; if the directory is not there afterwards,
            // writeMesh reports that it cannot write.
            std::filesystem::create_directories(dir, ec);
            const std::string base = (std::filesystem::path(dir) / name).string();
            return writeMesh(base + ".mesh", demo.model, error)
                && writeMesh(base + "-light.mesh", bakeLightMap(demo.model), error);
        }
    error = "no model named " + name + " (chalet, church, fir, broadleaf)";
    return false;
}

} // namespace meshmaker
