/*
 * Converts colours to and from hexadecimal text, picks companion and grey colours, and supplies
 * distance, icon scale and comparison helpers. The functions work on their arguments alone, except
 * that iconScaleByDistance reads a process-wide factor which setIconRescaleFactor changes for all
 * later calls.
 */
#include "shapelib/SHPColor.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <limits>

namespace shp {

namespace {

double g_iconRescaleFactor = 1.0;

struct PaletteEntry {
    float r, g, b;
};

// Palette entries and their companions, nearest entry first by distance.
const PaletteEntry kPalette[15] = { { 0, 0, 0 }, { 1, 1, 1 }, { 1, 0, 0 }, { 0, 1, 0 }, { 0, 0, 1 }, { 1, 1, 0 },
    { 1, 0, 1 }, { 0, 1, 1 }, { 1, 0.5f, 0 }, { 0.5f, 1, 0 }, { 1, 0, 0.5f }, { 0.5f, 0, 1 }, { 0, 0.5f, 1 },
    { 0, 1, 0.5f }, { 0.082f, 0.96f, 0.31f } };
const PaletteEntry kCompanion[15] = { { 0.5f, 0.5f, 0.5f }, { 1, 1, 0 }, { 1, 1, 0 }, { 1, 1, 0 }, { 0, 1, 1 },
    { 1, 1, 1 }, { 1, 1, 1 }, { 1, 1, 1 }, { 1, 1, 0 }, { 1, 1, 0 }, { 1, 0, 0.1f }, { 1, 0, 1 }, { 0, 1, 1 },
    { 0, 1, 1 }, { 1, 1, 0 } };

float luminance(float r, float g, float b) { return 0.299f * r + 0.587f * g + 0.114f * b; }

int component(float v)
{
    // Truncated like the C conversion; out-of-range inputs are held in a byte.
    const int i = static_cast<int>(v * 255.0f);
    return std::clamp(i, 0, 255);
}

} // namespace

std::string colorToHexString(float r, float g, float b)
{
    // Packed as one number, so leading zeros vanish: (0, 0.5, 0) becomes 0x7f00 and the text
    // "#7f00".
    const unsigned v = (unsigned(component(r)) * 256u + unsigned(component(g))) * 256u + unsigned(component(b));
    char buffer[11];
    std::snprintf(buffer, sizeof buffer, "#%x", v);
    return buffer;
}

RGBA hexStringToColor(const std::string& text)
{
    if (text.size() < 2)
        return RGBA(0, 0, 0, 1);
    const std::string number = "0x" + text.substr(1);
    errno = 0;
    char* end = nullptr;
    // Parsing the digits as one number restores dropped zeros: "#7f00" has red 0 and green 127.
    // Three-digit shorthand is not expanded, so "#fff" reads as 0x000fff. Parsing stops at the
    // first character that is no hexadecimal digit.
    const long v = std::strtol(number.c_str(), &end, 16);
    if (end == number.c_str() || errno == ERANGE)
        return RGBA(0, 0, 0, 1);
    return RGBA(float((v >> 16) & 255) / 255.0f, float((v >> 8) & 255) / 255.0f, float(v & 255) / 255.0f, 1.0f);
}

RGBA contrastColor(const RGBA& c)
{
    int best = 0;
    float bestDistance = std::numeric_limits<float>::max();
    for (int i = 0; i < 15; ++i) {
        const float dr = c.x - kPalette[i].r, dg = c.y - kPalette[i].g, db = c.z - kPalette[i].b;
        const float d = std::sqrt(dr * dr + dg * dg + db * db);
        // The strict comparison keeps the earlier entry on a tie.
        if (d < bestDistance) {
            bestDistance = d;
            best = i;
        }
    }
    const PaletteEntry& p = kPalette[best];
    // The palette colour itself serves when it is far enough away and brighter: grey 0.7 is about
    // 0.52 from white and gives white. Pure red has distance 0 and gets its companion, yellow.
    if (bestDistance > 0.45f && luminance(c.x, c.y, c.z) < luminance(p.r, p.g, p.b))
        return RGBA(p.r, p.g, p.b, c.w);
    const PaletteEntry& q = kCompanion[best];
    return RGBA(q.r, q.g, q.b, c.w);
}

RGBA toGrey(const RGBA& c, float low, float high)
{
    const float l = luminance(c.x, c.y, c.z);
    // A low above high inverts the scale: with low 1 and high 0, luminance 0.25 gives 0.75.
    const float v = std::clamp(low + (high - low) * l, 0.0f, 1.0f);
    return RGBA(v, v, v, c.w);
}

double pointSegmentDistance(const Vector3d& p, const Vector3d& a, const Vector3d& b)
{
    const Vector3d ab = b - a;
    const double len2 = ab.lengthSquared();
    if (len2 <= 0.0)
        return (p - a).length();
    // t is the position of the foot of the perpendicular along the segment. From (0,0,0) to
    // (10,0,0), the point (4,3,0) has t = 0.4 and distance 3; (13,4,0) has t = 1.3 and is measured
    // to b, giving 5. The length check above prevents a division by zero.
    const double t = ab.dot(p - a) / len2;
    if (t < 0.0)
        return (p - a).length();
    if (t > 1.0)
        return (p - b).length();
    return (p - (a + ab * t)).length();
}

double iconScaleConstant(double) { return 1.0; }
double iconScaleByDistance(double distance) { return std::sqrt(distance) * g_iconRescaleFactor / 100.0; }
void setIconRescaleFactor(double factor) { g_iconRescaleFactor = factor; }
double iconRescaleFactor() { return g_iconRescaleFactor; }

bool nearlyEqual(double a, double b)
{
    if (a == b)
        return true;
    double tolerance = 1e-5 * (std::fabs(a) + 1.0);
    // An infinite tolerance would make an infinite a equal to any finite b. Equal infinities have
    // already passed the first test, since their difference is NaN.
    if (std::isinf(tolerance))
        tolerance = 1e-5;
    return std::fabs(a - b) <= tolerance;
}

} // namespace shp
