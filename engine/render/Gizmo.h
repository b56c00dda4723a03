#pragma once
// Gizmos: small markers drawn into the scene at geodetic positions by the
// analysis dialogs. A georeferenced gizmo keeps a local frame (x east,
// y north, z up, metres) anchored at its position and draws with a camera
// moved into that frame, so that markers stay precise far from the earth's
// centre. After a gizmo has drawn, the shifted camera's matrices stay loaded.
//
//   auto marker = std::make_shared<PointMarkerGizmo>();
//   marker->setValues(GeodCoordd(46.5, 9.5), 2500.0);
//   GizmoRenderStage::instance().addGizmo(marker);
//
// GL thread only.

#include "engine/geo/MatrixTransform.h"
#include "foundation/GeodCoord.h"
#include "foundation/Vector.h"

class Camera;
struct RenderOptions;

class Gizmo {
public:
    virtual ~Gizmo();
    // Fills the visible depth range and returns true; the markers report none.
    virtual bool getDepthRange(float& nearDistance, float& farDistance);
    virtual void onUpdate(const Camera& camera, const RenderOptions& options);
    virtual void onRender(const Camera& camera, int pass);
};

// Point size, line width, point colour and line colour (RGBA).
struct MarkerStyle {
    float pointSize = 4.0f;
    float lineWidth = 2.0f;
    float pointColour[4] = { 1.0f, 0.0f, 0.0f, 1.0f };
    float lineColour[4] = { 1.0f, 1.0f, 1.0f, 0.5f };
};

class GeoreferencedGizmo : public Gizmo {
public:
    // At latitude 0, longitude 0, height 0.
    GeoreferencedGizmo();

    // Stores the position, then setPosition.
    void setValues(const GeodCoordd& geodetic, double height);
    // Recomputes the cartesian position, the local axes and the frame.
    void setPosition(const GeodCoordd& geodetic, double height);
    // The geodetic position of a cartesian point on the default datum.
    void setPositionCartesian(const Vector3d& point);

    const Vector3d& position() const { return m_position; }
    const Vector3f& east() const { return m_east; }
    const Vector3f& north() const { return m_north; }
    const Vector3f& up() const { return m_up; }
    const RelativeMatrixTransform& transform() const { return m_transform; }
    const GeodCoordd& geodetic() const { return m_geodetic; }
    double height() const { return m_height; }

protected:
    // Loads the camera moved into the gizmo's frame and pushes the frame;
    // the caller pops it (endDraw).
    void beginDraw(const Camera& camera);
    void endDraw();
    // A line from p to q in the style's width and colour, then a point at p.
    static void drawMarker(const MarkerStyle& style, const Vector3f& p, const Vector3f& q);

    Vector3d m_position;
    Vector3f m_east;
    Vector3f m_north;
    Vector3f m_up;
    RelativeMatrixTransform m_transform;
    GeodCoordd m_geodetic;
    double m_height = 0.0;
};

// A point with a vertical line down to height 0 of the datum.
class PointMarkerGizmo : public GeoreferencedGizmo {
public:
    void onRender(const Camera& camera, int pass) override;
    MarkerStyle style;
};

// A line of sight from a start to an end point, the part up to the first
// obstruction (the visible fraction) in one style and the rest in another,
// with a marker at each end. The frame sits at the line's middle.
class LineMarkerGizmo : public GeoreferencedGizmo {
public:
    void setEndPoints(const GeodCoordd& start, double startHeight, const GeodCoordd& end, double endHeight);
    // Clamped to [0, 1].
    void setVisibleFraction(float fraction);
    float visibleFraction() const { return m_visibleFraction; }
    // The point in the gizmo's local frame (x east, y north, z up).
    Vector3f toLocal(const GeodCoordd& geodetic, double height) const;

    void onRender(const Camera& camera, int pass) override;

    const GeodCoordd& endGeodetic() const { return m_endGeodetic; }
    double endHeight() const { return m_endHeight; }

    MarkerStyle startStyle;
    MarkerStyle endStyle;
    float visibleWidth = 1.0f;
    float visibleColour[4] = { 1.0f, 1.0f, 1.0f, 1.0f };
    float hiddenWidth = 1.0f;
    float hiddenColour[4] = { 1.0f, 1.0f, 1.0f, 1.0f };

private:
    GeodCoordd m_endGeodetic;
    double m_endHeight = 0.0;
    float m_visibleFraction = 1.0f;
};
