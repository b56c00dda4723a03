// A tourism search answered by the service fake, made into objects of the
// search layer over the relief in the engine widget: the huts' icons stand
// above their positions and the tour's line lies on the terrain where the
// feed's coordinates say.

#include "tests/terrain/WidgetPictureSupport.h"

#include "engine/gl/RenderOptions.h"
#include "foundation/FolderRegistry.h"
#include "shapelib/SHPObject.h"
#include "shapelib/SHPObjectDataPort.h"
#include "shapelib/SHPSettings.h"
#include "shapelib/SHPShapefileRenderer.h"
#include "terrain/search/PellnauRequest.h"
#include "terrain/search/RssImporter.h"
#include "terrain/search/SHPGeoRssFile.h"
#include "terrain/search/SearchImport.h"
#include "terrain/ui/SHPAbstractHtmlWidget.h"
#include "terrain/ui/SHPHtmlWidgetText.h"
#include "tests/search/SearchTestSupport.h"
#include "engine/render/TerrainEngine.h"

#include <gtest/gtest.h>

#include <QProcess>
#include <QTextBrowser>
#include <QTextCursor>
#include <QTextDocument>

#include <cstdio>
#include <fstream>
#include <sstream>

using namespace GeoDataImport;
using widgetpicture::reliefAt;

namespace {

// Huts south of the view's centre, the tour west to east south of them, within
// the objects' default view distance of 20 km (UTM zone 32 north).
constexpr double kHutNorthing = 5205500.0, kHutEastings[2] = { 598500.0, 601500.0 };
// The tour is 5000 m long and is cut into eight steps of 625 m. The feed and the pixel checks both
// compute the vertices from these values, so they stay in agreement.
constexpr double kTourNorthing = 5202500.0, kTourWest = 597500.0, kTourEast = 602500.0;

// Uses EXPECT because ASSERT cannot be used in a function that returns a value. A failed
// conversion marks the test as failed but does not stop it.
GeodCoordd geographic(double easting, double northing)
{
    GeodCoordd g;
    EXPECT_TRUE(utmToLatLon(easting, northing, 32, false, g));
    return g;
}

std::string latLon(double easting, double northing)
{
    const GeodCoordd g = geographic(easting, northing);
    char text[64];
    std::snprintf(text, sizeof text, "%.6f %.6f", g.lat, g.lon);
    return text;
}

// The feed the fake answers the search with.
std::string hutsAndTourFeed()
{
    std::ostringstream feed;
    feed << "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n"
            "<rss version=\"2.0\" xmlns:geo=\"http://www.w3.org/2003/01/geo/wgs84_pos#\" "
            "xmlns:georss=\"http://www.georss.org/georss\" xmlns:ec=\"urn:schemas-econtent:rss\">\n"
            "<channel><copyright>Pellnau</copyright><category>Huetten</category><count>4</count>\n";
    for (int i = 0; i < 2; ++i) {
        const GeodCoordd g = geographic(kHutEastings[i], kHutNorthing);
        char item[256];
        std::snprintf(item, sizeof item,
            "<item><title>Huette %d</title><link>http://pellnau.invalid/huette?id=%d&amp;lang=de</link>"
            "<description>&lt;i&gt;Winterraum&lt;/i&gt;</description>"
            "<geo:lat>%.6f</geo:lat><geo:long>%.6f</geo:long></item>\n",
            i + 1, i + 1, g.lat, g.lon);
        feed << item;
    }
    // A hut far outside the terrain, which the search turns away.
    feed << "<item><title>Fernhuette</title><geo:lat>52.5</geo:lat><geo:long>13.4</geo:long></item>\n";
    const GeodCoordd middle = geographic((kTourWest + kTourEast) / 2, kTourNorthing);
    // The tour has a position of its own besides its course, so it must be the course that makes
    // it a line and not a third point.
    feed << "<item><title>Gratweg</title><ec:local_id>T-1</ec:local_id><geo:lat>" << middle.lat
         << "</geo:lat><geo:long>" << middle.lon << "</geo:long><georss:polygon>";
    // Runs to 8 inclusive, since eight steps need nine vertices. A blank follows each vertex but
    // the last.
    for (int i = 0; i <= 8; ++i)
        feed << latLon(kTourWest + (kTourEast - kTourWest) * i / 8, kTourNorthing) << (i < 8 ? " " : "");
    feed << "</georss:polygon></item>\n</channel></rss>\n";
    return feed.str();
}

// Holds what the two tests share. The scene base brings the widget and the settings, and this
// class adds the fake service, a work folder and the owners of renderer and items, whose order of
// release matters.
class SearchResultPictures : public testing::Test, protected widgetpicture::EngineWidgetScene {
protected:
    // These settings are in place before a test calls startWidget().
    SearchResultPictures()
    {
        ini.set("SHAPE_ZSCALE", "1");
        ini.set("SHAPE_LINEWIDTH", "300");
        ini.set("HEIGHT_SCALEFACTOR", "1");
        ini.set("WRITE_LOG_TO_FILE", "1");
        shp::settings::setLineBlending(false);
    }
    // The order counts: first the GL context, then the renderer with its layer and objects, then
    // the items those objects were made from. Releasing items earlier would leave objects with
    // pointers to deleted memory.
    ~SearchResultPictures() override
    {
        // The widget may be missing when a test stopped early, so it is tested before its context
        // is made current.
        if (widget && widget->isValid())
            widget->makeCurrent();
        shapes.reset(); // the layer and its objects, before the items
        manager.reset();
        // Filled only by the test that takes the items out of the import. In the other test it is
        // empty and the manager still has them.
        for (MapItem* item : taken)
            delete item;
        // The base address is static and outlives the fixture. Left alone, it would still name
        // this fixture's fake in the next test.
        PellnauRequest::setBaseUrl("");
    }

    // Finds the picture pixel of a ground position raised by some metres: UTM to degrees, relief
    // height added, then to cartesian space and through the widget's projection. Projected y
    // counts from the bottom and image rows from the top, so in a picture 240 high y = 100 becomes
    // row 139. The result belongs to the current camera.
    QPoint pixelAt(double easting, double northing, double above)
    {
        const GeodCoordd g = geographic(easting, northing);
        const Vector3d p = widget->getDatum().toCartesian(g, reliefAt(g.lat, g.lon) + above);
        const Vector3f w = widget->projectPoint(Vector3f(p));
        return QPoint(int(std::lround(w.x)), widget->height() - 1 - int(std::lround(w.y)));
    }

    searchtest::ServiceFakeProcess fake;
    QTemporaryDir work;
    std::unique_ptr<searchtest::OwningManager> manager;
    std::unique_ptr<shp::SHPShapefileRenderer> shapes;
    // Raw pointers that the fixture owns; the destructor deletes them.
    std::vector<MapItem*> taken;
};

// Wide limits, because the line's colour reaches the picture dimmed: (200, 60, 190) counts, while
// (150, 0, 150) does not, as the limits are strict.
bool isMagenta(QColor c)
{
    return c.red() > 150 && c.blue() > 150 && c.green() < 100;
}

TEST_F(SearchResultPictures, HutIconsAndTourLineWhereTheFeedSays)
{
    ASSERT_TRUE(work.isValid());
    // The terrain heights the manager drapes the results on.
    const QString iso = work.filePath("relief-0.iso");
    QProcess maker;
    maker.start(QStringLiteral(VELMAROK_MAKEISOFIELD), { "--relief", "--pixel-size", "200", iso });
    // Allows five minutes. waitForFinished() is also false when the program could not be started,
    // and the exit code is read only after it has succeeded.
    ASSERT_TRUE(maker.waitForFinished(300000) && maker.exitCode() == 0) << maker.readAllStandardError().toStdString();
    QImage hut(32, 32, QImage::Format_ARGB32);
    // Full green, which the pixel checks at the huts look for.
    hut.fill(qRgba(0, 255, 0, 255));
    ASSERT_TRUE(hut.save(work.filePath("hut.png")));
    // Lets the icon be named as plain "hut.png" later on, without its folder.
    FolderRegistry::addFolder(FolderRegistry::Images, work.path().toStdString());

    // An ASSERT inside a helper leaves only that helper. This wrapper ends the test as well, so
    // nothing goes on with a half-built widget.
    ASSERT_NO_FATAL_FAILURE(startWidget(320, 240));
    useTestFonts();
    addController(new widgetpicture::StillMode);
    ASSERT_NO_FATAL_FAILURE(showRelief());
    ASSERT_TRUE(widget->addIsoSurface(iso.toStdString(), 0.0f, false));
    shapes = std::make_unique<shp::SHPShapefileRenderer>();
    widget->setShapeRenderer(shapes.get());
    widget->engine().getRenderOptions().setFlag(RenderOptions::SHAPE_MAPPING, true);
    widget->engine().getRenderOptions().setFlag(RenderOptions::LABELS, true);
    shapes->setRenderMode(shp::SHPObject::Stencil);
    // Taken once all options are set and before there are results, so that the results are the
    // only intended difference from the later picture.
    const QImage before = settledFrame();

    // The search, answered by the fake.
    fake.answer("tourism/POI.xml", hutsAndTourFeed());
    // Comes before the request is created and run, so that the search goes to the port of this
    // fake.
    PellnauRequest::setBaseUrl(fake.baseUrl());
    std::unique_ptr<Request> request(createRequest(PointOfInterestSearch));
    manager = std::make_unique<searchtest::OwningManager>();
    // Passed on before the import, so the manager has terrain heights while the items come in.
    manager->setHeightQuery(widget->heightQuery());
    std::ostringstream log;
    {
        RssImporter importer(manager.get());
        importer.setLog(&log);
        importer.importRequests({ request.get() });
    }
    // Of the four items in the feed, the far hut is dropped and the tour counts as a line, which
    // leaves two points.
    ASSERT_EQ(manager->itemCount(Point), 2) << "the hut outside is turned away: " << log.str();
    ASSERT_EQ(manager->itemCount(Line), 1) << log.str();
    const GeodCoordd firstHut = geographic(kHutEastings[0], kHutNorthing);
    // The item's height comes from the generated height field and the expected one from
    // reliefAt(). The tolerance of 30 leaves room for the difference between the two.
    EXPECT_NEAR(manager->point(0)->height, reliefAt(firstHut.lat, firstHut.lon), 30.0) << "draped on the terrain";

    // The results as objects, styled as the search tab styles them.
    auto* layer = new SHPGeoRssFile(shapes.get()); // the renderer deletes it
    for (MapItem* item : manager->allItems()) {
        shp::SHPObject* object = layer->createObject(item);
        ASSERT_NE(object, nullptr);
        shp::SHPObjectDataPort* port = object->dataPort();
        if (item->type == Point) {
            port->setIcon("hut.png");
            port->setSize(900.0f);
            // The same 1500 is used in the pixel check below; change both together.
            port->setIconHeight(1500.0f);
        } else {
            // Red and blue full, green none: the colour isMagenta() recognises.
            port->setColor(shp::RGBA(1, 0, 1, 1), 0);
        }
        object->setVisible(true);
    }
    // T-1 is the local_id from the feed, so the identifier must have survived the way into the
    // layer.
    ASSERT_NE(layer->findObject(std::string("T-1")), nullptr);
    const QImage after = settledFrame();
    testsupport::savePicture(after, "SearchResults_hutsAndTour");

    // Each hut's icon stands 1500 m above it; green, dimmed by the haze.
    for (double easting : kHutEastings) {
        const QPoint pin = pixelAt(easting, kHutNorthing, 1500);
        // Stops here if the pin is off the picture, since pixelColor() has no valid colour to give
        // there.
        ASSERT_TRUE(after.rect().contains(pin)) << pin.x() << "," << pin.y();
        const QColor c = after.pixelColor(pin);
        // Compares the channels with each other, because haze changes the absolute values: (120,
        // 190, 125) passes, (120, 175, 125) does not.
        EXPECT_GT(c.green(), c.red() + 60) << "hut at " << easting << ": " << pin.x() << "," << pin.y();
        EXPECT_GT(c.green(), c.blue() + 60) << "hut at " << easting << ": " << pin.x() << "," << pin.y();
    }
    // The tour lies on the terrain along its vertices.
    int onLine = 0;
    // Leaves out the two end vertices, so seven are tested. One of them may miss the line's
    // colour, as six are enough.
    for (int i = 1; i < 8; ++i) {
        const QPoint p = pixelAt(kTourWest + (kTourEast - kTourWest) * i / 8, kTourNorthing, 0);
        ASSERT_TRUE(after.rect().contains(p)) << p.x() << "," << p.y();
        onLine += isMagenta(after.pixelColor(p)) ? 1 : 0;
    }
    EXPECT_GE(onLine, 6) << "the tour's vertices are painted in its colour";
    // Away from the results, south of the huts, the picture is as before.
    const QPoint away = pixelAt(600000.0, 5196000.0, 0);
    // Checked only if the spot lies within the picture. The comparison is exact, so it depends on
    // a view that stands still between the two frames.
    if (after.rect().contains(away)) {
        EXPECT_EQ(after.pixel(away), before.pixel(away)) << away.x() << "," << away.y();
    }
}

// Takes the route through SearchImport instead of a manager of its own: group translation, icon
// mapping, pages on disk, and then the objects made from the items taken over.
TEST_F(SearchResultPictures, MappedIconsStandOnTheReliefAndPagesShowTitleAndLink)
{
    ASSERT_TRUE(work.isValid());
    const QString iso = work.filePath("relief-0.iso");
    QProcess maker;
    maker.start(QStringLiteral(VELMAROK_MAKEISOFIELD), { "--relief", "--pixel-size", "200", iso });
    ASSERT_TRUE(maker.waitForFinished(300000) && maker.exitCode() == 0) << maker.readAllStandardError().toStdString();
    QImage hut(32, 32, QImage::Format_ARGB32);
    hut.fill(qRgba(0, 255, 0, 255));
    ASSERT_TRUE(hut.save(work.filePath("hut.png")));
    FolderRegistry::addFolder(FolderRegistry::Images, work.path().toStdString());
    // The huts' group (channel copyright, channel category) is translated;
    // the icon comes by the group's first piece through a configuration key.
    {
        // The stream is a temporary, destroyed at the end of the statement, so the file is flushed
        // and closed before anyone reads it.
        std::ofstream(work.filePath("groups.txt").toStdString()) << "Pellnau / Huetten=Pellnau/Berghuetten\n";
        std::ofstream(work.filePath("icons.txt").toStdString()) << "Pellnau=HUT_ICON\n";
    }
    ini.set("APPLY_GROUP_TRANSLATIONS", "1");
    ini.set("GROUP_TRANSLATION_FILE", work.filePath("groups.txt").toStdString());
    ini.set("APPLY_GROUP_ICON_MAPPING", "1");
    ini.set("GROUP_ICON_MAPPING_FILE", work.filePath("icons.txt").toStdString());
    // Last link of the chain: the first group piece "Pellnau" leads to the key HUT_ICON, and this
    // key names the picture.
    ini.set("HUT_ICON", "hut.png");

    ASSERT_NO_FATAL_FAILURE(startWidget(320, 240));
    useTestFonts();
    addController(new widgetpicture::StillMode);
    ASSERT_NO_FATAL_FAILURE(showRelief());
    ASSERT_TRUE(widget->addIsoSurface(iso.toStdString(), 0.0f, false));
    shapes = std::make_unique<shp::SHPShapefileRenderer>();
    widget->setShapeRenderer(shapes.get());
    widget->engine().getRenderOptions().setFlag(RenderOptions::SHAPE_MAPPING, true);
    widget->engine().getRenderOptions().setFlag(RenderOptions::LABELS, true);
    shapes->setRenderMode(shp::SHPObject::Stencil);

    // The search against the fake, with its pages.
    fake.answer("tourism/POI.xml", hutsAndTourFeed());
    PellnauRequest::setBaseUrl(fake.baseUrl());
    std::unique_ptr<Request> request(createRequest(PointOfInterestSearch));
    std::ostringstream log;
    {
        SearchImport search(&log);
        ASSERT_TRUE(search.start(widget->heightQuery())) << log.str();
        search.importRequests({ request.get() });
        // Comes after the import, since the pages are written for the items it brought, and before
        // takeItems() empties the search of them.
        ASSERT_TRUE(search.writePages(work.filePath("html").toStdString(), "", "", true)) << log.str();
        EXPECT_TRUE(search.statusText().isEmpty()) << search.statusText().toStdString();
        // Ownership passes to the fixture here, so the items live on when the search ends with
        // this block.
        taken = search.takeItems();
    }
    ASSERT_EQ(taken.size(), 3u) << "two huts and the tour; the hut outside is turned away: " << log.str();
    ASSERT_EQ(taken[0]->type, Point);
    // The channel gave "Pellnau" and "Huetten"; the translation file turned the second piece into
    // "Berghuetten".
    EXPECT_EQ(taken[0]->group, (std::vector<std::wstring> { L"Pellnau", L"Berghuetten" }));
    EXPECT_EQ(taken[0]->icon, "hut.png");

    auto* layer = new SHPGeoRssFile(shapes.get()); // the renderer deletes it
    for (MapItem* item : taken) {
        shp::SHPObject* object = layer->createObject(item);
        ASSERT_NE(object, nullptr);
        if (item->type == Point) {
            // Uses the icon the mapping found, not a literal, so a broken mapping shows in the
            // picture too.
            object->dataPort()->setIcon(item->icon);
            object->dataPort()->setSize(900.0f);
            object->dataPort()->setIconHeight(1500.0f);
        } else {
            object->dataPort()->setColor(shp::RGBA(1, 0, 1, 1), 0);
        }
        object->setVisible(true);
    }
    const QImage after = settledFrame();
    testsupport::savePicture(after, "SearchResults_mappedIcons");
    for (double easting : kHutEastings) {
        const QPoint pin = pixelAt(easting, kHutNorthing, 1500);
        ASSERT_TRUE(after.rect().contains(pin)) << pin.x() << "," << pin.y();
        const QColor c = after.pixelColor(pin);
        EXPECT_GT(c.green(), c.red() + 60) << "hut at " << easting;
        EXPECT_GT(c.green(), c.blue() + 60) << "hut at " << easting;
    }

    // The first hut's page in the program's HTML view.
    std::unique_ptr<shp::SHPAbstractHtmlWidget> view(shp::createHtmlWidget(nullptr));
    view->resize(360, 200);
    view->show();
    view->displayPage(QString::fromStdString(taken[0]->descriptionPage));
    EXPECT_TRUE(view->currentUrl().isLocalFile()) << taken[0]->descriptionPage;
    EXPECT_TRUE(view->pageText().contains("Huette 1")) << view->pageText().toStdString();
    EXPECT_TRUE(view->pageText().contains("Winterraum")) << "the description";
    // The text browser is reached only through this class, so any other kind of view ends the test
    // here.
    auto* text = dynamic_cast<shp::SHPHtmlWidgetText*>(view.get());
    ASSERT_NE(text, nullptr);
    const QTextCursor title = text->textBrowser()->document()->find("Huette 1");
    ASSERT_FALSE(title.isNull());
    // The cursor stands behind the found title, and its format is that of the title's last
    // character. The feed's escaped ampersand must arrive as a plain one.
    EXPECT_EQ(title.charFormat().anchorHref(), QString("http://pellnau.invalid/huette?id=1&lang=de"));
    // Lets pending layout and paint events run before the view is grabbed.
    QCoreApplication::processEvents();
    testsupport::savePicture(view->grab().toImage(), "SearchResults_descriptionPage");
}

} // namespace
