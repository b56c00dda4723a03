// The counter graphs and the frame timeline: bar widths and heights, the
// zero line, negative values, extremes that only widen, the history read
// newest first across its ring, the timeline's rows, colours, labels and
// magnified view, and a picture of a graph drawn in the 2-D pass.
#include "tests/GLTestSupport.h"

#include "foundation/PerformanceCounter.h"
#include "overlaylib/Overlay.h"
#include "overlaylib/PerformanceGraphOverlay.h"
#include "overlaylib/TimingGraphOverlay.h"

#include <gtest/gtest.h>

#include <QColor>

#include <cmath>
#include <limits>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace {

using Bar = PerformanceGraphOverlay::Bar;
using perf::PerformanceCounter;
using perf::TimingHierarchy;

constexpr std::uint32_t kRegistered = PerformanceCounter::Registered | PerformanceCounter::Reported;
const QRgb kGraphBackground = qRgb(0x20, 0x28, 0x30);

TEST(PerformanceGraph, BarWidthFollowsTheGraphWidth)
{
    const std::pair<int, int> cases[] = { { 256, 4 }, { 640, 10 }, { 192, 3 }, { 191, 2 }, { 100, 2 }, { 0, 2 } };
    for (const auto& c : cases)
        EXPECT_EQ(PerformanceGraphOverlay::barWidth(c.first), c.second) << c.first;
}

// Samples 10, 20 and 40 (40 the newest) in 256 x 64: bars of 4 pixels
// from the right edge, scale 0 to 40, the zero line along the bottom.
TEST(PerformanceGraph, BarsOfThreeSamples)
{
    const auto layout = PerformanceGraphOverlay::layoutBars({ 40, 20, 10 }, 256, 64, 0, 40);
    EXPECT_EQ(layout.zeroY, 64);
    ASSERT_EQ(layout.bars.size(), 3u);
    const Bar expected[] = { { 252, 255, 0, 64 }, { 248, 251, 32, 64 }, { 244, 247, 48, 64 } };
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(layout.bars[i].x0, expected[i].x0) << i;
        EXPECT_EQ(layout.bars[i].x1, expected[i].x1) << i;
        EXPECT_EQ(layout.bars[i].top, expected[i].top) << i;
        EXPECT_EQ(layout.bars[i].bottom, expected[i].bottom) << i;
    }
}

TEST(PerformanceGraph, NegativeValuesHangBelowTheZeroLine)
{
    // Scale -10 .. 30 over 40 pixels: zero at 30, -10 at the bottom.
    const auto layout = PerformanceGraphOverlay::layoutBars({ -10, 30, 5 }, 256, 40, -10, 30);
    EXPECT_EQ(layout.zeroY, 30);
    ASSERT_EQ(layout.bars.size(), 3u);
    EXPECT_EQ(layout.bars[0].top, 40);
    EXPECT_EQ(layout.bars[0].bottom, 30);
    EXPECT_EQ(layout.bars[1].top, 0);
    EXPECT_EQ(layout.bars[2].top, 25); // 40 - 40 * 15 / 40
}

TEST(PerformanceGraph, NarrowGraphDrawsOldBarsBeyondItsLeftEdge)
{
    std::vector<double> values(64, 1.0);
    values[10] = std::numeric_limits<double>::quiet_NaN(); // a slot without a record
    const auto layout = PerformanceGraphOverlay::layoutBars(values, 100, 30, 0, 1);
    ASSERT_EQ(layout.bars.size(), 63u);
    EXPECT_EQ(layout.bars.front().x0, 98);
    EXPECT_EQ(layout.bars.front().x1, 99);
    EXPECT_EQ(layout.bars[10].x0, 98 - 11 * 2); // the empty place is kept
    EXPECT_EQ(layout.bars.back().x0, 100 - 2 - 63 * 2);
}

TEST(PerformanceGraph, ExtremesOnlyWidenAndAlwaysIncludeZero)
{
    PerformanceGraphOverlay graph(nullptr, 0xFFFFFFFFu, nullptr, "graph");
    EXPECT_EQ(graph.minValue, 0.0);
    EXPECT_EQ(graph.maxValue, 0.0);
    graph.includeValues({ 5, 7, 6 });
    EXPECT_EQ(graph.minValue, 0.0);
    EXPECT_EQ(graph.maxValue, 7.0);
    graph.includeValues({ 2, -3, std::numeric_limits<double>::quiet_NaN(), std::numeric_limits<double>::infinity() });
    EXPECT_EQ(graph.minValue, -3.0);
    EXPECT_EQ(graph.maxValue, 7.0);
    graph.includeValues({ 1 });
    EXPECT_EQ(graph.minValue, -3.0);
    EXPECT_EQ(graph.maxValue, 7.0);
}

// Seventy snapshots fill the ring of 64 and wrap: the graph reads the
// newest first and the oldest kept last.
TEST(PerformanceGraph, HistoryIsReadNewestFirstAcrossTheRing)
{
    auto* counter = perf::getTypedCounter("GraphTest/ring", 0u, kRegistered, "#", 0, PERF_LOCATION);
    ASSERT_NE(counter, nullptr);
    for (unsigned i = 1; i <= 70; ++i) {
        counter->setValue(i);
        PerformanceCounter::takeSnapshot();
    }
    std::vector<double> values;
    ASSERT_TRUE(PerformanceGraphOverlay::readHistory("GraphTest/ring", values));
    ASSERT_EQ(values.size(), 64u);
    for (unsigned i = 0; i < 64; ++i)
        EXPECT_EQ(values[i], 70.0 - i) << i;
    EXPECT_FALSE(PerformanceGraphOverlay::readHistory("GraphTest/no such counter", values));
    EXPECT_TRUE(values.empty());
}

// The 2-D pass: pixels, origin at the top left, y downward.
void frame(testsupport::GLTestContext& gl)
{
    gl.bind();
    glViewport(0, 0, gl.width(), gl.height());
    glMatrixMode(GL_PROJECTION);
    glLoadIdentity();
    glOrtho(0, gl.width(), gl.height(), 0, -1, 1);
    glMatrixMode(GL_MODELVIEW);
    glLoadIdentity();
    glDisable(GL_DEPTH_TEST);
    glClearColor(qRed(kGraphBackground) / 255.0f, qGreen(kGraphBackground) / 255.0f, qBlue(kGraphBackground) / 255.0f, 1.0f);
    glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
    glClear(GL_COLOR_BUFFER_BIT);
    glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_FALSE);
}

std::unique_ptr<Overlay> rootOf(const testsupport::GLTestContext& gl)
{
    auto root = std::make_unique<Overlay>(nullptr, "root");
    root->setAnchor(Overlay::Right, gl.width(), Overlay::ANCHOR_OPPOSITE);
    root->setAnchor(Overlay::Bottom, gl.height(), Overlay::ANCHOR_OPPOSITE);
    return root;
}

Overlay* placed(Overlay* overlay, int left, int top, int width, int height)
{
    overlay->setAnchor(Overlay::Left, left, Overlay::ANCHOR_PARENT);
    overlay->setAnchor(Overlay::Top, top, Overlay::ANCHOR_PARENT);
    overlay->setAnchor(Overlay::Right, width, Overlay::ANCHOR_OPPOSITE);
    overlay->setAnchor(Overlay::Bottom, height, Overlay::ANCHOR_OPPOSITE);
    return overlay;
}

TEST(PerformanceGraph, PictureOfTheBarsInTheirRectangle)
{
    testsupport::GLTestContext gl(320, 160);
    ASSERT_TRUE(gl.valid()) << gl.error().toStdString();
    auto* values = perf::getDoubleCounter("GraphTest/picture", 0.0, kRegistered, "ms", 0, PERF_LOCATION);
    auto* zeros = perf::getDoubleCounter("GraphTest/zeros", 0.0, kRegistered, "ms", 0, PERF_LOCATION);
    ASSERT_TRUE(values && zeros);
    for (double v : { 10.0, 20.0, 40.0 }) {
        values->setValue(v);
        zeros->setValue(0.0);
        PerformanceCounter::takeSnapshot();
    }
    auto root = rootOf(gl);
    const int left = 32, top = 48;
    // Opaque orange: 0xAABBGGRR.
    placed(new PerformanceGraphOverlay(values, 0xFF2080FFu, root.get(), "values"), left, top, 256, 64);
    placed(new PerformanceGraphOverlay(zeros, 0xFF2080FFu, root.get(), "zeros"), left, 0, 256, 40);
    frame(gl);
    root->render(0, 0);
    EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
    const QImage picture = gl.grab();
    testsupport::savePicture(picture, "PerformanceGraph_bars");

    auto isBar = [&](int x, int y) {
        const QColor c(picture.pixel(left + x, top + y));
        return c.red() > 230 && c.green() > 110 && c.green() < 150 && c.blue() < 60;
    };
    // The newest (40) reaches the top, 20 half way, 10 a quarter.
    EXPECT_TRUE(isBar(253, 1));
    EXPECT_TRUE(isBar(249, 33));
    EXPECT_FALSE(isBar(249, 30));
    EXPECT_TRUE(isBar(245, 49));
    EXPECT_FALSE(isBar(245, 46));
    EXPECT_FALSE(isBar(240, 60));
    // Each bar leaves a one-pixel gap to the next.
    EXPECT_FALSE(isBar(251, 40));
    // The samples that are all 0 draw nothing.
    for (int y = 0; y < 40; ++y)
        for (int x = left; x < left + 256; ++x)
            ASSERT_EQ(picture.pixel(x, y) & 0xFFFFFF, kGraphBackground & 0xFFFFFF) << x << ", " << y;
}

// ---- the frame timeline ----

TEST(TimingGraph, SectionColoursFollowTheTimingIndex)
{
    for (unsigned count : { 1u, 3u, 7u, 40u })
        for (unsigned index = 0; index < count; index += 2) {
            const QColor c = QColor::fromHsv(int(index * 196 / count), 196, 255);
            const std::uint32_t packed = TimingGraphOverlay::sectionColor(index, count);
            EXPECT_EQ(packed & 0xFF, unsigned(c.red()));
            EXPECT_EQ((packed >> 8) & 0xFF, unsigned(c.green()));
            EXPECT_EQ((packed >> 16) & 0xFF, unsigned(c.blue()));
            EXPECT_EQ(packed >> 24, 196u);
        }
}

const std::string kHere = "PerformanceGraphTest: Sections";

struct Sections {
    perf::TimingPerformanceCounter* frame = perf::getTimingCounter("TG/frame", kRegistered, 0, kHere);
    perf::TimingPerformanceCounter* draw = perf::getTimingCounter("TG/draw scene", kRegistered, 0, kHere);
    perf::TimingPerformanceCounter* tiny = perf::getTimingCounter("TG/tiny", kRegistered, 0, kHere);
    perf::TimingPerformanceCounter* open = perf::getTimingCounter("TG/open", kRegistered, 0, kHere);
    // Never registered: nothing can name or colour it.
    perf::TimingPerformanceCounter loose { "", kHere, 0, 0 };
    TimingHierarchy h;

    // A frame of 12 ms from 1000: the scene (5 ms) and a tiny section
    // nested in it, a loose section, and one still open at the hand-over.
    Sections()
    {
        h.begin(frame, 1000);
        h.begin(draw, 1001);
        h.end(draw, 1001, 1006);
        h.begin(&loose, 1006);
        h.end(&loose, 1006, 1006.2);
        h.begin(tiny, 1006.5);
        h.end(tiny, 1006.5, 1006.51);
        h.end(frame, 1000, 1012);
        h.begin(open, 1008);
    }
};

int sixPerCharacter(const std::string& text)
{
    return 6 * int(text.size());
}

TEST(TimingGraph, RowsBarsAndLabelsOfAFrame)
{
    Sections s;
    double t0 = 0, t1 = 0;
    ASSERT_TRUE(TimingGraphOverlay::timeRange(s.h, t0, t1));
    EXPECT_EQ(t0, 1000.0);
    EXPECT_EQ(t1, 1012.0);

    const auto timing = TimingGraphOverlay::TimingIndex::current();
    ASSERT_EQ(s.h.levels().size(), 3u); // two rows and the empty one
    // The window spans 50 ms over 500 pixels; two rows of 20 pixels.
    const auto layout = TimingGraphOverlay::layoutTimeline(s.h, timing, 1000, 1050, 500, 40, sixPerCharacter);
    ASSERT_EQ(layout.bars.size(), 4u);
    const struct {
        const PerformanceCounter* counter;
        int x0, x1, top;
    } expected[] = { { s.frame, 0, 120, 0 }, { s.open, 80, 120, 0 }, { s.draw, 10, 60, 20 }, { s.tiny, 65, 66, 20 } };
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(layout.bars[i].x0, expected[i].x0) << i;
        EXPECT_EQ(layout.bars[i].x1, expected[i].x1) << i;
        EXPECT_EQ(layout.bars[i].top, expected[i].top) << i;
        EXPECT_EQ(layout.bars[i].height, 20) << i;
        EXPECT_EQ(
            layout.bars[i].color, TimingGraphOverlay::sectionColor(timing.index.at(expected[i].counter), timing.count))
            << i;
    }
    // Only where the bar is as wide as its name: "TG/frame" (48 pixels in
    // 120), "TG/open" (42 in 40) not, "TG/draw scene" (78 in 50) not.
    ASSERT_EQ(layout.labels.size(), 1u);
    EXPECT_EQ(layout.labels[0].text, "TG/frame");
    EXPECT_EQ(layout.labels[0].x, 1);
    EXPECT_EQ(layout.labels[0].y, 1);

    // The magnified view of 2 to 7 ms: sections reach beyond both edges
    // and are drawn anyway; labels of bars that cover the graph start at
    // its left edge.
    const auto magnified = TimingGraphOverlay::layoutTimeline(s.h, timing, 1002, 1007, 500, 40, sixPerCharacter);
    ASSERT_EQ(magnified.bars.size(), 4u);
    EXPECT_EQ(magnified.bars[0].x0, -200);
    EXPECT_EQ(magnified.bars[0].x1, 1000);
    // "TG/open" (600 .. 1000) starts beyond the right edge: no label.
    ASSERT_EQ(magnified.labels.size(), 2u);
    EXPECT_EQ(magnified.labels[0].text, "TG/frame");
    EXPECT_EQ(magnified.labels[0].x, 1);
    EXPECT_EQ(magnified.labels[1].text, "TG/draw scene");
    EXPECT_EQ(magnified.labels[1].x, 1);
    EXPECT_EQ(magnified.labels[1].y, 21);
    // Without a way to measure text there are no labels.
    EXPECT_TRUE(TimingGraphOverlay::layoutTimeline(s.h, timing, 1000, 1050, 500, 40, nullptr).labels.empty());
}

TEST(TimingGraph, NoRowsOrNoSectionsGiveNothing)
{
    Sections s;
    const auto timing = TimingGraphOverlay::TimingIndex::current();
    TimingHierarchy empty;
    double t0 = 0, t1 = 0;
    EXPECT_FALSE(TimingGraphOverlay::timeRange(empty, t0, t1));
    EXPECT_TRUE(TimingGraphOverlay::layoutTimeline(empty, timing, 0, 50, 500, 40, sixPerCharacter).bars.empty());
    // A row height never drops below 2 pixels.
    const auto flat = TimingGraphOverlay::layoutTimeline(s.h, timing, 1000, 1050, 500, 3, nullptr);
    ASSERT_FALSE(flat.bars.empty());
    EXPECT_EQ(flat.bars.back().top, 2);
    EXPECT_EQ(flat.bars.back().height, 2);
}

// Records the windows it is asked to draw.
class RecordingTiming : public TimingGraphOverlay {
public:
    using TimingGraphOverlay::TimingGraphOverlay;
    void drawTimeline(
        const TimingHierarchy& line, const TimingIndex& timing, double t0, double t1, const Rect& rect) override
    {
        windows.emplace_back(t0, t1);
        TimingGraphOverlay::drawTimeline(line, timing, t0, t1, rect);
    }
    std::vector<std::pair<double, double>> windows;
};

TEST(TimingGraph, SpansAtLeast50msAndMagnifiesFramesLongerThan7ms)
{
    testsupport::GLTestContext gl(320, 200);
    ASSERT_TRUE(gl.valid()) << gl.error().toStdString();
    auto* frameCounter = perf::getTimingCounter("TG/frame", kRegistered, 0, PERF_LOCATION);
    const struct {
        double length;
        std::vector<std::pair<double, double>> windows;
    } cases[] = { { 12.0, { { 100, 150 }, { 102, 107 } } }, { 5.0, { { 100, 150 } } }, { 7.0, { { 100, 150 } } },
        { 80.0, { { 100, 180 }, { 102, 107 } } }, { 0.0, {} } };
    for (const auto& c : cases) {
        TimingHierarchy h;
        h.begin(frameCounter, 100);
        h.end(frameCounter, 100, 100 + c.length);
        auto root = rootOf(gl);
        auto* timing = new RecordingTiming(&h, root.get(), "timing");
        placed(timing, 5, 96, 310, 96);
        frame(gl);
        root->render(0, 0);
        EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
        EXPECT_EQ(timing->windows, c.windows) << c.length << " ms";
        if (c.length == 12.0) {
            // The main view along the graph, the magnified one above it.
            const QImage picture = gl.grab();
            testsupport::savePicture(picture, "TimingGraph_12ms");
            const QColor main(picture.pixel(10, 96 + 48)), magnified(picture.pixel(200, 48));
            EXPECT_NE(main.rgb() & 0xFFFFFF, kGraphBackground & 0xFFFFFF);
            EXPECT_NE(magnified.rgb() & 0xFFFFFF, kGraphBackground & 0xFFFFFF);
            EXPECT_EQ(picture.pixel(200, 96 + 48) & 0xFFFFFF, kGraphBackground & 0xFFFFFF) << "after 12 of 50 ms";
        }
    }
}

} // namespace
