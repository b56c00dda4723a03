/*
 * Writes a position as text, trying the projected formats first and falling back to degrees.
 * format takes zone and band from the position, projects it on WGS84 and builds the text from
 * easting and northing; without a band, or when the projection fails, latLon writes both angles
 * through sexagesimal. The height is appended last. Rounding carries into the next larger unit, so
 * minutes and seconds stay below 60.
 */
#include "terrain/widget/CoordinateFormating.h"

#include "engine/geo/Datum.h"
#include "engine/geo/UTMCoordinateTransform.h"
#include "engine/geo/trProjection.h"
#include "foundation/GeodCoord.h"
#include "foundation/Vector.h"

#include <cmath>

namespace {

const QChar kDegree(0x00B0);

// Whole units and the remainder in the next smaller unit, rounded to the
// given decimals so that 59.99995 seconds never shows as "60.0".
void split(double value, int decimals, int& whole, double& rest, double unit)
{
    const double scale = std::pow(10.0, decimals);
    whole = int(std::floor(value));
    rest = std::round((value - whole) * unit * scale) / scale;
    // Rounding can fill a whole unit: 10.999999 degrees at 3 decimals leaves 59.99994 minutes,
    // rounded to 60.000, which becomes 11 degrees and 0 minutes.
    if (rest >= unit) {
        ++whole;
        rest -= unit;
    }
}

QString sexagesimal(double value, int format)
{
    // The sign is dropped here; latLon expresses it as the hemisphere letter.
    const double magnitude = std::fabs(value);
    if (format == CoordinateFormating::LatLonD)
        return QString::number(magnitude, 'f', 5) + kDegree;
    int degrees = 0;
    double minutes = 0.0;
    if (format == CoordinateFormating::LatLonDM) {
        split(magnitude, 3, degrees, minutes, 60.0);
        return QString::number(degrees) + kDegree + QString::asprintf("%06.3f'", minutes);
    }
    // Rounded to a tenth of a second first, then split.
    const double totalSeconds = std::round(magnitude * 36000.0) / 10.0;
    // For 47.421111 the total is 170716.0 seconds: 47 degrees take 169200, and the remaining 1516
    // are 25 minutes and 16.0 seconds.
    degrees = int(totalSeconds / 3600.0);
    const double afterDegrees = totalSeconds - degrees * 3600.0;
    const int wholeMinutes = int(afterDegrees / 60.0);
    const double seconds = afterDegrees - wholeMinutes * 60.0;
    return QString::number(degrees) + kDegree + QString::asprintf("%02d'%04.1f\"", wholeMinutes, seconds);
}

QString heightLabel(int datum)
{
    switch (datum) {
    case CoordinateFormating::WGS84Ellipsoid:
        return QStringLiteral(" (WGS84)");
    case CoordinateFormating::WGS84Ortho:
        return QStringLiteral(" (WGS84 ortho)");
    case CoordinateFormating::EGM96Ortho:
        return QStringLiteral(" (EGM96)");
    case CoordinateFormating::EGM08Ortho:
        return QStringLiteral(" (EGM2008)");
    default:
        return QString();
    }
}

} // namespace

// The datum code is stored unchecked, as heightLabel gives an unknown code no label.
CoordinateFormating::CoordinateFormating(int heightDatum, int format)
    : m_datum(heightDatum)
    , m_format(format >= UTM && format <= LatLonD ? format : LatLonDMS)
{
}

int CoordinateFormating::utmZone(double latitude, double longitude)
{
    // Shifts the longitude to count from 180° W. fmod keeps the sign of its input, hence the
    // correction below. Longitude 10.985 gives 190.985, and 190.985 / 6 is 31.8, so zone 32;
    // longitude 180 wraps to zone 1.
    double lon = std::fmod(longitude + 180.0, 360.0);
    if (lon < 0.0)
        lon += 360.0;
    int zone = int(lon / 6.0) + 1;
    // A tiny negative remainder plus 360 can round to exactly 360, which would give zone 61.
    if (zone > 60)
        zone = 60;
    // Zone 32 reaches west to 3° E here: 60.4° N, 5.3° E would be zone 31 by the plain rule.
    if (latitude >= 56.0 && latitude < 64.0 && longitude >= 3.0 && longitude < 12.0)
        zone = 32;
    // The odd zones are widened between 0° and 42° E, so 32, 34 and 36 do not occur at these
    // latitudes.
    if (latitude >= 72.0 && latitude < 84.0) {
        if (longitude >= 0.0 && longitude < 9.0)
            zone = 31;
        else if (longitude >= 9.0 && longitude < 21.0)
            zone = 33;
        else if (longitude >= 21.0 && longitude < 33.0)
            zone = 35;
        else if (longitude >= 33.0 && longitude < 42.0)
            zone = 37;
    }
    return zone;
}

char CoordinateFormating::latitudeBand(double latitude)
{
    // Written as a negated range so that NaN is refused too and never becomes an index.
    if (!(latitude >= -80.0 && latitude <= 84.0))
        return 0;
    // Bands are 8° high, but X covers 12°, so it stands twice: latitude 84 gives 164 / 8 = 20.5,
    // index 20, the second X. Latitude 47.42 gives index 15, T.
    static const char bands[] = "CDEFGHJKLMNPQRSTUVWXX";
    return bands[int((latitude + 80.0) / 8.0)];
}

QString CoordinateFormating::gridSquare(int zone, double easting, double northing)
{
    static const char* const columns[] = { "ABCDEFGH", "JKLMNPQR", "STUVWXYZ" };
    static const char rows[] = "ABCDEFGHJKLMNPQRSTUV";
    const int column = int(std::floor(easting / 100000.0)) - 1;
    int row = int(std::floor(northing / 100000.0)) % 20;
    // Even zones start their row letters five further on. For zone 32, easting 649877 and northing
    // 5254085, the column is 6 - 1 = 5, P in the second set, and the row 52 % 20 + 5 = 17, T.
    if (zone % 2 == 0)
        row = (row + 5) % 20;
    if (column < 0 || column > 7 || row < 0)
        return QStringLiteral("??");
    return QString(QChar(columns[(zone - 1) % 3][column])) + QChar(rows[row]);
}

QString CoordinateFormating::latLon(double latitude, double longitude, const QString& separator) const
{
    // A UTM code arrives here when format could not project the position.
    const int format = m_format == UTM || m_format == UTMRef ? int(LatLonDMS) : m_format;
    return sexagesimal(latitude, format) + QLatin1Char(' ') + QLatin1Char(latitude < 0.0 ? 'S' : 'N') + separator
        + sexagesimal(longitude, format) + QLatin1Char(' ') + QLatin1Char(longitude < 0.0 ? 'W' : 'E');
}

QString CoordinateFormating::format(
    double latitude, double longitude, double height, int mode, int separationSpaces) const
{
    const QString separator(std::max(1, separationSpaces), QLatin1Char(' '));
    QString text;
    const char band = latitudeBand(latitude);
    bool projected = false;
    if ((m_format == UTM || m_format == UTMRef) && band) {
        const int zone = utmZone(latitude, longitude);
        trProjection projection;
        projection.kind = trProjection::UTM;
        projection.parameters.utm.zone = zone;
        // The equator counts as north, in step with latitudeBand, where N starts at 0.
        projection.parameters.utm.southern = latitude < 0.0 ? 1 : 0;
        projection.datum = Datum::wgs84();
        const UTMCoordinateTransform transform(projection);
        Vector2d en;
        if (transform.isValid() && transform.geodeticToProjected(GeodCoordd(latitude, longitude), en)) {
            const QString zoneText = QString::number(zone) + QLatin1Char(band);
            if (m_format == UTM) {
                text = zoneText + separator + QString::number(std::llround(en.x)) + separator
                    + QString::number(std::llround(en.y));
            } else {
                // Letters and digits both come from the same floored metres, so they cannot
                // disagree at the edge of a square.
                const double easting = std::floor(en.x);
                const double northing = std::floor(en.y);
                const auto inSquare = [](double value) {
                    // The padding keeps leading zeros: 5400085 becomes 00085.
                    return QString::asprintf("%05lld", static_cast<long long>(std::fmod(value, 100000.0)));
                };
                text = zoneText + separator + gridSquare(zone, easting, northing) + separator + inSquare(easting)
                    + separator + inSquare(northing);
            }
            projected = true;
        }
    }
    if (!projected)
        text = latLon(latitude, longitude, separator);
    if (mode == 0)
        text += separator + QString::number(std::llround(height)) + QStringLiteral(" m") + heightLabel(m_datum);
    return text;
}
