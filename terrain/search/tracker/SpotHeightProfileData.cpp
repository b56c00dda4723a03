/*
 * Turns a time on the tracker chart into a camera view along the tracker's route. placeCamera
 * builds a temporary profile, whose camera path is made under temporarily replaced FOLLOW_PATH
 * settings, converts the time into a path parameter and applies the camera pair found there. The
 * conversion relies on two parallel lists, the position times and the camera parameters, having
 * one entry per track vertex in the same order.
 */
#include "terrain/search/tracker/SpotHeightProfileData.h"

#include "terrain/search/tracker/SpotFinderKeys.h"

#include "config/INIFile.h"
#include "engine/geo/Datum.h"
#include "engine/gl/Camera.h"
#include "terrain/navigation/CameraPath.h"

#include <QString>

#include <array>
#include <cmath>
#include <optional>
#include <string>
#include <utility>

namespace {

// The keys a follow path's build reads for the camera's distance and
// angle, each set for one build and given back its former raw text (or its
// absence) when the build is over, however it ends.
class FollowPathKeysForTrack {
public:
    FollowPathKeysForTrack(float distance, float angle)
    {
        INIFile& store = INIFile::instance();
        // Same order as kKeys. The upper limits lie 1 above the lower ones, so neither range is
        // empty: distance 2000 and angle 50 give 2000, 2000, 2001, 50, 51.
        const std::array<float, kCount> values { distance, distance, distance + 1.0f, angle, angle + 1.0f };
        for (std::size_t i = 0; i < kCount; ++i) {
            const auto found = store.entries().find(kKeys[i]);
            if (found != store.entries().end())
                m_former[i] = found->second;
            // Nine significant digits are enough for a float to survive the trip through text
            // unchanged.
            store.setString(kKeys[i], QString::number(double(values[i]), 'g', 9).toStdString());
        }
    }
    ~FollowPathKeysForTrack()
    {
        INIFile& store = INIFile::instance();
        for (std::size_t i = 0; i < kCount; ++i) {
            // A key that was absent is erased rather than left with a value, so later reads find
            // it absent again.
            if (m_former[i])
                store.setString(kKeys[i], *m_former[i]);
            else
                store.erase(kKeys[i]);
        }
    }
    // A copy would restore the keys a second time, possibly over values set in between.
    FollowPathKeysForTrack(const FollowPathKeysForTrack&) = delete;
    FollowPathKeysForTrack& operator=(const FollowPathKeysForTrack&) = delete;

private:
    static constexpr std::size_t kCount = 5;
    static constexpr std::array<const char*, kCount> kKeys { "FOLLOW_PATH/VIEW_DISTANCE",
        "FOLLOW_PATH/MIN_SLIDER_DISTANCE", "FOLLOW_PATH/MAX_SLIDER_DISTANCE", "FOLLOW_PATH/MIN_DISTANCE_ANGLE",
        "FOLLOW_PATH/MAX_DISTANCE_ANGLE" };
    std::array<std::optional<std::string>, kCount> m_former;
};

} // namespace

SpotHeightProfileData::SpotHeightProfileData(
    shp::SHPObject* trackLine, const FlightHelpFunctions& flights, std::vector<double> times)
    : GeneralHeightProfileData(trackLine, flights)
    , m_times(std::move(times))
{
}

SpotHeightProfileData::~SpotHeightProfileData()
{
    delete m_cameraPath;
}

void SpotHeightProfileData::makeCameraPath()
{
    // One sample per position, so that the camera parameters line up with
    // the times.
    computeSamples(false);
    {
        // Lives until the inner block ends, so the replaced settings cover just the path's
        // construction.
        const FollowPathKeysForTrack keys(
            spotfinder::LOOKAT_POSITION_DISTANCE.get(), spotfinder::LOOKAT_POSITION_ANGLE.get());
        std::vector<Vector3d> controlPoints;
        buildCameraPath(controlPoints);
    }
}

float SpotHeightProfileData::cameraPathParameter(double time) const
{
    // Should the lists differ in length, only the entries present in both are used.
    const std::size_t n = std::min(m_times.size(), m_cameraParameter.size());
    if (n == 0)
        return 0.0f;
    const std::vector<double>& parameter = m_cameraParameter;
    // Every comparison with NaN is false, so the search below would run to the end and give the
    // last position; this picks the start instead.
    if (std::isnan(time))
        return float(parameter[0]);
    if (time > m_times[n - 1])
        return float(parameter[n - 1]);
    // The first position later than the time.
    std::size_t c = 0;
    // Goes past equal times, so of several positions at one time the last counts: for times 0, 10,
    // 10, 20 and time 10, c becomes 3 and the span is 10, not 0.
    while (c < n && !(m_times[c] > time))
        ++c;
    if (c == 0)
        return float(parameter[0]);
    // Reached when the time equals the last position's, which the check above lets through.
    if (c == n)
        return float(parameter[n - 1]);
    // times[c - 1] <= time < times[c]: the span is above 0.
    const double m = (time - m_times[c - 1]) / (m_times[c] - m_times[c - 1]);
    // For times 10 and 20 with parameters 100 and 300, time 15 gives m = 0.5 and the result 200.
    return float((1.0 - m) * parameter[c - 1] + m * parameter[c]);
}

bool SpotHeightProfileData::placeCamera(
    shp::SHPObject* trackLine, FlightHelpFunctions& flights, const std::vector<double>& times, double time)
{
    SpotHeightProfileData profile(trackLine, flights, times);
    CartesianPathCameraPath* path = profile.getCameraPath();
    if (!path)
        return false;
    // Held by value, since the path goes away with the local profile on return.
    const CameraPair pair = path->pairAtDistance(profile.cameraPathParameter(time));
    const Datum datum = flights.getDatum();
    const Camera* camera = flights.getCamera();
    // The up vector is taken where the camera is before the move; without a camera the new
    // position stands in.
    const Vector3d from = camera ? camera->getPosition() : pair.position;
    double latitude = 0.0, longitude = 0.0, height = 0.0;
    datum.cartesianToGeodetic(from, latitude, longitude, height);
    const Vector3d up = datum.upVector(latitude, longitude);
    flights.setCameraView(pair.position.x, pair.position.y, pair.position.z, pair.target.x, pair.target.y,
        pair.target.z, up.x, up.y, up.z);
    return true;
}
