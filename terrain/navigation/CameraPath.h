#pragma once
// Camera paths: sequences of camera placements (eye and look-at target,
// cartesian scene coordinates) that a flight is driven along. A path is
// asked by placement index or by a continuous parameter (arc length of the
// eyes for a cartesian path, flight time for a re-parameterised one, see
// ReparameterizedCameraPath.h); the follow-path and fly-through modes ask it
// every frame.
//
// Ownership runs downward: a combined path owns its sub-paths, a cartesian
// path its two polylines. Whoever holds the outermost path deletes it.
//
// The camera-path text file (loadCameraPath): an integer n, n points, an
// integer m = n and m look-at targets; every point is written as one
// opening character, x, a separator, y, a separator, z and one closing
// character, e.g. "(1.5, 2, 3)" or "[1.5,2,3]"; blanks are skipped. A count
// that cannot be read or cannot fit in the file, a point that does not
// parse, or target and position counts that differ reject the file.
//
// GUI thread only.

#include "engine/geo/Datum.h"
#include "foundation/Vector.h"

#include <cstdint>
#include <iosfwd>
#include <memory>
#include <string>
#include <vector>

class CollisionInfo;
class OGRLineString;

// One camera placement.
struct CameraPair {
    Vector3d position;
    Vector3d target;
};

// Where the path's lines go when a path is shown for inspection: a shape
// layer's owner adds each line (longitude, latitude, 10 x height) with its
// colour (RGBA) and width.
class CameraPathGeometryOwner {
public:
    virtual ~CameraPathGeometryOwner() = default;
    virtual void addPathLine(std::unique_ptr<OGRLineString> line, const float colour[4], float width) = 0;
};

class CameraPath {
public:
    virtual ~CameraPath();
    virtual int count() = 0;
    // The end of the parameter range.
    virtual double length() = 0;
    virtual CameraPair pairAt(int index) = 0;
    virtual CameraPair pairAtDistance(double parameter) = 0;
    virtual void exportGeometry(CameraPathGeometryOwner* owner) = 0;
};

// The point list under a cartesian path.
class PathPolyline {
public:
    // Neither is owned; collision may be null where no ground is asked for.
    PathPolyline(CollisionInfo* collision, const Datum& datum);

    // Sum of the distances between consecutive points; 0 with fewer than
    // two points. Cached until the points change.
    double length();
    // The segment and fraction at arc length d measured from the start of
    // segment firstSegment; (count - 1, 0), the last point, when d is
    // negative, at or beyond the end, or there is no segment. Segments of
    // length 0 never match.
    void locate(double d, int firstSegment, int& segment, double& fraction) const;
    // Linear between points segment and segment + 1; the last point for
    // segment >= count - 1; the origin for an empty polyline.
    Vector3d pointAt(int segment, double fraction) const;
    void append(const Vector3d& point);
    // Reads a count and that many points (see the file above) in place of
    // the present points. maxCount bounds the count (the points a file of
    // its size can hold). Answers the count, or -1 when the count or a point
    // cannot be read; the polyline is then empty.
    int read(std::istream& in, std::uint64_t maxCount, std::string* error = nullptr);
    // A 2.5-D line: longitude, latitude and 10 x height of every point, or
    // of the ground below it when projectToGround is set (and there is a
    // collision to ask).
    std::unique_ptr<OGRLineString> toLineString(bool projectToGround) const;
    void exportAsShape(CameraPathGeometryOwner* owner, const float colour[4]) const;

    // ---- shaping (FollowCameraPaths.cpp); each resets the cached length ----
    // Appends n + 1 points of the cubic Bezier curve, the last one P3 itself.
    void appendCubicBezier(const Vector3d& p0, const Vector3d& c1, const Vector3d& c2, const Vector3d& p3, unsigned n);
    // Inserts k copies of the first point in front.
    void padFront(int k);
    // Implicit smoothing of each coordinate with strength s; the end points
    // stay, a straight evenly spaced line stays as it is.
    void smooth(double s);
    // Turns a copy of the smoothed ground polyline into camera positions
    // back metres behind and up metres above it (see the .cpp).
    void offsetCamera(const PathPolyline& ground, double back, double up, double tangentMemory,
        double minPathHeight, double minFlightHeight);
    // Lifts every point but the last to at least h above the terrain.
    void ensureMinimumHeight(double h);
    // The largest sideways deviation of a middle point from its chord,
    // relative to the chord, in the horizontal plane of the first point.
    double maxCurvature() const;
    // Replaces the stretch between the arc lengths from and to by n evenly
    // spaced points.
    void resampleRange(double from, double to, int n);
    // Turns a copy of a camera polyline into its look-at polyline: every
    // point moves ahead along the line, by initial metres at first, growing
    // by growth times the segment lengths up to maximum.
    void placeLookAhead(double maximum, double initial, double growth);
    // Replaces the points by a mostly horizontal connection from P0 (leaving
    // along D0) to P1 (arriving along D1), with U-turns of TURN_RADIUS where
    // a direction points back.
    void connectWithTurns(Vector3d p0, Vector3d d0, const Vector3d& p1, const Vector3d& d1, bool forceStartTurn,
        bool forceEndTurn);
    // The up vector at a point.
    Vector3d upAt(const Vector3d& point) const;

    int count() const { return static_cast<int>(m_points.size()); }
    const std::vector<Vector3d>& points() const { return m_points; }
    std::vector<Vector3d>& mutablePoints()
    {
        m_cachedLength = kUnknownLength;
        return m_points;
    }
    CollisionInfo* collision() const { return m_collision; }
    const Datum& datum() const { return m_datum; }

private:
    static const double kUnknownLength;
    CollisionInfo* m_collision;
    Datum m_datum;
    std::vector<Vector3d> m_points;
    double m_cachedLength;
};

// Eye positions and targets of equal count; the parameter is the arc length
// of the eyes, and the targets follow with the eyes' segment and fraction.
class CartesianPathCameraPath : public CameraPath {
public:
    // Owns both; pads or trims the targets to the count of the positions
    // (a missing target repeats the last one, or is the eye itself).
    CartesianPathCameraPath(PathPolyline* positions, PathPolyline* targets);
    ~CartesianPathCameraPath() override;

    int count() override;
    double length() override;
    CameraPair pairAt(int index) override;
    CameraPair pairAtDistance(double d) override;
    // Eyes in blue, targets in red.
    void exportGeometry(CameraPathGeometryOwner* owner) override;

    PathPolyline& positions() { return *m_positions; }
    PathPolyline& targets() { return *m_targets; }

private:
    std::unique_ptr<PathPolyline> m_positions;
    std::unique_ptr<PathPolyline> m_targets;
};

// Sub-paths joined end to end (a transition followed by the path proper).
class CombinedCameraPath : public CameraPath {
public:
    CombinedCameraPath();
    ~CombinedCameraPath() override;

    // Takes ownership.
    void addPath(CameraPath* path);

    int count() override;
    double length() override;
    // Beyond the end: the last placement of the last sub-path.
    CameraPair pairAt(int index) override;
    // At or beyond the total length: the last placement of the last sub-path.
    CameraPair pairAtDistance(double d) override;
    void exportGeometry(CameraPathGeometryOwner* owner) override;

    std::size_t pathCount() const { return m_paths.size(); }

private:
    std::vector<std::unique_ptr<CameraPath>> m_paths;
    int m_cachedCount = -1;
    double m_cachedLength;
};

// Reads a camera-path text file; null (logged) when it cannot be opened or
// is rejected. collision is not owned.
std::unique_ptr<CartesianPathCameraPath> loadCameraPath(
    const std::string& fileName, CollisionInfo* collision, const Datum& datum);
// The same from a stream of inputSize bytes; error gets the reason of a
// rejection.
std::unique_ptr<CartesianPathCameraPath> readCameraPath(std::istream& in, std::uint64_t inputSize,
    CollisionInfo* collision, const Datum& datum, std::string* error = nullptr);
