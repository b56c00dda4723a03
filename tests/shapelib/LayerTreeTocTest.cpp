// Tables of contents in the layer tree: entries as items, the records asked
// for once and read from the local pair (at once, or one per tick in random
// order) or received from the map server's handler on another thread, the
// reverse lift ids, bad tables and records; and the scene's item states,
// the user-defined order and the pruning of empty groups.

#include "shapelib/SHPListView.h"

#include "config/INIFile.h"
#include "config/LanguageManager.h"
#include "net/ChannelNames.h"
#include "net/ConnectionData.h"
#include "net/ShapeTocHandler.h"
#include "net/VoskletClientProtocol.h"
#include "shapelib/ReverseLiftIds.h"
#include "shapelib/SHPObject.h"
#include "shapelib/SHPObjectDataPort.h"
#include "shapelib/SHPObjectGeometryPort.h"
#include "shapelib/SHPShapefileRenderer.h"
#include "shapelib/TocShapefile.h"
#include "terrain-support/SharedByteBuffer.h"
#include "tests/CapturedLog.h"
#include "tests/QtTestApplication.h"
#include "tests/config/IniScope.h"
#include "tools/shapetocwriter/ShapeTocWriter.h"

#include <QMessageBox>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

#include <ogr_geometry.h>

#include <algorithm>
#include <cstdlib>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace layertreetoc {

using shp::SHPListItem;
using Ids = std::vector<shptoc::ShapeIdType>;

// Says yes to whatever language the manager asks about, so a test can switch to DE or EN without
// any installed translations.
class German : public LanguageProvider {
public:
    bool isAvailable(LanguageManagement::LanguageId, const std::string&) override { return true; }
    LanguageChoice defaultLanguage() override { return LanguageChoice { true, LanguageManagement::DE, "" }; }
    std::vector<std::string> languageOrder() override { return {}; }
};

// Switches the process to German for the test, and back to no language.
class GermanScope {
public:
    // The provider has to be in place before the language is chosen, because the manager asks it
    // whether DE is available.
    GermanScope()
    {
        LanguageManagement::LanguageManager::instance().setup(m_all);
        LanguageManagement::LanguageManager::instance().setLanguage(LanguageManagement::DE);
    }
    // Both the manager and the INI language code are process-wide. Without clearing the code as
    // well, the next test would still start with DE as its current language.
    ~GermanScope()
    {
        LanguageManagement::LanguageManager::instance().setup(m_none);
        INIFile::setLanguageCode(std::string());
    }

private:
    German m_all;
    // Overrides the answer to "not available" but inherits DE as the default. The override is
    // private here, yet the manager still reaches it because it calls through the base class.
    class None : public German {
        bool isAvailable(LanguageManagement::LanguageId, const std::string&) override { return false; }
    } m_none;
};

// The geometry type has to agree with the OGRLineString that lineRecord() encodes against this
// template.
shptoc::ShapeTemplate lineTemplate()
{
    shptoc::ShapeTemplate t;
    t.fields["NAME"] = std::make_tuple(std::int32_t(OFTString), 40, 0);
    t.fields["COLOR"] = std::make_tuple(std::int32_t(OFTString), 10, 0);
    t.geometryType = std::int32_t(wkbLineString);
    return t;
}

// Each record has exactly two points, so points() turns from 0 to 2 once it has been decoded. The
// x value keeps the records apart: shape 1 runs from 601000 to 601500, shape 2 from 602000 to
// 602500.
std::string lineRecord(const shptoc::ShapeTemplate& t, double x)
{
    OGRLineString line;
    line.addPoint(x, 5200000.0);
    line.addPoint(x + 500.0, 5200500.0);
    return shapetocwriter::shapeRecord(
        t, { { "NAME", std::string("record") }, { "COLOR", std::string("#ff0000") } }, &line);
}

// The application comes before the fixture's widgets.
struct WithApplication {
    // Base classes are constructed before members, and the fixture creates its tree in a member
    // initializer. Qt aborts when a widget is created without an application object, so this call
    // cannot move into the fixture's constructor body.
    WithApplication() { testsupport::qtApplication(); }
};

// A table with five lines: "Wege" holds 1, 2 and 3, "Pisten/Nord" holds 4
// and "Pisten" holds 5 (trees "DE" and "EN"), records of all five in a
// local pair.
class LayerTreeToc : public testing::Test, private WithApplication {
protected:
    // Runs after the members, so the tree already exists when a test body sets its INI keys. A
    // test whose keys must be there when the tree is constructed has to build a new one, as the
    // reverse lift test does.
    LayerTreeToc()
    {
        const shptoc::ShapeTemplate t = lineTemplate();
        // The table's name carries the projection as a PROJ string. The coordinates in
        // lineRecord() are metres in this UTM zone.
        toc.name = "+proj=utm +zone=32 +datum=WGS84 +units=m +no_defs";
        toc.templates[0] = t;
        for (shptoc::ShapeIdType id = 1; id <= 5; ++id)
            records[id] = lineRecord(t, 600000.0 + 1000.0 * id);
        // Takes the checksum from the stored record, so the loop above has to fill the records
        // first. For an id that is not there, operator[] would quietly add an empty record and
        // give the checksum of that.
        auto entry = [&](shptoc::ShapeIdType id, const char* name) {
            return shptoc::ShapeEntry(id, name, 0, shapetocwriter::recordChecksum(records[id]));
        };
        toc.trees["DE"].addPath({ "Wege" }, entry(1, "Seeweg"));
        toc.trees["DE"].addPath({ "Wege" }, entry(2, "Gratweg"));
        toc.trees["DE"].addPath({ "Wege" }, entry(3, "Almweg"));
        toc.trees["DE"].addPath({ "Pisten", "Nord" }, entry(4, "Nordabfahrt"));
        toc.trees["DE"].addPath({ "Pisten" }, entry(5, "Talabfahrt"));
        // Shares id 1 with the German tree under another path, which lets a test tell whether the
        // tree of the wrong language was shown.
        toc.trees["EN"].addPath({ "Trails" }, entry(1, "Lake trail"));
        // Stands in for running dialogs modally, which would block the test. Message boxes are
        // noted as title, space and text, and whatever is asked is answered with Ok.
        shp::SHPListView::setDialogRunner([this](QDialog& dialog) {
            if (auto* box = qobject_cast<QMessageBox*>(&dialog))
                boxes.push_back(box->windowTitle() + " " + box->text());
            return int(QMessageBox::Ok);
        });
    }
    // The dialog runner is static and captures this fixture, and the handler is shared by the
    // process, so both would outlast the test. Dropping the handler also lets the next test start
    // with hasInstance() false.
    ~LayerTreeToc() override
    {
        shp::SHPListView::setDialogRunner(nullptr);
        if (voskletNet::ShapeTocHandler::hasInstance())
            voskletNet::ShapeTocHandler::sharedInstance().reset();
    }
    std::string path(const char* name) const { return dir.filePath(name).toStdString(); }
    // The local pair with the records of the ids.
    void writeRecords(const Ids& ids)
    {
        // Ids left out here are missing from the written pair, which is how a test gets a gap in
        // the local data.
        std::map<shptoc::ShapeIdType, std::string> some;
        for (shptoc::ShapeIdType id : ids)
            some[id] = records[id];
        const shapetocwriter::ShapeDataFiles files = shapetocwriter::shapeDataFiles(some);
        // A failed ASSERT in a helper returns from the helper alone, so the calling test would
        // carry on without the files.
        ASSERT_TRUE(shapetocwriter::writeFile(path("toc.idx"), files.index));
        ASSERT_TRUE(shapetocwriter::writeFile(path("toc.dat"), files.data));
    }
    // Gives null both when nothing is at the path and when the item there is of another type.
    SHPListItem* item(const char* p) { return dynamic_cast<SHPListItem*>(tree->findItemByPath(QString::fromUtf8(p))); }
    shp::SHPObject* object(shptoc::ShapeIdType id) { return tree->tocShapefile().objectById(id); }
    int points(shptoc::ShapeIdType id)
    {
        // Three results matter to the tests: -1 when the object or one of its ports is missing, 0
        // for an object known from the table whose record has not come in, and 2 after a record
        // from lineRecord().
        shp::SHPObject* o = object(id);
        shp::SHPObjectGeometryPort* g = o && o->dataPort() ? o->dataPort()->getGeometryPort() : nullptr;
        return g ? g->getNumPoints() : -1;
    }
    // Notes every processed record in loaded.
    void loadedInOrder() { tree->shapeDataLoaded.connect(this, &LayerTreeToc::recordLoaded); }
    // The signal carries an unsigned, converted here so that loaded can be compared directly with
    // an Ids list.
    void recordLoaded(unsigned id) { loaded.push_back(shptoc::ShapeIdType(id)); }

    configtest::IniScope ini;
    QTemporaryDir dir;
    shptoc::TocFile toc;
    std::map<shptoc::ShapeIdType, std::string> records;
    shp::SHPShapefileRenderer renderer; // outlives the tree
    std::unique_ptr<shp::SHPListView> tree = std::make_unique<shp::SHPListView>(&renderer);
    QStringList boxes;
    Ids loaded;
};

TEST_F(LayerTreeToc, EntriesComeOffAndClosedAndAnItemAsksForItsRecordOnce)
{
    // Has to come before the table is added, since the current language decides that the "DE" tree
    // is shown and "Trails" is not.
    GermanScope german;
    QSignalSpy requested(tree.get(), &shp::SHPListView::shapeTocDataRequested);
    tree->addTocShapefile(toc);
    ASSERT_NE(item("/Wege/Seeweg"), nullptr);
    ASSERT_NE(item("/Pisten/Nord/Nordabfahrt"), nullptr);
    EXPECT_EQ(item("/Trails"), nullptr); // only the current language
    for (const char* p : { "/Wege", "/Wege/Seeweg", "/Pisten", "/Pisten/Talabfahrt" }) {
        EXPECT_FALSE(item(p)->isOn()) << p;
        EXPECT_FALSE(item(p)->isExpanded()) << p;
    }
    EXPECT_EQ(QString::fromStdWString(object(1)->dataPort()->getName()), "Seeweg");
    EXPECT_TRUE(requested.isEmpty());

    // Off and on again must not ask a second time, although no record has arrived in between.
    item("/Wege/Seeweg")->setOn(true);
    item("/Wege/Seeweg")->setOn(false);
    item("/Wege/Seeweg")->setOn(true);
    ASSERT_EQ(requested.count(), 1);
    EXPECT_EQ(requested.at(0).at(0).value<shptoc::ShapeIdType>(), 1);
    // The entry has a template, a name and an id: the map server's handler
    // has it queued (it has no connection here).
    ASSERT_TRUE(voskletNet::ShapeTocHandler::hasInstance());
    EXPECT_EQ(voskletNet::ShapeTocHandler::instance()->wantedCount(), 1u);

    // A group switched on asks for everything below it, each once.
    item("/Wege")->setOn(true);
    // The spy still holds the request for shape 1 from above. Finding 1, 2 and 3 once each
    // therefore also shows that the group did not ask for shape 1 again. Sorting keeps the order
    // within the group out of the check.
    Ids asked;
    for (const QList<QVariant>& call : requested)
        asked.push_back(call.at(0).value<shptoc::ShapeIdType>());
    std::sort(asked.begin(), asked.end());
    EXPECT_EQ(asked, (Ids { 1, 2, 3 }));
}

TEST_F(LayerTreeToc, ATableOfOneGroupShowsWhateverTheLanguageAndGoesToTheServerOnlyWithoutOne)
{
    GermanScope german;
    shptoc::TocFile one = toc;
    // Leaves a single tree under a key that is not the current language, so it can be shown but
    // does not count as the current group.
    one.trees.clear();
    one.trees[""] = toc.trees["DE"];
    QSignalSpy requested(tree.get(), &shp::SHPListView::shapeTocDataRequested);
    tree->addTocShapefile(one);
    ASSERT_NE(item("/Wege/Seeweg"), nullptr);
    item("/Wege/Seeweg")->setOn(true);
    // The signal goes out all the same, but the handler is not even created while the group is not
    // the current one.
    EXPECT_EQ(requested.count(), 1);
    EXPECT_FALSE(voskletNet::ShapeTocHandler::hasInstance());

    // A language switch leaves the items as they are.
    LanguageManagement::LanguageManager::instance().setLanguage(LanguageManagement::EN);
    ASSERT_NE(item("/Wege/Seeweg"), nullptr);
    EXPECT_TRUE(item("/Wege/Seeweg")->isOn());

    // Without a language the one group is the current one.
    INIFile::setLanguageCode(std::string());
    item("/Wege/Gratweg")->setOn(true);
    // The spy counts both items, the handler just Gratweg: the request for Seeweg was made under
    // DE and did not reach it.
    EXPECT_EQ(requested.count(), 2);
    ASSERT_TRUE(voskletNet::ShapeTocHandler::hasInstance());
    EXPECT_EQ(voskletNet::ShapeTocHandler::instance()->wantedCount(), 1u);
}

TEST_F(LayerTreeToc, ATableWithoutGroupsIsRefusedAndOneThatDoesNotReadChangesNothing)
{
    shptoc::TocFile empty = toc;
    empty.trees.clear();
    // Caught by hand because the message is checked too, not just the type of the exception.
    try {
        tree->addTocShapefile(empty);
        FAIL() << "no exception";
    } catch (const std::runtime_error& e) {
        EXPECT_STREQ(e.what(), "No root group for TOC available!");
    }
    tree->addTocShapefile(toc);
    const int before = tree->topLevelItemCount();
    ASSERT_TRUE(shapetocwriter::writeFile(path("bad.toc"), "TOC2\x01\x00\x00"));
    testsupport::CapturedLog log(10);
    // Opening a bad file logs instead of throwing. The items shown and the stored table both have
    // to remain those of the table added before.
    tree->openTocFile(path("bad.toc"));
    const std::string lines = log.take();
    EXPECT_NE(lines.find("bad.toc not attached"), std::string::npos) << lines;
    EXPECT_EQ(tree->topLevelItemCount(), before);
    EXPECT_NE(item("/Wege/Seeweg"), nullptr);
    EXPECT_EQ(tree->tocFile().trees.count("DE"), 1u);
}

TEST_F(LayerTreeToc, LocalRecordsAtOnceComeInAscendingOrderForItemsOnly)
{
    // Set before the table is added, because the items are made at that point. It names the group
    // whose entries get no items of their own.
    ini.set("NO_ENTRY_0", "Nord");
    writeRecords({ 1, 2, 3, 4, 5 });
    loadedInOrder();
    tree->addTocShapefile(toc);
    // Shape 4 went to its group's item without an item of its own.
    EXPECT_EQ(item("/Pisten/Nord/Nordabfahrt"), nullptr);
    ASSERT_NE(item("/Pisten/Nord"), nullptr);
    EXPECT_EQ(points(1), 0);
    tree->loadLocalShapeData(path("toc.idx"), path("toc.dat"));
    // Shape 4 is in the files but has no item, so it is passed over and not reported as loaded.
    EXPECT_EQ(loaded, (Ids { 1, 2, 3, 5 }));
    EXPECT_EQ(points(1), 2);
    // The result is 0 and not -1: the object for shape 4 exists with its geometry port, it just
    // has no points yet.
    EXPECT_EQ(points(4), 0);
    // The records change what is drawn, not what is checked.
    EXPECT_FALSE(item("/Wege/Seeweg")->isOn());
    EXPECT_FALSE(object(1)->isVisible());
    EXPECT_TRUE(boxes.isEmpty()) << boxes.join("; ").toStdString();

    // The group of shape 4 switched on asks for it.
    QSignalSpy requested(tree.get(), &shp::SHPListView::shapeTocDataRequested);
    item("/Pisten/Nord")->setOn(true);
    ASSERT_EQ(requested.count(), 1);
    EXPECT_EQ(requested.at(0).at(0).value<shptoc::ShapeIdType>(), 4);
}

TEST_F(LayerTreeToc, TimedLocalRecordsComeOnePerTickShuffledAndTheLoaderClosesAfter)
{
    ini.set("SHAPEFILE_TOC_TIMER", "50");
    writeRecords({ 1, 2, 3, 4, 5 });
    loadedInOrder();
    tree->addTocShapefile(toc);
    // Fixes the sequence behind the shuffle. Five records come out in ascending order in one of
    // 120 cases, and the comparison with the sorted list below would then fail. A C library with
    // another rand() may give another order for the same seed.
    std::srand(7);
    tree->requestMissingShapes(path("toc.idx"), path("toc.dat"), false);
    // The first at once, then one per tick.
    ASSERT_EQ(loaded.size(), 1u);
    EXPECT_TRUE(tree->tocLoadTimer()->isActive());
    EXPECT_EQ(tree->tocLoadTimer()->interval(), 50);
    for (std::size_t n = 2; n <= 5; ++n) {
        // Stopping the timer and calling its slot by hand makes each pass of the loop exactly one
        // tick, independent of the clock.
        tree->tocLoadTimer()->stop();
        tree->shapefileTocTimer();
        EXPECT_EQ(loaded.size(), n);
        EXPECT_TRUE(tree->isLocalLoaderOpen());
    }
    // After the fifth record the loader is still open. It takes one more tick, which finds nothing
    // left, to close it and leave the timer stopped.
    tree->tocLoadTimer()->stop();
    tree->shapefileTocTimer();
    EXPECT_FALSE(tree->isLocalLoaderOpen());
    EXPECT_FALSE(tree->tocLoadTimer()->isActive());
    Ids sorted = loaded;
    std::sort(sorted.begin(), sorted.end());
    EXPECT_EQ(sorted, (Ids { 1, 2, 3, 4, 5 }));
    EXPECT_NE(loaded, sorted) << "the order of the seeded shuffle";

    // On the real timer it runs to its end by itself.
    loaded.clear();
    tree->loadLocalShapeDataTimed(path("toc.idx"), path("toc.dat"));
    // Waiting runs the event loop, so the timer can fire. One record at once, four ticks for the
    // others and one to close come to about 250 ms at an interval of 50, far below the limit.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !tree->isLocalLoaderOpen(); }, 5000));
    // All five are reported again although they were loaded before: the timed loading does not
    // skip shapes that already have their records.
    EXPECT_EQ(loaded.size(), 5u);
}

TEST_F(LayerTreeToc, AMissingRecordEndsTheLoadingWithABoxAndKeepsTheEarlierOnes)
{
    // Shape 3 is the gap. Loading goes upwards through the ids, so 1 and 2 are kept, and 4 and 5
    // are not reached although the files hold them.
    writeRecords({ 1, 2, 4, 5 });
    loadedInOrder();
    tree->addTocShapefile(toc);
    tree->loadLocalShapeData(path("toc.idx"), path("toc.dat"));
    EXPECT_EQ(loaded, (Ids { 1, 2 }));
    ASSERT_EQ(boxes.size(), 1);
    EXPECT_EQ(boxes.front(), "Error: no shape data available for shape 3");
    EXPECT_EQ(points(2), 2);

    // Files that do not open: the box, nothing read.
    boxes.clear();
    loaded.clear();
    tree->loadLocalShapeData(path("none.idx"), path("none.dat"));
    tree->loadLocalShapeDataTimed(path("none.idx"), path("none.dat"));
    EXPECT_TRUE(loaded.empty());
    // One box from each call, so loading at once and timed loading both report files that do not
    // open.
    ASSERT_EQ(boxes.size(), 2);
    EXPECT_TRUE(boxes.at(0).startsWith("Error: cannot open index file")) << boxes.at(0).toStdString();
}

TEST_F(LayerTreeToc, BadRecordsAndUnknownIdsAreLoggedAndChangeNothing)
{
    writeRecords({ 1 });
    loadedInOrder();
    tree->addTocShapefile(toc);
    tree->processShapefileTocData(1u, QByteArray::fromStdString(records[1]));
    ASSERT_EQ(points(1), 2);
    testsupport::CapturedLog log(10);
    // The length is given because the bytes contain a zero, at which a plain C string would end.
    tree->processShapefileTocData(1u, QByteArray("\x05\x00", 2)); // cut short
    tree->processShapefileTocData(2u, QByteArray("garbage"));
    // The record itself is good here, so the id is the sole reason for turning it down.
    tree->processShapefileTocData(77u, QByteArray::fromStdString(records[1]));
    const std::string lines = log.take();
    EXPECT_NE(lines.find("shape record 1 does not decode"), std::string::npos) << lines;
    EXPECT_NE(lines.find("shape record 2 does not decode"), std::string::npos) << lines;
    EXPECT_NE(lines.find("unknown shape id 77"), std::string::npos) << lines;
    // Shape 1 keeps the points of its first record after the damaged one, and shape 2 stays as
    // empty as before.
    EXPECT_EQ(points(1), 2);
    EXPECT_EQ(points(2), 0);
    EXPECT_EQ(loaded, (Ids { 1 }));
    EXPECT_EQ(tree->loadedShapeIds(), (Ids { 1 }));
    EXPECT_EQ(object(77), nullptr);
}

// The map server's side of the handler: takes every request and notes it.
class NotingProtocol : public voskletNet::VoskletClientProtocol {
public:
    explicit NotingProtocol(voskletNet::ClientConnectionData& data)
        : VoskletClientProtocol(data, 1.0f)
    {
    }
    // Returning true tells the handler that the request was taken. Nothing is sent, so the test
    // plays the server and decides when an answer comes, or whether it comes at all.
    bool requestResource(const std::string&, const std::string& identifier, bool) override
    {
        identifiers.push_back(identifier);
        return true;
    }
    std::vector<std::string> identifiers;
};

TEST_F(LayerTreeToc, ServerRecordsArriveQueuedAndARetryAsksAgainForLostOnes)
{
    GermanScope german;
    voskletNet::ClientConnectionData connection;
    NotingProtocol protocol(connection);
    voskletNet::ShapeTocHandler* handler = voskletNet::ShapeTocHandler::instance();
    handler->setConnection(&protocol);
    handler->setTocFile(toc);
    // The engine widget's way: the handler's callback emits, a queued
    // connection brings the bytes to the tree.
    struct Forwarder : QObject {
        // Called on the network thread, while the lambda runs later on the tree's own thread. It
        // therefore holds its own copy of the bytes. With the tree as context object, Qt drops the
        // call if the tree is gone by then.
        void forward(uint id, QByteArray bytes)
        {
            QMetaObject::invokeMethod(
                tree, [t = tree, id, bytes] { t->processShapefileTocData(id, bytes); }, Qt::QueuedConnection);
        }
        shp::SHPListView* tree = nullptr;
    } forwarder;
    forwarder.tree = tree.get();
    handler->setDataCallback([&forwarder](shptoc::ShapeIdType id, const std::string& bytes) {
        forwarder.forward(uint(id), QByteArray::fromStdString(bytes));
    });
    loadedInOrder();
    tree->addTocFile(&handler->tocFile());
    item("/Wege/Seeweg")->setOn(true);
    item("/Wege/Gratweg")->setOn(true);
    ASSERT_EQ(protocol.identifiers.size(), 2u);

    // Plays the server's answer: the identifier is encoded in the same way as in a request, and
    // the record bytes travel beside it.
    auto answer = [&](shptoc::ShapeIdType id) {
        const std::string& bytes = records[id];
        SharedByteBufferRef data = SharedByteBufferRef::copyOf(bytes.data(), std::uint32_t(bytes.size()));
        handler->handle("shapetoc", voskletNet::encodeShapeTocDataRequest({ std::uint32_t(id) }), data, 0);
    };
    std::thread network([&] { answer(1); });
    // Joining does not run the event loop, so the answer is certain to be still waiting in the
    // queue when loaded is checked next.
    network.join();
    EXPECT_TRUE(loaded.empty()); // queued for the GUI thread
    ASSERT_TRUE(QTest::qWaitFor([&] { return loaded.size() == 1; }, 5000));
    EXPECT_EQ(points(1), 2);

    // The answer for 2 is lost (the server went away and came back): the
    // first retry arms, the next asks again.
    protocol.identifiers.clear();
    // Calling by name reaches the slot whatever its access, and the assertion fails if there is no
    // such method.
    ASSERT_TRUE(QMetaObject::invokeMethod(tree.get(), "retryMissingShapes"));
    EXPECT_TRUE(protocol.identifiers.empty());
    ASSERT_TRUE(QMetaObject::invokeMethod(tree.get(), "retryMissingShapes"));
    ASSERT_EQ(protocol.identifiers.size(), 1u);
    // Shape 1 has its record by now and is left out, so the retry names shape 2 alone.
    EXPECT_EQ(protocol.identifiers.front(), voskletNet::encodeShapeTocDataRequest({ 2u }));
    std::thread again([&] { answer(2); });
    again.join();
    ASSERT_TRUE(QTest::qWaitFor([&] { return loaded.size() == 2; }, 5000));
    EXPECT_EQ(points(2), 2);
    // The callback refers to the local forwarder, but the handler lives on until the fixture's
    // destructor. It has to be cleared before this function returns.
    handler->setDataCallback(nullptr);
}

TEST_F(LayerTreeToc, ReverseLiftIdsGiveThePartnersObjectBackwards)
{
    // An entry needs exactly two numbers: "901-2" makes 2 the partner of 901, while "12" has one
    // part and "1-2-3" has three.
    ini.set("ZVM/REVERSE_LIFT_ID_0", "901-2");
    ini.set("ZVM/REVERSE_LIFT_ID_1", "12");
    ini.set("ZVM/REVERSE_LIFT_ID_2", "1-2-3");
    // The fixture's tree was constructed before the keys were set. The new tree is built before
    // the old one is deleted, so for a moment both use the same renderer.
    tree = std::make_unique<shp::SHPListView>(&renderer);
    tree->addTocShapefile(toc);
    tree->processShapefileTocData(2u, QByteArray::fromStdString(records[2]));
    QSignalSpy requested(tree.get(), &shp::SHPListView::shapeTocDataRequested);
    bool loadedFlag = false, forward = true;
    // The table has 901 with partner 2, so object 2 is returned with forward false. The loaded
    // flag speaks for shape 2, whose record came in above, while the request goes out for 901
    // itself.
    EXPECT_EQ(tree->findObject(901, true, &loadedFlag, &forward), object(2));
    EXPECT_TRUE(loadedFlag);
    EXPECT_FALSE(forward);
    ASSERT_EQ(requested.count(), 1);
    EXPECT_EQ(requested.at(0).at(0).value<shptoc::ShapeIdType>(), 901);

    // Shape 3 is not in the table, so it is its own result and runs forward. With false as the
    // second argument no further request follows.
    EXPECT_EQ(tree->findObject(3, false, &loadedFlag, &forward), object(3));
    EXPECT_FALSE(loadedFlag);
    EXPECT_TRUE(forward);
    EXPECT_EQ(requested.count(), 1);
    // Both output pointers may be null. Getting object 1 also shows that the entry "1-2-3" has
    // left nothing behind for id 1.
    EXPECT_EQ(tree->findObject(1, false, nullptr, nullptr), object(1));
    // The three entries: one kept, two skipped.
    EXPECT_EQ(zvm::parseReverseLiftIds(), (zvm::ReverseLiftTable { { 901u, { 2u, false } } }));

    // A piece that is not a number: that entry alone is skipped with a
    // warning quoting it; the tree keeps the others.
    ini.set("ZVM/REVERSE_LIFT_ID_0", "901->12");
    ini.set("ZVM/REVERSE_LIFT_ID_1", "902-3");
    ini.set("ZVM/REVERSE_LIFT_ID_2", "7-x");
    {
        testsupport::CapturedLog log(10);
        EXPECT_EQ(zvm::parseReverseLiftIds(), (zvm::ReverseLiftTable { { 902u, { 3u, false } } }));
        const std::string lines = log.take();
        EXPECT_NE(lines.find("ZVM/REVERSE_LIFT_ID: entry \"901->12\" ignored: String conversion \">12\" to a value "
                             "of type \"unsigned int\" failed!"),
            std::string::npos)
            << lines;
        EXPECT_NE(lines.find("entry \"7-x\" ignored"), std::string::npos) << lines;
    }
    tree = std::make_unique<shp::SHPListView>(&renderer);
    tree->addTocShapefile(toc);
    EXPECT_EQ(tree->findObject(902, false, nullptr, &forward), object(3));
    EXPECT_FALSE(forward);
    EXPECT_EQ(tree->reverseLiftTable().size(), 1u);
}

TEST_F(LayerTreeToc, ObjectsAreFoundByTheirPathsSwitchedOnAndGivenNewObjects)
{
    tree->addTocShapefile(toc);
    shp::SHPObjectItem* found = nullptr;
    QTreeWidgetItem* group = nullptr;
    // Returns the object's own item and the group above it through the two pointers.
    ASSERT_TRUE(tree->findObjectByGroupPath(object(4), &found, &group));
    EXPECT_EQ(group, tree->findItemByPath("/Pisten/Nord"));
    EXPECT_EQ(found, tree->findItemByPath("/Pisten/Nord/Nordabfahrt"));

    // Switches on the item and the group that holds it, but not the neighbouring entry in the
    // group further up.
    tree->switchOnObject(object(4));
    EXPECT_TRUE(item("/Pisten/Nord")->isOn());
    EXPECT_TRUE(item("/Pisten/Nord/Nordabfahrt")->isOn());
    EXPECT_FALSE(item("/Pisten/Talabfahrt")->isOn());

    // An object item's new object: the item switched by it, or it by the item.
    object(5)->setVisible(true);
    tree->resetShapeObject(object(5), true);
    EXPECT_TRUE(item("/Pisten/Talabfahrt")->isOn());
    object(1)->setVisible(false);
    item("/Wege/Seeweg")->setOn(true);
    // Puts the two at odds once more, item on and object hidden, so that the reset has something
    // to carry over.
    object(1)->setVisible(false);
    tree->resetShapeObject(object(1), false);
    EXPECT_TRUE(object(1)->isVisible());
}

// ---- item states, order, pruning ----

class LayerTreeLook : public LayerTreeToc {
protected:
    // Top-level groups A, B, C, D, each holding one entry "x".
    void fourGroups()
    {
        // A copy of the fixture's table with its trees replaced, so the templates remain. The
        // entries get the ids 1 to 4 in the order A to D and have no records.
        shptoc::TocFile four = toc;
        four.trees.clear();
        shptoc::ShapeIdType id = 1;
        for (const char* g : { "A", "B", "C", "D" })
            four.trees[""].addPath({ g }, shptoc::ShapeEntry(id++, "x", 0, 0));
        tree->addTocShapefile(four);
    }
    QStringList topLevel() const
    {
        QStringList out;
        for (int i = 0; i < tree->topLevelItemCount(); ++i)
            out << tree->topLevelItem(i)->text(0);
        return out;
    }
};

TEST_F(LayerTreeLook, TheOrderListPutsItsGroupsFirstAndLogsWhatItDoesNotFind)
{
    // An entry's number becomes the position of its item: C gets 0, and "A/x/" gives item x the 4.
    // A slash at the end is accepted, one at the front is not, so "/A" is reported as not found
    // just like the unknown E.
    ini.set("SHAPE_TREE_ORDER_0", "C");
    ini.set("SHAPE_TREE_ORDER_1", "A");
    ini.set("SHAPE_TREE_ORDER_2", "B");
    ini.set("SHAPE_TREE_ORDER_3", "/A");
    ini.set("SHAPE_TREE_ORDER_4", "A/x/");
    ini.set("SHAPE_TREE_ORDER_5", "E");
    {
        testsupport::CapturedLog log(50);
        // The order is applied while the table is being added, so the keys have to be set and the
        // capture running before this call.
        fourGroups();
        const std::string lines = log.take();
        EXPECT_NE(lines.find("Shape Tree Order entry not found: /A"), std::string::npos) << lines;
        EXPECT_NE(lines.find("Shape Tree Order entry not found: E"), std::string::npos) << lines;
        EXPECT_EQ(lines.find("not found: A/x/"), std::string::npos) << lines;
    }
    // D is not in the list and comes after the groups that are.
    EXPECT_EQ(topLevel(), (QStringList { "C", "A", "B", "D" }));
    EXPECT_EQ(item("/C")->text(1), "0");
    EXPECT_EQ(item("/A/x")->sortPosition(), 4);
    {
        // The same list is applied again, but the messages that a capture at 50 holds do not
        // appear in one at 49.
        testsupport::CapturedLog log(49);
        tree->applyUserDefinedOrder();
        EXPECT_EQ(log.take().find("Shape Tree Order"), std::string::npos);
    }
}

TEST_F(LayerTreeLook, TheScenesListsCheckOpenAndHideItems)
{
    fourGroups();
    ini.set("SHAPE_ITEM_CHECKED_0", "/A/x");
    // A path that leads to no item is passed over without disturbing the other entries.
    ini.set("SHAPE_ITEM_CHECKED_1", "/Nowhere");
    ini.set("SHAPE_ITEM_OPEN_0", "/A");
    // Here the lists are lenient about the front of a path: "//C" opens C and "D" without a slash
    // hides D. The entry with the backslash leaves B closed.
    ini.set("SHAPE_ITEM_OPEN_1", "B\\x");
    ini.set("SHAPE_ITEM_OPEN_2", "//C");
    ini.set("SHAPE_ITEM_HIDDEN_0", "D");
    QSignalSpy requested(tree.get(), &shp::SHPListView::shapeTocDataRequested);
    tree->restoreItemStates();
    EXPECT_TRUE(item("/A/x")->isOn());
    // Not listed itself: checking the entry below it has switched the group on as well.
    EXPECT_TRUE(item("/A")->isOn());
    EXPECT_TRUE(item("/A")->isExpanded());
    EXPECT_TRUE(item("/C")->isExpanded());
    EXPECT_FALSE(item("/B")->isExpanded());
    EXPECT_TRUE(item("/D")->isHidden());
    EXPECT_FALSE(item("/B/x")->isOn());
    EXPECT_GE(requested.count(), 1);

    // The top-level groups together.
    tree->setTopLevelGroupsOn(true);
    for (const char* p : { "/A/x", "/B/x", "/C/x", "/D/x" })
        EXPECT_TRUE(item(p)->isOn()) << p;
    tree->setTopLevelGroupsOn(false);
    EXPECT_FALSE(item("/A/x")->isOn());
}

TEST_F(LayerTreeLook, EmptyGroupsGoButTheToursGroupStaysOverALanguageSwitch)
{
    GermanScope german;
    fourGroups();
    // Items belong to their Qt parent, so the test deletes none of them. After the pruning it
    // looks them up by path, because these pointers may no longer be valid.
    auto* empty = new shp::SHPGroupItem(tree.get(), "Leer");
    new shp::SHPGroupItem(empty, "Innen");
    // Sits beside "x" in group A. It goes because it holds nothing but an empty group, while A
    // stays because of "x".
    auto* half = new shp::SHPGroupItem(tree->findItemByPath("/A"), "leer");
    new shp::SHPGroupItem(half, "auch leer");
    new shp::SHPGroupItem(tree.get(), "Eigene Touren");
    tree->pruneEmptyGroups(false);
    EXPECT_EQ(item("/Leer"), nullptr);
    EXPECT_EQ(item("/A/leer"), nullptr);
    EXPECT_NE(item("/A/x"), nullptr);
    EXPECT_NE(item("/Eigene Touren"), nullptr);

    LanguageManagement::LanguageManager::instance().setLanguage(LanguageManagement::EN);
    EXPECT_NE(item("/Eigene Touren"), nullptr);
    EXPECT_NE(item("/A/x"), nullptr);
    // With true the exception for the tours group ends, and it goes like any other empty group.
    tree->pruneEmptyGroups(true);
    EXPECT_EQ(item("/Eigene Touren"), nullptr);
}

} // namespace layertreetoc
