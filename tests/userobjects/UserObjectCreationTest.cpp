// Creating the user's objects from a group's menu: the name proposals of
// points and pictures, a tour with its own group drawn with the path tools
// and laid onto the terrain, a tour edited again, the picture file's
// choice; and what bad input leaves: a picture file that is no picture, a
// placement ended by Escape or by a click beside the terrain, a tour given
// up before it has a line, and areas, which are not available.

#include "terrain/base/DialogHooks.h"
#include "terrain/base/FileDialogHook.h"
#include "terrain/base/tools/ToolRegistry.h"
#include "terrain/userobjects/LineDraper.h"
#include "terrain/userobjects/QtIconBuilder.h"
#include "terrain/userobjects/UserGeoObjectManager.h"
#include "terrain/userobjects/UserImagePOI.h"
#include "terrain/userobjects/UserObjectDialogs.h"
#include "terrain/userobjects/UserPOI.h"
#include "terrain/userobjects/UserPath.h"
#include "terrain/widget/tools/ChainedTool.h"
#include "terrain/widget/tools/POITool.h"
#include "terrain/widget/tools/PathTool.h"

#include "config/UserSettingsStore.h"
#include "engine/geo/Datum.h"
#include "engine/heights/HeightQuery.h"
#include "shapelib/ContextMenuCreator.h"
#include "shapelib/SHPListView.h"
#include "shapelib/SHPObject.h"
#include "shapelib/SHPWidget.h"
#include "tests/QtTestApplication.h"
#include "tests/config/IniScope.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QLineEdit>
#include <QMessageBox>
#include <QSettings>
#include <QTemporaryDir>

#include <ogr_geometry.h>

#include <gtest/gtest.h>

#include <deque>
#include <functional>
#include <memory>

namespace {

using ugo::UserGeoObjectManager;
using ugo::UserGeoObjectManagerUIAdapter;
using ugo::UserGroup;
using ugo::UserObject;

// A base class is constructed before the members, so the application object exists before the
// fixture's widgets are made, as Qt requires.
struct CreationApplicationFirst {
    CreationApplicationFirst() { testsupport::qtApplication(); }
};

// The world point of a latitude and longitude on the shape layer's sphere.
Vector3f worldPoint(double latitude, double longitude, double height)
{
    // Computed in double and rounded to float at the end. Coordinates of some millions of metres
    // are then exact to about half a metre, which the checks of positions have to tolerate.
    const Vector3d p = Datum::sphere(6378137.0).toCartesian(GeodCoordd(latitude, longitude), height);
    return Vector3f(float(p.x), float(p.y), float(p.z));
}

class UserObjectCreation : public testing::Test, CreationApplicationFirst {
protected:
    UserObjectCreation()
    {
        // The paths for user settings are turned to a temporary folder before the store is
        // created, so the store finds no settings of earlier runs and does not write into those of
        // the person running the tests.
        QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, home.path());
        QSettings::setPath(QSettings::IniFormat, QSettings::UserScope, home.path());
        UserSettingsStore::create("VelmarokTest", "Creation");
        QDir(folder.path()).mkpath(QStringLiteral("html"));
        manager = std::make_unique<UserGeoObjectManager>(
            folder.path().toStdString(), "userdata", "Eigene Touren", "", false, nullptr);
        // The runner is shared by the process and the new one captures this fixture, so the old
        // one is kept and put back in the destructor.
        saved = dialogHooks().runDialog;
        dialogHooks().runDialog = [this](QDialog& dialog) {
            titles << dialog.windowTitle();
            // Without a prepared answer the test fails and the dialog is rejected instead of
            // waiting for input. Several tests leave the queue empty on purpose to prove that
            // nothing is asked.
            if (answers.empty()) {
                ADD_FAILURE() << "an unexpected dialog: " << dialog.windowTitle().toStdString();
                return int(QDialog::Rejected);
            }
            auto answer = answers.front();
            answers.pop_front();
            return answer(dialog);
        };
        // Only the address of the builder is passed on, so it has to be withdrawn before this
        // member is destroyed.
        ugo::IconBuilder::install(&builder);
        tools::ToolRegistry& registry = tools::ToolRegistry::instance();
        // The registry is one for the whole process, and adding is expected to succeed for all six
        // tools. Three of them are given the address of this fixture's heights, so they must not
        // stay registered longer than the fixture lives.
        for (tools::Tool* tool : std::initializer_list<tools::Tool*> { new tools::MeasureTool(false),
                 new tools::UserPathCreationTool(false), new tools::UserPathEditingTool(false),
                 new tools::UserPOICreationTool(nullptr, &heights, false),
                 new tools::UserPOIPositionTool(nullptr, &heights, false),
                 new tools::UserImagePOICreationTool(nullptr, &heights, false) })
            EXPECT_TRUE(registry.add(tool)) << tool->name();
        adapter = std::make_unique<UserGeoObjectManagerUIAdapter>(manager.get(), &heights, nullptr);
        adapter->attachToListView(&panel);
    }
    ~UserObjectCreation() override
    {
        // The active tool is ended first, while the adapter still exists to hear of it. Then the
        // adapter goes, and the tools after it. The registry is emptied from the front because the
        // remaining tools move up with each removal.
        tools::ToolRegistry& registry = tools::ToolRegistry::instance();
        registry.deactivate();
        adapter.reset();
        while (registry.count() > 0)
            registry.removeAt(0);
        // The shared hooks are reset because they may hold references to this fixture or to locals
        // of the test that has just ended.
        dialogHooks().runDialog = saved;
        setFileDialogHook(nullptr);
        ugo::setLineDraper(nullptr);
        ugo::IconBuilder::install(nullptr);
        UserSettingsStore::destroy();
    }

    // Makes the item both current and the only selected one, as the adapter's commands work on the
    // selection. A failed ASSERT leaves only this function, so the calling test goes on with the
    // old selection.
    void select(const char* path)
    {
        QTreeWidgetItem* found = shp::findListItem(&list, QString::fromUtf8(path));
        ASSERT_NE(found, nullptr) << path;
        list.clearSelection();
        list.setCurrentItem(found);
        found->setSelected(true);
    }

    tools::Tool* active() const { return tools::ToolRegistry::instance().activeTool; }

    // The mouse of the 3-D view on the active tool: every pixel shows the
    // terrain at a point east of the first by x metres, unless beside.
    void mouse(int type, int x, bool beside = false)
    {
        // A pixel stands for 0.0001 degrees of longitude on the parallel 47.0, so x = 50 gives
        // 11.005 degrees east. The height is fixed at 1500 and not taken from a terrain. Beside
        // the terrain a point is still returned, but reported as not hit.
        const tools::PickFunction pick = [beside](int px, int, bool& hit) {
            hit = !beside;
            return worldPoint(47.0, 11.0 + px * 1e-4, 1500.0);
        };
        // All world points are projected to the pixel (-1000, -1000), far from the positions
        // clicked here, so no click lands on a point that was set before.
        const tools::ProjectFunction project = [](const Vector3f&) { return Vector3f(-1000.0f, -1000.0f, 0.5f); };
        ASSERT_NE(active(), nullptr);
        active()->handleMouseEvent(type, tools::MouseEvent::Left, x, 100, 0, pick, project);
    }
    void click(int x, bool beside = false)
    {
        // A whole click as the view would send it. The press can already end the tool, and mouse()
        // requires an active one, so the release is sent only if there still is one.
        mouse(tools::MouseEvent::Move, x, beside);
        mouse(tools::MouseEvent::Press, x, beside);
        if (active())
            mouse(tools::MouseEvent::Release, x, beside);
    }

    // The name dialog taken as it comes (optionally with the group box
    // ticked); its proposals are kept.
    std::function<int(QDialog&)> acceptName(const QString& name = QString(), bool ownGroup = false)
    {
        return [this, name, ownGroup](QDialog& dialog) {
            auto* input = qobject_cast<ugo::UserGeoObjectNameInputDialog*>(&dialog);
            EXPECT_NE(input, nullptr) << dialog.windowTitle().toStdString();
            if (!input)
                return int(QDialog::Rejected);
            proposals.clear();
            // The proposals are in the combo box if the dialog offers a choice, otherwise in the
            // edit. The dialog is not shown on the screen, so isVisible() would be false;
            // isVisibleTo() tells whether the box would appear with its dialog.
            if (input->nameChoice() && input->nameChoice()->isVisibleTo(input))
                for (int i = 0; i < input->nameChoice()->count(); ++i)
                    proposals << input->nameChoice()->itemText(i);
            else
                proposals << input->nameEdit()->text();
            // An empty name means that the proposal is accepted as it stands. Otherwise the name
            // goes into the edit and, if there is one, into the combo box, so that it is set
            // whichever of the two the dialog uses.
            if (!name.isEmpty()) {
                input->nameEdit()->setText(name);
                if (input->nameChoice())
                    input->nameChoice()->setEditText(name);
            }
            // Ticking the box asks for a group of the same name around the new object.
            if (ownGroup)
                input->groupBox()->setChecked(true);
            return int(QDialog::Accepted);
        };
    }

    // The picture is one plain colour, as only its size matters to the tests. QImage takes the
    // format from the suffix of the name. The folder is apart from the one of the manager, so
    // files copied from here can be told from the originals.
    QString writePicture(const QString& name, int width, int height)
    {
        QImage image(width, height, QImage::Format_RGB32);
        image.fill(Qt::darkGreen);
        const QString path = QDir(pictures.path()).filePath(name);
        EXPECT_TRUE(image.save(path));
        return path;
    }

    configtest::IniScope ini;
    // The folders, the heights and the builder are declared before the manager and the adapter and
    // are therefore destroyed after them.
    QTemporaryDir home;
    QTemporaryDir folder;
    QTemporaryDir pictures;
    HeightQuery heights { Datum::sphere(6378137.0), 0.0 };
    ugo::QtIconBuilder builder;
    std::unique_ptr<UserGeoObjectManager> manager;
    shp::SHPListView list;
    shp::SHPWidget panel { &list };
    std::unique_ptr<UserGeoObjectManagerUIAdapter> adapter;
    std::function<int(QDialog&)> saved;
    std::deque<std::function<int(QDialog&)>> answers;
    QStringList titles;
    QStringList proposals;
};

} // namespace

TEST_F(UserObjectCreation, APointAddedTwiceWithTheProposalIsPlacedAndTheSecondProposalIsMadeUnique)
{
    select("//Eigene Touren");
    answers.push_back(acceptName());
    adapter->addUserPOI();
    EXPECT_EQ(titles, QStringList { QStringLiteral("Neuen POI hinzufügen...") });
    EXPECT_EQ(proposals, QStringList { QStringLiteral("Neuer POI") });
    auto* first = dynamic_cast<ugo::UserPOI*>(manager->findShapeObject("//Eigene Touren/Neuer POI"));
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(first->type(), UserObject::LabelPOIKind);
    ASSERT_NE(active(), nullptr);
    EXPECT_EQ(active()->name(), "Benutzer-POI erzeugen");
    // The object exists before the click: the command creates it, makes it the current item and
    // hands it to the tool, which only has to give it a position.
    EXPECT_EQ(dynamic_cast<tools::POITool*>(active())->target(), first);
    EXPECT_EQ(list.currentItem(), shp::findListItem(&list, QStringLiteral("//Eigene Touren/Neuer POI")));
    click(50);
    EXPECT_EQ(active(), nullptr) << "the click placed it";
    // An unplaced point may be taken away only when events are processed. Running them here shows
    // that a placed point is still there afterwards and is the same object.
    QCoreApplication::processEvents();
    ASSERT_EQ(manager->findShapeObject("//Eigene Touren/Neuer POI"), first) << "a placed point stays";
    // The expected position goes through the object's own conversion, starting from the point that
    // the pick function gives for pixel 50: 11.0 + 50 * 0.0001 = 11.005 degrees.
    const Vector3f expected = first->toShapefilePoint(worldPoint(47.0, 11.005, 1500.0).x,
        worldPoint(47.0, 11.005, 1500.0).y, worldPoint(47.0, 11.005, 1500.0).z);
    EXPECT_NEAR(first->position().x, expected.x, 1.0);
    EXPECT_NEAR(first->position().y, expected.y, 1.0);

    select("//Eigene Touren");
    answers.push_back(acceptName());
    adapter->addUserPOI();
    // "Neuer POI" is taken by the first point, so the dialog offers the name with the next free
    // number.
    EXPECT_EQ(proposals, QStringList { QStringLiteral("Neuer POI (2)") });
    ASSERT_NE(manager->findShapeObject("//Eigene Touren/Neuer POI (2)"), nullptr);
    click(60);
    QCoreApplication::processEvents();
    EXPECT_NE(manager->findShapeObject("//Eigene Touren/Neuer POI (2)"), nullptr);
    EXPECT_EQ(manager->root()->objects().count(), 2);
}

TEST_F(UserObjectCreation, APlacementEndedWithoutAPointOnTheTerrainLeavesNoPoint)
{
    // Escape (the view ends the active tool), a click beside the relief,
    // another tool taken up before the click.
    const std::vector<std::pair<const char*, std::function<void()>>> endings {
        { "Escape", [] { tools::ToolRegistry::instance().deactivate(); } },
        { "a click beside the terrain", [this] { click(50, true); } },
        { "measuring instead", [] { tools::ToolRegistry::instance().activateByName("Messen"); } },
    };
    for (const auto& [what, end] : endings) {
        // Names the ending in the message of a failure, since the checks are the same for all
        // three.
        SCOPED_TRACE(what);
        select("//Eigene Touren");
        answers.push_back(acceptName(QStringLiteral("Gipfel")));
        // Noted before the point is created. The later count has to be greater, so that the saved
        // file read at the end of the test reflects the removal.
        const int saves = manager->saveCount();
        adapter->addUserPOI();
        ASSERT_NE(manager->findShapeObject("//Eigene Touren/Gipfel"), nullptr);
        // The point already stands in the tree at this moment, which the ASSERT above has made
        // sure of; ending the tool without a position has to take it out again.
        end();
        // The removal may wait for the event loop, so the events are processed before the tree is
        // examined.
        QCoreApplication::processEvents();
        // In the last case measuring is now the active tool. It is ended here so that the checks
        // and the next round start without one.
        tools::ToolRegistry::instance().deactivate();
        EXPECT_EQ(manager->findShapeObject("//Eigene Touren/Gipfel"), nullptr);
        EXPECT_EQ(shp::findListItem(&list, QStringLiteral("//Eigene Touren/Gipfel")), nullptr);
        EXPECT_TRUE(manager->root()->objects().empty());
        EXPECT_EQ(adapter->placedObject(), nullptr);
        QCoreApplication::processEvents();
        manager->saveUserShapefiles();
        EXPECT_GT(manager->saveCount(), saves);
    }
    // The saved point file holds none of them.
    adapter.reset();
    // The old manager is destroyed before the new one is constructed on the same folder; a plain
    // assignment would construct the new one while the old still exists. The adapter holds a
    // pointer to the manager and goes before it.
    manager.reset();
    manager = std::make_unique<UserGeoObjectManager>(
        folder.path().toStdString(), "userdata", "Eigene Touren", "", false, nullptr);
    EXPECT_TRUE(manager->root()->objects().empty());
}

TEST_F(UserObjectCreation, APictureOffersTheFilesNameThenTheOtherPicturesMadeUniqueAndBadFilesCreateNothing)
{
    UserGroup* group = manager->addGroup("/Eigene Touren/Fotos");
    ASSERT_NE(group, nullptr);
    // These two pictures are there for the proposals: the dialog offers the names of the group's
    // pictures besides that of the file.
    for (const wchar_t* name : { L"A", L"B" })
        ASSERT_NE(group->createObject(UserObject::ImagePOIKind, name), nullptr);
    const QString photo = writePicture(QStringLiteral("huette.png"), 40, 20);
    QStringList captions;
    // The hook captures this variable by reference, so later steps change the user's choice by
    // assigning to it, without another hook.
    QString chosen = photo;
    setFileDialogHook([&](FileDialogKind kind, QWidget*, const QString& caption, const QString& filter) {
        EXPECT_EQ(kind, FileDialogKind::Open);
        EXPECT_TRUE(filter.startsWith(QStringLiteral("Bilddateien ( *."))) << filter.toStdString();
        EXPECT_TRUE(filter.contains(QStringLiteral(" *.png"))) << filter.toStdString();
        captions << caption;
        return chosen;
    });

    select("//Eigene Touren/Fotos");
    answers.push_back(acceptName(QStringLiteral("Hütte")));
    adapter->addUserImage();
    EXPECT_EQ(captions, QStringList { QStringLiteral("Bild hinzufügen...") });
    // First the name of the file without its suffix, then the names of the other pictures. Those
    // are taken in this group, so they are offered with a number: "A" becomes "A (2)".
    EXPECT_EQ(proposals, (QStringList { QStringLiteral("huette"), QStringLiteral("A (2)"), QStringLiteral("B (2)") }));
    auto* picture = dynamic_cast<ugo::UserImagePOI*>(manager->findShapeObject("//Eigene Touren/Fotos/Hütte"));
    ASSERT_NE(picture, nullptr);
    EXPECT_FALSE(picture->iconFileName().empty());
    // The icon is known to the object by its file name only; sideFilePath() turns that into the
    // path where the file has to exist.
    EXPECT_TRUE(QFile::exists(QString::fromStdString(picture->sideFilePath(picture->iconFileName()))));
    ASSERT_NE(active(), nullptr);
    EXPECT_EQ(active()->name(), "Bilder-POI erzeugen");
    click(40);
    QCoreApplication::processEvents();
    EXPECT_EQ(manager->findShapeObject("//Eigene Touren/Fotos/Hütte"), picture);
    EXPECT_EQ(QString::fromStdString(UserSettingsStore::instance().directory(1)), QDir(pictures.path()).absolutePath())
        << "the folder of the choice is remembered";

    // A file that is no picture: told, nothing asked or created; the
    // picture changed to it keeps its image.
    QFile text(QDir(pictures.path()).filePath(QStringLiteral("kaputt.png")));
    ASSERT_TRUE(text.open(QIODevice::WriteOnly));
    text.write("not a picture at all");
    text.close();
    chosen = text.fileName();
    // Three pictures at this point: the two made at the start and the one just placed. The failed
    // and the cancelled choice must both leave this number.
    const int before = group->objects().count();
    titles.clear();
    answers.push_back([](QDialog& dialog) {
        auto* box = qobject_cast<QMessageBox*>(&dialog);
        EXPECT_TRUE(box && box->icon() == QMessageBox::Warning && box->text().contains(QStringLiteral("kaputt.png")));
        return int(QMessageBox::Ok);
    });
    select("//Eigene Touren/Fotos");
    adapter->addUserImage();
    // One title means one dialog. A name dialog after the warning would add a second one and also
    // fail for want of an answer.
    EXPECT_EQ(titles, QStringList { QStringLiteral("Bild hinzufügen...") }) << "only the warning, no name";
    EXPECT_EQ(group->objects().count(), before);
    EXPECT_EQ(active(), nullptr);

    // Changing the picture of an existing object to the broken file raises one dialog, and the
    // object must refer to the same picture as before.
    const std::string image = picture->picture();
    answers.push_back([](QDialog&) { return int(QMessageBox::Ok); });
    select("//Eigene Touren/Fotos/Hütte");
    adapter->changeUserImage();
    EXPECT_EQ(picture->picture(), image);

    // A cancelled choice changes nothing either.
    chosen.clear();
    select("//Eigene Touren/Fotos");
    // The empty path from the hook stands for a cancelled file dialog. No answer is queued, so a
    // message or a question after it would fail the test.
    adapter->addUserImage();
    EXPECT_EQ(group->objects().count(), before);
    EXPECT_TRUE(answers.empty());
}

TEST_F(UserObjectCreation, ATourWithItsOwnGroupIsDrawnByClicksAndADoubleClickAndLaidOntoTheTerrain)
{
    float step = 0.0f;
    float scale = 0.0f;
    int drapes = 0;
    // Settings are given as text and have to arrive at the draper as the numbers 7.5 and 0.25,
    // which the function below records.
    ini.set("MEASURE_PRECISION_HIGH", "7.5");
    ini.set("SHAPE_ZSCALE", "0.25");
    ugo::setLineDraper([&](OGRLineString* out, const OGRLineString& in, const HeightQuery* used, float s,
                           const OGRSpatialReference*, float z, bool notBelow) {
        EXPECT_FALSE(notBelow) << "a drawn tour lies on the relief, between its points too";
        EXPECT_EQ(used, &heights);
        step = s;
        scale = z;
        ++drapes;
        // Every point doubled: the draped line holds more points.
        for (int i = 0; i < in.getNumPoints(); ++i) {
            // The height 123 is a mark: finding it in the finished line proves that the result of
            // the draper was stored and not the drawn line.
            out->addPoint(in.getX(i), in.getY(i), 123.0);
            out->addPoint(in.getX(i), in.getY(i), 123.0);
        }
    });
    select("//Eigene Touren");
    // The name is used twice: for the group made in the root and for the path in it, hence the
    // path "T/T".
    answers.push_back(acceptName(QStringLiteral("T"), true));
    adapter->addUserTour();
    UserGroup* own = manager->findGroup("/Eigene Touren/T");
    ASSERT_NE(own, nullptr) << "the tour's own group";
    auto* path = dynamic_cast<ugo::UserPath*>(manager->findShapeObject("//Eigene Touren/T/T"));
    ASSERT_NE(path, nullptr) << "the path T in the group T";
    EXPECT_EQ(adapter->editedPath(), path);
    ASSERT_NE(active(), nullptr);
    EXPECT_EQ(active()->name(), "Benutzerpfad erzeugen");

    // Measuring's end is not the tour's.
    adapter->onPathToolFinished(tools::ToolRegistry::instance().find("Messen"));
    EXPECT_EQ(adapter->editedPath(), path);

    // Three clicks give three control points. The double click is sent on the spot of the last one
    // and adds no fourth, as the check of the control points shows.
    for (int x : { 10, 30, 60 })
        click(x);
    mouse(tools::MouseEvent::DoubleClick, 60);
    // The line is draped when drawing ends and not with each click, so the count is 1 after three
    // clicks and the double click.
    EXPECT_EQ(drapes, 1) << "the double click gives the tour its line";
    EXPECT_EQ(path->controlPoints().size(), 3u);
    EXPECT_FLOAT_EQ(step, 7.5f);
    EXPECT_FLOAT_EQ(scale, 0.25f);
    ASSERT_NE(active(), nullptr) << "the tour can be edited further";
    // The tour is still open for editing after it was drawn. A second double click ends that too,
    // drapes the line again and leaves no path being edited.
    mouse(tools::MouseEvent::DoubleClick, 60);
    EXPECT_EQ(active(), nullptr) << "the edit's double click ends it";
    EXPECT_EQ(adapter->editedPath(), nullptr);
    EXPECT_EQ(drapes, 2);
    auto* line = dynamic_cast<OGRLineString*>(ugo::featureOf(path->shapeObject())->GetGeometryRef());
    ASSERT_NE(line, nullptr);
    // The draper doubles each of the three control points, so the stored line has 6 points while
    // the path still keeps 3 control points.
    EXPECT_EQ(line->getNumPoints(), 6);
    EXPECT_DOUBLE_EQ(line->getZ(0), 123.0);
    EXPECT_TRUE(path->alternateHtmlEnabled());
    EXPECT_TRUE(QFile::exists(QString::fromStdString(path->controlPointFilePath())));
    EXPECT_EQ(list.currentItem(), shp::findListItem(&list, QStringLiteral("//Eigene Touren/T/T")));
    // A tour without a line is removed once events have been processed; this one has a line and
    // must survive them.
    QCoreApplication::processEvents();
    EXPECT_EQ(manager->findShapeObject("//Eigene Touren/T/T"), path) << "a drawn tour stays";

    // Edited again: the control points come back into the editing tool; an
    // edit given up leaves the line.
    select("//Eigene Touren/T/T");
    // The ids are compared as a list, so the order and the repeated entries of the menu count as
    // well.
    EXPECT_EQ(adapter->userItemActionIds(dynamic_cast<shp::SHPListItem*>(list.currentItem())),
        (std::vector<int> { 41, 11, 12, 41, 41, 37, 26, 22, 21, 32 }));
    adapter->editUserTour();
    ASSERT_NE(active(), nullptr);
    EXPECT_EQ(active()->name(), "Benutzerpfad bearbeiten");
    // The alternative HTML is switched off for the time of an edit and comes back when the edit
    // ends, even if it is given up.
    EXPECT_FALSE(path->alternateHtmlEnabled()) << "while edited";
    auto* port = dynamic_cast<tools::PathTool::PathDataPort*>(active()->outputPort());
    ASSERT_NE(port, nullptr);
    // The tool has to receive the three points the user clicked and not the six of the draped
    // line; otherwise each edit would start from the points inserted by the draping.
    EXPECT_EQ(port->owner->points, path->controlPoints());
    // Deactivating the tool stands for giving up the edit. The tour already has a line, so it
    // stays, and the count of 2 shows that it is not draped again.
    tools::ToolRegistry::instance().deactivate();
    QCoreApplication::processEvents();
    EXPECT_EQ(manager->findShapeObject("//Eigene Touren/T/T"), path);
    EXPECT_EQ(drapes, 2) << "nothing changed";
    EXPECT_TRUE(path->alternateHtmlEnabled());
}

TEST_F(UserObjectCreation, ATourGivenUpBeforeItHasALineIsRemovedAndATakenGroupNameIsRefused)
{
    select("//Eigene Touren");
    answers.push_back(acceptName(QStringLiteral("Runde")));
    adapter->addUserTour();
    ASSERT_NE(manager->findShapeObject("//Eigene Touren/Runde"), nullptr);
    // One point does not make a line, so the object created with the command has nothing to show
    // and is removed when the tool ends.
    click(10);
    // One point and Escape: no line.
    tools::ToolRegistry::instance().deactivate();
    QCoreApplication::processEvents();
    EXPECT_EQ(manager->findShapeObject("//Eigene Touren/Runde"), nullptr);
    EXPECT_EQ(adapter->editedPath(), nullptr);

    ASSERT_NE(manager->addGroup("/Eigene Touren/Belegt"), nullptr);
    select("//Eigene Touren");
    // The ticked box asks for a group "Belegt", which exists already. The second answer confirms
    // the message about it, and the command ends there: no path, no tool and no further question.
    answers.push_back(acceptName(QStringLiteral("Belegt"), true));
    answers.push_back([](QDialog& dialog) {
        auto* box = qobject_cast<QMessageBox*>(&dialog);
        EXPECT_TRUE(box && box->text().contains(QStringLiteral("Die Tour \"Belegt\" konnte nicht hinzugefügt werden")));
        return int(QMessageBox::Ok);
    });
    adapter->addUserTour();
    EXPECT_EQ(manager->findShapeObject("//Eigene Touren/Belegt/Belegt"), nullptr);
    EXPECT_EQ(active(), nullptr);
    EXPECT_TRUE(answers.empty());
}

TEST_F(UserObjectCreation, AreasAreNotAvailableAndAskForNoName)
{
    ContextMenuCreator* creator = list.contextMenuCreator();
    ASSERT_NE(creator, nullptr);
    // The ids are those under which the commands are registered with the creator of the list's
    // menu. Only 17, the one for areas, is missing from those checked.
    EXPECT_FALSE(creator->isRegistered(17)) << "off by default";
    EXPECT_TRUE(creator->isRegistered(19) && creator->isRegistered(16) && creator->isRegistered(18)
        && creator->isRegistered(20) && creator->isRegistered(32));
    ini.set("AVAILABILITY/CREATE_AREA_FUNCTION", "true");
    // The setting is read when the adapter is attached, so it is detached and attached again for
    // the change to show in the menu.
    adapter->attachToListView(nullptr);
    adapter->attachToListView(&panel);
    EXPECT_TRUE(creator->isRegistered(17));
    select("//Eigene Touren");
    answers.push_back([](QDialog& dialog) {
        auto* box = qobject_cast<QMessageBox*>(&dialog);
        EXPECT_TRUE(box && box->text() == QStringLiteral("Flächen sind in dieser Version nicht verfügbar."));
        return int(QMessageBox::Ok);
    });
    adapter->addUserArea();
    // The single title shows that the message comes straight away, before a name is asked for.
    EXPECT_EQ(titles, QStringList { QStringLiteral("Neue Fläche hinzufügen...") });
    EXPECT_TRUE(manager->root()->objects().empty());
    EXPECT_TRUE(manager->root()->groups().empty());
}

TEST_F(UserObjectCreation, ACameraPositionAndThePropertiesOfTheSelectedObject)
{
    select("//Eigene Touren");
    answers.push_back(acceptName());
    // The camera position is in the tree as soon as the name is accepted; unlike the points above
    // it needs no click on the terrain here.
    adapter->addUserCameraPos();
    EXPECT_EQ(proposals, QStringList { QStringLiteral("Neue Kameraposition") });
    ugo::UserGeoObject* view = manager->findShapeObject("//Eigene Touren/Neue Kameraposition");
    ASSERT_NE(view, nullptr);
    EXPECT_EQ(view->type(), UserObject::CameraPosKind);

    // Filled in by the editor set below, which opens no dialog and only notes the object it is
    // given.
    ugo::UserGeoShapeObject* edited = nullptr;
    UserGeoObjectManagerUIAdapter::setPropertyEditor(
        [&edited](QWidget*, ugo::UserGeoShapeObject* object) { edited = object; });
    select("//Eigene Touren/Neue Kameraposition");
    adapter->showProperties();
    EXPECT_EQ(edited, view);
    // The editor is set for the whole class and refers to a local of this test, so it is taken out
    // before that local is gone.
    UserGeoObjectManagerUIAdapter::setPropertyEditor(nullptr);
    // Without a selected object, nothing.
    edited = nullptr;
    select("//Eigene Touren");
    adapter->showProperties();
    EXPECT_EQ(edited, nullptr);
}

TEST_F(UserObjectCreation, APictureTurnedBy90DegreesGivesAnIconOfTheTurnedProportionsAndNoPictureGivesNone)
{
    const QString source = writePicture(QStringLiteral("quer.png"), 40, 20);
    const std::string icon = QDir(pictures.path()).filePath(QStringLiteral("icon.png")).toStdString();
    // The turning comes before the scaling: 40 x 20 becomes 20 x 40, and the width of 32 then asks
    // for the factor 1.6, which gives 32 x 64.
    ASSERT_TRUE(builder.buildIcon(source.toStdString(), icon, 32, 90.0f));
    const QImage turned(QString::fromStdString(icon));
    EXPECT_EQ(turned.size(), QSize(32, 64)) << "20 x 40 once turned, 32 wide";
    // Written over the icon of the step before. The turned 20 x 40 must cover 30 x 30, so the
    // larger factor counts, 30 / 20 = 1.5 and not 30 / 40, giving 30 x 60. What exceeds the square
    // is not cut off.
    ASSERT_TRUE(builder.buildThumbnail(source.toStdString(), icon, 30, 30, 90.0f));
    EXPECT_EQ(QImage(QString::fromStdString(icon)).size(), QSize(30, 60)) << "covers 30 x 30";

    // The suffix promises a picture but the content is plain text, so both functions have to fail
    // on reading it and must not leave a target file behind.
    QFile text(QDir(pictures.path()).filePath(QStringLiteral("text.jpg")));
    ASSERT_TRUE(text.open(QIODevice::WriteOnly));
    text.write("no picture");
    text.close();
    const std::string none = QDir(pictures.path()).filePath(QStringLiteral("none.png")).toStdString();
    EXPECT_FALSE(builder.buildIcon(text.fileName().toStdString(), none, 32, 90.0f));
    EXPECT_FALSE(builder.buildThumbnail(text.fileName().toStdString(), none, 30, 30, 0.0f));
    EXPECT_FALSE(QFile::exists(QString::fromStdString(none)));
}
