/*
 * Turns stored viewing parameters into matrices and frustum planes on demand, and uses them for
 * picking, tiling and box culling. Setters raise dirty flags; updateProjection() and updateView()
 * each rebuild their own part and mark the planes stale, and update() then derives the world
 * planes and the combined matrix from both. Queries call the narrowest of these that covers what
 * they read, so a new query must do so before touching a cached member. The box tests at the end
 * work on the world planes, and the depth range adds clip codes and segment clipping to them.
 */
#include "engine/gl/Camera.h"
#include "foundation/Angles.h"

#include "engine/gl/RenderOptions.h"

#include <GL/glew.h>

#include <algorithm>
#include <cfloat>
#include <cmath>

namespace {

using angles::kPi;

// The unit vector; vectors not longer than the double epsilon give the zero
// vector, so a degenerate look-at yields a degenerate orientation rather
// than an error.
Vector3d normalise(const Vector3d& v)
{
    const double length = v.length();
    if (length <= DBL_EPSILON)
        return Vector3d();
    return v / length;
}

// Axis i of a row-wise 3 x 3 orientation: 0 is right, 1 is up and 2 points backward, against the
// view direction.
Vector3d row(const double orientation[9], int i)
{
    return { orientation[i * 3], orientation[i * 3 + 1], orientation[i * 3 + 2] };
}

// The general inverse, also of matrices whose determinant is tiny only
// because of their scale (an orthographic projection over a deep range has
// a determinant far below the singular threshold of the matrix helpers):
// the matrix is scaled to a determinant of magnitude 1 first.
Matrix4d invert(const Matrix4d& m)
{
    // The zero matrix stands for "no inverse". A point multiplied by it comes out with w = 0,
    // which pickDepth() checks before dividing.
    const double det = m.determinant();
    if (!std::isfinite(det) || det == 0.0)
        return Matrix4d::zero();
    // Scaling all sixteen elements by s multiplies a 4 x 4 determinant by s^4, hence the fourth
    // root: a determinant of 1e-12 gives s = 1000 and a scaled determinant of 1.
    const double s = 1.0 / std::pow(std::fabs(det), 0.25);
    // The inverse of s * m is the inverse of m divided by s, so the second scaling by s cancels
    // the first and leaves the true inverse.
    return m.scaled(s).inverse().scaled(s);
}

// Narrows to single precision for the fixed-function stack. The elements are already in OpenGL's
// column-major order, so they go over without a transpose.
void loadMatrix(const Matrix4d& m)
{
    GLfloat values[16];
    for (int i = 0; i < 16; ++i)
        values[i] = static_cast<GLfloat>(m.m[i]);
    glLoadMatrixf(values);
}

} // namespace

// Dividing both parts by the same length keeps the plane where it is and makes distanceTo() a true
// distance: normal (0, 0, 2) with distance 6 becomes (0, 0, 1) with 3. The normal must not have
// zero length.
Plane::Plane(const Vector3d& normal, double distance)
{
    const double length = normal.length();
    n = normal / length;
    d = distance / length;
}

// The matrices and planes are not computed here. The dirty flags start out true, so the first
// getter that needs them builds them.
Camera::Camera()
    : m_orientation { 1, 0, 0, 0, 1, 0, 0, 0, 1 }
    , m_fieldOfView(configuredFieldOfView())
{
}

Camera::Camera(const Camera& other)
{
    copyFrom(other);
}

Camera& Camera::operator=(const Camera& other)
{
    if (this != &other)
        copyFrom(other);
    return *this;
}

Camera::~Camera() = default;

// Shared by the copy constructor and the assignment. A new input or cached member has to be added
// here as well, or copies will lose it.
void Camera::copyFrom(const Camera& o)
{
    // Rebuilding the source first means the copied caches match the copied inputs and a pending
    // look-at is already resolved. It also writes to the source's mutable members although the
    // source is const, so copying is not a pure read.
    o.update();
    std::copy(o.m_cameraPlanes, o.m_cameraPlanes + 6, m_cameraPlanes);
    std::copy(o.m_worldPlanes, o.m_worldPlanes + 6, m_worldPlanes);
    m_position = o.m_position;
    std::copy(o.m_orientation, o.m_orientation + 9, m_orientation);
    m_orientationSource = o.m_orientationSource;
    m_lookAtCentre = o.m_lookAtCentre;
    m_lookAtUp = o.m_lookAtUp;
    m_combined = o.m_combined;
    m_view = o.m_view;
    m_projection = o.m_projection;
    m_width = o.m_width;
    m_height = o.m_height;
    m_x = o.m_x;
    m_y = o.m_y;
    m_fieldOfView = o.m_fieldOfView;
    m_aspect = o.m_aspect;
    m_near = o.m_near;
    m_far = o.m_far;
    m_eyeOffset = o.m_eyeOffset;
    m_focalLength = o.m_focalLength;
    m_orthoHeight = o.m_orthoHeight;
    m_frustumLeft = o.m_frustumLeft;
    m_frustumRight = o.m_frustumRight;
    m_frustumBottom = o.m_frustumBottom;
    m_frustumTop = o.m_frustumTop;
    m_subLeft = o.m_subLeft;
    m_subRight = o.m_subRight;
    m_subTop = o.m_subTop;
    m_subBottom = o.m_subBottom;
    m_planesDirty = o.m_planesDirty;
    m_projectionDirty = o.m_projectionDirty;
    m_viewDirty = o.m_viewDirty;
    m_changed = o.m_changed;
}

// ---- derived state ----

void Camera::updateProjection() const
{
    if (!m_projectionDirty)
        return;
    const double sL = m_subLeft, sR = m_subRight, sT = m_subTop, sB = m_subBottom;
    const double e = m_eyeOffset, a = m_aspect, n = m_near, f = m_far;

    Matrix4d p = Matrix4d::zero();
    if (m_orthoHeight > 0.0) {
        // Window fractions 0..1 map to -h..h: the full window gives -h and h, while a tile of the
        // upper half (bottom 0.5, top 1) gives 0 and h.
        const double h = m_orthoHeight * 0.5;
        const double top = (2 * sT - 1) * h;
        const double bottom = (2 * sB - 1) * h;
        // Half width of the full frame: the ratio of the window's fractions
        // turns a tile's aspect back into the full frame's.
        const double w = ((sT - sB) / (sR - sL)) * a * h;
        // The eye offset shifts the whole frame, so a tile is always the
        // matching part of the shifted full frame.
        const double left = (2 * sL - 1) * w - e;
        const double right = (2 * sR - 1) * w - e;
        m_frustumLeft = left;
        m_frustumRight = right;
        m_frustumBottom = bottom;
        m_frustumTop = top;

        // Maps the box linearly to -1..1 on each axis. The last row stays (0, 0, 0, 1), so w
        // remains 1 and size does not depend on depth.
        p(0, 0) = 2 / (right - left);
        p(1, 1) = 2 / (top - bottom);
        p(2, 2) = -2 / (f - n);
        p(3, 3) = 1;
        p(0, 3) = -(right + left) / (right - left);
        p(1, 3) = -(top + bottom) / (top - bottom);
        p(2, 3) = -(f + n) / (f - n);

        // In the form n . p >= d, the left plane reads x >= left and the right one -x >= -right,
        // so the normals point into the visible volume.
        m_cameraPlanes[Left] = Plane({ 1, 0, 0 }, left);
        m_cameraPlanes[Right] = Plane({ -1, 0, 0 }, -right);
        m_cameraPlanes[Bottom] = Plane({ 0, 1, 0 }, bottom);
        m_cameraPlanes[Top] = Plane({ 0, -1, 0 }, -top);
    } else {
        // An asymmetric frustum: the eye is shifted by e along the right
        // axis and both eyes share one window on the focal plane.
        const double F = m_focalLength;
        // The tangent of the half angle is the half height at distance 1. It is rounded to single
        // precision before the extents are derived from it.
        const float halfAngle = static_cast<float>(m_fieldOfView * 0.5 * kPi / 180.0);
        const double t = static_cast<float>(std::tan(halfAngle));
        const double h = t * F;
        const double top = (2 * sT - 1) * h;
        const double bottom = (2 * sB - 1) * h;
        const double w = ((sT - sB) / (sR - sL)) * a * h;
        const double left = (2 * sL - 1) * w - e;
        const double right = (2 * sR - 1) * w - e;
        // Similar triangles bring the extents from the focal plane to the near plane. With 45
        // degrees, focal length 2000 and near 100, the half height is about 828.4 on the focal
        // plane and 41.4 on the near plane. An eye offset of 10 moves the near extents by only
        // 0.5.
        const double scale = n / F;
        m_frustumLeft = left * scale;
        m_frustumRight = right * scale;
        m_frustumBottom = bottom * scale;
        m_frustumTop = top * scale;

        p = Matrix4d::frustum(m_frustumLeft, m_frustumRight, m_frustumBottom, m_frustumTop, n, f);

        // These planes pass through the eye, so their distance is 0. For the left one, n * x +
        // left * z >= 0 at z = -n reduces to x >= left, the edge of the near rectangle.
        m_cameraPlanes[Left] = Plane({ n, 0, m_frustumLeft }, 0);
        m_cameraPlanes[Right] = Plane({ -n, 0, -m_frustumRight }, 0);
        m_cameraPlanes[Bottom] = Plane({ 0, n, m_frustumBottom }, 0);
        m_cameraPlanes[Top] = Plane({ 0, -n, -m_frustumTop }, 0);
    }
    // Visible points have negative z in camera space, so near reads -z >= n and far reads z >= -f.
    // Both hold for either kind of projection.
    m_cameraPlanes[Near] = Plane({ 0, 0, -1 }, n);
    m_cameraPlanes[Far] = Plane({ 0, 0, 1 }, -f);
    m_projection = p;
    m_projectionDirty = false;
    // The world planes and the combined matrix depend on this result, so they are marked here and
    // rebuilt by the next update(), not by this method.
    m_planesDirty = true;
    m_changed = true;
}

void Camera::updateView() const
{
    if (!m_viewDirty)
        return;
    // Builds an orthonormal basis from the look-at: forward, then right = forward x up, then a
    // true up at right angles to both. The up vector given need not be perpendicular to the view,
    // but if it is parallel to it the right and up axes become zero.
    if (m_orientationSource == LookAtSource) {
        const Vector3d f = normalise(m_lookAtCentre - m_position);
        const Vector3d s = normalise(f.cross(m_lookAtUp));
        const Vector3d u = normalise(s.cross(f));
        const Vector3d axes[3] = { s, u, -f };
        for (int i = 0; i < 3; ++i)
            for (int j = 0; j < 3; ++j)
                m_orientation[i * 3 + j] = axes[i][j];
    }
    // The stereo eye sits beside the stored position along the right axis. The frustum extents are
    // shifted by the same amount the other way, which keeps the focal-plane window common to both
    // eyes.
    const Vector3d eye = m_position + row(m_orientation, 0) * m_eyeOffset;
    Matrix4d v;
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 3; ++c)
            v(r, c) = m_orientation[r * 3 + c];
    // The view matrix rotates first and translates afterwards, so the eye has to be rotated into
    // camera axes before it is negated. This sends the eye to the camera-space origin.
    v.setTranslation(-(v.rotation() * eye));
    m_view = v;
    m_viewDirty = false;
    m_planesDirty = true;
    m_changed = true;
    // The look-at is now stored as an orientation. Later changes of position or eye offset reuse
    // these axes and do not turn the camera towards the old centre again.
    m_orientationSource = MatrixSource;
}

void Camera::update() const
{
    // Both calls may set the planes flag, so they have to come before the test of it.
    updateProjection();
    updateView();
    if (!m_planesDirty)
        return;
    const Matrix4d inverseView = invert(m_view);
    // Normals transform by the inverse transpose of the matrix that moves points, here the one
    // from camera to world space.
    const Matrix3d normalTransform = inverseView.rotation().inverse().transposed();
    for (int i = 0; i < 6; ++i) {
        const Plane& local = m_cameraPlanes[i];
        // With a unit normal, n * d is the point of the plane closest to the camera-space origin.
        // Carrying that point over to world space and projecting it on the world normal gives the
        // new distance.
        const Vector3d point = inverseView.transformPoint(local.n * local.d);
        const Vector3d normal = normalise(normalTransform * local.n);
        m_worldPlanes[i].n = normal;
        m_worldPlanes[i].d = normal.dot(point);
    }
    m_combined = m_projection * m_view;
    m_planesDirty = false;
}

void Camera::apply() const
{
    // The matrices are read directly below, so they have to be current before they are loaded.
    update();
    glViewport(m_x, m_y, m_width, m_height);
    glMatrixMode(GL_PROJECTION);
    loadMatrix(m_projection);
    glMatrixMode(GL_MODELVIEW);
    loadMatrix(m_view);
}

// ---- setters ----

void Camera::setViewport(int width, int height, int x, int y, double pixelAspect)
{
    m_width = width;
    m_height = height;
    m_x = x;
    m_y = y;
    // Of the viewport, the projection uses only this ratio. Going from 1280 x 800 to 640 x 400
    // keeps 1.6 and needs no rebuild; the pixel values are read afresh where they are used.
    const double aspect = width * pixelAspect / height;
    if (aspect != m_aspect) {
        m_aspect = aspect;
        m_projectionDirty = true;
        m_changed = true;
    }
}

void Camera::setFieldOfView(double degrees)
{
    m_fieldOfView = degrees;
    m_projectionDirty = true;
    m_changed = true;
}

void Camera::setNearFar(double nearDistance, double farDistance)
{
    m_near = nearDistance;
    m_far = farDistance;
    m_projectionDirty = true;
    m_changed = true;
}

// The offset enters both the frustum extents and the eye's place in the view matrix, so both are
// marked. Marking only one would leave the two halves of the stereo setup out of step.
void Camera::setEyeOffset(double offset)
{
    if (std::fabs(offset - m_eyeOffset) > 0.0) {
        m_eyeOffset = offset;
        m_projectionDirty = true;
        m_viewDirty = true;
        m_changed = true;
    }
}

void Camera::setFocalLength(double length)
{
    // A length stored while the eye offset is 0 is not lost: setEyeOffset() marks the projection
    // when the offset changes, and the rebuild then reads the current length.
    if (length != m_focalLength) {
        m_focalLength = length;
        // Without an eye offset the focal length cancels out of the projection.
        if (m_eyeOffset != 0.0) {
            m_projectionDirty = true;
            m_changed = true;
        }
    }
}

void Camera::setOrthoHeight(double height)
{
    if (height > 0.0) {
        if (std::fabs(height - m_orthoHeight) > 0.0) {
            m_orthoHeight = height;
            m_projectionDirty = true;
            m_changed = true;
        }
    } else {
        // Only a switch from orthographic to perspective needs a rebuild. Zero and negative
        // heights are stored as 0, so repeated calls on a perspective camera change nothing.
        if (m_orthoHeight > 0.0) {
            m_projectionDirty = true;
            m_changed = true;
        }
        m_orthoHeight = 0.0;
    }
}

void Camera::setSubFrustum(double left, double right, double top, double bottom)
{
    if (left != m_subLeft || right != m_subRight || top != m_subTop || bottom != m_subBottom) {
        m_subLeft = left;
        m_subRight = right;
        m_subTop = top;
        m_subBottom = bottom;
        m_projectionDirty = true;
        m_changed = true;
    }
}

// The axes are worked out in updateView(), from the values held at that time. A later
// setOrientation() before any rebuild replaces the request.
void Camera::setLookAt(const Vector3d& eye, const Vector3d& centre, const Vector3d& up)
{
    m_orientationSource = LookAtSource;
    m_position = eye;
    m_lookAtCentre = centre;
    m_lookAtUp = up;
    m_viewDirty = true;
    m_changed = true;
}

void Camera::setPosition(const Vector3d& eye)
{
    // A pending look-at is resolved from the old position first. Otherwise the new eye would be
    // combined with the old centre, and a plain move would also turn the camera.
    if (m_orientationSource != MatrixSource)
        update();
    m_position = eye;
    m_viewDirty = true;
    m_changed = true;
}

void Camera::setOrientation(const double orientation[9])
{
    std::copy(orientation, orientation + 9, m_orientation);
    m_orientationSource = MatrixSource;
    m_viewDirty = true;
    m_changed = true;
}

// ---- getters ----

void Camera::getViewportSize(int& width, int& height) const
{
    width = m_width;
    height = m_height;
}

void Camera::getViewport(int& x, int& y, int& width, int& height) const
{
    x = m_x;
    y = m_y;
    width = m_width;
    height = m_height;
}

void Camera::getSubFrustum(double& left, double& right, double& top, double& bottom) const
{
    left = m_subLeft;
    right = m_subRight;
    top = m_subTop;
    bottom = m_subBottom;
}

Vector3d Camera::getRightVector() const
{
    updateView();
    return m_view.rotation().row(0);
}

Vector3d Camera::getUpVector() const
{
    updateView();
    return m_view.rotation().row(1);
}

Vector3d Camera::getViewDirection() const
{
    updateView();
    // Row 2 of the view rotation is the backward axis, so the view direction is its negative.
    return -m_view.rotation().row(2);
}

Vector3d Camera::getEyePosition() const
{
    updateView();
    return m_position + m_view.rotation().row(0) * m_eyeOffset;
}

void Camera::getOrientation(double orientation[9]) const
{
    update();
    const Matrix3d r = m_view.rotation();
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j)
            orientation[i * 3 + j] = r(i, j);
}

const Plane& Camera::getFrustumPlane(unsigned index) const
{
    update();
    // The reference leads into the cache: a rebuild after later setter calls overwrites what it
    // shows. Copy the plane to keep it.
    return m_worldPlanes[index < 6 ? index : 0];
}

const Plane& Camera::getCameraFrustumPlane(unsigned index) const
{
    // Camera-space planes depend on the projection inputs alone, so a moved camera needs no view
    // rebuild here.
    updateProjection();
    return m_cameraPlanes[index < 6 ? index : 0];
}

void Camera::getFrustumExtents(double& left, double& right, double& bottom, double& top) const
{
    updateProjection();
    left = m_frustumLeft;
    right = m_frustumRight;
    bottom = m_frustumBottom;
    top = m_frustumTop;
}

const Matrix4d& Camera::getProjectionMatrix() const
{
    updateProjection();
    return m_projection;
}

const Matrix4d& Camera::getViewMatrix() const
{
    updateView();
    return m_view;
}

const Matrix4d& Camera::getCombinedMatrix() const
{
    update();
    return m_combined;
}

void Camera::getPixelsPerUnit(double& x, double& y, double distance) const
{
    const double H = m_height, W = m_width;
    // The part of the full frame's height this camera shows, 1 unless it renders a tile. Only
    // stored inputs are used here, so no update is needed.
    const double window = m_subTop - m_subBottom;
    if (m_orthoHeight > 0.0) {
        y = H / (window * m_orthoHeight);
        x = W / (window * m_orthoHeight * m_aspect);
    } else {
        // The visible height at a distance is 2 * t * distance. With 45 degrees, 800 pixels and a
        // distance of 1000 that is about 828.4 units, or 0.97 pixels per unit. The aspect belongs
        // to the tile, so the tile's height times it gives the tile's width.
        const double t = static_cast<float>(std::tan(m_fieldOfView * kPi / 360.0));
        y = H / (window * 2 * t * distance);
        x = W / (2 * t * distance * window * m_aspect);
    }
}

void Camera::getPixelsPerUnitF(float& x, float& y, float distance) const
{
    double dx = 0, dy = 0;
    getPixelsPerUnit(dx, dy, distance);
    x = static_cast<float>(dx);
    y = static_cast<float>(dy);
}

// ---- window and world ----

Vector3d Camera::unproject(double x, double y, double depth) const
{
    update();
    // Window coordinates and depth are brought to -1..1 and sent back through the inverse. The
    // result is homogeneous, so the division by w is what turns it into a world point.
    const Vector4d ndc((x - m_x) * 2 / m_width - 1, (y - m_y) * 2 / m_height - 1, 2 * depth - 1, 1);
    const Vector4d world = invert(m_combined) * ndc;
    return { world.x / world.w, world.y / world.w, world.z / world.w };
}

Vector3d Camera::pickDepth(int x, int y, bool& hit) const
{
    if (const DepthSnapshot* snapshot = m_depthSnapshot.get()) {
        // Snapshot rows and columns count from the lower left corner of the viewport it was taken
        // from, so a shifted viewport has to be subtracted first. Pixels outside keep depth 1 and
        // count as a miss.
        const int column = x - snapshot->x;
        const int row = y - snapshot->y;
        float depth = 1.0f;
        if (column >= 0 && row >= 0 && column < snapshot->width && row < snapshot->height)
            depth = snapshot->depth[std::size_t(row) * std::size_t(snapshot->width) + std::size_t(column)];
        hit = depth < 1.0f;
        const Vector4d ndc(double(column) * 2 / snapshot->width - 1, double(row) * 2 / snapshot->height - 1,
            2.0 * depth - 1, 1);
        // Uses the inverse saved with the depths, so camera movements since that frame do not
        // shift the picked point.
        const Vector4d world = snapshot->inverseCombined * ndc;
        if (world.w == 0.0) {
            hit = false;
            return Vector3d();
        }
        return { world.x / world.w, world.y / world.w, world.z / world.w };
    }
    // Without a snapshot the value comes from the framebuffer, which needs the GL context to be
    // current. The initial 1 reads as a miss if nothing is written to it.
    GLfloat depth = 1.0f;
    glReadPixels(x, y, 1, 1, GL_DEPTH_COMPONENT, GL_FLOAT, &depth);
    hit = depth < 1.0f;
    return unproject(x, y, depth);
}

void Camera::captureDepthSnapshot()
{
    update();
    // The frame loop takes a snapshot every frame: the last one's memory
    // (4 MB for a view of 1280 x 800) is written again when no copy of the
    // camera holds it, instead of new pages being filled each time.
    const std::size_t size = std::size_t(std::max(1, m_width)) * std::size_t(std::max(1, m_height));
    std::shared_ptr<DepthSnapshot> snapshot;
    // The cast only drops a const added by the member's type, as the object itself is created
    // non-const below. A use count of 1 means no other holder can see its contents change. An
    // equal pixel count is enough, since width and height are set again.
    if (m_depthSnapshot && m_depthSnapshot.use_count() == 1 && m_depthSnapshot->depth.size() == size)
        snapshot = std::const_pointer_cast<DepthSnapshot>(m_depthSnapshot);
    // The local pointer already holds a reusable block, so this frees memory only when the block
    // cannot be used again, and does so before a new one is allocated.
    m_depthSnapshot.reset();
    if (!snapshot) {
        snapshot = std::make_shared<DepthSnapshot>();
        snapshot->depth.assign(size, 1.0f);
    }
    snapshot->width = std::max(1, m_width);
    snapshot->height = std::max(1, m_height);
    snapshot->x = m_x;
    snapshot->y = m_y;
    // Rows of 4-byte floats are multiples of 4 bytes, so an alignment of 4 packs them without
    // gaps. With 8, an odd width would add 4 bytes per row and the read would run past the vector.
    // The caller's setting is put back afterwards.
    GLint alignment = 4;
    glGetIntegerv(GL_PACK_ALIGNMENT, &alignment);
    glPixelStorei(GL_PACK_ALIGNMENT, 4);
    glReadPixels(m_x, m_y, snapshot->width, snapshot->height, GL_DEPTH_COMPONENT, GL_FLOAT, snapshot->depth.data());
    glPixelStorei(GL_PACK_ALIGNMENT, alignment);
    // Relies on the update() at the top, so the matrix belongs to the same camera state as the
    // viewport just read.
    snapshot->inverseCombined = invert(m_combined);
    m_depthSnapshot = std::move(snapshot);
}

void Camera::clearDepthSnapshot()
{
    m_depthSnapshot.reset();
}

Vector3d Camera::projectToWindow(const Vector3d& point) const
{
    update();
    // The returned z stays in -1..1, while unproject() expects 0..1: pass (z + 1) / 2 to go back.
    const Vector4d clip = m_combined * Vector4d(point, 1);
    return { m_x + m_width * (clip.x / clip.w + 1) / 2, m_y + m_height * (clip.y / clip.w + 1) / 2,
        clip.z / clip.w };
}

Camera Camera::createSubCamera(unsigned& x0, unsigned& y0, unsigned& x1, unsigned& y1) const
{
    Camera sub(*this);
    const unsigned maxX = static_cast<unsigned>(m_width - 1);
    const unsigned maxY = static_cast<unsigned>(m_height - 1);
    // Clamping comes before ordering, and the results go back through the references, so the
    // caller learns which pixels the tile really covers.
    x0 = std::min(x0, maxX);
    x1 = std::min(x1, maxX);
    y0 = std::min(y0, maxY);
    y1 = std::min(y1, maxY);
    if (x0 > x1)
        std::swap(x0, x1);
    if (y0 > y1)
        std::swap(y0, y1);

    // Both bounds are inclusive: columns 0 to 499 make a width of 500.
    const int width = static_cast<int>(x1 - x0 + 1);
    const int height = static_cast<int>(y1 - y0 + 1);
    sub.m_width = width;
    sub.m_height = height;
    sub.m_x = 0;
    sub.m_y = 0;
    // The tile gets its own aspect; updateProjection() turns it back into the full frame's with
    // the window fractions set below.
    const double aspect = static_cast<double>(width) / height;
    if (aspect != sub.m_aspect) {
        sub.m_aspect = aspect;
        sub.m_projectionDirty = true;
        sub.m_changed = true;
    }

    // Fractions of this camera's viewport, rows counted from the top.
    const float w = static_cast<float>(m_width), h = static_cast<float>(m_height);
    // For a 1000 x 800 view, columns 0..499 and rows 0..399 give left 0, right 0.5, top 1 and
    // bottom (800 - 399 - 1) / 800 = 0.5. The + 1 and - 1 take in the last pixel, so neighbouring
    // tiles meet without a gap.
    const float left = std::max(0.0f, static_cast<float>(x0) / w);
    const float right = std::min(1.0f, static_cast<float>(x1 + 1) / w);
    const float top = std::min(1.0f, (h - static_cast<float>(y0)) / h);
    const float bottom = std::max(0.0f, (h - static_cast<float>(y1) - 1.0f) / h);
    sub.setSubFrustum(left, right, top, bottom);
    return sub;
}

unsigned Camera::clipCode(const Vector3d& point) const
{
    update();
    const Vector4d p = m_combined * Vector4d(point, 1);
    unsigned code = 0;
    // Comparing with w instead of dividing by it keeps points behind the eye meaningful. With x =
    // 0 and w = -5 both the left and the right bit are set, which a division would hide.
    if (p.x < -p.w)
        code |= 1u;
    if (p.x > p.w)
        code |= 2u;
    if (p.y < -p.w)
        code |= 4u;
    if (p.y > p.w)
        code |= 8u;
    if (p.z < -p.w)
        code |= 16u;
    if (p.z > p.w)
        code |= 32u;
    return code;
}

double Camera::clipSegment(const Vector3d& from, const Vector3d& to, unsigned planeBits) const
{
    update();
    // Works in camera space, where the planes need only the projection and the segment is
    // transformed once for all of them.
    const Vector3d start = m_view.transformPoint(from);
    const Vector3d direction = m_view.transformVector(to - from);
    double fraction = 1.0;
    for (int i = 0; i < 6; ++i) {
        if (!(planeBits & (1u << i)))
            continue;
        const Plane& plane = m_cameraPlanes[i];
        // A negative value means the segment heads out through this plane; parallel or inward
        // segments set no limit. For x >= -10, a start at x = 0 and a direction of -40 give (-10 -
        // 0) / -40 = 0.25, while a start at x = -20 gives -0.25.
        const double along = plane.n.dot(direction);
        if (along < 0.0)
            fraction = std::min(fraction, (plane.d - plane.n.dot(start)) / along);
    }
    return fraction;
}

// ---- box test ----

namespace {

enum class Side { Outside, Mixed, Inside };

// A corner exactly on the plane has distance 0 and counts as inside. The distance function is a
// parameter so that planes can be measured either from the eye or by their stored distance.
template <typename Distance> Side classify(const Vector3d corners[8], Distance distance)
{
    int outside = 0;
    for (int i = 0; i < 8; ++i)
        if (distance(corners[i]) < 0.0)
            ++outside;
    return outside == 8 ? Side::Outside : outside == 0 ? Side::Inside : Side::Mixed;
}

// Applies one plane's outcome to the mask; false when the box is invisible.
bool apply(Side side, unsigned bit, unsigned& mask)
{
    // A mixed result leaves the bit set, so the plane stays in the mask as one that still cuts the
    // box.
    if (side == Side::Outside)
        return false;
    if (side == Side::Inside)
        mask &= ~bit;
    return true;
}

} // namespace

FrustumBoxTest::FrustumBoxTest(const Camera& camera)
    : m_orthographic(camera.isOrthographic())
    , m_eye(camera.getEyePosition())
{
    // The planes are world-space copies, so the box corners have to be in world coordinates too.
    for (unsigned i = 0; i < 6; ++i)
        m_planes[i] = camera.getFrustumPlane(i);
    // Side planes pass through the eye: measuring from the eye keeps the
    // test exact far from the origin.
    if (!m_orthographic)
        for (unsigned i = 0; i < 4; ++i)
            m_planes[i].n = normalise(m_planes[i].n);
}

// A cleared bit also holds for anything contained in the box, so the returned mask can be passed
// on to the boxes inside it to skip those planes. After a false result the mask may be only partly
// reduced.
bool FrustumBoxTest::test(const Vector3d corners[8], unsigned& mask) const
{
    if (m_orthographic) {
        for (unsigned i = 0; i < 6; ++i) {
            const unsigned bit = 1u << i;
            if (!(mask & bit))
                continue;
            const Plane& plane = m_planes[i];
            if (!apply(classify(corners, [&](const Vector3d& c) { return plane.distanceTo(c); }), bit, mask))
                return false;
        }
        return true;
    }
    // The far plane is never tested.
    for (unsigned i = 0; i < 4; ++i) {
        const unsigned bit = 1u << i;
        if (!(mask & bit))
            continue;
        const Vector3d& n = m_planes[i].n;
        if (!apply(classify(corners, [&](const Vector3d& c) { return n.dot(c - m_eye); }), bit, mask))
            return false;
    }
    const unsigned nearBit = 1u << Camera::Near;
    // The far bit is left as the caller gave it: a box inside the four sides and the near plane
    // turns a mask of 63 into 32, not 0.
    if (mask & nearBit) {
        const Plane& plane = m_planes[Camera::Near];
        if (!apply(classify(corners, [&](const Vector3d& c) { return plane.distanceTo(c); }), nearBit, mask))
            return false;
    }
    return true;
}

bool FrustumBoxTest::test(const Vector3f corners[8], unsigned& mask) const
{
    // Widened first so that the eye is subtracted in double precision.
    Vector3d wide[8];
    for (int i = 0; i < 8; ++i)
        wide[i] = Vector3d(corners[i]);
    return test(wide, mask);
}

bool boxInFrustum(const Vector3d corners[8], const Camera& camera, unsigned& mask)
{
    // Copies the eye and six planes for this one box. A loop over many boxes is cheaper with one
    // FrustumBoxTest kept outside it.
    return FrustumBoxTest(camera).test(corners, mask);
}

bool boxInFrustum(const Vector3f corners[8], const Camera& camera, unsigned& mask)
{
    return FrustumBoxTest(camera).test(corners, mask);
}

bool boxDepthRange(const Vector3d corners[8], const Camera& camera, float& nearDepth, float& farDepth)
{
    // 15 selects the left, right, bottom and top planes, bits 0 to 3. Near and far are left out
    // because the depth range is what is being looked for.
    unsigned mask = 15;
    if (!boxInFrustum(corners, camera, mask))
        return false;
    // When no side plane cuts the box the codes stay 0 and the corners count directly, without a
    // clip test for each.
    unsigned codes[8] = { 0, 0, 0, 0, 0, 0, 0, 0 };
    if (mask != 0)
        for (int i = 0; i < 8; ++i)
            codes[i] = camera.clipCode(corners[i]) & 15u;
    // The position without the stereo offset is enough: the offset runs along the right axis, at
    // right angles to the view direction, and does not change depths.
    const Vector3d eye = camera.getPosition();
    const Vector3d direction = camera.getViewDirection();
    const auto depthOf = [&](const Vector3d& p) { return float((p - eye).dot(direction)); };
    nearDepth = 3.4028235e38f;
    farDepth = -3.4028235e38f;
    const auto take = [&](float depth) {
        nearDepth = std::min(nearDepth, depth);
        farDepth = std::max(farDepth, depth);
    };
    for (unsigned i = 0; i < 8; ++i) {
        if (mask == 0 || codes[i] == 0) {
            take(depthOf(corners[i]));
            continue;
        }
        // Flipping one index bit gives the corner at the other end of an edge: corner 5 is joined
        // to 4, 7 and 1.
        for (unsigned bit : { 1u, 2u, 4u }) {
            const unsigned j = i ^ bit;
            // A shared bit puts both ends outside the same plane, so no point of the edge can be
            // visible.
            if (codes[j] & codes[i])
                continue;
            // An edge with neither end in front of the eye adds nothing to the range.
            if (!(depthOf(corners[j]) > 0.0f || depthOf(corners[i]) > 0.0f))
                continue;
            // Runs from the neighbour towards the outer corner and clips only against the planes
            // that corner violates. An edge with both ends outside different planes is visited
            // once from each end, which yields both of its crossing points.
            const float t = float(camera.clipSegment(corners[j], corners[i], codes[i]));
            if (t >= 0.0f)
                take(depthOf(corners[i] * double(t) + corners[j] * (1.0 - double(t))));
            else
                nearDepth = 0.0f;
        }
    }
    return true;
}

bool boxDepthRange(const Vector3f corners[8], const Camera& camera, float& nearDepth, float& farDepth)
{
    Vector3d wide[8];
    for (int i = 0; i < 8; ++i)
        wide[i] = Vector3d(corners[i]);
    return boxDepthRange(wide, camera, nearDepth, farDepth);
}
