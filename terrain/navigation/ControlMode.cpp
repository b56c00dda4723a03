/*
 * Supplies the base behaviour of navigation modes: configured axis speeds, ignored devices, and
 * camera angles read through the controller. init must run before the angle methods, since it
 * stores the controller pointer they dereference; timeStep and axisSpeed fall back to zero without
 * one. The speed curve and global factor sit in one shared object that each init reads again, so
 * registering one mode affects the others. Many of the other virtual methods do nothing or return
 * a neutral value until a mode overrides them.
 */
#include "terrain/navigation/ControlMode.h"

#include "config/INIFile.h"
#include "config/IniParameter.h"
#include "config/UserSettingsStore.h"
#include "engine/gl/Camera.h"
#include "engine/geo/Datum.h"
#include "foundation/Log.h"
#include "terrain/navigation/QtCamController.h"

#include <algorithm>
#include <cmath>
#include <stdexcept>

namespace {

using ini_parameters::IniParameter;

const IniParameter<float> maxSpeedAt("HEIGHTFUNC_MAX_SPEED_AT", 10000.0f);
const IniParameter<float> minSpeedAt("HEIGHTFUNC_MIN_SPEED_AT", 1000.0f);
const IniParameter<float> maxSpeedAngle("HEIGHTFUNC_MAX_SPEED_ANGLE", 1.0f);
const IniParameter<float> minSpeedAngle("HEIGHTFUNC_MIN_SPEED_ANGLE", 0.1f);
const IniParameter<float> maxSpeed("HEIGHTFUNC_MAX_SPEED", 1.0f);
const IniParameter<float> minSpeed("HEIGHTFUNC_MIN_SPEED", 0.1f);
const IniParameter<int> degree("HEIGHTFUNC_DEGREE", 1);
const IniParameter<int> globalSpeed("GLOBAL_SPEED_FACTOR", 1);

// Copies the list's values over the first entries of speeds; a value that is
// not a number is reported and leaves its entry as it was.
void readSpeedList(const std::string& modeName, double* speeds)
{
    static const IniParameter<float> element("SPEED");
    const std::string key = modeName + "/SPEED";
    const std::vector<std::string> values = INIFile::instance().getList(key);
    // Values past kAxisCount are dropped, and a shorter list leaves the later axes as they were,
    // which lets one list be laid over another.
    const std::size_t count = std::min<std::size_t>(values.size(), ControlMode::kAxisCount);
    for (std::size_t i = 0; i < count; ++i) {
        try {
            speeds[i] = element.withKey(key).parse(values[i]);
        } catch (const std::exception& e) {
            logging::warning(logging::Normal)
                << "ControlMode::init: speed " << i << " of " << modeName << " ignored: " << e.what();
        }
    }
}

} // namespace

NavigationSpeedSettings& NavigationSpeedSettings::shared()
{
    static NavigationSpeedSettings settings;
    return settings;
}

void NavigationSpeedSettings::read()
{
    heightFuncMaxSpeedAt = maxSpeedAt.get();
    heightFuncMinSpeedAt = minSpeedAt.get();
    heightFuncMaxSpeedAngle = maxSpeedAngle.get();
    heightFuncMinSpeedAngle = minSpeedAngle.get();
    heightFuncMaxSpeed = maxSpeed.get();
    heightFuncMinSpeed = minSpeed.get();
    heightFuncDegree = degree.get();
    globalSpeedFactor = globalSpeed.get();
}

double heightSpeedCurve(double x)
{
    const NavigationSpeedSettings& s = NavigationSpeedSettings::shared();
    // With the default settings, 5500 gives t = 4500 / 9000 = 0.5 and f = 0.1 + 0.5 * 0.9 = 0.55.
    // The two heights must differ, since their difference is the divisor.
    const double t = (x - s.heightFuncMinSpeedAt) / (s.heightFuncMaxSpeedAt - s.heightFuncMinSpeedAt);
    double f = s.heightFuncMinSpeed + t * (s.heightFuncMaxSpeed - s.heightFuncMinSpeed);
    // Each pass squares f, so degree 2 turns 0.55 into 0.3025 and degree 3 into about 0.09, which
    // the lower clamp lifts to 0.1.
    for (int i = 1; i < s.heightFuncDegree; ++i)
        f = f * f;
    if (f > s.heightFuncMaxSpeed)
        f = s.heightFuncMaxSpeed;
    if (f < s.heightFuncMinSpeed)
        f = s.heightFuncMinSpeed;
    return f;
}

ControlMode::ControlMode() = default;
ControlMode::~ControlMode() = default;

bool ControlMode::acceptsDevice(const std::string& deviceName) const
{
    return m_ignoredDevices.count(deviceName) == 0;
}

void ControlMode::init(QtCamController* controller)
{
    m_controller = controller;
    NavigationSpeedSettings::shared().read();
    // name() is pure virtual in this class, so the configuration lookup has to wait for init and
    // cannot be done in the constructor.
    const std::string ownName = name();
    readSpeedList(ownName, m_axisSpeeds);
    // The sky-line POI mode moves at the POI mode's speeds.
    if (ownName == "NM_SKYLINEPOI")
        readSpeedList("NM_POI", m_axisSpeeds);
    for (const std::string& device : INIFile::instance().getList(ownName + "/IGNORE_INPUT_DEVICE"))
        m_ignoredDevices.insert(device);
}

bool ControlMode::activate(bool)
{
    return true;
}

void ControlMode::deactivate(bool)
{
}

void ControlMode::setCameraView(double, double, double, double, double, double, double, double, double)
{
}

bool ControlMode::isAnimating()
{
    return false;
}

void ControlMode::flyTo(const GeodCoordd&, double, double, int)
{
}

void ControlMode::lookNorth()
{
}

void ControlMode::lookSouth()
{
}

void ControlMode::resetPitch(ControlMode* returnMode)
{
    if (returnMode && m_controller)
        m_controller->setMode(returnMode, false, true);
}

bool ControlMode::isTemporary() const
{
    return false;
}

void ControlMode::stop()
{
}

void ControlMode::followPath(shp::SHPObjectPersistentGeometryPort*, float, float, float, double, double)
{
}

CollisionInfo* ControlMode::collisionInfo()
{
    return nullptr;
}

double ControlMode::timeStep() const
{
    const double seconds = m_controller ? m_controller->frameInterval() / 1000.0 : 0.0;
    // A frame that took 400 ms counts as 0.25 s, so a stall does not turn into a long jump of the
    // camera.
    return std::min(seconds, 0.25);
}

double ControlMode::axisSpeed(int axis) const
{
    if (axis < 0 || axis >= kAxisCount)
        throw std::out_of_range("ControlMode::axisSpeed: axis index out of range");
    const double input = m_controller ? m_controller->summedAxis(axis) : 0.0;
    // The factors multiply, so a zero in one of them stops the axis: input 0.5, speed 2, global
    // factor 3 and user speed 1 give 3.
    return input * m_axisSpeeds[axis] * NavigationSpeedSettings::shared().globalSpeedFactor
        * UserSettingsStore::instance().userSpeed(axis);
}

double ControlMode::pitchAngle() const
{
    const Camera& camera = *m_controller->getCamera();
    const Datum& datum = m_controller->datum();
    const GeodCoordd at = datum.toGeodetic(camera.getPosition());
    const Vector3d up = datum.upVector(at.lat, at.lon);
    const double p = std::acos(-camera.getViewDirection().dot(up));
    // A dot product rounded past 1 makes acos return NaN, which is taken as looking straight down.
    const double pitch = (std::isnan(p) || p < 0.0) ? 0.0 : p;
    return camera.getUpVector().dot(up) < 0.0 ? -pitch : pitch;
}

// Looking east, right is south and w is west: acos gives pi / 2 and, as right points away from
// north, the result is 3 pi / 2, the azimuth plus pi.
double ControlMode::headingAngle() const
{
    const Camera& camera = *m_controller->getCamera();
    const Datum& datum = m_controller->datum();
    const GeodCoordd at = datum.toGeodetic(camera.getPosition());
    const Vector3d upD = datum.upVector(at.lat, at.lon);
    const Vector3d northD = datum.northVector(at.lat, at.lon);
    const Vector3d rightD = camera.getRightVector();
    const Vector3f up(float(upD.x), float(upD.y), float(upD.z));
    const Vector3f north(float(northD.x), float(northD.y), float(northD.z));
    const Vector3f right(float(rightD.x), float(rightD.y), float(rightD.z));
    const Vector3f w = right.cross(up);
    const float pi = 3.14159265358979f;
    float h = std::acos(w.dot(north));
    // Almost parallel vectors can round past the range of acos; w + north is then about 2 long for
    // heading 0 and about 0 long for pi.
    if (std::isnan(h))
        h = (w + north).length() >= 1.0f ? 0.0f : pi;
    return right.dot(north) < 0.0f ? 2.0f * pi - h : h;
}

// Changes only this mode's set in memory; a later init adds the configured names again but removes
// none.
void ControlMode::setDeviceAccepted(const std::string& deviceName, bool accept)
{
    if (accept)
        m_ignoredDevices.erase(deviceName);
    else
        m_ignoredDevices.insert(deviceName);
}
