// Seeds of the kml_camera target: camera position files written by the
// program's own writer (one placemark, two, none) and the hand-written forms
// it reads as well (a namespace, indentation, a point of two parts).

#include "terrain/navigation/KmlCameraFile.h"

#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <string>

namespace fs = std::filesystem;

namespace {

// The position goes in twice, as the view and as the point. The point array takes latitude first,
// whereas the coordinates text of a KML file puts longitude first, as in the hand-written seed
// below.
std::unique_ptr<kml::KmlPlacemark> kmlSeedPlacemark(const std::string& name, const LookAt& lookAt)
{
    auto placemark = std::make_unique<kml::KmlPlacemark>();
    placemark->setName(name);
    placemark->lookAt() = lookAt;
    placemark->point[0] = lookAt.latitude;
    placemark->point[1] = lookAt.longitude;
    placemark->point[2] = lookAt.altitude;
    return placemark;
}

// Throws on failure, so a seed that could not be saved stops the run.
void kmlSeedSave(const fs::path& path, const KmlObjectList& objects)
{
    if (!saveCameraPositionKml(objects, path.string()))
        throw std::runtime_error("cannot write " + path.string());
}

} // namespace

void makeKmlCameraSeeds(const fs::path& dir)
{
    fs::create_directories(dir);
    // One list serves two files: it is saved with its first placemark, then grows by the second
    // and is saved again. Moving a save across a push_back would change what one.kml or two.kml
    // holds.
    KmlObjectList objects;
    objects.push_back(kmlSeedPlacemark(
        "Mon Dec 14 09:00:00 2026_Cameraposition", LookAt { 46.80123, 11.20456, 1534.25, -37.5, 62.0, 8123.75 }));
    kmlSeedSave(dir / "one.kml", objects);
    // Negative latitude and longitude and a zero altitude, in contrast to the first placemark.
    objects.push_back(kmlSeedPlacemark("second", LookAt { -33.5, -70.25, 0.0, 179.0, 0.0, 15.0 }));
    kmlSeedSave(dir / "two.kml", objects);
    kmlSeedSave(dir / "none.kml", KmlObjectList());

    // Written as plain text, not through the writer, to keep the indentation and the point without
    // an altitude. The temporary stream closes the file at the end of the statement.
    std::ofstream(dir / "hand.kml")
        << "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<kml xmlns=\"http://www.opengis.net/kml/2.2\">\n"
           "  <Document>\n    <name>hand</name>\n    <Placemark>\n      <name>view</name>\n      <LookAt>\n"
           "        <longitude>11.5</longitude>\n        <latitude>46.5</latitude>\n"
           "        <altitude>0</altitude>\n        <heading>10</heading>\n        <tilt>45</tilt>\n"
           "        <range>900</range>\n      </LookAt>\n      <Point><coordinates>11.5,46.5</coordinates></Point>\n"
           "    </Placemark>\n  </Document>\n</kml>\n";
}
