/*
 * Keeps the fields of one sentence as text under their names and turns them into a position, a
 * time or a printable listing on request. Coordinates are stored as signed degrees and converted
 * back to numbers when asked for. RMC and GGA first look at their own fix field before they give a
 * position, and only GGA adds a height.
 */
#include "terrain/live/rtgps/GPSDataToken.h"

#include "foundation/ValueConversion.h"

#include <cmath>
#include <stdexcept>

namespace rtgps {

// The map and the empty string are static, so the returned reference outlives the call. A pair
// that is not listed gives the empty string.
const std::string& GPSUnitNames::describe(const std::string& field, const std::string& unit)
{
    static const std::map<std::pair<std::string, std::string>, std::string> names = {
        { { "Speed", "M" }, "Meters per second" },
        { { "Speed", "N" }, "Knots" },
        { { "Speed", "K" }, "Kilometers per hour" },
        { { "Track Degrees", "M" }, "Magnetic" },
        { { "Track Degrees", "T" }, "True" },
    };
    static const std::string none;
    const auto found = names.find({ field, unit });
    return found == names.end() ? none : found->second;
}

bool GPSDataToken::getPosition(Vector3d&, bool& hasHeight) const
{
    hasHeight = false;
    return false;
}

std::string GPSDataToken::formatCoordinate(const std::string& value, bool isLatitude) const
{
    if (value.empty())
        return std::string();
    const double x = stringToValue<double>(value);
    // The sign becomes the letter and only the magnitude is printed: -8.25 as a longitude gives
    // 8.25 and "W".
    const char* letter = isLatitude ? (x > 0 ? "N" : "S") : (x > 0 ? "E" : "W");
    return valueToString<double>(std::fabs(x), 12) + " " + letter;
}

void GPSDataToken::addField(const std::string& name, const std::string& value, const std::string& unit)
{
    // The pair holds the unit first and the value second, which getValue() and the VTG listing
    // rely on.
    m_fields.emplace(name, Field(unit, value));
}

std::string GPSDataToken::getValue(const std::string& name, const std::string& defaultValue) const
{
    const auto found = m_fields.find(name);
    // The default stands in only for an absent name; a field that is present but empty gives an
    // empty string.
    return found == m_fields.end() ? defaultValue : found->second.second;
}

std::string GPSDataToken::formatField(const std::string& name) const
{
    return name + " " + getValue(name) + "\n";
}

bool GPSDataToken::getLatLon(Vector3d& point) const
{
    const std::string lat = getValue("Latitude");
    const std::string lon = getValue("Longitude");
    if (lat.empty() || lon.empty())
        return false;
    // x takes the latitude and y the longitude, both in signed degrees.
    point.x = stringToValue<double>(lat);
    point.y = stringToValue<double>(lon);
    return true;
}

// ---- RMC ----

bool GPSRMCToken::getPosition(Vector3d& point, bool& hasHeight) const
{
    hasHeight = false;
    // A void fix ("V") carries the last or a guessed position: no point.
    if (getValue("Status") == "V")
        return false;
    return getLatLon(point);
}

std::string GPSRMCToken::getTimeString() const
{
    std::string text = getValue("Date");
    const std::string time = getValue("UTC time");
    // Date "230394" and time "123519" give "230394 123519"; without a date the time stands alone,
    // with no leading space.
    if (!time.empty())
        text += (text.empty() ? "" : " ") + time;
    return text;
}

std::string GPSRMCToken::toString() const
{
    std::string text = formatField("UTC time") + formatField("Status");
    text += "Latitude " + formatCoordinate(getValue("Latitude"), true) + "\n";
    text += "Longitude " + formatCoordinate(getValue("Longitude"), false) + "\n";
    text += formatField("Ground speed") + formatField("Track made good") + formatField("Date");
    // West is stored as negative here too, so the longitude letters fit the variation.
    text += "Magnetic variation " + formatCoordinate(getValue("Magnetic variation"), false) + "\n";
    return text;
}

// ---- GGA ----

bool GPSGGAToken::getPosition(Vector3d& point, bool& hasHeight) const
{
    hasHeight = false;
    // Quality 0: no fix.
    if (getValue("Quality indicator") == "0")
        return false;
    // The work is done on a copy, so a missing coordinate leaves the caller's point as it was.
    Vector3d p = point;
    if (!getLatLon(p))
        return false;
    try {
        p.z = stringToValue<double>(getValue("Antenna altitude above mean sea level"));
        // An altitude that converts to infinity or NaN counts as no height; the position is still
        // given, with the caller's z.
        hasHeight = std::isfinite(p.z);
    } catch (const std::domain_error&) {
        hasHeight = false;
    }
    if (!hasHeight)
        p.z = point.z;
    point = p;
    return true;
}

std::string GPSGGAToken::getTimeString() const
{
    return getValue("UTC time");
}

std::string GPSGGAToken::toString() const
{
    std::string text = formatField("UTC time");
    text += "Latitude " + formatCoordinate(getValue("Latitude"), true) + "\n";
    text += "Longitude " + formatCoordinate(getValue("Longitude"), false) + "\n";
    for (const char* name : { "Quality indicator", "Satellites in view", "Horizontal dilution of_precision",
             "Antenna altitude above mean sea level", "Units of_antenna altitude", "Geoidial separation",
             "Units of geoidial separation", "Age", "Differential reference station ID" })
        text += formatField(name);
    return text;
}

// ---- VTG ----

std::string GPSVTGToken::toString() const
{
    std::string text;
    for (const char* name : { "Track Degrees", "Speed" }) {
        // Sorting by unit fixes the order of the lines whatever the order of the fields: "M" comes
        // before "T", and "K" before "N".
        std::map<std::string, std::string> byUnit;
        const auto range = fields().equal_range(name);
        for (auto i = range.first; i != range.second; ++i)
            byUnit[i->second.first] = i->second.second;
        for (const auto& [unit, value] : byUnit)
            text += std::string(name) + " " + value + " " + GPSUnitNames::describe(name, unit) + "\n";
    }
    return text;
}

} // namespace rtgps
