/*
 * Draws a frame's nested timing sections as rows of coloured bars, one row per nesting level, with
 * names on the bars that have room. draw picks the timeline, finds its time range and numbers the
 * current timing counters for colouring; layoutTimeline then turns times into pixel rectangles and
 * labels without touching GL, and drawTimeline issues them. A long frame gets a second, magnified
 * drawing above the first. The origin set by beginFlatDrawing is shared by these steps and
 * restored at the end.
 */
#include "overlaylib/TimingGraphOverlay.h"

#include "foundation/AbstractText.h"
#include "foundation/PerformanceCounter.h"
#include "overlaylib/OpenGLFontEngine.h"

#include <GL/glew.h>

#include <QColor>

#include <algorithm>
#include <cmath>
#include <limits>

namespace {

// Window positions of far-off sections stay well inside int.
int pixel(double x)
{
    // Converting a double outside int's range is undefined, so the clamp has to come before the
    // cast.
    return static_cast<int>(std::max(-1.0e7, std::min(1.0e7, x)));
}

// A section still open at the hand-over ends with the frame.
double sectionEnd(const perf::TimingEntry& entry, double frameEnd)
{
    return entry.end < entry.start ? std::max(frameEnd, entry.start) : entry.end;
}

} // namespace

TimingGraphOverlay::TimingIndex TimingGraphOverlay::TimingIndex::current()
{
    TimingIndex timing;
    // Only timing counters take a number, so the indices run from 0 without gaps in the order of
    // counters().
    for (const perf::PerformanceCounter* counter : perf::PerformanceCounter::counters())
        if (dynamic_cast<const perf::TimingPerformanceCounter*>(counter))
            timing.index.emplace(counter, timing.count++);
    return timing;
}

TimingGraphOverlay::TimingGraphOverlay(const perf::TimingHierarchy* timeline, Overlay* parent, const char* name)
    : Overlay(parent, name)
    , timeline(timeline)
{
}

TimingGraphOverlay::~TimingGraphOverlay() = default;

std::uint32_t TimingGraphOverlay::sectionColor(unsigned timingIndex, unsigned timingCount)
{
    // Spreads the hues over 0 to 195: index 1 of 4 gives 49 and index 3 gives 147. The 64-bit
    // product cannot overflow for 32-bit indices.
    const int hue = timingCount ? static_cast<int>((std::uint64_t(timingIndex) * 196u) / timingCount) % 360 : 0;
    const QColor c = QColor::fromHsv(hue, 196, 255, 196);
    return std::uint32_t(c.red()) | (std::uint32_t(c.green()) << 8) | (std::uint32_t(c.blue()) << 16)
        | (std::uint32_t(c.alpha()) << 24);
}

bool TimingGraphOverlay::timeRange(const perf::TimingHierarchy& timeline, double& t0, double& t1)
{
    // The inverted start values make an empty timeline end with t0 > t1, which returns false.
    t0 = std::numeric_limits<double>::max();
    t1 = -std::numeric_limits<double>::max();
    for (const auto& row : timeline.levels())
        for (const perf::TimingEntry& entry : row) {
            t0 = std::min(t0, entry.start);
            if (entry.end >= entry.start)
                t1 = std::max(t1, entry.end);
        }
    if (t0 > t1 && t0 != std::numeric_limits<double>::max())
        t1 = t0; // only open sections
    return t0 <= t1;
}

TimingGraphOverlay::Layout TimingGraphOverlay::layoutTimeline(const perf::TimingHierarchy& timeline,
    const TimingIndex& timing, double t0, double t1, int width, int height,
    const std::function<int(const std::string&)>& textWidth)
{
    Layout layout;
    const auto& rows = timeline.levels();
    // The last row is always empty.
    const int n = static_cast<int>(rows.size()) - 1;
    if (n < 1 || !(t1 > t0))
        return layout;
    // With 3 rows in 60 pixels each is 20 high; the minimum of 2 lets many rows run past the
    // bottom.
    const int rowHeight = std::max(height / n, 2);
    double frameEnd = -std::numeric_limits<double>::max();
    for (const auto& row : rows)
        for (const perf::TimingEntry& entry : row)
            frameEnd = std::max(frameEnd, entry.end);
    // 800 pixels over a range of 50 give a scale of 16, so a section from 10 to 12.5 after t0
    // covers x 160 to 200.
    const double scale = width / (t1 - t0);
    for (int r = 0; r < n; ++r) {
        for (const perf::TimingEntry& entry : rows[r]) {
            const auto known = timing.index.find(entry.counter);
            if (known == timing.index.end())
                continue;
            const int x0 = pixel(scale * (entry.start - t0));
            int x1 = pixel(scale * (sectionEnd(entry, frameEnd) - t0));
            // A section shorter than a pixel would otherwise have no area and vanish.
            if (x0 == x1)
                x1 = x0 + 1;
            layout.bars.push_back({ x0, x1, r * rowHeight, rowHeight, sectionColor(known->second, timing.count) });
            if (!textWidth)
                continue;
            // Bar ends are relative to the graph: they are compared with its
            // own edges.
            const int labelX0 = x0 < 1 ? 0 : x0;
            if (x1 >= 0 && labelX0 <= width) {
                const std::string& name = known->first->name();
                // A bar from -40 to 30 starts its label at the left edge and has 30 pixels for it,
                // not 70.
                if (x1 - labelX0 >= textWidth(name))
                    layout.labels.push_back({ labelX0 + 1, 1 + r * rowHeight, name });
            }
        }
    }
    return layout;
}

void TimingGraphOverlay::drawTimeline(
    const perf::TimingHierarchy& line, const TimingIndex& timing, double t0, double t1, const Rect& rect)
{
    OpenGLFontEngine* fonts = FontEngine::isInitialized() ? FontEngine::instance() : nullptr;
    std::function<int(const std::string&)> measure;
    // Without a usable font measure stays empty, so the layout makes no labels and only bars are
    // drawn.
    if (fonts && fonts->selectFont("Arial", 10, 1))
        measure = [fonts](const std::string& text) { return fonts->textWidth(StdStringText(text)); };
    const Layout layout = layoutTimeline(line, timing, t0, t1, rect.right - rect.left, rect.bottom - rect.top, measure);

    glEnable(GL_BLEND);
    glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
    glBegin(GL_QUADS);
    for (const Bar& bar : layout.bars) {
        glColor4ub(GLubyte(bar.color & 0xFF), GLubyte((bar.color >> 8) & 0xFF), GLubyte((bar.color >> 16) & 0xFF),
            GLubyte(bar.color >> 24));
        glVertex2i(bar.x0, bar.top);
        glVertex2i(bar.x1, bar.top);
        glVertex2i(bar.x1, bar.top + bar.height);
        glVertex2i(bar.x0, bar.top + bar.height);
    }
    glEnd();

    if (!fonts || layout.labels.empty())
        return;
    // The renderer leaves face culling and the alpha test on.
    glPushAttrib(GL_ENABLE_BIT | GL_COLOR_BUFFER_BIT | GL_TEXTURE_BIT | GL_DEPTH_BUFFER_BIT);
    fonts->begin();
    fonts->selectFont("Arial", 10, 1);
    fonts->setEffectColor(0x88000000u);
    fonts->setEffect(FontRenderer::Outline);
    fonts->setColor(0xFFFFFFFFu);
    for (const Label& label : layout.labels)
        fonts->drawText(label.x, label.y, StdStringText(label.text));
    fonts->end();
    glPopAttrib();
}

void TimingGraphOverlay::draw(const Rect& rect)
{
    const int height = rect.bottom - rect.top;
    beginFlatDrawing(rect);

    perf::TimingHierarchy lastFrame;
    if (!timeline)
        lastFrame = perf::PerformanceCounter::lastFrameTimingHierarchy();
    const perf::TimingHierarchy& line = timeline ? *timeline : lastFrame;
    double t0 = 0.0, t1 = 0.0;
    if (line.levels().size() > 0 && timeRange(line, t0, t1) && std::fabs(t1 - t0) > 1e-7) {
        const TimingIndex timing = TimingIndex::current();
        // The range shown is at least 50 wide, so a frame of 12 fills 24% of the width instead of
        // all of it.
        drawTimeline(line, timing, t0, std::max(t1, t0 + 50.0), rect);
        if (std::fabs(t1 - t0) > 7.0) {
            // Shows only 2 to 7 after t0, one graph height higher: with 5 across the width instead
            // of 50 or more, times are stretched at least tenfold.
            glTranslatef(0.0f, float(-height), 0.0f);
            drawTimeline(line, timing, t0 + 2.0, t0 + 7.0, rect);
            glTranslatef(0.0f, float(height), 0.0f);
        }
    }
    glPopAttrib();
    glTranslatef(float(-rect.left), float(-rect.top), 0.0f);
}
