// The layer tree: objects placed under their group paths, check states
// flowing down from groups and up from objects (and shown or hidden in the
// 3D view), radio groups, sorting, paths, the selection traffic, opening
// and creating shapefiles (checked against ogrinfo) with their failures,
// and the language switch.

#include "shapelib/SHPListView.h"

#include "config/INIFile.h"
#include "config/LanguageManager.h"
#include "shapelib/SHPFieldMapping.h"
#include "shapelib/SHPObject.h"
#include "shapelib/SHPObjectDataPort.h"
#include "shapelib/SHPShapefile.h"
#include "shapelib/SHPShapefileDialog.h"
#include "shapelib/SHPShapefileRenderer.h"
#include "tests/CapturedLog.h"
#include "tests/QtTestApplication.h"
#include "tests/shapelib/ShapeTestSupport.h"

#include <gtest/gtest.h>

#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMessageBox>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTreeWidgetItemIterator>

#include <gdal_priv.h>
#include <ogrsf_frmts.h>

#include <algorithm>
#include <cstring>
#include <map>
#include <random>
#include <string>
#include <vector>

namespace {

using shp::SHPListItem;

// INI keys set for one test and taken out after it.
class IniScope {
public:
    // Erases the keys and does not put back an earlier value, so a key given to set() loses
    // whatever it held before the test.
    ~IniScope()
    {
        for (const std::string& key : m_keys)
            INIFile::instance().erase(key);
    }
    // The key counts at once, but only for code that reads it afterwards. The fixture's tree is
    // built before a test's body runs, so a setting read at construction has to be set before
    // another tree is made, or reloaded.
    void set(const std::string& key, const std::string& value)
    {
        INIFile::instance().setString(key, value);
        m_keys.push_back(key);
    }

private:
    std::vector<std::string> m_keys;
};

// One record to write: the groups run from the outermost inwards, and more maps further field
// names to their values. The names used in more have to be passed to writeShapefile as extraFields
// too, since that list is what creates the columns.
struct Feature {
    std::string name;
    std::vector<std::string> groups;
    std::map<std::string, std::string> more;
};

// A point shapefile with NAME, GROUP_L_0, GROUP_L_1 (and the extra fields).
void writeShapefile(const std::string& path, const std::vector<Feature>& features,
    const std::vector<std::string>& extraFields = {})
{
    GDALAllRegister();
    GDALDriver* driver = GetGDALDriverManager()->GetDriverByName("ESRI Shapefile");
    GDALDataset* data = driver->Create(path.c_str(), 0, 0, 0, GDT_Unknown, nullptr);
    // A failed ASSERT leaves only this function, which is why it returns void; the caller carries
    // on and meets the missing file when it opens it.
    ASSERT_NE(data, nullptr) << path;
    OGRSpatialReference utm;
    // UTM zone 32 north, in metres, so the coordinates below are plain eastings and northings.
    utm.importFromEPSG(32632);
    OGRLayer* layer = data->CreateLayer(QFileInfo(QString::fromStdString(path)).completeBaseName().toUtf8(), &utm,
        wkbPoint, nullptr);
    std::vector<std::string> fields { "NAME", "GROUP_L_0", "GROUP_L_1" };
    fields.insert(fields.end(), extraFields.begin(), extraFields.end());
    // The columns have to exist before the first feature is made, because each feature takes its
    // set of fields from the layer's definition.
    for (const std::string& name : fields) {
        OGRFieldDefn definition(name.c_str(), OFTString);
        layer->CreateField(&definition);
    }
    // The points lie in a row 100 m apart, so no two share a place: the first at 600000, the third
    // at 600200.
    double x = 600000.0;
    for (const Feature& f : features) {
        OGRFeature* feature = OGRFeature::CreateFeature(layer->GetLayerDefn());
        feature->SetField("NAME", f.name.c_str());
        // Groups after the second are dropped, as the file has columns for two levels. A feature
        // with fewer groups leaves the remaining columns unset.
        for (std::size_t i = 0; i < f.groups.size() && i < 2; ++i)
            feature->SetField(("GROUP_L_" + std::to_string(i)).c_str(), f.groups[i].c_str());
        for (const auto& [field, value] : f.more)
            feature->SetField(field.c_str(), value.c_str());
        OGRPoint at(x, 5200000.0);
        x += 100.0;
        // SetGeometry copies the point, so the local one may go out of scope; the feature itself
        // has to be destroyed by hand below.
        feature->SetGeometry(&at);
        EXPECT_EQ(layer->CreateFeature(feature), OGRERR_NONE);
        OGRFeature::DestroyFeature(feature);
    }
    // Closing writes out what is still buffered. Until then the files on disk may be incomplete,
    // so nothing may open them earlier.
    GDALClose(data);
}

// The feature count ogrinfo reports for the file.
int ogrinfoCount(const QString& path)
{
    // Gives -1 when the program can't be started, takes longer than a minute or prints no count.
    // An empty file gives 0, so the two cases stay apart.
    QProcess ogrinfo;
    ogrinfo.start(QStringLiteral("ogrinfo"), { "-ro", "-so", "-al", path });
    if (!ogrinfo.waitForFinished(60000))
        return -1;
    const QRegularExpressionMatch match
        = QRegularExpression(QStringLiteral("Feature Count: (\\d+)")).match(QString::fromUtf8(ogrinfo.readAllStandardOutput()));
    return match.hasMatch() ? match.captured(1).toInt() : -1;
}

// Walks the whole tree at every depth, collapsed branches included. The const_cast is there
// because the iterator takes a non-const widget; nothing is changed through it.
int itemCount(const QTreeWidget& tree, int type)
{
    int n = 0;
    for (QTreeWidgetItemIterator it(const_cast<QTreeWidget*>(&tree)); *it; ++it)
        n += (*it)->type() == type;
    return n;
}

// Null when the path leads nowhere or to an item of another class, so tests can check both
// presence and absence with it.
SHPListItem* itemAt(const shp::SHPListView& tree, const char* path)
{
    return dynamic_cast<SHPListItem*>(tree.findItemByPath(QString::fromUtf8(path)));
}

// Null for a missing path and also for an item that is no object item, such as a group; an object
// item made without an object gives null as well.
shp::SHPObject* objectAt(const shp::SHPListView& tree, const char* path)
{
    auto* item = dynamic_cast<shp::SHPObjectItem*>(tree.findItemByPath(QString::fromUtf8(path)));
    return item ? item->object() : nullptr;
}

// The application comes before the fixture's widgets.
struct WithApplication {
    WithApplication() { testsupport::qtApplication(); }
};

// Bases are constructed before members, so the application inherited here is running by the time
// the tree member, a widget, is built.
class LayerTree : public testing::Test, private WithApplication {
protected:
    // The hooks are static and their lambdas hold this fixture's address. They are taken out here,
    // while the members still exist, so that a later test can't call into a fixture that is gone.
    ~LayerTree() override
    {
        shp::SHPListView::setFileDialogHook(nullptr);
        shp::SHPListView::setDialogRunner(nullptr);
    }
    // Opens a file of features into the tree.
    shp::SHPShapefile* open(const std::string& name, const std::vector<Feature>& features)
    {
        // Writes the features into the test's own folder first and then lets the tree open the
        // closed file, so a test sees the same route as a file from disk.
        const std::string path = dir.filePath(QString::fromStdString(name)).toStdString();
        writeShapefile(path, features);
        return tree.openShapefileFile(path, 0);
    }
    // The answers of the file dialog and of every modal dialog.
    void answerDialogs(const QString& file, int result = QDialog::Accepted)
    {
        // Stands in for the file dialog: notes which kind was asked for, with caption and filter,
        // and answers with the given path. A later call replaces the answer but keeps what was
        // noted, so asked and messages grow until a test clears them.
        shp::SHPListView::setFileDialogHook([this, file](bool save, QWidget*, const QString& caption,
                                                const QString&, const QString& filter) {
            asked.push_back((save ? "save " : "open ") + caption + " " + filter);
            return file;
        });
        // Runs instead of a modal dialog, which would wait for a user. A message box is noted by
        // its text, another dialog by its object name, and all of them get the same result.
        shp::SHPListView::setDialogRunner([this, result](QDialog& dialog) {
            auto* box = qobject_cast<QMessageBox*>(&dialog);
            messages.push_back(box ? box->text() : dialog.objectName());
            return result;
        });
    }

    // Members are destroyed in reverse order: the tree goes first, while its settings and the
    // folder with its files still exist, then the INI keys, then the folder.
    QTemporaryDir dir;
    IniScope ini;
    shp::SHPListView tree;
    QStringList asked;
    QStringList messages;
};

// Three objects in one group, so that switching them singly passes through two mixed states before
// all are on.
const std::vector<Feature> kHuts {
    { "Hütte A", { "Hütten" }, {} },
    { "Hütte B", { "Hütten" }, {} },
    { "Hütte C", { "Hütten" }, {} },
};

TEST_F(LayerTree, ObjectsGoUnderTheirGroupPathsAndAGroupFollowsItsObjects)
{
    ASSERT_NE(open("huts.shp", kHuts), nullptr);
    SHPListItem* group = itemAt(tree, "/Hütten");
    ASSERT_NE(group, nullptr);
    EXPECT_EQ(group->type(), SHPListItem::GroupType);
    EXPECT_EQ(group->childCount(), 3);
    // Active objects come in switched on and shown; so is their group.
    EXPECT_EQ(group->state(), SHPListItem::On);
    EXPECT_TRUE(objectAt(tree, "/Hütten/Hütte A")->isVisible());

    group->setOn(false);
    for (const char* hut : { "/Hütten/Hütte A", "/Hütten/Hütte B", "/Hütten/Hütte C" }) {
        EXPECT_EQ(itemAt(tree, hut)->state(), SHPListItem::Off) << hut;
        EXPECT_FALSE(objectAt(tree, hut)->isVisible()) << hut;
    }
    // Objects switched one after the other: the group's state follows.
    const struct {
        const char* path;
        // The group's state after this step. All three huts start off: one on of three gives
        // NoChange, two of three still NoChange, and three of three On.
        SHPListItem::State group;
    } steps[] = {
        { "/Hütten/Hütte A", SHPListItem::NoChange },
        { "/Hütten/Hütte B", SHPListItem::NoChange },
        { "/Hütten/Hütte C", SHPListItem::On },
    };
    for (const auto& step : steps) {
        itemAt(tree, step.path)->setOn(true);
        EXPECT_TRUE(objectAt(tree, step.path)->isVisible()) << step.path;
        EXPECT_EQ(group->state(), step.group) << step.path;
    }
    EXPECT_FALSE(objectAt(tree, "/Hütten/Hütte A") == nullptr);
}

TEST_F(LayerTree, AGroupSwitchedOffSwitchesEverythingBelowAndItsParentFollows)
{
    // Sommer holds Nord and Süd, Winter holds Grat, and Alm has one group name and so lies
    // directly under Touren, beside the two subgroups.
    ASSERT_NE(open("tours.shp",
                  { { "Nord", { "Touren", "Sommer" }, {} }, { "Süd", { "Touren", "Sommer" }, {} },
                      { "Grat", { "Touren", "Winter" }, {} }, { "Alm", { "Touren" }, {} } }),
        nullptr);
    SHPListItem* tours = itemAt(tree, "/Touren");
    SHPListItem* summer = itemAt(tree, "/Touren/Sommer");
    ASSERT_TRUE(tours && summer);
    EXPECT_EQ(tours->state(), SHPListItem::On);

    // Switches off two of the four objects. The change goes down to Nord and Süd and up to Touren,
    // which becomes mixed, while Winter's branch is left alone.
    summer->setOn(false);
    EXPECT_EQ(itemAt(tree, "/Touren/Sommer/Nord")->state(), SHPListItem::Off);
    EXPECT_FALSE(objectAt(tree, "/Touren/Sommer/Süd")->isVisible());
    EXPECT_TRUE(objectAt(tree, "/Touren/Winter/Grat")->isVisible());
    EXPECT_EQ(tours->state(), SHPListItem::NoChange);

    // Starts from the mixed state, so the branch already off and the ones still on both have to
    // end up off.
    tours->setOn(false);
    for (const char* path : { "/Touren/Winter", "/Touren/Winter/Grat", "/Touren/Alm" })
        EXPECT_EQ(itemAt(tree, path)->state(), SHPListItem::Off) << path;
    EXPECT_FALSE(objectAt(tree, "/Touren/Alm")->isVisible());
    // Switching the top group on reaches Sommer as well, although it had been switched off by
    // itself: the earlier single choice is not remembered.
    tours->setOn(true);
    EXPECT_TRUE(objectAt(tree, "/Touren/Sommer/Nord")->isVisible());
    EXPECT_EQ(summer->state(), SHPListItem::On);
}

TEST_F(LayerTree, AUsersClickOnTheBoxSwitchesAndAsksForADrawing)
{
    ASSERT_NE(open("huts.shp", kHuts), nullptr);
    SHPListItem* group = itemAt(tree, "/Hütten");
    int updates = 0;
    QObject::connect(&tree, &shp::SHPListView::needsUpdate, [&updates] { ++updates; });
    // The way the view's delegate hands a click on to the item.
    tree.model()->setData(tree.model()->index(0, 0), Qt::Unchecked, Qt::CheckStateRole);
    EXPECT_EQ(group->state(), SHPListItem::Off);
    EXPECT_FALSE(objectAt(tree, "/Hütten/Hütte B")->isVisible());
    // One click changes the group and three objects but asks for one drawing, not one for each
    // object.
    EXPECT_EQ(updates, 1);
}

// Builds the items by hand over a file in memory, so that a file item stands above the objects
// without groups in between.
TEST_F(LayerTree, AShapefileItemInNoChangeKeepsItsFileVisible)
{
    shapetest::MemoryLayer layer(wkbPoint, { { "NAME", OFTString } });
    layer.add(shapetest::point(600000, 5200000, 0), { { "NAME", "a" } });
    layer.add(shapetest::point(600100, 5200000, 0), { { "NAME", "b" } });
    shp::SHPShapefile file;
    ASSERT_TRUE(layer.openIn(file));
    auto* item = new shp::SHPShapefileItem(&tree, "file", &file);
    std::vector<SHPListItem*> objects;
    for (shp::SHPObject* object : file.orderedObjects()) {
        objects.push_back(new shp::SHPObjectItem(item, "o", object));
        objects.back()->setCheckItem(true, true);
    }
    EXPECT_EQ(item->state(), SHPListItem::On);
    objects[0]->setOn(false);
    EXPECT_EQ(item->state(), SHPListItem::NoChange);
    // A mixed state counts as visible: hiding the file here would also hide the second object,
    // which is still on. The file is hidden once the last object goes off.
    EXPECT_TRUE(file.isVisible());
    objects[1]->setOn(false);
    EXPECT_EQ(item->state(), SHPListItem::Off);
    EXPECT_FALSE(file.isVisible());
    item->setOn(true);
    EXPECT_TRUE(file.isVisible());
    EXPECT_TRUE(objects[0]->isOn() && objects[1]->isOn());
    // The file is a local and dies before the fixture's tree. The item, and with it its children,
    // has to go first, as they hold pointers to the file and its objects.
    delete item;
}

TEST_F(LayerTree, ARadioGroupHoldsOneObjectOn)
{
    ini.set("SHAPE_ITEM_RADIOBUTTON_CONTROLLER", "/Pisten");
    // The tree was built before the key was set, so it has to read the list again, and before the
    // file is opened, because the group and its entries get their check types as they are made.
    tree.reloadRadioButtonGroups();
    ASSERT_NE(open("runs.shp",
                  { { "Blau", { "Pisten" }, {} }, { "Rot", { "Pisten" }, {} }, { "Schwarz", { "Pisten" }, {} } }),
        nullptr);
    SHPListItem* runs = itemAt(tree, "/Pisten");
    ASSERT_NE(runs, nullptr);
    EXPECT_EQ(runs->checkType(), SHPListItem::RadioButtonController);
    // Counts the group's direct children that are on; each isOn() adds 0 or 1.
    auto onCount = [&] {
        int on = 0;
        for (int i = 0; i < runs->childCount(); ++i)
            on += static_cast<SHPListItem*>(runs->child(i))->isOn();
        return on;
    };
    // Active objects normally come in switched on. Under a radio group just one of the three does.
    EXPECT_EQ(onCount(), 1);
    SHPListItem* red = itemAt(tree, "/Pisten/Rot");
    EXPECT_EQ(red->checkType(), SHPListItem::RadioButton);
    red->setOn(true);
    EXPECT_EQ(onCount(), 1);
    EXPECT_TRUE(objectAt(tree, "/Pisten/Rot")->isVisible());
    EXPECT_FALSE(objectAt(tree, "/Pisten/Blau")->isVisible());
    // A click on the button that is on leaves it on.
    red->setData(0, Qt::CheckStateRole, Qt::Unchecked);
    EXPECT_TRUE(red->isOn());
    // The group itself may be switched off, which is the one way here to have no button on.
    // Switching it on again brings back a single object; which one is not checked.
    runs->setOn(false);
    EXPECT_EQ(onCount(), 0);
    runs->setOn(true);
    EXPECT_EQ(onCount(), 1);
}

// The user's tours stay last however the entries come into the sorted tree:
// the toolkit asks the entry already in the tree when it inserts one, so an
// object entry must know the rule as well as the group does.
TEST_F(LayerTree, TheUsersToursStayLastWhateverTheOrderTheEntriesArriveIn)
{
    struct Entry {
        const char* name;
        bool group;
    };
    std::vector<Entry> entries = { { "Almsee", false }, { "Hütten", true }, { "Talabfahrt", false },
        { "Wanderwege", true }, { "Eigene Touren", true } };
    const QStringList expected = { "Almsee", QString::fromUtf8("Hütten"), "Talabfahrt", "Wanderwege", "Eigene Touren" };
    // next_permutation steps upwards and stops after the largest order, so it has to start from
    // the smallest or some orders would be left out. strcmp compares the names themselves, where a
    // plain comparison would take the pointers.
    std::sort(entries.begin(), entries.end(), [](const Entry& a, const Entry& b) { return std::strcmp(a.name, b.name) < 0; });
    int orders = 0;
    do {
        tree.clear();
        ASSERT_TRUE(tree.isSortingEnabled());
        for (const Entry& entry : entries) {
            const QString name = QString::fromUtf8(entry.name);
            QTreeWidgetItem* made = entry.group
                ? static_cast<QTreeWidgetItem*>(new shp::SHPGroupItem(&tree, name))
                : new shp::SHPObjectItem(&tree, name, nullptr, shp::SHPListItem::CheckBox);
            // Taken out and put back, as the user objects place their group.
            QTreeWidgetItem* root = tree.invisibleRootItem();
            // takeChild hands the item's ownership to the caller and addChild gives it back to the
            // tree. By this second placing the entry is fully built.
            root->addChild(root->takeChild(root->indexOfChild(made)));
        }
        QStringList order;
        for (int i = 0; i < tree.topLevelItemCount(); ++i)
            order << tree.topLevelItem(i)->text(0);
        ASSERT_EQ(order, expected) << "arrival " << orders;
        ++orders;
    } while (std::next_permutation(entries.begin(), entries.end(),
        [](const Entry& a, const Entry& b) { return std::strcmp(a.name, b.name) < 0; }));
    // Five different names have 5! = 120 orders, so the loop has tried each of them.
    EXPECT_EQ(orders, 120);
}

TEST_F(LayerTree, PositionedItemsComeFirstTheUsersToursLastAndMappedCharactersCompareEqual)
{
    auto* zeta = new shp::SHPGroupItem(&tree, "Zeta");
    new shp::SHPGroupItem(&tree, "Eigene Touren");
    new shp::SHPGroupItem(&tree, "Alpha");
    new shp::SHPGroupItem(&tree, "Mitte");
    // By name Zeta would come after Alpha and Mitte; a position puts it ahead of the entries
    // without one. It is set after the item was inserted, hence the explicit sort.
    zeta->setSortPosition(0);
    tree.sortItems(0, Qt::AscendingOrder);
    QStringList order;
    for (int i = 0; i < tree.topLevelItemCount(); ++i)
        order << tree.topLevelItem(i)->text(0);
    EXPECT_EQ(order, (QStringList { "Zeta", "Alpha", "Mitte", "Eigene Touren" }));

    shp::SHPListItem::setSortCharacterMap({ { QChar(0xe4), 'a' } });
    // These items belong to no tree and live on the stack. The cast picks the constructor that
    // takes a tree widget, which a bare nullptr would leave open.
    shp::SHPGroupItem a(static_cast<QTreeWidget*>(nullptr), "Alm");
    shp::SHPGroupItem b(static_cast<QTreeWidget*>(nullptr), QString::fromUtf8("Älm"));
    // U+00C4 is the capital Ä of "Älm", so with this map the name compares like "Alm" and the
    // result is 0. The items were made earlier, so a new map also counts for existing ones.
    shp::SHPListItem::setSortCharacterMap({ { QChar(0xc4), 'A' } });
    EXPECT_EQ(a.compare(b, 0), 0);
    // The map is static and shared by all items. Emptying it makes the two names differ again and
    // also leaves no mapping behind for other tests.
    shp::SHPListItem::setSortCharacterMap({});
    EXPECT_NE(a.compare(b, 0), 0);
}

TEST_F(LayerTree, PathsNameItemsFromTheTopAndEverySeparatorFindsThem)
{
    auto* a = new shp::SHPGroupItem(&tree, "A");
    auto* b = new shp::SHPGroupItem(a, "B");
    EXPECT_EQ(shp::listItemPath(b), "/A/B");
    EXPECT_EQ(shp::listItemPath(a), "/A");
    EXPECT_EQ(shp::listItemPath(nullptr), "/");
    const struct {
        const char* path;
        // The item the path should lead to, or null. A missing or doubled leading slash and a
        // backslash are accepted, but "/B" finds nothing because B lies under A: the search
        // follows the levels and not the bare name.
        QTreeWidgetItem* item;
    } cases[] = { { "/A/B", b }, { "//A/B", b }, { "A\\B", b }, { "/A", a }, { "/B", nullptr }, { "", nullptr } };
    for (const auto& c : cases)
        EXPECT_EQ(tree.findItemByPath(c.path), c.item) << c.path;
}

// Notes what the dispatcher sends, in order of arrival. It is registered for exactly its own
// lifetime; the dispatcher is shared, so an entry left behind would point to a dead listener.
class RecordingListener : public shp::SHPSelectionEventListener {
public:
    RecordingListener() { shp::SHPSelectionEventDispatcher::instance().addListener(this, false); }
    ~RecordingListener() override { shp::SHPSelectionEventDispatcher::instance().removeListener(this); }
    void objectSelected(shp::SHPAbstractObject* object) override { selected.push_back(object); }
    void objectCheckStateChanged(shp::SHPAbstractObject* object) override { checked.push_back(object); }
    std::vector<shp::SHPAbstractObject*> selected;
    std::vector<shp::SHPAbstractObject*> checked;
};

TEST_F(LayerTree, ASelectionInTheTreeReachesTheOtherListenersAndOneElsewhereSelectsTheItem)
{
    ASSERT_NE(open("huts.shp", kHuts), nullptr);
    RecordingListener other;
    SHPListItem* b = itemAt(tree, "/Hütten/Hütte B");
    b->setSelected(true);
    ASSERT_EQ(other.selected.size(), 1u);
    EXPECT_EQ(other.selected[0], objectAt(tree, "/Hütten/Hütte B"));
    EXPECT_EQ(tree.currentItemName(), "/Hütten/Hütte B");
    // Switching the box is announced as a check-state change.
    b->setOn(false);
    ASSERT_EQ(other.checked.size(), 1u);
    EXPECT_EQ(other.checked[0], objectAt(tree, "/Hütten/Hütte B"));

    // A selection made elsewhere is mirrored, and not sent back.
    shp::SHPObject* c = objectAt(tree, "/Hütten/Hütte C");
    // The listener is named as the sender, so it gets no copy of its own message. Its count stays
    // at 1 below only if the tree, while selecting the item, sends nothing out again.
    shp::SHPSelectionEventDispatcher::instance().dispatch(c, &other, false);
    EXPECT_TRUE(itemAt(tree, "/Hütten/Hütte C")->isSelected());
    EXPECT_FALSE(b->isSelected());
    EXPECT_EQ(other.selected.size(), 1u);
    // Nothing selected: nothing announced.
    tree.clearSelection();
    EXPECT_EQ(other.selected.size(), 1u);
    EXPECT_EQ(tree.currentItemName(), "");
    // A group announces its group object.
    itemAt(tree, "/Hütten")->setSelected(true);
    ASSERT_EQ(other.selected.size(), 2u);
    EXPECT_NE(dynamic_cast<shp::SHPGroupObject*>(other.selected[1]), nullptr);
}

TEST(LayerTreeRenderMode, TheSettingChoosesTheRenderersMode)
{
    testsupport::qtApplication();
    const struct {
        const char* value; // null: no key
        // The mode expected once a tree has been built. "FuLL3d" shows that case doesn't matter,
        // "other" keeps the mode already set, and a missing key gives 1.
        int mode;
    } cases[] = { { "texture", 2 }, { "FuLL3d", 5 }, { "stencil", 3 }, { "other", 4 }, { nullptr, 1 } };
    for (const auto& c : cases) {
        // A scope for each pass, so that the key is gone before the next case. The last one
        // depends on it, as it needs the key to be absent.
        IniScope ini;
        if (c.value)
            ini.set("SHAPE_RENDERMODE", c.value);
        shp::SHPShapefileRenderer renderer;
        // Set beforehand so that an unknown value can be told from a missing key: the first leaves
        // this 4, the second changes it to 1. Building the tree is what passes the setting to the
        // renderer.
        renderer.setRenderMode(4);
        shp::SHPListView tree(&renderer);
        EXPECT_EQ(renderer.renderMode(), c.mode) << (c.value ? c.value : "(none)");
    }
}

TEST_F(LayerTree, TheDialogOpensShpFilesOfAnyCaseAndIgnoresShortNames)
{
    writeShapefile(dir.filePath("roads.shp").toStdString(), { { "B1", { "Straßen" }, {} }, { "B2", { "Straßen" }, {} } });
    // Renames the companion files along with the .shp, both stem and suffix, since on a file
    // system that minds case they would not be found under the old spelling.
    for (const char* suffix : { "shp", "shx", "dbf", "prj" })
        ASSERT_TRUE(QFile::rename(dir.filePath(QString("roads.") + suffix), dir.filePath(QString("ROADS.") + QString(suffix).toUpper())));
    const QString roads = dir.filePath("ROADS.SHP");
    answerDialogs(roads);
    tree.openShapefile();
    EXPECT_EQ(asked, (QStringList { "open Open Shapefile(s) Shape file formats (*.toc *.shp)" }));
    // Compared with an independent reader and then with the known 2, so a failed ogrinfo run,
    // which gives -1, can't pass unnoticed.
    EXPECT_EQ(itemCount(tree, SHPListItem::ObjectType), ogrinfoCount(roads));
    EXPECT_EQ(itemCount(tree, SHPListItem::ObjectType), 2);
    EXPECT_TRUE(messages.isEmpty());

    // A name of fewer than 5 characters that is no ".shp" does nothing.
    answerDialogs(QStringLiteral("a.b"));
    const int before = itemCount(tree, SHPListItem::ObjectType);
    tree.openShapefile();
    EXPECT_EQ(itemCount(tree, SHPListItem::ObjectType), before);
    EXPECT_TRUE(messages.isEmpty());
}

TEST_F(LayerTree, GroupingByShapefilesNamesTheFileItemAfterTheFile)
{
    ini.set("SHAPE_GROUP_BY_SHAPEFILES", "true");
    // The dot in the folder's name shows that the item's name comes from the file part of the
    // path: it has to be "roads", with nothing of "my.data" in it.
    const QString folder = dir.filePath("my.data");
    QDir().mkpath(folder);
    writeShapefile((folder + "/roads.shp").toStdString(), { { "B1", {}, {} } });
    ASSERT_NE(tree.openShapefileFile((folder + "/roads.shp").toStdString()), nullptr);
    ASSERT_NE(itemAt(tree, "/roads"), nullptr);
    EXPECT_EQ(itemAt(tree, "/roads")->type(), SHPListItem::ShapefileType);
    // The object has no group and is found as "/B1", without the file's name in its path.
    EXPECT_NE(itemAt(tree, "/B1"), nullptr);
}

TEST_F(LayerTree, ANoEntryGroupHoldsItsObjectsWithoutItemsAndStaysOff)
{
    ini.set("NO_ENTRY_0", "Intern");
    ASSERT_NE(open("mixed.shp",
                  { { "Leitung", { "Intern" }, {} }, { "Mast", { "Intern" }, {} }, { "Hütte", { "Hütten" }, {} } }),
        nullptr);
    auto* hidden = dynamic_cast<shp::SHPGroupItem*>(itemAt(tree, "/Intern"));
    ASSERT_NE(hidden, nullptr);
    // The group has no child items, yet it keeps both objects in its own list, so they can still
    // be reached through it.
    EXPECT_EQ(hidden->childCount(), 0);
    EXPECT_EQ(hidden->objects().size(), 2u);
    EXPECT_EQ(hidden->state(), SHPListItem::Off);
    EXPECT_FALSE(hidden->objects()[0]->isVisible());
    // With no items to pass the state on to, the group has to switch its objects directly.
    hidden->setOn(true);
    EXPECT_TRUE(hidden->objects()[1]->isVisible());
}

TEST_F(LayerTree, CreatingMakesAShpFileWhateverTheChosenExtension)
{
    // Everything from the first dot of the file name is replaced, not just the last suffix:
    // "new.tmp.dat" becomes "new.shp" and not "new.tmp.shp".
    answerDialogs(dir.filePath("new.tmp.dat"));
    tree.createShapefile();
    EXPECT_TRUE(QFileInfo::exists(dir.filePath("new.shp")));
    EXPECT_EQ(messages, (QStringList { "Create Shapefile" }));
    // 0 and not -1: ogrinfo can read the new file and finds no features in it.
    EXPECT_EQ(ogrinfoCount(dir.filePath("new.shp")), 0);
    ASSERT_EQ(tree.topLevelItemCount(), 1);
    EXPECT_EQ(tree.topLevelItem(0)->type(), SHPListItem::ShapefileType);

    // A dialog closed without "Ok" makes no file, nor does an empty answer.
    answerDialogs(dir.filePath("other.shp"), QDialog::Rejected);
    tree.createShapefile();
    answerDialogs(QString());
    tree.createShapefile();
    EXPECT_FALSE(QFileInfo::exists(dir.filePath("other.shp")));
    EXPECT_EQ(tree.topLevelItemCount(), 1);
}

TEST_F(LayerTree, FilesThatDoNotOpenAreNamedInAMessageAndLeaveTheTreeAsItWas)
{
    // Gives the tree a known content of one group, three objects and one file, against which each
    // failed opening is measured.
    ASSERT_NE(open("huts.shp", kHuts), nullptr);
    // Garbage with the right name, and a file whose attribute table was cut.
    const QString garbage = dir.filePath("broken.shp");
    {
        QFile file(garbage);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("not a shapefile at all");
    }
    const QString cut = dir.filePath("cut.shp");
    std::vector<Feature> many;
    // All fifty lie under a group of their own, so anything left over from a failed opening would
    // show as a second entry at the top.
    for (int i = 0; i < 50; ++i)
        many.push_back({ "Punkt " + std::to_string(i), { "Cut" }, {} });
    writeShapefile(cut.toStdString(), many);
    const QString dbf = dir.filePath("cut.dbf");
    // The .shp still has all fifty points, while the later records of the table that goes with it
    // are missing.
    QFile::resize(dbf, QFileInfo(dbf).size() / 2);

    // Records of random bytes in a file whose framing is right: they read
    // as objects without a shape, or as points anywhere.
    const QString random = dir.filePath("random.shp");
    writeShapefile(random.toStdString(), many);
    {
        QFile file(random);
        ASSERT_TRUE(file.open(QIODevice::ReadWrite));
        QByteArray bytes = file.readAll();
        // A fixed seed gives the same bytes on each run, so a failure can be repeated.
        std::mt19937 noise(11);
        // A .shp file starts with a header of 100 bytes, and each record has 8 bytes of its own:
        // number and length. Those are left as they are and only the content is overwritten.
        for (int at = 100; at + 8 <= bytes.size();) {
            // The length is big-endian and counts 16-bit words. A point has 20 bytes of content,
            // so words is 10 and the next record starts 28 bytes on: 100, 128, 156.
            const int words = (uchar(bytes[at + 4]) << 24) | (uchar(bytes[at + 5]) << 16) | (uchar(bytes[at + 6]) << 8)
                | uchar(bytes[at + 7]);
            for (int i = at + 8; i < at + 8 + 2 * words && i < bytes.size(); ++i)
                bytes[i] = char(noise() & 0xFF);
            at += 8 + 2 * words;
        }
        // readAll left the position at the end; without going back the bytes would be appended.
        // The length is unchanged, so the write covers the old content exactly.
        ASSERT_TRUE(file.seek(0));
        ASSERT_EQ(file.write(bytes), bytes.size());
    }

    testsupport::CapturedLog log(0);
    for (const QString& path : { garbage, cut, random, dir.filePath("missing.shp") }) {
        // The runner appends, so the list is emptied to count this file's messages alone. Exactly
        // one is expected for each file.
        messages.clear();
        answerDialogs(path);
        tree.openShapefile();
        ASSERT_EQ(messages.size(), 1) << path.toStdString();
        EXPECT_TRUE(messages[0].contains(QFileInfo(path).fileName())) << messages[0].toStdString();
        EXPECT_EQ(tree.topLevelItemCount(), 1) << path.toStdString();
        EXPECT_EQ(itemCount(tree, SHPListItem::ObjectType), 3) << path.toStdString();
    }
    EXPECT_EQ(tree.shapefiles().size(), 1u);
}

TEST_F(LayerTree, TheScratchShapefileLiesInTheTemporaryFolderAndGoesWithTheTree)
{
    const QString path = tree.scratchPath();
    EXPECT_EQ(QFileInfo(path).absolutePath(), QFileInfo(QDir::tempPath()).absoluteFilePath());
    EXPECT_TRUE(QFileInfo(path).fileName().startsWith("~tmp_"));
    EXPECT_TRUE(QFileInfo::exists(path));
    const QString base = path.left(path.size() - 4);
    {
        // Two trees alive at once need files of their own, and the end of the second must leave
        // the first one's file in place.
        shp::SHPListView second;
        EXPECT_NE(second.scratchPath(), path);
    }
    EXPECT_TRUE(QFileInfo::exists(path));
    // Made on the heap so that it can be deleted in the middle of the test and its files looked
    // for afterwards.
    auto* third = new shp::SHPListView;
    const QString thirdPath = third->scratchPath();
    delete third;
    // Cutting four characters takes off ".shp", so the parts that belong to the same shapefile can
    // be checked one by one.
    for (const char* suffix : { ".shp", ".shx", ".dbf" })
        EXPECT_FALSE(QFileInfo::exists(thirdPath.left(thirdPath.size() - 4) + suffix)) << suffix;
    (void)base;
}

// Every language with German first.
class Languages : public LanguageProvider {
public:
    // The flag is the answer for every language asked about, so one class serves both as a full
    // set and as none at all.
    explicit Languages(bool available = true)
        : m_available(available)
    {
    }
    bool isAvailable(LanguageManagement::LanguageId, const std::string&) override { return m_available; }
    LanguageChoice defaultLanguage() override { return LanguageChoice { true, LanguageManagement::DE, "" }; }
    std::vector<std::string> languageOrder() override { return {}; }

private:
    bool m_available;
};

TEST(LayerTreeLanguage, ASwitchRenamesTheObjectsAndKeepsTheirStates)
{
    testsupport::qtApplication();
    Languages all;
    LanguageManagement::LanguageManager& languages = LanguageManagement::LanguageManager::instance();
    languages.setup(all);
    languages.setLanguage(LanguageManagement::DE);
    // The mapping is shared by the whole process. It is set before the file is opened and reset at
    // the end of the test.
    shp::SHPFieldMapping::instance().setMapping("NAME", "");
    QTemporaryDir dir;
    const std::string path = dir.filePath("pois.shp").toStdString();
    writeShapefile(path,
        { { "", { "Hütten" }, { { "DE_NAME", "Kirche" }, { "EN_NAME", "Church" } } },
            { "", { "Hütten" }, { { "DE_NAME", "Hütte" }, { "EN_NAME", "Hut" } } } },
        { "DE_NAME", "EN_NAME" });
    {
        shp::SHPListView tree;
        // Declared after the tree and so destroyed before it, which is why the tree is cleared at
        // the end of the block, while the file its items refer to still exists.
        shp::SHPRenderableShapefile file(nullptr, false, true, 1u);
        ASSERT_TRUE(file.open(path.c_str(), true, false));
        tree.addShapefileItem(&file);
        ASSERT_NE(itemAt(tree, "/Hütten/Kirche"), nullptr);
        itemAt(tree, "/Hütten/Kirche")->setOn(false);
        // Opened by hand so that the check after the switch can tell whether the group kept its
        // expanded state.
        tree.findItemByPath("/Hütten")->setExpanded(true);

        // The entries get their names from EN_NAME from here on. Kirche was off, so Church has to
        // be off and hidden, Hut stays on, and the group over one of each is mixed.
        languages.setLanguage(LanguageManagement::EN);
        EXPECT_EQ(itemAt(tree, "/Hütten/Kirche"), nullptr);
        ASSERT_NE(itemAt(tree, "/Hütten/Church"), nullptr);
        ASSERT_NE(itemAt(tree, "/Hütten/Hut"), nullptr);
        EXPECT_FALSE(itemAt(tree, "/Hütten/Church")->isOn());
        EXPECT_FALSE(objectAt(tree, "/Hütten/Church")->isVisible());
        EXPECT_TRUE(itemAt(tree, "/Hütten/Hut")->isOn());
        EXPECT_EQ(itemAt(tree, "/Hütten")->state(), SHPListItem::NoChange);
        EXPECT_TRUE(tree.findItemByPath("/Hütten")->isExpanded());
        // Still two: the English entries take the place of the German ones and are not added
        // beside them.
        EXPECT_EQ(itemCount(tree, SHPListItem::ObjectType), 2);
        languages.setLanguage(LanguageManagement::DE);
        EXPECT_NE(itemAt(tree, "/Hütten/Hütte"), nullptr);
        tree.clear();
    }
    shp::SHPFieldMapping::instance().reset();
    Languages none(false);
    languages.setup(none);
}

} // namespace
