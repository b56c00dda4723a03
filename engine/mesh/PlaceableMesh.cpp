/*
 * Keeps a model's placement on the globe as a ready transform and draws the model with it. The
 * constructor, load and the setters store their values and then call updateTransform, which
 * rebuilds the matrix and m_origin together from position, height, rotation, scale and coordinate
 * mode. render moves the camera by m_origin and then applies the transform, so both must come from
 * the same rebuild.
 */
#include "engine/mesh/PlaceableMesh.h"

#include "engine/geo/Datum.h"
#include "engine/geo/MatrixTransform.h"
#include "engine/gl/Camera.h"
#include "engine/mesh/SimpleMesh.h"
#include "foundation/Environment.h"

#include <GL/glew.h>

#include <cctype>
#include <stdexcept>

// Throws std::runtime_error for a coordinate mode other than 0 and 1, because building the
// transform asks for the axis matrix.
PlaceableMesh::PlaceableMesh(const GeodCoordd& position, double height, int coordinateMode)
    : m_position(position)
    , m_height(height)
    , m_coordinateMode(coordinateMode)
{
    updateTransform();
}

PlaceableMesh::~PlaceableMesh() = default;

int PlaceableMesh::coordinateModeOf(const std::string& path)
{
    std::string extension = fileExtension(path, true);
    // std::tolower is undefined for negative values other than EOF, so a char above 127 has to
    // pass through unsigned char.
    for (char& c : extension)
        c = char(std::tolower(static_cast<unsigned char>(c)));
    // 3DS and glTF models are Y-up: their y axis becomes up.
    return extension == ".3ds" || extension == ".gltf" || extension == ".glb" ? 0 : 1;
}

void PlaceableMesh::load(const std::string& path)
{
    SimpleMesh::registerReaders();
    // The members are assigned only after this separate mesh is read and centred, so an exception
    // in either step leaves the old model in place.
    auto mesh = std::make_shared<SimpleMesh>();
    if (!mesh->loadFromFile(path))
        throw std::runtime_error("PlaceableMesh::load: cannot open '" + path + "'");
    mesh->recentre();
    m_mesh = std::move(mesh);
    m_name = path;
    m_coordinateMode = coordinateModeOf(path);
    // The placement follows the file's axes at once: a y-up model stands
    // upright from the start, not only after its first move.
    updateTransform();
}

std::string PlaceableMesh::name() const
{
    return m_name.empty() ? std::string("<unbekannt>") : m_name;
}

void PlaceableMesh::setPosition(const GeodCoordd& position, double height)
{
    m_position = position;
    m_height = height;
    updateTransform();
}

void PlaceableMesh::setScale(float x, float y, float z)
{
    m_scale = Vector3f(x, y, z);
    updateTransform();
}

void PlaceableMesh::setRotation(float x, float y, float z)
{
    m_rotation = Vector3f(x, y, z);
    updateTransform();
}

Datum PlaceableMesh::datum() const
{
    return Datum::defaultDatum();
}

Vector3d PlaceableMesh::cartesianPosition() const
{
    return Datum::defaultDatum().toCartesian(m_position, m_height);
}

Vector3d PlaceableMesh::upVector() const
{
    return Datum::defaultDatum().upVector(m_position.lat, m_position.lon);
}

float PlaceableMesh::size() const
{
    if (!m_mesh)
        return 1.0f;
    // The diagonal of the scaled box: extents 3, 4, 0 at scale 2 become 6, 8, 0 and give 10.
    // Rotation plays no part.
    const Vector3f extent = m_mesh->boundingBoxMax() - m_mesh->boundingBoxMin();
    return Vector3f(extent.x * m_scale.x, extent.y * m_scale.y, extent.z * m_scale.z).length();
}

Matrix4f PlaceableMesh::getCoordinateSystemMatrix() const
{
    Matrix4f m;
    switch (m_coordinateMode) {
    case 0:
        // (x, y, z) -> (x, -z, y): the file's y axis becomes up.
        m(1, 1) = 0.0f;
        // A quarter turn about x: (1, 2, 3) becomes (1, -3, 2). It does not mirror, so triangles
        // keep their winding.
        m(1, 2) = -1.0f;
        m(2, 1) = 1.0f;
        m(2, 2) = 0.0f;
        return m;
    case 1:
        return m;
    default:
        throw std::runtime_error("PlaceableMesh::getCoordinateSystemMatrix: invalid coordinate mode");
    }
}

Vector3f PlaceableMesh::coordinateSystemZAxis() const
{
    return getCoordinateSystemMatrix().transformPoint(Vector3f(0, 0, 1));
}

Camera PlaceableMesh::getRelativeCamera(const Camera& camera) const
{
    if (!m_transform)
        throw std::runtime_error("PlaceableMesh::getRelativeCamera: not possible without a valid transform");
    Camera relative(camera);
    // Uses the double-precision origin; the transform was given the same point narrowed to float.
    relative.setPosition(camera.getPosition() - m_origin);
    return relative;
}

void PlaceableMesh::updateTransform()
{
    const Datum& datum = Datum::defaultDatum();
    const Vector3d p = datum.toCartesian(m_position, m_height);
    const Vector3f east(datum.eastVector(m_position.lat, m_position.lon));
    const Vector3f north(datum.northVector(m_position.lat, m_position.lon));
    const Vector3f up(datum.upVector(m_position.lat, m_position.lon));
    const Matrix4f frame = localAxesFrame(east, north, up);
    const Matrix4f rotateScale = Matrix4f::rotationZ(m_rotation.z) * Matrix4f::rotationY(m_rotation.y)
        * Matrix4f::rotationX(m_rotation.x) * Matrix4f::scaling(m_scale);
    // The rightmost factor acts first. The result goes into a new transform object, so whoever
    // still holds the old pointer keeps the earlier placement.
    const Matrix4f m = frame * rotateScale * getCoordinateSystemMatrix();
    m_transform = std::make_shared<RelativeMatrixTransform>(m, Vector3f(p));
    m_origin = p;
}

void PlaceableMesh::render(const Camera& camera)
{
    if (!m_transform)
        return;
    getRelativeCamera(camera).apply();
    // The model's transform comes off the stack again once it is drawn.
    glPushMatrix();
    m_transform->apply();
    if (m_mesh)
        m_mesh->render(0);

    // Without texturing the lines show their plain colours. They are drawn under the model's
    // transform and so turn and scale with it. Texturing stays off and the current colour blue on
    // return.
    glDisable(GL_TEXTURE_2D);
    glLineWidth(2.0f);
    glBegin(GL_LINES);
    glColor3f(1, 0, 0);
    glVertex3f(0, 0, 0);
    glVertex3f(kMarkerLength, 0, 0);
    glColor3f(0, 1, 0);
    glVertex3f(0, 0, 0);
    glVertex3f(0, kMarkerLength, 0);
    glColor3f(0, 0, 1);
    glVertex3f(0, 0, 0);
    glVertex3f(0, 0, kMarkerLength);
    glEnd();
    glLineWidth(1.0f);
    glPopMatrix();
}

void PlaceableMesh::releaseGL()
{
    if (m_mesh)
        m_mesh->releaseGL();
}
