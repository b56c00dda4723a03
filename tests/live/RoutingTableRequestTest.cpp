// The route planner's request as the service fake on 127.0.0.1 receives it
// and its answer read into the table in use: a failing, cut-short or broken
// answer leaves that table; a new request abandons the one on its way,
// whose answer is dropped; the mapping file read again when it is replaced
// asks for the table anew.

#include "tests/live/RoutingTestSupport.h"

#include "foundation/FileUpdateJob.h"
#include "net/HttpDownloader.h"
#include "terrain/live/rtg/RoutingTable.h"
#include "terrain/live/rtg/RoutingTableRequest.h"
#include "tests/CapturedLog.h"
#include "tests/QtTestApplication.h"
#include "tests/ServiceFakeProcess.h"
#include "tests/config/IniScope.h"

#include <gtest/gtest.h>

#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

using namespace rtg;

namespace {

// Runs a real RoutingTableRequest against the fake service, with a mapping file in a temporary
// folder. A test lays out the fake's answer, sends the request and then calls answered(), which
// runs the event loop until one of the two closing signals comes.
class PlannerRequest : public testing::Test {
protected:
    PlannerRequest()
    {
        testsupport::qtApplication();
        routingtest::useLanguage(LanguageManagement::DE);
        // The address already has a query item, so the tests can see that it is kept in front of
        // the added ones.
        ini.set("RTG/BASE_URL", fake.url("/skiroutes/routingtable.xml?region=nord"));
        ini.set("NETWORK/DATASET_PERSISTENTS", persistents.path().toStdString());
        ini.set("RTG/TRANSIT_ID_MAPPING_FILE", "mapping.xml");
        // The file and the settings must be in place before setupTransitIdMapping() below, which
        // looks for the mapping under the configured name.
        EXPECT_TRUE(routingtest::writeFile(persistents.filePath("mapping.xml"), routingtest::sampleMapping()));
        request = std::make_unique<RoutingTableRequest>(nullptr);
        request->setupTransitIdMapping();
    }
    // The language outlives the fixture, so a test that switched to English must not leave it to
    // the next one.
    ~PlannerRequest() override { routingtest::useLanguage(LanguageManagement::DE); }

    // Waits for the newest request's answer: true when a new table came.
    bool answered()
    {
        // The spies are made after the request was sent. That is early enough, because the answer
        // is handled only once the loop below lets events run.
        QSignalSpy changed(request.get(), &RoutingTableRequest::routingTableChanged);
        QSignalSpy failed(request.get(), &RoutingTableRequest::routingTableFailed);
        // Waits up to 400 times 50 ms, 20 seconds. If nothing comes by then, the sum below is 0:
        // the expectation fails and the result is false.
        for (int i = 0; i < 400 && changed.isEmpty() && failed.isEmpty(); ++i)
            QTest::qWait(50);
        EXPECT_EQ(changed.size() + failed.size(), 1);
        return !changed.isEmpty();
    }
    std::string requests() const { return fake.readFile("requests.log"); }

    configtest::IniScope ini;
    servicefaketest::ServiceFakeProcess fake { { "rtg" } };
    QTemporaryDir persistents;
    // The last member and so the first to be destroyed, while the service, the folder and the
    // settings are still there.
    std::unique_ptr<RoutingTableRequest> request;
};

} // namespace

TEST_F(PlannerRequest, TheQueryKeepsTheConfiguredItemsThenLanguageAndPlanner)
{
    fake.answer("rtg/table.xml", routingtest::sampleTable());
    ASSERT_TRUE(request->requestRoutingTable());
    ASSERT_TRUE(answered());
    // The same request object is used again: the language is read when a request is sent, not when
    // the object is made.
    routingtest::useLanguage(LanguageManagement::EN);
    ASSERT_TRUE(request->requestRoutingTable());
    ASSERT_TRUE(answered());
    EXPECT_EQ(requests(),
        "/skiroutes/routingtable.xml?region=nord&idLanguage=DE&idSkitourPlannerMaster=10\n"
        "/skiroutes/routingtable.xml?region=nord&idLanguage=EN&idSkitourPlannerMaster=10\n");
    // Without a query of its own; with none at all nothing is sent.
    ini.set("RTG/BASE_URL", "http://127.0.0.1:1/planner");
    // Here the address is only put together and nothing is sent, so no service has to listen
    // there. Without a query of its own the first added item follows the question mark.
    EXPECT_EQ(RoutingTableRequest::requestUrl().toString().toStdString(),
        "http://127.0.0.1:1/planner?idLanguage=EN&idSkitourPlannerMaster=10");
    ini.set("RTG/BASE_URL", "");
    testsupport::CapturedLog log(100);
    EXPECT_FALSE(request->requestRoutingTable());
    EXPECT_NE(log.take().find("RTG/BASE_URL names no address"), std::string::npos);
    // Nothing was counted as on its way, so a refused request leaves no answer to wait for.
    EXPECT_EQ(request->outstanding(), 0u);
}

TEST_F(PlannerRequest, TheAnswerIsMappedToTheLayersLifts)
{
    fake.answer("rtg/table.xml", routingtest::sampleTable());
    ASSERT_TRUE(request->requestRoutingTable());
    ASSERT_TRUE(answered());
    ASSERT_NE(request->table(), nullptr);
    const Route route = request->table()->route(1, 2);
    ASSERT_EQ(route.size(), 2u);
    // The code 101 comes from the mapping file, which turns the planner's number 7 into a lift of
    // the layer.
    EXPECT_EQ(route.transits[0]->identifier, (TransitIdentifier { 3, 101, 1, 7 }));
    EXPECT_EQ(route.liftShapeIds(), (std::set<std::int32_t> { 101, 102 }));
    EXPECT_EQ(route.highlightShapeIds(), (std::set<std::int32_t> { 101, 102, 5001, 5002 }));
}

TEST_F(PlannerRequest, AnAnswerThatCannotBeReadLeavesTheTableInUse)
{
    fake.answer("rtg/table.xml", routingtest::sampleTable());
    ASSERT_TRUE(request->requestRoutingTable());
    ASSERT_TRUE(answered());
    // The address stands for the table: finding the same pointer after each failure shows that no
    // other table was put in its place.
    RoutingTable* const inUse = request->table();
    ASSERT_NE(inUse, nullptr);
    // A route of the table, held as the panel holds it.
    const Route held = inUse->route(1, 2);

    const struct {
        const char* what;
        const char* file;
        QByteArray content;
        const char* logged;
    } cases[] = {
        { "a failing service", "rtg/table.status", "503", "failed; the routing table in use stays" },
        { "an answer cut short", "rtg/table-DE.cut", "", "the routing table in use stays" },
        { "no XML", "rtg/table.xml", "Wartungsarbeiten", "Error while parsing routing table xml: " },
        { "another document", "rtg/table.xml", "<SkiRoutenPlanner/>", "is no routing table" },
    };
    for (const auto& c : cases) {
        // A good answer is laid down first and the case's own file then spoils it or replaces it,
        // so each failure has one cause.
        fake.answer("rtg/table.xml", routingtest::sampleTable());
        fake.answer(c.file, c.content.isEmpty() ? QByteArray("x") : c.content);
        // Holders of a route let go on this signal. It must stay silent when the answer fails, or
        // they would drop routes that are still good.
        QSignalSpy aboutToChange(request.get(), &RoutingTableRequest::routingTableAboutToChange);
        testsupport::CapturedLog log(100);
        ASSERT_TRUE(request->requestRoutingTable());
        EXPECT_FALSE(answered()) << c.what;
        const std::string lines = log.take();
        EXPECT_NE(lines.find(c.logged), std::string::npos) << c.what << ": " << lines;
        EXPECT_EQ(request->table(), inUse) << c.what;
        EXPECT_TRUE(aboutToChange.isEmpty()) << c.what;
        // A status or cut file left behind would spoil the following cases as well and hide what
        // they are meant to show.
        fake.drop(c.file);
    }
    // The held route's lifts are still the table's.
    EXPECT_EQ(held.transits[0]->name, L"Sessellift Nord");
    EXPECT_EQ(held.totalLength(), 2700.0f);
}

TEST_F(PlannerRequest, ANewRequestAbandonsTheOneOnItsWay)
{
    // German hangs after half the table; English answers.
    fake.answer("rtg/table-DE.xml", routingtest::sampleTable());
    fake.answer("rtg/table-DE.stall", "1");
    fake.answer("rtg/table-EN.xml",
        routingtest::tableXml({ routingtest::routeXml(1, "Valley", 2, "Summit", routingtest::liftXml(7, "North", 10.0f)) }));
    // These spies watch the whole test, so the count of changed tables adds up over both parts: 1
    // after the first, 2 after the second.
    QSignalSpy changed(request.get(), &RoutingTableRequest::routingTableChanged);
    QSignalSpy failed(request.get(), &RoutingTableRequest::routingTableFailed);
    ASSERT_TRUE(request->requestRoutingTable());
    // Waits until the service has logged the German request. Otherwise the English one might
    // replace a request that had not yet gone out.
    for (int i = 0; i < 100 && requests().empty(); ++i)
        QTest::qWait(20);
    ASSERT_FALSE(requests().empty()) << "the first request is on its way";
    routingtest::useLanguage(LanguageManagement::EN);
    testsupport::CapturedLog log(100);
    ASSERT_TRUE(request->requestRoutingTable());
    // An abandoned request still counts until its end is seen, so there are two for now.
    EXPECT_EQ(request->outstanding(), 2u);
    for (int i = 0; i < 400 && changed.isEmpty(); ++i)
        QTest::qWait(50);
    ASSERT_EQ(changed.size(), 1);
    EXPECT_TRUE(failed.isEmpty()) << "the abandoned answer is dropped, not read";
    EXPECT_NE(log.take().find("is dropped: a newer request was sent"), std::string::npos);
    EXPECT_EQ(request->outstanding(), 0u);
    EXPECT_EQ(request->table()->route(1, 2).name(), L"Valley - Summit");

    // Two requests answered at once: only the second one's table is read.
    fake.drop("rtg/table-DE.stall");
    routingtest::useLanguage(LanguageManagement::DE);
    // No events run between the two requests, so the first one's answer cannot be handled before
    // the second has been sent.
    ASSERT_TRUE(request->requestRoutingTable());
    routingtest::useLanguage(LanguageManagement::EN);
    ASSERT_TRUE(request->requestRoutingTable());
    // Waits for the count of open requests and not for the signal, which could come while the
    // older answer is still due.
    for (int i = 0; i < 400 && request->outstanding() > 0; ++i)
        QTest::qWait(50);
    EXPECT_EQ(changed.size(), 2);
    EXPECT_EQ(request->table()->route(1, 2).name(), L"Valley - Summit");
}

TEST_F(PlannerRequest, AReplacedMappingFileIsReadAgainAndTheTableAskedAnew)
{
    ASSERT_NE(request->mappingJob(), nullptr);
    EXPECT_EQ(request->mappingJob()->fileNames(), (std::set<std::string> { "mapping.xml" }));
    fake.answer("rtg/table.xml", routingtest::sampleTable());
    ASSERT_TRUE(request->requestRoutingTable());
    ASSERT_TRUE(answered());
    // Whoever holds a route lets go when the table is replaced.
    Route held = request->table()->route(1, 2);
    // The lambda keeps a reference to the local route. That holds because the request, and the
    // connection with it, is destroyed at the end of the test before the route goes.
    QObject::connect(request.get(), &RoutingTableRequest::routingTableAboutToChange, [&held] { held = Route(); });

    // The synchronisation replaces the file: read again, asked anew.
    ASSERT_TRUE(routingtest::writeFile(persistents.filePath("mapping.xml"), routingtest::mappingXml({ { 111, 11, 7, 3 } })));
    FileUpdateJobRegistry::instance()->notifyFileUpdated(persistents.filePath("mapping.xml").toStdString());
    // The file is read within the notification itself, so the new request is already counted when
    // the call returns.
    EXPECT_EQ(request->outstanding(), 1u);
    ASSERT_TRUE(answered());
    EXPECT_EQ(held.size(), 0u);
    EXPECT_EQ(request->table()->findTransit(7, RoutingTable::OPERA21)->identifier.CODE, 111);
    // The new mapping has an entry for 7 alone; 8 finds none and gets the code 0 instead of
    // keeping one from the former mapping.
    EXPECT_EQ(request->table()->findTransit(8, RoutingTable::OPERA21)->identifier.CODE, 0);

    // A broken replacement: the mapping held and the table in use stay.
    RoutingTable* const inUse = request->table();
    ASSERT_TRUE(routingtest::writeFile(persistents.filePath("mapping.xml"), "<root><file><feature CODE=\"1\"></root>"));
    testsupport::CapturedLog log(100);
    FileUpdateJobRegistry::instance()->notifyFileUpdated(persistents.filePath("mapping.xml").toStdString());
    // The mapping file is reported with the same words as a broken routing table, so the message
    // alone does not tell which of the two failed.
    EXPECT_NE(log.take().find("Error while parsing routing table xml: "), std::string::npos);
    EXPECT_EQ(request->outstanding(), 0u) << "nothing asked";
    EXPECT_EQ(request->table(), inUse);
    // The entry for 7 and 3 is still the one from the last good file: a failed reading does not
    // empty the mapping.
    EXPECT_EQ(request->transitIdUpdater().entries().at({ 7, 3 }).CODE, 111);

    // Gone with the request.
    request.reset();
    for (const auto& [name, job] : FileUpdateJobRegistry::instance()->jobs())
        EXPECT_NE(name, "mapping.xml");
}
