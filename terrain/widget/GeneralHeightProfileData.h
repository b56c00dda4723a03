#pragma once
// The height profile of a shape object computed at once, in double
// precision, on the calling thread: the same sampling as HeightProfileData
// without stop flag, area or ascent, for users that extend it with data of
// their own. The camera path it builds is not deleted here: whoever asks for
// it decides (a subclass or the caller of getCameraPath).
//
//   GeneralHeightProfileData profile(object, FlightHelpFunctions(controller));
//   profile.computeSamples(true);
//
// GUI thread only.

#include "terrain/navigation/FlightHelpFunctions.h"

#include "foundation/Vector.h"

#include <vector>

class CartesianPathCameraPath;

namespace shp {
class SHPObject;
}

class GeneralHeightProfileData {
public:
    GeneralHeightProfileData(shp::SHPObject* source, const FlightHelpFunctions& helpers);
    virtual ~GeneralHeightProfileData();
    GeneralHeightProfileData(const GeneralHeightProfileData&) = delete;
    GeneralHeightProfileData& operator=(const GeneralHeightProfileData&) = delete;

    // Samples the source object's line (fewer than two vertices: nothing
    // changes); reduce thins the samples as the worker does.
    void computeSamples(bool reduce);
    // Builds the follow-camera path once and maps the samples onto it;
    // controlPoints gets the path's eye points (empty when nothing was
    // built).
    void buildCameraPath(std::vector<Vector3d>& controlPoints);
    // Built once (makeCameraPath); null without a source or collision
    // information.
    CartesianPathCameraPath* getCameraPath();

    shp::SHPObject* sourceObject() const { return m_sourceObject; }
    const std::vector<double>& heights() const { return m_heights; }
    const std::vector<double>& groundDistance() const { return m_groundDistance; }
    const std::vector<double>& surfaceDistance() const { return m_surfaceDistance; }
    const std::vector<double>& cameraParameter() const { return m_cameraParameter; }
    double minHeight() const { return m_minHeight; }
    double maxHeight() const { return m_maxHeight; }
    double meanHeight() const { return m_meanHeight; }

protected:
    // Builds the camera path (getCameraPath has checked that it can): the
    // samples' own path here, a subclass's way in a subclass.
    virtual void makeCameraPath();
    shp::SHPObject* m_sourceObject;
    std::vector<double> m_heights;
    std::vector<double> m_groundDistance;
    std::vector<double> m_surfaceDistance;
    std::vector<double> m_cameraParameter;
    double m_minHeight;
    double m_maxHeight;
    double m_meanHeight = 0.0;
    CartesianPathCameraPath* m_cameraPath = nullptr;
    FlightHelpFunctions m_helpers;
};
