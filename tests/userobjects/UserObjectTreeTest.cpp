// The user's objects in the layer tree: attaching (the group tree, the root
// switched off, twice the same), the menus of each kind of entry, the name
// dialog with its refusals, renames and deletions with their boxes, drags
// (checked in the saved files with ogrinfo), descriptions with their
// picture block, the keys while a tool is active, the two dialogs, and the
// save of an object's shapefile onto the file it is read from.

#include "terrain/base/DialogHooks.h"
#include "terrain/base/FileDialogHook.h"
#include "terrain/base/tools/ToolRegistry.h"
#include "terrain/userobjects/UserCameraPos.h"
#include "terrain/userobjects/UserGeoObjectManager.h"
#include "terrain/userobjects/UserGeoShapeObject.h"
#include "terrain/userobjects/UserImagePOI.h"
#include "terrain/userobjects/UserLabelPOI.h"
#include "terrain/userobjects/UserObjectDialogs.h"
#include "terrain/userobjects/UserPath.h"

#include "shapelib/ContextMenuCreator.h"
#include "shapelib/SHPListView.h"
#include "shapelib/SHPObject.h"
#include "shapelib/SHPShapefile.h"
#include "shapelib/SHPWidget.h"
#include "tests/QtTestApplication.h"
#include "tests/config/IniScope.h"
#include "tests/terrain/ToolTestSupport.h"

#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QInputDialog>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QMimeData>
#include <QProcess>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTreeWidget>
#include <QUrl>

#include <gdal_priv.h>
#include <ogr_spatialref.h>
#include <ogrsf_frmts.h>

#include <gtest/gtest.h>

#include <deque>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace {

using ugo::UserGeoObjectManager;
using ugo::UserGeoObjectManagerUIAdapter;
using ugo::UserGroup;
using ugo::UserObject;

// Runs ogrinfo as a separate process, so the saved files are read by another program than the one
// that wrote them. The two EXPECT lines record a failure but do not stop: when ogrinfo cannot be
// started the returned text is empty and the helpers below find nothing in it. Standard error and
// the exit code are not looked at.
QString treeOgrinfo(const QStringList& arguments)
{
    QProcess process;
    process.start(QStringLiteral("ogrinfo"), arguments);
    EXPECT_TRUE(process.waitForStarted(10000)) << "ogrinfo (gdal-bin) is needed";
    EXPECT_TRUE(process.waitForFinished(60000));
    return QString::fromUtf8(process.readAllStandardOutput());
}

// The value of the field for the feature named name, as ogrinfo lists it.
QString treeOgrField(const QString& shapefile, const QString& name, const QString& field)
{
    // The name goes unquoted into a single-quoted SQL string, so it must not contain an
    // apostrophe. If several features share the name, the first one listed supplies the value.
    const QString listing = treeOgrinfo({ QStringLiteral("-al"), QStringLiteral("-q"), QStringLiteral("-where"),
        QStringLiteral("Name = '%1'").arg(name), shapefile });
    // The key is the start of an ogrinfo line, for example "  GROUP_L_1 (String) = ". The type is
    // part of it, so a field that is not a string is not found.
    const QString key = QStringLiteral("  %1 (String) = ").arg(field);
    for (const QString& line : listing.split(QLatin1Char('\n')))
        if (line.startsWith(key))
            return line.mid(key.size()).trimmed();
    // A missing feature, a missing field and a failed ogrinfo run end here alike, with a null
    // string. It compares equal to an empty one, so comparing against a non-empty value is what
    // proves that the field was there.
    return QString();
}

// Cuts the number out of the layer summary: "Feature Count: " is 15 characters long, so "Feature
// Count: 3" followed by a line break gives "3". Without such a line the result is -1, which keeps
// an unreadable file apart from a readable file with 0 features.
int treeFeatureCount(const QString& shapefile)
{
    const QString summary = treeOgrinfo({ QStringLiteral("-so"), QStringLiteral("-al"), shapefile });
    const int at = summary.indexOf(QStringLiteral("Feature Count: "));
    return at < 0 ? -1 : summary.mid(at + 15).section(QLatin1Char('\n'), 0, 0).toInt();
}

// What a shown dialog was: its kind, title and text.
struct ShownDialog {
    // The Qt class name from the meta object, so a plain message box reads "QMessageBox".
    QString kind;
    QString title;
    // The text of a message box or the initial value of an input dialog. It stays empty for
    // dialogs of other kinds.
    QString text;
};

// The application before the fixture's widgets.
struct TreeApplicationFirst {
    // Base classes are constructed before members, and Qt needs its application object before the
    // first widget. As a base of the fixture this runs before the list and panel members are
    // built.
    TreeApplicationFirst() { testsupport::qtApplication(); }
};

// Runs the user object tree without a person at the screen. Modal dialogs go through the replaced
// runDialog hook, which notes what was shown and takes the next scripted answer from the queue. A
// test fills the manager, calls attach(), selects entries, queues answers, triggers the command
// and then compares the tree, the manager and the saved files.
class UserObjectTree : public testing::Test, TreeApplicationFirst {
protected:
    UserObjectTree()
    {
        testsupport::qtApplication();
        // The pages of picture objects refer to files under this html folder, as the description
        // test checks.
        QDir(folder.path()).mkpath(QStringLiteral("html"));
        manager = std::make_unique<UserGeoObjectManager>(
            folder.path().toStdString(), "userdata", "Eigene Touren", "", false, nullptr);
        // The hooks are shared by the whole process, so the former ones are kept here and put back
        // by the destructor. The replacement captures this fixture and must not outlive it.
        saved = dialogHooks().runDialog;
        dialogHooks().runDialog = [this](QDialog& dialog) {
            // The record is taken before the answer runs, so it holds the text the dialog came
            // with and not what the answer types into it.
            ShownDialog seen { QString::fromLatin1(dialog.metaObject()->className()), dialog.windowTitle(), QString() };
            if (auto* box = qobject_cast<QMessageBox*>(&dialog))
                seen.text = box->text();
            else if (auto* input = qobject_cast<QInputDialog*>(&dialog))
                seen.text = input->textValue();
            shown.push_back(seen);
            // With no answer left the test fails and the dialog counts as rejected. Running it for
            // real would wait for input that does not come.
            if (answers.empty()) {
                ADD_FAILURE() << "an unexpected dialog: " << seen.title.toStdString();
                return int(QDialog::Rejected);
            }
            // The answer leaves the queue before it is called, so a dialog opened while it runs
            // would take the following answer.
            auto answer = answers.front();
            answers.pop_front();
            return answer(dialog);
        };
        savedEdit = dialogHooks().editText;
    }
    ~UserObjectTree() override
    {
        // The adapter goes first, while the manager it points to, the panel it was attached to and
        // the test's hooks still exist.
        adapter.reset();
        dialogHooks().runDialog = saved;
        dialogHooks().editText = savedEdit;
        // A test may have set a hook that refers to its own local variables, which are gone by
        // now.
        setFileDialogHook(nullptr);
        ugo::IconBuilder::install(nullptr);
    }

    // Kept out of the constructor so that a test can create groups and objects first and see them
    // turned into entries by the attaching. What is created afterwards has to reach the tree
    // through the manager's notifications instead.
    void attach()
    {
        adapter = std::make_unique<UserGeoObjectManagerUIAdapter>(manager.get(), nullptr, nullptr);
        adapter->attachToListView(&panel);
    }

    // Creates a label point and gives it a position. If createObject returns null, the cast gives
    // null too, the position is skipped and null is returned, so callers assert on the result.
    ugo::UserGeoObject* label(UserGroup* group, const wchar_t* name)
    {
        auto* made = group->createObject(UserObject::LabelPOIKind, name);
        if (auto* point = dynamic_cast<ugo::UserLabelPOI*>(made))
            point->setPosition(650000.0, 5200000.0, 2100.0);
        return made;
    }

    // Paths for the tree and for findShapeObject start with two slashes, as in "//Eigene
    // Touren/A", while addGroup, findGroup and the moveItems signal use a single one. The text is
    // UTF-8, and an unknown path gives null.
    QTreeWidgetItem* item(const char* path) const { return shp::findListItem(&list, QString::fromUtf8(path)); }
    shp::SHPListItem* entry(const char* path) const { return dynamic_cast<shp::SHPListItem*>(item(path)); }

    // Makes the first path the current entry and selects the rest beside it. An ASSERT in this
    // helper leaves the helper and not the test, so a wrong path is reported while the test goes
    // on with a partial selection.
    void select(std::initializer_list<const char*> paths)
    {
        list.clearSelection();
        bool first = true;
        for (const char* path : paths) {
            QTreeWidgetItem* found = item(path);
            ASSERT_NE(found, nullptr) << path;
            // Setting the current item can replace the selection, so it is done once, before the
            // further entries are added to it.
            if (first)
                list.setCurrentItem(found);
            found->setSelected(true);
            first = false;
        }
    }

    // Sends the key straight to the list, with no need for a shown window or the focus. sendEvent
    // returns after the event was handled, so dialogs run from the key handler are already in
    // shown when this returns.
    void key(int code)
    {
        QKeyEvent press(QEvent::KeyPress, code, Qt::NoModifier);
        QApplication::sendEvent(&list, &press);
    }

    // Answers of the next dialogs.
    static std::function<int(QDialog&)> typeName(const QString& name)
    {
        // Sets the text without pressing a button, as the hook's return value stands for the
        // dialog's result. The name dialog with its own edit line and the plain input that follows
        // a refused name are both served.
        return [name](QDialog& dialog) {
            if (auto* input = qobject_cast<ugo::UserGeoObjectNameInputDialog*>(&dialog)) {
                input->nameEdit()->setText(name);
                return int(QDialog::Accepted);
            }
            if (auto* plain = qobject_cast<QInputDialog*>(&dialog)) {
                plain->setTextValue(name);
                return int(QDialog::Accepted);
            }
            ADD_FAILURE() << "not a name dialog: " << dialog.windowTitle().toStdString();
            return int(QDialog::Rejected);
        };
    }
    static std::function<int(QDialog&)> press(int button)
    {
        // Returns the code as the dialog's result and touches nothing in it. It serves for message
        // box buttons as well as for QDialog::Rejected.
        return [button](QDialog&) { return button; };
    }

    // The declaration order matters from here on: the panel is built from the list, and the
    // adapter works with the manager and the panel. Members are destroyed in reverse, so the
    // adapter would also go before them without the destructor's reset.
    configtest::IniScope ini;
    QTemporaryDir folder;
    std::unique_ptr<UserGeoObjectManager> manager;
    shp::SHPListView list;
    shp::SHPWidget panel { &list };
    std::unique_ptr<UserGeoObjectManagerUIAdapter> adapter;
    std::function<int(QDialog&)> saved;
    std::function<bool(const QString&, QString&, bool, QWidget*)> savedEdit;
    // One entry per expected dialog, in the order of their appearance. Entries that are not used
    // stay for the next dialog, so most steps assign the whole queue anew.
    std::deque<std::function<int(QDialog&)>> answers;
    // Grows through the whole test. A step that counts dialogs has to clear it first or include
    // the earlier ones.
    std::vector<ShownDialog> shown;
};

// Counts entries at every depth, open or collapsed. The iterator takes a non-const tree, hence the
// cast; nothing is changed.
int countTreeItems(const QTreeWidget& tree)
{
    int n = 0;
    for (QTreeWidgetItemIterator it(const_cast<QTreeWidget*>(&tree)); *it; ++it)
        ++n;
    return n;
}

} // namespace

TEST_F(UserObjectTree, AttachingShowsTheGroupsAndObjectsWithTheRootOffAndTwiceChangesNothing)
{
    UserGroup* summer = manager->addGroup("/Eigene Touren/Sommer");
    manager->addGroup("/Eigene Touren/Sommer/Leer");
    ASSERT_NE(label(summer, L"Gipfel"), nullptr);
    attach();

    shp::SHPListItem* root = entry("//Eigene Touren");
    ASSERT_NE(root, nullptr);
    EXPECT_EQ(root->type(), shp::SHPListItem::GroupType);
    EXPECT_FALSE(root->isOn()) << "no user object is drawn until the user switches it on";
    EXPECT_NE(item("//Eigene Touren/Sommer/Leer"), nullptr) << "empty groups have their entries";
    shp::SHPListItem* summit = entry("//Eigene Touren/Sommer/Gipfel");
    ASSERT_NE(summit, nullptr);
    EXPECT_EQ(summit->type(), shp::SHPListItem::ObjectType);
    EXPECT_TRUE(adapter->isUserItem(summit));

    // The check box of an object's entry switches its other page.
    ugo::UserGeoObject* summitObject = manager->findShapeObject("//Eigene Touren/Sommer/Gipfel");
    ASSERT_NE(summitObject, nullptr);
    summit->setOn(true);
    EXPECT_TRUE(summitObject->alternateHtmlEnabled());
    summit->setOn(false);
    EXPECT_FALSE(summitObject->alternateHtmlEnabled());

    // The count would show entries added a second time, and the pointer comparison below shows
    // that the old entry was kept and not replaced by an equal one.
    const int before = countTreeItems(list);
    adapter->attachToListView(&panel);
    EXPECT_EQ(countTreeItems(list), before) << "attaching twice changes nothing";
    EXPECT_EQ(entry("//Eigene Touren/Sommer/Gipfel"), summit);

    // A new group ends its siblings; the entries there are kept.
    QTreeWidgetItem* summerItem = item("//Eigene Touren/Sommer");
    // With sorting on, "Alm" would stand before "Gipfel" and "Leer". Turning it off makes the
    // place of insertion visible, which must be the last child.
    list.setSortingEnabled(false);
    ASSERT_NE(manager->addGroup("/Eigene Touren/Sommer/Alm"), nullptr);
    EXPECT_EQ(item("//Eigene Touren/Sommer"), summerItem);
    QTreeWidgetItem* alm = item("//Eigene Touren/Sommer/Alm");
    ASSERT_NE(alm, nullptr);
    EXPECT_EQ(summerItem->indexOfChild(alm), summerItem->childCount() - 1);

    // A new object gets its entry at once, becomes the current one.
    ugo::UserGeoObject* hut = label(manager->findGroup("/Eigene Touren/Sommer/Alm"), L"Hütte");
    // This group and its object were created while the tree was attached, so their entries come
    // from the adapter following the manager and not from a new attaching.
    ASSERT_NE(hut, nullptr);
    QTreeWidgetItem* hutItem = item("//Eigene Touren/Sommer/Alm/Hütte");
    ASSERT_NE(hutItem, nullptr);
    EXPECT_EQ(list.currentItem(), hutItem);

    // Leaving the tree takes every user entry with it.
    adapter->attachToListView(nullptr);
    EXPECT_EQ(item("//Eigene Touren"), nullptr);
    // Nothing but the user's objects was in this list, so detaching must leave it empty. The
    // manager keeps its objects, and the next attaching builds the entries from them again.
    EXPECT_EQ(countTreeItems(list), 0);
    adapter->attachToListView(&panel);
    EXPECT_NE(item("//Eigene Touren/Sommer/Alm/Hütte"), nullptr);
}

TEST_F(UserObjectTree, EachKindOfEntryHasItsMenu)
{
    UserGroup* root = manager->root();
    UserGroup* group = manager->addGroup("/Eigene Touren/Gruppe");
    ASSERT_NE(label(group, L"Punkt"), nullptr);
    ASSERT_NE(group->createObject(UserObject::ImagePOIKind, L"Bild"), nullptr);
    auto* plain = dynamic_cast<ugo::UserPath*>(group->createObject(UserObject::PathKind, L"Weg"));
    ASSERT_NE(plain, nullptr);
    // The two paths differ in whether they have a control point file, and that alone decides about
    // the two additional menu ids, 26 and 22, in the cases below.
    plain->setControlPointFileName(std::string());
    ASSERT_FALSE(plain->hasControlPointFile());
    auto* drawn = dynamic_cast<ugo::UserPath*>(group->createObject(UserObject::PathKind, L"Gezeichnet"));
    ASSERT_NE(drawn, nullptr);
    drawn->setControlPoints({ Vector3f(1, 2, 3), Vector3f(4, 5, 6) });
    ASSERT_TRUE(drawn->hasControlPointFile());
    ASSERT_NE(group->createObject(UserObject::CameraPosKind, L"Kamera"), nullptr);
    (void)root;
    // An object of another layer.
    QTemporaryDir other;
    // The block ends the life of the dataset, which closes it and writes the file out, before the
    // list opens the same path.
    const std::string layerPath = other.filePath("huts.shp").toStdString();
    {
        GDALAllRegister();
        GDALDriver* driver = GetGDALDriverManager()->GetDriverByName("ESRI Shapefile");
        std::unique_ptr<GDALDataset> data(driver->Create(layerPath.c_str(), 0, 0, 0, GDT_Unknown, nullptr));
        OGRSpatialReference wgs84;
        wgs84.SetWellKnownGeogCS("WGS84");
        OGRLayer* layer = data->CreateLayer("huts", &wgs84, wkbPoint, nullptr);
        OGRFieldDefn name("NAME", OFTString);
        layer->CreateField(&name);
        OGRFeature* feature = OGRFeature::CreateFeature(layer->GetLayerDefn());
        feature->SetField("NAME", "Hütte");
        OGRPoint point(11.4, 47.2);
        // SetGeometry copies the point, so the local one may go at the end of the block. The
        // feature was made by CreateFeature and has to be destroyed here; the layer keeps its own
        // record.
        feature->SetGeometry(&point);
        EXPECT_EQ(layer->CreateFeature(feature), OGRERR_NONE);
        OGRFeature::DestroyFeature(feature);
    }
    ASSERT_NE(list.openShapefileFile(layerPath), nullptr);
    attach();
    QTreeWidgetItem* foreign = nullptr;
    // Looks for the entry by its text, as no user object of this test is called "Hütte". The path
    // of a foreign layer's entry does not have to be known this way.
    for (QTreeWidgetItemIterator it(&list); *it; ++it)
        if ((*it)->text(0) == QStringLiteral("Hütte"))
            foreign = *it;
    ASSERT_NE(foreign, nullptr);

    const int S = ContextMenuCreator::Separator;
    const std::vector<int> groupMenu { 19, 16, 17, 18, 20, 14, S, 36, 29, S, 15 };
    // Takes the head by value, so renameDelete stays as it is for the next case. For the label it
    // gives S, 11, 12, S, S, 23, 37, 21, 32: two separators meet where the parts join, and the
    // comparison expects exactly that.
    auto with = [](std::vector<int> head, const std::vector<int>& tail) {
        head.insert(head.end(), tail.begin(), tail.end());
        return head;
    };
    const std::vector<int> renameDelete { S, 11, 12, S };
    struct Case {
        const char* what;
        QTreeWidgetItem* item;
        bool editing;
        std::vector<int> ids;
    };
    // The order of the ids counts, as whole vectors are compared. The entries are looked up while
    // the array is built, so a wrong path shows up as a null item in the loop.
    const Case cases[] = {
        { "root group: no rename, no delete", item("//Eigene Touren"), false, groupMenu },
        { "group", item("//Eigene Touren/Gruppe"), false, with(renameDelete, groupMenu) },
        { "label", item("//Eigene Touren/Gruppe/Punkt"), false, with(renameDelete, { S, 23, 37, 21, 32 }) },
        { "picture", item("//Eigene Touren/Gruppe/Bild"), false,
            with(renameDelete, { S, 28, 27, 25, 23, 37, 21, 32 }) },
        { "path without control points", item("//Eigene Touren/Gruppe/Weg"), false,
            with(renameDelete, { S, 37, 21, 32 }) },
        { "path with control points", item("//Eigene Touren/Gruppe/Gezeichnet"), false,
            with(renameDelete, { S, 37, 26, 22, 21, 32 }) },
        { "camera", item("//Eigene Touren/Gruppe/Kamera"), false, with(renameDelete, { S, 30, 21, 32 }) },
        { "another layer's object, editing off: copy only", foreign, false, { S, 5, 33, 34 } },
        { "another layer's object, editing on", foreign, true, { S, 5, S, 27, 25, S, 31, 33, 34 } },
    };
    for (const Case& c : cases) {
        ASSERT_NE(c.item, nullptr) << c.what;
        // Set anew for each case, because the same foreign entry must give a different list as
        // soon as editing is allowed.
        ini.set("AVAILABILITY/SHAPE_EDITING_FUNCTION", c.editing ? "1" : "0");
        EXPECT_EQ(adapter->userItemActionIds(dynamic_cast<shp::SHPListItem*>(c.item)), c.ids) << c.what;
    }
    ini.set("AVAILABILITY/SHAPE_EDITING_FUNCTION", "0");

    // The menu the user sees: the registered commands with their texts; a
    // sub-group named like the root keeps rename and delete off as well.
    const auto texts = [&](QTreeWidgetItem* at) {
        list.clearSelection();
        list.setCurrentItem(at);
        QStringList out;
        for (QAction* action : list.popupActions(dynamic_cast<shp::SHPListItem*>(at)))
            out << (action->isSeparator() ? QStringLiteral("-") : action->text());
        return out;
    };
    const QStringList point = texts(item("//Eigene Touren/Gruppe/Punkt"));
    EXPECT_TRUE(point.contains(QStringLiteral("Umbenennen"))) << point.join(",").toStdString();
    EXPECT_TRUE(point.contains(QStringLiteral("Löschen")));
    EXPECT_TRUE(point.contains(QStringLiteral("Beschreibung bearbeiten")));
    EXPECT_FALSE(texts(item("//Eigene Touren")).contains(QStringLiteral("Umbenennen")));
    EXPECT_TRUE(texts(item("//Eigene Touren")).contains(QStringLiteral("Gruppe hinzufügen")));
    EXPECT_FALSE(texts(item("//Eigene Touren/Gruppe/Gezeichnet")).contains(QStringLiteral("Tour splitten")))
        << "splitting is switched off by default";
}

TEST_F(UserObjectTree, NamesWithForbiddenCharactersOrTakenByASiblingAreRefused)
{
    UserGroup* a = manager->addGroup("/Eigene Touren/A");
    manager->addGroup("/Eigene Touren/B");
    ASSERT_NE(label(a, L"Gipfel"), nullptr);
    attach();

    // F2 on the point: a name with a dot brings the critical box, then a
    // plain input prefilled with it, where the user corrects it.
    select({ "//Eigene Touren/A/Gipfel" });
    // The whole conversation has to be queued before the key is sent, since the three dialogs
    // follow each other inside the one key event.
    answers = { typeName(QStringLiteral("Gipfel.2")), press(QMessageBox::Ok), typeName(QStringLiteral("Gipfel 2")) };
    key(Qt::Key_F2);
    // An ASSERT, because the elements are read by index below.
    ASSERT_EQ(shown.size(), 3u);
    EXPECT_EQ(shown[0].title, QStringLiteral("Benutzerobjekt umbenennen..."));
    EXPECT_EQ(shown[1].kind, QStringLiteral("QMessageBox"));
    EXPECT_EQ(shown[1].text,
        QStringLiteral("Der von Ihnen eingegebene Name \"Gipfel.2\" enthält ungültige Zeichen!\n"
                       "Die Zeichen ./\\+*? dürfen in einem Namen nicht verwendet werden."));
    EXPECT_EQ(shown[2].kind, QStringLiteral("QInputDialog"));
    EXPECT_EQ(shown[2].text, QStringLiteral("Gipfel.2")) << "prefilled with the refused name";
    EXPECT_NE(manager->findShapeObject("//Eigene Touren/A/Gipfel 2"), nullptr);
    ASSERT_NE(item("//Eigene Touren/A/Gipfel 2"), nullptr) << "the entry follows the rename";
    EXPECT_EQ(item("//Eigene Touren/A/Gipfel"), nullptr);

    // Cancelling the corrected input renames nothing.
    shown.clear();
    select({ "//Eigene Touren/A/Gipfel 2" });
    // The forbidden character brings the same box as before, and the plain input after it is
    // rejected without a change to its text.
    answers = { typeName(QStringLiteral("a/b")), press(QMessageBox::Ok), press(QDialog::Rejected) };
    key(Qt::Key_F2);
    EXPECT_EQ(shown.size(), 3u);
    EXPECT_NE(manager->findShapeObject("//Eigene Touren/A/Gipfel 2"), nullptr);

    // An empty name is asked again.
    shown.clear();
    // The entry is still the selected one from the step before, as nothing was renamed. An empty
    // name leads back to the name dialog without a message box: two dialogs instead of three.
    answers = { typeName(QString()), typeName(QStringLiteral("Spitze")) };
    key(Qt::Key_F2);
    EXPECT_EQ(shown.size(), 2u);
    EXPECT_NE(manager->findShapeObject("//Eigene Touren/A/Spitze"), nullptr);

    // A group renamed to its sibling's name: the group message, the entry stays.
    shown.clear();
    select({ "//Eigene Touren/A" });
    // A taken name ends with the message. Unlike a forbidden character it brings no further input,
    // so two answers are enough.
    answers = { typeName(QStringLiteral("B")), press(QMessageBox::Ok) };
    adapter->renameUserObject();
    ASSERT_EQ(shown.size(), 2u);
    EXPECT_EQ(shown[1].title, QStringLiteral("Gruppe umbenennen..."));
    EXPECT_EQ(shown[1].text,
        QStringLiteral("Die Gruppe \"A\" konnte nicht umbenannt werden, da eine Gruppe oder ein Benutzerobjekt unter "
                       "dem angegebenen Namen bereits existiert!"));
    EXPECT_NE(item("//Eigene Touren/A/Spitze"), nullptr);

    // A group renamed: its objects' group fields follow.
    answers = { typeName(QStringLiteral("Herbst")) };
    select({ "//Eigene Touren/A" });
    adapter->renameUserObject();
    ASSERT_NE(item("//Eigene Touren/Herbst/Spitze"), nullptr);
    // ogrinfo reads the file on disk, so the rename has to be saved first. GROUP_L_0 holds the
    // root's name and GROUP_L_1 the group below it, which is the one renamed here.
    ASSERT_TRUE(manager->saveUserShapefiles());
    EXPECT_EQ(treeOgrField(folder.filePath("userdata_POI.shp"), QStringLiteral("Spitze"), QStringLiteral("GROUP_L_1")),
        QStringLiteral("Herbst"));

    // The root offers no rename; F2 there asks nothing.
    shown.clear();
    select({ "//Eigene Touren" });
    EXPECT_TRUE(answers.empty());
}

TEST_F(UserObjectTree, DeleteAsksFirstRemovesAGroupWithItsObjectOnceAndWaitsForTools)
{
    UserGroup* a = manager->addGroup("/Eigene Touren/A");
    ASSERT_NE(label(a, L"Innen"), nullptr);
    ASSERT_NE(label(manager->root(), L"Draussen"), nullptr);
    attach();
    // A small receiver, since the signal is connected to an object and one of its methods. It
    // stands outside the group so that the count can still be read when the group is gone.
    struct Counter {
        int removals = 0;
        void removed(UserObject*) { ++removals; }
    } counter;
    a->removed.connect(&counter, &Counter::removed);
    const int& removals = counter.removals;

    // No: nothing goes.
    select({ "//Eigene Touren/Draussen" });
    answers = { press(QMessageBox::No) };
    key(Qt::Key_Delete);
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_EQ(shown[0].title, QStringLiteral("Benutzerobjekt entfernen..."));
    EXPECT_EQ(shown[0].text, QStringLiteral("Benutzerobjekt \"Draussen\" löschen?"));
    EXPECT_NE(manager->findShapeObject("//Eigene Touren/Draussen"), nullptr);

    // While a tool is active the key does nothing at all.
    auto* tool = new tooltest::RecordingTool("Zeichnen");
    tools::ToolRegistry& registry = tools::ToolRegistry::instance();
    ASSERT_TRUE(registry.add(tool));
    ASSERT_TRUE(registry.activate(tool));
    EXPECT_FALSE(list.contextMenusEnabled()) << "another tool switches the menus off";
    shown.clear();
    // The answer queue is empty here, so a dialog would be noticed twice: by the hook's failure
    // and by the record in shown.
    key(Qt::Key_Delete);
    key(Qt::Key_F2);
    EXPECT_TRUE(shown.empty());
    registry.deactivate();
    EXPECT_TRUE(list.contextMenusEnabled());
    registry.remove(tool);
    // The same class of tool as before with another name, so it is the name that makes the
    // difference. It goes through the translation, as the comparison is made with the translated
    // text.
    auto* measuring = new tooltest::RecordingTool(tools::translatedToolText("Messen"));
    ASSERT_TRUE(registry.add(measuring));
    registry.activate(measuring);
    EXPECT_TRUE(list.contextMenusEnabled()) << "the measuring tool leaves the menus on";
    registry.deactivate();
    registry.remove(measuring);

    // The group and the object inside it, both selected: the group goes once.
    select({ "//Eigene Touren/A", "//Eigene Touren/A/Innen" });
    // One answer for two selected entries: asking separately for each would run out of answers and
    // fail. The object inside the group must not be removed a second time after its group.
    answers = { press(QMessageBox::Yes) };
    key(Qt::Key_Delete);
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_EQ(shown[0].title, QStringLiteral("Benutzerobjekte entfernen..."));
    EXPECT_EQ(shown[0].text, QStringLiteral("Alle selektierten Objekte löschen?"));
    EXPECT_EQ(removals, 1);
    EXPECT_EQ(manager->findGroup("/Eigene Touren/A"), nullptr);
    EXPECT_EQ(item("//Eigene Touren/A"), nullptr);
    EXPECT_NE(item("//Eigene Touren/Draussen"), nullptr);

    // Yes on the object: it leaves the tree, the files and the saved point file.
    shown.clear();
    select({ "//Eigene Touren/Draussen" });
    answers = { press(QMessageBox::Yes) };
    key(Qt::Key_Delete);
    EXPECT_EQ(manager->findShapeObject("//Eigene Touren/Draussen"), nullptr);
    EXPECT_EQ(item("//Eigene Touren/Draussen"), nullptr);
    ASSERT_TRUE(manager->saveUserShapefiles());
    // 0 and not -1: the point file is still there and readable, with neither "Innen" nor
    // "Draussen" in it.
    EXPECT_EQ(treeFeatureCount(folder.filePath("userdata_POI.shp")), 0);

    // The root cannot go.
    select({ "//Eigene Touren" });
    // The test leaves open whether a box appears. The Yes is ready in case it does, and even then
    // the root has to stay.
    answers = { press(QMessageBox::Yes) };
    key(Qt::Key_Delete);
    EXPECT_NE(item("//Eigene Touren"), nullptr);
    EXPECT_NE(manager->root(), nullptr);
}

TEST_F(UserObjectTree, DraggedEntriesMoveIntoTheGroupTheyAreDroppedOn)
{
    UserGroup* a = manager->addGroup("/Eigene Touren/A");
    UserGroup* b = manager->addGroup("/Eigene Touren/B");
    UserGroup* sub = manager->addGroup("/Eigene Touren/A/Unten");
    ASSERT_NE(label(a, L"Eins"), nullptr);
    ASSERT_NE(label(b, L"Zwei"), nullptr);
    ASSERT_NE(label(sub, L"Tief"), nullptr);
    attach();
    const QString points = folder.filePath("userdata_POI.shp");

    // A group onto its own sub-group: nothing.
    Q_EMIT list.moveItems({ QStringLiteral("/Eigene Touren/A") }, QStringLiteral("/Eigene Touren/A/Unten"));
    EXPECT_EQ(manager->findGroup("/Eigene Touren/A/Unten"), sub);
    EXPECT_NE(item("//Eigene Touren/A/Unten/Tief"), nullptr);

    // An object onto another object: into that object's group.
    Q_EMIT list.moveItems({ QStringLiteral("/Eigene Touren/A/Eins") }, QStringLiteral("/Eigene Touren/B/Zwei"));
    EXPECT_EQ(manager->findShapeObject("//Eigene Touren/A/Eins"), nullptr);
    EXPECT_NE(manager->findShapeObject("//Eigene Touren/B/Eins"), nullptr);
    EXPECT_EQ(item("//Eigene Touren/A/Eins"), nullptr);
    EXPECT_NE(item("//Eigene Touren/B/Eins"), nullptr);

    // A group with its sub-group and objects onto another group: all of it,
    // entries and group fields.
    Q_EMIT list.moveItems({ QStringLiteral("/Eigene Touren/A") }, QStringLiteral("/Eigene Touren/B"));
    // "Eins" already left A in the step before, so what moves here is A with "Unten" and "Tief".
    // The path grows from A/Unten/Tief to B/A/Unten/Tief.
    EXPECT_NE(manager->findShapeObject("//Eigene Touren/B/A/Unten/Tief"), nullptr);
    EXPECT_NE(item("//Eigene Touren/B/A/Unten/Tief"), nullptr);
    EXPECT_EQ(item("//Eigene Touren/A"), nullptr);

    // A drop that names no user object or group moves nothing.
    Q_EMIT list.moveItems({ QStringLiteral("/Eigene Touren/B/Zwei") }, QStringLiteral("/Fremd/Nichts"));
    Q_EMIT list.moveItems({ QStringLiteral("/Fremd/Nichts") }, QStringLiteral("/Eigene Touren"));
    EXPECT_NE(manager->findShapeObject("//Eigene Touren/B/Zwei"), nullptr);

    // Each level of the path has its own field. "Tief" now lies in /Eigene Touren/B/A/Unten, so
    // its levels 1 to 3 read B, A and Unten, whereas "Eins" ends with B at level 1.
    ASSERT_TRUE(manager->saveUserShapefiles());
    EXPECT_EQ(
        treeOgrField(points, QStringLiteral("Eins"), QStringLiteral("GROUP_L_0")), QStringLiteral("Eigene Touren"));
    EXPECT_EQ(treeOgrField(points, QStringLiteral("Eins"), QStringLiteral("GROUP_L_1")), QStringLiteral("B"));
    EXPECT_EQ(treeOgrField(points, QStringLiteral("Tief"), QStringLiteral("GROUP_L_1")), QStringLiteral("B"));
    EXPECT_EQ(treeOgrField(points, QStringLiteral("Tief"), QStringLiteral("GROUP_L_2")), QStringLiteral("A"));
    EXPECT_EQ(treeOgrField(points, QStringLiteral("Tief"), QStringLiteral("GROUP_L_3")), QStringLiteral("Unten"));

    // The drop itself, as the tree receives it: the dragged entries' paths,
    // each followed by ";".
    list.expandAll();
    list.resize(400, 400);
    list.show();
    select({ "//Eigene Touren/B/Zwei" });
    auto data = std::make_unique<QMimeData>();
    data->setText(list.itemPath(item("//Eigene Touren/B/Zwei")) + QLatin1Char(';'));
    QTreeWidgetItem* target = item("//Eigene Touren/B/A/Unten");
    list.scrollToItem(target);
    QCoreApplication::processEvents();
    const QRect rect = list.visualItemRect(target);
    ASSERT_TRUE(rect.isValid());
    ASSERT_EQ(list.itemAt(rect.center()), target);
    const QPoint at = rect.center();
    // Created after the signals emitted by hand above, so it counts the one from this drop alone.
    QSignalSpy dropped(&list, &shp::SHPListView::moveItems);
    // The events go to the viewport, because visualItemRect and itemAt work in its coordinates.
    // Enter and move come before the drop as in a real drag. The events hold a plain pointer to
    // the mime data, which must outlive them.
    QDragEnterEvent enter(at, Qt::MoveAction, data.get(), Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(list.viewport(), &enter);
    QDragMoveEvent move(at, Qt::MoveAction, data.get(), Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(list.viewport(), &move);
    QDropEvent drop(at, Qt::MoveAction, data.get(), Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(list.viewport(), &drop);
    ASSERT_EQ(dropped.count(), 1);
    EXPECT_EQ(dropped.front().at(0).toStringList(), QStringList { QStringLiteral("/Eigene Touren/B/Zwei") });
    EXPECT_EQ(dropped.front().at(1).toString(), QStringLiteral("/Eigene Touren/B/A/Unten"));
    EXPECT_NE(manager->findShapeObject("//Eigene Touren/B/A/Unten/Zwei"), nullptr);
    list.hide();
}

TEST_F(UserObjectTree, DescriptionsShowThePictureBlock)
{
    const QString block = QStringLiteral("<!--VOSKLET_VIS_IMPORTED_IMAGE--><center><a href=\"file:///L\">"
                                         "<img src=\"file:///I\"></a></center>");
    struct Case {
        const char* what;
        QString description;
        QString expected;
    };
    // The order of preference: a picture with a file address is replaced where it stands,
    // otherwise the block goes right after the opening body tag, whatever attributes that has.
    // Empty text gets a page of its own, and text without a body tag comes back as it was.
    const Case cases[] = {
        { "empty", QString(), QStringLiteral("<HTML><body>") + block + QStringLiteral("</body></HTML>") },
        { "after the opening body tag", QStringLiteral("<HTML><body bgcolor=\"#fff\">Text</body></HTML>"),
            QStringLiteral("<HTML><body bgcolor=\"#fff\">") + block + QStringLiteral("Text</body></HTML>") },
        { "an old picture replaced", QStringLiteral("<html><body>a<img src=\"file:///old.png\">b</body></html>"),
            QStringLiteral("<html><body>a") + block + QStringLiteral("b</body></html>") },
        { "a web picture stays, the block goes after body", QStringLiteral("<body><img src=\"http://x/y.png\"></body>"),
            QStringLiteral("<body>") + block + QStringLiteral("<img src=\"http://x/y.png\"></body>") },
        { "no body: unchanged", QStringLiteral("plain"), QStringLiteral("plain") },
    };
    for (const Case& c : cases)
        EXPECT_EQ(UserGeoObjectManagerUIAdapter::embedImage(c.description, QStringLiteral("L"), QStringLiteral("I")),
            c.expected)
            << c.what;

    // The description view asks the tree; a point answers with its page,
    // edited through the text editor.
    ASSERT_NE(label(manager->root(), L"Gipfel"), nullptr);
    attach();
    select({ "//Eigene Touren/Gipfel" });
    QString edited;
    // The hook works on the text in place and returns whether the edit was accepted.
    dialogHooks().editText = [&](const QString& title, QString& text, bool html, QWidget*) {
        EXPECT_EQ(title, QStringLiteral("Beschreibung bearbeiten..."));
        EXPECT_TRUE(html);
        text = QStringLiteral("<HTML><body>Aussicht</body></HTML>");
        return true;
    };
    adapter->editDescription();
    // The signal carries the string by reference and the receiver writes its answer into it.
    // Clearing it before each further emit keeps an earlier answer from passing as a new one.
    QString info;
    Q_EMIT list.itemInfoRequested(item("//Eigene Touren/Gipfel"), info);
    EXPECT_EQ(info, QStringLiteral("<HTML><body>Aussicht</body></HTML>"));
    // Cancelled: unchanged.
    dialogHooks().editText = [](const QString&, QString& text, bool, QWidget*) {
        // Changes the text and still reports a cancel, so the adapter must go by the return value
        // and drop the changed text.
        text = QStringLiteral("weg");
        return false;
    };
    adapter->editDescription();
    info.clear();
    Q_EMIT list.itemInfoRequested(item("//Eigene Touren/Gipfel"), info);
    EXPECT_EQ(info, QStringLiteral("<HTML><body>Aussicht</body></HTML>"));
    // A picture's page gets the block with the addresses of its files.
    ASSERT_NE(manager->root()->createObject(UserObject::ImagePOIKind, L"Foto"), nullptr);
    info.clear();
    Q_EMIT list.itemInfoRequested(item("//Eigene Touren/Foto"), info);
    EXPECT_TRUE(
        info.startsWith(QStringLiteral("<HTML><body><!--VOSKLET_VIS_IMPORTED_IMAGE--><center><a href=\"file:///")))
        << info.toStdString();
    EXPECT_TRUE(info.contains(QStringLiteral("<img src=\"file:///")
        + QString::fromUtf8(QUrl::fromLocalFile(folder.path() + QStringLiteral("/html/")).toEncoded()).mid(8)))
        << info.toStdString();
    // Another layer's entry is left to the object's page.
    QTreeWidgetItem plain(&list, QStringList { QStringLiteral("Anderes") });
    info.clear();
    Q_EMIT list.itemInfoRequested(&plain, info);
    EXPECT_TRUE(info.isEmpty());
}

TEST_F(UserObjectTree, TheGroupChooserAndTheNameInput)
{
    // A group tree apart from the fixture's manager: the chooser needs just the root it is given,
    // and its result is the path from there, such as "//A/C".
    UserGroup root(L"A", nullptr, nullptr);
    root.createGroup(L"B");
    root.createGroup(L"C");
    struct Case {
        const char* what;
        std::function<int(QDialog&)> answer;
        QString expected;
    };
    const auto choose = [](const QString& text) {
        return [text](QDialog& dialog) {
            auto& chooser = static_cast<ugo::UserGroupSelectionDialog&>(dialog);
            // MatchRecursive is needed to reach the sub-groups, as the search otherwise stays at
            // the top level. The text has to match exactly, so one hit is expected.
            const QList<QTreeWidgetItem*> found = chooser.tree()->findItems(text, Qt::MatchRecursive);
            EXPECT_EQ(found.size(), 1);
            if (!found.isEmpty())
                chooser.tree()->setCurrentItem(found.front());
            // Called explicitly because the dialog is not run, so that it goes through its own
            // acceptance. The hook's caller gets the result separately, as the return value.
            chooser.accept();
            return int(QDialog::Accepted);
        };
    };
    const Case cases[] = {
        { "a sub-group", choose(QStringLiteral("C")), QStringLiteral("//A/C") },
        { "the top", choose(QStringLiteral("A")), QStringLiteral("//A") },
        { "cancelled",
            [](QDialog& dialog) {
                dialog.reject();
                return int(QDialog::Rejected);
            },
            QString() },
    };
    for (const Case& c : cases) {
        answers = { c.answer };
        EXPECT_EQ(ugo::UserGroupSelectionDialog::selectGroup(
                      QStringLiteral("Gruppe"), QStringLiteral("Wohin?"), &root, nullptr),
            c.expected)
            << c.what;
    }
    shown.clear();
    EXPECT_EQ(
        ugo::UserGroupSelectionDialog::selectGroup(QStringLiteral("Gruppe"), QStringLiteral("?"), nullptr, nullptr),
        QString());
    // No answer was queued either, so a dialog would also have failed in the hook.
    EXPECT_TRUE(shown.empty()) << "without a root nothing is shown";

    // Two proposals: a choice with the first selected, where another name can be typed.
    QString name;
    answers = { [](QDialog& dialog) {
        auto& input = static_cast<ugo::UserGeoObjectNameInputDialog&>(dialog);
        // The hook does not show the dialog, so isVisible() would be false for every part of it.
        // isHidden() tells the state of the single widget.
        EXPECT_FALSE(input.nameChoice()->isHidden());
        EXPECT_TRUE(input.nameEdit()->isHidden());
        EXPECT_EQ(input.nameChoice()->count(), 2);
        EXPECT_EQ(input.nameChoice()->currentText(), QStringLiteral("Bild"));
        EXPECT_TRUE(input.nameChoice()->isEditable());
        EXPECT_TRUE(input.groupBox()->isHidden()) << "no flag asked: no check box";
        input.nameChoice()->setEditText(QStringLiteral("Eigenes"));
        return int(QDialog::Accepted);
    } };
    EXPECT_TRUE(ugo::UserGeoObjectNameInputDialog::ask(nullptr, QStringLiteral("Bild hinzufügen..."),
        QStringLiteral("Name:"), { QStringLiteral("Bild"), QStringLiteral("Bild (2)") }, name, nullptr));
    EXPECT_EQ(name, QStringLiteral("Eigenes"));
    // One proposal with the flag asked for.
    bool group = false;
    // With one proposal the edit line takes the place of the choice, and its text is selected so
    // that typing replaces it. Passing the address of the flag is what brings the check box, and
    // its state must come back through that address.
    answers = { [](QDialog& dialog) {
        auto& input = static_cast<ugo::UserGeoObjectNameInputDialog&>(dialog);
        EXPECT_TRUE(input.nameChoice()->isHidden());
        EXPECT_EQ(input.nameEdit()->selectedText(), QStringLiteral("Tour"));
        EXPECT_FALSE(input.groupBox()->isHidden());
        EXPECT_EQ(input.groupBox()->text(), QStringLiteral("Gruppe für das Objekt anlegen"));
        input.groupBox()->setChecked(true);
        return int(QDialog::Accepted);
    } };
    EXPECT_TRUE(ugo::UserGeoObjectNameInputDialog::ask(
        nullptr, QStringLiteral("Tour"), QStringLiteral("Name:"), { QStringLiteral("Tour") }, name, &group));
    // The name still held "Eigenes" from the call before, so this also shows that the untouched
    // proposal was written back.
    EXPECT_EQ(name, QStringLiteral("Tour"));
    EXPECT_TRUE(group);
    answers = { press(QDialog::Rejected) };
    EXPECT_FALSE(ugo::UserGeoObjectNameInputDialog::ask(
        nullptr, QStringLiteral("Tour"), QStringLiteral("Name:"), { QStringLiteral("Tour") }, name, nullptr));
}

TEST_F(UserObjectTree, SavingAnObjectsShapefileOntoItselfKeepsItAndSplittingSaysItIsNotThere)
{
    QTemporaryDir other;
    const QString layerPath = other.filePath("huts.shp");
    {
        GDALAllRegister();
        GDALDriver* driver = GetGDALDriverManager()->GetDriverByName("ESRI Shapefile");
        std::unique_ptr<GDALDataset> data(
            driver->Create(layerPath.toUtf8().constData(), 0, 0, 0, GDT_Unknown, nullptr));
        OGRSpatialReference wgs84;
        wgs84.SetWellKnownGeogCS("WGS84");
        OGRLayer* layer = data->CreateLayer("huts", &wgs84, wkbPoint, nullptr);
        OGRFieldDefn name("NAME", OFTString);
        layer->CreateField(&name);
        // Three features with the selected one in the middle: a result of 3 shows that the whole
        // file is saved and not just the current object.
        for (const char* hut : { "Alm", "Hütte", "Stadel" }) {
            OGRFeature* feature = OGRFeature::CreateFeature(layer->GetLayerDefn());
            feature->SetField("NAME", hut);
            OGRPoint point(11.4, 47.2);
            feature->SetGeometry(&point);
            EXPECT_EQ(layer->CreateFeature(feature), OGRERR_NONE);
            OGRFeature::DestroyFeature(feature);
        }
    }
    ASSERT_NE(list.openShapefileFile(layerPath.toStdString()), nullptr);
    attach();
    QTreeWidgetItem* hut = nullptr;
    for (QTreeWidgetItemIterator it(&list); *it; ++it)
        if ((*it)->text(0) == QStringLiteral("Hütte"))
            hut = *it;
    ASSERT_NE(hut, nullptr);
    list.clearSelection();
    // The save works on the current entry, and through it on the file that entry was read from.
    list.setCurrentItem(hut);
    hut->setSelected(true);
    // First the source file itself, which the list still has loaded, then a new name in the same
    // folder.
    for (const QString& target : { layerPath, other.filePath("copy.shp") }) {
        setFileDialogHook([&](FileDialogKind kind, QWidget*, const QString& caption, const QString& filter) {
            EXPECT_EQ(kind, FileDialogKind::Save);
            EXPECT_EQ(caption, QStringLiteral("Shapefile speichern..."));
            EXPECT_EQ(filter, QStringLiteral("Shapefiles (*.shp)"));
            return target;
        });
        adapter->saveShapeFileOfCurrentItem();
        EXPECT_EQ(treeFeatureCount(target), 3) << target.toStdString();
        // No helper file of this name may stay beside the source, in either round.
        EXPECT_FALSE(QFile::exists(other.filePath("huts~.shp")));
    }
    EXPECT_TRUE(shown.empty()) << (shown.empty() ? std::string() : shown.front().text.toStdString());
    // The file the objects are read from still answers.
    EXPECT_EQ(treeFeatureCount(layerPath), 3);

    // The loop showed no dialogs, so the box of this command is the first one in the record.
    answers = { press(QMessageBox::Ok) };
    adapter->splitUserTour();
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_EQ(shown[0].title, QStringLiteral("Tour splitten"));
    EXPECT_TRUE(shown[0].text.contains(QStringLiteral("nicht verfügbar")));
}
