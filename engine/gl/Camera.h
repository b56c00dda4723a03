#pragma once
// Camera: the engine's view and projection state. A viewport in pixels, a
// vertical field of view (or an orthographic height), near and far
// distances, an eye position and orientation, a stereo eye offset with a
// focal (zero-parallax) distance, and a normalised sub-window of the full
// frustum that lets a large picture be rendered as tiles.
//
// The projection matrix, the view matrix, their product and the six frustum
// planes (camera space and world space) are derived lazily: setters only
// store and mark, the next getter that needs derived values rebuilds them in
// the order projection, view, planes and combined matrix. The derived state
// is a cache, so getters are const.
//
// Conventions: render space, right-handed; the camera looks down its own -z
// axis with +y up and +x to the right. Matrices are column-major (element
// index = column * 4 + row) and act on column vectors. Window coordinates are
// OpenGL's (origin bottom left, pixels).
//
// GUI/GL thread only; stages and visitors that run during a frame take
// copies.

#include "foundation/Matrix.h"
#include "foundation/Vector.h"

#include <memory>
#include <vector>

// A frustum plane: a point p is inside when n . p >= d.
struct Plane {
    double d = 0.0;
    Vector3d n;

    Plane() = default;
    // Divides both the normal and the distance by |normal|.
    Plane(const Vector3d& normal, double distance);

    // Signed distance n . p - d (positive inside).
    double distanceTo(const Vector3d& p) const { return n.dot(p) - d; }
};

class Camera {
public:
    // Indices of the frustum planes, and their bits in plane masks and clip codes.
    enum PlaneIndex { Left = 0, Right = 1, Bottom = 2, Top = 3, Near = 4, Far = 5 };
    enum OrientationSource { LookAtSource, MatrixSource };

    // Viewport 1 x 1 at (0, 0), aspect 4/3, near 100, far 4000000, focal
    // length 2000, no eye offset, perspective with the field of view of
    // FIELD_OF_VIEW (45 when absent), identity orientation at the origin.
    Camera();
    // Brings the source up to date first, then copies every field.
    Camera(const Camera& other);
    Camera& operator=(const Camera& other);
    virtual ~Camera();

    // Rebuild the derived state when its inputs changed (each does nothing
    // while clean). update() runs both, then the planes and combined matrix.
    virtual void updateProjection() const;
    virtual void updateView() const;
    virtual void update() const;
    // Loads viewport, projection and model-view matrix into the GL state
    // (fixed function; the model-view matrix mode is left selected).
    virtual void apply() const;

    // ---- setters: store and mark, compute nothing ----
    void setViewport(int width, int height, int x = 0, int y = 0, double pixelAspect = 1.0);
    void setFieldOfView(double degrees);
    void setNearFar(double nearDistance, double farDistance);
    void setEyeOffset(double offset);
    void setFocalLength(double length);
    // > 0: orthographic with this visible height; <= 0: perspective (stores 0).
    void setOrthoHeight(double height);
    // Fractions of the full frustum; left/right 0..1 from the left edge,
    // top/bottom 0..1 from the bottom edge. Default (0, 1, 1, 0).
    void setSubFrustum(double left, double right, double top, double bottom);
    void setLookAt(const Vector3d& eye, const Vector3d& centre, const Vector3d& up);
    // Moves the eye; a pending look-at is turned into a stored orientation first.
    void setPosition(const Vector3d& eye);
    // Nine doubles: the right, up and backward axes in world coordinates.
    void setOrientation(const double orientation[9]);

    // ---- stored values ----
    void getViewportSize(int& width, int& height) const;
    void getViewport(int& x, int& y, int& width, int& height) const;
    double getFieldOfView() const { return m_fieldOfView; }
    double getAspect() const { return m_aspect; }
    double getNear() const { return m_near; }
    double getFar() const { return m_far; }
    double getEyeOffset() const { return m_eyeOffset; }
    double getFocalLength() const { return m_focalLength; }
    double getOrthoHeight() const { return m_orthoHeight; }
    bool isOrthographic() const { return m_orthoHeight > 0.0; }
    void getSubFrustum(double& left, double& right, double& top, double& bottom) const;
    const Vector3d& getPosition() const { return m_position; }

    // ---- derived values (brought up to date first) ----
    Vector3d getRightVector() const;
    Vector3d getUpVector() const;
    Vector3d getViewDirection() const;
    // The eye of the current stereo view: position + right * eye offset.
    Vector3d getEyePosition() const;
    // The rotation part of the view matrix in the setOrientation() layout.
    void getOrientation(double orientation[9]) const;
    // World-space plane; an index of 6 or more gives plane 0.
    const Plane& getFrustumPlane(unsigned index) const;
    // Camera-space plane; an index of 6 or more gives plane 0.
    const Plane& getCameraFrustumPlane(unsigned index) const;
    // Frustum extents at the near plane (perspective) or at any depth (orthographic).
    void getFrustumExtents(double& left, double& right, double& bottom, double& top) const;
    const Matrix4d& getProjectionMatrix() const;
    const Matrix4d& getViewMatrix() const;
    // projection * view.
    const Matrix4d& getCombinedMatrix() const;

    // Pixels covered by one world unit at a distance along the view direction.
    void getPixelsPerUnit(double& x, double& y, double distance) const;
    void getPixelsPerUnitF(float& x, float& y, float distance) const;

    // ---- window and world ----
    // Window x, y and depth (0..1) to a world point.
    Vector3d unproject(double x, double y, double depth) const;
    // Reads the depth at the pixel and unprojects it; hit is false when the
    // pixel holds the cleared depth 1 (the point then lies on the far plane).
    // With a depth snapshot the depth comes from it and is unprojected with
    // the matrices of its frame (a pixel outside it misses); without one
    // from the current depth buffer.
    Vector3d pickDepth(int x, int y, bool& hit) const;
    // Copies the depth buffer of the viewport as the frame just drew it
    // (GL context current), for the picks made until the next frame: after
    // the buffer swap the window's depth is undefined.
    void captureDepthSnapshot();
    void clearDepthSnapshot();
    bool hasDepthSnapshot() const { return m_depthSnapshot != nullptr; }
    // World point to window x, y and normalised depth in -1..1.
    Vector3d projectToWindow(const Vector3d& point) const;
    // A camera for one tile of a larger picture: pixel bounds with rows
    // counted from the top; clamped to the viewport and ordered (written back).
    Camera createSubCamera(unsigned& x0, unsigned& y0, unsigned& x1, unsigned& y1) const;
    // 6-bit outcode of the point in clip space: bit 0 x < -w, 1 x > w,
    // 2 y < -w, 3 y > w, 4 z < -w, 5 z > w.
    unsigned clipCode(const Vector3d& point) const;
    // The fraction of the segment from -> to at which it first leaves one of
    // the selected planes (bits as in clipCode); 1 when none; negative when
    // `from` lies outside such a plane.
    double clipSegment(const Vector3d& from, const Vector3d& to, unsigned planeBits) const;

    // Set by every change and every rebuild; never cleared by the camera:
    // its consumers read and reset it.
    bool isChanged() const { return m_changed; }
    void setChanged(bool changed) { m_changed = changed; }

private:
    void copyFrom(const Camera& other);

    // The depth of one frame and the camera it was drawn with.
    struct DepthSnapshot {
        std::vector<float> depth;
        int width = 0, height = 0, x = 0, y = 0;
        Matrix4d inverseCombined;
    };
    std::shared_ptr<const DepthSnapshot> m_depthSnapshot;

    // Derived state (a cache of the inputs below).
    mutable Plane m_cameraPlanes[6];
    mutable Plane m_worldPlanes[6];
    Vector3d m_position;
    mutable double m_orientation[9];
    mutable OrientationSource m_orientationSource = MatrixSource;
    Vector3d m_lookAtCentre;
    Vector3d m_lookAtUp;
    mutable Matrix4d m_combined;
    mutable Matrix4d m_view;
    mutable Matrix4d m_projection;
    int m_width = 1;
    int m_height = 1;
    int m_x = 0;
    int m_y = 0;
    double m_fieldOfView = 45.0;
    double m_aspect = 4.0 / 3.0;
    double m_near = 100.0;
    double m_far = 4000000.0;
    double m_eyeOffset = 0.0;
    double m_focalLength = 2000.0;
    double m_orthoHeight = 0.0;
    mutable double m_frustumLeft = 0.0;
    mutable double m_frustumRight = 0.0;
    mutable double m_frustumBottom = 0.0;
    mutable double m_frustumTop = 0.0;
    double m_subLeft = 0.0;
    double m_subRight = 1.0;
    double m_subTop = 1.0;
    double m_subBottom = 0.0;
    mutable bool m_planesDirty = true;
    mutable bool m_projectionDirty = true;
    mutable bool m_viewDirty = true;
    mutable bool m_changed = true;
};

// Tests an 8-corner box against the camera's frustum. mask selects the
// planes to test (bits as in Camera::PlaneIndex) and keeps, on return, the
// planes that still cut the box (0: wholly inside). Returns false as soon as
// all corners lie outside one plane. A perspective camera never tests the
// far plane.
bool boxInFrustum(const Vector3f corners[8], const Camera& camera, unsigned& mask);
bool boxInFrustum(const Vector3d corners[8], const Camera& camera, unsigned& mask);

// The same test with the camera's planes taken once: the side planes'
// unit normals and the eye, for passes that test many boxes against one
// camera. Holds a copy; build it again when the camera changes.
class FrustumBoxTest {
public:
    FrustumBoxTest() = default;
    explicit FrustumBoxTest(const Camera& camera);
    bool test(const Vector3f corners[8], unsigned& mask) const;
    bool test(const Vector3d corners[8], unsigned& mask) const;

private:
    bool m_orthographic = false;
    Vector3d m_eye;
    // Perspective: the four side planes' unit normals (measured from the
    // eye) and the near plane; orthographic: all six planes.
    Plane m_planes[6];
};

// The view-depth range (distances along the view direction from the camera
// position) of the part of a box that lies within the four side planes.
// False when the box lies wholly outside one of them. Corner i's neighbours
// along the box edges are i ^ 1, i ^ 2 and i ^ 4. Inner corners count with
// their own depth; an outer corner counts with the points where its edges
// leave the side planes, and with depth 0 when such an edge starts behind
// the eye. Near and far are the float limits when nothing counted.
bool boxDepthRange(const Vector3d corners[8], const Camera& camera, float& nearDepth, float& farDepth);
bool boxDepthRange(const Vector3f corners[8], const Camera& camera, float& nearDepth, float& farDepth);
