/*
 * Turns camera values, taken from a table or from pixel measurements, into shared pinhole cameras
 * and derives their view frustum. The two factories, builtinParameters and create, hand their
 * values to CameraStore::pinhole, which returns the stored model when the values match exactly and
 * otherwise builds and keeps one. init has to run before getFrustum, since the focal length starts
 * at 0; the store does this before it gives a pointer out.
 */
#include "engine/imagery/CameraModel.h"

#include <cmath>
#include <iostream>
#include <stdexcept>

namespace photo {

CameraModel::CameraModel(std::string name, std::string serial)
    : m_name(std::move(name))
    , m_serial(std::move(serial))
{
}

CameraModel::~CameraModel() = default;

void PinholeCamera::init(
    double focalLength_, double focalWidth_, double focalHeight_, double principalPointX_, double principalPointY_)
{
    focalLength = focalLength_;
    focalWidth = focalWidth_;
    focalHeight = focalHeight_;
    principalPointX = principalPointX_;
    principalPointY = principalPointY_;
}

void PinholeCamera::getFrustum(
    double& left, double& right, double& bottom, double& top, double& nearPlane, double& farPlane) const
{
    // Dividing by the focal length projects the sensor edges onto the plane at distance 1, so
    // focalLength must not be 0. The principal point moves opposite edges the same way: focal
    // length 81.9307, width 49.056 and offset -0.3393 give left -0.2952 and right 0.3035.
    const double s = 1.0 / focalLength;
    left = -s * (focalWidth / 2.0 + principalPointX);
    right = s * (focalWidth / 2.0 - principalPointX);
    bottom = -s * (focalHeight / 2.0 + principalPointY);
    top = s * (focalHeight / 2.0 - principalPointY);
    nearPlane = 1.0;
    farPlane = 10000.0;
}

namespace {

struct BuiltinCamera {
    const char* type;
    const char* serial; // null: any serial
    double focalLength, focalWidth, focalHeight, principalPointX, principalPointY, rotationAngle;
};

// Looked up in this order: a type's own serials before its "any serial" row.
const BuiltinCamera builtinCameras[] = {
    { "UltraCam D", nullptr, 101.4, 103.49999999999999, 67.5, 0.0, 0.0, 90.0 },
    { "UltraCam X", nullptr, 100.5, 103.896, 67.824, 0.0, 0.144, 90.0 },
    { "UltraCam Xp", nullptr, 100.5, 103.86, 67.86, 0.0, 0.12, 90.0 },
    { "DigiCAM Oblique", "148", 81.9307, 49.056, 36.792, -0.3393, 0.1487, 270.0 },
    { "DigiCAM Oblique", "147", 81.9259, 49.056, 36.792, -0.1592, 0.1323, 180.0 },
    { "DigiCAM Oblique", "145", 82.0148, 49.056, 36.792, -0.1478, 0.0172, 90.0 },
    { "DigiCAM Oblique", "146", 82.0237, 49.056, 36.792, -0.1228, 0.0219, 0.0 },
    { "DigiCAM Oblique", "163", 81.909, 49.056, 36.792, -0.0314, -0.1073, 0.0 },
    // Serials not calibrated: nominal values, unrotated.
    { "DigiCAM Oblique", nullptr, 80.0, 49.056, 36.792, 0.0, 0.0, 0.0 },
};

} // namespace

const PinholeCamera* PinholeCamera::builtinParameters(const std::string& type, const std::string& serial)
{
    for (const BuiltinCamera& c : builtinCameras) {
        // The first match wins, so a null-serial row placed above its type's own serials would
        // hide them: "DigiCAM Oblique" with "163" gets 81.909, with "999" it falls through to
        // 80.0. The serial asked for goes into the store, not the row's, so two serials matching
        // one row still give two models.
        if (type != c.type || (c.serial && serial != c.serial))
            continue;
        return CameraStore::instance().pinhole(type, serial, c.focalLength, c.focalWidth, c.focalHeight,
            c.principalPointX, c.principalPointY, c.rotationAngle);
    }
    std::cout << "ERROR: no suitable parameters found for camera type/camera serial: " << type << "/" << serial
              << std::endl;
    return nullptr;
}

const PinholeCamera* PinholeCamera::create(
    double focalPixels, double principalColumn, double principalRow, double width, double height)
{
    // The scale cancels in getFrustum, which uses only ratios to the focal length: left becomes
    // -principalColumn / focalPixels and bottom -principalRow / focalPixels.
    const double mm = 0.01;
    return CameraStore::instance().pinhole("Param.txt", "", mm * focalPixels, mm * width, mm * height,
        mm * (principalColumn - width / 2.0), mm * (principalRow - height / 2.0), 0.0);
}

CameraStore& CameraStore::instance()
{
    static CameraStore store;
    return store;
}

const PinholeCamera* CameraStore::pinhole(const std::string& name, const std::string& serial, double focalLength,
    double focalWidth, double focalHeight, double principalPointX, double principalPointY, double rotationAngle)
{
    // Must come before the map lookup: a NaN compares false with everything and would break the
    // ordering of the keys.
    for (double v : { focalLength, focalWidth, focalHeight, principalPointX, principalPointY, rotationAngle })
        if (!std::isfinite(v))
            throw std::invalid_argument("camera values must be finite numbers");
    Key key(name, serial, focalLength, focalWidth, focalHeight, principalPointX, principalPointY, rotationAngle);
    // operator[] adds an empty slot for a new key, which the test below fills. Doubles are
    // compared exactly, so a difference in the last digit makes a second model.
    std::unique_ptr<PinholeCamera>& slot = m_cameras[key];
    if (!slot) {
        slot = std::make_unique<PinholeCamera>(name, serial);
        slot->init(focalLength, focalWidth, focalHeight, principalPointX, principalPointY);
        slot->rotationAngle = rotationAngle;
    }
    return slot.get();
}

} // namespace photo
