#pragma once
// The circle constant and the factors between degrees and radians, defined
// once for every file that turns angles (files that are compiled together
// must not each define their own).

namespace angles {

constexpr double kPi = 3.14159265358979323846;
constexpr double degToRad = kPi / 180.0;
constexpr double radToDeg = 180.0 / kPi;

} // namespace angles
