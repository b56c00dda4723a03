/*
 * Loads one height raster, from an Isofield file or through GDAL, into 16-bit samples and
 * interpolates heights from them. Both readers leave the same state behind: the samples, a scale
 * and offset that turn a sample into a height, an optional no-data sample, and a transform with a
 * matrix that leads from a geodetic position to a pixel. A query projects the position, finds its
 * pixel and blends the samples around it. load() clears the old state first, and a reader that
 * fails clears what it had filled in, so a failed load leaves an empty surface.
 */
#include "engine/heights/InterpolatingSurface.h"
#include "foundation/FilePtr.h"

#include "engine/geo/CoordinateTransform.h"
#include "engine/geo/CoordinateTransformFactory.h"
#include "engine/geo/GDALRasterHelpers.h"
#include "engine/heights/IsofieldFormat.h"
#include "engine/geo/trProjection.h"
#include "foundation/Log.h"
#include "foundation/PerformanceCounter.h"
#include "terrain-support/LosslessJpegDecoder.h"
#include "terrain-support/SampleWordTransform.h"

#include <gdal_priv.h>
#include <ogr_spatialref.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <iterator>
#include <limits>
#include <mutex>
#include <new>

namespace {

// GDAL rasters may claim any size; more samples than this (2 GiB of
// heights) are refused before anything is allocated.
constexpr std::uint64_t kMaxGDALSamples = std::uint64_t(1) << 30;
// A lossless JPEG stream spends at least one bit on every sample.
constexpr std::uint64_t kMaxSamplesPerJpegByte = 8;

// A value truncated toward zero, as the low 16 bits of its two's
// complement; values that are not finite give 0.
std::uint16_t sampleBits(double value)
{
    if (!std::isfinite(value))
        return 0;
    // Converting a double beyond the 64-bit range is undefined, hence the clamp. A value of -3.7
    // becomes -3, whose low 16 bits are 65533.
    const double limit = 4611686018427387904.0; // 2^62
    value = std::trunc(std::clamp(value, -limit, limit));
    return static_cast<std::uint16_t>(static_cast<std::uint64_t>(static_cast<std::int64_t>(value)) & 0xFFFFu);
}

// Catmull-Rom through p1 and p2 at t.
float hermite(float p0, float p1, float p2, float p3, float t)
{
    // Each tangent is half the difference of the point's two neighbours, so adjoining pieces meet
    // with the same slope. The result is p1 at t = 0 and p2 at t = 1; points 0, 10, 20, 30 at t =
    // 0.5 give 15.
    const float m1 = (p2 - p0) / 2.0f;
    const float m2 = (p3 - p1) / 2.0f;
    const float t2 = t * t;
    const float t3 = t2 * t;
    return p1 * (2.0f * t3 - 3.0f * t2 + 1.0f) + m1 * (t3 - 2.0f * t2 + t) + p2 * (-2.0f * t3 + 3.0f * t2)
        + m2 * (t3 - t2);
}

// floor and ceil of a value within the int range, without a libm call.
int floorToInt(float value)
{
    // The cast rounds toward zero, which is one too high for negative fractions: -0.25 becomes 0,
    // is found larger than the value and is corrected to -1.
    const int truncated = static_cast<int>(value);
    return static_cast<float>(truncated) > value ? truncated - 1 : truncated;
}

int ceilToInt(float value)
{
    // A whole value is its own ceiling: 3.0 gives 3, not 4. The bilinear window relies on this.
    const int floor = floorToInt(value);
    return static_cast<float>(floor) < value ? floor + 1 : floor;
}

// Geodetic WGS84 positions into any coordinate system GDAL knows, with the
// datum shift GDAL's warper applies: for rasters whose projection the
// stored descriptors cannot express (oblique Mercator, Lambert, Albers ...)
// or whose datum is not WGS84's. One OGR transformation serves every
// thread in turn.
class SpatialReferenceTransform : public CoordinateTransform {
public:
    explicit SpatialReferenceTransform(const OGRSpatialReference& target)
        : CoordinateTransform(trProjection())
    {
        OGRSpatialReference wgs84;
        wgs84.SetWellKnownGeogCS("WGS84");
        // Both systems are set to take longitude or easting first, the order in which
        // geodeticToProjected fills x and y. Without this, a system defined with latitude first
        // would swap them.
        wgs84.SetAxisMappingStrategy(OAMS_TRADITIONAL_GIS_ORDER);
        OGRSpatialReference to(target);
        to.SetAxisMappingStrategy(OAMS_TRADITIONAL_GIS_ORDER);
        // GDAL returns null when it knows no conversion; isValid() reports that, and placeBy tests
        // it before it keeps the transform.
        m_forward.reset(OGRCreateCoordinateTransformation(&wgs84, &to));
    }
    bool isValid() const override { return m_forward != nullptr; }
    bool geodeticToProjected(const GeodCoordd& geodetic, Vector2d& out) const override
    {
        if (!m_forward)
            return false;
        double x = geodetic.lon, y = geodetic.lat;
        // A transformation object must not be used by two threads at once, so the lock is held for
        // the call; out is written only when the result is finite.
        std::lock_guard<std::mutex> lock(m_mutex);
        if (!m_forward->Transform(1, &x, &y) || !std::isfinite(x) || !std::isfinite(y))
            return false;
        out = Vector2d(x, y);
        return true;
    }
    bool geodeticToProjected(const GeodCoordf& geodetic, Vector2f& out) const override
    {
        // The float version converts in double and narrows only the result, so both versions agree
        // up to float rounding.
        Vector2d projected;
        if (!geodeticToProjected(GeodCoordd(geodetic.lat, geodetic.lon), projected))
            return false;
        out = Vector2f(static_cast<float>(projected.x), static_cast<float>(projected.y));
        return true;
    }

private:
    std::unique_ptr<OGRCoordinateTransformation> m_forward;
    mutable std::mutex m_mutex;
};

// Whether the reference lies on WGS84's ellipsoid (or GRS80's, which
// differs by less than a millimetre) without a datum shift of its own:
// then the descriptors' transforms, which take every system as WGS84,
// place it right.
bool onWgs84(const OGRSpatialReference& reference)
{
    OGRErr err = OGRERR_NONE;
    // The radius may differ by a millimetre and the inverse flattening by 0.00001. GRS80 has
    // 298.257222101, about 0.0000015 away, and passes.
    const double a = reference.GetSemiMajor(&err);
    if (err != OGRERR_NONE || std::fabs(a - 6378137.0) > 1e-3)
        return false;
    const double inverseFlattening = reference.GetInvFlattening(&err);
    if (err != OGRERR_NONE || std::fabs(inverseFlattening - 298.257223563) > 1e-5)
        return false;
    // Seven zeros count as no shift, and so does a reference that carries no shift parameters.
    double shift[7] = {};
    if (reference.GetTOWGS84(shift, 7) == OGRERR_NONE)
        for (double v : shift)
            if (v != 0.0)
                return false;
    return true;
}

// Whether a stored descriptor's kind describes the system (geographic,
// UTM, transverse Mercator).
bool describedByKind(const OGRSpatialReference& reference)
{
    if (reference.IsGeographic())
        return true;
    // GetUTMZone answers 0 for a system that is not UTM. The hemisphere is not used here, but the
    // call needs somewhere to put it.
    int north = 0;
    if (reference.GetUTMZone(&north) != 0)
        return true;
    const char* name = reference.GetAttrValue("PROJECTION");
    return name && std::strcmp(name, "Transverse_Mercator") == 0;
}

perf::TypedPerformanceCounter<unsigned int>* transformCounter()
{
    // The counter is looked up on the first call only; later calls reuse the static pointer.
    static auto* counter = perf::getTypedCounter("Rendering/transforms", 0u, 0x17, "transforms", 0,
        "InterpolatingSurface.cpp(" + std::to_string(__LINE__) + "): InterpolatingSurface::to_map_coordinates");
    return counter;
}

} // namespace

InterpolatingSurface::InterpolatingSurface() = default;

InterpolatingSurface::~InterpolatingSurface() = default;

void InterpolatingSurface::clear()
{
    m_loaded = false;
    // Swapping with an empty vector gives the memory back, whereas clear() on the vector would
    // keep its capacity.
    std::vector<std::uint16_t>().swap(m_samples);
    m_transform.reset();
    m_width = 0;
    m_height = 0;
    m_scale = 1.0;
    m_offset = 0.0;
    m_hasNoData = false;
    m_noDataSample = 0;
    m_noDataHeight = 0.0;
    m_geographic = false;
    m_placed = false;
    m_pixelToMap = Matrix3x3T<float>::identity();
    m_mapToPixel = Matrix3x3T<float>::identity();
}

// Answers false so that a reader can write "return fail()" and leave nothing half loaded behind.
bool InterpolatingSurface::fail()
{
    clear();
    return false;
}

bool InterpolatingSurface::load(const std::string& file, bool isofield)
{
    clear();
    // m_loaded turns true only after a reader has finished, and to_map_coordinates refuses every
    // position until then.
    m_loaded = isofield ? readIsofield(file) : readGDAL(file);
    return m_loaded;
}

float InterpolatingSurface::resolution() const
{
    // Without a raster the answer is infinity, coarser than any real one. Otherwise it is the
    // width of a pixel in map units, which are degrees for a geographic raster.
    if (!m_loaded)
        return std::numeric_limits<float>::infinity();
    return std::fabs(m_pixelToMap(0, 0));
}

void InterpolatingSurface::setGeoTransform(const double gt[6])
{
    // The six numbers come in GDAL's order: 0 and 3 are the map position of the raster's corner, 1
    // and 4 the step per column, 2 and 5 the step per row. With { 10, 0.5, 0, 50, 0, -0.5 },
    // column 4 and row 2 lie at x = 12, y = 49. Queries need the opposite direction, so the
    // inverse is kept as well.
    m_pixelToMap = Matrix3x3T<float>::identity();
    m_pixelToMap(0, 0) = static_cast<float>(gt[1]);
    m_pixelToMap(0, 1) = static_cast<float>(gt[2]);
    m_pixelToMap(0, 2) = static_cast<float>(gt[0]);
    m_pixelToMap(1, 0) = static_cast<float>(gt[4]);
    m_pixelToMap(1, 1) = static_cast<float>(gt[5]);
    m_pixelToMap(1, 2) = static_cast<float>(gt[3]);
    m_mapToPixel = m_pixelToMap.inverse();
}

bool InterpolatingSurface::to_map_coordinates(const GeodCoordf& position, float& px, float& py) const
{
    if (auto* counter = transformCounter())
        counter->increment();
    if (!m_loaded || !m_transform)
        return false;
    Vector2d map;
    // The projection is done in double, and the result is narrowed only for the float matrix.
    if (!m_transform->geodeticToProjected(GeodCoordd(position.lat, position.lon), map))
        return false;
    Vector3f pixel = m_mapToPixel * Vector3f(static_cast<float>(map.x), static_cast<float>(map.y), 1.0f);
    // A geographic raster may run past the antimeridian (longitudes beyond
    // 180 degrees, or below -180): a longitude a turn away that lands on the
    // raster is the same place.
    if (m_geographic && (pixel.x < 0.0f || pixel.x > static_cast<float>(m_width))) {
        // Take a raster from 170 to 190 degrees with ten columns per degree. Longitude -175 falls
        // on column -3450; one turn further it is 185 and falls on column 150. If neither turn
        // lands on the raster, the first pixel stands and lies outside.
        for (const double turn : { 360.0, -360.0 }) {
            const Vector3f other
                = m_mapToPixel * Vector3f(static_cast<float>(map.x + turn), static_cast<float>(map.y), 1.0f);
            if (other.x >= 0.0f && other.x <= static_cast<float>(m_width)) {
                pixel = other;
                break;
            }
        }
    }
    // The matrix counts from the corner of the first pixel, while a sample stands for the pixel's
    // centre. After the shift a whole number means exactly on a sample: the first centre, at 0.5,
    // becomes 0.
    px = pixel.x - 0.5f;
    py = pixel.y - 0.5f;
    return std::isfinite(px) && std::isfinite(py);
}

std::uint16_t InterpolatingSurface::rawSample(int ix, int iy) const
{
    if (m_samples.empty() || m_width <= 0 || m_height <= 0)
        return 0;
    // Indices outside the raster read the nearest edge sample, so windows at the border need no
    // special case.
    ix = std::clamp(ix, 0, m_width - 1);
    iy = std::clamp(iy, 0, m_height - 1);
    return m_samples[static_cast<std::size_t>(ix) + static_cast<std::size_t>(m_width) * static_cast<std::size_t>(iy)];
}

float InterpolatingSurface::sample(int ix, int iy) const
{
    if (m_samples.empty() || m_width <= 0 || m_height <= 0)
        return 0.0f;
    // A raw sample of 1200 with scale 0.5 and offset -100 is a height of 500.
    return static_cast<float>(rawSample(ix, iy) * m_scale + m_offset);
}

bool InterpolatingSurface::isNoDataAt(int ix, int iy) const
{
    return m_hasNoData && rawSample(ix, iy) == m_noDataSample;
}

bool InterpolatingSurface::nearestIsNoData(float px, float py) const
{
    if (!m_hasNoData)
        return false;
    // The clamp comes first because converting a float beyond the int range is undefined. Adding
    // 0.5 before the floor picks the nearest sample: 2.4 gives 2 and 2.5 gives 3.
    px = std::clamp(px, -1.0f, static_cast<float>(m_width));
    py = std::clamp(py, -1.0f, static_cast<float>(m_height));
    return isNoDataAt(floorToInt(px + 0.5f), floorToInt(py + 0.5f));
}

bool InterpolatingSurface::contains(const GeodCoordf& position) const
{
    if (m_samples.empty() || m_width == 0 || m_height == 0)
        return false;
    float px = 0.0f, py = 0.0f;
    if (!to_map_coordinates(position, px, py))
        return false;
    // The limits are the centres of the outer samples, so the outer half pixel of the raster does
    // not count as covered. A width of 5 accepts px from 0 to 4. A NaN has already been refused by
    // to_map_coordinates.
    return px >= 0.0f && px <= static_cast<float>(m_width - 1) && py >= 0.0f && py <= static_cast<float>(m_height - 1)
        && !nearestIsNoData(px, py);
}

bool InterpolatingSurface::getHeight(const GeodCoordf& position, int mode, float& height) const
{
    float px = 0.0f, py = 0.0f;
    // A position that has no pixel is answered with height 0 and true, not as a failure;
    // contains() is the test for coverage.
    if (m_samples.empty() || !to_map_coordinates(position, px, py)) {
        height = 0.0f;
        return true;
    }
    return interpolate(px, py, mode, height);
}

// Works on pixel coordinates as to_map_coordinates gives them and expects loaded samples, which
// getHeight checks before it calls. False means that the mode is unknown or that there is no
// height here.
bool InterpolatingSurface::interpolate(float px, float py, int mode, float& height) const
{
    if (mode != Bilinear && mode != Bicubic && mode != (NoDataMiss | Bilinear) && mode != (NoDataMiss | Bicubic))
        return false;
    // There are two ways to treat no-data. With NoDataMiss, one such sample anywhere in the window
    // makes the query fail; without it, only a no-data sample nearest the position does, and
    // others are left out of the blend.
    const bool noDataTest = (mode & NoDataMiss) && m_hasNoData;
    // Beyond one pixel outside the raster every window holds edge samples
    // only; clamping there keeps the integer conversions in range.
    px = std::clamp(px, -1.0f, static_cast<float>(m_width));
    py = std::clamp(py, -1.0f, static_cast<float>(m_height));

    // Where the sample nearest the position has no height, neither has the
    // position (as GDAL's warper decides).
    if (!(mode & NoDataMiss) && nearestIsNoData(px, py))
        return false;

    // Sample heights at clamped indices, computed as sample() does.
    const std::uint16_t* samples = m_samples.data();
    const std::size_t width = static_cast<std::size_t>(m_width);
    auto column = [this](int x) { return static_cast<std::size_t>(std::clamp(x, 0, m_width - 1)); };
    auto rowStart = [this, width](int y) { return static_cast<std::size_t>(std::clamp(y, 0, m_height - 1)) * width; };
    // The window of heights at the columns xs and rows ys, row by row, and
    // whether each sample has one; false when a no-data sample lies in it.
    auto window = [&](const auto& xs, const auto& ys, auto& heights, auto& valid) {
        // The loop does not stop at the first no-data sample, because the weighted blend needs the
        // valid flags of the whole window.
        bool whole = true;
        for (std::size_t j = 0; j < std::size(ys); ++j) {
            const std::size_t start = rowStart(ys[j]);
            for (std::size_t i = 0; i < std::size(xs); ++i) {
                const std::uint16_t raw = samples[start + column(xs[i])];
                valid[j][i] = !(m_hasNoData && raw == m_noDataSample);
                whole = whole && valid[j][i];
                heights[j][i] = static_cast<float>(raw * m_scale + m_offset);
            }
        }
        return whole;
    };

    const int x0 = floorToInt(px), y0 = floorToInt(py);
    // Both fractions lie from 0 up to, but not including, 1, also for negative positions, because
    // the floor rounds down: -0.25 gives x0 = -1 and fx = 0.75.
    const float fx = px - static_cast<float>(x0), fy = py - static_cast<float>(y0);
    // Bilinear over the samples with a height only, their weights made whole.
    auto bilinear = [&](float& result) {
        // The ceiling is used instead of x0 + 1 so that a position exactly on a column reads that
        // column twice. At px = 3 the columns are 3 and 3, and a no-data sample in column 4 does
        // no harm.
        const int xs[2] = { x0, ceilToInt(px) }, ys[2] = { y0, ceilToInt(py) };
        float h[2][2];
        bool valid[2][2];
        if (window(xs, ys, h, valid)) {
            // The first index is the row. Heights 100 and 110 above 120 and 130, with fx = 0.25
            // and fy = 0.5, give 102.5 and 122.5 for the rows and 112.5 in the end.
            result = (h[0][1] * fx + h[0][0] * (1.0f - fx)) * (1.0f - fy) + (h[1][1] * fx + h[1][0] * (1.0f - fx)) * fy;
            return true;
        }
        if (noDataTest)
            return false;
        const float weights[2][2] = { { (1.0f - fx) * (1.0f - fy), fx * (1.0f - fy) }, { (1.0f - fx) * fy, fx * fy } };
        // Dividing by the sum of the weights used keeps a missing sample from pulling the height
        // toward 0. In the example above without the 110, the sum is 98.75 and the weights add up
        // to 0.875, giving about 112.86.
        double sum = 0.0, total = 0.0;
        for (int j = 0; j < 2; ++j)
            for (int i = 0; i < 2; ++i)
                if (valid[j][i]) {
                    sum += double(weights[j][i]) * h[j][i];
                    total += weights[j][i];
                }
        // The valid samples can all have weight 0, and then there is nothing to divide by.
        if (!(total > 0.0))
            return false;
        result = static_cast<float>(sum / total);
        return true;
    };

    if ((mode & 0xFF) == Bilinear)
        return bilinear(height);

    // The position lies between the second and third column and row, the two points a Catmull-Rom
    // curve passes through; the outer ones only shape the slopes.
    const int xs[4] = { x0 - 1, x0, x0 + 1, x0 + 2 }, ys[4] = { y0 - 1, y0, y0 + 1, y0 + 2 };
    float p[4][4];
    bool valid[4][4];
    if (!window(xs, ys, p, valid)) {
        // A curve through no-data heights would swing wildly: the valid
        // samples nearest the position answer instead.
        if (noDataTest)
            return false;
        return bilinear(height);
    }
    // The surface is built from curves: one along each of the four rows at fx, then one through
    // their four results at fy.
    float rows[4];
    for (int j = 0; j < 4; ++j)
        rows[j] = hermite(p[j][0], p[j][1], p[j][2], p[j][3], fx);
    height = hermite(rows[0], rows[1], rows[2], rows[3], fy);
    return true;
}

// Chooses how positions reach the raster's map system: by a stored descriptor if it describes the
// system exactly, otherwise through GDAL, otherwise not at all. In the last case the raster still
// loads, but m_placed stays false.
void InterpolatingSurface::placeBy(const std::string& wkt, const std::string& file)
{
    OGRSpatialReference reference;
    bool imported = false;
    {
        // Text that GDAL cannot read is dealt with below, so GDAL's own message is silenced for
        // the import. The handler must be popped again, or later GDAL errors would be lost too.
        CPLPushErrorHandler(CPLQuietErrorHandler);
        imported = !wkt.empty() && reference.importFromWkt(wkt.c_str()) == OGRERR_NONE;
        CPLPopErrorHandler();
    }
    trProjection projection;
    projection.clear();
    m_placed = false;
    // fromSpatialReference comes last because it fills the projection, which is wanted only when
    // the datum and the kind fit.
    if (imported && onWgs84(reference) && describedByKind(reference) && projection.fromSpatialReference(reference)) {
        m_transform = CoordinateTransformFactory().create(projection);
        m_geographic = projection.kind == trProjection::Geographic;
        m_placed = true;
    } else if (imported) {
        // Any other system GDAL knows: through GDAL, as it warps.
        auto transform = std::make_unique<SpatialReferenceTransform>(reference);
        // The new transform is moved into place only when it is valid; otherwise the branch below
        // installs one that answers no position.
        m_placed = transform->isValid();
        m_geographic = m_placed && reference.IsGeographic();
        if (m_placed)
            m_transform = std::move(transform);
    }
    if (!m_placed) {
        // Kind None converts nothing: the raster answers no position.
        projection.clear();
        m_transform = CoordinateTransformFactory().create(projection);
        logging::error() << file << " - its coordinate system cannot be read: no position finds its heights";
    }
}

bool InterpolatingSurface::readIsofield(const std::string& file)
{
    // The two faults of the samples' part, said alike wherever they show.
    auto unreadable = [&] {
        logging::error() << "Could not read IsoField from" << file;
        return fail();
    };
    auto noMemory = [&] {
        logging::error() << file << " - Could not allocate height buffer.";
        return fail();
    };
    FilePtr stream = openFile(file, "rb");
    if (!stream) {
        logging::warning(logging::Normal) << "Could not open Isofield " << file;
        return fail();
    }
    std::uint8_t headerBytes[IsofieldHeader::kSize];
    if (std::fread(headerBytes, 1, sizeof headerBytes, stream.get()) != sizeof headerBytes) {
        logging::error() << "Could not read Isofield header from " << file;
        return fail();
    }
    IsofieldHeader header;
    if (!header.parse(headerBytes)) {
        logging::error() << "Invalid Isofield header in " << file;
        return fail();
    }

    placeBy(header.projection, file);
    setGeoTransform(header.geoTransform);
    m_scale = header.scale;
    // The header stores the offset to be subtracted, while the rest of the class adds it. With
    // scale 1 and a header offset of 500, a raw sample of 1500 is a height of 1000.
    m_offset = -header.offset;
    m_hasNoData = header.hasNoData;
    m_noDataSample = header.noDataSample;
    m_noDataHeight = header.hasNoData ? header.noDataSample * m_scale + m_offset : 0.0;
    m_width = header.width;
    m_height = header.height;

    if (header.storage == 'P') {
        logging::error() << "requested Format (PNG) not yet supported for IsoField " << file;
        return fail();
    }
    if (header.storage != 's' && header.storage != 'J') {
        logging::error() << "Unknown Format : iso" << header.storage << " of IsoField " << file;
        return fail();
    }
    // Negative sizes must be caught before the casts below, which would turn them into huge
    // unsigned numbers.
    if (m_width < 0 || m_height < 0)
        return noMemory();
    // The product needs 64 bits: 70000 x 70000 samples are 4.9 billion, more than 32 bits can
    // hold.
    const std::uint64_t count = std::uint64_t(m_width) * std::uint64_t(m_height);

    // The bytes after the header.
    if (std::fseek(stream.get(), 0, SEEK_END) != 0)
        return unreadable();
    // The position at the end of the file gives its size. The stream then goes back to just behind
    // the header, where the samples begin.
    const long end = std::ftell(stream.get());
    if (end < 0 || std::fseek(stream.get(), static_cast<long>(IsofieldHeader::kSize), SEEK_SET) != 0)
        return unreadable();
    const std::uint64_t rest = static_cast<std::uint64_t>(end) - IsofieldHeader::kSize;

    if (header.storage == 's') {
        // The size is compared with the bytes really present before memory is requested, so a
        // damaged header cannot cause a huge allocation. Surplus bytes at the end are ignored.
        if (count * 2 > rest)
            return unreadable();
        try {
            m_samples.resize(count);
        } catch (const std::bad_alloc&) {
            return noMemory();
        }
        // A raster without samples counts as loaded; its queries then find m_samples empty.
        if (count && std::fread(m_samples.data(), 2, count, stream.get()) != count)
            return unreadable();
        // The transform works in place and has to run before any sample is interpreted. For
        // storage 'J' it is applied to the compressed bytes instead, before they are decoded.
        sample_word_transform(m_samples.data(), m_samples.size());
        return true;
    }

    // 'J': a lossless JPEG stream of the samples.
    if (count > rest * kMaxSamplesPerJpegByte) {
        logging::error() << file << " - the lossless JPEG stream of " << rest << " bytes cannot hold " << m_width
                         << " x " << m_height << " samples";
        return fail();
    }
    std::vector<std::uint8_t> compressed;
    try {
        // The compressed stream and the decoded samples exist side by side until decoding ends, so
        // both allocations share one handler.
        compressed.resize(rest);
        m_samples.resize(count);
    } catch (const std::bad_alloc&) {
        return noMemory();
    }
    if (rest && std::fread(compressed.data(), 1, rest, stream.get()) != rest)
        return unreadable();
    sample_word_transform(compressed.data(), compressed.size());
    // The decoder writes signed 16-bit values straight into the unsigned sample buffer, which is
    // allowed for types that differ only in sign, and it is given the buffer's size in samples.
    const LosslessJpegResult result = decodeLosslessJpeg(
        compressed.data(), compressed.size(), reinterpret_cast<std::int16_t*>(m_samples.data()), m_samples.size());
    if (!result) {
        logging::error() << "Could not decode IsoField " << file << ": " << result.error;
        return fail();
    }
    // A stream with fewer samples would leave zeros at the end of the buffer, and these would read
    // as real heights.
    if (result.samples != count) {
        logging::error() << "Could not decode IsoField " << file << ": the stream holds " << result.width << " x "
                         << result.height << " samples, the header " << m_width << " x " << m_height;
        return fail();
    }
    return true;
}

bool InterpolatingSurface::readGDAL(const std::string& file)
{
    std::shared_ptr<GDALDataset> dataset = openGDALDataset(file, true, false);
    if (!dataset) {
        logging::error() << "Could not open Isofield " << file;
        return fail();
    }
    double geoTransform[6];
    if (dataset->GetGeoTransform(geoTransform) != CE_None) {
        logging::error() << file << " - Could not get GeoTransform.";
        return fail();
    }
    const char* wkt = dataset->GetProjectionRef();
    placeBy(wkt ? std::string(wkt) : std::string(), file);
    setGeoTransform(geoTransform);

    GDALRasterBand* band = dataset->GetRasterCount() >= 1 ? dataset->GetRasterBand(1) : nullptr;
    if (!band) {
        logging::error() << file << " - Could not fetch first rasterband.";
        return fail();
    }
    m_scale = band->GetScale();
    // GDAL's values are raw * scale + offset.
    m_offset = band->GetOffset();
    int noDataFound = 0;
    // The no-data value is given in the band's raw units, before scale and offset, and is
    // therefore compared with raw values below.
    const double noData = band->GetNoDataValue(&noDataFound);
    m_hasNoData = noDataFound != 0;
    m_width = band->GetXSize();
    m_height = band->GetYSize();
    // Negative sizes count as 0, and the limit is tested before any memory is requested.
    const std::uint64_t count = std::uint64_t(std::max(m_width, 0)) * std::uint64_t(std::max(m_height, 0));
    if (count > kMaxGDALSamples) {
        logging::error() << file << " - Could not allocate height buffer.";
        return fail();
    }
    try {
        m_samples.resize(count);
    } catch (const std::bad_alloc&) {
        logging::error() << file << " - Could not allocate height buffer.";
        return fail();
    }

    const GDALDataType type = band->GetRasterDataType();
    // Samples are stored as unsigned 16-bit numbers. Types that fit are read directly; the others
    // are remapped, which means their range is spread over the samples and scale and offset are
    // adjusted to undo it.
    bool remap = false, reserveTop = false;
    double minimum = 0.0, maximum = 0.0;
    switch (type) {
    case GDT_Byte:
    case GDT_UInt16:
        break;
    case GDT_Int16:
        // The full range of the type spans exactly 65535 steps, so each step is 1 and nothing is
        // lost: -32768 becomes 0 and 32767 becomes 65535.
        remap = true;
        minimum = -32768.0;
        maximum = 32767.0;
        break;
    case GDT_UInt32:
    case GDT_Int32:
    case GDT_Float32: {
        int minimumFound = 0, maximumFound = 0;
        // The band's own minimum and maximum are used when it supplies both as finite numbers.
        // Otherwise the raster is scanned in full, since FALSE asks for exact values, not an
        // estimate.
        minimum = band->GetMinimum(&minimumFound);
        maximum = band->GetMaximum(&maximumFound);
        if (!minimumFound || !maximumFound || !std::isfinite(minimum) || !std::isfinite(maximum)) {
            double range[2] = { 0.0, 0.0 };
            if (band->ComputeRasterMinMax(FALSE, range) != CE_None) {
                // Only no-data samples: nothing to span.
                range[0] = range[1] = 0.0;
            }
            minimum = range[0];
            maximum = range[1];
        }
        // No-data is no height: it does not widen the range (which would
        // coarsen every step). Read directly, a no-data value must be a
        // sample of its own; remapped, it takes the top sample, 65535, and
        // the heights the 65535 below.
        const bool noDataIsSample
            = !m_hasNoData || (noData >= 0.0 && noData <= 65535.0 && noData == std::trunc(noData));
        // Heights from 0 to 3000 without no-data are read directly. Heights from -20 to 3000 are
        // remapped, and so are heights from 0 to 3000 with a no-data value of -9999, because -9999
        // is not a possible sample.
        remap = !(minimum >= 0.0 && maximum <= 65535.0 && noDataIsSample);
        reserveTop = remap && m_hasNoData;
        break;
    }
    default:
        logging::error() << "Unsupported GDALRasterBandType: " << static_cast<int>(type);
        return fail();
    }

    std::uint16_t noDataSample = 0;
    if (!remap) {
        if (count
            && band->RasterIO(
                   GF_Read, 0, 0, m_width, m_height, m_samples.data(), m_width, m_height, GDT_UInt16, 0, 0, nullptr)
                != CE_None) {
            logging::error() << file << " - RasterIO failed.";
            return fail();
        }
        // The no-data value goes through the same 16-bit form as the samples; it matters only when
        // m_hasNoData is set.
        noDataSample = sampleBits(noData);
    } else {
        std::vector<float> values;
        try {
            values.resize(count);
        } catch (const std::bad_alloc&) {
            logging::error() << "Could not allocate temporary buffer for height remapping: " << static_cast<int>(type);
            return fail();
        }
        if (count
            && band->RasterIO(
                   GF_Read, 0, 0, m_width, m_height, values.data(), m_width, m_height, GDT_Float32, 0, 0, nullptr)
                != CE_None) {
            logging::error() << "Could not read temporary buffer for height remapping: " << static_cast<int>(type);
            return fail();
        }
        // A constant raster has no range to spread over the samples: every
        // sample is then 0 and the offset alone gives its height.
        const double range = maximum - minimum;
        // With the top sample reserved, heights use 0 to 65534 and can never be mistaken for
        // no-data.
        const double steps = reserveTop ? 65534.0 : 65535.0;
        // Heights from -100 to 6453.4 span 6553.4, so 65534 steps give v = 10. A height of 23.45
        // lies 123.45 above the minimum and becomes sample 1234, which reads back as 23.4.
        const double v = range > 0.0 && std::isfinite(range) ? steps / range : 1.0;
        if (reserveTop) {
            // The values were read as floats, so the no-data value is narrowed the same way before
            // the comparison; 0.1 as a double does not equal 0.1 as a float.
            const float noDataValue = static_cast<float>(noData);
            noDataSample = 65535;
            for (std::size_t i = 0; i < values.size(); ++i) {
                const float f = values[i];
                // NaN counts as no-data as well. The clamp holds a value slightly outside the
                // stated range at the nearest end, so that it does not reach the reserved sample.
                m_samples[i] = f == noDataValue || std::isnan(f)
                    ? noDataSample
                    : static_cast<std::uint16_t>(std::clamp((static_cast<double>(f) - minimum) * v, 0.0, steps));
            }
        } else {
            for (std::size_t i = 0; i < values.size(); ++i)
                m_samples[i] = sampleBits((static_cast<double>(values[i]) - minimum) * v);
            // The no-data value is mapped like the samples so that it still matches them: in a
            // signed 16-bit raster, -9999 becomes 22769.
            noDataSample = sampleBits((noData - minimum) * v);
        }
        // A raw value is sample / v + minimum, and putting this into raw * scale + offset gives
        // the two lines here. The offset must be computed first, because it needs the scale from
        // before the division.
        m_offset = minimum * m_scale + m_offset;
        m_scale = m_scale / v;
    }
    m_noDataSample = noDataSample;
    // From here on scale and offset belong to the stored samples, so the no-data height is
    // computed by the same formula as any other.
    m_noDataHeight = noDataSample * m_scale + m_offset;
    return true;
}
