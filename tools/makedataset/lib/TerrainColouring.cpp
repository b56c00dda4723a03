#include "tools/makedataset/lib/TerrainColouring.h"

#include <algorithm>
#include <cmath>

namespace datasetmaker {

namespace {

struct Colour {
    double r, g, b;
};

Colour mix(const Colour& a, const Colour& b, double t)
{
    t = std::clamp(t, 0.0, 1.0);
    return { a.r + (b.r - a.r) * t, a.g + (b.g - a.g) * t, a.b + (b.b - a.b) * t };
}

double smooth(double edge0, double edge1, double x)
{
    const double t = std::clamp((x - edge0) / (edge1 - edge0), 0.0, 1.0);
    return t * t * (3 - 2 * t);
}

constexpr Colour kMeadow { 118, 150, 72 };
constexpr Colour kAlpineMeadow { 140, 150, 92 };
constexpr Colour kForest { 52, 84, 44 };
constexpr Colour kRock { 128, 120, 112 };
constexpr Colour kSnow { 246, 248, 252 };
// The ramp of a region below the alpine bands, low to high.
constexpr Colour kLowland { 70, 122, 64 };
constexpr Colour kUpland { 186, 170, 104 };
constexpr Colour kHilltop { 150, 112, 80 };

} // namespace

void terrainColour(double height, double dzdx, double dzdy, std::uint8_t rgb[3], const HeightRange& range)
{
    const double gradient = std::sqrt(dzdx * dzdx + dzdy * dzdy);
    const double slope = std::atan(gradient) * 180.0 / 3.14159265358979; // degrees

    // Forest below the tree line, meadows above it, rock on steep and high
    // ground, snow on the heights where it can lie.
    Colour c = mix(kMeadow, kForest, smooth(4, 12, slope) * (1 - smooth(1700, 1950, height)));
    c = mix(c, kAlpineMeadow, smooth(1900, 2200, height));
    const double rock = std::max(smooth(32, 42, slope), smooth(2250, 2550, height) * smooth(15, 28, slope));
    c = mix(c, kRock, rock);
    const double snow = smooth(2450, 2700, height) * (1 - smooth(38, 50, slope));
    c = mix(c, kSnow, snow);

    // A region below the alpine bands: the ramp over its own heights, and
    // slopes steepened for the shading (up to ten times for a flat one).
    double steepen = 1.0;
    const double span = range.highest - range.lowest;
    if (std::isfinite(span) && span >= 0) {
        const double lowland = 1 - smooth(1500, 2300, range.highest);
        if (lowland > 0) {
            const double t = span > 0 ? std::clamp((height - range.lowest) / span, 0.0, 1.0) : 0.0;
            const Colour ramp = t < 0.35 ? mix(kLowland, kMeadow, t / 0.35)
                : t < 0.7                ? mix(kMeadow, kUpland, (t - 0.35) / 0.35)
                                         : mix(kUpland, kHilltop, (t - 0.7) / 0.3);
            c = mix(c, ramp, 0.85 * lowland);
            steepen = 1 + lowland * (std::clamp(1200.0 / std::max(span, 1.0), 1.0, 10.0) - 1);
        }
    }

    // Light from the north-west, 45 degrees up.
    const double nx = -dzdx * steepen, ny = -dzdy * steepen, nz = 1.0;
    const double length = std::sqrt(nx * nx + ny * ny + nz * nz);
    const double lx = -0.5, ly = 0.5, lz = 0.70710678;
    const double lambert = std::max(0.0, (nx * lx + ny * ly + nz * lz) / length);
    const double shade = 0.25 + 0.95 * lambert;
    rgb[0] = std::uint8_t(std::clamp(c.r * shade, 0.0, 255.0));
    rgb[1] = std::uint8_t(std::clamp(c.g * shade, 0.0, 255.0));
    rgb[2] = std::uint8_t(std::clamp(c.b * shade, 0.0, 255.0));
}

} // namespace datasetmaker
