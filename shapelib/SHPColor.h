#pragma once
// Colours of the vector layer and the small numeric helpers the objects and
// ports share: hexadecimal colour texts as the attribute fields hold them,
// the companion colour of a normal colour, grey values, distances of a point
// from a segment and the icon scale functions.
//
// Colours are RGBA in 0..1 (x red, y green, z blue, w alpha).

#include "foundation/Vector.h"

#include <string>

namespace shp {

using RGBA = Vector4f;

// "#" and the lower-case hexadecimal value of the 8-bit components, without
// leading zeros: (1, 0.5, 0) gives "#ff7f00", pure blue "#ff", black "#0".
std::string colorToHexString(float r, float g, float b);
// The inverse of colorToHexString, alpha 1. Text that does not parse as a
// hexadecimal number after its first character (the empty text among it)
// gives black.
RGBA hexStringToColor(const std::string& text);
// The companion colour the default data port derives its highlight colour
// from; keeps the alpha of c.
RGBA contrastColor(const RGBA& c);
// Luminance of c mapped into [low, high], clamped to [0, 1], as grey with
// c's alpha.
RGBA toGrey(const RGBA& c, float low, float high);
double pointSegmentDistance(const Vector3d& p, const Vector3d& a, const Vector3d& b);

// Icon scale functions of the data ports (eye distance to scale factor).
double iconScaleConstant(double distance);
// sqrt(distance) * factor / 100, the factor set by setIconRescaleFactor (1 at start).
double iconScaleByDistance(double distance);
void setIconRescaleFactor(double factor);
double iconRescaleFactor();

// a equals b, or |a - b| <= 1e-5 * (|a| + 1) (1e-5 when that is infinite).
bool nearlyEqual(double a, double b);

} // namespace shp
