// A tracker's message list fetched from the service fake, read into
// positions on the relief and drawn in the engine widget: an icon above
// each position, and the positions of each day joined by a line on the
// terrain.

#include "tests/terrain/WidgetPictureSupport.h"

#include "engine/gl/RenderOptions.h"
#include "engine/heights/HeightQuery.h"
#include "engine/render/TerrainEngine.h"
#include "foundation/FolderRegistry.h"
#include "shapelib/SHPLineString.h"
#include "shapelib/SHPObject.h"
#include "shapelib/SHPPoint.h"
#include "shapelib/SHPSettings.h"
#include "shapelib/SHPShapefileRenderer.h"
#include "terrain/search/MapItem.h"
#include "terrain/search/tracker/SHPSpotFile.h"
#include "terrain/search/tracker/SHPSpotPorts.h"
#include "tests/ServiceFakeProcess.h"
#include "tests/search/SpotTestSupport.h"

#include <gtest/gtest.h>

#include <QProcess>
#include <QSignalSpy>

#include <array>
#include <cmath>
#include <cstdio>
#include <map>

using widgetpicture::reliefAt;

namespace {

// Two days of a walk west to east, south of the view's centre (UTM zone 32
// north), within the objects' default view distance.
struct Stop {
    // Goes unchanged into the message list, and names the stop when its icon check fails.
    const char* timestamp;
    double easting, northing;
};
// Indices 0 to 2 are the first day and 3 to 4 the second; the checks at the end rely on this. All
// stops share one northing, and the gap between the days runs from 599000 to 601000.
const Stop kStops[] = {
    { "2013-05-21T08:00:00+0000", 597000.0, 5202500.0 },
    { "2013-05-21T10:00:00+0000", 598000.0, 5202500.0 },
    { "2013-05-21T12:00:00+0000", 599000.0, 5202500.0 },
    { "2013-05-22T09:00:00+0000", 601000.0, 5202500.0 },
    { "2013-05-22T11:00:00+0000", 603000.0, 5202500.0 },
};

// A failed conversion is recorded but does not stop the test, since a fatal assertion cannot be
// used in a function that returns a value.
GeodCoordd geographic(double easting, double northing)
{
    GeodCoordd g;
    EXPECT_TRUE(utmToLatLon(easting, northing, 32, false, g));
    return g;
}

// Wide limits, because the drawn colour need not be pure: (200, 60, 190) passes, while white fails
// on its green.
bool isMagenta(QColor c)
{
    return c.red() > 150 && c.blue() > 150 && c.green() < 100;
}

// The line is a few pixels wide: magenta within two pixels of the point.
bool magentaNear(const QImage& picture, QPoint p)
{
    // Looks at 25 pixels and skips those outside the picture. A point well outside therefore
    // answers false, the same as a point without a line.
    for (int dy = -2; dy <= 2; ++dy)
        for (int dx = -2; dx <= 2; ++dx)
            if (picture.rect().contains(p + QPoint(dx, dy)) && isMagenta(picture.pixelColor(p + QPoint(dx, dy))))
                return true;
    return false;
}

// Adds the shape renderer, the layer and its objects to the widget scene. The base class is
// destroyed after this class, so the widget is still there during the teardown below.
class SpotPictures : public testing::Test, protected widgetpicture::EngineWidgetScene {
protected:
    SpotPictures()
    {
        ini.set("SHAPE_ZSCALE", "1");
        ini.set("SPOTFINDER/POSITION_LINE_WIDTH", "300");
        ini.set("SPOTFINDER/POSITION_ICON_HEIGHT", "1500");
        // Points the user's data folder at the temporary one. setenv copies the text, so the
        // temporary byte array may go afterwards.
        setenv("XDG_DATA_HOME", work.path().toLocal8Bit().constData(), 1);
        shp::settings::setLineBlending(false);
    }
    ~SpotPictures() override
    {
        // A test that stopped early may have no widget. Otherwise its GL context is made current
        // before the objects and the renderer are deleted.
        if (widget && widget->isValid())
            widget->makeCurrent();
        // Lines before the positions they list; the layer goes with the
        // renderer.
        for (auto* list : { &lines, &points }) {
            // The lists are filled only after the layer is made, so a null layer is never used
            // here.
            for (shp::SHPObject* object : *list) {
                layer->removeObject(object);
                delete object;
            }
        }
        shapes.reset();
        unsetenv("XDG_DATA_HOME");
    }

    // Gives the picture's pixel for a place at a height above the relief, using the camera as it
    // stands at the call.
    QPoint pixelAt(double easting, double northing, double above)
    {
        const GeodCoordd g = geographic(easting, northing);
        const Vector3d p = widget->getDatum().toCartesian(g, reliefAt(g.lat, g.lon) + above);
        const Vector3f w = widget->projectPoint(Vector3f(p));
        // The projected y counts from the bottom and the picture's from the top: with a height of
        // 240, y = 100 becomes row 139.
        return QPoint(int(std::lround(w.x)), widget->height() - 1 - int(std::lround(w.y)));
    }

    servicefaketest::ServiceFakeProcess fake { { "spot" } };
    QTemporaryDir work;
    std::unique_ptr<shp::SHPShapefileRenderer> shapes;
    // Owned by the renderer, and null until the test makes it.
    SHPSpotFile* layer = nullptr;
    std::vector<std::unique_ptr<GeoDataImport::MapItem>> items;
    std::vector<std::unique_ptr<std::array<float, 3>>> positions;
    std::vector<shp::SHPObject*> points;
    std::vector<shp::SHPObject*> lines;
};

TEST_F(SpotPictures, PositionsFromTheServiceStandOnTheReliefJoinedByDayLines)
{
    ASSERT_TRUE(work.isValid());
    // Plain green, to tell the icon from the yellow given to the positions and the magenta of the
    // lines.
    QImage icon(32, 32, QImage::Format_ARGB32);
    icon.fill(qRgba(0, 255, 0, 255));
    ASSERT_TRUE(icon.save(work.filePath("position.png")));
    // Lets setIcon below name the picture by its file name alone.
    FolderRegistry::addFolder(FolderRegistry::Images, work.path().toStdString());

    // A fatal failure inside a helper only leaves that helper; this wrapper makes it end the test
    // too.
    ASSERT_NO_FATAL_FAILURE(startWidget(320, 240));
    useTestFonts();
    // The view has to stay the same: the two frames are compared pixel by pixel, and pixelAt
    // projects with the current camera.
    addController(new widgetpicture::StillMode);
    ASSERT_NO_FATAL_FAILURE(showRelief());
    // The terrain heights the positions and the draped lines take.
    const QString iso = work.filePath("relief-0.iso");
    QProcess maker;
    maker.start(QStringLiteral(VELMAROK_MAKEISOFIELD), { "--relief", "--pixel-size", "200", iso });
    ASSERT_TRUE(maker.waitForFinished(300000) && maker.exitCode() == 0) << maker.readAllStandardError().toStdString();
    ASSERT_TRUE(widget->addIsoSurface(iso.toStdString(), 0.0f, false));
    shapes = std::make_unique<shp::SHPShapefileRenderer>();
    widget->setShapeRenderer(shapes.get());
    widget->engine().getRenderOptions().setFlag(RenderOptions::SHAPE_MAPPING, true);
    widget->engine().getRenderOptions().setFlag(RenderOptions::LABELS, true);
    shapes->setRenderMode(shp::SHPObject::Stencil);
    // Taken with the terrain and renderer in place but no objects yet, for the comparison at the
    // end.
    const QImage before = settledFrame();

    // The tracker's list, from the fake by the tracker's identifier.
    std::vector<spottest::Message> messages;
    for (const Stop& stop : kStops) {
        const GeodCoordd g = geographic(stop.easting, stop.northing);
        messages.push_back({ stop.timestamp, g.lat, g.lon });
    }
    const std::string list = spottest::messageList(messages);
    fake.answer("spot/0WALK.xml", QByteArray(list.data(), int(list.size())));
    // Ends in a bare glId=, for the identifier given to fetch below.
    ini.set("SPOTFINDER/XML_FEED_BASE_URL", fake.url("/messageService/guestlinkservlet?completeXml=true&glId="));
    SpotRecordSet records;
    ASSERT_TRUE(spottest::FeedFetch().fetch("0WALK", records));
    ASSERT_EQ(records.size(), 5u);

    // Positions at the terrain height, and a line per day through them.
    layer = new SHPSpotFile(shapes.get()); // the renderer deletes it
    std::map<QDate, SHPLineSpotDataPort*> days;
    // Counts down, so the first record gets 5 and the last gets 1.
    int number = int(records.size());
    for (const SpotRecord& record : records) {
        const float height = widget->heightQuery()->getHeight(float(record.latitude), float(record.longitude));
        ASSERT_TRUE(std::isfinite(height));
        // The height field was made with a pixel size of 200, so it only approximates the relief
        // function.
        EXPECT_NEAR(height, reliefAt(record.latitude, record.longitude), 60.0);
        items.push_back(std::make_unique<GeoDataImport::MapItem>());
        items.back()->setTitle(QDateTime(record.date, record.firstTime).toString("dd.MM.yyyy HH:mm").toStdString());
        positions.push_back(std::make_unique<std::array<float, 3>>(
            std::array<float, 3> { float(record.longitude), float(record.latitude), height }));
        auto port
            = std::make_unique<SHPObjectSpotDataPort>(layer, items.back().get(), positions.back()->data(), number--);
        port->setIcon("position.png");
        port->setSize(400.0f);
        port->setColor(shp::RGBA(1, 1, 0, 1), 0);
        SHPObjectSpotDataPort* position = port.get();
        auto* object = new shp::SHPPoint(layer, position);
        object->takePort(std::move(port));
        layer->addObject(object);
        points.push_back(object);

        // A reference into the map: a new date starts as a null pointer, which marks the day's
        // first position, and the assignment below stores the new line's port in the map.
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
        // The line refers to the position's own point port, so the position must outlive the line.
        day->linePort()->append(position->pointPort());
    }
    ASSERT_EQ(lines.size(), 2u);
    for (shp::SHPObject* object : layer->orderedObjects())
        object->setVisible(true);
    const QImage after = settledFrame();
    testsupport::savePicture(after, "SpotPositions_twoDays");

    // An icon 1500 m above each position: green, dimmed by the haze.
    for (const Stop& stop : kStops) {
        // The 1500 has to match the POSITION_ICON_HEIGHT set in the constructor.
        const QPoint pin = pixelAt(stop.easting, stop.northing, 1500);
        ASSERT_TRUE(after.rect().contains(pin)) << pin.x() << "," << pin.y();
        const QColor c = after.pixelColor(pin);
        // Green must lead both other channels by more than 60: (90, 180, 100) passes, a grey does
        // not.
        EXPECT_GT(c.green(), c.red() + 60) << stop.timestamp << ": " << pin.x() << "," << pin.y();
        EXPECT_GT(c.green(), c.blue() + 60) << stop.timestamp << ": " << pin.x() << "," << pin.y();
    }
    // Each day's line lies on the terrain between its positions.
    const auto onLine = [&](const Stop& a, const Stop& b) {
        int hits = 0;
        // Samples the quarter points and leaves out the ends, where the positions are: from 597000
        // to 598000 these are 597250, 597500 and 597750.
        for (int i = 1; i < 4; ++i) {
            const QPoint p = pixelAt(
                a.easting + (b.easting - a.easting) * i / 4, a.northing + (b.northing - a.northing) * i / 4, 0);
            hits += magentaNear(after, p) ? 1 : 0;
        }
        return hits;
    };
    // Two stretches give six samples, of which one may miss. The second day has one stretch, so
    // all three must hit.
    EXPECT_GE(onLine(kStops[0], kStops[1]) + onLine(kStops[1], kStops[2]), 5) << "the first day's line";
    EXPECT_GE(onLine(kStops[3], kStops[4]), 3) << "the second day's line";
    // Between the days nothing joins them.
    const QPoint between = pixelAt(600000.0, 5202500.0, 0);
    // Needed because magentaNear would also answer false for a point outside the picture.
    ASSERT_TRUE(after.rect().contains(between));
    EXPECT_FALSE(magentaNear(after, between));
    // Away from the walk the picture is as before.
    const QPoint away = pixelAt(600000.0, 5196000.0, 0);
    // This place may fall outside the view, in which case the comparison is skipped.
    if (after.rect().contains(away)) {
        EXPECT_EQ(after.pixel(away), before.pixel(away)) << away.x() << "," << away.y();
    }
}

} // namespace
