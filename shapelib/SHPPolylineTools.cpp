#include "shapelib/SHPPolylineTools.h"

#include <algorithm>
#include <cmath>

namespace shp {

namespace {

template <typename V>
double selectedDistanceToSegment(const V& p, const V& a, const V& b, const bool use[3])
{
    double pa[3], ab[3];
    double ab2 = 0.0, t = 0.0;
    for (int i = 0; i < 3; ++i) {
        pa[i] = use[i] ? double(p[i]) - double(a[i]) : 0.0;
        ab[i] = use[i] ? double(b[i]) - double(a[i]) : 0.0;
        ab2 += ab[i] * ab[i];
        t += pa[i] * ab[i];
    }
    t = ab2 > 0.0 ? std::clamp(t / ab2, 0.0, 1.0) : 0.0;
    double d2 = 0.0;
    for (int i = 0; i < 3; ++i) {
        const double d = pa[i] - t * ab[i];
        d2 += d * d;
    }
    return std::sqrt(d2);
}

template <typename V, typename T>
void douglasPeucker(const std::vector<V>& points, std::vector<V>& out, T tolerance, bool x, bool y, bool z)
{
    if (points.size() < 3) {
        out = points;
        return;
    }
    const bool use[3] = { x, y, z };
    std::vector<char> keep(points.size(), 0);
    keep.front() = keep.back() = 1;
    // An explicit stack: long lines must not recurse deeply.
    std::vector<std::pair<std::size_t, std::size_t>> stack { { 0, points.size() - 1 } };
    while (!stack.empty()) {
        const auto [first, last] = stack.back();
        stack.pop_back();
        if (last <= first + 1)
            continue;
        double worst = -1.0;
        std::size_t worstIndex = first;
        for (std::size_t i = first + 1; i < last; ++i) {
            const double d = selectedDistanceToSegment(points[i], points[first], points[last], use);
            if (d > worst) {
                worst = d;
                worstIndex = i;
            }
        }
        if (worst > double(tolerance)) {
            keep[worstIndex] = 1;
            stack.push_back({ first, worstIndex });
            stack.push_back({ worstIndex, last });
        }
    }
    std::vector<V> result;
    for (std::size_t i = 0; i < points.size(); ++i)
        if (keep[i])
            result.push_back(points[i]);
    out = std::move(result);
}

} // namespace

void simplifyPoints(
    const std::vector<Vector3f>& points, std::vector<Vector3f>& out, float tolerance, bool x, bool y, bool z)
{
    douglasPeucker(points, out, tolerance, x, y, z);
}

void simplifyPoints(
    const std::vector<Vector3d>& points, std::vector<Vector3d>& out, double tolerance, bool x, bool y, bool z)
{
    douglasPeucker(points, out, tolerance, x, y, z);
}

void smoothPoints(const std::vector<Vector3d>& points, std::vector<Vector3d>& out, double support, double exponent,
    bool x, bool y, bool z)
{
    if (points.size() < 3 || !(support > 0.0)) {
        out = points;
        return;
    }
    // Distance along the line of every point.
    std::vector<double> along(points.size(), 0.0);
    for (std::size_t i = 1; i < points.size(); ++i)
        along[i] = along[i - 1] + (points[i] - points[i - 1]).length();
    std::vector<Vector3d> result = points;
    const double halfPi = std::acos(-1.0) / 2.0;
    for (std::size_t i = 1; i + 1 < points.size(); ++i) {
        Vector3d sum;
        double weights = 0.0;
        for (std::size_t j = 0; j < points.size(); ++j) {
            const double d = std::fabs(along[j] - along[i]);
            if (d >= support)
                continue;
            const double w = std::pow(std::cos(halfPi * d / support), exponent);
            sum = sum + points[j] * w;
            weights += w;
        }
        if (weights <= 0.0)
            continue;
        const Vector3d mean = sum / weights;
        if (x)
            result[i].x = mean.x;
        if (y)
            result[i].y = mean.y;
        if (z)
            result[i].z = mean.z;
    }
    out = std::move(result);
}

void resampleOnTerrain(std::vector<Vector3d>& out, const std::vector<Vector3d>& planar,
    const std::function<Vector3d(const Vector3d&)>& height, double spacing, std::size_t maxPoints)
{
    out.clear();
    if (planar.empty())
        return;
    double total = 0.0;
    for (std::size_t i = 1; i < planar.size(); ++i)
        total += Vector2d(planar[i].x - planar[i - 1].x, planar[i].y - planar[i - 1].y).length();
    if (!(spacing > 0.0) || !std::isfinite(spacing))
        spacing = total > 0.0 ? total : 1.0;
    if (maxPoints > planar.size() && total / spacing > double(maxPoints - planar.size()))
        spacing = total / double(maxPoints - planar.size());
    auto sample = [&](const Vector3d& p) { out.push_back(height ? height(p) : p); };
    for (std::size_t i = 0; i + 1 < planar.size(); ++i) {
        const Vector3d& a = planar[i];
        const Vector3d& b = planar[i + 1];
        sample(a);
        const double length = Vector2d(b.x - a.x, b.y - a.y).length();
        const int steps = int(std::floor(length / spacing));
        for (int k = 1; k <= steps; ++k) {
            const double t = double(k) * spacing / length;
            if (t >= 1.0)
                break;
            sample(a + (b - a) * t);
        }
    }
    sample(planar.back());
}

} // namespace shp
