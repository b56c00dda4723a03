#pragma once
// Camera positions as small KML files: a document with placemarks, each
// holding a LookAt (the ground point the view centres on, and the heading,
// tilt and distance it is seen from) and the same point as its coordinates.
//
//   std::vector<std::unique_ptr<kml::KmlObject>> objects;
//   auto placemark = std::make_unique<kml::KmlPlacemark>();
//   placemark->setName("view");
//   objects.push_back(std::move(placemark));
//   std::string reason;
//   if (!saveCameraPositionKml(objects, "/tmp/view.kml", &reason)) ...
//   if (!loadCameraPositionKml(objects, "/tmp/view.kml", &reason)) ...
//
// The file: kml / Document / (name, Placemark*), a placemark holding name,
// LookAt (longitude, latitude, altitude, heading, tilt, range) and
// Point / coordinates ("longitude,latitude,altitude"); no attributes, no
// namespace, UTF-8. Written and read with Boost's property tree (kept out of
// this header).
//
// Any thread; the functions share no state.

#include <memory>
#include <string>
#include <vector>

// Where the camera looks at and from where: degrees, metres.
struct LookAt {
    double latitude = 0.0;
    double longitude = 0.0;
    double altitude = 0.0;
    double heading = 0.0;
    double tilt = 0.0;
    double range = 0.0;
};

namespace kml {

// The objects a KML document may hold; the kind tells them apart.
class KmlObject {
public:
    virtual ~KmlObject() = default;
    virtual int kind() const { return 0; }
};

class KmlPlacemark : public KmlObject {
public:
    static constexpr int Kind = 1;
    int kind() const override { return Kind; }

    void setName(const std::string& name) { m_name = name; }
    const std::string& name() const { return m_name; }
    LookAt& lookAt() { return m_lookAt; }
    const LookAt& lookAt() const { return m_lookAt; }
    // The placemark's point: latitude, longitude, altitude.
    double point[3] = { 0.0, 0.0, 0.0 };

private:
    LookAt m_lookAt;
    std::string m_name;
};

} // namespace kml

using KmlObjectList = std::vector<std::unique_ptr<kml::KmlObject>>;

// Writes the placemarks of the list (other objects are skipped) into a
// document named after the file's last path component; the file is
// replaced. False, with the reason logged and given back, when the file
// cannot be written.
bool saveCameraPositionKml(const KmlObjectList& objects, const std::string& fileName, std::string* reason = nullptr);

// Appends every placemark of the file, in document order. A point whose
// coordinates are not three numbers stays zero. False, with nothing
// appended and the reason logged ("Error while reading kml file: ...") and
// given back, when the file cannot be read, is not XML, lacks the document,
// a placemark's name, LookAt, one of its six values or the point's
// coordinates, or holds a LookAt value that is not a finite number.
bool loadCameraPositionKml(KmlObjectList& list, const std::string& fileName, std::string* reason = nullptr);

// The same reader over a text already in memory; the name is only used in
// the messages.
bool readCameraPositionKml(KmlObjectList& list, const std::string& text, const std::string& fileName,
    std::string* reason = nullptr);
