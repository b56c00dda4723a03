// GPX files imported into the user's groups, objects of other layers copied
// into them and the live GPS commands without a receiver: the questions and
// messages the user sees (answered through the dialog runner), the groups
// and objects made, and what bad files leave behind (nothing).

#include "terrain/base/DialogHooks.h"
#include "terrain/base/FileDialogHook.h"
#include "terrain/userobjects/LineDraper.h"
#include "terrain/userobjects/UserGeoObjectManager.h"
#include "terrain/userobjects/UserLabelPOI.h"
#include "terrain/userobjects/UserObjectDialogs.h"
#include "terrain/userobjects/UserPath.h"

#include "engine/geo/Datum.h"
#include "engine/heights/HeightQuery.h"
#include "shapelib/SHPListView.h"
#include "shapelib/SHPObject.h"
#include "shapelib/SHPObjectDataPort.h"
#include "shapelib/SHPWidget.h"
#include "tests/QtTestApplication.h"
#include "tests/config/IniScope.h"

#include <QAction>
#include <QDir>
#include <QFile>
#include <QInputDialog>
#include <QLineEdit>
#include <QMessageBox>
#include <QTemporaryDir>
#include <QTreeWidget>
#include <QTreeWidgetItemIterator>

#include <gdal_priv.h>
#include <ogr_spatialref.h>
#include <ogrsf_frmts.h>

#include <gtest/gtest.h>

#include <cmath>
#include <deque>
#include <functional>
#include <memory>
#include <string>
#include <tuple>
#include <vector>

namespace usergpximport {

using ugo::UserGroup;

// A terrain in WGS 84 over 10.9-11.5 E, 46.9-47.3 N.
std::string writeGpxTerrain(const QString& folder)
{
    // Registering the drivers has to come first, since GetDriverByName() finds only registered
    // ones. The fixture's constructor calls this function, so the shapefile driver that a later
    // test asks for is registered here as well.
    GDALAllRegister();
    const int width = 300, height = 200;
    // The raster spans 300 * 0.002 = 0.6 degrees eastwards and 200 * 0.002 = 0.4 degrees
    // southwards, which gives the eastern edge 11.5 and the southern edge 46.9. The tracks meant
    // to leave the terrain are placed by these edges.
    const double west = 10.9, north = 47.3, pixel = 0.002;
    // Row by row from the north-west corner, the order in which RasterIO expects the buffer. The
    // heights rise from 1200 in the first sample to 1200 + 3 * 299 + 2 * 199 = 2495 in the last,
    // so no sample is zero.
    std::vector<float> samples(std::size_t(width * height));
    for (int row = 0; row < height; ++row)
        for (int column = 0; column < width; ++column)
            samples[std::size_t(row * width + column)] = float(1200.0 + 3.0 * column + 2.0 * row);
    const std::string path = QDir(folder).filePath(QStringLiteral("terrain.tif")).toStdString();
    // The dataset is owned here, and its destruction on return is what flushes and closes the
    // file. The caller therefore receives the path of a complete raster that it can open at once.
    std::unique_ptr<GDALDataset> data(
        GetGDALDriverManager()->GetDriverByName("GTiff")->Create(path.c_str(), width, height, 1, GDT_Float32, nullptr));
    // The origin is the north-west corner and the row step is negative, because rows run from
    // north to south.
    double transform[6] = { west, pixel, 0, north, 0, -pixel };
    data->SetGeoTransform(transform);
    OGRSpatialReference wgs84;
    wgs84.SetWellKnownGeogCS("WGS84");
    data->SetSpatialRef(&wgs84);
    // A failed write is reported with EXPECT and not ASSERT, as the fatal form cannot be used in a
    // function that returns a value.
    EXPECT_EQ(data->GetRasterBand(1)->RasterIO(
                  GF_Write, 0, 0, width, height, samples.data(), width, height, GDT_Float32, 0, 0),
        CE_None);
    return path;
}

// A "trkseg" of points along a parallel from lon0 to lon1.
std::string segment(double lat, double lon0, double lon1)
{
    // Four points at equal distances, both ends included: from 11.0 to 11.02 they lie at 11.0,
    // 11.006667, 11.013333 and 11.02, as std::to_string writes six decimals. The test of draping
    // relies on the number four.
    std::string text = "<trkseg>";
    for (int i = 0; i < 4; ++i)
        text += "<trkpt lat=\"" + std::to_string(lat) + "\" lon=\"" + std::to_string(lon0 + (lon1 - lon0) * i / 3.0)
            + "\"/>";
    return text + "</trkseg>";
}

// All segments go into the same "trk" element, so more than one of them makes a single track of
// several parts and not several tracks. The name is inserted as it is and must hold no characters
// that XML reserves.
std::string track(const std::string& name, const std::vector<std::string>& segments)
{
    std::string text = "<trk><name>" + name + "</name>";
    for (const std::string& s : segments)
        text += s;
    return text + "</trk>";
}

// Wraps the body in a root element with the GPX 1.1 namespace. The body is not escaped or checked,
// so callers pass well-formed elements; the case that is not XML bypasses this function.
std::string gpx(const std::string& body)
{
    return "<?xml version=\"1.0\"?>\n<gpx version=\"1.1\" creator=\"test\" "
           "xmlns=\"http://www.topografix.com/GPX/1/1\">"
        + body + "</gpx>\n";
}

// What the dialog runner noted about one dialog. The strings are copied because the dialog may be
// gone when a test looks at them. Only message boxes fill the text; for the group and name dialogs
// it stays empty.
struct Shown {
    QString kind;
    QString title;
    QString text;
};

// Used as a base class because bases are constructed before members: the fixture holds widgets as
// members, and Qt needs the application object to exist before the first widget is made.
struct GpxApplicationFirst {
    GpxApplicationFirst() { testsupport::qtApplication(); }
};

class UserGpxImport : public testing::Test, GpxApplicationFirst {
protected:
    // The folder and its terrain are prepared before the manager and the adapter that work on
    // them, and the dialog runner is replaced before the adapter exists, so a dialog raised while
    // it is attached would be caught too.
    UserGpxImport()
    {
        QDir(folder.path()).mkpath(QStringLiteral("html"));
        EXPECT_TRUE(heights.addSurface(writeGpxTerrain(folder.path()), 0.0f, false));
        manager = std::make_unique<ugo::UserGeoObjectManager>(
            folder.path().toStdString(), "userdata", "Eigene Touren", "", false, nullptr);
        // The vector layer\'s draping, as in the program.
        ugo::setLineDraper(nullptr);
        // The runner is shared by the whole process and the new one captures this fixture, so the
        // old one is kept for the destructor to put back.
        saved = dialogHooks().runDialog;
        dialogHooks().runDialog = [this](QDialog& dialog) {
            Shown seen { QString::fromLatin1(dialog.metaObject()->className()), dialog.windowTitle(), QString() };
            if (auto* box = qobject_cast<QMessageBox*>(&dialog))
                seen.text = box->text();
            shown.push_back(seen);
            // A dialog without a prepared answer fails the test and is rejected, so the code under
            // test gets a result and goes on instead of waiting for a user. The tests use this to
            // prove that no further question is asked.
            if (answers.empty()) {
                ADD_FAILURE() << "an unexpected dialog: " << seen.title.toStdString() << ": "
                              << seen.text.toStdString();
                return int(QDialog::Rejected);
            }
            // The answer is taken off the queue before it runs, so a dialog opened while this one
            // is being answered would get the next entry and not the same one again.
            auto answer = answers.front();
            answers.pop_front();
            return answer(dialog);
        };
        adapter = std::make_unique<ugo::UserGeoObjectManagerUIAdapter>(manager.get(), &heights, nullptr);
        adapter->attachToListView(&panel);
    }
    ~UserGpxImport() override
    {
        // The adapter was given a plain pointer to the manager and has to go first. Both go while
        // this fixture's dialog runner is still installed; afterwards the shared hooks are reset,
        // since they may refer to this fixture or to locals of the finished test.
        adapter.reset();
        manager.reset();
        dialogHooks().runDialog = saved;
        setFileDialogHook(nullptr);
        ugo::setLineDraper(nullptr);
    }

    QString write(const QString& name, const std::string& content)
    {
        // Puts the file into the fixture's temporary folder, replacing one of the same name. The
        // QFile is closed when it goes out of scope, so the content is on disk when the caller
        // gets the path.
        const QString path = QDir(folder.path()).filePath(name);
        QFile file(path);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(content.c_str());
        return path;
    }

    UserGroup* root() const { return manager->root(); }

    // Answers whatever dialog comes with the given result and does not look at the dialog. It
    // serves for the buttons of message boxes and, with QDialog::Rejected, for cancelling another
    // dialog.
    static std::function<int(QDialog&)> press(int button)
    {
        return [button](QDialog&) { return button; };
    }
    static std::function<int(QDialog&)> chooseGroup(const QString& text)
    {
        return [text](QDialog& dialog) {
            auto* chooser = qobject_cast<ugo::UserGroupSelectionDialog*>(&dialog);
            EXPECT_NE(chooser, nullptr) << dialog.windowTitle().toStdString();
            if (!chooser)
                return int(QDialog::Rejected);
            // MatchRecursive without another flag compares the whole text exactly, at all levels
            // of the tree. The text must belong to one group only, hence the check that exactly
            // one item was found.
            const QList<QTreeWidgetItem*> found = chooser->tree()->findItems(text, Qt::MatchRecursive);
            EXPECT_EQ(found.size(), 1);
            if (!found.isEmpty())
                chooser->tree()->setCurrentItem(found.front());
            // accept() runs the dialog's own handling of a confirmed choice, which the runner
            // would otherwise skip as the dialog is not executed. The returned value is what the
            // opener gets as the result.
            chooser->accept();
            return int(QDialog::Accepted);
        };
    }
    // Fills in the name and reports acceptance without calling accept(), unlike chooseGroup(). The
    // name is left in the edit for the opener to read.
    static std::function<int(QDialog&)> typeName(const QString& name)
    {
        return [name](QDialog& dialog) {
            auto* input = qobject_cast<ugo::UserGeoObjectNameInputDialog*>(&dialog);
            EXPECT_NE(input, nullptr) << dialog.windowTitle().toStdString();
            if (!input)
                return int(QDialog::Rejected);
            input->nameEdit()->setText(name);
            return int(QDialog::Accepted);
        };
    }

    // The order of the members matters: they are destroyed from the last to the first. The
    // temporary folder and the heights thus outlive the manager and the adapter, and the list
    // outlives the panel that was given its address.
    configtest::IniScope ini;
    QTemporaryDir folder;
    HeightQuery heights { Datum::sphere(6378137.0), 0.0 };
    std::unique_ptr<ugo::UserGeoObjectManager> manager;
    shp::SHPListView list;
    shp::SHPWidget panel { &list };
    std::unique_ptr<ugo::UserGeoObjectManagerUIAdapter> adapter;
    std::function<int(QDialog&)> saved;
    std::deque<std::function<int(QDialog&)>> answers;
    std::vector<Shown> shown;
};

// One track of three segments: the question in the singular; No imports
// nothing and makes no group; Yes makes a path per segment in the file's
// group; the same file again finds its group taken.
TEST_F(UserGpxImport, ATrackOfSegmentsIsAskedForAndTheSameFileTwiceIsRefused)
{
    const QString file = write(QStringLiteral("walk.gpx"),
        gpx(track("Walk", { segment(47.1, 11.0, 11.02), segment(47.11, 11.03, 11.05), segment(47.12, 11.06, 11.08) })));
    // The question comes before anything is made, so refusing it returns false and leaves the root
    // without the group.
    answers = { press(QMessageBox::No) };
    EXPECT_FALSE(adapter->importFromGPX(root(), file));
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_EQ(shown[0].title, QStringLiteral("Von GPX importieren.."));
    EXPECT_EQ(shown[0].text,
        QStringLiteral("Die Datei enthält eine Tour, die aus mehreren Segmenten besteht.\nEs ist empfehlenswert diese "
                       "vor dem Import zu verbinden.\n Möchten Sie mit dem Import fortfahren?"));
    EXPECT_EQ(root()->groups().find(L"walk"), nullptr) << "No imports nothing";

    shown.clear();
    // The list of shown dialogs is emptied before each step so that its indexes start at 0 again.
    // The group takes its name from the file, "walk.gpx" giving "walk", and not from the track.
    answers = { press(QMessageBox::Yes) };
    EXPECT_TRUE(adapter->importFromGPX(root(), file));
    UserGroup* walk = root()->groups().find(L"walk");
    ASSERT_NE(walk, nullptr);
    ASSERT_EQ(walk->objects().count(), 3);
    // The parts are counted from 1, and each path is named after the track with "- Segment(n)"
    // appended: "Walk- Segment(1)" to "Walk- Segment(3)".
    for (int part = 1; part <= 3; ++part) {
        auto* path = dynamic_cast<ugo::UserPath*>(
            walk->objects().find(L"Walk- Segment(" + std::to_wstring(part) + L")"));
        ASSERT_NE(path, nullptr) << part;
    }
    EXPECT_NE(shp::findListItem(&list, QStringLiteral("//Eigene Touren/walk/Walk- Segment(2)")), nullptr)
        << "the new group shows in the tree";

    shown.clear();
    // The question about segments is asked before the group is created, so a taken group name
    // shows only after Yes. That makes two dialogs: the question, then the refusal confirmed with
    // Ok.
    answers = { press(QMessageBox::Yes), press(QMessageBox::Ok) };
    EXPECT_FALSE(adapter->importFromGPX(root(), file));
    ASSERT_EQ(shown.size(), 2u);
    EXPECT_EQ(shown[1].title, QStringLiteral("Von GPX importieren..."));
    EXPECT_EQ(shown[1].text, QStringLiteral("Die Gruppe walk konnte nicht hinzugefügt werden."));
    // The refused import adds nothing to the group that was there before, which still holds the
    // three paths of the first import.
    EXPECT_EQ(walk->objects().count(), 3);
}

// Files that do not import, a name with two dots, and tracks partly off the
// terrain, which are left out and counted in one warning.
TEST_F(UserGpxImport, BadFilesLeaveNothingAndTracksOffTheTerrainAreCountedOnce)
{
    struct Case {
        const char* what;
        const char* name;
        std::string content;
        // One button for each dialog the case is expected to raise, in order. An empty list means
        // that the import has to run without a dialog.
        std::vector<int> presses;
        const wchar_t* group; // the group made, or null
        int objects;
        const char* lastText; // the last message, or null for none
    };
    const std::string inside = track("In", { segment(47.1, 11.0, 11.02) });
    // The four points lie at 11.45, 11.5, 11.55 and 11.6 degrees east. The last two are beyond the
    // eastern edge at 11.5, so the track starts on the terrain and leaves it; the next track lies
    // beyond it altogether.
    const std::string crossing = track("Quer", { segment(47.1, 11.45, 11.6) });
    const std::string outside = track("Weit", { segment(48.0, 12.0, 12.1) });
    // The groups made by earlier rows stay in the root, so the file names must differ or a later
    // row would meet a taken group. "a.b.gpx" gives the group "a": the name ends at the first dot.
    const Case cases[] = {
        { "not XML", "broken.gpx", "this is <no xml", { QMessageBox::Ok }, nullptr, 0,
            "konnte nicht importiert werden!" },
        { "no track", "empty.gpx", gpx("<metadata><name>leer</name></metadata>"), { QMessageBox::Ok }, nullptr, 0,
            "konnte nicht importiert werden!" },
        { "two dots", "a.b.gpx", gpx(inside), {}, L"a", 1, nullptr },
        { "one off the terrain", "one.gpx", gpx(inside + crossing), { QMessageBox::Ok }, L"one", 1,
            "Ein Objekt wurde nicht importiert, da es zu Teilen außerhalb des verfügbaren Gebietes lag!" },
        { "two off the terrain", "two.gpx", gpx(crossing + inside + outside), { QMessageBox::Ok }, L"two", 1,
            "Es wurden 2 Objekte nicht importiert, da sie zu Teilen außerhalb des verfügbaren Gebietes lagen!" },
    };
    for (const Case& c : cases) {
        shown.clear();
        for (int button : c.presses)
            answers.push_back(press(button));
        // Counted anew for each case, because groups of earlier cases remain. A file that fails
        // must leave this number as it was, which also excludes an empty group under some other
        // name.
        const int groupsBefore = root()->groups().count();
        adapter->importFromGPX(root(), write(QString::fromLatin1(c.name), c.content));
        // An answer left over means that an expected dialog did not appear. The queue is then
        // cleared so that the leftover cannot answer a dialog of the next case.
        EXPECT_TRUE(answers.empty()) << c.what;
        answers.clear();
        // Only a part of the message is compared, as the first two rows give just its end. The
        // last dialog is the one examined.
        if (c.lastText) {
            ASSERT_FALSE(shown.empty()) << c.what;
            EXPECT_TRUE(shown.back().text.contains(QString::fromUtf8(c.lastText))) << c.what << ": "
                                                                                << shown.back().text.toStdString();
            EXPECT_EQ(shown.back().title, QStringLiteral("Von GPX importieren...")) << c.what;
        } else {
            EXPECT_TRUE(shown.empty()) << c.what;
        }
        if (!c.group) {
            EXPECT_EQ(root()->groups().count(), groupsBefore) << c.what << ": no group";
            continue;
        }
        UserGroup* made = root()->groups().find(c.group);
        ASSERT_NE(made, nullptr) << c.what;
        // Tracks off the terrain do not count: "two.gpx" holds three tracks, two are left out and
        // named in one warning, and one path remains in the group.
        EXPECT_EQ(made->objects().count(), c.objects) << c.what;
    }
}

// "Von GPX importieren" of a group's menu: the file dialog, then the import
// into that group; draped onto the terrain.
TEST_F(UserGpxImport, TheGroupMenusCommandImportsADrapedTourIntoItsOwnGroup)
{
    // A single segment raises no question about joining segments, and its path carries the plain
    // name of the track, here "Runde", without a segment number.
    const QString file = write(QStringLiteral("runde.gpx"), gpx(track("Runde", { segment(47.2, 11.1, 11.15) })));
    QStringList captions;
    // The hook captures locals of this test by reference. It is used only while the command runs,
    // and the fixture's destructor removes it.
    setFileDialogHook([&](FileDialogKind kind, QWidget*, const QString& caption, const QString& filter) {
        EXPECT_EQ(kind, FileDialogKind::Open);
        EXPECT_EQ(filter, QStringLiteral("GPX Dateien (*.gpx)"));
        captions << caption;
        return file;
    });
    QTreeWidgetItem* top = shp::findListItem(&list, QStringLiteral("//Eigene Touren"));
    ASSERT_NE(top, nullptr);
    // Clearing the selection first leaves the root as the only selected item, so the command has
    // one group to work on.
    list.clearSelection();
    list.setCurrentItem(top);
    top->setSelected(true);
    QAction* command = nullptr;
    for (QAction* action : list.popupActions(dynamic_cast<shp::SHPListItem*>(top)))
        if (action->text() == QStringLiteral("Von GPX importieren"))
            command = action;
    ASSERT_NE(command, nullptr) << "the group's menu offers the import";
    // The action is triggered as a click on the menu entry would do it. Its slots run before
    // trigger() returns, so the caption and the imported path can be checked right after it.
    command->trigger();
    EXPECT_EQ(captions, QStringList { QStringLiteral("Von GPX importieren...") });
    auto* tour = dynamic_cast<ugo::UserPath*>(manager->findShapeObject("//Eigene Touren/runde/Runde"));
    ASSERT_NE(tour, nullptr);
    const OGRGeometry* line = tour->feature() ? tour->feature()->GetGeometryRef() : nullptr;
    ASSERT_NE(line, nullptr);
    // wkbFlatten removes the flags for heights from the type, so a draped line with z values still
    // compares equal to a plain line string.
    ASSERT_EQ(wkbFlatten(line->getGeometryType()), wkbLineString);
    // The segment was written with four points, so a line with more than four proves that points
    // were inserted.
    EXPECT_GT(line->toLineString()->getNumPoints(), 4) << "draped: points between the track's";
    EXPECT_TRUE(shown.empty());
}

// An object of another layer copied: a line becomes a group and a path of
// the new name, a point only the point.
TEST_F(UserGpxImport, ACopiedLineGetsAGroupOfItsNameAndAPointDoesNot)
{
    // A shapefile holds points or lines: one file of each.
    const auto foreignLayer = [&](const char* file, OGRwkbGeometryType type, const char* name, const char* wkt) {
        const std::string path = QDir(folder.path()).filePath(QString::fromLatin1(file)).toStdString();
        GDALDriver* driver = GetGDALDriverManager()->GetDriverByName("ESRI Shapefile");
        // A vector dataset has no raster, hence the zero sizes and the unknown pixel type.
        std::unique_ptr<GDALDataset> data(driver->Create(path.c_str(), 0, 0, 0, GDT_Unknown, nullptr));
        OGRSpatialReference wgs84;
        wgs84.SetWellKnownGeogCS("WGS84");
        CPLStringList options;
        // The attribute table is to be written in UTF-8, the encoding in which the names are
        // passed; "Hütte" has a letter outside ASCII and is looked up in the tree by its exact
        // text later.
        options.SetNameValue("ENCODING", "UTF-8");
        OGRLayer* layer = data->CreateLayer("fremd", &wgs84, type, options.List());
        OGRFieldDefn field("NAME", OFTString);
        layer->CreateField(&field);
        OGRFeature* feature = OGRFeature::CreateFeature(layer->GetLayerDefn());
        feature->SetField("NAME", name);
        OGRGeometry* geometry = nullptr;
        OGRGeometryFactory::createFromWkt(wkt, nullptr, &geometry);
        // The feature takes ownership of the geometry here, so destroying the feature below frees
        // both and the geometry must not be freed separately.
        feature->SetGeometryDirectly(geometry);
        EXPECT_EQ(layer->CreateFeature(feature), OGRERR_NONE);
        OGRFeature::DestroyFeature(feature);
        // Closing the dataset writes the file out, which has to happen before the list opens the
        // same path. The layer pointer is invalid from here on.
        data.reset();
        EXPECT_NE(list.openShapefileFile(path), nullptr) << file;
    };
    foreignLayer("weg.shp", wkbLineString, "Steig", "LINESTRING (11.0 47.1, 11.01 47.11, 11.02 47.1)");
    foreignLayer("punkt.shp", wkbPoint, "Hütte", "POINT (11.2 47.2)");
    // Looks for the text of the first column through the whole tree, and the last match wins. A
    // text used here must therefore occur once, or another item than the intended one is selected.
    const auto select = [&](const QString& text) {
        QTreeWidgetItem* found = nullptr;
        for (QTreeWidgetItemIterator it(&list); *it; ++it)
            if ((*it)->text(0) == text)
                found = *it;
        EXPECT_NE(found, nullptr) << text.toStdString();
        list.clearSelection();
        if (found) {
            list.setCurrentItem(found);
            found->setSelected(true);
        }
    };
    manager->addGroup("/Eigene Touren/Sommer");

    select(QStringLiteral("Steig"));
    // The questions come in this order: first the group to copy into, then the name. Swapped
    // answers would fail, as each checks the type of its dialog.
    answers = { chooseGroup(QStringLiteral("Sommer")), typeName(QStringLiteral("Mein Steig")) };
    EXPECT_TRUE(adapter->copyFromShapeObject());
    ASSERT_GE(shown.size(), 2u);
    EXPECT_EQ(shown[0].title, QStringLiteral("Nach \"Eigene Touren\" kopieren..."));
    // The name typed in appears twice in the path: once as the group made for the line inside
    // "Sommer", once as the path in that group.
    EXPECT_NE(dynamic_cast<ugo::UserPath*>(manager->findShapeObject("//Eigene Touren/Sommer/Mein Steig/Mein Steig")),
        nullptr);

    shown.clear();
    select(QStringLiteral("Hütte"));
    answers = { chooseGroup(QStringLiteral("Sommer")), typeName(QStringLiteral("Meine Hütte")) };
    EXPECT_TRUE(adapter->copyFromShapeObject());
    EXPECT_NE(manager->findShapeObject("//Eigene Touren/Sommer/Meine Hütte"), nullptr);
    UserGroup* summer = manager->findGroup("/Eigene Touren/Sommer");
    ASSERT_NE(summer, nullptr);
    EXPECT_EQ(summer->groups().count(), 1) << "no group for the point, only the line's";

    // Cancelled at the group or the name: nothing.
    shown.clear();
    // Only the group question is cancelled. A name dialog after it would find the queue empty and
    // fail the test, so this also shows that cancelling ends the copy at once.
    answers = { press(QDialog::Rejected) };
    EXPECT_FALSE(adapter->copyFromShapeObject());
}

// Without a receiver the GPS commands say that live GPS is not available.
TEST_F(UserGpxImport, GpsRecordingsWithoutAReceiverSayLiveGpsIsNotAvailable)
{
    QTreeWidgetItem* top = shp::findListItem(&list, QStringLiteral("//Eigene Touren"));
    ASSERT_NE(top, nullptr);
    list.clearSelection();
    list.setCurrentItem(top);
    top->setSelected(true);
    // The name is asked for before the missing receiver is reported, which is why two dialogs are
    // expected and the message is the second one.
    answers = { typeName(QStringLiteral("Heute")), press(QMessageBox::Ok) };
    adapter->addUserGPSRecord();
    ASSERT_EQ(shown.size(), 2u);
    EXPECT_EQ(shown[0].title, QStringLiteral("Neue GPS-Aufzeichnung hinzufügen..."));
    EXPECT_EQ(shown[1].text, QStringLiteral("Live-GPS ist in dieser Version noch nicht verfügbar."));
    // The name that was accepted must not leave a recording behind; the root was empty when the
    // test began.
    EXPECT_EQ(root()->objects().count(), 0);
}

// A waypoint comes in as the user's own label: the font, its size and the
// colour of a label made from the menu, not the GPX layer's white "Arial"
// of size 50 (nor a size of nothing, which drew no name at all).
TEST_F(UserGpxImport, AWaypointLooksLikeTheUsersOwnLabel)
{
    const QString file = write(QStringLiteral("steine.gpx"),
        gpx("<wpt lat=\"47.105\" lon=\"11.01\"><ele>0</ele><name>Grenzstein</name></wpt>"));
    ASSERT_TRUE(adapter->importFromGPX(root(), file));
    auto* waypoint = dynamic_cast<ugo::UserLabelPOI*>(manager->findShapeObject("//Eigene Touren/steine/Grenzstein"));
    // A label made directly in the root serves as the measure. Comparing with it instead of with
    // fixed values keeps the test valid when the defaults for new labels change.
    auto* own = dynamic_cast<ugo::UserLabelPOI*>(root()->createObject(ugo::UserObject::LabelPOIKind, L"Aussicht"));
    ASSERT_NE(waypoint, nullptr);
    ASSERT_NE(own, nullptr);
    // Font and size are compared twice: on the label object itself and on the data port of its
    // shape object, so a difference between the two levels would show.
    const shp::SHPObjectDataPort* imported = waypoint->shapeObject()->dataPort();
    const shp::SHPObjectDataPort* made = own->shapeObject()->dataPort();
    EXPECT_EQ(waypoint->font(), own->font());
    EXPECT_EQ(waypoint->fontSize(), own->fontSize());
    EXPECT_EQ(imported->getFont(), made->getFont());
    EXPECT_EQ(imported->getFontSize(), made->getFontSize());
    // Equality alone would also hold if both labels had the size zero, so the size is checked to
    // be positive too.
    EXPECT_GT(imported->getFontSize(), 0.0f);
    EXPECT_EQ(imported->getIconHeight(), made->getIconHeight());
    // Only the x, y and z components of the colour are compared; the fourth may differ. The tuples
    // let one expectation cover all three.
    const Vector4f a = imported->getColor(0), b = made->getColor(0);
    EXPECT_EQ(std::make_tuple(a.x, a.y, a.z), std::make_tuple(b.x, b.y, b.z));
}

} // namespace usergpximport
