#pragma once
// The one height profile of a view and the one position on it that the
// profile chart, the 3-D view and the follow-path camera share. The model
// starts a HeightProfileData worker for the path picked, replaces a running
// worker safely when another path is picked, adopts the finished profile
// and announces it (pathUpdate), and converts positions between distance
// over the ground, distance through the 3-D vertices and the parameter of
// the follow-camera path. Positions are always announced as distances over
// the ground (currentPathPositionChanged); a negative one means none.
//
//   model.setPath(object, true, x, y, z); // a click at scene point x, y, z
//   model.setPathPosition(1250.0, HeightProfileModel::GroundDistance);
//
// GUI thread only. A worker that may still run is touched only through its
// stop flag and a join; its arrays are read only after its result arrived.
// A worker that finished while its result is still on the way is kept
// until the result arrives (and is then deleted), or until the model goes.

#include "foundation/GeodCoord.h"

#include <QMetaType>
#include <QObject>

#include <limits>
#include <set>
#include <string>
#include <vector>

class AbstractTerrainEngineWidget;
class HeightProfileData;

namespace shp {
class SHPObject;
class SHPObjectGeometryPort;
class SHPShapefile;
} // namespace shp

Q_DECLARE_METATYPE(std::wstring)
Q_DECLARE_OPAQUE_POINTER(shp::SHPObjectGeometryPort*)
Q_DECLARE_METATYPE(shp::SHPObjectGeometryPort*)
Q_DECLARE_OPAQUE_POINTER(shp::SHPShapefile*)
Q_DECLARE_METATYPE(shp::SHPShapefile*)

class HeightProfileModel : public QObject {
    Q_OBJECT
public:
    // How a position on the path is measured.
    enum LineStringParameterizations { GroundDistance = 0, SurfaceDistance = 1, CameraPathParameter = 2 };

    // The engine widget (may be null) gives the camera, its controller and
    // the scene datum.
    explicit HeightProfileModel(AbstractTerrainEngineWidget* engineWidget, QObject* parent = nullptr);
    // Stops and joins a running worker.
    ~HeightProfileModel() override;

    // Starts the profile of a shape object; (x, y, z) is a scene point at
    // which the position is put once the profile arrives (+inf: none). The
    // object whose profile is shown or computed starts nothing. Null, or an
    // object without a profile, clears the profile.
    void setPath(shp::SHPObject* object, bool asynchronous = true,
        float x = std::numeric_limits<float>::infinity(), float y = std::numeric_limits<float>::infinity(),
        float z = std::numeric_limits<float>::infinity());
    // Starts the profile of a bare line (the measuring tool's); null clears.
    void setPathGeometry(shp::SHPObjectGeometryPort* port, shp::SHPShapefile* shapefile, const std::wstring& name,
        bool asynchronous);
    void setPathPosition(double position, LineStringParameterizations kind);
    // Moves the position to the nearest place on the path when the scene
    // point lies within MEASURE_CLICK_DISTANCE_THRESHOLD of it.
    void setPathPositionAtPoint(double x, double y, double z);
    // Puts the 3-D camera at that parameter of the follow-camera path,
    // looking along it.
    void moveCameraToPathPosition(double parameter);

    // The profile's samples in one parameterisation (the camera's built on
    // demand); null without a profile or for another kind.
    const std::vector<float>* getSampleArray(LineStringParameterizations kind);
    // The last sample; -1 without one.
    float getLength(LineStringParameterizations kind);
    // A position in another parameterisation, clamped to the ends; -1 when
    // either has no samples.
    float convertPosition(LineStringParameterizations from, LineStringParameterizations to, float value);
    // The height at a position (0 without a profile).
    float heightAt(float position, LineStringParameterizations kind);
    // Latitude and longitude at a ground distance (moves the marker).
    GeodCoordd geodeticAt(float groundDistance);
    double getPathLength() const;
    double getPerimeter() const;
    // The straight distance between the first and last vertex, heights
    // included.
    double getStraightDistance() const;
    // The angle in degrees between the straight line from the first to the
    // last vertex and the local horizontal (0 .. 90).
    double getInclination() const;
    double getArea() const;
    // The direction from the first to the last vertex in degrees clockwise
    // from north (0 .. 360).
    double getFixedAngle() const;
    double getMinHeight() const;
    double getMaxHeight() const;
    double getAscent() const;
    double getDescent() const;
    std::wstring getPathName() const;
    shp::SHPObjectGeometryPort* getGeometryPort() const;
    // Sample indices of the steepest rise and drop over roughly 1/40 to
    // 1/20 of the path; (0, 0) where there is none.
    void findSteepestSections(int& ascentFrom, int& ascentTo, int& descentFrom, int& descentTo) const;

    HeightProfileData* currentProfile() const { return m_currentProfile; }
    HeightProfileData* runningWorker() const { return m_runningWorker; }
    // The last position announced (-1: none).
    double currentPathPosition() const { return m_currentPathPosition; }

public Q_SLOTS:
    void setProfile(HeightProfileData* profile);

Q_SIGNALS:
    void pathUpdate(shp::SHPObjectGeometryPort* geometry, shp::SHPShapefile* shapefile, std::wstring name,
        double length);
    void currentPathPositionChanged(double newPathPosition);

private:
    void stopRunningWorker();
    void startWorker(HeightProfileData* worker, bool asynchronous);
    void announcePosition(double position);

    HeightProfileData* m_currentProfile = nullptr;
    HeightProfileData* m_runningWorker = nullptr;
    AbstractTerrainEngineWidget* m_engineWidget;
    // Finished workers whose result is still queued.
    std::set<HeightProfileData*> m_underway;
    double m_currentPathPosition = -1.0;
};
