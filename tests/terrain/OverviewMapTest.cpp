// The overview map over the engine widget: the relief made by the dataset
// maker drawn from above with the observer's arrow at the centre (north up
// and heading up), the POI marker only while it is asked for, the auto
// zoom, the centre kept inside the map's narrowed area, the double-click's
// flight target, swallowed wheel and keys, the frame's size and place, and
// what a bad dataset or link file does.

#include "terrain/widget/MapDisplayWidget.h"

#include "engine/dataset/GeoRefFactory.h"
#include "engine/dataset/LinkFile.h"
#include "engine/dataset/TerrainDatasetInterface.h"
#include "engine/gl/GridOptions.h"
#include "engine/gl/RenderOptions.h"
#include "engine/render/TextureBlendSettings.h"
#include "engine/render/Terrain.h"
#include "engine/render/TerrainEngine.h"
#include "terrain-support/ImageBuffer.h"
#include "engine/gl/TextureMapImage.h"
#include "tests/CapturedLog.h"
#include "tests/terrain/WidgetPictureSupport.h"
#include "tools/makedecor/DecorImages.h"
#include "terrain/widget/OverviewMap.h"

#include <gtest/gtest.h>

#include <QDialog>
#include <QSignalSpy>
#include <QWheelEvent>

#include <cmath>
#include <fstream>

namespace overviewmaptest {

namespace {

using widgetpicture::StillMode;

constexpr int kMapSize = 128;

// Where the red arrow and the yellow POI marker lie in a map picture: the
// mean position of their pixels and their count.
struct Blob {
    double x = 0.0, y = 0.0;
    int count = 0;
};

template <typename Test> Blob findBlob(const QImage& picture, Test test)
{
    Blob blob;
    for (int y = 0; y < picture.height(); ++y)
        for (int x = 0; x < picture.width(); ++x)
            if (test(picture.pixelColor(x, y))) {
                blob.x += x;
                blob.y += y;
                ++blob.count;
            }
    if (blob.count) {
        blob.x /= blob.count;
        blob.y /= blob.count;
    }
    return blob;
}

bool isArrow(const QColor& c)
{
    return c.red() > 180 && c.green() < 80 && c.blue() < 80;
}

bool isPoi(const QColor& c)
{
    return c.red() > 220 && c.green() > 170 && c.green() < 240 && c.blue() < 60;
}

// The engine widget over the relief with its overview map on the same
// relief, the observer high above the relief's centre; the marker images
// made by the decoration maker below BASE_DIR/images.
class OverviewMap : public widgetpicture::EngineWidgetScene, public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(images.isValid());
        ASSERT_TRUE(decorimages::makeMapArrow(32).save(images.filePath("images/pfeil.png"), "PNG")
            || (QDir(images.path()).mkpath("images")
                && decorimages::makeMapArrow(32).save(images.filePath("images/pfeil.png"), "PNG")));
        ASSERT_TRUE(decorimages::makeMapPoi(32).save(images.filePath("images/poimarker.png"), "PNG"));
        ini.set("BASE_DIR", images.path().toStdString());
        ini.set("IMAGE_DIR", "images");
        ini.set("MAP_SIZE_ABSOLUTE", "1");
        ini.set("MAP_SIZE_X", std::to_string(kMapSize));
        ini.set("MAP_SIZE_Y", std::to_string(kMapSize));
        ini.set("MAP_POSITION_X", "10");
        ini.set("MAP_POSITION_Y", "12");
        widgetpicture::setStartView(ini, "(600000, 5205000, 6000)", "(600000, 5207000, 1500)");
        ASSERT_NO_FATAL_FAILURE(startWidget(320, 240));
        addController(new StillMode);
        ASSERT_NO_FATAL_FAILURE(showRelief());
        ASSERT_NE(widget->overviewMap(), nullptr);
        ASSERT_TRUE(QTest::qWaitFor([this] { return widget->isMapVisible(); }, 10000));
        ASSERT_TRUE(widget->overviewMap()->loadMap(relief().c_str(), false, "texturemap"));
        // The pictures come from a map of the test's own, made as the
        // widget makes its own, shown at its size from the start.
        own = std::make_unique<MapDisplayWidget>(nullptr, "map_display", widget.get());
        own->connectEngineWidget(&widget->engine(), widget.get());
        own->setResolution(16.0f);
        own->setAutoZoom(true);
        own->resize(kMapSize, kMapSize);
        own->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(own.get(), 10000));
        map = own.get();
        ASSERT_TRUE(map->loadMap(relief().c_str(), false, "texturemap"));
        map->frameHook = [this] {
            picture = testsupport::readBackBuffer(map->width(), map->height());
            ++frames;
        };
    }
    void TearDown() override { own.reset(); }

    // Frames of the map until its terrain is complete; the last one's picture.
    const QImage& mapPicture(const char* name)
    {
        for (int i = 0; i < 60; ++i) {
            map->updateGL();
            if (!map->terrain()->needsRedraw())
                break;
        }
        map->updateGL();
        if (!picture.isNull())
            testsupport::savePicture(picture, name);
        return picture;
    }

    // The observer looks level along the local direction (east, north).
    void lookAlong(double east, double north)
    {
        Camera& camera = widget->engine().getCamera();
        const Datum datum = widget->getDatum();
        const GeodCoordd at = datum.toGeodetic(camera.getPosition());
        const Vector3d direction
            = datum.eastVector(at.lat, at.lon) * east + datum.northVector(at.lat, at.lon) * north;
        camera.setLookAt(camera.getPosition(), camera.getPosition() + direction * 1000.0,
            datum.upVector(at.lat, at.lon));
    }

    QTemporaryDir images;
    std::unique_ptr<MapDisplayWidget> own;
    MapDisplayWidget* map = nullptr;
    QImage picture;
    int frames = 0;
};

TEST_F(OverviewMap, ShowsTheReliefFromAboveWithTheObserverArrowAtTheCentreNorthUpAndHeadingUp)
{
    EXPECT_EQ(map->size(), QSize(kMapSize, kMapSize));
    EXPECT_TRUE(map->renderOptions().hasFlag(RenderOptions::CELL_RENDERING | RenderOptions::TEXTURE_MAPPING));
    EXPECT_FALSE(map->renderOptions().hasFlag(RenderOptions::BOUNDING_BOXES));
    EXPECT_FALSE(map->renderOptions().hasFlag(RenderOptions::PREFETCHING));
    EXPECT_EQ(map->renderOptions().maxCellInits, 10000);
    ASSERT_NE(map->observerMarker(), nullptr);
    ASSERT_NE(map->poiMarker(), nullptr);

    // Looking east, north up: the relief fills the map; the arrow's top sits
    // at the centre and the arrow reaches 16 pixels to the west.
    lookAlong(1.0, 0.0);
    const QImage north = mapPicture("OverviewMap_north_up");
    ASSERT_FALSE(north.isNull());
    EXPECT_GT(widgetpicture::lowerHalfShare(north, [](QColor c) { return !widgetpicture::isDark(c); }), 0.9);
    const double cx = kMapSize / 2.0, cy = kMapSize / 2.0;
    Blob arrow = findBlob(north, isArrow);
    EXPECT_GT(arrow.count, 20);
    EXPECT_NEAR(arrow.x, cx - 8.0, 3.0);
    EXPECT_NEAR(arrow.y, cy, 3.0);
    EXPECT_EQ(findBlob(north, isPoi).count, 0) << "no POI marker unless asked for";

    // Heading up: the arrow points up the screen, its body below the centre.
    map->setNorthUp(false);
    const QImage heading = mapPicture("OverviewMap_heading_up");
    arrow = findBlob(heading, isArrow);
    EXPECT_GT(arrow.count, 20);
    EXPECT_NEAR(arrow.x, cx, 3.0);
    EXPECT_NEAR(arrow.y, cy + 8.0, 3.0);
    // The map turned with the heading: the same ground lies elsewhere.
    EXPECT_GT(widgetpicture::meanDifference(north, heading), 5.0);
}

TEST_F(OverviewMap, ThePoiMarkerShowsOnlyWhileActiveAndItsSwitchesRepaintOnlyOnAChange)
{
    const Datum datum = widget->getDatum();
    const GeodCoordd observer = datum.toGeodetic(widget->engine().getCamera().getPosition());
    // 40 pixels north of the observer at 16 m per pixel.
    GeodCoordd poi = observer;
    poi.lat += 40.0 * 16.0 / 111200.0;
    map->updatePoiPosition(poi);
    map->setResolution(16.0f);
    map->setAutoZoom(false);

    // The widget's POI mode made the marker active: off, then on again. A
    // change asks for a repaint from the event loop, no change for none.
    mapPicture("OverviewMap_poi_before");
    map->updatePoiMarkerActive(false);
    QCoreApplication::processEvents();
    unsigned swaps = map->swapCount();
    map->updatePoiMarkerActive(true);
    EXPECT_EQ(map->swapCount(), swaps) << "not at once";
    QCoreApplication::processEvents();
    EXPECT_GT(map->swapCount(), swaps) << "a change repaints";
    swaps = map->swapCount();
    map->updatePoiMarkerActive(true);
    map->updateObserverMarkerActive(true);
    QCoreApplication::processEvents();
    EXPECT_EQ(map->swapCount(), swaps) << "no change, no repaint";

    const QImage shown = mapPicture("OverviewMap_poi_marker");
    const Blob marker = findBlob(shown, isPoi);
    EXPECT_GT(marker.count, 10);
    EXPECT_NEAR(marker.x, kMapSize / 2.0, 4.0);
    EXPECT_LT(marker.y, kMapSize / 2.0 - 25.0) << "north of the observer, above the centre";

    map->updatePoiMarkerActive(false);
    EXPECT_EQ(findBlob(mapPicture("OverviewMap_poi_off"), isPoi).count, 0);

    // The view's POI marker state reaches the map: only in the POI mode.
    widget->setPoiMarkerEnabled(true);
    EXPECT_TRUE(map->poiMarkerActive());
    widget->setPoiMarkerEnabled(false);
    EXPECT_FALSE(map->poiMarkerActive());
}

// The same scene with the terrain shader switched on (GLSL_ENABLED): the
// view draws the relief with its shader, the map still shows the relief.
class OverviewMapWithShader : public OverviewMap {
protected:
    void SetUp() override
    {
        ini.set("GLSL_ENABLED", "1");
        OverviewMap::SetUp();
    }
    void TearDown() override
    {
        OverviewMap::TearDown();
        setGLSLSupported(m_glslBefore);
    }
    const bool m_glslBefore = isGLSLSupported();
};

TEST_F(OverviewMapWithShader, TheMapShowsTheReliefAndTheViewNoGridUnasked)
{
    ASSERT_TRUE(isGLSLSupported()) << "the test driver draws with the terrain shader";
    lookAlong(1.0, 0.0);
    const QImage shaded = mapPicture("OverviewMap_with_terrain_shader");
    ASSERT_FALSE(shaded.isNull());
    // Neither white nor black: the relief's colours over the whole map.
    const auto relief = [](QColor c) { return !widgetpicture::isDark(c) && !widgetpicture::isWhite(c); };
    EXPECT_GT(widgetpicture::lowerHalfShare(shaded, relief), 0.9);
    int whiteOrDark = 0;
    for (int y = 0; y < shaded.height(); ++y)
        for (int x = 0; x < shaded.width(); ++x)
            whiteOrDark += relief(shaded.pixelColor(x, y)) ? 0 : 1;
    EXPECT_LT(whiteOrDark, shaded.width() * shaded.height() / 10) << "not a blank square";
    // The ground is not one colour: the relief's shading shows.
    QColor lightest = shaded.pixelColor(0, 0), darkest = lightest;
    for (int y = 0; y < shaded.height(); ++y)
        for (int x = 0; x < shaded.width(); ++x) {
            const QColor c = shaded.pixelColor(x, y);
            if (qGray(c.rgb()) > qGray(lightest.rgb()))
                lightest = c;
            if (qGray(c.rgb()) < qGray(darkest.rgb()))
                darkest = c;
        }
    EXPECT_GT(qGray(lightest.rgb()) - qGray(darkest.rgb()), 30);
    // The arrow is there as without the shader.
    EXPECT_GT(findBlob(shaded, isArrow).count, 20);
    // A user who never switched the coordinate grid on gets none.
    EXPECT_FALSE(GridOptions::instance().enabled);
}

TEST(OverviewMapZoom, ResolutionFollowsTheHeightAboveTheGround)
{
    struct Case {
        float height, resolution;
    };
    const Case cases[] = { { -20.0f, 1.0f }, { 0.0f, 1.0f }, { 500.0f, 1.0f }, { 3500.0f, 64.5f },
        { 6500.0f, 128.0f }, { 20000.0f, 128.0f } };
    for (const Case& c : cases)
        EXPECT_FLOAT_EQ(MapDisplayWidget::autoZoomResolution(c.height, 500.0f, 6000.0f, 1.0f, 128.0f), c.resolution)
            << c.height;
}

TEST_F(OverviewMap, NearTheEdgeTheCentreStopsHalfAViewInsideTheNarrowedArea)
{
    ini.set("MAP_CLIP_EAST", "300");
    ini.set("MAP_CLIP_NORTH", "700");
    // The margins are read when the map is polished: a new map.
    MapDisplayWidget fresh(nullptr, "fresh", widget.get());
    fresh.resize(kMapSize, kMapSize);
    fresh.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&fresh, 10000));
    ASSERT_TRUE(fresh.loadMap(relief().c_str(), false, "texturemap"));
    fresh.setResolution(20.0f);

    const GeoRefFactory& factory = *fresh.terrain()->dataset()->geoRefFactory();
    const Datum datum = widget->getDatum();
    const GeodCoordd origin = factory.rootToGeodetic(0.0f, 0.0f);
    Vector3d corner;
    datum.geodeticToCartesian(origin.lat, origin.lon, 0.0, corner);
    const Vector3d east = datum.eastVector(origin.lat, origin.lon);
    const Vector3d south = datum.southVector(origin.lat, origin.lon);
    const double half = 20.0 * 0.5 * (kMapSize - 2);

    // Just inside the north-western corner: pushed east and south.
    const Vector3d start = corner + east * 100.0 + south * 50.0;
    fresh.setCenter(Vector3f(float(start.x), float(start.y), float(start.z)));
    fresh.clampCenter();
    const Vector3d c(fresh.center().x, fresh.center().y, fresh.center().z);
    EXPECT_NEAR((c - corner).dot(east), half + 300.0, 2.0);
    EXPECT_NEAR((c - corner).dot(south), half + 700.0, 2.0);

    // Well inside: left alone.
    const Vector3d inside = corner + east * 8000.0 + south * 9000.0;
    fresh.setCenter(Vector3f(float(inside.x), float(inside.y), float(inside.z)));
    fresh.clampCenter();
    EXPECT_LT((Vector3d(fresh.center().x, fresh.center().y, fresh.center().z) - inside).length(), 2.0);

    // Near the eastern edge: pulled back west.
    const Vector2d extent = factory.extent();
    const Vector3d eastEdge = corner + east * (extent.x - 10.0) + south * 9000.0;
    fresh.setCenter(Vector3f(float(eastEdge.x), float(eastEdge.y), float(eastEdge.z)));
    fresh.clampCenter();
    EXPECT_NEAR((Vector3d(fresh.center().x, fresh.center().y, fresh.center().z) - corner).dot(east),
        extent.x - half, 2.0);

    // A view larger than the area, the centre coming from the south-east:
    // the western and northern edges (narrowed) stay in view.
    fresh.setResolution(250.0f);
    const double bigHalf = 250.0 * 0.5 * (kMapSize - 2);
    const Vector3d southEast = corner + east * (extent.x + 5000.0) + south * (-extent.y + 5000.0);
    fresh.setCenter(Vector3f(float(southEast.x), float(southEast.y), float(southEast.z)));
    fresh.clampCenter();
    const Vector3d big(fresh.center().x, fresh.center().y, fresh.center().z);
    EXPECT_NEAR((big - corner).dot(east), bigHalf + 300.0, 2.0) << fresh.width() << " x " << fresh.height();
    EXPECT_NEAR((big - corner).dot(south), bigHalf + 700.0, 2.0);

    // A widget 2 pixels wide paints nothing and does not swap.
    fresh.resize(2, kMapSize);
    QTest::qWait(50);
    const unsigned swaps = fresh.swapCount();
    fresh.updateGL();
    EXPECT_EQ(fresh.swapCount(), swaps);
}

TEST_F(OverviewMap, ADoubleClickAsksToFlyToTheCentreAndOnePixelRightIsOneResolutionEast)
{
    ini.set("FLYTO_DISTANCE", "750");
    map->setAutoZoom(false);
    map->setResolution(16.0f);
    mapPicture("OverviewMap_double_click");
    struct Flight {
        GeodCoordd position;
        double height, distance;
    };
    std::vector<Flight> flights;
    QObject::connect(map, &MapDisplayWidget::flyToNeeded,
        [&flights](GeodCoordd position, double height, double distance) {
            flights.push_back({ position, height, distance });
        });
    const QPoint centre(kMapSize / 2, kMapSize / 2);
    QTest::mouseDClick(map, Qt::LeftButton, Qt::NoModifier, centre);
    QTest::mouseDClick(map, Qt::LeftButton, Qt::NoModifier, centre + QPoint(1, 0));
    ASSERT_EQ(flights.size(), 2u);
    const Datum datum = widget->getDatum();
    const GeodCoordd first = flights[0].position;
    const GeodCoordd second = flights[1].position;
    EXPECT_EQ(flights[0].height, 750.0);
    EXPECT_EQ(flights[0].distance, 750.0);
    const GeodCoordd eye = datum.toGeodetic(map->mapCamera().getPosition());
    EXPECT_NEAR(first.lat, eye.lat, 2e-5);
    EXPECT_NEAR(first.lon, eye.lon, 2e-5);
    const Vector3d a = datum.toCartesian(first), b = datum.toCartesian(second);
    EXPECT_NEAR((b - a).dot(datum.eastVector(first.lat, first.lon)), 16.0, 1.5);
    EXPECT_NEAR((b - a).dot(datum.northVector(first.lat, first.lon)), 0.0, 1.5);
}

// Counts the wheel and key events that reach a widget.
class EventCount : public QObject {
public:
    bool eventFilter(QObject*, QEvent* event) override
    {
        if (event->type() == QEvent::Wheel || event->type() == QEvent::KeyPress)
            ++count;
        return false;
    }
    int count = 0;
};

TEST_F(OverviewMap, WheelAndKeysAreSwallowedAndTheFrameSitsWhereTheConfigurationSays)
{
    map = widget->overviewMap();
    EventCount parentEvents;
    map->parentWidget()->installEventFilter(&parentEvents);
    const float resolution = map->resolution();
    QWheelEvent wheel(QPointF(20, 20), QPointF(map->mapToGlobal(QPoint(20, 20))), QPoint(), QPoint(0, 120), Qt::NoButton,
        Qt::NoModifier, Qt::NoScrollPhase, false);
    QApplication::sendEvent(map, &wheel);
    QKeyEvent key(QEvent::KeyPress, Qt::Key_W, Qt::NoModifier, "w");
    QApplication::sendEvent(map, &key);
    EXPECT_TRUE(wheel.isAccepted());
    EXPECT_TRUE(key.isAccepted());
    EXPECT_EQ(parentEvents.count, 0);
    EXPECT_EQ(map->resolution(), resolution);

    QDialog* frame = widget->overviewMapPart().frame();
    EXPECT_EQ(frame->size(), QSize(kMapSize, kMapSize));
    EXPECT_EQ(frame->pos(), widget->mapToGlobal(QPoint(10, 12)));
    widget->setMapVisible(false);
    EXPECT_FALSE(widget->isMapVisible());
    EXPECT_FALSE(frame->isVisible());
    // Right-aligned: measured from the view's right edge.
    ini.set("MAP_ALIGN_LEFT", "0");
    widget->layoutOverviewMap();
    widget->setMapVisible(true);
    EXPECT_EQ(frame->pos(), widget->mapToGlobal(QPoint(widget->width() - 10 - kMapSize, 12)));
}

TEST(OverviewMapFrame, SizeInPixelsOrInPercentOfTheView)
{
    struct Case {
        bool absolute;
        int x, y;
        QSize view, expected;
    };
    const Case cases[] = {
        { true, 200, 150, QSize(800, 600), QSize(200, 150) },
        { false, 25, 50, QSize(800, 600), QSize(200, 300) },
        { false, 33, 33, QSize(1000, 700), QSize(330, 231) },
        { false, 256, 256, QSize(100, 100), QSize(256, 256) },
        { true, 0, -5, QSize(800, 600), QSize(1, 1) },
    };
    for (const Case& c : cases)
        EXPECT_EQ(::OverviewMap::frameSize(c.absolute, c.x, c.y, c.view), c.expected)
            << c.absolute << " " << c.x << " " << c.y;
}

TEST_F(OverviewMap, MarkerImagesOfAnyFormatBecomeRgbaTopRowFirst)
{
    // The POI marker is saved with a palette: read as RGBA all the same.
    const QImage indexed(images.filePath("images/poimarker.png"));
    ASSERT_EQ(indexed.format(), QImage::Format_Indexed8);
    for (const QImage::Format format : { QImage::Format_Indexed8, QImage::Format_RGB888,
             QImage::Format_ARGB32_Premultiplied, QImage::Format_Grayscale8 }) {
        SCOPED_TRACE(int(format));
        QImage source(4, 3, QImage::Format_ARGB32);
        source.fill(QColor(10, 20, 30));
        source.setPixelColor(0, 0, QColor(200, 100, 50));
        source.setPixelColor(3, 2, QColor(250, 250, 250));
        const QString path = images.filePath("marker.png");
        ASSERT_TRUE(source.convertToFormat(format).save(path, "PNG"));
        auto texture = MapDisplayWidget::markerTexture(path);
        ASSERT_NE(texture, nullptr);
        const ImageBuffer& image = *texture->image();
        ASSERT_EQ(image.width(), 4u);
        ASSERT_EQ(image.height(), 3u);
        const std::uint8_t* top = image.row(0);
        const std::uint8_t* bottom = image.row(2) + 3 * 4;
        const QColor expectedTop = source.convertToFormat(format).convertToFormat(QImage::Format_ARGB32).pixelColor(0, 0);
        EXPECT_EQ(top[0], expectedTop.red());
        EXPECT_EQ(top[1], expectedTop.green());
        EXPECT_EQ(top[2], expectedTop.blue());
        EXPECT_EQ(top[3], 255);
        EXPECT_GT(bottom[0], 240);
    }
    EXPECT_EQ(MapDisplayWidget::markerTexture(images.filePath("missing.png")), nullptr);
}

TEST_F(OverviewMap, ADatasetThatDoesNotOpenLeavesTheMapEmptyAndABadLinkFileIsLoggedAndSkipped)
{
    EXPECT_FALSE(map->loadMap(images.filePath("missing").toStdString().c_str(), false, "texturemap"));
    EXPECT_EQ(map->terrain(), nullptr);
    const unsigned swaps = map->swapCount();
    map->updateGL();
    EXPECT_EQ(map->swapCount(), swaps + 1) << "an empty map still swaps";

    // A link file registered for the map's dataset that is gone when the
    // map opens it.
    const std::string linkPath = dataDir.filePath("gone.tlk").toStdString();
    std::ofstream(linkPath) << "src_dataset = relief\nsrc_trunklevels = 1\ndestination_dataset = relief\n"
                               "[relief]\nsrc_x = 0\nsrc_y = 0\nsrc_level = 0\ndst_level = 0\n";
    clearLinkFileRegistry();
    const bool registered = registerLinkFile(linkPath, false, "");
    std::remove(linkPath.c_str());
    testsupport::CapturedLog log(1);
    EXPECT_TRUE(map->loadMap(relief().c_str(), false, "texturemap"));
    const std::string lines = log.take();
    clearLinkFileRegistry();
    EXPECT_NE(map->terrain(), nullptr);
    if (registered)
        EXPECT_NE(lines.find("Error opening link file " + linkPath), std::string::npos) << lines;
    else
        ADD_FAILURE() << "the link file did not register: " << lines;
}

} // namespace

} // namespace overviewmaptest
