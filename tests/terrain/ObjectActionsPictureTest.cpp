// The display switches and the object menu over the relief, as pictures:
// the terrain drawn without its image ("black terrain") and back, the
// compass hidden and shown, and a line followed after "Pfad nachfliegen"
// in the object list's menu: the camera flies along the line, and choosing
// another entry ends the flight.
#include "terrain/widget/TerrainEngineWidget.h"

#include "config/FollowPathSettings.h"
#include "config/INIFile.h"
#include "engine/geo/Datum.h"
#include "engine/geo/UTMInverseTable.h"
#include "engine/gl/Camera.h"
#include "engine/gl/RenderOptions.h"
#include "foundation/FolderRegistry.h"
#include "shapelib/ContextMenuCreator.h"
#include "shapelib/SHPListView.h"
#include "shapelib/SHPShapefile.h"
#include "shapelib/SHPShapefileRenderer.h"
#include "shapelib/SHPWidget.h"
#include "terrain/navigation/FollowPathControlMode.h"
#include "terrain/navigation/QtCamController.h"
#include "terrain/shell/CollisionEllipsoids.h"
#include "tests/config/IniScope.h"
#include "tests/shapelib/ShapeTestSupport.h"
#include "tests/terrain/NavigationTestSupport.h"
#include "tests/terrain/WidgetPictureSupport.h"
#include "tools/makedecor/DecorImages.h"
#include "engine/render/TerrainEngine.h"
#include "terrain/widget/ViewShapeLayer.h"
#include "terrain/widget/ViewOverlays.h"

#include <gtest/gtest.h>

#include <QAction>
#include <QTemporaryDir>
#include <QTest>

#include <algorithm>
#include <cmath>

namespace objectactionspicturetest {

namespace {

using widgetpicture::reliefAt;

// Fixture for the switch test: the scene base supplies the widget, the relief and the settled
// frames, while the temporary folder holds the decor images that the folder registry points to.
class DisplaySwitchPictures : public testing::Test, protected widgetpicture::EngineWidgetScene {
protected:
    ~DisplaySwitchPictures() override
    {
        // A destructor's body runs before the members are destroyed, so the widget goes and the
        // registry lets go of the images folder while the folder still exists on disk.
        dropWidget();
        FolderRegistry::clear();
    }
    QTemporaryDir dir;
};

// The mean grey difference of two pictures inside a rectangle.
double regionDifference(const QImage& a, const QImage& b, const QRect& region)
{
    // Sums over inclusive bounds: QRect::right() is left + width - 1, so a 100 x 100 region gives
    // n = 10000. Nothing is clipped, so the region must lie inside both pictures.
    double sum = 0;
    int n = 0;
    for (int y = region.top(); y <= region.bottom(); ++y)
        for (int x = region.left(); x <= region.right(); ++x, ++n)
            sum += std::abs(qGray(a.pixel(x, y)) - qGray(b.pixel(x, y)));
    // An empty region gives 0, which reads as "no difference".
    return n ? sum / n : 0.0;
}

} // namespace

// One reference frame is taken with compass and texture on; each switch is then flipped and
// flipped back, and every new frame is compared with that reference.
TEST_F(DisplaySwitchPictures, BlackTerrainAndHiddenCompass)
{
    std::string error;
    const std::string images = dir.filePath("images").toStdString();
    ASSERT_TRUE(decorimages::writeImages(images, 256, &error)) << error;
    // The registry is shared by the whole process, so earlier entries are dropped before the
    // folder is set. This comes before startWidget, after which the overlays must already have a
    // compass.
    FolderRegistry::clear();
    FolderRegistry::addFolder(FolderRegistry::Images, images);
    ASSERT_FALSE(relief().empty());
    constexpr int kWidth = 320, kHeight = 240;
    ASSERT_NO_FATAL_FAILURE(startWidget(kWidth, kHeight));
    ASSERT_NE(widget->overlays().compass(), nullptr);
    // The comparisons go pixel by pixel, so they hold only if the camera stays where it is from
    // one frame to the next.
    addController(new widgetpicture::StillMode);
    ASSERT_NO_FATAL_FAILURE(showRelief());

    const QImage shown = settledFrame();
    ASSERT_FALSE(shown.isNull());
    testsupport::savePicture(shown, "ObjectActions_textured_with_compass");
    // With little relief in the picture, the comparisons below would say nothing about the
    // terrain.
    ASSERT_GT(widgetpicture::terrainShare(shown), 0.5);

    // The compass sits 10 pixels from the lower-left corner, 100 x 100.
    const QRect compassArea(10, kHeight - 110, 100, 100);
    // Spans x 150 to 309 and y 20 to 219, 32000 pixels. It starts well to the right of the compass
    // area, which ends at x = 109, so the compass can't affect it.
    const QRect elsewhere(150, 20, kWidth - 160, kHeight - 40);
    widget->setCompassVisible(false);
    const QImage hidden = settledFrame();
    testsupport::savePicture(hidden, "ObjectActions_compass_hidden");
    // The mean runs over all 10000 pixels of the square, so those that the compass leaves
    // unchanged pull it down; the limit is therefore low.
    EXPECT_GT(regionDifference(shown, hidden, compassArea), 5.0) << "the compass is gone";
    EXPECT_LT(regionDifference(shown, hidden, elsewhere), 1.0) << "the rest of the view stays";
    widget->setCompassVisible(true);
    EXPECT_LT(regionDifference(shown, settledFrame(), compassArea), 1.0) << "the compass is back";

    // Black terrain: the relief is black where it was drawn; the compass stays.
    widget->setTerrainBlack(true);
    const QImage black = settledFrame();
    testsupport::savePicture(black, "ObjectActions_terrain_black");
    // Only pixels that were not dark in the textured picture are counted, since the others can't
    // show whether the switch did anything.
    int terrainPixels = 0, blackened = 0;
    for (int y = elsewhere.top(); y <= elsewhere.bottom(); ++y)
        for (int x = elsewhere.left(); x <= elsewhere.right(); ++x)
            if (!widgetpicture::isDark(shown.pixelColor(x, y))) {
                ++terrainPixels;
                blackened += widgetpicture::isDark(black.pixelColor(x, y)) ? 1 : 0;
            }
    // At least 1001 of the 32000 pixels must have been bright, so that the share below rests on
    // more than a few of them.
    ASSERT_GT(terrainPixels, 1000);
    // Whole-number arithmetic: for 1001 pixels the limit is 95095 / 100 = 950, so at least 951
    // must have turned dark.
    EXPECT_GT(blackened, terrainPixels * 95 / 100) << blackened << " of " << terrainPixels;
    widget->setTerrainBlack(false);
    const QImage back = settledFrame();
    testsupport::savePicture(back, "ObjectActions_terrain_textured_again");
    EXPECT_LT(regionDifference(shown, back, elsewhere), 1.0) << "the image is back";
}

// The line goes into a memory layer and from there into the object list; its menu action starts
// the flight. A recorder connected to the widget's camera signal measures how far along the line
// the camera gets, and the waits below read its counters.
TEST(ObjectMenuPicture, FollowingALineFromTheObjectMenuFliesAlongIt)
{
    widgetpicture::ReliefScene scene(32);
    ASSERT_TRUE(scene.made);
    configtest::IniScope& ini = scene.ini;
    ini.set("START_NAVIGATIONMODE", "NM_POI");
    ini.set("SHAPE_ZSCALE", "1");
    // The second point lies close to the line followed later, whose middle is about (599600,
    // 5204700).
    widgetpicture::setStartView(ini, "(600000, 5192000, 6000)", "(600000, 5205000, 1500)");
    ini.set("NM_FLYTO/ACCELERATION", "2000");
    ini.set("NM_FLYTO/SPEED_TRANSITION", "3000");
    // These settings are one instance for the whole process: they start from defaults here and are
    // put back to defaults at the end, so other tests don't inherit this flight.
    FollowPathSettings::instance() = FollowPathSettings();
    FollowPathSettings::instance().flightSpeed = 800.0;
    FollowPathSettings::instance().viewPitch = -20.0f;
    // The flight height is set through static functions, apart from the instance's fields, so it
    // is saved and restored on its own.
    const float savedHeight = FollowPathSettings::flightHeight();
    FollowPathSettings::setFlightHeight(700.0f);

    // Goes before the widget; its objects' buffers live in the widget's context.
    shp::SHPShapefileRenderer shapes;
    ASSERT_NO_FATAL_FAILURE(scene.start(scene.ContextValid));
    TerrainEngineWidget& widget = *scene.widget;
    QtCamController& controller = *scene.controller;
    const Datum datum = controller.datum();
    widgetpicture::ReliefCollision collision(datum);
    ASSERT_TRUE(collision.found);
    // The modes are registered before the reset, after which the controller must stand in the
    // start mode named in the settings.
    registerNavigationModes(controller, INIFile::instance(), &collision.camera, &collision.poi);
    controller.reset();
    ASSERT_EQ(controller.currentModeName(), "NM_POI");
    widget.setSceneReady(true);

    // A 4 km line across the valley on the relief, in the object list.
    shapetest::MemoryLayer layer(wkbLineString25D, { { "NAME", OFTString }, { "COLOR", OFTString } });
    auto* line = new OGRLineString;
    // Each step is 160 m east and 120 m north, 200 m in all (3-4-5 triangle), so 20 steps give
    // 4000 m and end at (601200, 5205900).
    const double x0 = 598000.0, y0 = 5203500.0, dx = 160.0, dy = 120.0;
    // Runs to 20 inclusive: 21 points bound 20 steps.
    for (int i = 0; i <= 20; ++i) {
        GeodCoordd g;
        // The relief is asked by latitude and longitude, so each UTM point is converted first; the
        // line itself keeps UTM coordinates and floats 20 m above the relief.
        ASSERT_TRUE(utmToLatLon(x0 + dx * i, y0 + dy * i, 32, false, g));
        line->addPoint(x0 + dx * i, y0 + dy * i, reliefAt(g.lat, g.lon) + 20.0);
    }
    layer.add(line, { { "NAME", "Talweg" }, { "COLOR", "#ff00ff" } });
    auto* file = new shp::SHPRenderableShapefile(&shapes);
    ASSERT_TRUE(layer.openIn(*file));
    // The panel first: it is the vector layer's terrain information.
    shp::SHPListView list;
    list.setRenderer(&shapes);
    shp::SHPWidget panel(&list);
    widget.setShapeRenderer(&shapes);
    widget.engine().getRenderOptions().setFlag(RenderOptions::SHAPE_MAPPING, true);
    widget.setShapeWidget(&panel);
    shp::SHPShapefileItem* fileItem = list.addOpenedShapefile(file, QStringLiteral("Wege"));
    ASSERT_NE(fileItem, nullptr);
    // The layer holds one line, so the file's entry has one child; its label must come from the
    // NAME attribute.
    ASSERT_EQ(fileItem->childCount(), 1);
    auto* lineItem = dynamic_cast<shp::SHPObjectItem*>(fileItem->child(0));
    ASSERT_NE(lineItem, nullptr);
    EXPECT_EQ(lineItem->text(0), QStringLiteral("Talweg"));

    // The line's ends as the camera sees them.
    GeodCoordd first, last;
    ASSERT_TRUE(utmToLatLon(x0, y0, 32, false, first));
    ASSERT_TRUE(utmToLatLon(x0 + 20 * dx, y0 + 20 * dy, 32, false, last));
    // The ends are taken on the relief itself, without the 20 m. The vector between them is the
    // yardstick for the flight's progress.
    const Vector3d start = datum.toCartesian(first, reliefAt(first.lat, first.lon));
    const Vector3d end = datum.toCartesian(last, reliefAt(last.lat, last.lon));
    const Vector3d along = end - start;

    // Receives the widget's camera signal for each frame. It keeps the latest picture in any mode,
    // but counts and measures only frames drawn in the follow mode.
    struct Recorder {
        void onFrame(const Camera& camera)
        {
            // Read before the mode is looked at, because the wait before the menu and the picture
            // after the flight need frames from other modes too.
            picture = testsupport::readBackBuffer(view->width(), view->height());
            ++frames;
            if (controller->currentModeName() != "NM_FOLLOW_PATH")
                return;
            ++followFrames;
            // Projects the camera onto the line: 0 at its start, 1 at its end, negative before the
            // start. A camera 2400 m along the 4000 m line gives 0.6; offsets at right angles to
            // the line, such as the flight height, add nothing.
            const double t = (camera.getPosition() - *start).dot(*along) / along->lengthSquared();
            furthest = std::max(furthest, t);
            if (followFrames == 30)
                early = picture;
            // The null check keeps the first frame past the middle; later ones don't replace it.
            if (t > 0.5 && middle.isNull())
                middle = picture;
        }
        QWidget* view = nullptr;
        QtCamController* controller = nullptr;
        const Vector3d* start = nullptr;
        const Vector3d* along = nullptr;
        QImage picture, early, middle;
        int frames = 0, followFrames = 0;
        // Far below any real progress, so the first follow frame sets the value.
        double furthest = -1e9;
    } recorder;
    recorder.view = &widget;
    recorder.controller = &controller;
    recorder.start = &start;
    recorder.along = &along;
    // The recorder is declared after the scene and so is destroyed before the widget; that is why
    // the connection is taken back by hand at the end.
    widget.cameraUpdated.connect(&recorder, &Recorder::onFrame);
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            // Each poll asks for a new frame, as a resting view might otherwise draw none to
            // judge.
            controller.requestRedraw();
            return recorder.frames > 0 && widgetpicture::terrainShare(recorder.picture) > 0.5;
        },
        120000));
    testsupport::savePicture(recorder.picture, "ObjectMenu_before_follow");

    // The user picks "Pfad nachfliegen" in the line's menu.
    list.setCurrentItem(lineItem);
    // Stays null if the menu has no entry with that text, which the assertion after the loop
    // reports.
    QAction* follow = nullptr;
    for (QAction* a : list.popupActions(lineItem))
        if (a->text() == QStringLiteral("Pfad nachfliegen"))
            follow = a;
    ASSERT_NE(follow, nullptr);
    follow->trigger();
    list.contextMenuCreator()->prepareMenu(nullptr, nullptr);
    EXPECT_TRUE(widget.shapeLayer().followRequested());
    ASSERT_TRUE(controller.currentModeName() == "NM_FOLLOW_PATH" || controller.currentModeName() == "NM_FLYTO")
        << controller.currentModeName();

    // Falling back to the POI mode also ends the wait, so a flight that stops early doesn't use up
    // the 400 seconds; the checks that follow then tell how far it came.
    ASSERT_TRUE(QTest::qWaitFor([&] { return recorder.furthest > 0.6 || controller.currentModeName() == "NM_POI"; },
        400000))
        << recorder.followFrames << " frames of the flight";
    EXPECT_GT(recorder.furthest, 0.6) << "the camera flew more than half the line";
    EXPECT_GT(recorder.followFrames, 20);
    // Null if the flight had fewer than 30 frames, which the limit of 20 above allows.
    if (!recorder.early.isNull())
        testsupport::savePicture(recorder.early, "ObjectMenu_following_early");
    if (!recorder.middle.isNull())
        testsupport::savePicture(recorder.middle, "ObjectMenu_following_middle");

    // Choosing another entry ends the flight; the POI mode takes the view
    // back (with a flight of its own when it must turn to its point).
    ASSERT_EQ(controller.currentModeName(), "NM_FOLLOW_PATH");
    // The file's own entry is chosen while the follow mode is still active, so it is this choice
    // and not the line's end that stops the flight.
    list.setCurrentItem(fileItem);
    EXPECT_NE(controller.currentModeName(), "NM_FOLLOW_PATH");
    // The current mode alone is not enough: a follow mode waiting below a fly-to mode would come
    // back once that one ends.
    for (ControlMode* m : controller.modeStack())
        EXPECT_EQ(dynamic_cast<FollowPathControlMode*>(m), nullptr) << "no follow flight waits on the stack";
    EXPECT_TRUE(QTest::qWaitFor(
        [&] {
            controller.requestRedraw();
            return controller.currentModeName() == "NM_POI";
        },
        120000))
        << controller.currentModeName();
    testsupport::savePicture(recorder.picture, "ObjectMenu_after_follow");
    // Locals go in reverse order, so recorder and panel are destroyed before the widget. Both are
    // detached from it first.
    widget.cameraUpdated.disconnect(&recorder, &Recorder::onFrame);
    widget.setShapeWidget(nullptr);
    FollowPathSettings::instance() = FollowPathSettings();
    FollowPathSettings::setFlightHeight(savedHeight);
    // The shape renderer is destroyed after this, before the scene, and needs the widget's context
    // current to release its buffers.
    widget.makeCurrent();
}

} // namespace objectactionspicturetest
