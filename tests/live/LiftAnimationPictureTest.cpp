// The lift-watching animation in the engine widget over the relief: a
// timeline of three lift rides played with the POI mode's real camera
// flights, the clock stepped by hand. The camera arrives at the first lift
// and the clock only then runs; the icon climbs the lift (it shows where
// the lift's line puts it, and moves up with the clock); the next ride
// flies the camera to the second lift. The pictures at 9:00, 9:06, 9:24 and
// 9:36 are saved under the build folder (test-pictures/LiftAnimation_*.png).

#include "tests/terrain/WidgetPictureSupport.h"

#include "tests/live/LiftAnimationTestSupport.h"

#include "engine/geo/Datum.h"
#include "engine/geo/UTMInverseTable.h"
#include "engine/gl/RenderOptions.h"
#include "shapelib/SHPListView.h"
#include "shapelib/SHPPoint.h"
#include "shapelib/SHPShapefileRenderer.h"
#include "shapelib/SHPWidget.h"
#include "terrain/live/rtg/TimeElapsedTimer.h"
#include "terrain/live/zvm/ZVMLiftAnimationIconGeometryPort.h"
#include "terrain/live/zvm/ZVMVolatileDataPort.h"
#include "terrain/navigation/FlightHelpFunctions.h"
#include "terrain/navigation/PoiControlMode.h"
#include "engine/render/TerrainEngine.h"

#include <gtest/gtest.h>

#include <QTest>

#include <algorithm>
#include <cmath>
#include <memory>

namespace liftanimationpicture {

using widgetpicture::reliefAt;

constexpr float kIconHeight = 800.0f;

class LiftAnimationPictures : public testing::Test, protected widgetpicture::EngineWidgetScene {
protected:
    ~LiftAnimationPictures() override
    {
        animation.reset();
        if (widget && widget->isValid()) {
            widget->setShapeWidget(nullptr);
            widget->makeCurrent();
        }
        // The layer's objects release their buffers in the widget's context.
        panel.reset();
        list.reset();
        lifts.reset();
        shapes.reset();
        dropWidget();
        collision.reset();
    }

    // The relief with the POI mode and its flights, the lifts as a layer
    // of the layer tree, drawn.
    void build()
    {
        ini.set("START_NAVIGATIONMODE", "NM_POI");
        ini.set("SHAPE_ZSCALE", "1");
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
        ASSERT_EQ(controller->currentModeName(), "NM_POI");

        shapes = std::make_unique<shp::SHPShapefileRenderer>();
        list = std::make_unique<shp::SHPListView>();
        list->setRenderer(shapes.get());
        panel = std::make_unique<shp::SHPWidget>(list.get());
        widget->setShapeRenderer(shapes.get());
        widget->engine().getRenderOptions().setFlag(RenderOptions::SHAPE_MAPPING, true);
        widget->engine().getRenderOptions().setFlag(RenderOptions::LABELS, true);
        widget->setShapeWidget(panel.get());
        lifts = std::make_unique<shp::SHPRenderableShapefile>(shapes.get());
        file = lifts.get();
        // With the stations' heights: this scene has no height query that
        // would put lines without them on the ground.
        ASSERT_TRUE(lifttest::openLifts(*file, [](double easting, double northing) {
            GeodCoordd g;
            utmToLatLon(easting, northing, 32, false, g);
            return reliefAt(g.lat, g.lon);
        }));
        list->addOpenedShapefile(file, QStringLiteral("Lifte"));
        for (shp::SHPObject* object : file->orderedObjects())
            object->show();
        north = lifttest::lift(*file, L"Sessellift Nord");
        summit = lifttest::lift(*file, L"Gipfelbahn");
        three = lifttest::lift(*file, L"Dreisektionenbahn");
        ASSERT_TRUE(north && summit && three);

        animation = std::make_unique<lifttest::RideAnimation>(panel.get(), FlightHelpFunctions(controller.get()));
        animation->rides = { { north, 9.0f, 9.5f, true, 101 }, { summit, 9.5f, 10.0f, false, 102 },
            { three, 10.0f, 10.5f, true, 103 } };
        // The icon is its label alone, on a pole, in sizes that show from
        // the fly-to distance of a lift (metres; a configuration gives them).
        animation->iconName.clear();
        animation->iconDataPort()->setFontSize(400.0f);
        animation->iconDataPort()->setSize(500.0f);
        animation->iconDataPort()->setIconHeight(kIconHeight);
        animation->iconDataPort()->setViewDistance(100000.0f);
        // Half an hour a second; the clock is stepped by the test alone.
        animation->setTimeParameters(3600000, 30);
    }

    bool flying() const { return controller->currentMode() && controller->currentMode()->isTemporary(); }

    // A point of the lift layer on the relief, in the world.
    Vector3d world(const Vector3f& layerPoint) const
    {
        GeodCoordd g;
        EXPECT_TRUE(utmToLatLon(layerPoint.x, layerPoint.y, 32, false, g));
        return controller->datum().toCartesian(g, reliefAt(g.lat, g.lon));
    }
    Vector3d liftMiddle(const shp::SHPObject* lift) const
    {
        Vector3f a, b;
        lift->dataPort()->getGeometryPort()->getPoint(a, 0);
        lift->dataPort()->getGeometryPort()->getPoint(b, 1);
        return world(Vector3f((a.x + b.x) / 2, (a.y + b.y) / 2, 0.0f));
    }
    // The lift the camera looks at: its middle nearest the view's centre.
    const shp::SHPObject* liftInView()
    {
        const QPoint centre(widget->width() / 2, widget->height() / 2);
        const shp::SHPObject* best = nullptr;
        int bestDistance = 0;
        for (const shp::SHPObject* lift : { north, summit, three }) {
            const Vector3f w = widget->projectPoint(Vector3f(liftMiddle(lift)));
            if (!(w.z > 0.0f && w.z < 1.0f))
                continue; // behind the camera
            const int d = (pixelAt(liftMiddle(lift)) - centre).manhattanLength();
            if (!best || d < bestDistance) {
                best = lift;
                bestDistance = d;
            }
        }
        return best;
    }
    QPoint pixelAt(const Vector3d& p)
    {
        const Vector3f w = widget->projectPoint(Vector3f(p));
        return QPoint(int(std::lround(w.x)), widget->height() - 1 - int(std::lround(w.y)));
    }
    // The pixels within the box that differ between two pictures.
    static int changedPixels(const QImage& a, const QImage& b, const QRect& box)
    {
        int count = 0;
        const QRect inside = box.intersected(a.rect());
        for (int y = inside.top(); y <= inside.bottom(); ++y)
            for (int x = inside.left(); x <= inside.right(); ++x)
                count += std::abs(qGray(a.pixel(x, y)) - qGray(b.pixel(x, y))) > 24 ? 1 : 0;
        return count;
    }
    // Where the icon stands now: from its foot on the ground to its top,
    // its size and height above it, with a margin for the label.
    QRect iconBox()
    {
        const Vector3f at = animation->iconGeometryPort()->position();
        GeodCoordd g;
        EXPECT_TRUE(utmToLatLon(at.x, at.y, 32, false, g));
        const Vector3d foot = world(at);
        const Vector3d top = foot + controller->datum().upVector(g.lat, g.lon) * double(kIconHeight);
        const QPoint a = pixelAt(foot), b = pixelAt(top);
        return QRect(QPoint(std::min(a.x(), b.x()), std::min(a.y(), b.y())),
            QPoint(std::max(a.x(), b.x()), std::max(a.y(), b.y())))
            .adjusted(-40, -30, 40, 10);
    }

    std::unique_ptr<widgetpicture::ReliefCollision> collision;
    std::unique_ptr<shp::SHPShapefileRenderer> shapes;
    std::unique_ptr<shp::SHPListView> list;
    std::unique_ptr<shp::SHPRenderableShapefile> lifts; // not the tree's
    std::unique_ptr<shp::SHPWidget> panel;
    shp::SHPShapefile* file = nullptr;
    shp::SHPObject *north = nullptr, *summit = nullptr, *three = nullptr;
    std::unique_ptr<lifttest::RideAnimation> animation;
};

} // namespace liftanimationpicture

using namespace liftanimationpicture;

TEST_F(LiftAnimationPictures, ThreeRidesPlayedTheCameraArrivesTheIconClimbsTheNextLiftIsFlownTo)
{
    ASSERT_NO_FATAL_FAILURE(build());
    const QImage start = settledFrame();
    testsupport::savePicture(start, "LiftAnimation_start_view");
    ASSERT_GT(widgetpicture::terrainShare(start), 0.5);

    // Play: the camera flies to the first lift; the clock waits for it.
    animation->start();
    EXPECT_EQ(animation->state(), rtg::LiftWatchingAnimation::Running);
    EXPECT_TRUE(flying());
    EXPECT_FALSE(animation->timer()->isActive());
    const QImage at900 = settledFrame();
    testsupport::savePicture(at900, "LiftAnimation_0900_arrived_at_first_lift");
    ASSERT_FALSE(flying()) << "the flight arrived";
    EXPECT_TRUE(animation->timer()->isActive()) << "the clock runs once the camera is there";
    EXPECT_EQ(liftInView(), north);
    EXPECT_TRUE(QRect(0, 0, 320, 240).contains(pixelAt(liftMiddle(north)))) << "the lift in view";
    ASSERT_NE(animation->icon(), nullptr);
    EXPECT_TRUE(animation->iconShown());

    // The clock stepped by hand: the icon climbs.
    animation->nextTimeStep(200);
    const QImage at906 = settledFrame();
    testsupport::savePicture(at906, "LiftAnimation_0906_icon_low");
    const QRect low = iconBox();
    animation->nextTimeStep(600);
    const QImage at924 = settledFrame();
    testsupport::savePicture(at924, "LiftAnimation_0924_icon_high");
    const QRect high = iconBox();
    EXPECT_FALSE(flying()) << "no flight within a lift";
    EXPECT_LT(high.center().y(), low.center().y()) << "up the slope, away from the camera";
    // Its pole, a line of some pixels at that distance, marks it.
    EXPECT_GE(changedPixels(at906, at924, low), 8) << "the icon left its lower place";
    EXPECT_GE(changedPixels(at906, at924, high), 8) << "and shows at its higher one";
    const int elsewhere = changedPixels(at906, at924, at906.rect()) - changedPixels(at906, at924, low.united(high));
    EXPECT_LT(elsewhere, 200) << "nothing else changed";

    // The next ride: the clock stops, the camera flies to the second lift.
    animation->nextTimeStep(400);
    EXPECT_TRUE(flying());
    EXPECT_FALSE(animation->timer()->isActive());
    const QImage at936 = settledFrame();
    testsupport::savePicture(at936, "LiftAnimation_0936_second_lift");
    EXPECT_FALSE(flying());
    EXPECT_TRUE(animation->timer()->isActive());
    EXPECT_EQ(liftInView(), summit);
    EXPECT_EQ(animation->icon()->shapefile(), file);
    EXPECT_TRUE(animation->iconShown());

    // Stopped, then gone: nothing left in the layer.
    const std::size_t withIcon = file->objectCount();
    animation->stop();
    EXPECT_EQ(animation->state(), rtg::LiftWatchingAnimation::Stopped);
    animation.reset();
    EXPECT_EQ(file->objectCount(), withIcon - 1);
    testsupport::savePicture(settledFrame(), "LiftAnimation_stopped");
}
