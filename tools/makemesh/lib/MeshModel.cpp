/*
 * Builds triangle models from simple shapes and serialises them to the native mesh format with PNG
 * textures beside it. The shapes all go through ModelBuilder's vertex and triangle, which append
 * to the shared model, so a part has to be begun before the geometry that belongs to it. Writing
 * first lays out the whole file in memory, then saves it, then saves the textures under the
 * numbers the parts refer to.
 */
#include "tools/makemesh/lib/MeshModel.h"

#include "terrain-support/ImageBuffer.h"
#include "terrain-support/ImageCodec.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <fstream>
#include <map>

namespace meshmaker {

// Starts from the first vertex rather than from zero, so that the box of a model lying away from
// its origin does not stretch to include the origin.
void MeshModel::bounds(Vector3f& min, Vector3f& max) const
{
    if (vertices.empty()) {
        min = max = Vector3f();
        return;
    }
    min = max = Vector3f(vertices[0].x, vertices[0].y, vertices[0].z);
    for (const MeshVertex& v : vertices) {
        min = Vector3f(std::min(min.x, v.x), std::min(min.y, v.y), std::min(min.z, v.z));
        max = Vector3f(std::max(max.x, v.x), std::max(max.y, v.y), std::max(max.z, v.z));
    }
}

// Divides part by part, so one or two leftover indices in a part are not counted; meshBytes and
// bakeLightMap leave them out in the same way.
std::uint32_t MeshModel::triangleCount() const
{
    std::uint32_t n = 0;
    for (const MeshPart& part : parts)
        n += std::uint32_t(part.indices.size() / 3);
    return n;
}

namespace {

// Copies the value's bytes in the machine's own order. The width in the file is that of T, so the
// casts at the calls are part of the format; T must be a plain type without pointers.
template <typename T> void put(std::vector<std::uint8_t>& out, const T& value)
{
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(&value);
    out.insert(out.end(), bytes, bytes + sizeof(T));
}

void putVector(std::vector<std::uint8_t>& out, float x, float y, float z)
{
    put(out, x);
    put(out, y);
    put(out, z);
}

} // namespace

// The sizes add up as 36 bytes for origin and box, 4 for the vertex count, 20 per vertex, 8 for
// the texture and part counts, then 24 per part and 12 per triangle. One part with one triangle
// and three vertices makes 144 bytes.
std::vector<std::uint8_t> meshBytes(const MeshModel& model)
{
    // The vertices are copied as one block, so padding or a new field in MeshVertex would change
    // the file.
    static_assert(sizeof(MeshVertex) == 20, "vertex records are five floats");
    std::vector<std::uint8_t> out;
    Vector3f min, max;
    model.bounds(min, max);
    putVector(out, float(model.origin.x), float(model.origin.y), float(model.origin.z));
    putVector(out, max.x, max.y, max.z); // the upper corner comes first
    putVector(out, min.x, min.y, min.z);
    put(out, std::int32_t(model.vertices.size()));
    const auto* v = reinterpret_cast<const std::uint8_t*>(model.vertices.data());
    out.insert(out.end(), v, v + model.vertices.size() * sizeof(MeshVertex));
    put(out, std::int32_t(model.textures.size()));
    put(out, std::int32_t(model.parts.size()));
    for (const MeshPart& part : model.parts) {
        for (float c : part.colour)
            put(out, c);
        put(out, std::int32_t(part.textureIndex));
        put(out, std::int32_t(part.indices.size() / 3));
        const auto* i = reinterpret_cast<const std::uint8_t*>(part.indices.data());
        // Rounded down to whole triangles to agree with the count just written; otherwise a reader
        // would take leftover indices for the next part.
        out.insert(out.end(), i, i + (part.indices.size() / 3) * 3 * sizeof(std::uint32_t));
    }
    return out;
}

bool writeMesh(const std::string& path, const MeshModel& model, std::string& error)
{
    const std::vector<std::uint8_t> bytes = meshBytes(model);
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
    // Closing flushes the stream, so the check below also catches a failure in the last buffered
    // bytes.
    out.close();
    if (!out) {
        error = "cannot write " + path;
        return false;
    }
    // A dot counts as the start of the extension only after the last slash: "v1.2/house" stays
    // whole, "v1.2/house.mesh" loses ".mesh".
    const std::size_t slash = path.find_last_of("/\\");
    const std::size_t dot = path.rfind('.');
    const std::string base = dot == std::string::npos || (slash != std::string::npos && dot < slash)
        ? path
        : path.substr(0, dot);
    for (std::size_t t = 0; t < model.textures.size(); ++t) {
        // Numbered from 1 to match textureIndex, where 0 means no texture. If a texture fails, the
        // mesh and the pictures before it stay on disk.
        const std::string png = base + "." + std::to_string(t + 1) + ".png";
        if (!model.textures[t] || !ImageCodec::encodeFile(png, model.textures[t].get(), ImageCodec::PNG)) {
            error = "cannot write texture " + png;
            return false;
        }
    }
    return true;
}

// ---- builder ----

void ModelBuilder::beginPart(float r, float g, float b, std::uint32_t texture, float a)
{
    MeshPart part;
    part.colour[0] = r;
    part.colour[1] = g;
    part.colour[2] = b;
    part.colour[3] = a;
    part.textureIndex = texture;
    m_model.parts.push_back(part);
}

// The index returned counts over the whole model, not the current part. Equal positions are not
// merged.
std::uint32_t ModelBuilder::vertex(const Vector3f& p, float u, float v)
{
    m_model.vertices.push_back({ p.x, p.y, p.z, u, v });
    return std::uint32_t(m_model.vertices.size() - 1);
}

void ModelBuilder::triangle(std::uint32_t a, std::uint32_t b, std::uint32_t c)
{
    // Geometry added before any beginPart goes into a white, untextured part.
    if (m_model.parts.empty())
        beginPart(1, 1, 1);
    auto& indices = m_model.parts.back().indices;
    indices.insert(indices.end(), { c, b, a });
}

// With texel 0 the picture is stretched once over the quad; with texel 2 a side of 6 m runs from 0
// to 3. Only the sides a-b and a-d are measured, so the mapping suits rectangles.
void ModelBuilder::quad(const Vector3f& a, const Vector3f& b, const Vector3f& c, const Vector3f& d, float texel)
{
    const float w = texel > 0 ? (b - a).length() / texel : 1.0f;
    const float h = texel > 0 ? (d - a).length() / texel : 1.0f;
    const std::uint32_t ia = vertex(a, 0, 0), ib = vertex(b, w, 0), ic = vertex(c, w, h), id = vertex(d, 0, h);
    triangle(ia, ib, ic);
    triangle(ia, ic, id);
}

// Each wall starts at its lower left corner seen from outside, so u runs along the wall and v
// upwards. The digits in the point names pick lo (0) or hi (1) for x, y and z. lo must be below hi
// on each axis: swapping one axis turns the faces inside out.
void ModelBuilder::box(const Vector3f& lo, const Vector3f& hi, float texel)
{
    const Vector3f p000(lo.x, lo.y, lo.z), p100(hi.x, lo.y, lo.z), p110(hi.x, hi.y, lo.z), p010(lo.x, hi.y, lo.z);
    const Vector3f p001(lo.x, lo.y, hi.z), p101(hi.x, lo.y, hi.z), p111(hi.x, hi.y, hi.z), p011(lo.x, hi.y, hi.z);
    quad(p000, p100, p101, p001, texel); // south
    quad(p100, p110, p111, p101, texel); // east
    quad(p110, p010, p011, p111, texel); // north
    quad(p010, p000, p001, p011, texel); // west
    quad(p001, p101, p111, p011, texel); // top
}

void ModelBuilder::frustum(
    const Vector3f& centre, float bottomRadius, float topRadius, float height, int sides, bool capBottom)
{
    const float pi2 = 6.28318530718f;
    std::vector<std::uint32_t> bottom, top;
    for (int i = 0; i < sides; ++i) {
        const float a = pi2 * float(i) / float(sides);
        bottom.push_back(vertex(centre + Vector3f(bottomRadius * std::cos(a), bottomRadius * std::sin(a), 0)));
        if (topRadius > 0)
            top.push_back(vertex(centre + Vector3f(topRadius * std::cos(a), topRadius * std::sin(a), height)));
    }
    // Just one of these two vertices is added; the 0 in the other is a filler that the loop below
    // does not use. A cone of 8 sides has 9 vertices and 8 triangles, a frustum 17 and 24, before
    // any bottom cap.
    const std::uint32_t apex = topRadius > 0 ? 0 : vertex(centre + Vector3f(0, 0, height));
    const std::uint32_t topCentre = topRadius > 0 ? vertex(centre + Vector3f(0, 0, height)) : 0;
    for (int i = 0; i < sides; ++i) {
        // The last side wraps round to the first ring vertex, closing the surface without a
        // doubled seam.
        const int j = (i + 1) % sides;
        if (topRadius > 0) {
            triangle(bottom[i], bottom[j], top[j]);
            triangle(bottom[i], top[j], top[i]);
            triangle(top[i], top[j], topCentre);
        } else {
            triangle(bottom[i], bottom[j], apex);
        }
    }
    if (capBottom) {
        const std::uint32_t c = vertex(centre);
        // The ring is taken in reverse, since the cap is seen from below.
        for (int i = 0; i < sides; ++i)
            triangle(bottom[(i + 1) % sides], bottom[i], c);
    }
}

// Starts from the 12 points and 20 faces of an icosahedron; each pass splits a face into four,
// giving 80 faces and 42 points after one and 320 and 162 after two.
void ModelBuilder::sphere(const Vector3f& centre, float radius, int subdivisions, float zScale)
{
    const float t = (1.0f + std::sqrt(5.0f)) / 2.0f;
    std::vector<Vector3f> points = { { -1, t, 0 }, { 1, t, 0 }, { -1, -t, 0 }, { 1, -t, 0 }, { 0, -1, t }, { 0, 1, t },
        { 0, -1, -t }, { 0, 1, -t }, { t, 0, -1 }, { t, 0, 1 }, { -t, 0, -1 }, { -t, 0, 1 } };
    std::vector<std::uint32_t> faces = { 0, 11, 5, 0, 5, 1, 0, 1, 7, 0, 7, 10, 0, 10, 11, 1, 5, 9, 5, 11, 4, 11, 10, 2,
        10, 7, 6, 7, 1, 8, 3, 9, 4, 3, 4, 2, 3, 2, 6, 3, 6, 8, 3, 8, 9, 4, 9, 5, 2, 4, 11, 6, 2, 10, 8, 6, 7, 9, 8, 1 };
    for (int s = 0; s < subdivisions; ++s) {
        std::map<std::pair<std::uint32_t, std::uint32_t>, std::uint32_t> middle;
        auto mid = [&](std::uint32_t a, std::uint32_t b) {
            // Neighbouring faces run along their common edge in opposite directions; the ordered
            // key lets both find the same midpoint, so the surface has no duplicate points.
            const auto key = std::make_pair(std::min(a, b), std::max(a, b));
            auto it = middle.find(key);
            if (it != middle.end())
                return it->second;
            points.push_back((points[a] + points[b]) * 0.5f);
            return middle[key] = std::uint32_t(points.size() - 1);
        };
        std::vector<std::uint32_t> finer;
        for (std::size_t f = 0; f < faces.size(); f += 3) {
            const std::uint32_t a = faces[f], b = faces[f + 1], c = faces[f + 2];
            const std::uint32_t ab = mid(a, b), bc = mid(b, c), ca = mid(c, a);
            // Three corner triangles and the middle one, each in the winding of the face it came
            // from.
            finer.insert(finer.end(), { a, ab, ca, b, bc, ab, c, ca, bc, ab, bc, ca });
        }
        faces.swap(finer);
    }
    // Must be read before the loop adds vertices, as the face indices count from this sphere's
    // first point.
    const std::uint32_t first = std::uint32_t(m_model.vertices.size());
    for (const Vector3f& p : points) {
        // Midpoints lie inside the sphere until this step pushes them out to the radius. zScale
        // then acts on the height alone, so radius stays the horizontal one.
        const Vector3f n = p * (1.0f / p.length());
        vertex(centre + Vector3f(n.x * radius, n.y * radius, n.z * radius * zScale));
    }
    for (std::size_t f = 0; f < faces.size(); f += 3)
        triangle(first + faces[f], first + faces[f + 1], first + faces[f + 2]);
}

} // namespace meshmaker
