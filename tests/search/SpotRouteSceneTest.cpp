// A tracker's route followed from its altitude chart: the message list from
// the service fake becomes positions on the relief, joined by day lines in
// the engine widget; the chart of their heights over time is a window of its
// own beside it. Dragging the chart's marker with the mouse moves the camera
// along the track, 2000 m from the tracker's position at that time and 50
// degrees above it, and the FOLLOW_PATH keys the path was built with hold
// their former values again afterwards. Pictures of the view and the chart
// are saved at each step.

#include "tests/terrain/WidgetPictureSupport.h"

#include "engine/gl/RenderOptions.h"
#include "engine/render/TerrainEngine.h"
#include "foundation/FolderRegistry.h"
#include "shapelib/SHPLineString.h"
#include "shapelib/SHPObject.h"
#include "shapelib/SHPPoint.h"
#include "shapelib/SHPSettings.h"
#include "shapelib/SHPShapefileRenderer.h"
#include "terrain/analysis/AbstractProfileWidget.h"
#include "terrain/analysis/DateTimeTranslator.h"
#include "terrain/navigation/FlightHelpFunctions.h"
#include "terrain/search/MapItem.h"
#include "terrain/search/tracker/SHPSpotFile.h"
#include "terrain/search/tracker/SHPSpotPorts.h"
#include "terrain/search/tracker/SimpleDomainTranslator.h"
#include "terrain/search/tracker/SpotHeightProfileData.h"
#include "tests/OwnDisplay.h"
#include "tests/ServiceFakeProcess.h"
#include "tests/search/SpotTestSupport.h"

#include <gtest/gtest.h>

#include <QSignalSpy>
#include <QTest>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <map>

namespace spotroutescene {

using widgetpicture::reliefAt;

constexpr double kPi = 3.14159265358979323846;

// Two days of a walk west to east, south of the relief's centre (UTM zone
// 32 north).
struct Stop {
    const char* timestamp;
    double easting, northing;
};
const Stop kStops[] = {
    { "2013-05-21T08:00:00+0000", 597000.0, 5202500.0 },
    { "2013-05-21T10:00:00+0000", 598000.0, 5202500.0 },
    { "2013-05-21T12:00:00+0000", 599000.0, 5202500.0 },
    { "2013-05-22T09:00:00+0000", 601000.0, 5202500.0 },
    { "2013-05-22T11:00:00+0000", 603000.0, 5202500.0 },
};
constexpr int kStopCount = int(sizeof kStops / sizeof kStops[0]);

GeodCoordd geographic(double easting, double northing)
{
    GeodCoordd g;
    EXPECT_TRUE(utmToLatLon(easting, northing, 32, false, g));
    return g;
}

bool isMagenta(QColor c)
{
    return c.red() > 150 && c.blue() > 150 && c.green() < 100;
}

int magentaAround(const QImage& picture, QPoint p, int radius)
{
    int n = 0;
    for (int dy = -radius; dy <= radius; ++dy)
        for (int dx = -radius; dx <= radius; ++dx)
            if (picture.rect().contains(p + QPoint(dx, dy)) && isMagenta(picture.pixelColor(p + QPoint(dx, dy))))
                ++n;
    return n;
}

// Holds the camera where it is put; its collisions are the relief's.
class TrackMode : public widgetpicture::StillMode {
public:
    explicit TrackMode(CollisionInfo* collision)
        : m_collision(collision)
    {
    }
    CollisionInfo* collisionInfo() override { return m_collision; }

private:
    CollisionInfo* m_collision;
};

const char* const kFollowPathKeys[] = { "FOLLOW_PATH/VIEW_DISTANCE", "FOLLOW_PATH/MIN_SLIDER_DISTANCE",
    "FOLLOW_PATH/MAX_SLIDER_DISTANCE", "FOLLOW_PATH/MIN_DISTANCE_ANGLE", "FOLLOW_PATH/MAX_DISTANCE_ANGLE" };

std::map<std::string, std::string> followPathKeys()
{
    std::map<std::string, std::string> keys;
    for (const char* key : kFollowPathKeys) {
        const auto found = INIFile::instance().entries().find(key);
        keys[key] = found == INIFile::instance().entries().end() ? "(none)" : found->second;
    }
    return keys;
}

// The engine widget over the relief with the tracker's layer, and the chart
// window; run() is the user's drag.
class RouteWindows : protected widgetpicture::EngineWidgetScene {
public:
    RouteWindows()
    {
        ini.set("SHAPE_ZSCALE", "1");
        ini.set("SPOTFINDER/POSITION_LINE_WIDTH", "300");
        // The user's own follow-path distance; the track's path must not
        // keep the tracker's.
        ini.set("FOLLOW_PATH/VIEW_DISTANCE", "800");
        ini.set("FOLLOW_PATH/MAX_DISTANCE_ANGLE", "55");
        setenv("XDG_DATA_HOME", work.path().toLocal8Bit().constData(), 1);
        shp::settings::setLineBlending(false);
    }
    ~RouteWindows()
    {
        chart.reset();
        if (widget && widget->isValid())
            widget->makeCurrent();
        // The track line and the day lines before the positions they list;
        // the layer goes with the renderer.
        delete track;
        for (auto* list : { &lines, &points }) {
            for (shp::SHPObject* object : *list) {
                layer->removeObject(object);
                delete object;
            }
        }
        shapes.reset();
        unsetenv("XDG_DATA_HOME");
    }

    void run();

private:
    void loadPositions();
    void makeChart();
    // The camera after the marker went to the chart's value: 2000 m from
    // the track at that time, 50 degrees above it, looking at it.
    void expectCameraOnTrack(const char* step);
    void savePictures(const char* step);

    servicefaketest::ServiceFakeProcess fake { { "spot" } };
    QTemporaryDir work;
    widgetpicture::ReliefCollision collision { Datum::sphere(6378137.0) };
    std::unique_ptr<shp::SHPShapefileRenderer> shapes;
    SHPSpotFile* layer = nullptr;
    SpotRecordSet records;
    std::vector<QDateTime> instants; // of the records, earliest first
    std::vector<std::unique_ptr<GeoDataImport::MapItem>> items;
    std::vector<std::unique_ptr<std::array<float, 3>>> positions;
    std::vector<shp::SHPObject*> points;
    std::vector<shp::SHPObject*> lines;
    shp::SHPObject* track = nullptr;
    SimpleDomainTranslator<float> heights { "" };
    DateTimeTranslator time { "" };
    std::unique_ptr<AbstractProfileWidget> chart;
    int moves = 0;
};

void RouteWindows::loadPositions()
{
    std::vector<spottest::Message> messages;
    for (const Stop& stop : kStops) {
        const GeodCoordd g = geographic(stop.easting, stop.northing);
        messages.push_back({ stop.timestamp, g.lat, g.lon });
    }
    const std::string list = spottest::messageList(messages);
    fake.answer("spot/0WALK.xml", QByteArray(list.data(), int(list.size())));
    ini.set("SPOTFINDER/XML_FEED_BASE_URL", fake.url("/messageService/guestlinkservlet?completeXml=true&glId="));
    ASSERT_TRUE(spottest::FeedFetch().fetch("0WALK", records));
    ASSERT_EQ(int(records.size()), kStopCount);

    // Positions on the relief, a line per day, and the track line through
    // all of them (kept out of the layer, as the tracker panel keeps it).
    layer = new SHPSpotFile(shapes.get()); // the renderer deletes it
    auto trackPort = std::make_unique<SHPLineSpotDataPort>(layer, &widget->engine());
    SHPLineSpotDataPort* trackLine = trackPort.get();
    track = new shp::SHPLineString(layer, trackLine);
    track->takePort(std::move(trackPort));
    std::map<QDate, SHPLineSpotDataPort*> days;
    int number = kStopCount;
    for (const SpotRecord& record : records) {
        const float height = float(reliefAt(record.latitude, record.longitude));
        instants.emplace_back(record.date, record.firstTime, Qt::LocalTime);
        items.push_back(std::make_unique<GeoDataImport::MapItem>());
        items.back()->setTitle(instants.back().toString("dd.MM.yyyy HH:mm").toStdString());
        positions.push_back(std::make_unique<std::array<float, 3>>(
            std::array<float, 3> { float(record.longitude), float(record.latitude), height }));
        auto port
            = std::make_unique<SHPObjectSpotDataPort>(layer, items.back().get(), positions.back()->data(), number--);
        SHPObjectSpotDataPort* position = port.get();
        auto* object = new shp::SHPPoint(layer, position);
        object->takePort(std::move(port));
        layer->addObject(object);
        points.push_back(object);
        trackLine->linePort()->append(position->pointPort());

        SHPLineSpotDataPort*& day = days[record.date];
        if (!day) {
            auto linePort = std::make_unique<SHPLineSpotDataPort>(layer, &widget->engine());
            linePort->setColor(shp::RGBA(1, 0, 1, 1), 0);
            day = linePort.get();
            auto* line = new shp::SHPLineString(layer, day);
            line->takePort(std::move(linePort));
            layer->addObject(line);
            lines.push_back(line);
        }
        day->linePort()->append(position->pointPort());
    }
    for (shp::SHPObject* line : lines)
        line->setVisible(true);
}

void RouteWindows::makeChart()
{
    // As the tracker panel sets its chart up.
    heights.setStep(500.0f);
    heights.setValueFormat(QStringLiteral("%1 m"));
    time.setStep(1.0f);
    time.setFormat(QStringLiteral("dd.MM.yyyy"));
    chart = std::make_unique<AbstractProfileWidget>();
    chart->setWindowTitle(QStringLiteral("SPOT Finder"));
    chart->setTranslators(&heights, &time);
    chart->setColor(Qt::red, AbstractProfileWidget::MarkerColor);
    chart->setColor(Qt::blue, AbstractProfileWidget::CurveColor);
    chart->setColor(QColor("#006600"), AbstractProfileWidget::GradientBottomColor);
    chart->setColor(QColor("#001166"), AbstractProfileWidget::GradientTopColor);
    chart->setOpacity(1.0f, AbstractProfileWidget::LabelOpacity);
    chart->setOpacity(0.8f, AbstractProfileWidget::CurveOpacity);
    chart->setOpacity(0.5f, AbstractProfileWidget::GridOpacity);
    chart->setOpacity(0.7f, AbstractProfileWidget::AreaOpacity);
    chart->setOpacity(0.8f, AbstractProfileWidget::MarkerOpacity);
    chart->setLabelGapH(5);
    chart->setLabelGapV(10);
    chart->setMarkerPenWidth(2);
    chart->setMaximumHeight(200);
    chart->setMinimumHeight(100);
    std::vector<AbstractProfileWidget::Sample> samples;
    for (const QDateTime& instant : instants)
        time.include(instant);
    for (std::size_t i = 0; i < instants.size(); ++i) {
        const float height = (*positions[i])[2];
        heights.widen(height);
        samples.emplace_back(time.toValue(instants[i]), height);
    }
    chart->setSamples(samples);

    // The marker's move: the track's camera path at that time.
    QObject::connect(chart.get(), &AbstractProfileWidget::markerPositionChanged, chart.get(), [this](float value) {
        std::vector<double> times;
        for (const QDateTime& instant : instants)
            times.push_back(time.toValue(instant));
        FlightHelpFunctions flights(controller.get());
        if (SpotHeightProfileData::placeCamera(track, flights, times, value))
            ++moves;
    });
    chart->move(widget->geometry().right() + 20, widget->geometry().top());
    ASSERT_TRUE(widgetpicture::showExposed(*chart, 420, 160));
    chart->repaint();
    ASSERT_TRUE(chart->hasPlot());
}

void RouteWindows::expectCameraOnTrack(const char* step)
{
    // Where the tracker was at the marker's time, between the two
    // positions around it.
    const double value = chart->marker();
    int after = 0;
    while (after < kStopCount && time.toValue(instants[std::size_t(after)]) <= value)
        ++after;
    ASSERT_GT(after, 0) << step;
    ASSERT_LT(after, kStopCount) << step;
    const double t0 = time.toValue(instants[std::size_t(after - 1)]);
    const double t1 = time.toValue(instants[std::size_t(after)]);
    const double m = (value - t0) / (t1 - t0);
    const Stop& a = kStops[after - 1];
    const Stop& b = kStops[after];
    const GeodCoordd g
        = geographic(a.easting + m * (b.easting - a.easting), a.northing + m * (b.northing - a.northing));
    const Datum datum = controller->datum();
    const Vector3d there = datum.toCartesian(g, reliefAt(g.lat, g.lon));

    const Camera& camera = *controller->getCamera();
    const Vector3d offset = camera.getPosition() - there;
    EXPECT_NEAR(offset.length(), 2000.0, 200.0) << step << ": LOOKAT_POSITION_DISTANCE";
    const double elevation = std::asin(offset.normalized().dot(datum.upVector(g.lat, g.lon))) * 180.0 / kPi;
    EXPECT_NEAR(elevation, 50.0, 4.0) << step << ": LOOKAT_POSITION_ANGLE";
    const double off
        = std::acos(std::clamp(camera.getViewDirection().normalized().dot(-offset.normalized()), -1.0, 1.0));
    EXPECT_LT(off * 180.0 / kPi, 5.0) << step << ": looking at the tracker's position";
}

void RouteWindows::savePictures(const char* step)
{
    const QImage view = settledFrame();
    testsupport::savePicture(view, QStringLiteral("SpotRoute_%1").arg(step));
    chart->repaint();
    testsupport::savePicture(chart->grab().toImage(), QStringLiteral("SpotRoute_chart_%1").arg(step));
    // The day line under the looked-at point, in the middle of the view.
    EXPECT_GT(magentaAround(view, QPoint(view.width() / 2, view.height() / 2), 12), 0) << step;
}

void RouteWindows::run()
{
    ASSERT_TRUE(work.isValid());
    ASSERT_NO_FATAL_FAILURE(startWidget(400, 300));
    addController(new TrackMode(&collision.camera));
    ASSERT_NO_FATAL_FAILURE(showRelief());
    shapes = std::make_unique<shp::SHPShapefileRenderer>();
    widget->setShapeRenderer(shapes.get());
    widget->engine().getRenderOptions().setFlag(RenderOptions::SHAPE_MAPPING, true);
    shapes->setRenderMode(shp::SHPObject::Stencil);
    ASSERT_NO_FATAL_FAILURE(loadPositions());
    ASSERT_NO_FATAL_FAILURE(makeChart());
    const Vector3d startEye = controller->getCamera()->getPosition();
    testsupport::savePicture(settledFrame(), "SpotRoute_before");
    const std::map<std::string, std::string> keysBefore = followPathKeys();

    const AbstractProfileWidget::AxisMapping& d = chart->domainMapping();
    const int y = (chart->valueMapping().pixel0 + chart->valueMapping().pixel1) / 2;
    const auto xAt = [&](const QDateTime& instant, int shift) { return d.toPixel(time.toValue(instant)) + shift; };
    QSignalSpy reported(chart.get(), &AbstractProfileWidget::markerPositionChanged);

    // Pressed just after the first position.
    QTest::mousePress(chart->windowHandle(), Qt::LeftButton, Qt::NoModifier, QPoint(xAt(instants[0], 2), y));
    ASSERT_EQ(moves, 1) << "the press moves the camera";
    EXPECT_GT((controller->getCamera()->getPosition() - startEye).length(), 1000.0);
    ASSERT_NO_FATAL_FAILURE(expectCameraOnTrack("first"));
    ASSERT_NO_FATAL_FAILURE(savePictures("first"));

    // Dragged on through the first day, to halfway between its last two
    // positions: the camera follows, eastwards.
    const Vector3d firstEye = controller->getCamera()->getPosition();
    const int middle = (xAt(instants[1], 0) + xAt(instants[2], 0)) / 2;
    for (int x = xAt(instants[0], 2) + 4; x <= middle; x += 4)
        QTest::mouseMove(chart->windowHandle(), QPoint(x, y));
    QTest::mouseMove(chart->windowHandle(), QPoint(middle, y));
    EXPECT_GT(moves, 3);
    EXPECT_EQ(moves, reported.count());
    ASSERT_NO_FATAL_FAILURE(expectCameraOnTrack("middle"));
    const GeodCoordd firstUnder = controller->datum().toGeodetic(firstEye);
    const GeodCoordd middleUnder = controller->datum().toGeodetic(controller->getCamera()->getPosition());
    EXPECT_GT(middleUnder.lon, firstUnder.lon + 0.01) << "moved east along the walk";
    ASSERT_NO_FATAL_FAILURE(savePictures("middle"));

    // On to just before the last position, on the second day.
    const int last = xAt(instants.back(), -2);
    for (int x = middle + 8; x < last; x += 8)
        QTest::mouseMove(chart->windowHandle(), QPoint(x, y));
    QTest::mouseMove(chart->windowHandle(), QPoint(last, y));
    ASSERT_NO_FATAL_FAILURE(expectCameraOnTrack("last"));
    ASSERT_NO_FATAL_FAILURE(savePictures("last"));

    // Past the last position the marker follows, the camera stays.
    const Vector3d lastEye = controller->getCamera()->getPosition();
    const int movesBefore = moves;
    QTest::mouseMove(chart->windowHandle(), QPoint(d.pixel1 - 1, y));
    QTest::mouseRelease(chart->windowHandle(), Qt::LeftButton, Qt::NoModifier, QPoint(d.pixel1 - 1, y));
    EXPECT_EQ(moves, movesBefore);
    EXPECT_EQ(controller->getCamera()->getPosition(), lastEye);
    EXPECT_GT(chart->marker(), time.toValue(instants.back()));

    EXPECT_EQ(followPathKeys(), keysBefore) << "the FOLLOW_PATH keys hold their former values";
    EXPECT_EQ(INIFile::instance().getString("FOLLOW_PATH/VIEW_DISTANCE"), "800");
}

void routeScenario()
{
    {
        RouteWindows windows;
        windows.run();
    }
    std::fflush(nullptr);
    std::_Exit(::testing::Test::HasFailure() ? 1 : 0);
}

// Mouse drags on windows of a display of the test's own: no other test's
// window comes up in between. The scenario runs in a child process, which
// makes its application on that display.
class SpotRouteScene : public ::testing::Test {
protected:
    void SetUp() override { GTEST_FLAG_SET(death_test_style, "threadsafe"); }
    testsupport::OwnDisplay m_display;
};

TEST_F(SpotRouteScene, DraggingTheAltitudeChartsMarkerFollowsTheTrackersRoute)
{
    EXPECT_EXIT(routeScenario(), ::testing::ExitedWithCode(0), "");
}

} // namespace spotroutescene
