/*
 * Builds the display text for a position and a height. formatPosition writes the position as UTM
 * or grid reference when that format is chosen and the conversion succeeds, and otherwise falls
 * back to formatAngle with compass letters; then it looks up, scales and labels the height and
 * passes it to formatMetres. Numbers are cut into integers and written digit by digit through
 * appendDigits, so that nothing is rounded up on the way. Display settings are read on each call,
 * with their defaults as the fallback. applyUserProxy stands apart and sets the proxy of a curl
 * transfer.
 */
#include "terrain/base/CoordinateFormating.h"

#include "config/IniParameter.h"
#include "config/UserSettingsStore.h"
#include "engine/geo/Geoid.h"
#include "engine/geo/UTMInverseTable.h"
#include "engine/heights/HeightQuery.h"

#include <QCoreApplication>

#include <curl/curl.h>

#include <cmath>
#include <cstdint>
#include <limits>

namespace {

using ini_parameters::IniParameter;

const IniParameter<float> altitudeScalingKey("OSD_ALTITUDE_SCALING", 1.0f);
const IniParameter<int> heightDecimalsKey("OSD_HEIGHT_DECIMALS", 0);
const IniParameter<bool> expertLabelingKey("OSD_HEIGHTSYSTEM_EXPERT_LABELING", false);
const IniParameter<int> separationSpacesKey("OSD_SEPARATION_SPACES", 5);

// A setting that does not read keeps its default: the display never fails
// over a typing error in the scene file.
template <typename T> T osdSetting(const IniParameter<T>& parameter)
{
    try {
        return parameter.get();
    } catch (const std::exception&) {
        return parameter.defaultValue();
    }
}

const QChar kDegreeSign(0x00B0);
const char* const kCompassDefault = "NSOW";
const char* const kGridLetters = "ABCDEFGHJKLMNPQRSTUVWXYZ";
// One letter per 8 degrees from 80° S. The last X is there twice because that band is stretched:
// indices 19 and 20 both give X.
const char* const kLatitudeBands = "CDEFGHJKLMNPQRSTUVWXX";

// The number with at least width digits, padded with "0" (after the sign).
void appendDigits(QString& out, std::int64_t value, int width)
{
    // The smallest 64-bit value has no positive counterpart and must not be passed in;
    // formatMetres keeps to this by limiting its values to plus or minus the largest one.
    if (value < 0) {
        out += QLatin1Char('-');
        value = -value;
    }
    char digits[24];
    int count = 0;
    // Collects the digits from the last to the first, and the loop at the end writes them in
    // reverse. Running at least once makes 0 come out as "0" even with width 0. With width 3, 7
    // becomes "007" and -5 becomes "-005".
    do {
        digits[count++] = char('0' + value % 10);
        value /= 10;
    } while (value != 0 && count < 20);
    for (int i = count; i < width; ++i)
        out += QLatin1Char('0');
    while (count > 0)
        out += QLatin1Char(digits[--count]);
}

// The decimal separator, translated once per process for each operation.
QString angleDecimalSeparator()
{
    // Being static, it keeps the translation of the first call; a language installed later does
    // not change it, unlike the thousands separator, which is looked up on each call.
    static const QString separator = QCoreApplication::translate("CoordinateFormating", ",", "decimal delim");
    return separator;
}

QString metreDecimalSeparator()
{
    static const QString separator = QCoreApplication::translate("CoordinateFormating", ",", "decimal delim");
    return separator;
}

QString thousandsSeparator()
{
    return QCoreApplication::translate(
        "CoordinateFormating", ".", "Specify the separator between thousands in the position display");
}

QString compassLetters()
{
    const QString letters = QCoreApplication::translate(
        "CoordinateFormating", "NSOW", "Translate the first characters of North, South, East and West");
    // formatPosition takes the letters at index 0 to 3, so a shorter translation would be read
    // past its end.
    return letters.size() >= 4 ? letters : QString::fromLatin1(kCompassDefault);
}

} // namespace

CoordinateFormating::CoordinateFormating(int heightSystem, int positionFormat, HeightQuery* heights)
    : QObject(nullptr)
    , m_heightSystem(heightSystem)
    , m_positionFormat(positionFormat)
    , m_heights(heights)
{
}

int CoordinateFormating::positionFormatOf(const QString& name)
{
    if (name == QLatin1String("UTM"))
        return UTM;
    if (name == QLatin1String("UTMREF"))
        return UTMRef;
    if (name == QLatin1String("LATLON") || name == QLatin1String("LATLON_DMS"))
        return LatLonDMS;
    if (name == QLatin1String("LATLON_DM"))
        return LatLonDM;
    if (name == QLatin1String("LATLON_D"))
        return LatLonD;
    // An unknown name needs no special treatment by the caller: formatAngle writes 0 like degrees,
    // minutes and seconds.
    return 0;
}

int CoordinateFormating::heightSystemOf(const QString& name)
{
    if (name == QLatin1String("WGS84ELLPS"))
        return WGS84Ellipsoid;
    if (name == QLatin1String("WGS84ORTHO"))
        return WGS84Ortho;
    if (name == QLatin1String("EGM96ORTHO"))
        return EGM96Ortho;
    if (name == QLatin1String("EGM08ORTHO"))
        return EGM08Ortho;
    return NoHeightSystem;
}

int CoordinateFormating::separationSpaces()
{
    return osdSetting(separationSpacesKey);
}

QString CoordinateFormating::formatAngle(double degrees) const
{
    // The limit test below is written as a negation so that NaN, for which each comparison is
    // false, also ends up there. It must come before the cast to 64 bits, which is undefined for
    // such values.
    const double a = std::fabs(degrees);
    // Beyond any angle (or not a number): no digits to truncate.
    if (!(a < 1e15))
        return QStringLiteral("--") + kDegreeSign;
    // 52.5625 splits into 52 and 0.5625. As decimal degrees that gives 52,56250°; times 60 it is
    // 33.75 minutes, which gives 52°33,750' or, with 0.75 * 60 seconds, 52°33'45". The std::min
    // caps keep each field within its digits should a product round up to the next unit.
    const double whole = std::floor(a);
    const double f = a - whole;
    const auto d = static_cast<std::int64_t>(whole);
    QString out;
    out.reserve(16);
    if (m_positionFormat == LatLonD) {
        appendDigits(out, d, 2);
        out += angleDecimalSeparator();
        appendDigits(out, std::min<std::int64_t>(static_cast<std::int64_t>(std::floor(f * 100000.0)), 99999), 5);
        out += kDegreeSign;
        return out;
    }
    const double minutes = f * 60.0;
    const auto m = std::min<std::int64_t>(static_cast<std::int64_t>(std::floor(minutes)), 59);
    const double g = minutes - double(m);
    appendDigits(out, d, 2);
    out += kDegreeSign;
    appendDigits(out, m, 2);
    if (m_positionFormat == LatLonDM) {
        out += angleDecimalSeparator();
        appendDigits(out, std::min<std::int64_t>(static_cast<std::int64_t>(std::floor(g * 1000.0)), 999), 3);
        out += QLatin1Char('\'');
        return out;
    }
    out += QLatin1Char('\'');
    appendDigits(out, std::min<std::int64_t>(static_cast<std::int64_t>(std::floor(g * 60.0)), 59), 2);
    out += QLatin1Char('"');
    return out;
}

QString CoordinateFormating::formatMetres(float value, const QString& separator, int decimals)
{
    if (std::isnan(value))
        return QStringLiteral("? m");
    constexpr std::int64_t kLargest = std::numeric_limits<std::int64_t>::max();
    // Truncated towards zero; beyond the 64-bit range the largest value.
    std::int64_t u = 0;
    // Casting a float outside the 64-bit range is undefined, so the limits are tested first.
    // Infinite values end here too and are written as the largest number.
    if (value >= 9.2e18f)
        u = kLargest;
    else if (value <= -9.2e18f)
        u = -kLargest;
    else
        u = static_cast<std::int64_t>(value);

    // Looks for the smallest power of 1000 above the value: 1234567 gives p = 10^9. The second
    // condition stops at 10^18, where another factor of 1000 would overflow.
    std::int64_t p = 1000;
    while (u / p != 0 && p <= kLargest / 1000)
        p *= 1000;

    QString out;
    out.reserve(24);
    // A negative value whose whole part is 0 keeps its sign in front.
    const bool negative = value < 0.0f;
    // -0.5 has the whole part 0, and an integer 0 carries no sign; with one decimal this gives
    // "-0,5 m". Without decimals the text is plain "0 m".
    if (negative && u == 0 && decimals > 0)
        out += QLatin1Char('-');
    bool first = true;
    if (u / p != 0) {
        // Beyond 10^18 the loop stopped early: the digits above p make the
        // first group, so that none is lost.
        appendDigits(out, u / p, 0);
        // appendDigits has already written the minus sign with the first group, so the rest
        // continues as a positive number.
        u = u < 0 ? -(u % p) : u % p;
        out += separator;
        first = false;
    }
    // Writes one group per round, from the top down: 1234567 gives 1, 234 and 567, so "1.234.567".
    // The first group is unpadded and carries the sign, after which u turns positive so that later
    // groups get no sign; they are padded to three digits, so 1005 reads "1.005".
    do {
        p /= 1000;
        const std::int64_t group = (u / p) % 1000;
        if (first) {
            appendDigits(out, group, 0);
            if (u < 0)
                u = -u;
            first = false;
        } else {
            appendDigits(out, group, 3);
        }
        if (p != 1)
            out += separator;
    } while (p != 1);

    // The digits behind the separator are padded to the full width: 12.0625 with two decimals
    // gives 6.25, cut to 6 and written as "06", so "12,06 m".
    if (decimals > 0) {
        decimals = std::min(decimals, 9);
        float scale = 1.0f;
        for (int i = 0; i < decimals; ++i)
            scale *= 10.0f;
        const float fraction = std::fabs(value - std::trunc(value));
        out += metreDecimalSeparator();
        appendDigits(out, static_cast<std::int64_t>(fraction * scale), decimals);
    }
    out += QStringLiteral(" m");
    return out;
}

QString CoordinateFormating::formatPosition(
    double latitude, double longitude, int padWidth, int flags, float height) const
{
    const QString compass = compassLetters();
    const QString separator = thousandsSeparator();
    const QString pad = padWidth > 0 ? QString(padWidth, QLatin1Char(' ')) : QString();

    QString first;
    QString second;
    // Stays false when the position has no zone, no usable numbers or no grid square; the
    // geographic text then takes over, in degrees, minutes and seconds, because the format is
    // neither of the decimal ones.
    bool projected = false;
    if (m_positionFormat == UTM || m_positionFormat == UTMRef) {
        Vector2d en;
        int zone = 0;
        bool southern = false;
        // Metres are truncated in double precision first: a northing of
        // 9999999.9 must not round up to 10000000 on its way to a float.
        if (latLonToUtm(latitude, longitude, en, zone, southern) && std::isfinite(en.x) && std::isfinite(en.y)) {
            if (m_positionFormat == UTM) {
                first = QStringLiteral("UTM ") + QString::number(zone) + QLatin1Char(':')
                    + QLatin1Char(southern ? 'S' : 'N') + pad + formatMetres(float(std::trunc(en.x)), separator, 0)
                    + QStringLiteral(" E");
                second = formatMetres(float(std::trunc(std::fabs(en.y))), separator, 0);
                projected = true;
            } else {
                // Bands cover 80° S to 84° N and, stretched, up to 88°; beyond
                // there is no band letter and the text stays geographic.
                const int band = static_cast<int>((latitude + 80.0) * 0.125);
                const auto easting = static_cast<std::int64_t>(std::floor(en.x));
                const auto northing = static_cast<std::int64_t>(std::floor(en.y));
                // The column letters repeat every three zones and the row letters every 2000 km,
                // shifted by five in even zones. Zone 33 with easting 390000 and northing 5820000:
                // k is 2, column 3 + 16 - 1 = 18 is "U", row 58 % 20 = 18 is "U" as well, and the
                // remainders 90000 and 20000 follow.
                const int k = (zone - 1) % 3;
                const std::int64_t column = easting / 100000 + 8 * k - 1;
                const std::int64_t row = (northing / 100000 + (zone % 2 == 0 ? 5 : 0)) % 20;
                // Keeps the table indices in range. The column test admits eastings from 100 km to
                // just below 900 km, the eight letters of the zone's group.
                if (band >= 0 && band <= 20 && easting >= 0 && northing >= 0 && column >= 8 * k
                    && column < 8 * k + 8) {
                    first = QStringLiteral("UTMREF ") + QString::number(zone) + QLatin1Char(kLatitudeBands[band])
                        + QLatin1Char(' ') + QLatin1Char(kGridLetters[column]) + QLatin1Char(kGridLetters[row])
                        + QLatin1Char(' ');
                    appendDigits(first, easting % 100000, 5);
                    first += QLatin1Char(' ');
                    appendDigits(first, northing % 100000, 5);
                    projected = true;
                }
            }
        }
    }
    if (!projected) {
        first = formatAngle(latitude) + QLatin1Char(' ') + compass.at(latitude >= 0.0 ? 0 : 1);
        second = formatAngle(longitude) + QLatin1Char(' ') + compass.at(longitude >= 0.0 ? 2 : 3);
    }

    // With LookUpHeight and a height source the passed height is ignored. A NaN from the lookup
    // passes through the arithmetic and is caught by isfinite further down.
    float h = height;
    if ((flags & LookUpHeight) && m_heights)
        h = m_heights->getHeight(float(latitude), float(longitude));
    h *= osdSetting(altitudeScalingKey);

    QString label = QStringLiteral(" ");
    if (osdSetting(expertLabelingKey)) {
        if (m_heightSystem == WGS84Ellipsoid) {
            // Added after the scaling, so that the factor applies to the terrain height but not to
            // the geoid's undulation.
            h += float(geoidHeight(latitude, longitude));
            label = QCoreApplication::translate("OSD Display", " (ellipsoidisch)");
        } else if (m_heightSystem >= WGS84Ortho && m_heightSystem <= EGM08Ortho) {
            label = QCoreApplication::translate("OSD Display", " (orthometrisch)");
        }
    }
    // A height that is not known (no-data of the height file, a position
    // that no height file has) is said as such, not as a number.
    const QString heightPart = QCoreApplication::translate("OSD Display", "<height>: ")
        + (std::isfinite(h) ? formatMetres(h, separator, osdSetting(heightDecimalsKey)) + label
                            : unknownValue());

    // A grid reference is one part and leaves second empty; its pads are still written.
    QString text = pad + first + pad + second + pad;
    if (flags & HeightOnOwnLine)
        text += QLatin1Char('\n');
    return text + heightPart;
}

void CoordinateFormating::applyUserProxy(CURL* handle)
{
    if (!handle)
        return;
    // The local copy may go at the end of this method: curl keeps its own copy of the proxy
    // string.
    const ProxySetting proxy = UserSettingsStore::instance().proxySetting();
    // An empty host makes the transfer go direct, whatever the environment says.
    curl_easy_setopt(handle, CURLOPT_PROXY, proxy.useProxy ? proxy.host.c_str() : "");
    // curl_easy_setopt takes variable arguments and expects a long here; an int would be read
    // wrongly on some platforms.
    curl_easy_setopt(handle, CURLOPT_PROXYPORT, proxy.useProxy ? long(proxy.port) : 0L);
}
