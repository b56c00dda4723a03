#pragma once
// A bar graph of the recent values of one performance counter: the
// counter's snapshot history (newest sample at the right edge, older ones
// to its left), scaled between the smallest and the largest value the graph
// has ever seen and 0, with bars of negative values hanging below the zero
// line and a soft shadow under the bars. Bars that do not fit are drawn
// beyond the left edge.
//
//   auto* graph = new PerformanceGraphOverlay(counter, 0xFF4080FFu, container,
//       "PerformanceCounter_Graphs_Rendering_FPS");
//
// GUI/GL thread only.

#include "overlaylib/Overlay.h"

#include <cstdint>
#include <string>
#include <vector>

namespace perf {
class PerformanceCounter;
}

class PerformanceGraphOverlay : public Overlay {
public:
    // Corners (x0, top), (x1, top), (x1, bottom), (x0, bottom), relative to
    // the graph's top-left corner.
    struct Bar {
        int x0, x1, top, bottom;
    };
    struct Bars {
        std::vector<Bar> bars;
        // The line of the value 0, across the graph's width.
        int zeroY = 0;
    };

    // The counter is not owned; its name is kept to find its history.
    PerformanceGraphOverlay(perf::PerformanceCounter* counter, std::uint32_t color, Overlay* parent, const char* name);
    ~PerformanceGraphOverlay() override;

    void draw(const Rect& rect) override;

    // Widens minValue and maxValue to the values (never narrows them);
    // values that are not finite are left out.
    void includeValues(const std::vector<double>& values);
    // Pixels per bar for a graph of that width: width / 64 from 192 pixels
    // on, 2 below.
    static int barWidth(int width);
    // The bars of the values (newest first) in a graph of width x height
    // scaled from minValue to maxValue; a value that is not finite leaves
    // its place empty. Needs maxValue > minValue.
    static Bars layoutBars(const std::vector<double>& values, int width, int height, double minValue, double maxValue);
    // The values of the history registered under the counter name, newest
    // first (a slot without a record gives NaN); false without a history.
    static bool readHistory(const std::string& counterName, std::vector<double>& values);

    std::string counterName;
    perf::PerformanceCounter* counter;
    // 0xAABBGGRR.
    std::uint32_t color;
    double minValue = 0.0;
    double maxValue = 0.0;
};
