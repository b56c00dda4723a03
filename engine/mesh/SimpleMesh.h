#pragma once
// SimpleMesh: a small self-contained triangle model (a building, a tree, a
// placed model) drawn through OpenGL 1.x display lists. One vertex array is
// shared by all parts; each part is one material (a colour, an optional
// texture) with its triangles. The mesh carries its UTM georeference, scale
// and rotation, so that it can be drawn at its place in the scene.
//
// Meshes come from files through the process-wide registry of reader
// plug-ins (SimpleMeshReader), chosen by the file name's extension.
//
// Threads: loading a new mesh makes no GL call (textures upload at their
// first bind, display lists compile at the first draw), so loader threads
// fill meshes. Drawing, clear() or setTextures() on a drawn mesh, and
// releaseGL() belong to the GL thread. The destructor makes GL calls only for
// what a draw made and releaseGL() did not free: an owner that drew the mesh
// calls releaseGL() on the GL thread before it may drop the mesh elsewhere.

#include "foundation/InstanceSet.h"
#include "foundation/Vector.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

class Camera;
class SimpleMeshReader;
class SimpleMeshWriter;
class TextureMap;
class UTMGeoRefTransform;
class FourCC;

class SimpleMesh {
public:
    // x, y, z, u, v: the native file's vertex record (20 bytes).
    struct Vertex {
        float x, y, z, u, v;
    };

    // The display list is the mesh's to delete (clear, releaseGL).
    struct Part {
        float colour[4] = { 1, 1, 1, 1 };
        std::uint32_t triangleCount = 0;
        // Free text; the converting readers keep the texture's file name.
        std::string name;
        // 1-based into textures; 0 = untextured.
        std::uint32_t textureIndex = 0;
        // Three vertex indices per triangle.
        std::vector<std::uint32_t> indices;
        bool transparent = false;
        // GL display list, 0 until the part is first drawn (outside pass 4).
        unsigned displayList = 0;
    };

    template <typename T> using InstanceSet = ::InstanceSet<T>;

    SimpleMesh();
    SimpleMesh(const SimpleMesh&) = delete;
    SimpleMesh& operator=(const SimpleMesh&) = delete;
    virtual ~SimpleMesh();

    // Pass state around render(): pass 0 textures, blends and alpha-tests;
    // passes 1 to 4 (depth and picking passes) draw flat.
    virtual void beginPass(int pass);
    virtual void endPass(int pass);

    // ---- readers ----
    static InstanceSet<SimpleMeshReader>& readers();
    static InstanceSet<SimpleMeshWriter>& writers();
    // Registers the standard readers that are missing.
    static void registerReaders();
    static SimpleMeshReader* findReader(const std::string& fileName);
    static SimpleMeshReader* findReaderByFourCC(const FourCC& key);
    // A new mesh from the file, or null (no reader, or the read failed).
    static std::unique_ptr<SimpleMesh> load(const std::string& fileName);
    // Fills the mesh from the file; on failure the mesh is left empty.
    bool loadFromFile(const std::string& fileName);

    // ---- drawing (GL thread) ----
    void render(int pass);
    // Applies the camera (moved by the georeference's origin), the
    // georeference, scale and rotation, then render().
    void renderPlaced(const Camera& camera, int pass);
    // Deletes the display lists and the textures' GL objects; the next draw
    // makes them again.
    void releaseGL();

    // ---- placement ----
    // Northing, easting, height in the zone.
    void setGeoReference(const Vector3d& position, int zone, bool south);
    void setScale(const Vector3f& scale);
    // Degrees about x, y and z (applied in this order).
    void setRotation(const Vector3f& rotation);
    void setBoundingBox(const Vector3f& min, const Vector3f& max);
    void recomputeBoundingBox();
    // Moves the geometry so that the box centre is the local origin; answers
    // the old centre.
    Vector3f recentre();
    // Removes the parts (and their display lists), vertices and textures.
    void clear();
    // Deletes the current textures and takes the given ones over.
    void setTextures(std::vector<TextureMap*> textures);
    // Whether the mesh's world corners are not all behind one frustum plane
    // of the camera (render space); true without world corners.
    bool mayBeVisible(const Camera& camera) const;

    const Vector3d& position() const { return m_position; }
    int utmZone() const { return m_utmZone; }
    bool utmSouth() const { return m_utmSouth; }
    const UTMGeoRefTransform* geoReference() const { return m_geoReference.get(); }
    bool hasWorldCorners() const { return m_hasWorldCorners; }
    // Corner i takes x from the box maximum when bit 0 is set, y by bit 1, z
    // by bit 2; rotated, scaled and mapped into render space.
    const Vector3f* worldCorners() const { return m_worldCorners; }
    const Vector3f& scale() const { return m_scale; }
    const Vector3f& rotation() const { return m_rotation; }
    const Vector3f& boundingBoxMin() const { return m_boundingBoxMin; }
    const Vector3f& boundingBoxMax() const { return m_boundingBoxMax; }
    std::uint32_t triangleCount() const;

    std::vector<Vertex> vertices;
    std::vector<Part> parts;
    // Owned; part texture index t refers to textures[t - 1].
    std::vector<std::unique_ptr<TextureMap>> textures;

private:
    void computeWorldCorners();
    void drawPart(Part& part);

    Vector3d m_position;
    int m_utmZone = 32;
    bool m_utmSouth = false;
    std::unique_ptr<UTMGeoRefTransform> m_geoReference;
    Vector3f m_worldCorners[8];
    bool m_hasWorldCorners = false;
    Vector3f m_scale { 1, 1, 1 };
    Vector3f m_rotation;
    Vector3f m_boundingBoxMin;
    Vector3f m_boundingBoxMax;
};

// Writers of meshes: the registry exists, no writer is registered.
class SimpleMeshWriter {
public:
    virtual ~SimpleMeshWriter();
};
