#pragma once
// Small conversions shared by several subsystems: angles and upper-casing
// of byte strings.

#include <string>

// (angle * pi) / 180.
double degreesToRadians(double degrees);
// (angle * 180) / pi, computed in extended precision and rounded to float.
float radiansToDegrees(float radians);

// Every byte through the C library's toupper; returns the same string.
std::string& toUpperInPlace(std::string& text);
std::string toUpperCopy(const std::string& text);
