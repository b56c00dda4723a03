// A GPS track replayed from gpsbabel's NMEA file onto the relief in the
// engine widget: its points lie on the terrain where the sentences say;
// with the limit 10 only the last ten remain. The pictures are saved under
// the build folder (test-pictures/GpsTrack_*.png).

#include "tests/terrain/WidgetPictureSupport.h"

#include "tests/live/GpsTestSupport.h"

#include "engine/geo/Datum.h"
#include "engine/geo/UTMInverseTable.h"
#include "engine/gl/RenderOptions.h"
#include "shapelib/SHPSettings.h"
#include "shapelib/SHPShapefileRenderer.h"
#include "terrain/live/rtgps/FileBasedComPortAccess.h"
#include "engine/render/TerrainEngine.h"

#include <gtest/gtest.h>

#include <QTest>

#include <cmath>
#include <memory>
#include <vector>

using widgetpicture::reliefAt;

namespace trackpicture {

// A walk west to east south of the view's centre (UTM zone 32 north).
constexpr int kPoints = 30;
constexpr double kNorthing = 5201500.0, kWest = 596000.0, kEast = 604000.0;

GeodCoordd pointOfWalk(int i)
{
    GeodCoordd g;
    EXPECT_TRUE(utmToLatLon(kWest + (kEast - kWest) * i / (kPoints - 1), kNorthing, 32, false, g));
    return g;
}

bool isBright(QColor c)
{
    return c.red() > 200 && c.green() > 200 && c.blue() > 200;
}

class GpsTrackPictures : public testing::Test, protected widgetpicture::EngineWidgetScene {
protected:
    ~GpsTrackPictures() override
    {
        if (widget && widget->isValid())
            widget->makeCurrent();
        track.reset(); // the object leaves the layer
        shapes.reset(); // and the layer goes with the renderer
    }

    QPoint pixelAt(const GeodCoordd& g)
    {
        const Vector3d p = widget->getDatum().toCartesian(g, reliefAt(g.lat, g.lon));
        const Vector3f w = widget->projectPoint(Vector3f(p));
        return QPoint(int(std::lround(w.x)), widget->height() - 1 - int(std::lround(w.y)));
    }

    // Whether the track's colour shows within a pixel of p where the
    // picture before the track had none.
    static bool pointShows(const QImage& before, const QImage& after, QPoint p)
    {
        for (int dy = -1; dy <= 1; ++dy)
            for (int dx = -1; dx <= 1; ++dx) {
                const QPoint q = p + QPoint(dx, dy);
                if (after.rect().contains(q) && isBright(after.pixelColor(q)) && !isBright(before.pixelColor(q)))
                    return true;
            }
        return false;
    }

    std::unique_ptr<shp::SHPShapefileRenderer> shapes;
    std::unique_ptr<gpstest::Track> track;
};

} // namespace trackpicture

using namespace trackpicture;

TEST_F(GpsTrackPictures, AReplayedTrackOnTheReliefThenItsLastTen)
{
    // The walk as GPX on the relief's heights, as NMEA with GGA sentences
    // (which carry the altitude) written by gpsbabel.
    const QString dir = gpstest::freshFolder("picture");
    std::vector<gpstest::GpxPoint> walk;
    for (int i = 0; i < kPoints; ++i) {
        const GeodCoordd g = pointOfWalk(i);
        walk.push_back({ g.lat, g.lon, reliefAt(g.lat, g.lon), i });
    }
    ASSERT_NO_FATAL_FAILURE(gpstest::writeGpx(dir + "/walk.gpx", walk));
    ASSERT_NO_FATAL_FAILURE(gpstest::writeNmea(dir + "/walk.gpx", dir + "/walk.nmea", ",gprmc=0,gpgsa=0,gpvtg=0"));

    ASSERT_NO_FATAL_FAILURE(startWidget(320, 240));
    useTestFonts();
    addController(new widgetpicture::StillMode);
    ASSERT_NO_FATAL_FAILURE(showRelief());
    shapes = std::make_unique<shp::SHPShapefileRenderer>();
    widget->setShapeRenderer(shapes.get());
    widget->engine().getRenderOptions().setFlag(RenderOptions::SHAPE_MAPPING, true);
    shapes->setRenderMode(shp::SHPObject::Stencil);
    const QImage before = settledFrame();

    auto* layer = new rtgps::RtgpsShapefile(shapes.get(), nullptr); // the renderer deletes it
    track = std::make_unique<gpstest::Track>(layer);
    ini.set("COMPORT_FILE", (dir + "/walk.nmea").toStdString());
    std::unique_ptr<rtgps::ComportReader> reader(rtgps::createComportReader("COM1"));
    static_cast<rtgps::FileBasedComPortAccess*>(reader->source())->setLineInterval(2);
    ASSERT_EQ(reader->open(4800, false), 0);
    reader->setReceiver(&track->receiver);
    reader->start();
    ASSERT_TRUE(QTest::qWaitFor([&] { return int(track->track.points().size()) >= kPoints; }, 30000));
    reader->stop();
    reader->wait();
    ASSERT_EQ(track->track.getNumPoints(), kPoints);

    const QImage all = settledFrame();
    testsupport::savePicture(all, "GpsTrack_replayed");
    int shown = 0;
    for (int i = 0; i < kPoints; ++i) {
        const QPoint p = pixelAt(pointOfWalk(i));
        ASSERT_TRUE(all.rect().contains(p)) << i << ": " << p.x() << "," << p.y();
        shown += pointShows(before, all, p) ? 1 : 0;
    }
    EXPECT_GE(shown, kPoints * 8 / 10) << "points on the terrain where the sentences say";

    track->track.setPointLimit(10);
    const QImage last = settledFrame();
    testsupport::savePicture(last, "GpsTrack_last10");
    int lastShown = 0, earlierShown = 0;
    for (int i = 0; i < kPoints; ++i) {
        const bool shows = pointShows(before, last, pixelAt(pointOfWalk(i)));
        (i >= kPoints - 10 ? lastShown : earlierShown) += shows ? 1 : 0;
    }
    EXPECT_GE(lastShown, 8) << "the last ten stay";
    EXPECT_EQ(earlierShown, 0) << "the earlier points are gone";
}
