/*
 * Builds a view pyramid from a photograph's pose and frustum, and turns the same pose into the
 * texture matrices for the projected slots. The constructor stores the position, axes and frustum;
 * cone vertices, bounding points and matrices are all derived from them. Cone vertices stay in the
 * local frame of m_transform, while getPoints, getAxes and the matrices work in render space.
 * Display requests go through the shared ProjectedTextureOptions table, and loadTexture fills its
 * slots tile by tile at a level that fitTextureLevel has fitted first.
 */
#include "engine/imagery/ProjectedTexture.h"

#include "engine/geo/MatrixTransform.h"
#include "engine/gl/Camera.h"
#include "engine/imagery/CameraModel.h"
#include "engine/imagery/GDALTexture.h"
#include "engine/imagery/OrthoProjectedTexture.h"
#include "engine/imagery/Photograph.h"
#include "engine/imagery/ProjectedTextureImage.h"

#include <GL/glew.h>

#include <stdexcept>

namespace {

// One (u, v) pair for each cone vertex, the apex first and then corners 1 to 4, in the order
// updateGeometry writes them. Row v = 0 is the image's top: corner 1 (right, top) has (1, 0) and
// corner 3 (left, bottom) has (0, 1).
const float kTexCoords[10] = { 0.5f, 0.5f, 1.0f, 0.0f, 0.0f, 0.0f, 0.0f, 1.0f, 1.0f, 1.0f };
// Pairs of vertex numbers: four edges from apex 0, then the outline 1-2-3-4-1. The counts in
// render must match the lengths of both index arrays.
const GLuint kLineIndices[16] = { 0, 1, 0, 2, 0, 3, 0, 4, 1, 2, 2, 3, 3, 4, 4, 1 };
// Each face in both windings, so that it shows from either side.
const GLuint kTriangleIndices[12] = { 1, 2, 3, 3, 2, 1, 1, 3, 4, 4, 3, 1 };

} // namespace

const Vector3f ProjectedTexture::defaultConeColour(0.5f, 0.5f, 0.5f);
const Vector3f ProjectedTexture::selectedConeColour(1.0f, 1.0f, 1.0f);

int projectedTileEdge()
{
    return OrthoProjectedTexture::textureSizeLimit();
}

ProjectedTexture::ptr ProjectedTexture::create(
    const std::shared_ptr<photo::Photograph>& photograph, const std::string& imageFile, const std::string& proj4)
{
    if (!photograph)
        throw std::runtime_error("ProjectedTexture::create: no photograph");
    return std::make_shared<projected_texture_detail::GenericProjection>(*photograph, imageFile, proj4);
}

ProjectedTexture::~ProjectedTexture() = default;

void ProjectedTexture::getPoints(std::vector<Vector3d>& points) const
{
    points.assign(1, m_position);
}

void ProjectedTexture::setOpacity(float opacity)
{
    m_opacity = opacity;
    // The table's opacity belongs to the texture being displayed. For another texture the value
    // waits in m_opacity until loadTexture hands it over.
    if (isDisplayed())
        ProjectedTextureOptions::instance().setOpacity(opacity);
}

bool ProjectedTexture::isDisplayed() const
{
    return ProjectedTextureOptions::instance().current().get() == static_cast<const ProjectedSlotTexture*>(this);
}

// shared_from_this needs an object already held by a shared_ptr, as create returns it, so this
// cannot be called from a constructor.
void ProjectedTexture::display(bool show)
{
    ProjectedTextureOptions& table = ProjectedTextureOptions::instance();
    if (show) {
        fitTextureLevel();
        table.requestDisplay(shared_from_this());
    } else {
        table.requestRemoval(shared_from_this());
    }
}

void ProjectedTexture::setTextureLevel(int level)
{
    // A negative level counts as 0. Fitting starts from the stored value, so a level too fine for
    // the slots is raised again at once.
    m_level = level < 0 ? 0 : level;
    fitTextureLevel();
    if (isDisplayed())
        display(true);
}

void ProjectedTexture::setConeOpacity(float opacity)
{
    m_coneOpacity = opacity;
    updateGeometry();
}

void ProjectedTexture::setConeDistance(float distance)
{
    m_coneDistance = distance;
    updateGeometry();
}

namespace projected_texture_detail {

void PyramidConeProjection::loadPreview()
{
    if (m_image)
        m_image->loadTexture();
}

void PyramidConeProjection::releasePreview()
{
    if (m_image)
        m_image->releaseTexture();
}

bool PyramidConeProjection::hasPreview() const
{
    return m_image && m_image->hasTexture();
}

void PyramidConeProjection::getCurrentImageSize(int& width, int& height) const
{
    if (!m_image)
        throw std::runtime_error("PyramidConeProjection::getCurrentImageSize: m_image is null");
    width = m_image->texWidth();
    height = m_image->texHeight();
}

void PyramidConeProjection::getDisplayImageSize(int& width, int& height) const
{
    if (!m_image)
        throw std::runtime_error("PyramidConeProjection::getDisplayImageSize: m_image is null");
    // Each level halves both sides, rounding down: 6001 pixels at level 2 give 1500.
    width = m_image->width() >> m_level;
    height = m_image->height() >> m_level;
}

void PyramidConeProjection::getImageSize(int& width, int& height) const
{
    if (!m_image)
        throw std::runtime_error("PyramidConeProjection::getImageSize: m_image is null");
    width = m_image->width();
    height = m_image->height();
}

GenericProjection::GenericProjection(
    const photo::Photograph& photograph, const std::string& imageFile, const std::string& proj4)
{
    m_name = imageFile;
    if (!photograph.camera)
        throw std::runtime_error("the photograph '" + photograph.name + "' has no camera model");
    photograph.camera->getFrustum(
        m_frustum[0], m_frustum[1], m_frustum[2], m_frustum[3], m_frustum[4], m_frustum[5]);
    m_image = std::make_shared<ProjectedTextureImage>(imageFile);
    // The placement gives a local frame at the projection centre and that centre in render space.
    // The axes below stay in the list's directions; rotateLocal turns them when render-space
    // values are asked for.
    const RelativeMatrixTransform::Placement placement = RelativeMatrixTransform::setOrigin(
        photograph.position.x, photograph.position.y, photograph.position.z, proj4);
    m_transform = placement.transform;
    m_position = placement.cartesianOrigin;
    m_up = photograph.up;
    m_right = photograph.right;
    m_forward = m_up.cross(m_right);
    // Runs last because it reads the frustum and the three axes. Called from a constructor, it
    // resolves to this class's version, even in an object of a derived class.
    updateGeometry();
}

GenericProjection::~GenericProjection() = default;

void GenericProjection::updateGeometry()
{
    const double d = m_coneDistance;
    // The frustum's sides are measured on the near plane, so d / near carries them out to distance
    // d. With near 0.1, right 0.05 and d 1000, s is 10000 and the right edge lies 500 from the
    // axis.
    const double s = d / m_frustum[4];
    // Corners 1..4: (right, top), (left, top), (left, bottom), (right, bottom).
    const double corners[4][2] = { { m_frustum[1], m_frustum[3] }, { m_frustum[0], m_frustum[3] },
        { m_frustum[0], m_frustum[2] }, { m_frustum[1], m_frustum[2] } };
    // The apex is the origin of the local frame, so getPoints yields exactly m_position for it.
    m_vertices[0] = m_vertices[1] = m_vertices[2] = 0.0f;
    for (int i = 0; i < 4; ++i) {
        const Vector3d v = m_forward * d + m_right * (s * corners[i][0]) + m_up * (s * corners[i][1]);
        m_vertices[3 * (i + 1)] = static_cast<float>(v.x);
        m_vertices[3 * (i + 1) + 1] = static_cast<float>(v.y);
        m_vertices[3 * (i + 1) + 2] = static_cast<float>(v.z);
    }
}

namespace {

// The rotation part of the local frame, in double.
Vector3d rotateLocal(const RelativeMatrixTransform& transform, const Vector3d& v)
{
    // The translation column is left out, so directions turn without being moved; getPoints adds
    // m_position itself.
    const Matrix4f& m = transform.matrix();
    return { double(m(0, 0)) * v.x + double(m(0, 1)) * v.y + double(m(0, 2)) * v.z,
        double(m(1, 0)) * v.x + double(m(1, 1)) * v.y + double(m(1, 2)) * v.z,
        double(m(2, 0)) * v.x + double(m(2, 1)) * v.y + double(m(2, 2)) * v.z };
}

} // namespace

void GenericProjection::getPoints(std::vector<Vector3d>& points) const
{
    points.clear();
    for (int i = 0; i < 5; ++i) {
        const Vector3d local(m_vertices[3 * i], m_vertices[3 * i + 1], m_vertices[3 * i + 2]);
        points.push_back(m_position + rotateLocal(*m_transform, local));
    }
}

void GenericProjection::getAxes(Vector3d& right, Vector3d& up, Vector3d& forward) const
{
    right = rotateLocal(*m_transform, m_right);
    up = rotateLocal(*m_transform, m_up);
    forward = rotateLocal(*m_transform, m_forward);
}

void GenericProjection::render(const Camera& camera)
{
    if (!m_coneVisible)
        return;
    // The cone's vertices are local to the transform's frame, so a copy of the camera is moved
    // relative to that frame's origin and the caller's camera stays as it was. Vertex arrays and
    // blending must already be enabled, as ProjectedTextureRenderStage::onRender does.
    Camera local(camera);
    local.setPosition(camera.getPosition() - Vector3d(m_transform->origin()));
    local.update();
    local.apply();
    m_transform->push();

    glVertexPointer(3, GL_FLOAT, 0, m_vertices);
    glTexCoordPointer(2, GL_FLOAT, 0, kTexCoords);
    glDisable(GL_TEXTURE_2D);
    glColor4f(m_coneColour.x, m_coneColour.y, m_coneColour.z, 1.0f);
    glDrawElements(GL_LINES, 16, GL_UNSIGNED_INT, kLineIndices);

    // Without a preview the faces are plain white at half the cone's opacity: 0.8 gives alpha 0.4,
    // and the full 0.8 once a preview is loaded. White leaves the preview's colours unchanged when
    // the texture is modulated.
    float alpha = m_coneOpacity * 0.5f;
    if (hasPreview()) {
        glEnable(GL_TEXTURE_2D);
        m_image->bindTexture();
        alpha = m_coneOpacity;
    }
    glColor4f(1.0f, 1.0f, 1.0f, alpha);
    glDrawElements(GL_TRIANGLES, 12, GL_UNSIGNED_INT, kTriangleIndices);
    glDisable(GL_TEXTURE_2D);

    m_transform->pop();
}

void GenericProjection::fitTextureLevel()
{
    // Stops at the first level whose tile count is within maxTiles; the bound of 30 keeps the loop
    // finite. The edge and level must be the ones loadTexture passes to readImage, or the count
    // would not describe the tiles it gets.
    const int edge = projectedTileEdge();
    while (m_level < 30 && GDALTexture::countTiles(m_name, edge, m_level) > maxTiles)
        ++m_level;
}

Matrix4d GenericProjection::viewMatrix() const
{
    Vector3d right, up, forward;
    getAxes(right, up, forward);
    // Rows right, up, -forward; the transpose of its inverse is the matrix
    // itself for orthonormal axes, and keeps the projection right otherwise.
    const Matrix3d rows = Matrix3d::fromColumns(right, up, -forward).transposed();
    const Matrix3d rotation = rows.inverse().transposed();
    // A point is first moved by -m_position and then turned, so the projection centre lands on the
    // origin and points ahead of the camera get a negative z, as the frustum matrix expects.
    return Matrix4d::fromRotationTranslation(rotation, Vector3d()) * Matrix4d::translation(-m_position);
}

Matrix4d GenericProjection::tileMatrix(const TileWindow& window) const
{
    const double left = m_frustum[0], right = m_frustum[1], bottom = m_frustum[2], top = m_frustum[3];
    // Narrows the frustum to the part the tile covers, with near and far unchanged. With left -2
    // and right 2, a window of u from 0.5 to 1 becomes a frustum from 0 to 2.
    const double tileLeft = left + (right - left) * window.uMin, tileRight = left + (right - left) * window.uMax;
    const double tileBottom = bottom + (top - bottom) * window.vMin, tileTop = bottom + (top - bottom) * window.vMax;
    const Matrix4d projection
        = Matrix4d::frustum(tileLeft, tileRight, tileBottom, tileTop, m_frustum[4], m_frustum[5]);
    // Takes x and y from -1..1 to texture coordinates 0..1, with y flipped because v = 0 is the
    // top row: y = 1 gives (1 - 1) * -0.5 = 0, and y = -1 gives 1. The offsets scale with w, so
    // this holds after the perspective division.
    const Matrix4d bias = Matrix4d::scaling(Vector3d(0.5, -0.5, 1.0)) * Matrix4d::translation(Vector3d(1.0, -1.0, 0.0));
    return bias * projection * viewMatrix();
}

void GenericProjection::loadTexture()
{
    fitTextureLevel();
    const int edge = projectedTileEdge();
    GDALTexture tiles;
    tiles.readImage(m_name, edge, m_level);
    // Fitting can stop at its level bound with too many tiles left, so the count is checked before
    // the first slot is written.
    if (tiles.getTileCount() > maxTiles)
        throw std::runtime_error("'" + m_name + "' needs more tiles than the projected slots hold");
    ProjectedTextureOptions& slots = ProjectedTextureOptions::instance();
    for (int i = 0; i < tiles.getTileCount(); ++i) {
        const GDALTexture::Tile tile = tiles.getTile(i);
        const Matrix4d matrix = tileMatrix({ tile.uMin, tile.uMax, tile.vMin, tile.vMax });
        slots.uploadTexture(static_cast<unsigned>(i), matrix, tile.texture);
    }
    slots.setOpacity(m_opacity);
}

} // namespace projected_texture_detail
