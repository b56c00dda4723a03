// The courses of tours from the line-data service, against the service
// fake: pairs of numbers become points with their terrain height, a line is
// fetched once however often it is asked for while under way, a broken
// answer leaves the tour without course (and is asked for again later), and
// the request names the tour and the experience percent-encoded.
#include "SearchPictureTestSupport.h"
#include "SearchTestSupport.h"

#include "engine/geo/Datum.h"
#include "engine/heights/HeightQuery.h"
#include "terrain/search/PellnauLineDataHandler.h"
#include "tests/CapturedLog.h"

#include "shapelib/SHPObjectGeometryPort.h"

#include <QSignalSpy>
#include <QTest>

using namespace GeoDataImport;

namespace {

// A geometry port that only collects the points handed to it.
class CollectingPort : public shp::SHPObjectGeometryPort {
public:
    CollectingPort()
        : shp::SHPObjectGeometryPort(nullptr)
    {
    }
    void getPoint(Vector3f& out, int index) const override { out = points.at(std::size_t(index)); }
    void addPoint(const Vector3f& point) override { points.push_back(point); }
    void getRepresentativePosition(Vector3f& out) const override { out = Vector3f(0, 0, 0); }
    int getNumPoints() const override { return int(points.size()); }
    unsigned getGeometryType() const override { return 0x80000002u; }
    std::vector<Vector3f> points;
};

std::string lineDataAnswer(const std::string& text)
{
    return "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<line>" + text + "</line>\n";
}

struct LineData : testing::Test {
    searchtest::ServiceFakeProcess fake;
    HeightQuery heights { Datum::sphere(6378137.0), 100.0 };
    std::unique_ptr<PellnauLineDataHandler> lines;
    void SetUp() override
    {
        searchtest::configure();
        lines = std::make_unique<PellnauLineDataHandler>(fake.lineServiceUrl(), "wendrach");
        lines->setHeightQuery(&heights);
    }
    // Asks for the line and waits for its answer; true when it was held.
    bool fetch(const std::string& localId)
    {
        if (lines->requestLineData(localId))
            return true;
        QSignalSpy told(lines.get(), &PellnauLineDataHandler::dataAvailable);
        EXPECT_TRUE(told.wait(30000)) << localId;
        return false;
    }
};

TEST_F(LineData, AnswersBecomeLinesOfPairs)
{
    struct Case {
        const char* id;
        std::string answer;
        std::vector<std::pair<float, float>> points;
        bool course;
    };
    const std::vector<Case> cases = {
        { "four", lineDataAnswer("47.1 11.2 47.3 11.4"), { { 47.1f, 11.2f }, { 47.3f, 11.4f } }, true },
        { "three", lineDataAnswer("47.1 11.2 47.3"), { { 47.1f, 11.2f } }, false },
        { "one", lineDataAnswer("47.1 11.2"), { { 47.1f, 11.2f } }, false },
        // Pretty-printed: white space around the numbers shifts nothing.
        { "pretty", lineDataAnswer("\n    47.1  11.2\n\t47.3 11.4\n  "), { { 47.1f, 11.2f }, { 47.3f, 11.4f } }, true },
        // A bad pair is skipped; the others stay.
        { "badpair", lineDataAnswer("47.1 11.2 x 11.3 47.3 11.4 nan 1 95 11"), { { 47.1f, 11.2f }, { 47.3f, 11.4f } },
            true },
    };
    for (const Case& c : cases)
        fake.answer(std::string("lines/") + c.id + ".xml", c.answer);
    testsupport::CapturedLog log(50);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.id);
        EXPECT_FALSE(fetch(c.id));
        const PellnauLineDataHandler::Line* line = lines->line(c.id);
        ASSERT_NE(line, nullptr);
        ASSERT_EQ(line->size(), c.points.size());
        for (std::size_t i = 0; i < c.points.size(); ++i) {
            EXPECT_FLOAT_EQ((*line)[i][0], c.points[i].first);
            EXPECT_FLOAT_EQ((*line)[i][1], c.points[i].second);
            EXPECT_FLOAT_EQ((*line)[i][2], 0.0f); // the empty terrain's height
        }
        // Held now: no second download, and applied as often as asked.
        EXPECT_TRUE(lines->requestLineData(c.id));
        CollectingPort port;
        EXPECT_EQ(lines->applyLineData(c.id, &port), c.course);
        EXPECT_EQ(port.points.size(), c.points.size());
        if (!port.points.empty()) {
            EXPECT_FLOAT_EQ(port.points[0].x, c.points[0].first); // latitude first
            EXPECT_FLOAT_EQ(port.points[0].y, c.points[0].second);
        }
        lines->applyLineData(c.id, &port);
        EXPECT_EQ(port.points.size(), 2 * c.points.size());
    }
    EXPECT_NE(log.take().find("Got invalid lat lon coordinates"), std::string::npos);
    EXPECT_EQ(searchtest::count(fake.requests(), "/LineData.ashx?"), cases.size());
}

TEST_F(LineData, BrokenAnswersLeaveNoCourseAndAreAskedForAgain)
{
    struct Case {
        const char* id;
        const char* answer; // null: none (404)
    };
    const Case cases[] = { { "empty", "" }, { "notxml", "47.1 11.2 47.3 11.4" }, { "cut", "<line>47.1 11.2 47" },
        { "missing", nullptr } };
    for (const Case& c : cases) {
        if (c.answer)
            fake.answer(std::string("lines/") + c.id + ".xml", c.answer);
    }
    testsupport::CapturedLog log(50);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.id);
        EXPECT_FALSE(fetch(c.id)); // dataAvailable all the same
        EXPECT_EQ(lines->line(c.id), nullptr);
        CollectingPort port;
        EXPECT_FALSE(lines->applyLineData(c.id, &port));
        EXPECT_TRUE(port.points.empty());
        EXPECT_FALSE(lines->isPending(c.id));
    }
    // A later search asks again and gets the line once the service has it.
    fake.answer("lines/missing.xml", lineDataAnswer("47.1 11.2 47.3 11.4"));
    EXPECT_FALSE(fetch("missing"));
    ASSERT_NE(lines->line("missing"), nullptr);
    EXPECT_EQ(lines->line("missing")->size(), 2u);
}

TEST_F(LineData, ALineUnderWayIsFetchedOnce)
{
    fake.answer("lines/T-1.xml", lineDataAnswer("47.1 11.2 47.3 11.4"));
    QSignalSpy told(lines.get(), &PellnauLineDataHandler::dataAvailable);
    EXPECT_FALSE(lines->requestLineData("T-1"));
    EXPECT_FALSE(lines->requestLineData("T-1"));
    EXPECT_EQ(lines->pendingCount(), 1u);
    ASSERT_TRUE(told.wait(30000));
    QTest::qWait(200);
    EXPECT_EQ(told.count(), 1);
    ASSERT_NE(lines->line("T-1"), nullptr);
    EXPECT_EQ(lines->line("T-1")->size(), 2u);
    EXPECT_EQ(searchtest::count(fake.requests(), "localId=T-1"), 1u);
}

TEST_F(LineData, TheRequestNamesTourAndExperienceEncoded)
{
    PellnauLineDataHandler odd("http://127.0.0.1:1/LineData.ashx", "alp & see");
    EXPECT_EQ(odd.buildUrl("T 1/ä&x=y"),
        "http://127.0.0.1:1/LineData.ashx?experience=alp%20%26%20see&localId=T%201%2F%C3%A4%26x%3Dy");
    EXPECT_EQ(lines->buildUrl("T-1"), fake.lineServiceUrl() + "?experience=wendrach&localId=T-1");
}

TEST_F(LineData, WithoutHeightsNoPairIsValid)
{
    lines->setHeightQuery(nullptr);
    testsupport::CapturedLog log(50);
    EXPECT_TRUE(lines->parseLineData(QStringLiteral("47.1 11.2 47.3 11.4")).empty());
    EXPECT_NE(log.take().find("Got invalid lat lon coordinates"), std::string::npos);
}

} // namespace
