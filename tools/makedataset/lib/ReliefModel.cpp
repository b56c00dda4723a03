/*
 * Computes terrain heights as a pure function of position and offers them as a sample grid.
 * reliefHeight lays peaks with noise-warped outlines on a gentle slope, roughens them with ridged
 * noise and finally cuts the valleys. The grid stores no heights: its sample method calls
 * reliefHeight for each position, so different steps read the same surface. makeReliefGrid sets
 * the size and placement that sampling depends on, in the grid object and in the caller's UtmGrid
 * alike.
 */
#include "tools/makedataset/lib/ReliefModel.h"

#include <algorithm>
#include <cmath>
#include <cstdint>

namespace datasetmaker {

namespace {

// Value noise on the integer lattice, smoothly interpolated, in [-1, 1].
double lattice(std::int64_t x, std::int64_t y)
{
    // Hashes the lattice point with wrapping unsigned arithmetic, so a point has the same value on
    // every call. The top 53 bits divided by 2^52 lie in [0, 2), which the subtraction shifts to
    // [-1, 1); point (0, 0) hashes to 0 and gives -1.
    std::uint64_t h = std::uint64_t(x) * 0x9E3779B97F4A7C15ull ^ std::uint64_t(y) * 0xC2B2AE3D27D4EB4Full;
    h ^= h >> 31;
    h *= 0xBF58476D1CE4E5B9ull;
    h ^= h >> 29;
    return double(h >> 11) / double(1ull << 52) - 1.0;
}

double valueNoise(double x, double y)
{
    // floor, not a cast, finds the lattice cell: a cast rounds towards zero and would pick the
    // wrong cell for negative coordinates.
    const double fx = std::floor(x), fy = std::floor(y);
    const std::int64_t ix = std::int64_t(fx), iy = std::int64_t(fy);
    double tx = x - fx, ty = y - fy;
    // Smoothstep has slope 0 at both ends, so the surface shows no creases along the lattice
    // lines; 0.25 becomes 0.15625.
    tx = tx * tx * (3 - 2 * tx);
    ty = ty * ty * (3 - 2 * ty);
    const double a = lattice(ix, iy), b = lattice(ix + 1, iy);
    const double c = lattice(ix, iy + 1), d = lattice(ix + 1, iy + 1);
    return (a + (b - a) * tx) * (1 - ty) + (c + (d - c) * tx) * ty;
}

// Ridged fractal noise in about [0, 1]: sharp crests where the noise is 0.
double ridged(double x, double y, int octaves)
{
    double sum = 0, amplitude = 0.5, weight = 1;
    for (int i = 0; i < octaves; ++i) {
        double n = 1 - std::fabs(valueNoise(x, y));
        // Squares n and scales it by the weight of the octave before, so fine detail gathers on
        // the crests. With n = 0.8 and weight 1 the result is 0.64, and the next weight is 0.96.
        n *= n * weight;
        weight = std::clamp(n * 1.5, 0.0, 1.0);
        sum += n * amplitude;
        // A factor other than 2, together with the shifts, keeps the lattice points of successive
        // octaves from lining up.
        x = x * 2.03 + 17.1;
        y = y * 2.03 - 5.3;
        amplitude *= 0.5;
    }
    return sum;
}

// Position and radius are fractions of the extent, with v counted southwards; height is in metres.
// At one radius from the summit the contribution has dropped to 1/e: for the first peak about 791
// of its 2150 m, 2.8 km out.
struct Peak {
    double u, v, height, radius;
};

constexpr Peak kPeaks[] = {
    { 0.28, 0.30, 2150, 0.14 },
    { 0.66, 0.24, 2000, 0.12 },
    { 0.78, 0.66, 1850, 0.14 },
    { 0.22, 0.76, 1650, 0.12 },
    { 0.48, 0.52, 1100, 0.10 },
};

} // namespace

double reliefHeight(const ReliefExtent& extent, double x, double y)
{
    // u east, v south, 0 .. 1 across the relief.
    const double u = (x - extent.originX) / extent.size;
    const double v = (extent.originY - y) / extent.size;
    double h = 900.0 + 300.0 * v;
    // Massifs with ragged outlines: the distance to each summit is warped by
    // noise, and the flanks fall off more slowly than a bell.
    const double warpU = 0.05 * valueNoise(u * 6.0 + 3.1, v * 6.0), warpV = 0.05 * valueNoise(u * 6.0, v * 6.0 + 8.7);
    for (const Peak& p : kPeaks) {
        const double du = u + warpU - p.u, dv = v + warpV - p.v;
        const double d = std::sqrt(du * du + dv * dv) / p.radius;
        h += p.height * std::exp(-std::pow(d, 1.6));
    }
    // Ridges and gullies, stronger on high ground.
    const double rough = ridged(u * 9.0, v * 9.0, 7);
    // Scales the roughness by the height above 700 m: at 3000 m a ridge value of 0.6 adds 2300 *
    // 0.7 * 0.3 = 483 m. Values below 0.3 cut gullies instead.
    h += (h - 700.0) * 0.7 * (rough - 0.3);
    // The main valley winds from west to east; a side valley joins from the north.
    const double mainValley = 0.5 + 0.09 * std::sin(u * 7.0) + 0.03 * std::sin(u * 19.0);
    const double sideValley = 0.42 + 0.05 * std::sin(v * 9.0);
    const double main = std::exp(-std::pow((v - mainValley) / 0.07, 2));
    // The side valley exists only north of the main one, where v is smaller.
    const double side = v < mainValley ? std::exp(-std::pow((u - sideValley) / 0.045, 2)) : 0.0;
    const double floorHeight = 750.0 + 150.0 * u;
    const double carve = std::max(main, 0.8 * side);
    // Carving comes after the roughness, so the valley floor stays smooth. carve is at most 1,
    // which makes this a blend: on the side valley's axis, 2000 m of relief over a floor of 810 m
    // gives 400 + 648 = 1048 m.
    h = h * (1 - carve) + floorHeight * carve;
    return h;
}

namespace {

// Evaluates the relief on demand. The size and placement inherited from SampleGrid must be set
// before sample is called, as makeReliefGrid does.
class ReliefGrid : public SampleGrid {
public:
    explicit ReliefGrid(const ReliefExtent& extent)
        : m_extent(extent)
    {
    }
    bool sample(std::int64_t col0, std::int64_t row0, std::uint32_t cols, std::uint32_t rows, std::uint32_t step,
        float* out, std::string*) const override
    {
        for (std::uint32_t j = 0; j < rows; ++j) {
            // Positions beyond the grid repeat its edge samples.
            const std::int64_t r = std::clamp<std::int64_t>(row0 + std::int64_t(j) * step, 0, height - 1);
            const double y = originY + double(r) * pixelY;
            for (std::uint32_t i = 0; i < cols; ++i) {
                const std::int64_t c = std::clamp<std::int64_t>(col0 + std::int64_t(i) * step, 0, width - 1);
                *out++ = float(reliefHeight(m_extent, originX + double(c) * pixelX, y));
            }
        }
        return true;
    }

private:
    ReliefExtent m_extent;
};

} // namespace

std::unique_ptr<SampleGrid> makeReliefGrid(const ReliefExtent& extent, double pixelSize, UtmGrid& grid)
{
    auto relief = std::make_unique<ReliefGrid>(extent);
    // Samples sit on both edges of the extent, one more than there are intervals: 20000 m at 10 m
    // gives 2001.
    const std::int64_t side = std::int64_t(std::llround(extent.size / pixelSize)) + 1;
    grid.zone = 32;
    grid.south = false;
    grid.originX = extent.originX;
    grid.originY = extent.originY;
    grid.pixelX = pixelSize;
    grid.pixelY = -pixelSize;
    grid.width = grid.height = side;
    relief->width = relief->height = side;
    relief->originX = grid.originX;
    relief->originY = grid.originY;
    relief->pixelX = grid.pixelX;
    relief->pixelY = grid.pixelY;
    return relief;
}

} // namespace datasetmaker
