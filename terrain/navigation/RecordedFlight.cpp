/*
 * Turns a recorded flight into the recorded-flight text and back. saveFlight first picks at most
 * one sample per frame time, then computes the stored angle and axis of the picked samples, and
 * only then writes, so a refusal leaves the stream untouched. loadFlight parses into a local
 * flight and swaps it in after the last line. Orientations pass through a frame tilted towards the
 * local vertical: orientationFields tilts and encodes, readOrientation decodes, and tiltBack
 * undoes the tilt. Both directions take the vertical from spherePosition and radialVector.
 */
#include "terrain/navigation/RecordedFlight.h"

#include "engine/geo/Datum.h"
#include "engine/geo/UTMInverseTable.h"
#include "foundation/Log.h"

#include <cmath>
#include <istream>
#include <limits>
#include <ostream>

namespace {

const double kFlightPi = 3.14159265358979323846;

// The frame tilts converge within a few steps except next to the south
// pole, where the tilt axis nearly vanishes; there they stop here.
constexpr int kMaxTiltSteps = 10000;

struct Quaternion {
    double w;
    Vector3d v;
};

Quaternion flightMultiply(const Quaternion& a, const Quaternion& b)
{
    return Quaternion { a.w * b.w - a.v.dot(b.v), b.v * a.w + a.v * b.w + a.v.cross(b.v) };
}

// q v q^-1 (q need not be of unit length).
Vector3d flightRotate(const Quaternion& q, const Vector3d& v)
{
    // q and its conjugate each bring in the length of q, so one division by the squared length
    // leaves a pure rotation. The tilt loops need this, since their axis is generally shorter than
    // 1. With w = 1 and v = (0, 0, 1), the vector (1, 0, 0) becomes (0, 2, 0) and then (0, 1, 0),
    // a turn of 90 degrees.
    const double norm = q.w * q.w + q.v.lengthSquared();
    const Quaternion conjugate { q.w, -q.v };
    const Quaternion r = flightMultiply(flightMultiply(q, Quaternion { 0.0, v }), conjugate);
    return r.v / norm;
}

double clampedAcos(double x)
{
    // Rounding can push a cosine just past 1 or -1, where acos has no value. A NaN fails both
    // comparisons and passes through; the tilt loops end on it.
    if (x > 1.0)
        x = 1.0;
    else if (x < -1.0)
        x = -1.0;
    return std::acos(x);
}

// Geodetic position on the sphere of the file, latitude and longitude in
// single precision as the file's conversions use them.
struct SpherePosition {
    float latitude = 0.0f;
    float longitude = 0.0f;
    double height = 0.0;
};

SpherePosition spherePosition(const Vector3d& position)
{
    double latitude = 0.0;
    double longitude = 0.0;
    double height = 0.0;
    Datum::defaultDatum().cartesianToGeodetic(position, latitude, longitude, height);
    return SpherePosition { static_cast<float>(latitude), static_cast<float>(longitude), height };
}

// The unit radial vector at the position, in single precision.
Vector3d radialVector(const SpherePosition& where)
{
    const Vector3f up = Datum::defaultDatum().upVector(where.latitude, where.longitude);
    Vector3d j(up.x, up.y, up.z);
    const double len = j.length();
    if (len > 2.220446e-16)
        j = j / len;
    return j;
}

using Matrix4 = double[4][4];

void matrixProduct(const Matrix4& a, const Matrix4& b, Matrix4& out)
{
    // out must not be the same array as a or b: its entries are stored while the inputs are still
    // being read.
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 4; ++j) {
            double sum = 0.0;
            for (int k = 0; k < 4; ++k)
                sum += a[i][k] * b[k][j];
            out[i][j] = sum;
        }
}

struct Orientation {
    double angle = 0.0; // degrees
    Vector3d axis;
};

// The angle and axis written for a sample's direction and up vector at a
// position whose radial vector is j.
Orientation orientationFields(Vector3d direction, Vector3d up, Vector3d j)
{
    // Tilt the camera frame until the vertical is within 0.1 rad of z.
    const Vector3d a(j.y, -j.x, 0.0);
    // a is j x z, so it has length sin(theta) and a step turns by less than theta unless theta is
    // 90 degrees. From 30 degrees the steps leave 14.7, 7.3 and then 3.7 degrees, which is under
    // 0.1 rad (5.7 degrees).
    double theta = clampedAcos(j.z);
    for (int step = 0; step < kMaxTiltSteps; ++step) {
        const Quaternion q { std::cos(theta / 2.0), a * std::sin(theta / 2.0) };
        direction = flightRotate(q, direction);
        up = flightRotate(q, up);
        j = flightRotate(q, j);
        theta = clampedAcos(j.z);
        // The test follows the turn, so at least one step is always taken. Written negated, it
        // also ends the loop when theta is not a number.
        if (!(std::fabs(theta) > 0.1))
            break;
    }

    const Vector3d d = direction;
    const Vector3d u = up;
    const Vector3d s = (-d).cross(u);
    const double c90 = std::cos(kFlightPi / 2.0);
    const double s90 = std::sin(kFlightPi / 2.0);
    const double cm90 = std::cos(-kFlightPi / 2.0);
    const double sm90 = std::sin(-kFlightPi / 2.0);
    const Matrix4 C = { { -d.x, -d.y, -d.z, 0 }, { u.x, u.y, u.z, 0 }, { s.x, s.y, s.z, 0 }, { 0, 0, 0, 1 } };
    const Matrix4 F = { { 1, 0, 0, 0 }, { 0, -1, 0, 0 }, { 0, 0, 1, 0 }, { 0, 0, 0, 1 } };
    const Matrix4 A = { { 1, 0, 0, 0 }, { 0, cm90, sm90, 0 }, { 0, -sm90, cm90, 0 }, { 0, 0, 0, 1 } };
    const Matrix4 B = { { c90, s90, 0, 0 }, { -s90, c90, 0, 0 }, { 0, 0, 1, 0 }, { 0, 0, 0, 1 } };
    Matrix4 fc;
    Matrix4 fca;
    Matrix4 M;
    // F negates the up row, and A and B together send a row (x, y, z) to (-z, x, -y), up to
    // rounding. The first row of M is therefore (d.z, -d.x, d.y), which gives yaw and the sine of
    // the pitch.
    matrixProduct(F, C, fc);
    matrixProduct(fc, A, fca);
    matrixProduct(fca, B, M);

    const double yaw = std::atan2(M[0][1], M[0][0]);
    const double pitch = std::atan2(-M[0][2], std::sqrt(M[1][2] * M[1][2] + M[2][2] * M[2][2]));
    const double roll = std::atan2(M[1][2], M[2][2]);
    const double cy = std::cos(yaw / 2.0), sy = std::sin(yaw / 2.0);
    const double cp = std::cos(pitch / 2.0), sp = std::sin(pitch / 2.0);
    const double cr = std::cos(roll / 2.0), sr = std::sin(roll / 2.0);
    const double w = cy * cp * cr + sy * sp * sr;
    const Vector3d qv(cy * cp * sr - sy * sp * cr, sy * cp * sr + cy * sp * cr, sy * cp * cr - cy * sp * sr);

    // w is the cosine of half the turn, so h doubles to the full angle, and dividing by sin(h)
    // gives the axis unit length.
    const double h = clampedAcos(w);
    const double sinH = std::sin(h);
    // No rotation has no axis: a zero axis reads back as no rotation.
    const Vector3d v = sinH != 0.0 ? qv / sinH : Vector3d();
    Orientation result;
    result.angle = 2.0 * h * 180.0 / kFlightPi;
    // The axis is turned a quarter about y, from (x, y, z) to (z, y, -x). In the tilted frame,
    // direction (-1, 0, 0) with up (0, 0, 1) has yaw 90 and no pitch or roll: w is 0.7071, the
    // axis (0, 0, 1) is stored as (1, 0, 0), and the angle is 90.
    result.axis = Vector3d(v.x * c90 + v.z * s90, v.y, -v.x * s90 + v.z * c90);
    return result;
}

// The direction and up vector of stored fields, in the tilted frame.
void readOrientation(double angleDegrees, const Vector3d& axis, Vector3d& direction, Vector3d& up)
{
    const double alpha = angleDegrees * kFlightPi / 180.0;
    const Quaternion q { std::cos(alpha / 2.0), axis * std::sin(alpha / 2.0) };
    const Vector3d d = flightRotate(q, Vector3d(0.0, 0.0, -1.0));
    const Vector3d u = flightRotate(q, Vector3d(0.0, 1.0, 0.0));
    const Vector3d s = (-d).cross(u);
    // -d, u and s serve as the x, y and z axes of the camera, split into heading, pitch and roll.
    // The added quarter turn swings the rebuilt frame 90 degrees about z: an angle of 90 about (1,
    // 0, 0) gives d = (0, 1, 0) and u = (0, 0, 1), then heading 0 and roll 90, and so direction
    // (-1, 0, 0) with up (0, 0, 1).
    const double heading = std::atan2(-d.y, -d.x) + kFlightPi / 2.0;
    const double pitch = std::atan2(d.z, std::sqrt(u.z * u.z + s.z * s.z));
    const double roll = std::atan2(u.z, s.z);
    const double ch = std::cos(heading), sh = std::sin(heading);
    const double cp = std::cos(pitch), sp = std::sin(pitch);
    const double cr = std::cos(roll), sr = std::sin(roll);
    // R = Rz(heading) Ry(pitch) Rx(roll) on column vectors.
    const double rz[3][3] = { { ch, -sh, 0 }, { sh, ch, 0 }, { 0, 0, 1 } };
    const double ry[3][3] = { { cp, 0, sp }, { 0, 1, 0 }, { -sp, 0, cp } };
    const double rx[3][3] = { { 1, 0, 0 }, { 0, cr, -sr }, { 0, sr, cr } };
    double zy[3][3];
    double R[3][3];
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j)
            zy[i][j] = rz[i][0] * ry[0][j] + rz[i][1] * ry[1][j] + rz[i][2] * ry[2][j];
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j)
            R[i][j] = zy[i][0] * rx[0][j] + zy[i][1] * rx[1][j] + zy[i][2] * rx[2][j];
    direction = -Vector3d(R[0][0], R[1][0], R[2][0]);
    up = Vector3d(R[0][1], R[1][1], R[2][1]);
}

// Turns the tilted frame back so that its z axis follows the vertical j.
void tiltBack(const Vector3d& j, Vector3d& direction, Vector3d& up)
{
    const Vector3d a(j.y, -j.x, 0.0);
    // k takes each turn that the camera vectors take, so its angle to j tells how much tilt is
    // still to undo. The negative angle reverses the turn of orientationFields about the same
    // axis.
    Vector3d k(0.0, 0.0, 1.0);
    double theta = clampedAcos(j.z);
    for (int step = 0; step < kMaxTiltSteps; ++step) {
        const Quaternion q { std::cos(-theta / 2.0), a * std::sin(-theta / 2.0) };
        direction = flightRotate(q, direction);
        up = flightRotate(q, up);
        k = flightRotate(q, k);
        theta = clampedAcos(k.dot(j));
        if (!(std::fabs(theta) > 0.1))
            break;
    }
}

bool isFiniteVector(const Vector3d& v)
{
    return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z);
}

// One output frame. sample points into the flight being saved, so the flight must not change while
// the list is in use. easting and northing are full UTM values; the offsets come off only when
// writing.
struct Selected {
    const FlightSample* sample;
    unsigned frame;
    double easting;
    double northing;
    double height;
};

bool utmOfSample(const FlightSample& sample, Selected& selected, int& zone)
{
    const SpherePosition where = spherePosition(sample.position);
    Vector2d utm;
    bool southern = false;
    if (!latLonToUtm(static_cast<double>(where.latitude), static_cast<double>(where.longitude), utm, zone, southern))
        return false;
    selected.easting = utm.x;
    selected.northing = utm.y;
    selected.height = where.height;
    return true;
}

// Reads single characters until c has been read; false at the end of input.
bool skipTo(std::istream& in, char c)
{
    char read = 0;
    // get does not skip blanks or line ends, so the search can run on into the next line. The
    // character found is consumed.
    while (in.get(read)) {
        if (read == c)
            return true;
    }
    return false;
}

} // namespace

bool saveFlight(const RecordedFlight& flight, std::ostream& out, float interval)
{
    const std::size_t n = flight.count();
    if (n == 0) {
        logging::warning(logging::Normal) << "saveFlight: the flight is empty; nothing is written";
        return false;
    }
    if (!(interval > 0.0f) || !std::isfinite(interval)) {
        logging::error() << "saveFlight: the frame interval " << interval << " is not above 0; nothing is written";
        return false;
    }

    const float half = interval / 2.0f;
    float target = 0.0f;
    unsigned frame = 0;
    float best = half;
    std::size_t bestIndex = n;
    double offsetX = std::numeric_limits<double>::infinity();
    double offsetY = std::numeric_limits<double>::infinity();
    int zone = 0;
    std::vector<Selected> selected;

    // Closes the current frame with its chosen sample. frame is captured by reference, so this has
    // to run before the frame number moves on.
    auto select = [&](std::size_t index) {
        Selected entry { &flight.at(index), frame, 0.0, 0.0, 0.0 };
        int sampleZone = 0;
        if (!utmOfSample(*entry.sample, entry, sampleZone))
            return false;
        offsetX = std::min(offsetX, entry.easting);
        offsetY = std::min(offsetY, entry.northing);
        zone = sampleZone;
        selected.push_back(entry);
        return true;
    };

    std::size_t k = 0;
    while (k + 1 < n) {
        const float t = flight.at(k).t;
        const float F = std::fabs(t - target);
        // The sample lies past the current window: the frame is closed and the target moves on,
        // while k stays so that the same sample is tried on the next frame. With an interval of 1
        // and samples at 0, 0.3, 0.9, 1.2, 3.1 and 4 s, frame 0 takes 0, frame 1 takes 0.9, frame
        // 2 stays empty and frame 3 takes 3.1.
        if (F > half && t > target) {
            if (bestIndex != n) {
                if (!select(bestIndex)) {
                    logging::error() << "saveFlight: sample " << bestIndex << " has no UTM position; nothing is written";
                    return false;
                }
                best = half;
                bestIndex = n;
            }
            const float next = target + interval;
            // At large times a float cannot hold the sum and the target stops growing, as with
            // 16777216 + 1. Without this check the loop would not end.
            if (!(next > target)) {
                logging::error() << "saveFlight: the sample time " << t
                                 << " s is beyond what the frame count can reach; nothing is written";
                return false;
            }
            target = next;
            ++frame;
        } else if (F > half) {
            // Before the current frame's window (times out of order): no
            // later frame can take it.
            ++k;
        } else {
            // Of two equally near samples the earlier one wins. A time that is not a number fails
            // each comparison, lands here and is skipped.
            if (F < best) {
                best = F;
                bestIndex = k;
            }
            ++k;
        }
    }
    if (!std::isfinite(offsetX) || !std::isfinite(offsetY)) {
        logging::error() << "saveFlight: the flight does not span a frame interval (" << n
                         << " samples); nothing is written";
        return false;
    }
    // The loop closes a frame only when a later sample passes its window, so the last frame with a
    // candidate is still open here.
    if (bestIndex != n) {
        Selected entry { &flight.at(bestIndex), frame, 0.0, 0.0, 0.0 };
        int sampleZone = 0;
        if (!utmOfSample(*entry.sample, entry, sampleZone)) {
            logging::error() << "saveFlight: sample " << bestIndex << " has no UTM position; nothing is written";
            return false;
        }
        selected.push_back(entry);
    }

    // The orientation fields first: a sample without a usable orientation
    // would give a file that cannot be read.
    std::vector<Orientation> orientations;
    for (const Selected& entry : selected) {
        const FlightSample& sample = *entry.sample;
        const Orientation o
            = orientationFields(sample.direction, sample.up, radialVector(spherePosition(sample.position)));
        if (!std::isfinite(o.angle) || !isFiniteVector(o.axis) || !std::isfinite(entry.height)) {
            logging::error() << "saveFlight: the sample at " << sample.t
                             << " s has no usable orientation or height; nothing is written";
            return false;
        }
        orientations.push_back(o);
    }

    const std::ios::fmtflags flags = out.flags();
    const std::streamsize precision = out.precision();
    // Without a floatfield flag, the precision counts significant digits rather than decimals. The
    // caller's settings are put back after the last line.
    out.unsetf(std::ios::floatfield);
    out.precision(12);
    out << selected.size() << std::endl;
    out << interval << std::endl;
    out << offsetX << std::endl;
    out << offsetY << std::endl;
    out << zone << std::endl;
    for (std::size_t i = 0; i < selected.size(); ++i) {
        const Selected& entry = selected[i];
        const Orientation& o = orientations[i];
        // loadFlight finds the fields by these separators, so the two must change together.
        out << o.angle << " ; " << o.axis.x << " ; " << o.axis.y << " ; " << o.axis.z << " ; "
            << "[" << entry.easting - offsetX << "," << entry.northing - offsetY << "," << entry.height << "]"
            << " ; " << entry.frame << std::endl;
    }
    out.flags(flags);
    out.precision(precision);
    return static_cast<bool>(out);
}

bool loadFlight(RecordedFlight& flight, std::istream& in, std::string* error)
{
    auto refuse = [&](const std::string& reason) {
        logging::error() << "loadFlight: the recorded flight is refused: " << reason;
        if (error)
            *error = reason;
        return false;
    };

    unsigned long count = 0;
    float interval = 0.0f;
    double offsetX = 0.0;
    double offsetY = 0.0;
    int zone = 0;
    if (!(in >> count >> interval >> offsetX >> offsetY >> zone))
        return refuse("the header cannot be read");
    if (!(interval > 0.0f) || !std::isfinite(interval))
        return refuse("the frame interval is not above 0");
    if (!std::isfinite(offsetX) || !std::isfinite(offsetY))
        return refuse("the offsets are not numbers");
    if (zone < 1 || zone > 60)
        return refuse("the UTM zone " + std::to_string(zone) + " is not one of 1 to 60");

    RecordedFlight loaded;
    // count is only a loop bound and reserves no memory, so a count that is too high ends in a
    // refusal at the first line that is not there.
    for (unsigned long line = 1; line <= count; ++line) {
        const std::string where = "line " + std::to_string(line) + " of " + std::to_string(count);
        double angle = 0.0;
        Vector3d axis;
        Vector3d utm;
        unsigned long index = 0;
        if (!(in >> angle) || !skipTo(in, ';') || !(in >> axis.x) || !skipTo(in, ';') || !(in >> axis.y)
            || !skipTo(in, ';') || !(in >> axis.z))
            return refuse(where + ": the orientation cannot be read");
        if (!skipTo(in, ';') || !skipTo(in, '[') || !(in >> utm.x) || !skipTo(in, ',') || !(in >> utm.y)
            || !skipTo(in, ',') || !(in >> utm.z) || !skipTo(in, ']'))
            return refuse(where + ": the position cannot be read");
        if (!skipTo(in, ';') || !(in >> index))
            return refuse(where + ": the frame index cannot be read");

        auto sample = std::make_unique<FlightSample>();
        readOrientation(angle, axis, sample->direction, sample->up);
        // The position has to be known before tiltBack, because the local vertical is derived from
        // it. Until then direction and up are in the tilted frame.
        if (!utmToCartesian(utm.x + offsetX, utm.y + offsetY, utm.z, zone, false, sample->position)
            || !std::isfinite(sample->position.x) || !std::isfinite(sample->position.y)
            || !std::isfinite(sample->position.z))
            return refuse(where + ": the position has no place on the earth");
        tiltBack(radialVector(spherePosition(sample->position)), sample->direction, sample->up);
        // Numbers that parse can still fail here: an axis whose squares overflow can end as
        // infinity over infinity.
        if (!isFiniteVector(sample->direction) || !isFiniteVector(sample->up))
            return refuse(where + ": the orientation is not a rotation");
        // The time comes from the frame index, so gaps between written frames survive: index 3 at
        // an interval of 0.5 gives 1.5 s.
        sample->t = interval * static_cast<float>(index);
        loaded.append(std::move(sample));
    }
    flight.swap(loaded);
    return true;
}
