/*
 * Renders the six faces of a sky box as images and saves them as PNG files. writeFaces takes the
 * faces in turn: makeFace maps each pixel centre through facePoint to a point on a cube around the
 * viewer and reduces that to an elevation, for which skyColour blends two neighbouring stops of a
 * fixed table. The face number ties the cases of facePoint to the entries of faceNames, so the two
 * orders must change together.
 */
#include "tools/makeskybox/SkyImages.h"

#include <QDir>

#include <algorithm>
#include <cmath>

namespace skyimages {

namespace {

constexpr double kPi = 3.14159265358979323846;

// Colour channels run from 0 to 255. The rows must rise strictly in elevation, since skyColour
// takes the first match and divides by the gap between neighbours.
struct Stop {
    double elevation;
    double r, g, b;
};

// From below the horizon up to the zenith.
const Stop kStops[] = {
    { -90.0, 140, 156, 174 },
    { -3.0, 186, 202, 218 },
    { 0.0, 214, 228, 242 },
    { 4.0, 188, 212, 238 },
    { 15.0, 136, 182, 230 },
    { 40.0, 80, 138, 210 },
    { 90.0, 42, 92, 172 },
};

double smooth(double a, double b, double f)
{
    // Flattens the slope at both ends, so neighbouring segments meet without a crease: f 0.25
    // becomes 0.15625, while 0, 0.5 and 1 stay.
    f = f * f * (3.0 - 2.0 * f);
    return a + (b - a) * f;
}

// The cube point of a face pixel, inverting the texture layout of the faces.
void facePoint(int face, double s, double t, double& x, double& y, double& z)
{
    switch (face) {
    case 0: z = -50; y = 50 - 100 * s; x = 100 * t - 50; break;
    case 1: z = 50; y = 100 * s - 50; x = 100 * t - 50; break;
    case 2: x = -50; y = 50 - 100 * s; z = 50 - 100 * t; break;
    case 3: x = 50; y = 100 * s - 50; z = 50 - 100 * t; break;
    case 4: y = -50; x = 100 * s - 50; z = 50 - 100 * t; break;
    default: y = 50; x = 50 - 100 * s; z = 50 - 100 * t; break;
    }
}

} // namespace

QColor skyColour(double elevation)
{
    elevation = std::clamp(elevation, -90.0, 90.0);
    const int count = int(sizeof(kStops) / sizeof(kStops[0]));
    for (int i = 1; i < count; ++i) {
        if (elevation <= kStops[i].elevation) {
            const Stop& a = kStops[i - 1];
            const Stop& b = kStops[i];
            // Elevation 2 lies between the stops at 0 and 4, so f is 0.5 and the colour 201, 220,
            // 240.
            const double f = (elevation - a.elevation) / (b.elevation - a.elevation);
            return QColor(int(smooth(a.r, b.r, f) + 0.5), int(smooth(a.g, b.g, f) + 0.5), int(smooth(a.b, b.b, f) + 0.5));
        }
    }
    // Only a NaN elevation gets here: it passes the clamp and fails every comparison.
    const Stop& last = kStops[count - 1];
    return QColor(int(last.r), int(last.g), int(last.b));
}

QImage makeFace(int face, int size)
{
    QImage image(size, size, QImage::Format_RGB888);
    for (int row = 0; row < size; ++row)
        for (int column = 0; column < size; ++column) {
            double x = 0, y = 0, z = 0;
            facePoint(face, (column + 0.5) / size, (row + 0.5) / size, x, y, z);
            const double elevation = std::atan2(z, std::sqrt(x * x + y * y)) * 180.0 / kPi;
            image.setPixelColor(column, row, skyColour(elevation));
        }
    return image;
}

std::vector<std::string> faceNames()
{
    return { "sky_below.png", "sky_above.png", "sky_north.png", "sky_south.png", "sky_west.png", "sky_east.png" };
}

bool writeFaces(const std::string& folder, int size, std::string* error)
{
    const QString dir = QString::fromStdString(folder);
    if (!QDir().mkpath(dir)) {
        if (error)
            *error = "cannot make the folder " + folder;
        return false;
    }
    const std::vector<std::string> names = faceNames();
    for (int face = 0; face < 6; ++face) {
        const QString path = QDir(dir).filePath(QString::fromStdString(names[face]));
        if (!makeFace(face, size).save(path, "PNG")) {
            if (error)
                *error = "cannot write " + path.toStdString();
            return false;
        }
    }
    return true;
}

} // namespace skyimages
