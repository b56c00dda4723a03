// The tables of vector objects outside the layer tree, over a table of
// contents of three lifts (records of two loaded) and a row for an id no
// object has: the table's lookups, a click on a row selecting the object in
// the tree, quiet and repeated selections, a flight at the table's speed
// that leaves NM_FLYTO/SPEED as it was; the highlight set's colour pushed
// and popped once per object; the verification page of a shapefile with a
// line break in a name and a missing icon.

#include "terrain/widget/ShapeHighlightSet.h"
#include "terrain/widget/ShapeTableWidget.h"
#include "terrain/ui/ShapeVerificationWidget.h"

#include "config/INIFile.h"
#include "net/ShapeTocHandler.h"
#include "shapelib/SHPListView.h"
#include "shapelib/SHPObject.h"
#include "shapelib/SHPObjectDataPort.h"
#include "shapelib/SHPShapefileRenderer.h"
#include "shapelib/SHPWidget.h"
#include "shapelib/TocShapefile.h"
#include "terrain/navigation/ControlMode.h"
#include "terrain/navigation/QtCamController.h"
#include "tests/CapturedLog.h"
#include "tests/QtTestApplication.h"
#include "tests/config/IniScope.h"
#include "tools/shapetocwriter/ShapeTocWriter.h"

#include <gtest/gtest.h>

#include <gdal_priv.h>
#include <ogrsf_frmts.h>

#include <QDialog>
#include <QFile>
#include <QHeaderView>
#include <QListWidget>
#include <QSignalSpy>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QTest>

#include <memory>
#include <string>
#include <vector>

namespace shapetablestest {
namespace {

// The navigation mode a flight goes to: the speed setting it saw.
class SpeedMode : public ControlMode {
public:
    std::string name() const override { return "NM_POI"; }
    void updateCamera() override { }
    // Notes the setting as it stands during the call instead of the passed speed. The table
    // restores the setting afterwards, so a later reading would show nothing. The fallback "unset"
    // tells a missing key from a stored value.
    void flyTo(const GeodCoordd&, double, double, int) override
    {
        speeds.push_back(INIFile::instance().getStringOr("NM_FLYTO/SPEED", "unset"));
    }
    // One entry per flight, so the size also counts the flights.
    std::vector<std::string> speeds;
};

// The same template encodes the records and goes into the table of contents under 0, so both sides
// agree on the fields.
shptoc::ShapeTemplate liftTemplate()
{
    shptoc::ShapeTemplate t;
    t.fields["NAME"] = std::make_tuple(std::int32_t(OFTString), 40, 0);
    t.fields["COLOR"] = std::make_tuple(std::int32_t(OFTString), 10, 0);
    t.geometryType = std::int32_t(wkbLineString);
    return t;
}

// Builds everything in dependency order: table of contents, data files, tree, controller, table.
// Each test starts with lifts 1 and 2 loaded, lift 3 present without a record, and row 3 of the
// table naming the unknown id 99.
class ShapeTables : public testing::Test {
protected:
    ShapeTables()
    {
        // Qt needs its application object before the first widget is made, also for widgets that
        // derived fixtures hold as members.
        testsupport::qtApplication();
        const shptoc::ShapeTemplate t = liftTemplate();
        toc.name = "+proj=utm +zone=32 +datum=WGS84 +units=m +no_defs";
        toc.templates[0] = t;
        std::map<shptoc::ShapeIdType, std::string> records;
        const char* names[] = { "Gratbahn", "Seelift", "Talbahn" };
        // Ids start at 1 because the table answers 0 for a row that does not exist.
        for (shptoc::ShapeIdType id = 1; id <= 3; ++id) {
            OGRLineString line;
            line.addPoint(600000.0 + 1000.0 * id, 5205000.0);
            line.addPoint(600500.0 + 1000.0 * id, 5205800.0);
            const std::string record = shapetocwriter::shapeRecord(
                t, { { "NAME", std::string(names[id - 1]) }, { "COLOR", std::string("#0000ff") } }, &line);
            if (id < 3)
                records[id] = record;
            // Lift 3 gets an entry and a checksum like the others, though its record is left out
            // of the data files. It therefore has a tree item and an object but no loaded data.
            toc.trees[""].addPath(
                { "Lifte" }, shptoc::ShapeEntry(id, names[id - 1], 0, shapetocwriter::recordChecksum(record)));
        }
        const shapetocwriter::ShapeDataFiles files = shapetocwriter::shapeDataFiles(records);
        EXPECT_TRUE(shapetocwriter::writeFile(path("toc.idx"), files.index));
        EXPECT_TRUE(shapetocwriter::writeFile(path("toc.dat"), files.data));

        widget = std::make_unique<shp::SHPWidget>(nullptr, "shpWidget", Qt::WindowFlags(), false, nullptr, nullptr);
        tree()->addTocShapefile(toc);
        // The third lift has no record: its loading ends with a box.
        shp::SHPListView::setDialogRunner([this](QDialog&) {
            ++boxes;
            return 0;
        });
        // Runs only after the dialog runner is installed; the box for lift 3 is then counted
        // instead of waiting for a user.
        tree()->loadLocalShapeData(path("toc.idx"), path("toc.dat"));
        EXPECT_EQ(boxes, 1);

        controller = std::make_unique<QtCamController>(nullptr, "camcontroller", nullptr);
        // The raw pointer stays here so that tests can read the noted speeds; the destructor does
        // not delete the mode itself.
        mode = new SpeedMode;
        controller->addMode(mode);
        controller->setModeByName("NM_POI", false, true);

        // The last argument matches column 1, where the rows below keep their ids.
        table = std::make_unique<ShapeTableWidget>(nullptr, widget.get(), controller.get(), 1);
        QTableWidget* t2 = table->table();
        t2->setColumnCount(2);
        t2->setHorizontalHeaderLabels({ QStringLiteral("Lift"), QStringLiteral("Nr.") });
        const std::vector<std::pair<QString, unsigned>> rows
            = { { "Gratbahn", 1 }, { "Seelift", 2 }, { "Talbahn", 3 }, { "Abgebaut", 99 } };
        t2->setRowCount(int(rows.size()));
        for (int r = 0; r < int(rows.size()); ++r) {
            t2->setItem(r, 0, new QTableWidgetItem(rows[std::size_t(r)].first));
            auto* id = new QTableWidgetItem(QString::number(rows[std::size_t(r)].second));
            // The id is stored as a number under Qt::UserRole, beside the text that is displayed.
            id->setData(Qt::UserRole, rows[std::size_t(r)].second);
            t2->setItem(r, 1, id);
        }
        // The rows have to lie inside the viewport, since clickRow aims at the middle of a cell.
        table->resize(400, 200);
    }
    ~ShapeTables() override
    {
        // The runner captured this fixture, so it must be gone before the fixture is.
        shp::SHPListView::setDialogRunner(nullptr);
        // The table was given the widget and the controller as plain pointers and goes first.
        // Member destruction would keep the same order, but would come only after the handler
        // below is reset.
        table.reset();
        controller.reset();
        widget.reset();
        // A record asked for without language goes to the map server's handler.
        if (voskletNet::ShapeTocHandler::hasInstance())
            voskletNet::ShapeTocHandler::sharedInstance().reset();
    }
    std::string path(const char* name) const { return dir.filePath(name).toStdString(); }
    shp::SHPListView* tree() const { return widget->listView(); }
    shp::SHPObject* object(shptoc::ShapeIdType id) { return tree()->tocShapefile().objectById(id); }
    // Null if the path leads to no item or to one of another type. The tree's paths start with a
    // slash, as in "/Lifte/Seelift".
    shp::SHPListItem* item(const char* p) const
    {
        return dynamic_cast<shp::SHPListItem*>(tree()->findItemByPath(QString::fromUtf8(p)));
    }
    // A click on the row's first cell, as a hand does.
    void clickRow(int row)
    {
        QTableWidget* t = table->table();
        // visualRect gives viewport coordinates, so the click goes to the viewport; sent to the
        // table itself it would be shifted by the headers.
        QTest::mouseClick(t->viewport(), Qt::LeftButton, {}, t->visualRect(t->model()->index(row, 0)).center());
    }

    // Declared first and so destroyed last, after the widgets and the controller that may still
    // read settings.
    configtest::IniScope ini;
    QTemporaryDir dir;
    shptoc::TocFile toc;
    std::unique_ptr<shp::SHPWidget> widget;
    std::unique_ptr<QtCamController> controller;
    SpeedMode* mode = nullptr;
    std::unique_ptr<ShapeTableWidget> table;
    int boxes = 0;
};

TEST_F(ShapeTables, LookupsByRowAndById)
{
    EXPECT_EQ(table->shapeIdAtRow(-1), 0u);
    // The row count is 4, one past the last valid row 3.
    EXPECT_EQ(table->shapeIdAtRow(table->table()->rowCount()), 0u);
    EXPECT_EQ(table->shapeIdAtRow(1), 2u);
    EXPECT_EQ(table->rowOfShape(2), 1);
    // The search goes over the table's own ids, so 99 is found although the tree has no such
    // object.
    EXPECT_EQ(table->rowOfShape(99), 3);
    EXPECT_EQ(table->rowOfShape(77), -1);

    // Both start with values the calls must overwrite: exists has to turn false for row -1, and id
    // has to change from 7 to 1 for row 0.
    bool exists = true;
    unsigned id = 7;
    EXPECT_EQ(table->objectAtRow(-1, exists, id), nullptr);
    EXPECT_FALSE(exists);
    EXPECT_EQ(table->objectAtRow(0, exists, id), object(1));
    EXPECT_TRUE(exists);
    EXPECT_EQ(id, 1u);
    // A row whose id no object has stays a row without object.
    EXPECT_EQ(table->objectAtRow(3, exists, id), nullptr);
    EXPECT_TRUE(exists);
    EXPECT_EQ(id, 99u);
}

TEST_F(ShapeTables, AClickedRowSelectsItsObjectInTheTree)
{
    table->show();
    // The click needs a window that is really on screen.
    ASSERT_TRUE(QTest::qWaitForWindowExposed(table.get()));
    QSignalSpy shapes(table.get(), &ShapeTableWidget::currentShapeChanged);
    QSignalSpy rows(table.get(), &ShapeTableWidget::currentRowPositionChanged);
    // The item has to start switched off, or the check after the click would prove nothing.
    ASSERT_FALSE(item("/Lifte/Seelift")->isOn());

    clickRow(1);
    ASSERT_EQ(shapes.count(), 1);
    EXPECT_EQ(shapes.at(0).at(0).toUInt(), 2u);
    ASSERT_EQ(rows.count(), 1);
    EXPECT_EQ(rows.at(0).at(0).toUInt(), 1u);
    EXPECT_EQ(tree()->currentItem(), item("/Lifte/Seelift"));
    EXPECT_TRUE(item("/Lifte/Seelift")->isSelected());
    EXPECT_EQ(tree()->selectedItems().size(), 1);
    // Either the item itself or its folder may carry the switch.
    EXPECT_TRUE(item("/Lifte")->isOn() || item("/Lifte/Seelift")->isOn()) << "the object is switched on";

    // The first selected row again: nothing changes.
    table->selectRow(1, false);
    EXPECT_EQ(shapes.count(), 1);
    // Quietly another row: selected, but neither signal.
    table->selectRow(0, true);
    EXPECT_EQ(table->table()->currentRow(), 0);
    EXPECT_EQ(shapes.count(), 1);
    EXPECT_EQ(rows.count(), 1);
    // Table and tree now differ on purpose: row 0 is current in the table while the tree stays at
    // the lift clicked before.
    EXPECT_EQ(tree()->currentItem(), item("/Lifte/Seelift"));
    // Not quietly: the tree follows.
    table->selectRow(2, false);
    EXPECT_EQ(shapes.count(), 2);
    // Lift 3 can be selected without a record, because its object and tree item exist all the
    // same.
    EXPECT_EQ(tree()->currentItem(), item("/Lifte/Talbahn"));

    // The row of an id no object has is shown and selected, nothing more.
    clickRow(3);
    EXPECT_EQ(table->table()->currentRow(), 3);
    EXPECT_EQ(shapes.count(), 2);
    EXPECT_EQ(tree()->currentItem(), item("/Lifte/Talbahn"));
}

TEST_F(ShapeTables, AFlightTakesTheTablesSpeedAndLeavesTheSettingAsItWas)
{
    struct Case {
        const char* what;
        const char* configured; // nullptr: the key is not set
        int row;
        double speed;
        bool flies;
        // What the mode reads during the flight; left empty and not compared where no flight takes
        // place.
        const char* seen;
    };
    // A given speed loses its fraction, so 2500.7 is seen as 2500 and not 2501. A negative speed
    // such as -5 leaves the configured 4000 in force. Rows 2 and 3 refuse to fly, one for want of
    // a record, the other for want of an object.
    const Case cases[] = {
        { "configured speed", "6000", 0, 2500.7, true, "2500" },
        { "no configured speed", nullptr, 1, 800.0, true, "800" },
        { "no speed given", "4000", 0, -5.0, true, "4000" },
        { "object without record", "6000", 2, 900.0, false, "" },
        { "id no object has", "6000", 3, 900.0, false, "" },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        if (c.configured)
            ini.set("NM_FLYTO/SPEED", c.configured);
        else
            ini.erase("NM_FLYTO/SPEED");
        mode->speeds.clear();
        // Selected quietly, so the flight has to start from the table's current row and not from
        // the tree's selection.
        table->selectRow(c.row, true);
        {
            testsupport::CapturedLog log(10);
            EXPECT_EQ(table->flyToCurrentShape(c.speed), c.flies);
        }
        if (c.flies) {
            // Must hold before the first entry is read.
            ASSERT_EQ(mode->speeds.size(), 1u);
            EXPECT_EQ(mode->speeds[0], c.seen);
        } else {
            EXPECT_TRUE(mode->speeds.empty());
        }
        // A key that was absent has to be absent again: in the second case the 800 set for the
        // flight may not stay behind.
        EXPECT_EQ(INIFile::instance().hasKey("NM_FLYTO/SPEED"), c.configured != nullptr);
        if (c.configured) {
            EXPECT_EQ(INIFile::instance().getString("NM_FLYTO/SPEED"), c.configured);
        }
    }
}

TEST_F(ShapeTables, AHighlightSetPushesAndPopsOneColourPerObject)
{
    const shp::RGBA blue(0.0f, 0.0f, 1.0f, 1.0f);
    const shp::RGBA orange(1.0f, 0.5f, 0.0f, 1.0f);
    const shp::RGBA green(0.0f, 1.0f, 0.0f, 1.0f);
    auto colour = [&](shptoc::ShapeIdType id) { return object(id)->dataPort()->getColor(0); };
    // Blue is the "#0000ff" of the record, which shows that the record was read before any colour
    // is pushed.
    ASSERT_EQ(colour(1), blue);
    const shp::RGBA unloaded = colour(3); // no record, no colour of its own
    {
        ShapeHighlightSet route(tree());
        route.setColor(orange);
        // Id 99 has no object; the set has to pass over it and still colour the other two.
        route.setShapeIds({ 1, 2, 99 });
        route.setActive(true);
        // Switching on twice must push only once. A second orange would still lie on top after the
        // single switch-off below, and the blue would not return.
        route.setActive(true);
        EXPECT_EQ(colour(1), orange);
        EXPECT_EQ(colour(2), orange);
        EXPECT_EQ(colour(3), unloaded);
        route.setActive(false);
        EXPECT_EQ(colour(1), blue) << "one pop undoes the one push";
        EXPECT_EQ(colour(2), blue);

        // The planner's order: off, new ids, on, items on.
        route.setActive(true);
        // Ids are exchanged while the set is off, so the pops have reached the same objects as the
        // pushes. Object 1 is back to blue before it leaves the set.
        route.setActive(false);
        route.setShapeIds({ 2, 3 });
        route.setActive(true);
        EXPECT_EQ(colour(1), blue);
        EXPECT_EQ(colour(2), orange);
        EXPECT_EQ(colour(3), orange);
        route.switchItemsOn();
        EXPECT_TRUE(item("/Lifte/Seelift")->isOn());
        EXPECT_TRUE(item("/Lifte/Talbahn")->isOn());
        // Lift 1 was in the earlier id list only, so switching on must go by the current one.
        EXPECT_FALSE(item("/Lifte/Gratbahn")->isOn());

        // Under another colour of its own, the object keeps it beneath.
        object(2)->dataPort()->pushColor(green);
        // The colours of object 2 are now blue, orange, green from the bottom up. Switching off
        // removes the topmost, green, and leaves orange; the object's own pop then removes orange
        // and uncovers blue.
        route.setActive(false);
        EXPECT_EQ(colour(2), orange) << "one pop, whatever was pushed later";
        object(2)->dataPort()->popColor();
        EXPECT_EQ(colour(2), blue);
        // On again, so that the set is destroyed while its colours are still pushed.
        route.setActive(true);
    }
    // A set that goes away takes its colour with it.
    EXPECT_EQ(colour(2), blue);
    EXPECT_EQ(colour(3), unloaded);
}

// A shapefile of three points: a name with a line break whose page and
// icon exist, an icon that cannot be found, and a faultless object.
class Verification : public ShapeTables {
protected:
    // Returns the path of the finished shapefile, closed and ready to be opened. All files lie in
    // the fixture's temporary folder.
    std::string writeShapefile()
    {
        QFile icon(dir.filePath("hut.png"));
        EXPECT_TRUE(icon.open(QIODevice::WriteOnly));
        // Only the existence of the icon counts here, so any bytes will do.
        icon.write("not decoded here");
        icon.close();
        QFile page(dir.filePath("hut.html"));
        EXPECT_TRUE(page.open(QIODevice::WriteOnly));
        page.write("<html><body>Hut</body></html>");
        page.close();

        // Drivers have to be registered before one can be fetched by name.
        GDALAllRegister();
        const std::string file = path("check.shp");
        GDALDriver* driver = GetGDALDriverManager()->GetDriverByName("ESRI Shapefile");
        GDALDataset* data = driver->Create(file.c_str(), 0, 0, 0, GDT_Unknown, nullptr);
        OGRSpatialReference utm;
        // UTM zone 32 north on WGS84, the projection the table of contents also names.
        utm.importFromEPSG(32632);
        OGRLayer* layer = data->CreateLayer("check", &utm, wkbPoint, nullptr);
        for (const char* name : { "NAME", "ICON", "HTML_IMG", "HTML_IMG_A" }) {
            OGRFieldDefn field(name, OFTString);
            // Wide enough for the absolute paths of the temporary folder; a path cut short would
            // be reported as missing.
            field.SetWidth(200);
            layer->CreateField(&field);
        }
        const std::string hutIcon = path("hut.png"), hutPage = path("hut.html");
        // The values stand in the order of the fields created above, since they are set by index.
        const std::vector<std::vector<std::string>> rows = {
            { "Huette\nam Grat", hutIcon, hutPage, hutPage },
            { "Kapelle", "kapelle_fehlt.png", "", "" },
            { "Gipfel", hutIcon, hutPage, "" },
        };
        double x = 600000.0;
        for (const auto& row : rows) {
            OGRFeature* feature = OGRFeature::CreateFeature(layer->GetLayerDefn());
            for (int f = 0; f < 4; ++f)
                feature->SetField(f, row[std::size_t(f)].c_str());
            // The step is added before use, so the points lie at 600500, 601000 and 601500 east.
            OGRPoint point(x += 500.0, 5205000.0);
            // SetGeometry copies the point, so a local one is enough. The feature itself remains
            // ours and is destroyed after the layer has written it.
            feature->SetGeometry(&point);
            EXPECT_EQ(layer->CreateFeature(feature), OGRERR_NONE);
            OGRFeature::DestroyFeature(feature);
        }
        // Closing writes out what is still buffered; the file can be read by others only after
        // that.
        GDALClose(data);
        return file;
    }
    QString cell(int row, int column) const
    {
        const QTableWidgetItem* item = page.table()->item(row, column);
        return item ? item->text() : QStringLiteral("<none>");
    }
    ShapeVerificationWidget page;
};

TEST_F(Verification, ALineBreakAndAMissingIconAreListed)
{
    const std::string file = writeShapefile();
    ASSERT_NE(widget->openShapefile(file, false, 0), nullptr);
    std::vector<ShapeVerificationRecord> records;
    {
        testsupport::CapturedLog log(10);
        records = collectShapeVerificationRecords(*widget->shapeRenderer());
    }
    // Three objects but two records: "Gipfel" has no alternative page, and an empty field is not a
    // problem.
    ASSERT_EQ(records.size(), 2u);
    EXPECT_EQ(records[0].shapefile, "check.shp");
    // The problems stand in the order page, alternative page, icon. All three are empty here,
    // because the line break in the name alone brings the object onto the list.
    EXPECT_EQ(records[0].problems, (std::vector<std::string> { "", "", "" }));
    EXPECT_EQ(records[1].problems, (std::vector<std::string> { "", "", "kapelle_fehlt.png" }));

    page.fillTable(records);
    QTableWidget* t = page.table();
    ASSERT_EQ(t->rowCount(), 2);
    ASSERT_EQ(t->columnCount(), 5);
    const QStringList headers = { "Name", "HTML", "Alternative HTML", "Icon", "Shapefile" };
    for (int c = 0; c < 5; ++c)
        EXPECT_EQ(t->horizontalHeaderItem(c)->text(), headers[c]);
    EXPECT_TRUE(cell(0, 0).contains(QLatin1Char('\n'))) << cell(0, 0).toStdString();
    for (int c = 1; c <= 3; ++c)
        EXPECT_EQ(cell(0, c), QString()) << c;
    EXPECT_EQ(cell(0, 4), "check.shp");
    EXPECT_EQ(cell(1, 0), "Kapelle");
    EXPECT_EQ(cell(1, 1), QString());
    EXPECT_EQ(cell(1, 2), QString());
    EXPECT_EQ(cell(1, 3), "kapelle_fehlt.png");

    QStringList compact;
    for (int i = 0; i < page.compactList()->count(); ++i)
        compact << page.compactList()->item(i)->text();
    // Sorted so that the check does not depend on the list's order; the empty text comes first.
    compact.sort();
    EXPECT_EQ(compact, QStringList({ QString(), "kapelle_fehlt.png" }));

    // Only the line break: one empty compact entry.
    page.fillTable({ records[0] });
    // Filling again replaces the earlier rows, so one row remains and not three.
    EXPECT_EQ(page.table()->rowCount(), 1);
    // The record's three empty problems share a single entry.
    ASSERT_EQ(page.compactList()->count(), 1);
    EXPECT_EQ(page.compactList()->item(0)->text(), QString());
}

TEST_F(Verification, PagesAreLookedUpWhereTheViewsFindThem)
{
    // This local file hides the fixture's widget of the same name.
    QFile page(dir.filePath("seen.html"));
    ASSERT_TRUE(page.open(QIODevice::WriteOnly));
    // An empty file is enough, as only its existence is asked for.
    page.close();
    EXPECT_TRUE(htmlPageFound(path("seen.html")));
    EXPECT_FALSE(htmlPageFound(path("gone.html")));
    EXPECT_FALSE(htmlPageFound(dir.path().toStdString())) << "a folder is no page";
    EXPECT_TRUE(htmlPageFound("https://example.invalid/page.html")) << "web addresses are not files";
    EXPECT_FALSE(htmlPageFound("nowhere_to_be_found.html"));
}

} // namespace
} // namespace shapetablestest
