/*
 * Draws a counter's sample history as bars scaled between the smallest and largest value met so
 * far. Each draw reads the history by counter name, widens the stored range, computes the bars as
 * plain rectangles and then issues them several times, first shifted as a shadow and last in the
 * graph's colour. The range lives in the object and starts at 0 to 0, so the zero line lies inside
 * it.
 */
#include "overlaylib/PerformanceGraphOverlay.h"

#include "foundation/PerformanceCounter.h"

#include <GL/glew.h>

#include <cmath>
#include <limits>

namespace {

void setColor(std::uint32_t color)
{
    glColor4ub(
        GLubyte(color & 0xFF), GLubyte((color >> 8) & 0xFF), GLubyte((color >> 16) & 0xFF), GLubyte(color >> 24));
}

void drawBars(const PerformanceGraphOverlay::Bars& layout, int width, int dx, int dy)
{
    glBegin(GL_QUADS);
    for (const PerformanceGraphOverlay::Bar& bar : layout.bars) {
        glVertex2i(bar.x0 + dx, bar.top + dy);
        glVertex2i(bar.x1 + dx, bar.top + dy);
        glVertex2i(bar.x1 + dx, bar.bottom + dy);
        glVertex2i(bar.x0 + dx, bar.bottom + dy);
    }
    glEnd();
    glBegin(GL_LINES);
    glVertex2i(dx, layout.zeroY + dy);
    glVertex2i(dx + width, layout.zeroY + dy);
    glEnd();
}

} // namespace

PerformanceGraphOverlay::PerformanceGraphOverlay(
    perf::PerformanceCounter* counter, std::uint32_t color, Overlay* parent, const char* name)
    : Overlay(parent, name)
    , counterName(counter ? counter->name() : std::string())
    , counter(counter)
    , color(color)
{
}

PerformanceGraphOverlay::~PerformanceGraphOverlay() = default;

int PerformanceGraphOverlay::barWidth(int width)
{
    // Both cases give at least 2 pixels, of which layoutBars leaves one as a gap: 640 wide gives
    // 10-pixel steps with 9-pixel bars.
    return width >= 192 ? width / 64 : 2;
}

void PerformanceGraphOverlay::includeValues(const std::vector<double>& values)
{
    for (double v : values) {
        if (!std::isfinite(v))
            continue;
        if (v < minValue)
            minValue = v;
        if (v > maxValue)
            maxValue = v;
    }
}

PerformanceGraphOverlay::Bars PerformanceGraphOverlay::layoutBars(
    const std::vector<double>& values, int width, int height, double minValue, double maxValue)
{
    Bars layout;
    const double range = maxValue - minValue;
    // The y axis points down, so the largest value lands at 0 and the smallest at height: with
    // height 100 and a range of -20 to 80, 80 gives 0, 0 gives 80 and -20 gives 100.
    auto yOf = [&](double v) { return static_cast<int>(height - height * (v - minValue) / range); };
    layout.zeroY = yOf(0.0);
    const int b = barWidth(width);
    int x = width - b;
    for (double v : values) {
        if (std::isfinite(v) && v >= minValue && v <= maxValue)
            layout.bars.push_back({ x, x + b - 1, yOf(v), layout.zeroY });
        // Steps even for a skipped value, so older samples keep their place in time.
        x -= b;
    }
    return layout;
}

bool PerformanceGraphOverlay::readHistory(const std::string& counterName, std::vector<double>& values)
{
    values.clear();
    perf::PerformanceCounter::SnapshotStream* stream = perf::PerformanceCounter::findStream(counterName);
    if (!stream)
        return false;
    const std::uint32_t count = stream->filledSlots();
    values.reserve(count);
    for (std::uint32_t i = 0; i < count; ++i) {
        // The stream shows every sample through one view: read it at once.
        const perf::PerformanceCounter* sample = stream->sample(i);
        values.push_back(sample ? sample->asDouble() : std::numeric_limits<double>::quiet_NaN());
    }
    return true;
}

void PerformanceGraphOverlay::draw(const Rect& rect)
{
    const int width = rect.right - rect.left;
    const int height = rect.bottom - rect.top;
    // Bars of negative values turn the other way round: no face culling.
    beginFlatDrawing(rect);

    if (!counter)
        counter = perf::PerformanceCounter::find(counterName);
    std::vector<double> values;
    if (counter && readHistory(counterName, values)) {
        includeValues(values);
        const double range = maxValue - minValue;
        // An empty or overflowing range would break the division in layoutBars, so nothing is
        // drawn until some value differs from 0.
        if (std::fabs(minValue - maxValue) > 1e-7 && std::isfinite(range)) {
            const Bars layout = layoutBars(values, width, height, minValue, maxValue);
            glEnable(GL_BLEND);
            glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
            glColor4f(0.0f, 0.0f, 0.0f, 0.1f);
            // Four passes at alpha 0.1 around (3, 3) add up: where all overlap, the background
            // keeps 0.9^4, about 66%, of its brightness.
            for (const auto& offset :
                { std::make_pair(3, 2), std::make_pair(3, 4), std::make_pair(2, 3), std::make_pair(4, 3) })
                drawBars(layout, width, offset.first, offset.second);
            setColor(color);
            drawBars(layout, width, 0, 0);
        }
    }
    glPopAttrib();
    // The attribute stack does not hold the matrix, so the origin is moved back by hand.
    glTranslatef(float(-rect.left), float(-rect.top), 0.0f);
}
