// The layer tree's item icons, its own check boxes, the context menus of
// the selection (driven by mouse clicks and a right click), dragging item
// paths, the item mapping, the editing entries with their dialogs (typed
// into) and saving a changed shapefile: checked with ogrinfo, and with the
// file on disk left whole whatever fails.

#include "shapelib/SHPListView.h"

#include "config/INIFile.h"
#include "shapelib/ContextMenuCreator.h"
#include "shapelib/SHPColor.h"
#include "shapelib/SHPItemIconCache.h"
#include "shapelib/SHPListItemActions.h"
#include "shapelib/SHPListItemMapping.h"
#include "shapelib/SHPObject.h"
#include "shapelib/SHPObjectDataPort.h"
#include "shapelib/SHPObjectGeometryPort.h"
#include "shapelib/SHPShapefile.h"
#include "shapelib/SHPShapefileOperations.h"
#include "tests/CapturedLog.h"
#include "tests/GLTestSupport.h"
#include "tests/QtTestApplication.h"

#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QColorDialog>
#include <QContextMenuEvent>
#include <QDialogButtonBox>
#include <QDir>
#include <QDoubleSpinBox>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QInputDialog>
#include <QLabel>
#include <QMenu>
#include <QMessageBox>
#include <QMimeData>
#include <QProcess>
#include <QPushButton>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QTreeWidgetItemIterator>

#include <gdal_priv.h>
#include <ogrsf_frmts.h>

#include <csignal>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include <sys/resource.h>
#include <unistd.h>

namespace layertreeediting {
namespace {

using shp::SHPListItem;

// Drives the layer tree with simulated clicks, key strokes, drag events and scripted dialogs, then
// checks the tree items, their objects and the files on disk. A typical test writes a small line
// shapefile into a temporary folder, opens it in a new tree, finds items by their path and acts on
// them through a menu or the editing interface. Settings, the dialog runner and the rename hook
// are process-wide, so the fixture and this class take them back when a test ends. Item pointers
// do not outlive a rebuild of the tree, so the tests look an item up again by path after grouping,
// editing or saving. Saved results are read back by ogrinfo in a process of its own or by a second
// tree, which shows that they reached the disk.
class IniScope {
public:
    // Erases the keys and does not bring back earlier values, so a test must not count on a
    // setting that another one made.
    ~IniScope()
    {
        for (const std::string& key : m_keys)
            INIFile::instance().erase(key);
    }
    void set(const std::string& key, const std::string& value)
    {
        INIFile::instance().setString(key, value);
        m_keys.push_back(key);
    }
    // A list, written as KEY_0, KEY_1, ... (and for the current language).
    void list(const std::string& key, const std::vector<std::string>& values)
    {
        const std::string code = INIFile::languageCode();
        // With the language code "de", the list KEY of one value "v" gives KEY_0 = v and KEY_de_0
        // = v. Both forms are written so that the test's list is found whether the reader looks
        // for the plain or the language form.
        for (std::size_t i = 0; i < values.size(); ++i) {
            set(key + "_" + std::to_string(i), values[i]);
            // Without a language code the second key would come out as KEY__0, so it is left out.
            if (!code.empty())
                set(key + "_" + code + "_" + std::to_string(i), values[i]);
        }
    }

private:
    // A key set twice stands here twice; the destructor then simply erases it again.
    std::vector<std::string> m_keys;
};

// Input for one line object of writeLines, which turns it into a feature of the shapefile.
struct Feature {
    std::string name;
    // The path of groups from the outside in. The first two go to GROUP_L_0 and GROUP_L_1 and
    // further ones are dropped; with one group only, GROUP_L_1 stays unset and the object sits
    // directly below that group.
    std::vector<std::string> groups;
    // Further fields by name, given as text also for the numeric ones: OGR converts "1200.5" when
    // it is set on the real field HEIGHT. A name used here must be one of the fields that
    // writeLines creates.
    std::map<std::string, std::string> more;
};

// A line shapefile with NAME, the group fields, LINE_WIDTH, ITEM_ICON,
// HEIGHT (2 decimals), KIND, COLOR, ID, X and Y; multi-lines when asked.
void writeLines(const std::string& path, const std::vector<Feature>& features, bool multi = false)
{
    // The drivers must be registered before one can be looked up by name; calling this again for
    // each file does no harm.
    GDALAllRegister();
    GDALDriver* driver = GetGDALDriverManager()->GetDriverByName("ESRI Shapefile");
    // Zero size, zero bands and no data type ask GDAL for a pure vector dataset.
    GDALDataset* data = driver->Create(path.c_str(), 0, 0, 0, GDT_Unknown, nullptr);
    // A fatal assertion leaves only this function, which is why it returns nothing. The caller
    // goes on with the path of a file that is not there, and the test is marked as failed.
    ASSERT_NE(data, nullptr) << path;
    OGRSpatialReference utm;
    // UTM zone 32 north, so the coordinates below are metres east and north.
    utm.importFromEPSG(32632);
    OGRLayer* layer = data->CreateLayer(QFileInfo(QString::fromStdString(path)).completeBaseName().toUtf8(), &utm,
        multi ? wkbMultiLineString : wkbLineString, nullptr);
    // The order of creation matters: the grouping test expects the offered fields as KIND, COLOR,
    // LINE_WIDTH, HEIGHT, which is the order in which they are made here and below.
    for (const char* name : { "NAME", "GROUP_L_0", "GROUP_L_1", "ITEM_ICON", "KIND", "COLOR", "ID", "X", "Y" }) {
        OGRFieldDefn definition(name, OFTString);
        layer->CreateField(&definition);
    }
    OGRFieldDefn width("LINE_WIDTH", OFTReal);
    layer->CreateField(&width);
    OGRFieldDefn height("HEIGHT", OFTReal);
    height.SetWidth(12);
    // The two decimals come back in the threshold dialog, whose number field must offer just as
    // many.
    height.SetPrecision(2);
    layer->CreateField(&height);
    // Each line starts 100 m east of the one before and is 50 m wide, so they do not overlap: the
    // first runs from 600000 to 600050, the second from 600100 to 600150.
    double x = 600000.0;
    for (const Feature& f : features) {
        OGRFeature* feature = OGRFeature::CreateFeature(layer->GetLayerDefn());
        feature->SetField("NAME", f.name.c_str());
        // The common starting width. Tests that widen some lines recognise the untouched ones by
        // the 2 that is still in the file.
        feature->SetField("LINE_WIDTH", 2.0);
        for (std::size_t i = 0; i < f.groups.size() && i < 2; ++i)
            feature->SetField(("GROUP_L_" + std::to_string(i)).c_str(), f.groups[i].c_str());
        // Set last, so an entry here wins over the name, the width or a group set above.
        for (const auto& [field, value] : f.more)
            feature->SetField(field.c_str(), value.c_str());
        OGRLineString line;
        line.addPoint(x, 5200000.0);
        line.addPoint(x + 50.0, 5200080.0);
        x += 100.0;
        if (multi) {
            OGRMultiLineString lines;
            lines.addGeometry(&line);
            feature->SetGeometry(&lines);
        } else {
            // SetGeometry stores a copy, so the line on the stack may go at the end of the round.
            // The same holds for the multi-line above.
            feature->SetGeometry(&line);
        }
        EXPECT_EQ(layer->CreateFeature(feature), OGRERR_NONE);
        // CreateFeature writes the feature but does not take it over, so it is freed here.
        OGRFeature::DestroyFeature(feature);
    }
    // Closing writes out what is still buffered. Only after this can a tree or ogrinfo read the
    // complete file.
    GDALClose(data);
}

// Asks GDAL's command line tool, which knows nothing of the state in this process and sees just
// what is on disk.
QString ogrinfo(const QString& path)
{
    QProcess tool;
    tool.start(QStringLiteral("ogrinfo"), { "-ro", "-al", path });
    // This also returns false when the tool cannot be started. The empty text then makes the
    // checks for expected content fail.
    if (!tool.waitForFinished(60000))
        return QString();
    return QString::fromUtf8(tool.readAllStandardOutput());
}

// The bytes of the main parts of a shapefile by extension, for comparing before and after a save.
// A part that cannot be opened has no entry, so a part that vanished makes the maps differ just as
// a changed one does.
std::map<QString, QByteArray> filesOf(const QString& shp)
{
    std::map<QString, QByteArray> files;
    // Cuts off the four characters of ".shp"; the path must end in it.
    const QString base = shp.left(shp.size() - 4);
    for (const char* extension : { ".shp", ".shx", ".dbf", ".prj" }) {
        QFile file(base + extension);
        if (file.open(QIODevice::ReadOnly))
            files[extension] = file.readAll();
    }
    return files;
}

QImage picture(int width, int height, QColor colour)
{
    QImage image(width, height, QImage::Format_ARGB32);
    image.fill(colour);
    return image;
}

// Runs the check on the event loop until it returns true; the timer goes
// with the returned handle.
std::unique_ptr<QTimer> whenReady(std::function<bool()> check)
{
    auto timer = std::make_unique<QTimer>();
    QTimer* raw = timer.get();
    // The lambda may hold the plain pointer because the connection belongs to the timer and ends
    // with it. Holding the unique_ptr's ownership here instead would make the timer keep itself
    // alive.
    QObject::connect(raw, &QTimer::timeout, [raw, check]() {
        if (check())
            raw->stop();
    });
    // The check runs every 20 ms from whichever event loop is active, so it also gets its turn
    // inside the loop of an open menu.
    raw->start(20);
    return timer;
}

// A base class is constructed before the members and before the test body, so the application
// exists by the time a test makes its first widget.
struct WithApplication {
    WithApplication() { testsupport::qtApplication(); }
};

class LayerTreeEditing : public testing::Test, private WithApplication {
protected:
    // Runs after a failed assertion too. The runner and the hook are global and may hold pointers
    // to locals of the test that has ended, so they must not reach the next test.
    ~LayerTreeEditing() override
    {
        shp::SHPListView::setDialogRunner(nullptr);
        shp::setFileRenameHook(nullptr);
    }
    // A test that calls this twice plays a restart of the program: the second tree has none of the
    // first one's items and gets its objects from the files.
    std::unique_ptr<shp::SHPListView> makeTree()
    {
        auto tree = std::make_unique<shp::SHPListView>();
        tree->resize(400, 500);
        return tree;
    }
    QString writeFile(const char* name, const std::vector<Feature>& features, bool multi = false)
    {
        const QString path = dir.filePath(QString::fromLatin1(name));
        writeLines(path.toStdString(), features, multi);
        return path;
    }
    // Null when nothing has that path, so comparing with null is how the tests show that an entry
    // is gone. The path starts with a slash and joins the names from the top level down, as in
    // "/A/B/Panoramaweg".
    SHPListItem* item(const shp::SHPListView& tree, const char* path)
    {
        return dynamic_cast<SHPListItem*>(tree.findItemByPath(QString::fromUtf8(path)));
    }
    void show(shp::SHPListView& tree)
    {
        // Children of a collapsed item have no rectangle on screen and could not be clicked.
        tree.expandAll();
        tree.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&tree));
    }
    QPoint at(shp::SHPListView& tree, QTreeWidgetItem* it)
    {
        // Scrolling comes first because the rectangle is in viewport coordinates and moves with
        // the scroll position. For the same reason the point is worked out anew for each click and
        // not kept.
        tree.scrollToItem(it);
        return tree.visualItemRect(it).center();
    }
    // A right click on the item as the user makes it; the entries of the
    // menu that opens are noted and the one with the text is clicked.
    QStringList rightClick(shp::SHPListView& tree, QTreeWidgetItem* it, const QString& choice, bool* opened = nullptr,
        QString* menuName = nullptr)
    {
        QStringList entries;
        auto seen = std::make_shared<bool>(false);
        // The timer has to run before the menu is opened: a menu with an event loop of its own
        // does not return to this function until it is closed, and only the timer can close it.
        const std::unique_ptr<QTimer> answer = whenReady([&entries, choice, seen, menuName]() {
            auto* popup = qobject_cast<QMenu*>(QApplication::activePopupWidget());
            if (!popup)
                return false;
            *seen = true;
            if (menuName)
                *menuName = popup->property("itemKind").toString();
            QAction* chosen = nullptr;
            for (QAction* action : popup->actions()) {
                // The entries are noted before anything is clicked, since the popup may be gone
                // afterwards. A separator is noted as "-", and the default action gets "
                // (default)" after its text.
                entries << (action->isSeparator() ? QStringLiteral("-") : action->text());
                if (action == popup->defaultAction())
                    entries.back() += QStringLiteral(" (default)");
                if (action->text() == choice)
                    chosen = action;
            }
            if (chosen)
                QTest::mouseClick(popup, Qt::LeftButton, {}, popup->actionGeometry(chosen).center());
            else
                popup->close();
            // Ends the polling, so that one right click handles a single popup.
            return true;
        });
        const QPoint position = at(tree, it);
        // Press and release come first, as from a real mouse, so the tree can update its selection
        // before the menu is asked for. The context menu event follows as an event of its own.
        QTest::mousePress(tree.viewport(), Qt::RightButton, {}, position);
        QTest::mouseRelease(tree.viewport(), Qt::RightButton, {}, position);
        QContextMenuEvent event(QContextMenuEvent::Mouse, position, tree.viewport()->mapToGlobal(position));
        QApplication::sendEvent(tree.viewport(), &event);
        // Leaves time for at least one tick of the 20 ms timer when the menu did not block above.
        // If no popup shows up in this time, the flag stays false and the list of entries stays
        // empty.
        QTest::qWait(50);
        if (opened)
            *opened = *seen;
        // The timer ends with this function, so its check cannot touch the local list later on.
        return entries;
    }
    // Every dialog is answered by typing the text into its number field
    // (or choosing it in its list) and pressing OK; null text: Cancel.
    void typeIntoDialogs(const QString& text, QStringList* labels = nullptr)
    {
        // The runner keeps a copy of the text but only a pointer to the label list. The list must
        // live for as long as dialogs may open.
        shp::SHPListView::setDialogRunner([text, labels](QDialog& dialog) {
            dialog.show();
            auto* asking = qobject_cast<QInputDialog*>(&dialog);
            if (labels && asking)
                *labels << asking->labelText();
            // Message boxes, such as the notice of a failed save, are noted by their text and
            // acknowledged without a click, whatever the answer text is.
            if (auto* box = qobject_cast<QMessageBox*>(&dialog)) {
                if (labels)
                    *labels << box->text();
                return int(QDialog::Accepted);
            }
            auto* buttons = dialog.findChild<QDialogButtonBox*>();
            // A null text is not the same as an empty one here: QString() cancels, while an empty
            // string is entered and confirmed.
            if (text.isNull()) {
                QTest::mouseClick(buttons->button(QDialogButtonBox::Cancel), Qt::LeftButton);
                return dialog.result();
            }
            // The visible number field is tried first because a QInputDialog asking for a number
            // would also match the second branch.
            if (auto* spin = dialog.findChild<QDoubleSpinBox*>(); spin && spin->isVisible()) {
                spin->selectAll();
                QTest::keyClick(spin, Qt::Key_A, Qt::ControlModifier);
                QTest::keyClick(spin, Qt::Key_Delete);
                // The text goes in key by key, so the field's own limits apply as they do for a
                // user, who cannot enter what the field refuses. The old content was deleted
                // first, or the digits would be added to it.
                QTest::keyClicks(spin, text);
            } else if (auto* input = qobject_cast<QInputDialog*>(&dialog)) {
                input->setTextValue(text);
            }
            QTest::mouseClick(buttons->button(QDialogButtonBox::Ok), Qt::LeftButton);
            return dialog.result();
        });
    }

    // The folder and its files are deleted when the fixture goes. The trees are locals of the test
    // bodies and are gone by then.
    QTemporaryDir dir;
    IniScope ini;
};

// The paths are /A/B/Panoramaweg, /A/C/Gratweg and /D/Seeweg. Two tours below A and one below D
// show whether a change to group A stays inside it, and the heights lie on both sides of the
// threshold 1000 used below.
const std::vector<Feature> kTours {
    { "Panoramaweg", { "A", "B" }, { { "KIND", "Wanderung" }, { "HEIGHT", "1200.5" } } },
    { "Gratweg", { "A", "C" }, { { "KIND", "Klettersteig" }, { "HEIGHT", "2400" } } },
    { "Seeweg", { "D" }, { { "KIND", "Wanderung" }, { "HEIGHT", "900" } } },
};

// ---- icons ----

TEST_F(LayerTreeEditing, IconsLoadPairwiseScaleToTheirHeightAndWarnAboutSurplusNames)
{
    const QString wide = dir.filePath("wide.png");
    ASSERT_TRUE(picture(40, 32, Qt::red).save(wide));
    // Three names but two files: the pairs at index 0 and 1 count, and the name at index 2 has to
    // be ignored with a warning.
    ini.list("SHAPE_ITEM_ICON_NAME", { "PATH", "GROUP", "POINT" });
    ini.list("SHAPE_ITEM_ICON_FILE", { wide.toStdString(), wide.toStdString() });
    // The picture is 40 x 32. Height 16 halves it to 20 x 16 with its proportions kept, while 0
    // means no scaling and leaves 40 x 32.
    ini.list("SHAPE_ITEM_ICON_HEIGHT", { "16", "0" });
    testsupport::CapturedLog log(100);
    shp::SHPItemIconCache icons;
    icons.loadFromIni();
    const std::string text = log.take();
    EXPECT_EQ(icons.size(), 2u);
    // Compared letter for letter, including the places where the message has no space.
    EXPECT_NE(text.find("Found 3SHAPE_ITEM_ICON_NAME entries and 2 SHAPE_ITEM_ICON_FILE entries.I will ignore the "
                        "entries from index: 2"),
        std::string::npos)
        << text;
    EXPECT_EQ(icons.icon("PATH").size(), QSize(20, 16));
    EXPECT_EQ(icons.icon("GROUP").size(), QSize(40, 32));
    EXPECT_TRUE(icons.icon("POINT").isNull());
    // The same name again replaces the picture in place.
    icons.addIcon("PATH", wide.toStdString(), true, 8);
    EXPECT_EQ(icons.size(), 2u);
    // Height 8 is a quarter of 32, so the width becomes 10.
    EXPECT_EQ(icons.icon("PATH").size(), QSize(10, 8));
}

TEST_F(LayerTreeEditing, AGroupInheritsItsParentsIconOnlyWithTheSwitchAndALineFallsBackToPath)
{
    const QString red = dir.filePath("red.png");
    const QString blue = dir.filePath("blue.png");
    ASSERT_TRUE(picture(16, 16, Qt::red).save(red));
    ASSERT_TRUE(picture(16, 16, Qt::blue).save(blue));
    ini.list("SHAPE_ITEM_ICON_NAME", { "/A", "PATH" });
    ini.list("SHAPE_ITEM_ICON_FILE", { red.toStdString(), blue.toStdString() });
    // No icon is configured under the name UNKNOWN, so the line has to take the one for PATH. Only
    // "/A" has a picture of its own; "/A/B" can get one only from its parent.
    const QString file = writeFile("tours.shp",
        { { "Panoramaweg", { "A", "B" }, { { "ITEM_ICON", "UNKNOWN" } } } }, true);
    for (const bool inherit : { false, true }) {
        // The switch is set before the tree is made and its icons are loaded, and each round has a
        // new tree, so nothing of the other setting remains.
        ini.set("SHAPE_ITEM_ICON_INHITERANCE", inherit ? "1" : "0");
        auto tree = makeTree();
        tree->loadItemIcons();
        ASSERT_NE(tree->openShapefileFile(file.toStdString()), nullptr);
        const QPixmap a = item(*tree, "/A")->data(0, Qt::DecorationRole).value<QPixmap>();
        const QPixmap b = item(*tree, "/A/B")->data(0, Qt::DecorationRole).value<QPixmap>();
        const QPixmap line = item(*tree, "/A/B/Panoramaweg")->data(0, Qt::DecorationRole).value<QPixmap>();
        EXPECT_EQ(a.toImage().pixelColor(5, 5), QColor(Qt::red));
        // Without inheritance the subgroup has no picture at all, and there is no pixel to look
        // at. That is why the colour is compared only in the other round.
        EXPECT_EQ(b.isNull(), !inherit) << inherit;
        if (inherit) {
            EXPECT_EQ(b.toImage().pixelColor(5, 5), QColor(Qt::red));
        }
        EXPECT_EQ(line.toImage().pixelColor(5, 5), QColor(Qt::blue));
    }
}

// ---- check boxes ----

TEST_F(LayerTreeEditing, TheOwnCheckBoxesShowOnPartlyInTheDottedColourAndOff)
{
    ini.set("SHAPE_LIST_VIEW_SPECIAL_STYLE", "1");
    ini.set("SHAPE_LIST_VIEW_SPECIAL_STYLE_BUTTON_COLOR", "0xff000080");
    auto tree = makeTree();
    ASSERT_NE(tree->openShapefileFile(writeFile("tours.shp", kTours).toStdString()), nullptr);
    // D is switched off, and below A one tour is on and one is off, which puts A in the state
    // between. This gives one row for each of the three looks.
    item(*tree, "/D")->setOn(false);
    item(*tree, "/A/B/Panoramaweg")->setOn(true);
    item(*tree, "/A/C/Gratweg")->setOn(false);
    ASSERT_EQ(item(*tree, "/A")->state(), SHPListItem::NoChange);
    // A highlighted row would change the background and the text colour, and the pixel counts
    // below depend on both.
    tree->clearSelection();
    tree->setCurrentItem(nullptr);
    show(*tree);
    const QImage shot = tree->viewport()->grab().toImage().convertToFormat(QImage::Format_RGB32);
    testsupport::savePicture(shot, "LayerTreeEditing_check_boxes");
    // The box of each row: the pixels left of the text that differ from the base.
    auto rowPixels = [&](const char* path) {
        const QRect row = tree->visualItemRect(item(*tree, path));
        std::map<QRgb, int> colours;
        // Only the first 16 pixels of the row are counted, cut off at the picture's edge. The mask
        // drops the top byte, which carries no colour in this format.
        for (int y = row.top(); y <= row.bottom(); ++y)
            for (int x = row.left(); x < std::min(row.left() + 16, shot.width()); ++x)
                ++colours[shot.pixel(x, y) & 0xffffff];
        return colours;
    };
    // The alpha 0x80 is 128 of 255. Over a white base red stays 255, and green and blue become 255
    // * 127 / 255 = 127.
    const QRgb halfRed = qRgb(255, 127, 127) & 0xffffff;
    // Blending may round either way, so each channel may be off by 2.
    auto near = [](QRgb a, QRgb b) {
        return std::abs(qRed(a) - qRed(b)) <= 2 && std::abs(qGreen(a) - qGreen(b)) <= 2 && std::abs(qBlue(a) - qBlue(b)) <= 2;
    };
    auto count = [&](const std::map<QRgb, int>& colours, QRgb colour) {
        int n = 0;
        for (const auto& [c, k] : colours)
            n += near(c, colour) ? k : 0;
        return n;
    };
    const auto partly = rowPixels("/A");
    const auto on = rowPixels("/A/B");
    const auto off = rowPixels("/D");
    // Partly: a dotted half-transparent red square (every other pixel of 4x4..5x5).
    EXPECT_GE(count(partly, halfRed), 6);
    // Every other pixel of a 4 x 4 square is 8 and of a 5 x 5 square at most 13. The bounds 6 and
    // 16 leave a little room around that and still rule out a filled 5 x 5 square.
    EXPECT_LE(count(partly, halfRed), 16);
    // On: a tick of 21 text-coloured pixels inside the box; off: only the box.
    const QRgb text = tree->palette().color(QPalette::Text).rgb() & 0xffffff;
    EXPECT_EQ(count(on, halfRed), 0);
    EXPECT_EQ(count(off, halfRed), 0);
    // The box itself may contain pixels of the text colour. Both rows have the same box, so the
    // difference leaves the tick alone.
    EXPECT_EQ(count(on, text) - count(off, text), 21);
}

TEST_F(LayerTreeEditing, WithoutTheSwitchTheTreeKeepsTheDesktopStyle)
{
    auto tree = makeTree();
    // A widget without a style of its own returns the application's, so the same pointer means
    // that the tree installed none.
    EXPECT_EQ(tree->style(), QApplication::style());
}

// ---- menus ----

class MenuFeature : public QObject {
public:
    explicit MenuFeature(shp::SHPListView& tree)
    {
        common.action = new QAction(QStringLiteral("Fly to"), this);
        common.severalItems = true;
        common.isDefault = true;
        single.action = new QAction(QStringLiteral("Export"), this);
        ContextMenuCreator& creator = *tree.contextMenuCreator();
        creator.registerAction(100, &common, nullptr);
        creator.registerAction(101, &single, nullptr);
        // This object is the connection's context, so the handler is disconnected when it is
        // destroyed and is not called on a dead object.
        connect(&tree, &shp::SHPListView::initItemPopupMenu, this, [this](shp::SHPListItem* item, ContextMenuCreator* c) {
            // Noted before the early return, so requests for a group or for no item at all are
            // recorded too.
            asked.push_back(item);
            if (!item || item->type() != SHPListItem::ObjectType)
                return;
            c->addMenuEntry(100);
            c->addMenuEntry(ContextMenuCreator::Separator);
            c->addMenuEntry(101);
            // This separator at the end is there to be dropped: the menu for one object must show
            // "Fly to", a separator and "Export", with nothing after it.
            c->addMenuEntry(ContextMenuCreator::Separator);
        });
    }
    ContextMenuEntry common;
    ContextMenuEntry single;
    std::vector<shp::SHPListItem*> asked;
};

TEST_F(LayerTreeEditing, TwoSelectedObjectsKeepOnlyTheirCommonSeveralItemsEntry)
{
    auto tree = makeTree();
    ASSERT_NE(tree->openShapefileFile(writeFile("tours.shp", kTours).toStdString()), nullptr);
    MenuFeature feature(*tree);
    show(*tree);
    QTreeWidgetItem* pano = item(*tree, "/A/B/Panoramaweg");
    QTreeWidgetItem* grat = item(*tree, "/A/C/Gratweg");

    QTest::mouseClick(tree->viewport(), Qt::LeftButton, {}, at(*tree, pano));
    EXPECT_EQ(rightClick(*tree, pano, QString()), (QStringList { "Fly to (default)", "-", "Export" }));

    // With Control the second tour joins the selection. "Export" is not marked for several items,
    // so it has to disappear, and the separators with it.
    QTest::mouseClick(tree->viewport(), Qt::LeftButton, Qt::ControlModifier, at(*tree, grat));
    ASSERT_EQ(tree->selectedItems(false).size(), 2u);
    QSignalSpy flown(feature.common.action, &QAction::triggered);
    QString menuName;
    EXPECT_EQ(rightClick(*tree, grat, "Fly to", nullptr, &menuName), (QStringList { "Fly to (default)" }));
    EXPECT_EQ(menuName, QStringLiteral("object"));
    // One click triggers the shared action once, not once for each selected object.
    EXPECT_EQ(flown.count(), 1);
    // A group offers nothing here: its menu stays shut.
    QTreeWidgetItem* group = item(*tree, "/D");
    QTest::mouseClick(tree->viewport(), Qt::LeftButton, {}, at(*tree, group));
    // Starts as true, so the false below can only come from the right click.
    bool opened = true;
    rightClick(*tree, group, QString(), &opened);
    EXPECT_FALSE(opened);
}

TEST_F(LayerTreeEditing, AMappingToAMissingPathGivesTheNoItemMenuAndADefaultActionWithoutItem)
{
    // Targets and sources pair up by index. "/D/Seeweg" leads to a path that does not exist,
    // "/A/B" leads to the Gratweg, and "/A/C" has no partner and therefore maps to itself.
    ini.list("SHAPE_ITEM_CONTEXT_MENU_ACTION_TARGET", { "/D/Seeweg", "/A/B", "/A/C" });
    ini.list("SHAPE_ITEM_CONTEXT_MENU_ACTION_SOURCE", { "/Nirgends", "/A/C/Gratweg" });
    auto tree = makeTree();
    ASSERT_NE(tree->openShapefileFile(writeFile("tours.shp", kTours).toStdString()), nullptr);
    EXPECT_EQ(tree->itemMapping().entries().size(), 2u);
    EXPECT_EQ(tree->itemMapping().map(item(*tree, "/A/B")), item(*tree, "/A/C/Gratweg"));
    EXPECT_EQ(tree->itemMapping().map(item(*tree, "/A/C")), item(*tree, "/A/C"));
    MenuFeature feature(*tree);
    // Something for the no-item menu to show.
    QObject::connect(tree.get(), &shp::SHPListView::initItemPopupMenu, &feature, [&feature](shp::SHPListItem* it, ContextMenuCreator* c) {
        // MenuFeature adds nothing when there is no item, and a menu without entries would not
        // open. This second handler gives it one to show.
        if (!it) {
            c->addMenuEntry(100);
        }
    });
    show(*tree);
    QTreeWidgetItem* lake = item(*tree, "/D/Seeweg");
    std::vector<shp::SHPListItem*> defaults;
    QObject::connect(tree.get(), &shp::SHPListView::execItemDefaultAction,
        [&defaults](shp::SHPListItem* it) { defaults.push_back(it); });
    int doubles = 0;
    // Counts the double clicks that reach the tree, so that a failure below can be told from a
    // click that missed the row.
    QObject::connect(tree.get(), &QTreeWidget::itemDoubleClicked, [&doubles](QTreeWidgetItem*, int) { ++doubles; });
    QTest::mouseClick(tree->viewport(), Qt::LeftButton, {}, at(*tree, lake));
    QTest::mouseDClick(tree->viewport(), Qt::LeftButton, {}, at(*tree, lake));
    EXPECT_EQ(doubles, 1);
    ASSERT_GE(defaults.size(), 1u);
    // The mapped path does not exist, so the default action is asked for with a null item and not
    // with the item that was clicked.
    EXPECT_EQ(defaults.back(), nullptr);
    QString menuName;
    rightClick(*tree, lake, QString(), nullptr, &menuName);
    EXPECT_EQ(menuName, QStringLiteral("none"));
    ASSERT_FALSE(feature.asked.empty());
    EXPECT_EQ(feature.asked.back(), nullptr);
}

// ---- dragging ----

TEST_F(LayerTreeEditing, DroppingTwoItemsOnAnotherAsksToMoveThemByPath)
{
    auto tree = makeTree();
    ASSERT_NE(tree->openShapefileFile(writeFile("tours.shp", kTours).toStdString()), nullptr);
    show(*tree);
    QSignalSpy moves(tree.get(), &shp::SHPListView::moveItems);
    QTest::mouseClick(tree->viewport(), Qt::LeftButton, {}, at(*tree, item(*tree, "/A/B")));
    QTest::mouseClick(tree->viewport(), Qt::LeftButton, Qt::ControlModifier, at(*tree, item(*tree, "/A/C")));
    // mimeData hands over a new object, which the caller has to delete.
    std::unique_ptr<QMimeData> data(tree->model()->mimeData(tree->selectionModel()->selectedIndexes()));
    ASSERT_NE(data, nullptr);
    // Each path is followed by a semicolon, the last one too.
    EXPECT_EQ(data->text(), QStringLiteral("/A/B;/A/C;"));

    // Sends enter, move and drop in the order of a real drag. The result says whether the enter
    // event was accepted, that is, whether the tree takes this kind of data at all.
    auto drop = [&](const QPoint& position, const QMimeData* mime) {
        QDragEnterEvent enter(position, Qt::MoveAction, mime, Qt::LeftButton, {});
        QApplication::sendEvent(tree->viewport(), &enter);
        QDragMoveEvent move(position, Qt::MoveAction, mime, Qt::LeftButton, {});
        QApplication::sendEvent(tree->viewport(), &move);
        QDropEvent dropped(position, Qt::MoveAction, mime, Qt::LeftButton, {});
        QApplication::sendEvent(tree->viewport(), &dropped);
        return enter.isAccepted();
    };
    EXPECT_TRUE(drop(at(*tree, item(*tree, "/D")), data.get()));
    ASSERT_EQ(moves.count(), 1);
    // The signal carries the list of dragged paths first and the path of the item under the
    // pointer second.
    EXPECT_EQ(moves.at(0).at(0).toStringList(), (QStringList { "/A/B", "/A/C" }));
    EXPECT_EQ(moves.at(0).at(1).toString(), QStringLiteral("/D"));
    // The tree itself moved nothing.
    EXPECT_NE(item(*tree, "/A/B"), nullptr);

    // Below the last item, or data without text: nothing.
    drop(QPoint(10, tree->viewport()->height() - 3), data.get());
    QMimeData image;
    image.setData("image/png", QByteArray("x"));
    EXPECT_FALSE(drop(at(*tree, item(*tree, "/D")), &image));
    // Still the one request from the first drop; neither of the two later ones added another.
    EXPECT_EQ(moves.count(), 1);
}

// ---- editing ----

TEST_F(LayerTreeEditing, AGroupsColourReachesEverythingBelowAndACancelChangesNothing)
{
    auto tree = makeTree();
    ASSERT_NE(tree->openShapefileFile(writeFile("tours.shp", kTours).toStdString()), nullptr);
    auto objectOf = [&](const char* path) { return dynamic_cast<shp::SHPObjectItem*>(item(*tree, path))->object(); };
    shp::SHPListView::setDialogRunner([](QDialog& dialog) {
        // The cast is unchecked, so this runner may only be in place while the tree asks for a
        // colour.
        auto& colours = static_cast<QColorDialog&>(dialog);
        colours.setCurrentColor(QColor(255, 0, 0, 51));
        colours.accept();
        return colours.result();
    });
    QSignalSpy updates(tree.get(), &shp::SHPListView::needsUpdate);
    const shp::RGBA lake = objectOf("/D/Seeweg")->dataPort()->getColor(0);
    EXPECT_TRUE(tree->itemEditing().setColor(item(*tree, "/A")));
    for (const char* path : { "/A/B/Panoramaweg", "/A/C/Gratweg" }) {
        const shp::RGBA c = objectOf(path)->dataPort()->getColor(0);
        EXPECT_FLOAT_EQ(c[0], 1.0f) << path;
        EXPECT_FLOAT_EQ(c[1], 0.0f) << path;
        EXPECT_FLOAT_EQ(c[2], 0.0f) << path;
    }
    // D is not below A, so its tour must keep the colour noted before.
    EXPECT_EQ(objectOf("/D/Seeweg")->dataPort()->getColor(0), lake);

    const float before = objectOf("/D/Seeweg")->dataPort()->getLineWidth();
    typeIntoDialogs(QString());
    // The count is taken after the colour change, so the later comparison sees only the redraw
    // asked for around the cancelled dialog.
    const int repaints = updates.count();
    EXPECT_FALSE(tree->itemEditing().setLineWidth(item(*tree, "/D")));
    EXPECT_FLOAT_EQ(objectOf("/D/Seeweg")->dataPort()->getLineWidth(), before);
    EXPECT_GT(updates.count(), repaints);
    // A negative width cannot be typed and is refused when given.
    typeIntoDialogs(QStringLiteral("-3"));
    tree->itemEditing().setLineWidth(item(*tree, "/D"));
    // What remains in the field after typing depends on its limits, so the check is only that no
    // negative width reaches the object.
    EXPECT_GE(objectOf("/D/Seeweg")->dataPort()->getLineWidth(), 0.0f);
    // Calling this directly goes past the dialog and its limits, so the refusal must come from the
    // method itself.
    EXPECT_FALSE(tree->itemEditing().applyLineWidth(item(*tree, "/D"), -3.0));
}

TEST_F(LayerTreeEditing, GroupingOffersTheVisibleFieldsAndThresholdsAskInTheFieldsUnit)
{
    // Mixes comma, semicolon, blank and colon as separators. Together the two entries hide ID, X,
    // Y, GROUP_L_0, GROUP_L_1 and ITEM_ICON.
    ini.list("METADATA_TAGS/HIDDEN", { "ID, X;Y", "GROUP_L_0 GROUP_L_1:ITEM_ICON" });
    ini.list("METADATA_TAGS/NUMERIC", { "HEIGHT" });
    ini.set("METADATA_DESCRIPTION/HEIGHT", "Height");
    ini.set("METADATA_DESCRIPTION/KIND", "Art");
    auto tree = makeTree();
    shp::SHPShapefile* file = tree->openShapefileFile(writeFile("tours.shp", kTours).toStdString());
    ASSERT_NE(file, nullptr);
    std::vector<QString> labels;
    for (const auto& [label, name] : shp::SHPListItemActions::groupingFields(file))
        labels.push_back(label);
    // KIND and HEIGHT appear under their descriptions and the others under their field names. NAME
    // is not offered although it is not in the hidden list.
    EXPECT_EQ(labels, (std::vector<QString> { "Art", "COLOR", "LINE_WIDTH", "Height" }));

    // The unit counts only inside quotation marks and without the blanks around it, so this gives
    // "m". The same letter without the marks, set below, adds no unit to the question.
    ini.set("METADATA_UNITS/HEIGHT", "\" m \"");
    EXPECT_EQ(shp::SHPListItemActions::thresholdPrompt("HEIGHT", "Height"),
        QStringLiteral("Enter threshold value for Height (in m)"));
    ini.set("METADATA_UNITS/HEIGHT", "m");
    EXPECT_EQ(shp::SHPListItemActions::thresholdPrompt("HEIGHT", "Height"),
        QStringLiteral("Enter threshold value for Height"));

    // Grouping by Art: the objects go into one group per value.
    typeIntoDialogs(QStringLiteral("Art"));
    // Called on one tour, yet the grouping covers the whole file, since the Gratweg moves too. The
    // new level goes between the existing groups and the object: /A/B/Panoramaweg becomes
    // /A/B/Wanderung/Panoramaweg.
    EXPECT_TRUE(tree->itemEditing().groupBy(item(*tree, "/A/B/Panoramaweg")));
    EXPECT_NE(item(*tree, "/A/B/Wanderung/Panoramaweg"), nullptr);
    EXPECT_NE(item(*tree, "/A/C/Klettersteig/Gratweg"), nullptr);
    EXPECT_EQ(item(*tree, "/A/B/Panoramaweg"), nullptr);

    // Thresholds: split at 1000 m, the question naming the unit.
    ini.set("METADATA_UNITS/HEIGHT", "\"m\"");
    QStringList asked;
    typeIntoDialogs(QStringLiteral("Height"), &asked);
    shp::SHPListView::setDialogRunner([&asked](QDialog& dialog) {
        auto& input = static_cast<QInputDialog&>(dialog);
        asked << input.labelText();
        dialog.show();
        // The same runner answers two dialogs in turn: the first asks for the field in a list, the
        // second for the number.
        if (input.inputMode() == QInputDialog::DoubleInput) {
            EXPECT_EQ(input.doubleDecimals(), 2);
            auto* spin = dialog.findChild<QDoubleSpinBox*>();
            QTest::keyClick(spin, Qt::Key_A, Qt::ControlModifier);
            QTest::keyClicks(spin, "1000");
        } else {
            input.setTextValue("Height");
        }
        QTest::mouseClick(dialog.findChild<QDialogButtonBox*>()->button(QDialogButtonBox::Ok), Qt::LeftButton);
        return dialog.result();
    });
    EXPECT_TRUE(tree->itemEditing().thresholdBy(item(*tree, "/D")));
    // The dialog puts a colon after the text that thresholdPrompt returns.
    EXPECT_EQ(asked, (QStringList { "Select data field for thresholding:", "Enter threshold value for Height (in m):" }));
    // The Seeweg with 900 falls below the threshold, and the Panoramaweg with 1200.5 is at or
    // above it. The threshold groups take the place of the grouping by KIND, whose level is no
    // longer in the path.
    EXPECT_NE(item(*tree, "/D/< 1000/Seeweg"), nullptr);
    EXPECT_NE(item(*tree, "/A/B/>= 1000/Panoramaweg"), nullptr);
}

// ---- saving ----

TEST_F(LayerTreeEditing, ANewUserWidensATourSavesItAndFindsItWideAfterARestart)
{
    // Set before the tree is made; the test relies on it for the editing and saving entries in the
    // menu.
    ini.set("AVAILABILITY/SHAPE_EDITING_FUNCTION", "1");
    const QString path = writeFile("tours.shp", kTours);
    {
        auto tree = makeTree();
        ASSERT_NE(tree->openShapefileFile(path.toStdString()), nullptr);
        show(*tree);
        QTreeWidgetItem* tour = item(*tree, "/A/B/Panoramaweg");
        QTest::mouseClick(tree->viewport(), Qt::LeftButton, {}, at(*tree, tour));
        // Installed before the right click, because choosing the entry opens the dialog while the
        // click is still being handled.
        typeIntoDialogs(QStringLiteral("8"));
        const QStringList entries = rightClick(*tree, tour, "Set Line Width");
        EXPECT_TRUE(entries.contains("Set Line Width")) << entries.join(", ").toStdString();
        EXPECT_FLOAT_EQ(
            dynamic_cast<shp::SHPObjectItem*>(item(*tree, "/A/B/Panoramaweg"))->object()->dataPort()->getLineWidth(), 8.0f);
        // The item is looked up again after the edit, in case the tree has replaced it.
        tour = item(*tree, "/A/B/Panoramaweg");
        QTest::mouseClick(tree->viewport(), Qt::LeftButton, {}, at(*tree, tour));
        rightClick(*tree, tour, "Save Shapefile");
        // The items are those of the file read again.
        auto* saved = dynamic_cast<shp::SHPObjectItem*>(item(*tree, "/A/B/Panoramaweg"));
        ASSERT_NE(saved, nullptr);
        ASSERT_NE(saved->object(), nullptr);
        EXPECT_FLOAT_EQ(saved->object()->dataPort()->getLineWidth(), 8.0f);
    }
    const QString info = ogrinfo(path);
    EXPECT_TRUE(info.contains("Feature Count: 3")) << info.toStdString();
    // The word boundary accepts 8 and 8.0 but not 80. Exactly one line may have the new width, and
    // the next check finds the other two still at 2.
    EXPECT_EQ(info.count(QRegularExpression("LINE_WIDTH \\(Real\\) = 8\\b")), 1) << info.toStdString();
    EXPECT_EQ(info.count(QRegularExpression("LINE_WIDTH \\(Real\\) = 2\\b")), 2);
    EXPECT_TRUE(info.contains("Gratweg") && info.contains("Seeweg"));
    // Saving leaves a copy beside the file, named with a tilde before the extension.
    EXPECT_TRUE(QFileInfo::exists(dir.filePath("tours~.shp")));
    // Started again: still 8.
    auto again = makeTree();
    ASSERT_NE(again->openShapefileFile(path.toStdString()), nullptr);
    EXPECT_FLOAT_EQ(
        dynamic_cast<shp::SHPObjectItem*>(item(*again, "/A/B/Panoramaweg"))->object()->dataPort()->getLineWidth(), 8.0f);
}

// Objects made, edited and deleted through the menus of the tree: a new
// object comes under its shapefile's entry, editing highlights it (picking
// then looks for it alone), and a deleted one leaves the tree and the file;
// saved, the file holds exactly that, also when it is read again.
TEST_F(LayerTreeEditing, AnObjectCreatedEditedAndAnotherDeletedAreSavedAndFoundAgain)
{
    ini.set("AVAILABILITY/SHAPE_EDITING_FUNCTION", "1");
    // Gives the file an entry of its own, "/tours", whose menu creates objects and saves. The
    // grouped tours keep their paths below /A and /D.
    ini.set("SHAPE_GROUP_BY_SHAPEFILES", "true");
    const QString path = writeFile("tours.shp", kTours);
    {
        auto tree = makeTree();
        ASSERT_NE(tree->openShapefileFile(path.toStdString()), nullptr);
        show(*tree);
        SHPListItem* fileItem = item(*tree, "/tours");
        ASSERT_NE(fileItem, nullptr);
        ASSERT_EQ(fileItem->type(), SHPListItem::ShapefileType);
        QSignalSpy redraws(tree.get(), &shp::SHPListView::needsUpdate);

        // Deleting the Gratweg through its menu.
        SHPListItem* gratweg = item(*tree, "/A/C/Gratweg");
        ASSERT_NE(gratweg, nullptr);
        QTest::mouseClick(tree->viewport(), Qt::LeftButton, {}, at(*tree, gratweg));
        const QStringList objectEntries = rightClick(*tree, gratweg, QString::fromUtf8("Objekt löschen"));
        EXPECT_TRUE(objectEntries.contains(QString::fromUtf8("Objekt bearbeiten")))
            << objectEntries.join(", ").toStdString();
        // Found by path and not through the old pointer, whose item no longer exists after the
        // deletion.
        EXPECT_EQ(item(*tree, "/A/C/Gratweg"), nullptr) << "the entry is gone";
        EXPECT_GT(redraws.count(), 0) << "and the view is drawn again";

        // A new object in the file, through the file's menu.
        QTest::mouseClick(tree->viewport(), Qt::LeftButton, {}, at(*tree, fileItem));
        const QStringList fileEntries = rightClick(*tree, fileItem, "Objekt anlegen");
        EXPECT_TRUE(fileEntries.contains("Objekt anlegen")) << fileEntries.join(", ").toStdString();
        auto* created = dynamic_cast<shp::SHPObjectItem*>(item(*tree, "/tours/test_object"));
        ASSERT_NE(created, nullptr);
        shp::SHPObject* object = created->object();
        ASSERT_NE(object, nullptr);
        EXPECT_EQ(object->dataPort()->getGeometryPort()->getNumPoints(), 0) << "an empty line to begin with";

        // Editing it: the object is the highlighted one.
        QTest::mouseClick(tree->viewport(), Qt::LeftButton, {}, at(*tree, created));
        rightClick(*tree, created, "Objekt bearbeiten");
        EXPECT_EQ(tree->highlightedObject(), object);
        EXPECT_EQ(object->getSelectionState(), 2u) << "drawn as being edited";
        // The editing tools give it its vertices.
        object->dataPort()->getGeometryPort()->addPoint(Vector3f(601000.0f, 5201000.0f, 0.0f));
        // A float holds whole numbers exactly up to 16777216, so these coordinates come back from
        // the file without rounding, as the LINESTRING check further down expects.
        object->dataPort()->getGeometryPort()->addPoint(Vector3f(601200.0f, 5201300.0f, 0.0f));

        // The file on disk changes only when it is saved.
        if (auto* onDisk = static_cast<GDALDataset*>(GDALOpenEx(
                path.toUtf8().constData(), GDAL_OF_VECTOR | GDAL_OF_READONLY, nullptr, nullptr, nullptr))) {
            // One object deleted and one created also makes three, so the count alone proves
            // nothing. The search for the Gratweg shows that this is still the old content.
            EXPECT_EQ(onDisk->GetLayer(0)->GetFeatureCount(), 3);
            bool gratweg = false;
            for (auto& feature : *onDisk->GetLayer(0))
                gratweg = gratweg || std::string(feature->GetFieldAsString("NAME")) == "Gratweg";
            EXPECT_TRUE(gratweg);
            // Closed before the save, so that this test does not hold the file open while its
            // parts are replaced.
            GDALClose(onDisk);
        } else {
            ADD_FAILURE() << "the file does not open";
        }
        QTest::mouseClick(tree->viewport(), Qt::LeftButton, {}, at(*tree, fileItem));
        bool opened = false;
        const QStringList saveEntries = rightClick(*tree, item(*tree, "/tours"), "Save Shapefile", &opened);
        EXPECT_TRUE(opened && saveEntries.contains("Save Shapefile")) << opened << ": " << saveEntries.join(", ").toStdString();
    }
    const QString info = ogrinfo(path);
    EXPECT_TRUE(info.contains("Feature Count: 3")) << info.toStdString();
    EXPECT_TRUE(info.contains("test_object")) << info.toStdString();
    EXPECT_FALSE(info.contains("Gratweg")) << info.toStdString();
    EXPECT_TRUE(info.contains("LINESTRING (601000 5201000,601200 5201300)")) << info.toStdString();
    // Read again: the new object is there with its line, the deleted one not.
    auto again = makeTree();
    ASSERT_NE(again->openShapefileFile(path.toStdString()), nullptr);
    // The new object has no groups, so in a tree that reads the file afresh it stands at the top
    // level, not below "/tours" as it did when it was created.
    auto* found = dynamic_cast<shp::SHPObjectItem*>(item(*again, "/test_object"));
    ASSERT_NE(found, nullptr);
    ASSERT_NE(found->object(), nullptr);
    EXPECT_EQ(found->object()->dataPort()->getGeometryPort()->getNumPoints(), 2);
    EXPECT_EQ(item(*again, "/A/C/Gratweg"), nullptr);
    EXPECT_NE(item(*again, "/A/B/Panoramaweg"), nullptr);
}

TEST_F(LayerTreeEditing, AFailedSaveLeavesTheShapefileWholeTellsTheUserAndTheItemWorks)
{
    // One way for a save to fail: arrange brings the cause about just before the save and undo
    // removes it straight after, so the checks and the second save run under normal conditions.
    struct Case {
        const char* what;
        std::function<void(const QString& path)> arrange;
        std::function<void(const QString& path)> undo;
    };
    rlimit limit {};
    // Read before the list is built, because the undo step of the second case captures this value
    // by copy.
    getrlimit(RLIMIT_FSIZE, &limit);
    const std::vector<Case> cases {
        { "the copy cannot be written",
            [](const QString& path) { QDir().mkpath(path.left(path.size() - 4) + "~.shp"); },
            [](const QString& path) { QDir().rmdir(path.left(path.size() - 4) + "~.shp"); } },
        { "the disk is full",
            [](const QString&) {
                // By default this signal ends the process when a file grows past the limit.
                // Ignored, it lets the write fail with an error, as on a full disk.
                std::signal(SIGXFSZ, SIG_IGN);
                rlimit small { 300, RLIM_INFINITY };
                // Only the soft limit is lowered; an ordinary process could not raise the hard
                // limit again afterwards.
                small.rlim_max = RLIM_INFINITY;
                setrlimit(RLIMIT_FSIZE, &small);
            },
            [limit](const QString&) { setrlimit(RLIMIT_FSIZE, &limit); } },
        { "a part fails to replace its original",
            [](const QString&) {
                shp::setFileRenameHook([](const std::string& from, const std::string& to) {
                    // Only the attribute table fails while the other parts are renamed as usual.
                    // Parts that were already replaced must then be put back, or new geometry
                    // would stand beside old attributes.
                    if (QString::fromStdString(to).endsWith(".dbf"))
                        return false;
                    return std::rename(from.c_str(), to.c_str()) == 0;
                });
            },
            [](const QString&) { shp::setFileRenameHook(nullptr); } },
        { "a file went meanwhile",
            [](const QString& path) { QFile::rename(path.left(path.size() - 4) + ".dbf", path + ".away"); },
            [](const QString& path) { QFile::rename(path + ".away", path.left(path.size() - 4) + ".dbf"); } },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Each case has a folder of its own, so nothing left by one failure can affect the next.
        QTemporaryDir folder;
        const QString path = folder.filePath("tours.shp");
        writeLines(path.toStdString(), kTours);
        auto tree = makeTree();
        shp::SHPShapefile* file = tree->openShapefileFile(path.toStdString());
        ASSERT_NE(file, nullptr);
        // Taken before the edit and compared after the failed save, so even a partly written file
        // would show.
        const std::map<QString, QByteArray> before = filesOf(path);
        EXPECT_TRUE(tree->itemEditing().applyLineWidth(item(*tree, "/A"), 5.0));
        QStringList told;
        typeIntoDialogs(QStringLiteral("1"), &told);
        c.arrange(path);
        const bool saved = tree->itemEditing().saveShapefile(file);
        c.undo(path);
        EXPECT_FALSE(saved);
        // Exactly one message, and it has to name the file.
        ASSERT_EQ(told.size(), 1);
        EXPECT_TRUE(told.front().contains("tours.shp")) << told.front().toStdString();
        EXPECT_EQ(filesOf(path), before);
        // The working files start with a dot, so they are listed only with the Hidden flag. None
        // may remain after a failure.
        EXPECT_EQ(QDir(folder.path()).entryList(QStringList { ".*saving", ".*backup" }, QDir::Hidden | QDir::Files).size(), 0);
        // The item still works, and saving works once the cause is gone.
        auto* tour = dynamic_cast<shp::SHPObjectItem*>(item(*tree, "/A/B/Panoramaweg"));
        ASSERT_NE(tour, nullptr);
        // The failed save must not throw the edit away: the object keeps the width 5, and the next
        // save writes it.
        EXPECT_FLOAT_EQ(tour->object()->dataPort()->getLineWidth(), 5.0f);
        EXPECT_TRUE(tree->itemEditing().saveShapefile(file));
        // The two tours below A have the new width; the Seeweg was not touched.
        EXPECT_EQ(ogrinfo(path).count(QRegularExpression("LINE_WIDTH \\(Real\\) = 5\\b")), 2);
    }
}

TEST_F(LayerTreeEditing, AReadOnlyFolderKeepsTheShapefile)
{
    // File permissions do not stop the super-user, so the save would succeed and the test would
    // prove nothing.
    if (::geteuid() == 0)
        GTEST_SKIP() << "the super-user writes into read-only folders (the other save failures are tested)";
    const QString path = writeFile("tours.shp", kTours);
    auto tree = makeTree();
    shp::SHPShapefile* file = tree->openShapefileFile(path.toStdString());
    ASSERT_NE(file, nullptr);
    const std::map<QString, QByteArray> before = filesOf(path);
    tree->itemEditing().applyLineWidth(item(*tree, "/A"), 5.0);
    QStringList told;
    typeIntoDialogs(QStringLiteral("1"), &told);
    // Without write permission on the folder its files can still be read, but none can be created,
    // renamed or removed in it.
    QFile::setPermissions(dir.path(), QFileDevice::ReadOwner | QFileDevice::ExeOwner);
    // A check that does not end the test, so the permissions are restored on the next line in
    // either case. Without that the temporary folder could not be cleared away.
    EXPECT_FALSE(tree->itemEditing().saveShapefile(file));
    QFile::setPermissions(dir.path(), QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    EXPECT_EQ(told.size(), 1);
    EXPECT_EQ(filesOf(path), before);
}

} // namespace
} // namespace layertreeediting
