#pragma once
// The height profile of one path, computed once: the heights of the path's
// own vertices (the terrain's where a vertex has none, or 0) against their
// distance along it, thinned to about
// 1024 / HEIGHTPROFILE_RESOLUTION samples, with minimum, maximum and mean
// height, ascent and descent, the closing distance and the area enclosed
// by the path.
//
// A height that is not known is NaN: a vertex that takes the terrain's
// height where the terrain has none (no data, outside the height file),
// and every vertex of a bare line (the measuring tool's, laid on the
// terrain) over such ground. Minimum, maximum and mean leave them out (NaN
// when no height is known); ascent and descent are NaN when any is.
//
//   auto* profile = new HeightProfileData(object, engineWidget);
//   connect(profile, &HeightProfileData::setProfile, owner, &Owner::take);
//   profile->start(); // or profile->computeProfile() on the calling thread
//
// Threads: everything is set up on the GUI thread (the constructor resolves
// the line, its longest part for a multi-line, the marker's distance table,
// the terrain heights under vertices without their own and the settings); run() then only reads the line and the layer's
// coordinate transformation. The owner may set the stop flag at any time;
// the worker polls it once per vertex and then ends without handing
// anything over. The one result channel is the setProfile signal, always
// emitted on the GUI thread (the worker hands it over, ThreadHandover.h). The owner reads the arrays
// only after the signal arrived, and profileFinished() only after joining
// the thread. The camera path and the marker are GUI-thread only.

#include "foundation/ThreadHandover.h"
#include "foundation/Vector.h"

#include <QThread>

#include <atomic>
#include <memory>
#include <string>
#include <vector>

class AbstractTerrainEngineWidget;
class CartesianPathCameraPath;
class PathPositionGeometryPort;

namespace shp {
class SHPLineProfile;
class SHPObject;
class SHPObjectGeometryPort;
class SHPShapefile;
} // namespace shp

class HeightProfileData : public QThread {
    Q_OBJECT
public:
    // The profile of a bare line (the measuring tool's): no source object,
    // no marker, no initial point.
    HeightProfileData(shp::SHPObjectGeometryPort* port, shp::SHPShapefile* shapefile, const std::wstring& name,
        AbstractTerrainEngineWidget* engineWidget);
    // The profile of a shape object of a layer; makes the marker.
    HeightProfileData(shp::SHPObject* object, AbstractTerrainEngineWidget* engineWidget);
    // Stops and joins the thread first.
    ~HeightProfileData() override;

    // The computation; on the calling thread when called directly.
    void computeProfile();
    // Asks a running computation to give up.
    void requestStop() { m_stopRequested.store(true); }
    bool stopRequested() const { return m_stopRequested.load(); }
    // Whether the profile was handed over: set before the result is sent,
    // read by its receiver before anything else of the profile.
    bool profileFinished() const { return m_finished.load(std::memory_order_acquire); }

    // The follow-camera path through the profile, built on first call; null
    // without a line or layer, or while the camera has no collision
    // information (tried again on the next call).
    CartesianPathCameraPath* getCameraPath();
    void buildCameraPath();

    const std::vector<float>& heights() const { return m_heights; }
    const std::vector<float>& groundDistance() const { return m_groundDistance; }
    const std::vector<float>& fullGroundDistance() const { return m_fullGroundDistance; }
    const std::vector<float>& surfaceDistance() const { return m_surfaceDistance; }
    const std::vector<float>& cameraParameter() const { return m_cameraParameter; }
    double minHeight() const { return m_minHeight; }
    double maxHeight() const { return m_maxHeight; }
    double meanHeight() const { return m_meanHeight; }
    float ascent() const { return m_ascent; }
    float descent() const { return m_descent; }
    double closingDistance() const { return m_closingDistance; }
    // The area enclosed by the path, measured in the horizontal plane at
    // the path's centre, square metres.
    double area() const { return m_area; }
    float lengthAttribute() const { return m_lengthAttribute; }
    const std::wstring& name() const { return m_name; }
    // The line sampled (a multi-line's longest part) and the layer.
    shp::SHPObjectGeometryPort* pathPort() const { return m_pathPort; }
    // The line the samples run along: pathPort, or a multi-line's longest
    // part.
    shp::SHPObjectGeometryPort* linePort() const;
    shp::SHPShapefile* shapefile() const { return m_shapefile; }
    shp::SHPObject* sourceObject() const { return m_sourceObject; }
    PathPositionGeometryPort* positionPort() const { return m_positionPort.get(); }
    AbstractTerrainEngineWidget* engineWidget() const { return m_engineWidget; }
    const Vector3f& boxCentre() const { return m_boxCentre; }
    double boxDiagonal() const { return m_boxDiagonal; }
    // Where the owner puts the position once the profile arrives; +inf
    // three times: nowhere.
    void setInitialPoint(const Vector3f& point) { m_initialPoint = point; }
    const Vector3f& initialPoint() const { return m_initialPoint; }
    // Why a computation gave no samples (empty when it gave some or was
    // stopped).
    const std::string& problem() const { return m_problem; }

    // Whether a sample's height is not known (NaN).
    bool hasUnknownHeights() const;

    // Climb and drop over the heights, counting only differences of at
    // least the threshold against the last counted height; both NaN when
    // a height is not known.
    static void computeAscentDescent(const std::vector<float>& heights, float threshold, float& ascent, float& descent);

Q_SIGNALS:
    void setProfile(HeightProfileData* profile);

protected:
    void run() override;

private:
    void handOver();
    bool sample(shp::SHPObjectGeometryPort& line);
    // The terrain's height under each vertex whose own height is missing
    // or 0; -infinity where the terrain has none under such a vertex, or
    // under any vertex of a line that lies on the terrain; NaN for the
    // vertices that keep their own.
    void lookUpTerrainHeights();

    ThreadHandover m_handover;
    float m_lengthAttribute = 0.0f;
    std::wstring m_name;
    shp::SHPObjectGeometryPort* m_pathPort = nullptr;
    shp::SHPShapefile* m_shapefile = nullptr;
    shp::SHPObject* m_sourceObject = nullptr;
    Vector3f m_boxCentre;
    double m_boxDiagonal = 0.0;
    std::vector<float> m_heights;
    std::vector<float> m_terrainHeights;
    bool m_liesOnTerrain = false;
    std::vector<float> m_groundDistance;
    std::vector<float> m_fullGroundDistance;
    std::vector<float> m_surfaceDistance;
    std::vector<float> m_cameraParameter;
    double m_minHeight;
    double m_maxHeight;
    double m_meanHeight = 0.0;
    Vector3f m_initialPoint;
    std::unique_ptr<CartesianPathCameraPath> m_cameraPath;
    AbstractTerrainEngineWidget* m_engineWidget;
    float m_ascent = 0.0f;
    float m_descent = 0.0f;
    double m_closingDistance = 0.0;
    double m_area = 0.0;
    std::unique_ptr<PathPositionGeometryPort> m_positionPort;
    std::unique_ptr<shp::SHPLineProfile> m_line;
    int m_resolution;
    float m_accumulationThreshold;
    std::string m_problem;
    std::atomic<bool> m_stopRequested { false };
    std::atomic<bool> m_finished { false };
    std::atomic<bool> m_runEnded { false }; // the thread's last write
};
