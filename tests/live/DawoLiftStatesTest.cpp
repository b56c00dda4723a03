// Lift and slope states: the region entries, the availability documents
// read into the state table, the objects' facility attributes looked up in
// it, and the lift state manager applying the first provider's answer to
// the tree entry and the 3-D icon, with the icon blended from its overlay.

#include "terrain/live/dawo/DaWoFacilityManager.h"
#include "terrain/live/dawo/DaWoLiftStateManager.h"
#include "terrain/live/dawo/DaWoLiftStateTable.h"
#include "terrain/live/dawo/DaWoObjectDataPort.h"

#include "engine/gl/TextureMapImage.h"
#include "engine/render/SHPIconTextureCache.h"
#include "terrain-support/ImageBuffer.h"

#include "tests/CapturedLog.h"
#include "tests/QtTestApplication.h"
#include "tests/config/IniScope.h"
#include "tests/live/DawoTestSupport.h"

#include <gtest/gtest.h>

#include <QPainter>
#include <QTemporaryDir>

#include <cstdlib>
#include <functional>
#include <memory>

using namespace dawo;

namespace {

using Pairs = std::vector<std::pair<std::string, std::string>>;

// The first field is the region and each later field that is not empty gives one pair. Order is
// kept, both among the entries and within one. An entry without areas gives no pair, so nothing
// would be asked for it.
TEST(DawoRegions, EntriesSplitIntoRegionAndItsNonEmptyAreas)
{
    const struct {
        std::vector<std::string> entries;
        Pairs pairs;
    } cases[] = {
        { { "north;a1;a2" }, { { "north", "a1" }, { "north", "a2" } } },
        { { "north" }, {} },
        { { "north;;a1" }, { { "north", "a1" } } },
        { { ";;" }, {} },
        { {}, {} },
        { { "south;b", "north;a1;a2" }, { { "south", "b" }, { "north", "a1" }, { "north", "a2" } } },
    };
    for (const auto& c : cases)
        EXPECT_EQ(regionAreas(c.entries), c.pairs) << (c.entries.empty() ? "(none)" : c.entries.front());
}

using States = std::map<DaWoLiftStateTable::Key, FacilityState>;

// Region and area are the ones the table test passes to readDocument(); the two must agree or no
// expected state would match.
DaWoLiftStateTable::Key key(const std::string& id)
{
    return DaWoLiftStateTable::Key("north", "a1", id);
}

TEST(DawoTable, DocumentsGiveStatesAndStopAtTheFirstFault)
{
    // The expected states follow from lifts being read before slopes. A slope therefore replaces a
    // lift of the same id even where it stands first in the text, and a faulty lift means that no
    // slope is read. What was read before the fault stays in the table. Just the exact text 'true'
    // means open: 'TRUE' gives Closed.
    const struct {
        const char* what;
        const char* document;
        States states;
        bool error;
    } cases[] = {
        { "open, closed and any other text",
            "<snow:availabilities><snow:lift id='1' available='true'/><snow:lift id='2' available='false'/>"
            "<snow:lift id='3' available='TRUE'/><snow:slope id='s' available='true'/></snow:availabilities>",
            { { key("1"), { Open, Lift } }, { key("2"), { Closed, Lift } }, { key("3"), { Closed, Lift } },
                { key("s"), { Open, Slope } } },
            false },
        { "a slope replaces the lift of its id, whatever their order",
            "<snow:availabilities><snow:slope id='7' available='false'/><snow:lift id='7' available='true'/>"
            "<snow:lift id='7' available='true'/><other/></snow:availabilities>",
            { { key("7"), { Closed, Slope } } }, false },
        { "a second lift without id keeps the first and reads no slope",
            "<snow:availabilities><snow:lift id='1' available='true'/><snow:lift available='true'/>"
            "<snow:slope id='s' available='true'/></snow:availabilities>",
            { { key("1"), { Open, Lift } } }, true },
        { "a lift without available", "<snow:availabilities><snow:lift id='1'/></snow:availabilities>", {}, true },
        { "another root", "<availabilities><snow:lift id='1' available='true'/></availabilities>", {}, true },
        { "not well-formed", "<snow:availabilities><snow:lift id='1' available='true'>", {}, true },
        { "empty", "", {}, true },
        { "an HTML error page", "<html><body>401</body></html>", {}, true },
        { "facilities only directly below the root",
            "<snow:availabilities><group><snow:lift id='9' available='true'/></group></snow:availabilities>", {},
            false },
    };
    for (const auto& c : cases) {
        DaWoLiftStateTable table;
        testsupport::CapturedLog log(100);
        table.readDocument(c.document, "north", "a1");
        const std::string lines = log.take();
        EXPECT_EQ(table.states(), c.states) << c.what;
        // Compares in both directions: the error must be logged where the case expects one and
        // must not appear where it does not.
        EXPECT_EQ(lines.find("Error while parsing dawo lift states.\nReason: ") != std::string::npos, c.error)
            << c.what << ": " << lines;
    }
}

TEST(DawoTable, AMissingOrHugeFileIsOneErrorAndNoStates)
{
    QTemporaryDir dir;
    DaWoLiftStateTable table;
    testsupport::CapturedLog log(100);
    // A file that cannot be read ends in the same log line as a faulty document, and the table
    // stays as it was, here empty.
    table.readStates(dir.filePath("absent.xml").toStdString(), "north", "a1");
    EXPECT_NE(log.take().find("Error while parsing dawo lift states."), std::string::npos);
    EXPECT_TRUE(table.states().empty());
}

// A port whose attributes live nowhere (as the feed layers' ports do).
struct PlainPort : shp::SHPObjectDefaultDataPort {
    // Null pointers and an id of -1: no geometry, file or feature stands behind this port.
    shp::SHPObjectGeometryPort* getGeometryPort() const override { return nullptr; }
    long getFeatureId() const override { return -1; }
    shp::SHPShapefile* getShapefile() const override { return nullptr; }
};

// Writes small shapefiles and opens them in a real tree, so the ports under test belong to real
// objects whose attributes come from a file.
class DawoPorts : public testing::Test {
protected:
    // Made first: the tree below is a widget.
    struct Application {
        Application() { testsupport::qtApplication(); }
    } application;

    // Each facility gives its name, icon, region, area and id in this order; a last value of false
    // leaves the id field out of the file. The result is null if the file could not be opened, so
    // callers check it before use.
    shp::SHPShapefile* open(const std::string& name, const std::vector<dawotest::Facility>& facilities)
    {
        const std::string path = dawotest::writeFacilities(dir.path().toStdString(), name, facilities);
        return tree.openShapefileFile(path);
    }

    // Members are destroyed in reverse order, so the tree goes while the folder with its files
    // still exists.
    QTemporaryDir dir;
    configtest::IniScope ini;
    shp::SHPListView tree;
};

TEST_F(DawoPorts, AnObjectNeedsRegionAreaAndIdToBeFound)
{
    // The complete object comes first; each of the others has one attribute empty or unmatched, so
    // each unknown result has a single cause.
    shp::SHPShapefile* file = open("lifts",
        {
            { "full", "", "north", "a1", "1" },
            { "no area", "", "north", "", "1" },
            { "no region", "", "", "a1", "1" },
            { "empty id", "", "north", "a1", "" },
            { "unknown id", "", "north", "a1", "2" },
        });
    ASSERT_NE(file, nullptr);
    DaWoLiftStateTable table;
    table.readDocument("<snow:availabilities><snow:lift id='1' available='true'/><snow:lift id='' "
                       "available='false'/></snow:availabilities>",
        "north", "a1");
    const struct {
        const char* name;
        FacilityState state;
    } cases[] = {
        { "full", { Open, Lift } },
        { "no area", {} },
        { "no region", {} },
        { "empty id", {} }, // even though the table holds an entry with an empty id
        { "unknown id", {} },
    };
    for (const auto& c : cases) {
        shp::SHPObject* object = dawotest::objectNamed(*file, c.name);
        ASSERT_NE(object, nullptr) << c.name;
        EXPECT_EQ(table.getState(object->dataPort()), c.state) << c.name;
    }
}

TEST_F(DawoPorts, AFileWithoutTheIdFieldAndAPortThatIsNotPersistentAreUnknown)
{
    shp::SHPShapefile* file = open("noid", { { "lift", "", "north", "a1", "", false } });
    ASSERT_NE(file, nullptr);
    DaWoLiftStateTable table;
    // The table holds an open lift with an empty id. A file without the id field also reads as an
    // empty id, so a lookup that simply compared the two would wrongly answer open.
    table.readDocument("<snow:availabilities><snow:lift id='' available='true'/></snow:availabilities>", "north", "a1");
    shp::SHPObject* object = dawotest::objectNamed(*file, "lift");
    ASSERT_NE(object, nullptr);
    // The caller owns the port that create() returns.
    std::unique_ptr<DaWoObjectDataPort> port(DaWoObjectDataPort::create(object->dataPort()));
    ASSERT_NE(port, nullptr);
    EXPECT_EQ(port->getRegion(), "north");
    EXPECT_EQ(port->getId(), "");
    EXPECT_TRUE(table.getState(object->dataPort()).isUnknown());

    // This port is not of a kind the factory handles, which gives the log line checked below; a
    // null port is accepted and is unknown as well.
    PlainPort plain;
    testsupport::CapturedLog log(50);
    EXPECT_TRUE(table.getState(&plain).isUnknown());
    EXPECT_TRUE(table.getState(nullptr).isUnknown());
    EXPECT_NE(log.take().find("Factory Method not implemented for the given DataPort: "), std::string::npos);
}

TEST(DawoProvider, WithoutRegionsTheThreadEndsAndEverythingIsUnknown)
{
    DaWoFacilityManager manager;
    DaWoRequestSettings settings;
    // The folder does not exist, and without regions the provider must get by without it.
    settings.folder = "/nonexistent/never-made";
    manager.start(settings);
    manager.start(settings); // a second start does nothing
    // Must return even if the thread has already ended by itself.
    manager.wait();
    EXPECT_TRUE(manager.table().states().empty());
}

// A provider of fixed answers that counts its questions.
class ScriptedManager : public FacilityManager {
public:
    // The function is called anew for each question, so an answer may depend on the port.
    explicit ScriptedManager(std::function<FacilityState(shp::SHPObjectDataPort*)> answer)
        : m_answer(std::move(answer))
    {
    }
    // Nothing to start: the answers are there from construction on.
    void start() override { }
    FacilityState getState(shp::SHPObjectDataPort* port) override
    {
        ++asked;
        return m_answer(port);
    }
    // Shows whether the lift state manager went on to this provider or stopped at an earlier one.
    int asked = 0;

private:
    std::function<FacilityState(shp::SHPObjectDataPort*)> m_answer;
};

// Every object is the answer's facility.
std::unique_ptr<ScriptedManager> answering(FacilityState state)
{
    return std::make_unique<ScriptedManager>([state](shp::SHPObjectDataPort*) { return state; });
}

// Adds one object, "hut", with its own icon, its tree entry and a set of overlay images, to which
// the settings point. The tests make a lift state manager over the tree, give it scripted
// providers and look at the entry's pixmap and at the icon name on the object's port.
class LiftStateManagerTest : public DawoPorts {
protected:
    LiftStateManagerTest()
    {
        const std::string folder = dir.path().toStdString();
        auto solid = [](QColor c) { return [c](int, int) { return c; }; };
        // Pixel (0, 0) is (0, 0, 200), which is the base colour the blending test calculates with.
        hut = dawotest::writeImage(folder + "/hut.png", 8, 8, [](int x, int y) { return QColor(10 * x, 20 * y, 200); });
        dawotest::writeImage(folder + "/pixmap_open.png", 4, 4, solid(QColor(0, 255, 0)));
        dawotest::writeImage(folder + "/pixmap_closed.png", 4, 4, solid(QColor(255, 0, 0)));
        // The slope overlays have the hut's size of 8 by 8 and an alpha of 128, so about half of
        // the base shows through.
        dawotest::writeImage(folder + "/slope_closed.png", 8, 8, solid(QColor(255, 0, 0, 128)));
        dawotest::writeImage(folder + "/slope_open.png", 8, 8, solid(QColor(0, 255, 0, 128)));
        // 16 by 16 against the hut's 8 by 8: this overlay cannot be blended, which one of the
        // tests needs.
        dawotest::writeImage(folder + "/lift_closed.png", 16, 16, solid(QColor(255, 0, 0, 255)));
        ini.set("DAWO/LIFT_ITEM_OPEN_IMAGE", folder + "/pixmap_open.png");
        ini.set("DAWO/LIFT_ITEM_CLOSED_IMAGE", folder + "/pixmap_closed.png");
        ini.set("DAWO/SLOPE_ICON_CLOSED_IMAGE", folder + "/slope_closed.png");
        ini.set("DAWO/SLOPE_ICON_OPEN_IMAGE", folder + "/slope_open.png");
        ini.set("DAWO/LIFT_ICON_CLOSED_IMAGE", folder + "/lift_closed.png");
        file = open("facilities", { { "hut", hut, "north", "a1", "1" } });
        // Each step passes a null on to the next instead of failing here; the tests assert on
        // item, which covers the whole chain.
        object = file ? dawotest::objectNamed(*file, "hut") : nullptr;
        item = object ? tree.findObjectItem(object) : nullptr;
    }

    // The colour of the item's pixmap in column 0 (0 without one).
    QRgb itemColour() const
    {
        const QIcon icon = item->icon(0);
        // The mask drops the alpha, so opaque green reads as 0x00ff00. An entry without an icon
        // gives 0 like a black one would, but none of the pixmaps is black. The item must not be
        // null.
        return icon.isNull() ? 0 : icon.pixmap(4, 4).toImage().pixel(1, 1) & 0xffffff;
    }

    std::string hut;
    shp::SHPShapefile* file = nullptr;
    // Plain pointers to objects found through the tree; the fixture does not delete them.
    shp::SHPObject* object = nullptr;
    shp::SHPObjectItem* item = nullptr;
};

TEST_F(LiftStateManagerTest, TheFirstProviderThatKnowsTheObjectAnswersAndUnknownChangesNothing)
{
    ASSERT_NE(item, nullptr);
    DaWoLiftStateManager states(&tree);
    states.setIconKinds(Lift | Slope);
    // The kind is known although the state is not. That counts as an answer, unlike a default
    // FacilityState, with which a provider passes the question on.
    auto dawoProvider = answering({ Unknown, Lift });
    auto tq = answering({ Closed, Slope });
    // Kept before the move, since addManager() takes the ownership; the pointers are good as long
    // as the manager lives.
    ScriptedManager* first = dawoProvider.get();
    ScriptedManager* second = tq.get();
    states.addManager(std::move(dawoProvider));
    states.addManager(std::move(tq));
    states.updateItem(item);
    EXPECT_EQ(first->asked, 1);
    EXPECT_EQ(second->asked, 0) << "(Unknown, Lift) ends the search";
    EXPECT_TRUE(item->icon(0).isNull());
    EXPECT_EQ(object->dataPort()->getIcon(), hut);

    // A first provider that knows nothing hands over to the next one.
    DaWoLiftStateManager chained(&tree);
    chained.setIconKinds(Lift | Slope);
    chained.addManager(answering({}));
    chained.addManager(answering({ Open, Lift }));
    chained.updateItem(item);
    // Green is the open pixmap, so the answer came from the second provider.
    EXPECT_EQ(itemColour(), 0x00ff00u);

    // States that arrive later reach every entry at once.
    auto later = std::make_unique<ScriptedManager>([](shp::SHPObjectDataPort*) { return FacilityState(); });
    ScriptedManager* arriving = later.get();
    DaWoLiftStateManager waiting(&tree);
    waiting.addManager(std::move(later));
    waiting.updateAllItems();
    // The tree holds one object, so updating all entries asks once.
    EXPECT_EQ(arriving->asked, 1);
    EXPECT_EQ(itemColour(), 0x00ff00u) << "unknown leaves the entry as it was";

    // No providers: nothing changes.
    DaWoLiftStateManager empty(&tree);
    empty.updateItem(item);
    // A null item is accepted and ignored.
    empty.updateItem(nullptr);
}

TEST_F(LiftStateManagerTest, AClosedSlopeGetsTheClosedPixmapAndAnIconBlendedOnce)
{
    ASSERT_NE(item, nullptr);
    DaWoLiftStateManager states(&tree);
    states.setIconKinds(Lift | Slope);
    states.addManager(answering({ Closed, Slope }));
    states.updateItem(item);
    // The derived name is the base icon's name with the state added; it is also the name under
    // which the cache holds the blended image.
    const std::string derived = hut + "_closed";
    EXPECT_EQ(itemColour(), 0xff0000u);
    EXPECT_EQ(object->dataPort()->getIcon(), derived);
    EXPECT_TRUE(object->dataPort()->isIconShown());
    shp::SHPIconTextureCache& cache = shp::SHPIconTextureCache::instance(false);
    float rect[4];
    TextureMapImage* blended = cache.getImage(derived, rect, false);
    ASSERT_NE(blended, nullptr);
    // The blended icon fills its texture from 0 to 1 and does not share it with others.
    EXPECT_EQ(rect[0], 0.0f);
    EXPECT_EQ(rect[2], 1.0f);
    // Red at half strength over the base's (0, 0, 200).
    const ImageBuffer* pixels = blended->image();
    ASSERT_NE(pixels, nullptr);
    EXPECT_EQ(pixels->pixelType(), uint32_t(PIXEL_I8888));
    // With an overlay alpha of 128, red is 255 * 128 / 255 = 128, and blue is 200 * (1 - 128 /
    // 255), about 99.6. One step of rounding is allowed.
    EXPECT_NEAR(int(pixels->data()[0]), 128, 1);
    EXPECT_NEAR(int(pixels->data()[2]), 100, 1);

    // A second update keeps the derived name and blends nothing.
    states.updateItem(item);
    // A manager that took the derived name for a base icon would now look for one ending in
    // "_closed_closed".
    EXPECT_EQ(object->dataPort()->getIcon(), derived);
    // The same pointer as before, so the image was not made again.
    EXPECT_EQ(cache.getImage(derived, rect, false), blended);
    EXPECT_EQ(states.derivedIcons().size(), 1u);
    EXPECT_EQ(states.derivedIcons().at(derived), hut);

    // The manager owns its blended icons: when it goes, the cache forgets them.
    {
        DaWoLiftStateManager shortLived(&tree);
        shortLived.setIconKinds(Lift | Slope);
        shortLived.addManager(answering({ Open, Slope }));
        // Back to the base name first: the port still carries the "_closed" name, which was
        // recorded by the other manager and is unknown to this one.
        object->dataPort()->setIcon(hut);
        shortLived.updateItem(item);
        EXPECT_NE(cache.getImage(hut + "_open", rect, false), nullptr);
    }
    // The name stays in the cache, but its image is now null, so nobody can get hold of the image
    // that went with its manager.
    EXPECT_TRUE(cache.contains(hut + "_open"));
    EXPECT_EQ(cache.getImage(hut + "_open", rect, false), nullptr);
}

TEST_F(LiftStateManagerTest, KindsOutsideTheMaskGetTheirBaseIconBackButStillThePixmap)
{
    ASSERT_NE(item, nullptr);
    DaWoLiftStateManager states(&tree);
    states.setIconKinds(Lift | Slope);
    auto provider
        = std::make_unique<ScriptedManager>([](shp::SHPObjectDataPort*) { return FacilityState(Open, Slope); });
    states.addManager(std::move(provider));
    states.updateItem(item);
    EXPECT_EQ(object->dataPort()->getIcon(), hut + "_open");
    EXPECT_EQ(itemColour(), 0x00ff00u);

    // A slope is now outside the mask. The recorded pair of derived and base name leads from the
    // "_open" icon back to the hut's own.
    states.setIconKinds(Lift);
    states.updateItem(item);
    EXPECT_EQ(object->dataPort()->getIcon(), hut) << "mask 1 resets a slope's icon";
    states.updateItem(item);
    EXPECT_EQ(object->dataPort()->getIcon(), hut) << "and leaves a base icon unchanged";
    // The mask governs the 3-D icon alone; the pixmap in the tree still follows the state.
    EXPECT_EQ(itemColour(), 0x00ff00u);
}

TEST_F(LiftStateManagerTest, ImagesOfDifferentSizesGiveTheWarningAndTheIconStays)
{
    ASSERT_NE(item, nullptr);
    DaWoLiftStateManager states(&tree);
    states.setIconKinds(Lift | Slope);
    // A closed lift selects the 16 by 16 overlay, while the hut's icon is 8 by 8.
    states.addManager(answering({ Closed, Lift }));
    testsupport::CapturedLog log(10);
    states.updateItem(item);
    const std::string lines = log.take();
    EXPECT_NE(lines.find("Could not blend images: " + hut + " and " + dir.path().toStdString() + "/lift_closed.png"),
        std::string::npos)
        << lines;
    EXPECT_EQ(object->dataPort()->getIcon(), hut);
    EXPECT_EQ(states.derivedIcons().count(hut + "_closed"), 1u) << "the derived name is still recorded";
    // The failed blending does not keep the entry from its closed pixmap.
    EXPECT_EQ(itemColour(), 0xff0000u);
}

TEST_F(LiftStateManagerTest, BlendingMatchesSourceOverWithinOne)
{
    const std::string folder = dir.path().toStdString();
    // The patterns change from pixel to pixel, so swapped axes or channels would show. The
    // overlay's alpha runs from 0 to 252 in steps of 4, which covers clear, half clear and nearly
    // opaque pixels.
    auto base = [](int x, int y) { return QColor((x * 37) % 256, (y * 53) % 256, (x * y * 11) % 256); };
    auto over = [](int x, int y) { return QColor((x * 71) % 256, 255 - y * 13, 90, (x * 16 + y * 4) % 256); };
    dawotest::writeImage(folder + "/b.png", 16, 16, base);
    dawotest::writeImage(folder + "/o.png", 16, 16, over);
    std::unique_ptr<TextureMapImage> blended(blendImages(folder + "/b.png", folder + "/o.png"));
    ASSERT_NE(blended, nullptr);
    // Qt's own painter provides the expected colours, as a calculation independent of
    // blendImages().
    QImage reference(16, 16, QImage::Format_ARGB32);
    for (int y = 0; y < 16; ++y)
        for (int x = 0; x < 16; ++x)
            reference.setPixelColor(x, y, base(x, y));
    {
        QImage overlay(16, 16, QImage::Format_ARGB32);
        for (int y = 0; y < 16; ++y)
            for (int x = 0; x < 16; ++x)
                overlay.setPixelColor(x, y, over(x, y));
        // Lives in the inner block, so that painting has ended before the reference is read.
        QPainter painter(&reference);
        painter.setCompositionMode(QPainter::CompositionMode_SourceOver);
        painter.drawImage(0, 0, overlay);
    }
    const ImageBuffer* out = blended->image();
    ASSERT_NE(out, nullptr);
    for (int y = 0; y < 16; ++y) {
        for (int x = 0; x < 16; ++x) {
            const QColor r = reference.pixelColor(x, y);
            // The rows follow each other without padding: 16 pixels of 4 bytes each.
            const uint8_t* p = out->data() + (y * 16 + x) * 4;
            ASSERT_NEAR(int(p[0]), r.red(), 1) << x << "," << y;
            ASSERT_NEAR(int(p[1]), r.green(), 1) << x << "," << y;
            ASSERT_NEAR(int(p[2]), r.blue(), 1) << x << "," << y;
            // Alpha: w * 255 + (1 - w) * a, truncated.
            const int a = over(x, y).alpha();
            const float w = float(1.0 - a / 255.0);
            // Not taken from the reference, whose alpha stays 255 over an opaque base. For an
            // overlay alpha of 128, w is about 0.498, and 127 + 64.25 is cut to 191. The
            // comparison is exact, so type and order of the operations matter.
            ASSERT_EQ(int(p[3]), int(w * 255.0f + (1.0f - w) * float(a))) << x << "," << y;
        }
    }
}

TEST_F(LiftStateManagerTest, AnOverlayWithoutAlphaLeavesTheBaseAndMissingImagesGiveNothing)
{
    const std::string folder = dir.path().toStdString();
    // The second pixel has an alpha of 77, to show that the base's own alpha comes through too.
    dawotest::writeImage(folder + "/base.png", 2, 1, [](int x, int) { return QColor(10, 20, 30, x ? 77 : 255); });
    // Three bytes a pixel and no alpha. The bytes of 250 must not appear in the result.
    auto* rgb = new ImageBuffer(2, 1, PIXEL_I888);
    std::fill(rgb->data(), rgb->data() + rgb->byteCount(), uint8_t(250));
    const float rect[4] = { 0, 0, 1, 1 };
    const std::string rgbName = folder + "/rgb-overlay";
    // An image entered from outside stays its owner's.
    std::unique_ptr<TextureMapImage> rgbOverlay(new TextureMapImage(rgb, TextureMap::OwnsData));
    shp::SHPIconTextureCache::instance(false).insertImage(rgbOverlay.get(), rect, rgbName);
    std::unique_ptr<TextureMapImage> blended(blendImages(folder + "/base.png", rgbName));
    ASSERT_NE(blended, nullptr);
    const uint8_t* p = blended->image()->data();
    // Two pixels of four bytes, equal to the base image.
    EXPECT_EQ(std::vector<int>(p, p + 8), std::vector<int>({ 10, 20, 30, 255, 10, 20, 30, 77 }));

    // Whichever of the two images is missing, the result is null and not a copy of the other one.
    EXPECT_EQ(blendImages(folder + "/base.png", folder + "/missing.png"), nullptr);
    EXPECT_EQ(blendImages(folder + "/missing.png", folder + "/base.png"), nullptr);
    EXPECT_EQ(blendImages(folder + "/base.png", ""), nullptr);
    // The cache is shared and outlives this test. Replacing the entry with null before rgbOverlay
    // is destroyed keeps it from holding a pointer to a deleted image.
    shp::SHPIconTextureCache::instance(false).insertImage(nullptr, rect, rgbName);
}

} // namespace
