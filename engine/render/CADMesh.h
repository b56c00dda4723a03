#pragma once
// CADMesh: one textured building model from a CAD mesh file with its JPEG
// texture, placed by its box in the projected coordinates of the terrain
// dataset.
//
// File (little-endian, no magic): the box x0, y0, x1, y1, z0, z1 (six
// float32: projected x and y minus the placement offset, heights in
// metres), the index count I (uint32), I indices (uint32, the low 16 bits
// used, three per triangle), the vertex count V (uint32), V positions
// (three float32: x east, y up, z north, around the box's centre) and V
// texture coordinates (two float32). A file whose counts do not fit its
// size, or with an index not below V, is refused before anything of its
// body is kept.
//
// Placement: the model frame's axes are east, up and north at the box's
// centre, its translation the centre's render-space point minus the
// render-space point of the offset (the transform's origin); the eight
// corners are the box's corners in render space (index bit 0 clear: x1,
// set: x0; bit 1 clear: y0, set: y1; bit 2 clear: z0, set: z1).
//
// Threads: load() may run on a loader thread (it makes no GL call; the
// texture and the arrays reach GL at the first draw). beginDrawing, draw,
// endDrawing, release of a drawn record and its destruction run on the
// GL thread with the context current.

#include "foundation/Vector.h"

#include <memory>
#include <string>

class CoordinateTransform;
class IndexedTriangleMesh;
class MipMapTextureMapImage;
class RelativeMatrixTransform;

class CADMesh {
public:
    // x0, y0, x1, y1, z0, z1 as stored.
    struct Box {
        float x0 = 0, y0 = 0, x1 = 0, y1 = 0, z0 = 0, z1 = 0;
    };

    // No mesh, no texture.
    CADMesh();
    ~CADMesh();
    CADMesh(const CADMesh&) = delete;
    CADMesh& operator=(const CADMesh&) = delete;

    // Reads the mesh file and its texture and places the mesh with the
    // georeference (projected x, y to latitude and longitude) at the offset.
    // False when the mesh file cannot be opened, the box cannot be placed
    // or the texture cannot be read (all without a message), or the file's
    // header or body cannot be read (with an error line); the record then
    // keeps neither mesh nor texture.
    bool load(const std::string& meshFile, const std::string& textureFile, const CoordinateTransform* georeference,
        double offsetX, double offsetY);

    // The eight corners in render space.
    const Vector3f* corners() const { return m_corners; }
    // Deletes mesh and texture (and their GL objects).
    void release();

    // The GL state of CAD meshes: model-view matrix mode, no terrain
    // surface, both ARB vertex-program registries off, 2-D texturing on unit
    // 0 only (off on both with texturing false), no texture-coordinate
    // generation, replace texture mode, back faces culled with
    // counter-clockwise front faces.
    static void beginDrawing(bool texturing = true);
    // Draws the mesh with its texture in its frame, when it has all three.
    // The caller has moved the camera by minus the transform's origin.
    void draw();
    // Clockwise front faces again, as everything else is drawn.
    static void endDrawing();

    const Box& box() const { return m_box; }
    const IndexedTriangleMesh* mesh() const { return m_mesh.get(); }
    const MipMapTextureMapImage* texture() const { return m_texture.get(); }
    const RelativeMatrixTransform* transform() const { return m_transform.get(); }

private:
    bool place(const CoordinateTransform& georeference, double offsetX, double offsetY);

    std::unique_ptr<IndexedTriangleMesh> m_mesh;
    std::unique_ptr<MipMapTextureMapImage> m_texture;
    std::unique_ptr<RelativeMatrixTransform> m_transform;
    Vector3f m_corners[8];
    Box m_box;
};
