// coordconvert: converts coordinates between the kinds the viewer works
// with, as the viewer computes them. Handy for users and for checking data.
//
//   coordconvert FROM TO [options] [numbers...]
//
// Points come from the numbers after the kinds or, without numbers, one per
// line from standard input. See usage() for the kinds.

#include "engine/geo/CoordinateTransform.h"
#include "engine/geo/CoordinateTransformFactory.h"
#include "engine/geo/Datum.h"
#include "engine/geo/Geoid.h"
#include "engine/geo/UTMInverseTable.h"
#include "engine/geo/trProjection.h"

#include <cpl_error.h>
#include <ogr_spatialref.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

namespace {

// The stream is a parameter because requested help goes to standard output with exit code 0, while
// a command line with too few arguments sends the same text to standard error with exit code 2.
void usage(std::ostream& out)
{
    out << "usage: coordconvert FROM TO [--geoid] [--geoid-folder DIR] [numbers...]\n"
           "\n"
           "Kinds (FROM and TO):\n"
           "  geo               latitude longitude [height]   degrees on WGS84, height in metres\n"
           "  utm:ZONE[n|s]     easting northing [height]     UTM on WGS84 through PROJ (n: north, the\n"
           "                                                  default; s: south); as TO, plain \"utm\"\n"
           "                                                  chooses the zone from the position\n"
           "  proj:TEXT         x y [height]                  a UTM or transverse Mercator projection\n"
           "                                                  given as PROJ text, WKT or EPSG code (such\n"
           "                                                  as EPSG:31257), through the viewer's\n"
           "                                                  coordinate transform (UTM through its 15 km\n"
           "                                                  table); other projections are refused\n"
           "  cart              x y z                         earth-centred cartesian on WGS84, metres\n"
           "  render            x y z                         the viewer's render space: earth-centred\n"
           "                                                  on the sphere of radius 6378137 m\n"
           "\n"
           "Points are the numbers after the kinds, or one per line on standard input.\n"
           "--geoid appends the EGM96 geoid height (egm96_15.gtx) at each point; the grid is\n"
           "looked for in --geoid-folder (default ./geoids), then in PROJ's search path.\n"
           "\n"
           "Example: coordconvert utm:32n geo 681000 5237000 574\n";
}

// Each value has a case in both toGeodetic and fromGeodetic, which meet at latitude, longitude and
// height. A new kind therefore needs a case in each, a spelling in parseSpace, and a place in
// convert's test if it takes exactly three numbers.
enum class Kind { Geo, Utm, Projected, Cartesian, Render };

// What proj: takes, for the message that refuses another projection.
const char* const kProjectedKinds
    = "proj: takes UTM and transverse Mercator projections (such as EPSG:32632 or EPSG:31257), as PROJ text, "
      "WKT or EPSG code; for geographic coordinates use the kind geo";

// One side of the conversion, filled by parseSpace. zone and southern matter only for Utm,
// transform is set only for Projected. The unique_ptr makes a Space uncopyable, so it is passed by
// reference.
struct Space {
    Kind kind = Kind::Geo;
    int zone = 0; // 0: chosen from the position (utm as TO)
    bool southern = false;
    std::unique_ptr<CoordinateTransform> transform;
};

// Returns false with the reason in error; space may then be partly filled and must not be used.
// The kind names are case-sensitive and must match whole, while utm: and proj: are prefixes.
bool parseSpace(const std::string& text, bool isTarget, Space& space, std::string& error)
{
    if (text == "geo") {
        space.kind = Kind::Geo;
        return true;
    }
    if (text == "cart") {
        space.kind = Kind::Cartesian;
        return true;
    }
    if (text == "render") {
        space.kind = Kind::Render;
        return true;
    }
    // The same easting and northing occur in every zone, so plain "utm" cannot name a source; as
    // FROM it falls through to the unknown-kind error. As TO it leaves zone at 0, which makes
    // fromGeodetic choose.
    if (text == "utm" && isTarget) {
        space.kind = Kind::Utm;
        return true;
    }
    // rfind with position 0 can match only at the start, so this is a prefix test.
    if (text.rfind("utm:", 0) == 0) {
        std::string zone = text.substr(4);
        space.southern = false;
        // The hemisphere letter comes off first so that the rest must be all number: "utm:33S"
        // gives southern = true and leaves "33".
        if (!zone.empty() && (zone.back() == 's' || zone.back() == 'S' || zone.back() == 'n' || zone.back() == 'N')) {
            space.southern = zone.back() == 's' || zone.back() == 'S';
            zone.pop_back();
        }
        char* end = nullptr;
        const long z = std::strtol(zone.c_str(), &end, 10);
        // *end catches text after the digits, as in "utm:32x". A number too large for long is
        // clamped by strtol and fails the range test, so the cast to int below loses nothing.
        if (zone.empty() || *end || z < 1 || z > 60) {
            error = "not a UTM zone (1 to 60): " + text;
            return false;
        }
        space.kind = Kind::Utm;
        space.zone = static_cast<int>(z);
        return true;
    }
    if (text.rfind("proj:", 0) == 0) {
        const std::string definition = text.substr(5);
        // PROJ text, WKT or an authority code such as EPSG:31257.
        trProjection projection;
        OGRSpatialReference reference;
        // Keeps GDAL from printing its own message beside the one composed here. The result is
        // stored before the handler is popped, so push and pop stay paired on the failing path
        // too.
        CPLPushErrorHandler(CPLQuietErrorHandler);
        const bool known = reference.SetFromUserInput(definition.c_str()) == OGRERR_NONE;
        CPLPopErrorHandler();
        if (!known) {
            error = "PROJ does not know the projection '" + definition + "'; " + kProjectedKinds;
            return false;
        }
        // The viewer's transform takes UTM and transverse Mercator only.
        int north = 0;
        // Null when the definition has no PROJECTION node, hence the test before it is made into a
        // string.
        const char* method = reference.GetAttrValue("PROJECTION");
        // GetUTMZone returns 0 for anything that is not UTM; other transverse Mercator systems get
        // in by their method name.
        const bool usable = !reference.IsGeographic()
            && (reference.GetUTMZone(&north) != 0 || (method && std::string(method) == "Transverse_Mercator"));
        if (!usable || !projection.fromSpatialReference(reference)) {
            const char* name = reference.GetName();
            error = "the projection '" + definition + "'" + (name ? std::string(" (") + name + ")" : std::string())
                + " is not one the viewer draws in; " + kProjectedKinds;
            return false;
        }
        // Projected coordinates are placed on WGS84, as the viewer does.
        space.kind = Kind::Projected;
        space.transform = CoordinateTransformFactory::instance().create(projection);
        if (!space.transform->isValid()) {
            error = "no coordinate transform for the projection: " + definition;
            return false;
        }
        return true;
    }
    error = "unknown kind: " + text + " (kinds: geo, utm:ZONE[n|s], proj:TEXT, cart, render; --help explains them)";
    return false;
}

// The point as latitude, longitude and ellipsoidal height on WGS84 (render
// space heights are above the sphere and pass unchanged).
bool toGeodetic(const Space& s, const std::vector<double>& v, double& lat, double& lon, double& h)
{
    // A point given with two numbers has height 0. Reading v[0] and v[1] unchecked relies on
    // convert having tested the count.
    const double third = v.size() > 2 ? v[2] : 0.0;
    switch (s.kind) {
    case Kind::Geo:
        // A latitude beyond the poles is no place on earth.
        if (std::fabs(v[0]) > 90.0 || std::fabs(v[1]) > 360.0) {
            std::cerr << "coordconvert: latitude " << v[0] << ", longitude " << v[1]
                      << " is no place (latitudes lie between -90 and 90 degrees, longitudes between -360 and "
                         "360)\n";
            return false;
        }
        // The longitude is not wrapped: 190 stays 190, and from geo to geo it prints as
        // 190.000000000.
        lat = v[0];
        lon = v[1];
        h = third;
        return true;
    // The zone gives the horizontal position only; the height passes through as entered. A source
    // always has a zone from 1 to 60, since parseSpace refuses plain "utm" there.
    case Kind::Utm: {
        GeodCoordd g;
        if (!utmToLatLon(v[0], v[1], s.zone, s.southern, g))
            return false;
        lat = g.lat;
        lon = g.lon;
        h = third;
        return true;
    }
    case Kind::Projected: {
        GeodCoordd g;
        if (!s.transform->projectedToGeodetic(Vector2d(v[0], v[1]), g))
            return false;
        lat = g.lat;
        lon = g.lon;
        h = third;
        return true;
    }
    // Here the height is not an input but comes out of all three numbers together, so a missing z
    // cannot be taken as 0.
    case Kind::Cartesian:
        return v.size() == 3 && Datum::wgs84().cartesianToGeodetic(Vector3d(v[0], v[1], v[2]), lat, lon, h);
    case Kind::Render:
        return v.size() == 3 && Datum::defaultDatum().cartesianToGeodetic(Vector3d(v[0], v[1], v[2]), lat, lon, h);
    }
    return false;
}

// Values that print as zero print without a sign.
double unsignedZero(double v, double half)
{
    // half is half a unit of the last printed decimal. With four decimals and half = 5e-5,
    // -0.00003 becomes 0 instead of printing "-0.0000", while -0.00006 is kept and prints
    // "-0.0001".
    return std::fabs(v) < half ? 0.0 : v;
}

// Writes to out only once the point has been converted, so a false return leaves the stream
// untouched.
bool fromGeodetic(const Space& s, double lat, double lon, double h, std::ostream& out)
{
    h = unsignedZero(h, 5e-5);
    char line[256];
    switch (s.kind) {
    case Kind::Geo:
        std::snprintf(line, sizeof(line), "%.9f %.9f %.4f", unsignedZero(lat, 5e-10), unsignedZero(lon, 5e-10), h);
        break;
    case Kind::Utm: {
        Vector2d p;
        // Copies, because s is const and latLonToUtm fills in zone and hemisphere. Each point of a
        // longer input thus gets its own zone.
        int zone = s.zone;
        bool southern = s.southern;
        const bool ok = s.zone == 0 ? latLonToUtm(lat, lon, p, zone, southern)
                                    : latLonToUtmInZone(lat, lon, zone, southern, p);
        if (!ok)
            return false;
        std::snprintf(line, sizeof(line), "%.4f %.4f %.4f", p.x, p.y, h);
        // The zone was chosen here, so it is printed after the height, as in "32n"; without it the
        // easting and northing would be ambiguous.
        if (s.zone == 0) {
            out << line << " " << zone << (southern ? "s" : "n");
            return true;
        }
        break;
    }
    case Kind::Projected: {
        Vector2d p;
        if (!s.transform->geodeticToProjected(GeodCoordd(lat, lon), p))
            return false;
        std::snprintf(line, sizeof(line), "%.6f %.6f %.4f", p.x, p.y, h);
        break;
    }
    case Kind::Cartesian:
    // Both kinds use the same formula call and differ only in the datum. The height goes into the
    // three coordinates and is not printed on its own.
    case Kind::Render: {
        Vector3d c;
        (s.kind == Kind::Cartesian ? Datum::wgs84() : Datum::defaultDatum()).geodeticToCartesian(lat, lon, h, c);
        std::snprintf(line, sizeof(line), "%.4f %.4f %.4f", c.x, c.y, c.z);
        break;
    }
    }
    out << line;
    return true;
}

// One point; false (with a message on standard error) when it cannot be converted.
bool convert(const Space& from, const Space& to, const std::vector<double>& v, bool geoid)
{
    const bool needsThree = from.kind == Kind::Cartesian || from.kind == Kind::Render;
    if (v.size() < (needsThree ? 3u : 2u) || v.size() > 3) {
        std::cerr << "coordconvert: expected " << (needsThree ? "3" : "2 or 3") << " numbers per point, got "
                  << v.size() << "\n";
        return false;
    }
    double lat = 0.0, lon = 0.0, h = 0.0;
    // The line is gathered here first, so standard output gets either a whole result or the "*"
    // below, never part of a point.
    std::ostringstream line;
    if (!toGeodetic(from, v, lat, lon, h) || !fromGeodetic(to, lat, lon, h, line)) {
        std::cerr << "coordconvert: the point " << (v.size() > 0 ? v[0] : 0.0) << " " << (v.size() > 1 ? v[1] : 0.0)
                  << " cannot be converted\n";
        // Holds the point's place in the output, so later results do not move up a line.
        std::cout << "*\n";
        return false;
    }
    if (geoid) {
        double n = 0.0;
        // Looked up at the geodetic position, whatever the two kinds are. A missing height prints
        // "*" in its column, but the point still counts as converted.
        if (queryGeoidHeight(lat, lon, n)) {
            char text[32];
            std::snprintf(text, sizeof(text), " %.4f", n);
            line << text;
        } else {
            line << " *";
        }
    }
    std::cout << line.str() << "\n";
    return true;
}

// Every field must be a number to its last character: "1e3" is accepted, "12m" is not. "nan",
// "inf" and overflowing values such as "1e999" fail the isfinite test. After a false return, out
// may hold the fields before the bad one.
bool parseNumbers(const std::vector<std::string>& fields, std::vector<double>& out)
{
    out.clear();
    for (const std::string& f : fields) {
        char* end = nullptr;
        const double d = std::strtod(f.c_str(), &end);
        if (f.empty() || *end || !std::isfinite(d))
            return false;
        out.push_back(d);
    }
    return true;
}

} // namespace

// Exit codes: 0 when every point was converted or help was shown, 1 when some point failed, 2 when
// the command line cannot be used.
int main(int argc, char** argv)
{
    std::vector<std::string> args(argv + 1, argv + argc);
    if (args.size() == 1 && (args[0] == "-h" || args[0] == "--help")) {
        usage(std::cout);
        return 0;
    }
    bool geoid = false;
    std::vector<std::string> positional;
    for (std::size_t i = 0; i < args.size(); ++i) {
        if (args[i] == "--geoid") {
            geoid = true;
        } else if (args[i] == "--geoid-folder" && i + 1 < args.size()) {
            setGeoidFolder(args[++i]);
        } else if (args[i] == "-h" || args[i] == "--help") {
            usage(std::cout);
            return 0;
        } else {
            // Options may stand anywhere, even after the numbers. Whatever is not an option lands
            // here, so a negative coordinate such as -12.5 needs no special treatment, and a
            // misspelt option is refused later as a kind or a number.
            positional.push_back(args[i]);
        }
    }
    if (positional.size() < 2) {
        usage(std::cerr);
        return 2;
    }
    Space from, to;
    std::string error;
    if (!parseSpace(positional[0], false, from, error) || !parseSpace(positional[1], true, to, error)) {
        std::cerr << "coordconvert: " << error << "\n";
        return 2;
    }

    // Starts as true, so an input without any points ends with exit code 0.
    bool allConverted = true;
    std::vector<double> numbers;
    // All the numbers on the command line form a single point: four of them are refused by
    // convert, not read as two points. Standard input is then left unread.
    if (positional.size() > 2) {
        const std::vector<std::string> fields(positional.begin() + 2, positional.end());
        if (!parseNumbers(fields, numbers)) {
            std::cerr << "coordconvert: not a number among the coordinates\n";
            return 2;
        }
        allConverted = convert(from, to, numbers, geoid);
    } else {
        std::string text;
        while (std::getline(std::cin, text)) {
            std::istringstream in(text);
            std::vector<std::string> fields;
            std::string field;
            while (in >> field)
                fields.push_back(field);
            // Blank lines and lines starting with '#' give no output. The empty test must come
            // first, as fields[0] does not exist on a blank line.
            if (fields.empty() || fields[0][0] == '#')
                continue;
            if (!parseNumbers(fields, numbers)) {
                std::cerr << "coordconvert: not a number in the line: " << text << "\n";
                std::cout << "*\n";
                allConverted = false;
                continue;
            }
            // convert stands on the left so that it runs for every line; with the operands
            // swapped, the first failure would skip all the points after it.
            allConverted = convert(from, to, numbers, geoid) && allConverted;
        }
    }
    return allConverted ? 0 : 1;
}
