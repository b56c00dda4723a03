#pragma once
// The timed sections of the last frame as a timeline: one row per nesting
// level (the outermost on top), each section a bar from its start to its
// end in the colour of its timing counter, labelled with the counter's name
// where the bar is wide enough. The window spans at least 50 ms; for a frame
// longer than 7 ms a magnified view of its 2nd to 7th millisecond is drawn
// one graph height above.
//
//   auto* timing = new TimingGraphOverlay(nullptr, OverlayManager::instance(),
//       "PerformanceCounter_Timing");   // null: the process-wide last frame
//
// Sections whose counter is no longer registered are left out (nothing
// else can name or colour them); a section still open when the frame was
// handed over is drawn up to the frame's end.
//
// GUI/GL thread only.

#include "overlaylib/Overlay.h"

#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <vector>

namespace perf {
class PerformanceCounter;
class TimingHierarchy;
} // namespace perf

class TimingGraphOverlay : public Overlay {
public:
    // x0 to x1 and top to top + height, relative to the graph's top left.
    struct Bar {
        int x0, x1, top, height;
        // 0xAABBGGRR.
        std::uint32_t color;
    };
    struct Label {
        int x, y;
        std::string text;
    };
    struct Layout {
        std::vector<Bar> bars;
        std::vector<Label> labels;
    };
    // Each registered timing counter's position among all timing counters
    // and their number.
    struct TimingIndex {
        std::map<const perf::PerformanceCounter*, unsigned> index;
        unsigned count = 0;
        static TimingIndex current();
    };

    // The timeline is not owned; null: the process-wide last frame's,
    // copied at every drawing.
    TimingGraphOverlay(const perf::TimingHierarchy* timeline, Overlay* parent, const char* name);
    ~TimingGraphOverlay() override;

    void draw(const Rect& rect) override;
    // One timeline from t0 to t1 (milliseconds) across the rectangle.
    virtual void drawTimeline(
        const perf::TimingHierarchy& timeline, const TimingIndex& timing, double t0, double t1, const Rect& rect);

    // The smallest start and the largest end over all sections; false when
    // there is none.
    static bool timeRange(const perf::TimingHierarchy& timeline, double& t0, double& t1);
    // Bars and labels of a timeline from t0 to t1 in a graph of width x
    // height; textWidth measures a label (null: no labels).
    static Layout layoutTimeline(const perf::TimingHierarchy& timeline, const TimingIndex& timing, double t0, double t1,
        int width, int height, const std::function<int(const std::string&)>& textWidth);
    // Hue (index x 196) / count on the 0-359 scale, saturation 196, value
    // 255, alpha 196.
    static std::uint32_t sectionColor(unsigned timingIndex, unsigned timingCount);

    const perf::TimingHierarchy* timeline;
};
