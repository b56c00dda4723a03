// The place search beside the layer tree: the name keys and what a typed
// text lists, the categories and their order, the highlighted runs (and a
// picture of them), the result rows following entries that leave or are
// renamed, the clicks on results acting on the tree, and the positions
// typed in degrees, decimal degrees and UTM (the UTM ones checked against
// gdaltransform).

#include "shapelib/SHPSearchWidget.h"

#define VELMAROK_TESTSUPPORT_WITHOUT_GLEW
#include "tests/GLTestSupport.h"

#include "config/INIFile.h"
#include "shapelib/SHPListView.h"
#include "tests/QtTestApplication.h"
#include "tests/config/IniScope.h"

#include <gtest/gtest.h>

#include <QFileInfo>
#include <QLineEdit>
#include <QProcess>
#include <QStandardItemModel>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>
#include <QTreeView>

#include <gdal_priv.h>
#include <ogrsf_frmts.h>

#include <cmath>
#include <map>
#include <string>
#include <vector>

namespace {

// What writePlaces turns into one point feature. The first two groups are written and further ones
// are ignored; without groups both group fields stay unset.
struct Place {
    std::string name;
    std::vector<std::string> groups;
    int categoryLevel = -1; // -1: no CAT_GR_L value
};

// A point shapefile with NAME, GROUP_L_0, GROUP_L_1 and CAT_GR_L.
std::string writePlaces(const QTemporaryDir& dir, const std::string& name, const std::vector<Place>& places)
{
    // Repeated registration does no harm, so every call of the helper may do it.
    GDALAllRegister();
    const std::string path = dir.filePath(QString::fromStdString(name)).toStdString();
    GDALDriver* driver = GetGDALDriverManager()->GetDriverByName("ESRI Shapefile");
    GDALDataset* data = driver->Create(path.c_str(), 0, 0, 0, GDT_Unknown, nullptr);
    // The function returns a string, and gtest's ASSERT macros work just in functions returning
    // void; hence EXPECT followed by a return of its own.
    EXPECT_NE(data, nullptr) << path;
    if (!data)
        return path;
    OGRSpatialReference utm;
    utm.importFromEPSG(32632);
    OGRLayer* layer = data->CreateLayer(
        QFileInfo(QString::fromStdString(path)).completeBaseName().toUtf8(), &utm, wkbPoint, nullptr);
    // The dBASE table of a shapefile limits field names to ten characters, which these names keep
    // to.
    for (const char* field : { "NAME", "GROUP_L_0", "GROUP_L_1" }) {
        OGRFieldDefn definition(field, OFTString);
        layer->CreateField(&definition);
    }
    OGRFieldDefn level("CAT_GR_L", OFTInteger);
    layer->CreateField(&level);
    // Every place is put 100 m east of the one before, so no two points coincide.
    double x = 600000.0;
    for (const Place& p : places) {
        OGRFeature* feature = OGRFeature::CreateFeature(layer->GetLayerDefn());
        feature->SetField("NAME", p.name.c_str());
        for (std::size_t i = 0; i < p.groups.size() && i < 2; ++i)
            feature->SetField(("GROUP_L_" + std::to_string(i)).c_str(), p.groups[i].c_str());
        // A level of -1 leaves the field unset, which is different from writing a level of 0.
        if (p.categoryLevel >= 0)
            feature->SetField("CAT_GR_L", p.categoryLevel);
        OGRPoint at(x, 5200000.0);
        x += 100.0;
        // SetGeometry stores a copy, so the local point may go out of scope; the feature itself is
        // freed at the end of each turn.
        feature->SetGeometry(&at);
        EXPECT_EQ(layer->CreateFeature(feature), OGRERR_NONE);
        OGRFeature::DestroyFeature(feature);
    }
    // Closing writes out what is still buffered. It has to happen before the path is returned,
    // since the caller opens the file straight away.
    GDALClose(data);
    // Names in UTF-8, as the file says.
    std::string cpg = path.substr(0, path.size() - 4) + ".cpg";
    if (FILE* f = std::fopen(cpg.c_str(), "w")) {
        std::fputs("UTF-8", f);
        std::fclose(f);
    }
    return path;
}

// Creates the QApplication from a base class, because bases are constructed before members and the
// fixture's widgets must not be made without an application.
struct WithApplication {
    WithApplication() { testsupport::qtApplication(); }
};

// Holds a tree and the search attached to it. Tests fill the tree from shapefiles written to a
// temporary directory, type a text and compare the result model as a flat list of strings.
class PlaceSearch : public testing::Test, private WithApplication {
protected:
    // Writes the places and loads them into the tree. All files of a test share one directory, so
    // a second call needs another file name.
    void open(const std::vector<Place>& places, const std::string& name = "places.shp")
    {
        ASSERT_NE(tree.openShapefileFile(writePlaces(dir, name, places), 0), nullptr);
    }
    // Types the text as the user does (textEdited).
    void type(const QString& text)
    {
        // setText does not emit textEdited, the signal sent for a user's edits, so it is emitted
        // by hand afterwards.
        search.textField()->setText(text);
        Q_EMIT search.textField()->textEdited(text);
    }
    // The rows: each header's text, then its rows' texts indented by two blanks.
    QStringList rows() const
    {
        QStringList out;
        QStandardItemModel* model = search.resultModel();
        for (int h = 0; h < model->rowCount(); ++h) {
            QStandardItem* header = model->item(h);
            out << header->text();
            for (int r = 0; r < header->rowCount(); ++r)
                out << QStringLiteral("  ") + header->child(r)->text();
        }
        return out;
    }
    // Finds the first result row with exactly this text. Without a match the index is invalid and
    // so is the rectangle got from it, which is why callers check the rectangle before using it.
    QModelIndex rowIndex(const QString& text) const
    {
        QStandardItemModel* model = search.resultModel();
        for (int h = 0; h < model->rowCount(); ++h)
            for (int r = 0; r < model->item(h)->rowCount(); ++r)
                if (model->item(h)->child(r)->text() == text)
                    return model->item(h)->child(r)->index();
        return QModelIndex();
    }

    // The order matters: the search is given a pointer to the tree, so it is declared after the
    // tree and destroyed before it.
    configtest::IniScope ini;
    QTemporaryDir dir;
    shp::SHPListView tree;
    shp::SHPSearchWidget search { &tree };
};

// The keys are the whole name in lower case and its single words, less those with which another
// key begins, sorted by bytes. Hotel Post would give hotel post, hotel and post; hotel is dropped
// because a search for it already finds hotel post. In the same way st is dropped for St.-Anton,
// and Post, Post keeps just the whole name.
TEST(PlaceSearchKeys, ANameGivesItselfAndItsWordsWithoutKeysThatBeginOthers)
{
    const struct {
        const char* name;
        std::vector<QByteArray> keys;
    } cases[] = {
        { "Hotel Post", { "hotel post", "post" } },
        { "St.-Anton", { "anton", "st.-anton" } },
        { "Stadl", { "stadl" } },
        { "", {} },
        { "Post, Post", { "post, post" } },
        { "Hütte am Grat", { "am", "grat", "hütte am grat" } },
    };
    for (const auto& c : cases)
        EXPECT_EQ(shp::SHPSearchIndex::indexKeys(QString::fromUtf8(c.name)), c.keys) << c.name;
}

TEST(PlaceSearchKeys, LookupFindsEveryKeyBeginningWithTheTextAndRemovalTakesTheEntryOut)
{
    shp::SHPSearchIndex index;
    QTreeWidgetItem a, b, c;
    index.insert(&a, QStringLiteral("Hotel Post"));
    index.insert(&b, QStringLiteral("Postamt"));
    index.insert(&c, QString::fromUtf8("Über Post"));
    // Results follow the order of the keys. The entries a and c are both filed under post and come
    // in the order of insertion; b follows with the longer key postamt.
    EXPECT_EQ(index.lookup("post"), (std::vector<QTreeWidgetItem*> { &a, &c, &b }));
    EXPECT_EQ(index.lookup("posta"), (std::vector<QTreeWidgetItem*> { &b }));
    EXPECT_EQ(index.lookup("x"), (std::vector<QTreeWidgetItem*> {}));
    // An empty text finds nothing, although every key begins with it.
    EXPECT_EQ(index.lookup(""), (std::vector<QTreeWidgetItem*> {}));
    // Bytes from 0x80 on sort before the ASCII ones.
    EXPECT_EQ(index.lookup(QString::fromUtf8("ü").toUtf8()), (std::vector<QTreeWidgetItem*> { &c }));
    // One child for each first byte in use: h from hotel post, p from post and postamt, and 0xC3,
    // the first UTF-8 byte of ü.
    ASSERT_EQ(index.root().children.size(), 3u);
    EXPECT_EQ(index.root().children.begin()->second->byte, char(0xC3));

    // Filing again under a new name leaves nothing under the old one.
    index.insert(&a, QStringLiteral("Gasthof"));
    EXPECT_EQ(index.lookup("post"), (std::vector<QTreeWidgetItem*> { &c, &b }));
    EXPECT_EQ(index.lookup("gast"), (std::vector<QTreeWidgetItem*> { &a }));
    // The return value tells whether the entry was filed, so removing it a second time gives
    // false.
    EXPECT_TRUE(index.remove(&c));
    EXPECT_FALSE(index.remove(&c));
    EXPECT_EQ(index.lookup("post"), (std::vector<QTreeWidgetItem*> { &b }));
    EXPECT_EQ(index.size(), 2u);
}

// Case and surrounding blanks do not count, and a match has to start at the beginning of the name
// or of a word. So otel finds nothing, while hotel p finds Hotel Post through the key for the
// whole name, which reaches across the blank.
TEST_F(PlaceSearch, ATypedTextListsTheNamesOrWordsBeginningWithIt)
{
    open({ { "Hotel Post", { "Hotels" } }, { "St.-Anton", { "Orte" } } });
    const struct {
        const char* typed;
        bool listsHotel;
    } cases[] = {
        { "post", true },
        { "otel", false },
        { "hotel p", true },
        { " HOTEL ", true },
        { "Hotel Post", true },
        { "hotel post x", false },
        { "t", false },
    };
    for (const auto& c : cases) {
        type(QString::fromUtf8(c.typed));
        EXPECT_EQ(rows().contains(QStringLiteral("  [Hotels] - Hotel Post")), c.listsHotel) << c.typed;
    }
    type(QStringLiteral("anton"));
    EXPECT_EQ(rows(), QStringList({ "Orte", "  [Orte] - St.-Anton" }));
    // Punctuation counts in the whole name, so st.- finds the entry even though no single word
    // contains it.
    type(QStringLiteral("st.-"));
    EXPECT_EQ(rows(), QStringList({ "Orte", "  [Orte] - St.-Anton" }));
    // Clearing the text empties the list.
    type(QString());
    EXPECT_EQ(search.resultModel()->rowCount(), 0);
}

TEST_F(PlaceSearch, HiddenObjectsShapefilesAndGroupsAreNeverListed)
{
    // Gives the shapefile an entry of its own in the tree. File, group and objects all have names
    // beginning with post, so a listed file or group would show up in the rows.
    ini.set("SHAPE_GROUP_BY_SHAPEFILES", "true");
    open({ { "Post A", { "Post Gruppe" } }, { "Post B", { "Post Gruppe" } } }, "postfile.shp");
    type(QStringLiteral("post"));
    EXPECT_EQ(rows(), QStringList({ "Post Gruppe", "  [Post Gruppe] - Post A", "  [Post Gruppe] - Post B" }));
    // Makes sure the file's entry exists; otherwise its absence from the results would prove
    // nothing.
    ASSERT_NE(tree.findItemByPath(QStringLiteral("/postfile")), nullptr);
    QTreeWidgetItem* b = tree.findItemByPath(QStringLiteral("/Post Gruppe/Post B"));
    ASSERT_NE(b, nullptr);
    b->setHidden(true);
    // Typing again runs the search anew, now with the entry hidden.
    type(QStringLiteral("post"));
    EXPECT_EQ(rows(), QStringList({ "Post Gruppe", "  [Post Gruppe] - Post A" }));
    // A hidden group hides what is below it.
    b->parent()->setHidden(true);
    type(QStringLiteral("post"));
    EXPECT_EQ(search.resultModel()->rowCount(), 0);
    // Of the names in this tree just the shapefile's own begins with this text, so any row would
    // have to come from it.
    type(QStringLiteral("postfile"));
    EXPECT_EQ(search.resultModel()->rowCount(), 0);
}

TEST_F(PlaceSearch, CategoriesComeInTheConfiguredOrderThenByTheirText)
{
    // Lifts and Hotels are configured and come first in this order. The others follow by their
    // text, and so the empty category of Anton stands before Bars, Huts and Sport.
    ini.set("SEARCH_TREE_ORDER_0", "Lifts");
    ini.set("SEARCH_TREE_ORDER_1", "Hotels");
    open({
        { "Alm Hut", { "Huts" } },
        { "Apres Bar", { "Bars" } },
        { "Alpen Hotel", { "Hotels" } },
        { "Alpha Lift", { "Lifts" } },
        { "Anton", {} },
        { "Arena", { "Hotels", "Sport" }, 1 },
        { "Abfahrt", { "Lifts", "Nord" } },
    });
    // All seven names begin with a, so everything is listed. Inside a category the rows are
    // ordered by their full text with the bracket: [Lifts] - Alpha Lift comes before [Nord] -
    // Abfahrt, although Abfahrt is the smaller name. The bracket names the group directly above
    // the object.
    type(QStringLiteral("a"));
    // Abfahrt's category is the top of its path, Arena's (category level 1)
    // the group it is in; Anton has none and no bracket.
    EXPECT_EQ(rows(),
        QStringList({ "Lifts", "  [Lifts] - Alpha Lift", "  [Nord] - Abfahrt", "Hotels", "  [Hotels] - Alpen Hotel", "",
            "  Anton", "Bars", "  [Bars] - Apres Bar", "Huts", "  [Huts] - Alm Hut", "Sport", "  [Sport] - Arena" }));
}

// A row's text is split into runs marked as matching or not, which together give the text again in
// its original case. Matches inside the leading bracket do not count. Overlapping matches merge:
// aa is found in aaab at 0 and at 1, which gives the single run aaa. An empty highlight leaves one
// plain run.
TEST_F(PlaceSearch, HighlightedRunsStartAfterTheCategory)
{
    using Runs = std::vector<std::pair<QString, bool>>;
    const struct {
        const char* text;
        const char* highlight;
        Runs runs;
    } cases[] = {
        { "[Village] - Stadl", "st", { { "[Village] - ", false }, { "St", true }, { "adl", false } } },
        { "[Stadl] - Hut", "st", { { "[Stadl] - Hut", false } } },
        { "[Post] - Hotel Post", "post", { { "[Post] - Hotel ", false }, { "Post", true } } },
        { "Stadl", "st", { { "St", true }, { "adl", false } } },
        { "aaab", "aa", { { "aaa", true }, { "b", false } } },
        { "Stadl", "", { { "Stadl", false } } },
    };
    for (const auto& c : cases)
        EXPECT_EQ(
            shp::QSearchResultItemDelegate::runs(QString::fromUtf8(c.text), QString::fromUtf8(c.highlight)), c.runs)
            << c.text;
}

TEST_F(PlaceSearch, TheDelegateDrawsMatchesInBlue)
{
    open({ { "Stadl", { "Village" } }, { "Hut", { "Stadl" } } });
    search.resize(300, 260);
    search.show();
    // Row rectangles and the grabbed picture need a window that is laid out and on the screen.
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&search));
    QTest::keyClicks(search.textField(), QStringLiteral("st"));
    // Hut is not listed although its group Stadl begins with the text, because groups are not
    // searched.
    EXPECT_EQ(rows(), QStringList({ "Village", "  [Village] - Stadl" }));
    QTreeView* view = search.resultView();
    // A selected row is painted in selection colours, which might be counted as blue text.
    view->clearSelection();
    QApplication::processEvents();
    const QImage picture = view->viewport()->grab().toImage();
    testsupport::savePicture(picture, QStringLiteral("PlaceSearch_highlight_st"));
    // Counts clearly blue pixels in a part of the picture. The limits leave room for smoothed
    // glyph edges, and the loops stop at the right and bottom edges of the picture.
    auto blueIn = [&](const QRect& rect) {
        int n = 0;
        for (int y = rect.top(); y <= rect.bottom() && y < picture.height(); ++y)
            for (int x = rect.left(); x <= rect.right() && x < picture.width(); ++x) {
                const QColor c = picture.pixelColor(x, y);
                n += c.blue() > 150 && c.red() < 100 && c.green() < 100;
            }
        return n;
    };
    const QRect stadl = view->visualRect(rowIndex(QStringLiteral("[Village] - Stadl")));
    ASSERT_TRUE(stadl.isValid());
    const QFontMetrics metrics(view->font());
    // Measured with the view's own font, so the place where the name starts fits whatever font the
    // system supplies.
    const int prefix = metrics.horizontalAdvance(QStringLiteral("[Village] - "));
    // Blue in "St" after the prefix, none in the prefix.
    EXPECT_GT(
        blueIn(QRect(stadl.left() + 3 + prefix, stadl.top(), metrics.horizontalAdvance("St"), stadl.height())), 5);
    EXPECT_EQ(blueIn(QRect(stadl.left(), stadl.top(), prefix, stadl.height())), 0);

    // The hut (in the group Stadl) is listed by its own name; with "st" to
    // highlight, its bracket shows no blue.
    QTest::keyClick(search.textField(), Qt::Key_A, Qt::ControlModifier);
    // Select-all comes first so that these keys replace the old text and are not added to it.
    QTest::keyClicks(search.textField(), QStringLiteral("hut"));
    // Set after the typing, so that the delegate highlights st although the field now holds hut.
    // Just the bracket of this row contains st, so any blue in the row would be a match drawn
    // there.
    search.resultDelegate()->setHighlightText(QStringLiteral("st"));
    view->viewport()->update();
    QApplication::processEvents();
    const QImage hut = view->viewport()->grab().toImage();
    testsupport::savePicture(hut, QStringLiteral("PlaceSearch_highlight_none_in_bracket"));
    const QRect hutRow = view->visualRect(rowIndex(QStringLiteral("[Stadl] - Hut")));
    ASSERT_TRUE(hutRow.isValid());
    int blue = 0;
    for (int y = hutRow.top(); y <= hutRow.bottom(); ++y)
        for (int x = hutRow.left(); x <= hutRow.right(); ++x) {
            const QColor c = hut.pixelColor(x, y);
            blue += c.blue() > 150 && c.red() < 100 && c.green() < 100;
        }
    EXPECT_EQ(blue, 0);
}

// The result rows follow the tree by themselves. An entry that is deleted or renamed loses its row
// at once, and a renamed one turns up again with the next search that fits its new name.
TEST_F(PlaceSearch, AResultNeverOutlivesItsEntryAndARenamedEntryIsFoundByItsNewName)
{
    open({ { "Post A", { "Post" } }, { "Post B", { "Post" } }, { "Post C", { "Post" } } });
    type(QStringLiteral("post"));
    ASSERT_EQ(rows().size(), 4);
    // Deleted directly, without any call to the search: its row goes at once.
    delete tree.findItemByPath(QStringLiteral("/Post/Post B"));
    // Compared before and again after the events are processed: the row must not wait for the
    // event loop to vanish, and nothing delayed may bring it back.
    EXPECT_EQ(rows(), QStringList({ "Post", "  [Post] - Post A", "  [Post] - Post C" }));
    QApplication::processEvents();
    EXPECT_EQ(rows(), QStringList({ "Post", "  [Post] - Post A", "  [Post] - Post C" }));

    QTreeWidgetItem* a = tree.findItemByPath(QStringLiteral("/Post/Post A"));
    ASSERT_NE(a, nullptr);
    a->setText(0, QStringLiteral("Gasthof"));
    // The renamed entry leaves the list although the typed text is unchanged, since Gasthof does
    // not begin with post.
    EXPECT_EQ(rows(), QStringList({ "Post", "  [Post] - Post C" }));
    type(QStringLiteral("gast"));
    EXPECT_EQ(rows(), QStringList({ "Post", "  [Post] - Gasthof" }));

    // A whole group taken out, then the tree cleared.
    type(QStringLiteral("post"));
    delete tree.findItemByPath(QStringLiteral("/Post"));
    // Deleting the group takes its children with it. The header may still be there at this point,
    // so both no header and one without rows are accepted.
    EXPECT_EQ(search.resultModel()->item(0) ? search.resultModel()->item(0)->rowCount() : 0, 0);
    EXPECT_EQ(search.index().size(), 0u);
    open({ { "Post D", { "Post" } } }, "more.shp");
    type(QStringLiteral("post"));
    EXPECT_EQ(rows(), QStringList({ "Post", "  [Post] - Post D" }));
    tree.clear();
    EXPECT_EQ(search.index().size(), 0u);
    // The index is empty directly after the clear; the model is checked for leftover headers once
    // pending events have run.
    QApplication::processEvents();
    EXPECT_EQ(search.resultModel()->rowCount(), 0);
}

TEST_F(PlaceSearch, RebuildFilesTheTreesObjectsAgainAndEmptiesTheText)
{
    open({ { "Post A", { "Post" } }, { "Bar", {} } });
    type(QStringLiteral("post"));
    search.rebuild();
    EXPECT_TRUE(search.textField()->text().isEmpty());
    EXPECT_EQ(search.resultModel()->rowCount(), 0);
    // The size counts entries, not keys: Post A alone is filed under more than one key, yet two
    // objects give 2.
    EXPECT_EQ(search.index().size(), 2u);
    // The explicit call is the only one counted; opening the file and typing did not add to it.
    EXPECT_EQ(search.rebuildCount(), 1);

    // An object entry made outside the tree's own files is filed as it comes.
    auto* extra = new shp::SHPObjectItem(&tree, QStringLiteral("Postbus"), nullptr);
    (void)extra;
    // The new entry was filed as soon as it was created with the tree as its parent, without
    // another rebuild. It has no group, so it is listed below under an empty header and without a
    // bracket.
    EXPECT_EQ(search.index().size(), 3u);
    type(QStringLiteral("postb"));
    EXPECT_EQ(rows(), QStringList({ "", "  Postbus" }));
}

TEST_F(PlaceSearch, ClicksOnResultsSelectInTheTreeAndADoubleClickRunsTheTreesAction)
{
    open({ { "Post A", { "Post" } }, { "Post B", { "Post" } }, { "Bar", { "Bars" } } });
    QTreeWidgetItem* a = tree.findItemByPath(QStringLiteral("/Post/Post A"));
    QTreeWidgetItem* bar = tree.findItemByPath(QStringLiteral("/Bars/Bar"));
    ASSERT_TRUE(a && bar);
    // Selected beforehand so that the click has something to clear.
    bar->setSelected(true);
    search.resize(300, 300);
    search.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&search));
    QTest::keyClicks(search.textField(), QStringLiteral("post"));
    QTreeView* view = search.resultView();
    const QRect row = view->visualRect(rowIndex(QStringLiteral("[Post] - Post A")));
    ASSERT_TRUE(row.isValid());

    QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, row.center());
    EXPECT_EQ(tree.currentItem(), a);
    EXPECT_EQ(tree.selectedItems(), QList<QTreeWidgetItem*>({ a })) << "a click clears the tree's selection first";
    // The group is opened too, since the selected entry could otherwise stay out of sight in a
    // collapsed branch.
    EXPECT_TRUE(a->parent()->isExpanded());

    // Selected once more, this time to show that the double click leaves it alone.
    bar->setSelected(true);
    std::vector<shp::SHPListItem*> actions;
    // Records the items for which the tree is asked to run its default action, so the test sees
    // which entry was passed on and how often.
    QObject::connect(&tree, &shp::SHPListView::execItemDefaultAction, &search,
        [&actions](shp::SHPListItem* item) { actions.push_back(item); });
    QTest::mouseDClick(view->viewport(), Qt::LeftButton, {}, row.center());
    ASSERT_EQ(actions.size(), 1u);
    EXPECT_EQ(actions.front(), a);
    EXPECT_TRUE(bar->isSelected()) << "a double click keeps the selection";

    // A right click selects the entry and opens the tree's menu there.
    std::vector<QPoint> menus;
    // Takes the place of the real menu and merely notes the position it is given.
    search.setMenuOpener([&menus](const QPoint& at) { menus.push_back(at); });
    const QRect other = view->visualRect(rowIndex(QStringLiteral("[Post] - Post B")));
    // With nothing selected, the selection found further down has to come from the right click.
    tree.clearSelection();
    // The signal carries a position in the viewport, while the opener is expected to get the same
    // point in global coordinates.
    Q_EMIT view->customContextMenuRequested(other.center());
    ASSERT_EQ(menus.size(), 1u);
    EXPECT_EQ(menus.front(), view->viewport()->mapToGlobal(other.center()));
    EXPECT_EQ(tree.currentItem(), tree.findItemByPath(QStringLiteral("/Post/Post B")));
    EXPECT_TRUE(tree.currentItem()->isSelected());
    // Headers do nothing.
    const QModelIndex header = search.resultModel()->item(0)->index();
    Q_EMIT view->customContextMenuRequested(view->visualRect(header).center());
    // Still the one call from before, so the header opened no menu.
    EXPECT_EQ(menus.size(), 1u);
}

// ---- typed positions ----

struct Expected {
    shp::SHPSearchWidget::Reading reading;
    double lat = 0.0;
    double lon = 0.0;
};

// Minutes and seconds are added as fractions: 48 + 8/60 + 3/3600 = 48.134167 and 11 + 33/60 +
// 42/3600 = 11.561667. The letter decides which value is the latitude, so either order works; S
// and W make the value negative, and O means east as E does. A decimal comma is read like a point,
// and words in front of the position are passed over.
TEST(PlaceSearchCoordinates, DegreesMinutesSecondsAndDecimalDegreesRead)
{
    testsupport::qtApplication();
    using R = shp::SHPSearchWidget::Reading;
    const struct {
        const char* text;
        Expected expected;
    } cases[] = {
        { "48° 8' 3'' N 11° 33' 42'' O", { R::Position, 48.134167, 11.561667 } },
        { "48° 8' 3\" N 11° 33' 42\" O", { R::Position, 48.134167, 11.561667 } },
        { "48°8'3''N11°33'42''O", { R::Position, 48.134167, 11.561667 } },
        { "48°8'3\"N 11°33'42\"E", { R::Position, 48.134167, 11.561667 } },
        { "48° 8' 3'' N 11° 33' 42'' W", { R::Position, 48.134167, -11.561667 } },
        { "11° 33' 42'' O 48° 8' 3'' N", { R::Position, 48.134167, 11.561667 } },
        { "48° 8' 3'' S 11° 33' 42'' O", { R::Position, -48.134167, 11.561667 } },
        { "47° N 11° E", { R::Position, 47.0, 11.0 } },
        { "48.1344° N 11.5618° O", { R::Position, 48.1344, 11.5618 } },
        { "48,1344° N, 11,5618° O", { R::Position, 48.1344, 11.5618 } },
        { "11,5618° O 48,1344° N", { R::Position, 48.1344, 11.5618 } },
        { "Ort bei 48.1344° N 11.5618° O", { R::Position, 48.1344, 11.5618 } },
        { "München", { R::None } },
        { "", { R::None } },
        { "Hotel Post", { R::None } },
    };
    for (const auto& c : cases) {
        // None of the cases expects this value, so a position that was never written cannot pass.
        GeodCoordd at(-1, -1);
        const R reading = shp::SHPSearchWidget::readCoordinates(QString::fromUtf8(c.text), at);
        EXPECT_EQ(reading, c.expected.reading) << c.text;
        // Coordinates are compared just when both readings are Position, so a wrong reading is
        // reported once and not again through meaningless numbers.
        if (reading == R::Position && c.expected.reading == R::Position) {
            // The expected values are rounded to six decimals, hence this tolerance.
            EXPECT_NEAR(at.lat, c.expected.lat, 1e-6) << c.text;
            EXPECT_NEAR(at.lon, c.expected.lon, 1e-6) << c.text;
        }
    }
}

TEST(PlaceSearchCoordinates, BadPositionsAreInvalid)
{
    testsupport::qtApplication();
    using R = shp::SHPSearchWidget::Reading;
    const char* cases[] = {
        "48° 60' N 11° E",
        "48° 8' 60'' N 11° E",
        "91° N 11° E",
        "48° N 181° E",
        "91° N",
        "95.5° N 11.5° E",
        "48° N 11° N",
        "32I 690594 5334411",
        "32O 690594 5334411",
        "-32U 690594 5334411",
        "0 690594 5334411",
        "0U 690594 5334411",
        "61 690594 5334411",
        "4a° 8' 3'' N 11° 33' 42'' O",
        "48° 8' 3'' N 1x° 33' 42'' O",
        "99999999999° N 11° E",
    };
    for (const char* text : cases) {
        GeodCoordd at(-1, -1);
        EXPECT_EQ(shp::SHPSearchWidget::readCoordinates(QString::fromUtf8(text), at), R::Invalid) << text;
        // A refused text must leave the caller's coordinate as it was.
        EXPECT_EQ(at, GeodCoordd(-1, -1)) << text;
    }
}

// Longitude and latitude of a UTM point as gdaltransform gives them.
bool gdaltransform(int zone, bool south, double easting, double northing, double& lon, double& lat)
{
    QProcess process;
    // For zone 32 in the south this gives +proj=utm +zone=32 +south +datum=WGS84.
    const QString utm = QStringLiteral("+proj=utm +zone=%1 %2+datum=WGS84").arg(zone).arg(south ? "+south " : "");
    process.start(QStringLiteral("gdaltransform"), { "-s_srs", utm, "-t_srs", "+proj=longlat +datum=WGS84" });
    if (!process.waitForStarted(30000))
        return false;
    // Fixed notation is needed here: the default format keeps six significant digits and would
    // turn 5334411 into 5.33441e+06.
    process.write(QByteArray::number(easting, 'f', 3) + ' ' + QByteArray::number(northing, 'f', 3) + '\n');
    // The end of the input tells gdaltransform that no more points follow, so that it can finish.
    process.closeWriteChannel();
    if (!process.waitForFinished(60000))
        return false;
    // The output line holds longitude, latitude and a height; fewer than two parts count as a
    // failure.
    const QStringList out = QString::fromUtf8(process.readAllStandardOutput()).split(' ', Qt::SkipEmptyParts);
    if (out.size() < 2)
        return false;
    lon = out[0].toDouble();
    lat = out[1].toDouble();
    return true;
}

TEST(PlaceSearchCoordinates, UtmWritingsAgreeWithGdaltransform)
{
    testsupport::qtApplication();
    if (QStandardPaths::findExecutable(QStringLiteral("gdaltransform")).isEmpty())
        GTEST_SKIP() << "gdaltransform is not installed: the UTM positions are not checked against it";
    // The hemisphere comes from the band letter or the sign: U lies in the north, C in the south,
    // and -32 means zone 32 south. A comma can separate the parts or mark decimals, as in 690594,5
    // for 690594.5. Three bare numbers are read as zone, easting and northing.
    const struct {
        const char* text;
        int zone;
        bool south;
        double easting, northing;
    } cases[] = {
        { "Zone 32, 690594 m E, 5334411 m N", 32, false, 690594, 5334411 },
        { "32U 690594 5334411", 32, false, 690594, 5334411 },
        { "UTM32: 690594 m 5334411 m", 32, false, 690594, 5334411 },
        { "32U 690594,5 5334411,25", 32, false, 690594.5, 5334411.25 },
        { "-32 690594 5334411", 32, true, 690594, 5334411 },
        { "32C 690594 5334411", 32, true, 690594, 5334411 },
        { "47 12 30", 47, false, 12, 30 },
    };
    for (const auto& c : cases) {
        double lon = 0, lat = 0;
        ASSERT_TRUE(gdaltransform(c.zone, c.south, c.easting, c.northing, lon, lat)) << c.text;
        GeodCoordd at;
        ASSERT_EQ(shp::SHPSearchWidget::readCoordinates(QString::fromUtf8(c.text), at),
            shp::SHPSearchWidget::Reading::Position)
            << c.text;
        // 1e-7 degrees of latitude is about a centimetre on the ground.
        EXPECT_NEAR(at.lat, lat, 1e-7) << c.text;
        EXPECT_NEAR(at.lon, lon, 1e-7) << c.text;
    }
    // A rough check against fixed values, which does not depend on gdaltransform's output or on
    // the order in which it is read.
    GeodCoordd munich;
    shp::SHPSearchWidget::readCoordinates(QStringLiteral("32U 690594 5334411"), munich);
    EXPECT_NEAR(munich.lat, 48.13, 0.01);
    EXPECT_NEAR(munich.lon, 11.56, 0.01);
}

TEST_F(PlaceSearch, EnterFliesToAPositionAndShowsTheMessageForABadOneKeepingTheText)
{
    std::vector<std::pair<QString, QString>> messages;
    // Bad positions are noted here instead of being shown in a message box. The function is set
    // for the whole class, not for this one widget.
    shp::SHPSearchWidget::setMessageFunction(
        [&messages](QWidget*, const QString& title, const QString& text) { messages.emplace_back(title, text); });
    std::vector<GeodCoordd> flights;
    QObject::connect(
        &tree, &shp::SHPListView::flyToCoordinates, &search, [&flights](GeodCoordd at) { flights.push_back(at); });
    search.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&search));
    QLineEdit* edit = search.textField();
    edit->setFocus();
    const struct {
        const char* text;
        bool flies;
        bool message;
    } cases[] = {
        { "48.1344° N 11.5618° O", true, false },
        { "91° N", false, true },
        { "32I 690594 5334411", false, true },
        { "Almsee", false, false },
    };
    for (const auto& c : cases) {
        edit->clear();
        messages.clear();
        flights.clear();
        QTest::keyClicks(edit, QString::fromUtf8(c.text));
        // Return is what triggers the reading; typing alone is not expected to fly or to report
        // anything.
        QTest::keyClick(edit, Qt::Key_Return);
        EXPECT_EQ(flights.size(), c.flies ? 1u : 0u) << c.text;
        ASSERT_EQ(messages.size(), c.message ? 1u : 0u) << c.text;
        if (c.message) {
            EXPECT_EQ(messages.front().first, QString::fromUtf8("Ungültige Koordinate"));
            EXPECT_EQ(
                messages.front().second, QString::fromUtf8("Die von Ihnen eingegebene Koordinate ist nicht gültig."));
        }
        EXPECT_EQ(edit->text(), QString::fromUtf8(c.text)) << "the text stays for correcting";
    }
    flights.clear();
    edit->clear();
    QTest::keyClicks(edit, QStringLiteral("48.1344° N 11.5618° O"));
    // The Enter key of the number pad is a key code of its own and has to act like Return.
    QTest::keyClick(edit, Qt::Key_Enter);
    ASSERT_EQ(flights.size(), 1u);
    const GeodCoordd at = flights.front();
    EXPECT_NEAR(at.lat, 48.1344, 1e-9);
    EXPECT_NEAR(at.lon, 11.5618, 1e-9);
    // The function set above refers to the local message list and is kept beyond this test, so it
    // is taken out before the list goes out of scope.
    shp::SHPSearchWidget::setMessageFunction(nullptr);
}

} // namespace
