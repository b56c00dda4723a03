// Seeds of the camera_path and recorded_flight targets: camera-path files in
// the forms they are prepared in (parentheses, brackets, one point, a loop
// over the relief) and recorded flights written by the program's own writer.

#include "engine/geo/Datum.h"
#include "terrain/navigation/RecordedFlight.h"

#include <cmath>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

Vector3d pathSeedPoint(double latitude, double longitude, double height)
{
    Vector3d p;
    Datum::defaultDatum().geodeticToCartesian(latitude, longitude, height, p);
    return p;
}

// Each list is written behind its own count, so eyes and targets of unequal length still give a
// well-formed text; callers pass equal lengths to pair every eye with a target.
void pathSeedWrite(const fs::path& path, const std::vector<Vector3d>& eyes, const std::vector<Vector3d>& targets,
    char open, char close)
{
    std::ofstream out(path);
    // With 12 significant digits a coordinate of seven integer digits keeps five decimals; the
    // stream's default of six would round 4371234.5 to 4.37123e+06.
    out.precision(12);
    out << eyes.size() << "\n";
    for (const Vector3d& p : eyes)
        out << open << p.x << "," << p.y << "," << p.z << close << "\n";
    out << targets.size() << "\n";
    for (const Vector3d& p : targets)
        out << open << p.x << "," << p.y << "," << p.z << close << "\n";
    // Stream errors stick, so one test here covers a failed open as well as the writes above.
    if (!out)
        throw std::runtime_error("cannot write " + path.string());
}

} // namespace

void makeCameraPathSeeds(const fs::path& dir)
{
    fs::create_directories(dir);
    pathSeedWrite(dir / "two.txt", { { 0, 0, 0 }, { 10, 0, 0 } }, { { 0, 5, 0 }, { 10, 5, 0 } }, '(', ')');
    pathSeedWrite(dir / "one.txt", { { 1, 2, 3 } }, { { 4, 5, 6 } }, '[', ']');
    std::vector<Vector3d> eyes;
    std::vector<Vector3d> targets;
    for (int i = 0; i < 24; ++i) {
        // Steps of 15 degrees around a fixed target; i = 6 gives latitude 46.55, longitude 11.3
        // and height 4200. The last step is 345 degrees at height 7600, so the path climbs and
        // does not return to its first point.
        const double a = 2.0 * M_PI * i / 24.0;
        eyes.push_back(pathSeedPoint(46.5 + 0.05 * std::sin(a), 11.3 + 0.07 * std::cos(a), 3000.0 + 200.0 * i));
        targets.push_back(pathSeedPoint(46.5, 11.3, 1500.0));
    }
    pathSeedWrite(dir / "loop.txt", eyes, targets, '(', ')');
}

void makeRecordedFlightSeeds(const fs::path& dir)
{
    fs::create_directories(dir);
    const Datum& sphere = Datum::defaultDatum();
    auto write = [&](const std::string& name, int samples, double step) {
        RecordedFlight flight;
        for (int i = 0; i < samples; ++i) {
            const double latitude = 46.5 + 0.001 * i;
            const double longitude = 11.3 + 0.0015 * i;
            FlightSample s;
            s.t = static_cast<float>(step * i);
            sphere.geodeticToCartesian(latitude, longitude, 2500.0 - 10.0 * i, s.position);
            const double a = 0.1 * i;
            const Vector3d north = sphere.northVector(latitude, longitude);
            const Vector3d east = sphere.eastVector(latitude, longitude);
            const Vector3d up = sphere.upVector(latitude, longitude);
            // The heading turns from north towards east by 0.1 radians a sample and is pitched 0.3
            // radians down. The up vector below tilts the same heading by the same angle, which
            // keeps the two perpendicular: their dot product is cos 0.3 * sin 0.3 - sin 0.3 * cos
            // 0.3 = 0.
            s.direction = (north * std::cos(a) + east * std::sin(a)) * std::cos(0.3) - up * std::sin(0.3);
            s.up = (north * std::cos(a) + east * std::sin(a)) * std::sin(0.3) + up * std::cos(0.3);
            flight.append(s);
        }
        std::ofstream out(dir / name);
        if (!saveFlight(flight, out, 0.04f) || !out)
            throw std::runtime_error("cannot write " + (dir / name).string());
    };
    // The sample steps equal, exceed and undercut the 0.04 handed to saveFlight; the last samples
    // lie at 0.44, 0.55 and 0.247.
    write("steady.path", 12, 0.04);
    write("gaps.path", 6, 0.11);
    write("fast.path", 20, 0.013);
}
