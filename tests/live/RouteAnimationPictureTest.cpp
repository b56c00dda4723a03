// A planned route replayed over the relief in the engine widget: the demo's
// ski area (its lifts as lines with their stations' heights, its places as
// points), the planner's table parsed with the mapping, and the route from
// the Gipfel down to the Dorf played with the POI mode's real flights, the
// clock stepped by hand. Both lifts carry skiers both ways and are ridden
// downhill: their icons run from the upper station down. The first flight
// aims at the lift with the start place; the lift's line is its own again
// once the flight has started. Pictures under the build folder
// (test-pictures/RouteAnimation_*.png).

#include "tests/terrain/WidgetPictureSupport.h"

#include "tests/live/RoutingTestSupport.h"

#include "engine/geo/Datum.h"
#include "engine/geo/UTMInverseTable.h"
#include "engine/gl/RenderOptions.h"
#include "shapelib/SHPListView.h"
#include "shapelib/SHPShapefileRenderer.h"
#include "shapelib/SHPWidget.h"
#include "terrain/live/rtg/RoutingLiftWatchingAnimation.h"
#include "terrain/live/rtg/RoutingTableParserQt.h"
#include "terrain/live/rtg/TimeElapsedTimer.h"
#include "terrain/live/rtg/TransitUpdater.h"
#include "terrain/live/zvm/ZVMLiftAnimationIconGeometryPort.h"
#include "terrain/live/zvm/ZVMVolatileDataPort.h"
#include "terrain/navigation/FlightHelpFunctions.h"
#include "terrain/navigation/PoiControlMode.h"
#include "engine/render/TerrainEngine.h"

#include <gtest/gtest.h>

#include <QTemporaryDir>

#include <cmath>
#include <memory>

namespace routeanimationpicture {

using widgetpicture::reliefAt;

double groundAt(double easting, double northing)
{
    GeodCoordd g;
    utmToLatLon(easting, northing, 32, false, g);
    return reliefAt(g.lat, g.lon);
}

// The demo's ski area: Dorfbahn (201) from the village up to the Alm,
// Gipfelsessel (202) from the Alm up to the Gipfel, each stored from its
// lower station; the places Dorf (5001), Alm (5002), Gipfel (5003).
struct SkiLine {
    const char* name;
    int shapeId;
    double ax, ay, bx, by;
};
const SkiLine kLines[] = { { "Dorfbahn", 201, 607050, 5205900, 607000, 5204000 },
    { "Gipfelsessel", 202, 606950, 5203900, 606050, 5202200 } };
const routingtest::Place kPlaces[] = { { 1, "Dorf", 607100, 5206050 }, { 2, "Alm", 607000, 5203850 },
    { 3, "Gipfel", 606000, 5202150 } };

class RouteAnimationPictures : public testing::Test, protected widgetpicture::EngineWidgetScene {
protected:
    ~RouteAnimationPictures() override
    {
        animation.reset();
        if (widget && widget->isValid()) {
            widget->setShapeWidget(nullptr);
            widget->makeCurrent();
        }
        panel.reset();
        list.reset();
        places.reset();
        lifts.reset();
        shapes.reset();
        dropWidget();
        collision.reset();
    }

    void build()
    {
        ini.set("START_NAVIGATIONMODE", "NM_POI");
        ini.set("SHAPE_ZSCALE", "1");
        ini.set("RTG/TWO_DIRECTION_LIFT_ID_0", "201");
        ini.set("RTG/TWO_DIRECTION_LIFT_ID_1", "202");
        ASSERT_NO_FATAL_FAILURE(startWidget(320, 240));
        useTestFonts();
        controller = std::make_unique<QtCamController>(widget.get(), "camcontroller", widget.get());
        widget->setCamController(controller.get());
        ASSERT_TRUE(widget->addTerrainDataset(relief(), false));
        collision = std::make_unique<widgetpicture::ReliefCollision>(controller->datum());
        ASSERT_TRUE(collision->found);
        controller->addMode(new PoiControlMode(&collision->camera, &collision->poi));
        controller->reset();
        widget->finishInitialisation();

        shapes = std::make_unique<shp::SHPShapefileRenderer>();
        list = std::make_unique<shp::SHPListView>();
        list->setRenderer(shapes.get());
        panel = std::make_unique<shp::SHPWidget>(list.get());
        widget->setShapeRenderer(shapes.get());
        widget->engine().getRenderOptions().setFlag(RenderOptions::SHAPE_MAPPING, true);
        widget->engine().getRenderOptions().setFlag(RenderOptions::LABELS, true);
        widget->setShapeWidget(panel.get());

        lifts = std::make_unique<shp::SHPRenderableShapefile>(shapes.get());
        shapetest::MemoryLayer lines(wkbLineString25D,
            { { "NAME", OFTString }, { "SHAPE_ID", OFTInteger }, { "COLOR", OFTString }, { "LINE_WIDTH", OFTReal },
                { "DISTANCE", OFTReal } });
        for (const SkiLine& l : kLines) {
            // Stored from the lower station up.
            ASSERT_LT(groundAt(l.ax, l.ay), groundAt(l.bx, l.by)) << l.name;
            lines.add(shapetest::line({ { l.ax, l.ay, groundAt(l.ax, l.ay) + 10.0 },
                          { l.bx, l.by, groundAt(l.bx, l.by) + 10.0 } }),
                { { "NAME", l.name }, { "SHAPE_ID", std::to_string(l.shapeId) }, { "COLOR", "#d00000" },
                    { "LINE_WIDTH", "40" }, { "DISTANCE", "100000" } });
        }
        ASSERT_TRUE(lines.openIn(*lifts));
        places = std::make_unique<shp::SHPRenderableShapefile>(shapes.get());
        shapetest::MemoryLayer points(
            wkbPoint25D, { { "NAME", OFTString }, { "SHAPE_ID", OFTInteger }, { "DISTANCE", OFTReal } });
        for (const routingtest::Place& p : kPlaces)
            points.add(shapetest::point(p.x, p.y, groundAt(p.x, p.y)),
                { { "NAME", p.name }, { "SHAPE_ID", std::to_string(5000 + p.id) }, { "DISTANCE", "100000" } });
        ASSERT_TRUE(points.openIn(*places));
        list->addShapefileItem(lifts.get());
        list->addShapefileItem(places.get());
        for (shp::SHPShapefile* file : { lifts.get(), places.get() })
            for (shp::SHPObject* object : file->orderedObjects())
                object->show();
        dorf = lifttest::lift(*lifts, L"Dorfbahn");
        gipfel = lifttest::lift(*lifts, L"Gipfelsessel");
        ASSERT_TRUE(dorf && gipfel);

        // The planner's table, the mapping (lift 11 is the Dorfbahn, 12
        // the Gipfelsessel) and the lengths from the lines.
        ASSERT_TRUE(routingtest::writeFile(dir.filePath("mapping.xml"),
            routingtest::mappingXml({ { 201, 1, 11, 3 }, { 202, 2, 12, 3 } })));
        ASSERT_TRUE(ids.load(dir.filePath("mapping.xml").toStdString()));
        rtg::TransitLengthUpdater lengths(list.get());
        ASSERT_TRUE(rtg::RoutingTableParserQt({ &ids, &lengths })
                        .parse(routingtest::tableXml({ routingtest::routeXml(3, "Gipfel", 1, "Dorf",
                                   routingtest::liftXml(12, "Gipfelsessel", 0.0f)
                                       + routingtest::liftXml(11, "Dorfbahn", 0.0f)) }),
                            table));
        route = table->route(3, 1);
        ASSERT_EQ(route.size(), 2u);
        ASSERT_GT(route.transits[0]->length, 1000.0f) << "the line's length";

        animation = std::make_unique<rtg::RoutingLiftWatchingAnimation>(panel.get(), FlightHelpFunctions(controller.get()));
        animation->iconDataPort()->setFontSize(400.0f);
        animation->iconDataPort()->setSize(500.0f);
        animation->iconDataPort()->setIconHeight(800.0f);
        animation->iconDataPort()->setViewDistance(100000.0f);
        animation->setTimeParameters(3600000, 30);
        animation->setRoute(route);
    }

    bool flying() const { return controller->currentMode() && controller->currentMode()->isTemporary(); }
    Vector3d world(double easting, double northing) const
    {
        GeodCoordd g;
        EXPECT_TRUE(utmToLatLon(easting, northing, 32, false, g));
        return controller->datum().toCartesian(g, reliefAt(g.lat, g.lon));
    }
    bool inView(const Vector3d& p)
    {
        const Vector3f w = widget->projectPoint(Vector3f(p));
        return w.z > 0.0f && w.z < 1.0f && w.x >= 0.0f && w.x < float(widget->width()) && w.y >= 0.0f
            && w.y < float(widget->height());
    }
    // How far along the lift's stored line (0 at its first vertex) the icon is.
    double storedFraction(const SkiLine& l) const
    {
        const Vector3f at = animation->iconGeometryPort()->position();
        const double dx = l.bx - l.ax, dy = l.by - l.ay;
        return ((at.x - l.ax) * dx + (at.y - l.ay) * dy) / (dx * dx + dy * dy);
    }

    std::unique_ptr<widgetpicture::ReliefCollision> collision;
    std::unique_ptr<shp::SHPShapefileRenderer> shapes;
    std::unique_ptr<shp::SHPListView> list;
    std::unique_ptr<shp::SHPRenderableShapefile> lifts, places; // not the tree's
    std::unique_ptr<shp::SHPWidget> panel;
    shp::SHPObject *dorf = nullptr, *gipfel = nullptr;
    QTemporaryDir dir;
    rtg::TransitIDUpdater ids;
    std::unique_ptr<rtg::RoutingTable> table;
    rtg::Route route;
    std::unique_ptr<rtg::RoutingLiftWatchingAnimation> animation;
};

} // namespace routeanimationpicture

using namespace routeanimationpicture;

TEST_F(RouteAnimationPictures, ADownhillRouteOverTwoWayLiftsReplayedLiftByLift)
{
    ASSERT_NO_FATAL_FAILURE(build());
    testsupport::savePicture(settledFrame(), "RouteAnimation_start_view");

    // Play: the flight to the Gipfelsessel starts with the Gipfel in its
    // target; the line has its two vertices again at once.
    animation->start();
    EXPECT_TRUE(flying());
    EXPECT_EQ(gipfel->dataPort()->getGeometryPort()->getNumPoints(), 2);
    const QImage arrived = settledFrame();
    testsupport::savePicture(arrived, "RouteAnimation_arrived_at_gipfelsessel");
    ASSERT_FALSE(flying());
    EXPECT_TRUE(animation->timer()->isActive());
    EXPECT_TRUE(inView(world(kPlaces[2].x, kPlaces[2].y))) << "the start place in view";
    EXPECT_TRUE(inView(world((kLines[1].ax + kLines[1].bx) / 2, (kLines[1].ay + kLines[1].by) / 2)))
        << "the lift in view";
    ASSERT_TRUE(animation->iconShown());

    // A quarter down the lift: near its upper station, its last vertex.
    animation->nextTimeStep(int(route.transitDuration(0) / 4 / animation->progressPerMs()));
    const QImage quarter = settledFrame();
    testsupport::savePicture(quarter, "RouteAnimation_gipfelsessel_downhill");
    EXPECT_FALSE(flying());
    EXPECT_NEAR(storedFraction(kLines[1]), 0.75, 0.05) << "ridden backwards";

    // On to the Dorfbahn, ridden down as well.
    animation->nextTimeStep(int(route.transitDuration(0) * 0.76f / animation->progressPerMs()));
    EXPECT_TRUE(flying());
    const QImage second = settledFrame();
    testsupport::savePicture(second, "RouteAnimation_arrived_at_dorfbahn");
    ASSERT_FALSE(flying());
    EXPECT_EQ(animation->transitObject(), dorf);
    EXPECT_EQ(dorf->dataPort()->getGeometryPort()->getNumPoints(), 2) << "the end place taken out again";
    animation->nextTimeStep(int(route.transitDuration(1) / 2 / animation->progressPerMs()));
    EXPECT_NEAR(storedFraction(kLines[0]), 0.5, 0.1) << "from the upper station down";
    EXPECT_TRUE(inView(world(kPlaces[0].x, kPlaces[0].y))) << "the end place in view";
    testsupport::savePicture(settledFrame(), "RouteAnimation_dorfbahn_downhill");

    animation->stop();
    EXPECT_EQ(animation->state(), rtg::LiftWatchingAnimation::Stopped);
}
