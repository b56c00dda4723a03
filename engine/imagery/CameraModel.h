#pragma once
// Interior orientation of aerial cameras: photo::CameraModel and its one
// kind, photo::PinholeCamera, which gives the image rectangle seen at
// distance 1 from the projection centre (the frustum the projection uses).
//
// Camera models are owned by the process-wide photo::CameraStore and live
// to the end of the run: photographs and factories refer to them by plain
// pointers. The store keeps one model per distinct set of values, so adding
// the same photographs again hands out the models already made instead of
// new ones.
//
// GUI thread only.

#include <map>
#include <memory>
#include <string>
#include <tuple>

namespace photo {

class CameraModel {
public:
    CameraModel(std::string name, std::string serial);
    virtual ~CameraModel();

    // Focal length, sensor width and height, principal point offset from
    // the image centre, all in millimetres.
    virtual void init(double focalLength, double focalWidth, double focalHeight, double principalPointX,
        double principalPointY)
        = 0;
    virtual void getFrustum(double& left, double& right, double& bottom, double& top, double& nearPlane,
        double& farPlane) const = 0;

    const std::string& name() const { return m_name; }
    const std::string& serial() const { return m_serial; }

private:
    std::string m_name;
    std::string m_serial;
};

class PinholeCamera : public CameraModel {
public:
    using CameraModel::CameraModel;

    void init(double focalLength, double focalWidth, double focalHeight, double principalPointX,
        double principalPointY) override;
    // s = 1 / focalLength: left -s (w/2 + ppx), right s (w/2 - ppx), bottom
    // -s (h/2 + ppy), top s (h/2 - ppy); near 1, far 10000.
    void getFrustum(double& left, double& right, double& bottom, double& top, double& nearPlane,
        double& farPlane) const override;

    // The built-in values of the known camera types (null for any other,
    // with a message on standard output). The camera is named by the type
    // and carries the serial.
    static const PinholeCamera* builtinParameters(const std::string& type, const std::string& serial);
    // A camera from pixel values (0.01 mm per pixel), named "Param.txt".
    static const PinholeCamera* create(double focalPixels, double principalColumn, double principalRow,
        double width, double height);

    double rotationAngle = 0.0;
    double focalLength = 0.0;
    double focalWidth = 0.0;
    double focalHeight = 0.0;
    double principalPointX = 0.0;
    double principalPointY = 0.0;
};

// Owns every camera model of the run (see the top of this file).
class CameraStore {
public:
    static CameraStore& instance();

    // The stored camera with these values, made when there is none yet.
    const PinholeCamera* pinhole(const std::string& name, const std::string& serial, double focalLength,
        double focalWidth, double focalHeight, double principalPointX, double principalPointY, double rotationAngle);
    std::size_t size() const { return m_cameras.size(); }

private:
    CameraStore() = default;
    using Key = std::tuple<std::string, std::string, double, double, double, double, double, double>;
    std::map<Key, std::unique_ptr<PinholeCamera>> m_cameras;
};

} // namespace photo
