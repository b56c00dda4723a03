#pragma once
// The mesh maker's model: what a native ".mesh" file holds, plus the
// pictures of its textures, and the writer of that file.
//
//   meshmaker::MeshModel model;
//   meshmaker::ModelBuilder b(model);
//   b.beginPart(0.8f, 0.8f, 0.8f);
//   b.box({ 0, 0, 0 }, { 1, 1, 1 });
//   meshmaker::writeMesh("box.mesh", model, error);  // and box.N.png

#include "foundation/Vector.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

class ImageBuffer;

namespace meshmaker {

struct MeshVertex {
    float x, y, z, u, v;
};

struct MeshPart {
    float colour[4] = { 1, 1, 1, 1 };
    std::uint32_t textureIndex = 0; // 1-based into textures, 0 = none
    // Three per triangle. Triangles are stored in the file's winding: the
    // reader draws their corners backwards, so a triangle seen
    // counter-clockwise from outside is stored clockwise.
    std::vector<std::uint32_t> indices;
};

struct MeshModel {
    Vector3d origin; // northing, easting, height in the mesh's UTM zone
    std::vector<MeshVertex> vertices;
    std::vector<MeshPart> parts;
    std::vector<std::shared_ptr<ImageBuffer>> textures;

    // Box of the vertex positions ((0,0,0) twice without vertices).
    void bounds(Vector3f& min, Vector3f& max) const;
    std::uint32_t triangleCount() const;
};

// Writes OUT (a ".mesh" path) and its textures "<OUT without extension>.N.png".
bool writeMesh(const std::string& path, const MeshModel& model, std::string& error);
// The file's bytes (without textures), for seeds and benchmarks.
std::vector<std::uint8_t> meshBytes(const MeshModel& model);

// Adds geometry to a model; triangles are given counter-clockwise as seen
// from outside and stored in the file's winding.
class ModelBuilder {
public:
    explicit ModelBuilder(MeshModel& model)
        : m_model(model)
    {
    }

    // Starts a new part of the colour (and texture, 1-based).
    void beginPart(float r, float g, float b, std::uint32_t texture = 0, float a = 1.0f);
    std::uint32_t vertex(const Vector3f& p, float u = 0, float v = 0);
    void triangle(std::uint32_t a, std::uint32_t b, std::uint32_t c);
    // A flat quad a-b-c-d (counter-clockwise from outside), its texture
    // coordinates running over its size divided by texelMetres.
    void quad(const Vector3f& a, const Vector3f& b, const Vector3f& c, const Vector3f& d, float texelMetres = 0);
    // An axis-aligned box without its bottom.
    void box(const Vector3f& min, const Vector3f& max, float texelMetres = 0);
    // A cone or frustum of n sides around the vertical axis at centre.
    void frustum(const Vector3f& centre, float bottomRadius, float topRadius, float height, int sides, bool capBottom);
    // A sphere made from an icosahedron subdivided the given times, squashed by zScale.
    void sphere(const Vector3f& centre, float radius, int subdivisions, float zScale = 1.0f);

private:
    MeshModel& m_model;
};

} // namespace meshmaker
