#pragma once
// What the lift-watching animation tests share: lift lines of the relief
// (UTM zone 32 north, two-dimensional as lift layers are, draped on the
// terrain) in an in-memory layer, found by name; and a timeline of the
// tests' own: rides of given lifts between given times, with the fraction
// of a ride as its share of the ride's time.

#include "terrain/live/rtg/LiftWatchingAnimation.h"

#include "shapelib/SHPObject.h"
#include "shapelib/SHPObjectDataPort.h"
#include "shapelib/SHPShapefile.h"
#include "tests/shapelib/ShapeTestSupport.h"

#include <functional>
#include <string>
#include <vector>

namespace lifttest {

// The demo's three lifts, and two faulty ones: a lift of one vertex and a
// lift whose line turns back on itself through a segment of no length.
struct LiftLine {
    const char* name;
    int shapeId;
    std::vector<std::vector<double>> points;
};

inline const std::vector<LiftLine>& liftLines()
{
    static const std::vector<LiftLine> lines = {
        { "Sessellift Nord", 101, { { 599000, 5204000 }, { 601500, 5209500 } } },
        { "Gipfelbahn", 102, { { 603000, 5203500 }, { 606500, 5208000 } } },
        { "Dreisektionenbahn", 103, { { 594500, 5203000 }, { 595300, 5205800 } } },
        { "Stummel", 104, { { 598000, 5206000 } } },
        { "Doppelstation", 105, { { 597000, 5204000 }, { 597000, 5204000 }, { 597000, 5206000 } } },
    };
    return lines;
}

// The lifts as a layer in memory, opened in the file; with a height (of a
// UTM easting and northing) the lines carry their stations' heights, 10 m
// above it.
inline bool openLifts(shp::SHPShapefile& file, const std::function<double(double, double)>& height = nullptr)
{
    shapetest::MemoryLayer layer(height ? wkbLineString25D : wkbLineString,
        { { "NAME", OFTString }, { "SHAPE_ID", OFTInteger }, { "COLOR", OFTString }, { "LINE_WIDTH", OFTReal },
            { "DISTANCE", OFTReal } });
    for (const LiftLine& l : liftLines()) {
        std::vector<std::vector<double>> points = l.points;
        if (height)
            for (std::vector<double>& p : points)
                p.push_back(height(p[0], p[1]) + 10.0);
        layer.add(shapetest::line(points),
            { { "NAME", l.name }, { "SHAPE_ID", std::to_string(l.shapeId) }, { "COLOR", "#ff0000" },
                { "LINE_WIDTH", "40" }, { "DISTANCE", "100000" } });
    }
    return layer.openIn(file);
}

inline shp::SHPObject* lift(const shp::SHPShapefile& file, const std::wstring& name)
{
    for (shp::SHPObject* object : file.orderedObjects())
        if (object->dataPort() && object->dataPort()->getName() == name)
            return object;
    return nullptr;
}

struct Ride {
    shp::SHPObject* lift; // null: a ride whose lift the layers do not have
    float begin;
    float end;
    bool forward = true;
    unsigned shapeId = 0;
    float stretch = 1.0f; // a faulty timeline's fraction, this many times the share
};

// Rides in any order; a time within a ride (its end included) gives the
// first such ride, (time - begin) / (end - begin) of the way up; the first
// ride's begin is the start.
class RideAnimation : public rtg::LiftWatchingAnimation {
public:
    using rtg::LiftWatchingAnimation::LiftWatchingAnimation;
    // The protected steps, for the tests that drive them alone.
    using rtg::LiftWatchingAnimation::placeIcon;

    rtg::TransitState computeTransit(float time) override
    {
        for (std::size_t i = 0; i < rides.size(); ++i) {
            const Ride& r = rides[i];
            if (!(r.begin <= time && time <= r.end))
                continue;
            rtg::TransitState s;
            s.object = r.lift;
            s.shapeId = r.shapeId;
            s.forward = r.forward;
            s.iconName = iconName;
            s.label = "Fahrt " + std::to_string(i + 1);
            s.time = time;
            s.fraction = (time - r.begin) / (r.end - r.begin) * r.stretch;
            s.index = unsigned(i);
            return s;
        }
        return rtg::TransitState();
    }
    float startTime() override { return rides.empty() ? rtg::kNoTime : rides.front().begin; }

    std::vector<Ride> rides;
    std::string iconName = "lift_icon.png";
};

} // namespace lifttest
