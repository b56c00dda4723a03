/*
 * Converts angles between degrees and radians and upper-cases strings byte by byte; the copying
 * variant runs the in-place one on its own copy.
 */
#include "config/Conversions.h"
#include "foundation/Angles.h"

#include <cctype>

namespace {
using angles::kPi;
constexpr long double kPiExtended = 3.141592653589793L;
} // namespace

double degreesToRadians(double degrees)
{
    return (degrees * kPi) / 180.0;
}

float radiansToDegrees(float radians)
{
    return float((static_cast<long double>(radians) * 180.0L) / kPiExtended);
}

std::string& toUpperInPlace(std::string& text)
{
    // toupper is undefined for most negative values, which a plain char can hold, hence the cast
    // to unsigned char.
    for (char& c : text)
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return text;
}

std::string toUpperCopy(const std::string& text)
{
    std::string copy(text);
    return toUpperInPlace(copy);
}
