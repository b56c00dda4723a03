#pragma once
// PlaceableMesh: a model file that the user places in the landscape: a
// SimpleMesh with a geodetic position, a height, a scale, three rotation
// angles and a coordinate mode that converts the file's axis convention.
// It keeps a ready placement transform, draws itself with the camera moved
// to its own origin, and marks its local axes with three coloured lines
// (x red, y green, z blue, 100 model units long).
//
// Coordinate modes: 0 for ".3ds" files, whose y axis is up ((x, y, z)
// becomes (x, -z, y)); 1 (the identity) for all others.
//
// Placement of a model point: converted to z up, scaled, rotated about x,
// then y, then z (degrees), then turned into the local east/north/up frame
// at the position and height on the default datum.
//
// GUI/GL thread only.

#include "foundation/GeodCoord.h"
#include "foundation/Matrix.h"
#include "foundation/Vector.h"

#include <memory>
#include <string>

class Camera;
class RelativeMatrixTransform;
class SimpleMesh;
struct Datum;

class PlaceableMesh {
public:
    PlaceableMesh(const GeodCoordd& position, double height, int coordinateMode);
    virtual ~PlaceableMesh();
    PlaceableMesh(const PlaceableMesh&) = delete;
    PlaceableMesh& operator=(const PlaceableMesh&) = delete;

    // Reads the file through the simple-mesh readers, centres it on its box
    // and takes it over with the file's path as name and the coordinate mode
    // of its extension (the placement follows it at once). Throws std::runtime_error when no reader reads it;
    // the model then keeps its previous mesh and name.
    void load(const std::string& path);

    // The name, or "<unbekannt>" when there is none.
    std::string name() const;

    GeodCoordd getPosition() const { return m_position; }
    double getHeight() const { return m_height; }
    void setPosition(const GeodCoordd& position, double height);
    Vector3f getScale() const { return m_scale; }
    void setScale(float x, float y, float z);
    // Degrees about x, y and z.
    Vector3f getRotation() const { return m_rotation; }
    void setRotation(float x, float y, float z);
    int coordinateMode() const { return m_coordinateMode; }

    // A copy of the process-wide default datum.
    Datum datum() const;
    // The render-space point of position and height.
    Vector3d cartesianPosition() const;
    Vector3d upVector() const;
    // The length of the mesh's box extents times the scale, axis by axis;
    // 1 without a mesh.
    float size() const;
    // The coordinate mode's axis conversion; throws std::runtime_error for
    // a mode other than 0 and 1.
    Matrix4f getCoordinateSystemMatrix() const;
    // The conversion applied to (0, 0, 1).
    Vector3f coordinateSystemZAxis() const;
    // The camera moved so that the model's origin is the render origin;
    // throws std::runtime_error without a transform.
    Camera getRelativeCamera(const Camera& camera) const;

    // Draws the mesh and the axis marker; the model-view matrix is as it was
    // afterwards.
    virtual void render(const Camera& camera);
    // Deletes the mesh's display lists and textures' GL objects (in the
    // context that drew them); the next draw makes them again.
    void releaseGL();

    const std::shared_ptr<RelativeMatrixTransform>& transform() const { return m_transform; }
    const std::shared_ptr<SimpleMesh>& mesh() const { return m_mesh; }

    // The coordinate mode of a model file's name: 0 (Y-up) for ".3ds",
    // ".gltf" and ".glb" in any letter case, else 1.
    static int coordinateModeOf(const std::string& path);
    // Length of each axis line of the marker, in model units.
    static constexpr float kMarkerLength = 100.0f;

private:
    void updateTransform();

    GeodCoordd m_position;
    double m_height = 0.0;
    int m_coordinateMode = 1;
    Vector3f m_scale { 1, 1, 1 };
    Vector3f m_rotation;
    std::string m_name;
    std::shared_ptr<RelativeMatrixTransform> m_transform;
    // The transform's origin in double precision, for the relative camera.
    Vector3d m_origin;
    std::shared_ptr<SimpleMesh> m_mesh;
};
