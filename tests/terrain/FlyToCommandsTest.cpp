// The engine widget's fly-to and import commands over the shape list: what
// each object kind hands to the camera, the name search, the waypoint of a
// typed coordinate, the import dialog, and no flight while a tool holds the
// mouse.
#include "shapelib/SHPObject.h"
#include "terrain/base/DialogHooks.h"
#include "shapelib/SHPObjectPersistentDataPort.h"
#include "shapelib/SHPPoint.h"
#include "shapelib/SHPShapefile.h"
#include "shapelib/SHPListView.h"
#include "shapelib/SHPWidget.h"
#include "terrain/base/FileChooserWidget.h"
#include "terrain/userobjects/UserGeoObjectManager.h"
#include "terrain/widget/TerrainEngineWidget.h"
#include "terrain/base/tools/ToolRegistry.h"
#include "tests/config/IniScope.h"
#include "tests/terrain/AnalyticCollision.h"
#include "tests/terrain/NavigationTestSupport.h"
#include "tests/terrain/MouseHoldingTool.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFileDialog>
#include <QApplication>
#include <QDialog>
#include <QMessageBox>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTimer>

#include <gdal_priv.h>
#include <ogr_feature.h>
#include <ogrsf_frmts.h>

#include <cmath>
#include <functional>

namespace {

// An object of the given kind over the feature, owning its port, added to file.
template <class Object>
shp::SHPObject* flyToObject(shp::SHPShapefile* file, OGRFeature* feature)
{
    // The object is built on the raw pointer while the unique_ptr still owns the port. takePort
    // then moves that ownership into the object, and the object joins the file once it holds its
    // own port.
    auto port = std::make_unique<shp::SHPObjectPersistentDataPort>(file, feature);
    auto* object = new Object(file, port.get());
    object->takePort(std::move(port));
    file->addObject(object);
    return object;
}

// Radius in metres of the sphere that both the collision object and the expected chord of the
// large area are computed on.
const double kRadius = 6378137.0;

// A feature of the wkt geometry with real fields.
OGRFeature* feature(const char* wkt, const std::vector<std::pair<const char*, const char*>>& fields = {})
{
    // A new definition starts with a reference count of 0, so it is referenced here to keep it
    // alive while the feature is made. CreateFeature takes its own reference and the Release below
    // drops this one, which leaves the feature as the last holder: the definition goes when the
    // feature is destroyed.
    auto* definition = new OGRFeatureDefn("test");
    definition->Reference();
    for (const auto& field : fields) {
        // Every column is a string column, so a distance such as "1200" reaches the widget as
        // text, and so do "far" and "-30". AddFieldDefn copies the column, which may therefore
        // live on the stack.
        OGRFieldDefn column(field.first, OFTString);
        definition->AddFieldDefn(&column);
    }
    OGRFeature* f = OGRFeature::CreateFeature(definition);
    definition->Release();
    for (const auto& field : fields)
        f->SetField(field.first, field.second);
    // The check is an EXPECT because ASSERT cannot be used in a function that returns a value. A
    // wkt that does not parse leaves the pointer null, and the feature then has no geometry.
    OGRGeometry* geometry = nullptr;
    EXPECT_EQ(OGRGeometryFactory::createFromWkt(wkt, nullptr, &geometry), OGRERR_NONE) << wkt;
    // The feature takes over the geometry without cloning it, so it must not be freed here.
    f->SetGeometryDirectly(geometry);
    return f;
}

// A widget whose import dialog is answered by the test.
class Widget : public TerrainEngineWidget {
public:
    Widget()
        : TerrainEngineWidget(nullptr, "MainTerrainEngine")
    {
    }
    // The file chosen in the dialog (empty: none) and its filter; accept or cancel.
    QString file;
    // Index into the dialog's filter list. With -1, or another index outside the list, the name
    // looked up below is an empty string.
    int filter = -1;
    bool accept = true;
    QString dialogName;
    QString filters;

protected:
    // Plays the user instead of showing the dialog: it notes the dialog's name and filters, has
    // the chooser pick the file if one is set, and returns the scripted answer. The notes are
    // copies, so the test can compare them after the dialog is gone.
    int runImportDialog(QDialog& dialog) override
    {
        dialogName = dialog.objectName();
        auto* chooser = dialog.findChild<FileChooserWidget*>();
        EXPECT_NE(chooser, nullptr);
        if (!chooser)
            return QDialog::Rejected;
        filters = chooser->filterText();
        if (!file.isEmpty()) {
            // The chooser's file dialog answers with the file and the filter.
            const QStringList names = filters.split(QStringLiteral(";;"), Qt::SkipEmptyParts);
            // The filter text ends in ";;", and SkipEmptyParts drops the empty entry that this
            // would add. Filter 2 of "GPX Track(*.gpx);;NMEA (*.*);;ESRI Shapefile (*.shp);;" is
            // thus the shapefile entry.
            const QString name = names.value(filter);
            const QString chosen = file;
            // The hook is put back after the choice, because the replacement captures locals of
            // this method by reference and would dangle once the method returns.
            const std::function<int(QDialog&)> saved = dialogHooks().runDialog;
            dialogHooks().runDialog = [&](QDialog& shown) {
                auto* fileDialog = qobject_cast<QFileDialog*>(&shown);
                EXPECT_NE(fileDialog, nullptr);
                if (!fileDialog)
                    return int(QDialog::Rejected);
                fileDialog->selectNameFilter(name);
                fileDialog->selectFile(chosen);
                // Nothing is executed here, so acceptance is reported both ways: as the dialog's
                // own result and as the return value of the hook.
                shown.setResult(QDialog::Accepted);
                return int(QDialog::Accepted);
            };
            // The slot is called by name. Chooser and caller live in the same thread, so the call
            // runs to its end before the hook is restored on the next line.
            QMetaObject::invokeMethod(chooser, "chooseFile");
            dialogHooks().runDialog = saved;
        }
        // The answer does not depend on whether a file was chosen, which lets a case accept the
        // dialog with no file or cancel it after choosing one.
        return accept ? QDialog::Accepted : QDialog::Rejected;
    }
};

// Wires a widget to a controller in the scripted mode NM_POI, and to a shape list with one group.
// Commands go in through the widget, and the flights are read back from the journal as text. Base
// classes are constructed before members, so ApplicationFirst is complete before the list member
// is created.
class FlyTo : public testing::Test, navtest::ApplicationFirst {
protected:
    FlyTo()
    {
        testsupport::qtApplication();
        navtest::journal().clear();
        widget = std::make_unique<Widget>();
        controller = new QtCamController(widget.get(), "camcontroller", widget.get());
        widget->setCamController(controller);
        mode = new CollidingMode("NM_POI");
        controller->addMode(mode);
        controller->setModeByName("NM_POI", false, false);
        // Adding and setting the mode may write to the journal as well, so it is emptied again and
        // each test starts with its own entries.
        navtest::journal().clear();
        panel = std::make_unique<shp::SHPWidget>(&list);
        widget->setShapeWidget(panel.get());
        layer = new shp::SHPGroupItem(&list, "Layer");
    }
    ~FlyTo() override
    {
        // The widget lets go of the panel and is destroyed first, while panel and list still
        // exist: members are destroyed only after this body. The journal is cleared last, so
        // nothing written during teardown reaches the next test.
        widget->setShapeWidget(nullptr);
        widget.reset();
        navtest::journal().clear();
    }

    // A scripted mode with a collision object: a sphere around the earth's
    // centre that holds every point within 5 km of the surface at 47, 11.
    class CollidingMode : public navtest::ScriptedMode {
    public:
        explicit CollidingMode(std::string name)
            : ScriptedMode(std::move(name), false)
            , collision([](double, double) { return 1000.0; }, Datum::sphere(kRadius),
                  Datum::sphere(kRadius).toCartesian(GeodCoordd(47.0, 11.0), 0.0), 5000.0)
        {
        }
        // Null unless a test sets withCollision, so most tests here run without a collision
        // object. The pointer is to a member and is valid as long as the mode lives.
        CollisionInfo* collisionInfo() override { return withCollision ? &collision : nullptr; }
        navtest::AnalyticCollision collision;
        bool withCollision = false;
    };

    shp::SHPObjectItem* add(const char* label, OGRFeature* f)
    {
        // The object goes into the list's own shapefile, while its entry is placed under the
        // "Layer" group. Tests that look for an object can therefore check the shapefile and the
        // list separately.
        shp::SHPShapefile* file = list.shapefile();
        shp::SHPObject* object = flyToObject<shp::SHPObject>(file, f);
        return new shp::SHPObjectItem(layer, label, object);
    }
    // Keeps just the flyTo lines, in the order they were written, so other calls on the mode do
    // not disturb the comparison.
    std::vector<std::string> flights() const
    {
        std::vector<std::string> lines;
        for (const std::string& line : navtest::journal())
            if (line.find(" flyTo ") != std::string::npos)
                lines.push_back(line);
        return lines;
    }
    static std::string flight(double lat, double lon, int height, int distance)
    {
        // std::to_string writes a double with six decimals, so flight(47, 11, 250, 500) is "NM_POI
        // flyTo 47.000000 11.000000 250 500 0". Tests that compare whole lines depend on this
        // exact form.
        return "NM_POI flyTo " + std::to_string(lat) + " " + std::to_string(lon) + " " + std::to_string(height) + " "
            + std::to_string(distance) + " 0";
    }

    // Declared first and so destroyed last among the members: the settings scope is still in place
    // while panel and list are taken down.
    configtest::IniScope ini;
    std::unique_ptr<Widget> widget;
    QtCamController* controller = nullptr;
    CollidingMode* mode = nullptr;
    shp::SHPListView list;
    std::unique_ptr<shp::SHPWidget> panel;
    shp::SHPGroupItem* layer = nullptr;
};

TEST_F(FlyTo, EachObjectKindGivesItsHeightAndDistance)
{
    // Names the feature column that holds an object's own distance. Two of the cases below carry a
    // value in it that is not usable.
    ini.set("FLYTO_DISTANCE_FIELD", "FLY_DIST");
    // The chord between the corners of the large area, on the sphere.
    auto chord = [](double lat0, double lon0, double lat1, double lon1) {
        // The spherical law of cosines gives the angle between the corners at the earth's centre,
        // and the chord is 2 R sin(angle / 2). From 47, 11 to 47.2, 11.3 this is about 31.8 km.
        const double p0 = lat0 * M_PI / 180, p1 = lat1 * M_PI / 180, dl = (lon1 - lon0) * M_PI / 180;
        const double central = std::acos(std::sin(p0) * std::sin(p1) + std::cos(p0) * std::cos(p1) * std::cos(dl));
        return 2.0 * kRadius * std::sin(central / 2.0);
    };
    const double fov = widget->getCamera()->getFieldOfView();
    // The distance at which the chord just fills the field of view: half the chord divided by the
    // tangent of half the angle. The factor pi / 360 halves the angle and turns degrees into
    // radians in one step.
    const double wide = chord(47.0, 11.0, 47.2, 11.3) / (2.0 * std::tan(fov * M_PI / 360.0));
    struct Case {
        const char* name;
        OGRFeature* f;
        std::vector<std::string> flights;
        bool warned;
    };
    // The expected height is half the distance: 600 for 1200, and 250 for the fallback of 500. An
    // area or line is approached at the middle of its extent, such as 47.1, 11.15 for the large
    // one. The small area, about 135 m across, stays at 500, and several points give no flight.
    const Case cases[] = {
        { "own distance", feature("POINT (11 47)", { { "FLY_DIST", "1200" } }), { flight(47, 11, 600, 1200) }, false },
        { "no field", feature("POINT (11.5 47.5)"), { flight(47.5, 11.5, 250, 500) }, false },
        { "text distance", feature("POINT (11 47)", { { "FLY_DIST", "far" } }), { flight(47, 11, 250, 500) }, true },
        { "negative distance", feature("POINT (11 47)", { { "FLY_DIST", "-30" } }), { flight(47, 11, 250, 500) },
            true },
        { "small area", feature("POLYGON ((11 47, 11.001 47, 11.001 47.001, 11 47.001, 11 47))"),
            { flight(47.0005, 11.0005, 250, 500) }, false },
        { "large area", feature("POLYGON ((11 47, 11.3 47, 11.3 47.2, 11 47.2, 11 47))"),
            { flight(47.1, 11.15, int(wide / 2.0), int(wide)) }, false },
        { "line", feature("LINESTRING (11 47, 11.001 47.001)"), { flight(47.0005, 11.0005, 250, 500) }, false },
        { "several points", feature("MULTIPOINT ((11 47), (11.1 47.1))"), {}, false },
    };
    for (const Case& c : cases) {
        navtest::journal().clear();
        shp::SHPObjectItem* item = add(c.name, c.f);
        // The spy and the log start after the entry was added, so they see just what the fly-to
        // command causes.
        QSignalSpy updated(&list, &shp::SHPListView::updated);
        navtest::CapturedLog log(1);
        widget->flyToShapeItem(item);
        const std::vector<std::string> got = flights();
        // Has to be an ASSERT: the loop below indexes c.flights with the positions of got.
        ASSERT_EQ(got.size(), c.flights.size()) << c.name;
        // Latitude and longitude to the metre, height and distance to the metre.
        for (std::size_t i = 0; i < got.size(); ++i) {
            double lat = 0, lon = 0, elat = 0, elon = 0;
            int h = 0, d = 0, eh = 0, ed = 0;
            // The numbers are parsed instead of comparing text, because the expected height and
            // distance of the large area are cut to integers and may differ by one from the
            // widget's. The sscanf results are asserted, so a line of another form cannot pass as
            // zeros.
            ASSERT_EQ(std::sscanf(got[i].c_str(), "NM_POI flyTo %lf %lf %d %d", &lat, &lon, &h, &d), 4);
            ASSERT_EQ(std::sscanf(c.flights[i].c_str(), "NM_POI flyTo %lf %lf %d %d", &elat, &elon, &eh, &ed), 4);
            EXPECT_NEAR(lat, elat, 1e-5) << c.name;
            EXPECT_NEAR(lon, elon, 1e-5) << c.name;
            EXPECT_NEAR(h, eh, 1) << c.name;
            EXPECT_NEAR(d, ed, 1) << c.name;
        }
        EXPECT_EQ(updated.count(), 1) << c.name;
        // Compares both ways: the two unusable distances must be reported, and the other cases
        // must stay silent.
        EXPECT_EQ(log.take().find("no positive number") != std::string::npos, c.warned) << c.name;
    }

    // A group entry and no entry: the list updates, nothing flies.
    navtest::journal().clear();
    QSignalSpy updated(&list, &shp::SHPListView::updated);
    widget->flyToShapeItem(layer);
    widget->flyToShapeItem(nullptr);
    EXPECT_TRUE(flights().empty());
    EXPECT_EQ(updated.count(), 2);
}

TEST_F(FlyTo, TheFlightShowsTheObjectsLayerAndTheSelectionFlies)
{
    auto* file = new shp::SHPShapefileItem(&list, "pois", new shp::SHPShapefile(), true);
    file->setCheckItem(true, false);
    shp::SHPShapefile* shapefile = file->shapefile();
    shp::SHPObject* object = flyToObject<shp::SHPPoint>(shapefile, feature("POINT (11 47)"));
    // This entry hangs under a shapefile item of its own, not under the fixture's group, so the
    // check of file->isOn() concerns the layer the object really belongs to.
    auto* item = new shp::SHPObjectItem(file, "Hütte", object);
    item->setSelected(true);
    widget->flyToSelectedShapeItem();
    EXPECT_TRUE(file->isOn());
    // The feature has no distance column, so the fallback of 500 and its half are expected.
    EXPECT_EQ(flights(), std::vector<std::string> { flight(47, 11, 250, 500) });
}

TEST_F(FlyTo, NamesAreFoundByPrefixThenByContainment)
{
    // The order of the entries matters, and each has its own latitude, which tells the cases below
    // where the flight went. "ALM" must pass over Hochalm, which comes earlier but merely contains
    // it, and reach "Alm am Berg" at 47.3.
    add("Alpenrose", feature("POINT (11 47)"));
    add("Berghof", feature("POINT (11.1 47.1)"));
    add("Hochalm", feature("POINT (11.2 47.2)"));
    add("Alm am Berg", feature("POINT (11.3 47.3)"));
    struct Case {
        const char* text;
        const char* current; // entry the search starts at, or null
        // Zero can serve as the mark because no entry lies on the equator.
        double lat; // 0: no flight
    };
    const Case cases[] = {
        { "berg", nullptr, 47.1 }, // prefix wins over the later containment
        { "ALM", nullptr, 47.3 }, // "Alm am Berg" begins with it
        { "ochal", nullptr, 47.2 }, // only contained
        { "al", "Berghof", 47.3 }, // from the current entry on: "Alm am Berg" before "Alpenrose"
        { "layer", nullptr, 0 }, // the group entry is found but is no object
        { "nirgends", nullptr, 0 },
    };
    for (const Case& c : cases) {
        navtest::journal().clear();
        // Set for each case, also to null, so that a current entry left by the case before does
        // not move the start of the search. For "al" the search from Berghof meets Hochalm, which
        // only contains the text, then "Alm am Berg", which begins with it.
        list.setCurrentItem(c.current ? list.findItems(c.current, Qt::MatchExactly | Qt::MatchRecursive).value(0)
                                      : nullptr);
        widget->flyTo(QString(c.text));
        const std::vector<std::string> got = flights();
        if (c.lat == 0) {
            EXPECT_TRUE(got.empty()) << c.text;
            continue;
        }
        ASSERT_EQ(got.size(), 1u) << c.text;
        double lat = 0;
        ASSERT_EQ(std::sscanf(got[0].c_str(), "NM_POI flyTo %lf", &lat), 1);
        EXPECT_NEAR(lat, c.lat, 1e-6) << c.text;
    }
}

// A tool that holds the mouse.
class HoldingTool : public testtools::MouseHoldingTool {
public:
    HoldingTool()
        : MouseHoldingTool("Halter")
    {
    }
};

TEST_F(FlyTo, NothingFliesWhileAToolIsActive)
{
    shp::SHPObjectItem* item = add("Hütte", feature("POINT (11 47)"));
    tools::ToolRegistry& registry = tools::ToolRegistry::instance();
    auto* tool = new HoldingTool;
    // The registry is shared by the whole process, so the tool is taken out again further down,
    // before the test ends.
    ASSERT_TRUE(registry.add(tool));
    registry.activate(tool);
    widget->flyToShapeItem(item);
    widget->flyToCoordinates(GeodCoordd(47, 11));
    EXPECT_TRUE(flights().empty());
    registry.remove(tool);
    // The same call on the same item now flies, which shows that the active tool was what held it
    // back and not the item.
    widget->flyToShapeItem(item);
    EXPECT_EQ(flights().size(), 1u);
}

// Answers every message box shown while it lives, noting title and text.
std::unique_ptr<QTimer> answerMessageBoxes(std::vector<QString>& seen)
{
    // A message box blocks its caller in a nested event loop, where this timer still fires and can
    // close it. The vector is captured by reference, so callers declare it before the timer and it
    // outlives the timer.
    auto poll = std::make_unique<QTimer>();
    QObject::connect(poll.get(), &QTimer::timeout, [&seen] {
        for (QWidget* top : QApplication::topLevelWidgets()) {
            auto* box = qobject_cast<QMessageBox*>(top);
            // Accepting a box hides it, so a box that still exists at the next tick is not noted
            // twice.
            if (!box || !box->isVisible())
                continue;
            seen.push_back(box->windowTitle() + "|" + box->text());
            box->accept();
        }
    });
    poll->start(10);
    return poll;
}

const OGRFeature* featureOf(const shp::SHPObject* object)
{
    // The cast is unchecked and holds only for objects whose port is an
    // SHPObjectPersistentDataPort. The feature is borrowed from that port and must not be used
    // after the object is gone.
    return static_cast<const shp::SHPObjectPersistentDataPort*>(object->dataPort())->feature();
}

double fieldOf(const shp::SHPObject* object, const char* name)
{
    const OGRFeature* f = featureOf(object);
    return f->GetFieldAsDouble(f->GetFieldIndex(name));
}

TEST_F(FlyTo, WaypointsMarkTypedCoordinates)
{
    ini.set("WAYPOINT_HEIGHT", "0");
    // Gives the mode its collision sphere. The coordinates 47.01, 11.01 and 47.02, 11.02 used
    // below lie roughly 1.3 and 2.7 km from its centre, within its 5 km.
    mode->withCollision = true;
    std::vector<QString> boxes;
    std::unique_ptr<QTimer> answers = answerMessageBoxes(boxes);

    // No heights yet: the waypoint stands at 0, with a warning.
    navtest::CapturedLog log(1);
    widget->flyToCoordinates(GeodCoordd(47.0, 11.0));
    EXPECT_NE(log.take().find("no heights are loaded"), std::string::npos);
    shp::SHPObject* first = widget->flyToWaypoint();
    ASSERT_NE(first, nullptr);
    EXPECT_FALSE(first->isVisible());
    EXPECT_TRUE(first->isActive());
    // The geometry must be the point type with a z value, since the height of the waypoint is read
    // from z below.
    EXPECT_EQ(featureOf(first)->GetGeometryRef()->getGeometryType(), wkbPoint25D);
    EXPECT_DOUBLE_EQ(fieldOf(first, "ICON_HOEHE"), 62.5);
    EXPECT_DOUBLE_EQ(fieldOf(first, "SIZE"), 300.0);
    EXPECT_DOUBLE_EQ(fieldOf(first, "DISTANCE"), 50000.0);
    EXPECT_EQ(featureOf(first)->GetGeometryRef()->toPoint()->getZ(), 0.0);
    shp::SHPObjectItem* entry = list.findObjectItem(first);
    ASSERT_NE(entry, nullptr);
    // Object and list entry both exist but are kept out of sight, while the object itself is
    // active.
    EXPECT_TRUE(entry->isHidden());
    EXPECT_EQ(entry->text(0).toStdWString(), first->dataPort()->getName());
    EXPECT_EQ(flights(), std::vector<std::string> { flight(47, 11, 250, 500) });

    // While a path runs setPOI does nothing; flyToCoordinates still places and flies.
    navtest::journal().clear();
    widget->setPathRunning(true);
    widget->setPOI(GeodCoordd(47.01, 11.01), false);
    EXPECT_EQ(widget->flyToWaypoint(), first);
    // (The new waypoint may reuse the old one's memory: identities by number.)
    const std::uint32_t firstId = first->getId();
    // This replaces the waypoint, so first must not be dereferenced from here on. Its number was
    // copied beforehand and is what the lookups below use.
    widget->flyToCoordinates(GeodCoordd(47.01, 11.01));
    shp::SHPObject* second = widget->flyToWaypoint();
    ASSERT_NE(second, nullptr);
    EXPECT_NE(second->getId(), firstId);
    EXPECT_EQ(list.shapefile()->findObject(std::int32_t(firstId)), nullptr);
    // One object in total shows that the old waypoint was removed and not merely joined by a new
    // one.
    EXPECT_EQ(list.shapefile()->objects().size(), 1u);
    EXPECT_NE(list.findObjectItem(second), nullptr);
    EXPECT_EQ(flights(), std::vector<std::string> { flight(47.01, 11.01, 250, 500) });
    widget->setPathRunning(false);
    widget->setPOI(GeodCoordd(47.02, 11.02), false);
    EXPECT_FALSE(widget->flyToWaypoint()->isActive());
    // Fetched again because setPOI placed a waypoint of its own, and the check after the rejected
    // coordinate compares pointers.
    second = widget->flyToWaypoint();

    // Outside the permitted area: the warning, the old waypoint stays, no flight.
    navtest::journal().clear();
    widget->flyToCoordinates(GeodCoordd(10.0, 11.0));
    EXPECT_EQ(widget->flyToWaypoint(), second);
    EXPECT_TRUE(flights().empty());
    // The count covers the whole test, so it also shows that none of the earlier steps brought up
    // a message box.
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0], "Ungültige Koordinate|Die von Ihnen angegebene Koordinate befindet sich außerhalb des "
                        "verfügbaren Gebietes.");

    widget->deleteFlyToWaypoint();
    EXPECT_EQ(widget->flyToWaypoint(), nullptr);
    EXPECT_TRUE(list.shapefile()->objects().empty());
}

// ---- the import dialog ----

void writeVector(const char* driverName, const std::string& path, const char* layerName, OGRwkbGeometryType type,
    const std::vector<const char*>& wkts)
{
    GDALAllRegister();
    GDALDriver* driver = GetGDALDriverManager()->GetDriverByName(driverName);
    ASSERT_NE(driver, nullptr);
    // A vector dataset is created with zero size, no bands and no pixel type. Destroying the
    // dataset flushes and closes it, so the file is complete on disk when this function returns.
    std::unique_ptr<GDALDataset> data(driver->Create(path.c_str(), 0, 0, 0, GDT_Unknown, nullptr));
    ASSERT_NE(data, nullptr);
    OGRSpatialReference wgs84;
    wgs84.SetWellKnownGeogCS("WGS84");
    OGRLayer* layer = data->CreateLayer(layerName, &wgs84, type, nullptr);
    ASSERT_NE(layer, nullptr);
    OGRFieldDefn name("name", OFTString);
    layer->CreateField(&name);
    for (const char* wkt : wkts) {
        OGRFeature* f = OGRFeature::CreateFeature(layer->GetLayerDefn());
        f->SetField("name", "x");
        OGRGeometry* geometry = nullptr;
        OGRGeometryFactory::createFromWkt(wkt, nullptr, &geometry);
        f->SetGeometryDirectly(geometry);
        EXPECT_EQ(layer->CreateFeature(f), OGRERR_NONE);
        // CreateFeature writes the feature's contents without taking ownership, so it is freed
        // here, together with the geometry it was given.
        OGRFeature::DestroyFeature(f);
    }
}

TEST_F(FlyTo, ImportBringsGpxAndShapefilesIntoTheSelectedGroup)
{
    QTemporaryDir dir;
    const std::string gpx = dir.filePath("walk.gpx").toStdString();
    const std::string shape = dir.filePath("huts.shp").toStdString();
    writeVector("GPX", gpx, "waypoints", wkbPoint, { "POINT (11 47)", "POINT (11.1 47.1)" });
    writeVector("ESRI Shapefile", shape, "huts", wkbPoint, { "POINT (11 47)", "POINT (11.1 47.1)", "POINT (11 47.2)" });

    QTemporaryDir userFolder;
    QDir(userFolder.path()).mkpath(QStringLiteral("html"));
    ugo::UserGeoObjectManager manager(userFolder.path().toStdString(), "userdata", "Eigene Touren", "", false, nullptr);
    ugo::UserGeoObjectManagerUIAdapter adapter(&manager);
    ugo::UserGroup* group = manager.addGroup("/Importiert");
    widget->setUserObjects(&adapter);
    // The user's objects below the group: the shapefile's points in it, the
    // GPX file's in a group named after the file.
    const std::function<std::size_t(const ugo::UserGroup&)> objectsBelow = [&](const ugo::UserGroup& g) {
        // Counts the group's own objects and then those of its subgroups, at any depth. The GPX
        // points end up one level down and would be missed by a plain count of the group.
        std::size_t n = std::size_t(g.objects().count());
        for (const ugo::UserGroup* sub : g.groups())
            n += objectsBelow(*sub);
        return n;
    };
    std::vector<QString> boxes;
    std::unique_ptr<QTimer> answers = answerMessageBoxes(boxes);

    struct Case {
        const char* name;
        std::string file;
        int filter;
        bool accept;
        bool selected;
        // Both numbers are running totals, as neither the group nor the list of boxes is emptied
        // between cases.
        std::size_t objects; // in the group afterwards
        std::size_t boxes;
    };
    // The first three cases each lack one thing the import needs: acceptance, a selected group or
    // a file. The GPX file then brings 2 objects, the shapefile 3 more, which makes 5, and the GPX
    // file read with the NMEA filter adds none but one message.
    const Case cases[] = {
        { "cancelled", gpx, 0, false, true, 0, 0 },
        { "no group", gpx, 0, true, false, 0, 0 },
        { "no file", "", 0, true, true, 0, 0 },
        { "gpx", gpx, 0, true, true, 2, 0 },
        { "shapefile", shape, 2, true, true, 5, 0 },
        { "nmea", gpx, 1, true, true, 5, 1 },
    };
    for (const Case& c : cases) {
        widget->file = QString::fromStdString(c.file);
        widget->filter = c.filter;
        widget->accept = c.accept;
        // Selected anew for each case, or the empty selection of "no group" would carry over to
        // the cases after it.
        adapter.selectUserGroup(c.selected ? group : nullptr);
        widget->importFile();
        // Lets events that the import has queued run before the objects and boxes are counted.
        QApplication::processEvents();
        EXPECT_EQ(objectsBelow(*group), c.objects) << c.name;
        EXPECT_EQ(boxes.size(), c.boxes) << c.name;
    }
    EXPECT_EQ(widget->dialogName, "Visualisierungsparameter");
    EXPECT_EQ(widget->filters, QString("GPX Track(*.gpx);;NMEA (*.*);;ESRI Shapefile (*.shp);;"));
    // The dialog goes with the command.
    EXPECT_EQ(widget->findChild<QDialog*>(QStringLiteral("Visualisierungsparameter")), nullptr);
    // Adapter and manager are locals, while the widget lives on in the fixture until its
    // destructor, so the widget must drop them before this test returns.
    widget->setUserObjects(nullptr);
}

} // namespace
