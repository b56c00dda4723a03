#pragma once
// The tracker chart's time axis mapped onto the route the tracker took: the
// follow-camera path of the track line (one vertex per shown position,
// earliest first) built with the camera at SPOTFINDER/LOOKAT_POSITION_DISTANCE
// from the route and SPOTFINDER/LOOKAT_POSITION_ANGLE above it, and for a
// time on the chart the parameter of that path where the tracker was then.
//
//   // The chart's marker moved to the time value v:
//   SpotHeightProfileData::placeCamera(trackLine, flights, times, v);
//
// To build the path the five FOLLOW_PATH keys that shape a follow path
// (VIEW_DISTANCE, MIN_/MAX_SLIDER_DISTANCE, MIN_/MAX_DISTANCE_ANGLE) are set
// for the build and given back their former values (or their absence)
// afterwards. The path lives as long as this object, which makes it.
//
// GUI thread only.

#include "terrain/widget/GeneralHeightProfileData.h"

#include <vector>

class SpotHeightProfileData : public GeneralHeightProfileData {
public:
    // trackLine: the line through the positions; times: the chart's value
    // of each position's time, in the line's vertex order.
    SpotHeightProfileData(shp::SHPObject* trackLine, const FlightHelpFunctions& flights, std::vector<double> times);
    // Releases the camera path.
    ~SpotHeightProfileData() override;

    // The camera path (getCameraPath) is built once, at the tracker's
    // distance and angle; null without a track line, without collision
    // information (no camera controller) or for a line of fewer than two
    // positions.
    // The camera-path parameter where the tracker was at the time: the start
    // before the first position, the end after the last, in between
    // interpolated between the two positions around it. 0 when there is no
    // path.
    virtual float cameraPathParameter(double time) const;

    const std::vector<double>& positionTimes() const { return m_times; }

    // What a move of the chart's marker to the time value does: the camera
    // placed on the track's camera path at that time, its up vector that of
    // the ellipsoid under where the camera was. False (the camera stays)
    // when there is no camera path.
    static bool placeCamera(
        shp::SHPObject* trackLine, FlightHelpFunctions& flights, const std::vector<double>& times, double time);

protected:
    void makeCameraPath() override;

private:
    std::vector<double> m_times;
};
