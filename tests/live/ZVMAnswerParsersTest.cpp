// The ski-pass statistics answer: the days and the lifts read from one
// text, the values of single attributes (one table), the lift table's
// lookup, the order of a day's rides, and answers that are broken (no XML,
// cut short, a date that cannot be read, a wrong root, hostile numbers and
// nesting).

#include "terrain/live/zvm/ZVMLiftDataParserQt.h"
#include "terrain/live/zvm/ZVMLiftTable.h"
#include "terrain/live/zvm/ZVMSkiStatistic.h"
#include "terrain/live/zvm/ZVMStatisticDocumentParserQt.h"

#include "tests/CapturedLog.h"
#include "tests/live/ZvmTestSupport.h"

#include <gtest/gtest.h>

#include <QTemporaryDir>

#include <memory>

using namespace zvm;
using boost::gregorian::date;

namespace {

// What both parsers made of one text. The two pointers own their results and stay null when a
// parser refuses the text, so a test has to look at the flags before it reads through them.
struct Parsed {
    bool daysRead = false;
    bool liftsRead = false;
    std::unique_ptr<ZVMSkiStatistic> statistic;
    std::unique_ptr<ZVMLiftTable> lifts;
    std::string log;
};

Parsed parseBoth(const QString& text)
{
    // The log capture stands before either parser runs and is taken after both, so the log holds
    // the warnings of the two together. The raw pointers start as null: a parser that creates
    // nothing leaves them so, and the broken answers are checked by that.
    Parsed p;
    testsupport::CapturedLog log(50);
    ZVMSkiStatistic* statistic = nullptr;
    ZVMLiftTable* lifts = nullptr;
    p.daysRead = ZVMStatisticDocumentParserQt().parse(text, &statistic);
    p.liftsRead = ZVMLiftDataParserQt().parse(text, &lifts);
    // The parsers hand their results over through raw pointers. From here the unique pointers
    // delete them, also when an assertion ends a test early.
    p.statistic.reset(statistic);
    p.lifts.reset(lifts);
    p.log = log.take();
    return p;
}

// Wraps ride elements into the single day 2013-01-19. The empty lifts container keeps the text
// acceptable to the lift parser as well, since parseBoth runs both.
QString oneDay(const QString& lifts)
{
    return QStringLiteral("<root><days><day g=\"2013-01-19\">%1</day></days><lifts/></root>").arg(lifts);
}

// The counterpart for the lift records, with an empty days container. A record carries its id as
// "idl", a ride as "id".
QString liftPart(const QString& lifts)
{
    return QStringLiteral("<root><days/><lifts>%1</lifts></root>").arg(lifts);
}

} // namespace

TEST(ZvmAnswer, DaysAndLiftsOfOneAnswer)
{
    const Parsed p = parseBoth(zvmtest::answer("season.xml"));
    ASSERT_TRUE(p.daysRead && p.liftsRead) << p.log;
    EXPECT_EQ(p.log, "");
    EXPECT_EQ(p.statistic->firstDay(), date(2013, 1, 5));
    EXPECT_EQ(p.statistic->skiDays(), (std::set<date> { date(2013, 1, 5), date(2013, 1, 19) }));
    const std::vector<ZVMLiftRide> rides = p.statistic->ridesOfDay(date(2013, 1, 19));
    ASSERT_EQ(rides.size(), 3u);
    // An hour below ten is padded with a blank to the width of "11:00", so the times line up in a
    // column.
    EXPECT_EQ(rides[0].text(), " 9:10");
    EXPECT_EQ(rides[0].liftId, 7u);
    EXPECT_EQ(rides[2].text(), "11:00");
    EXPECT_EQ(p.statistic->liftsOfDay(date(2013, 1, 19)), (std::set<std::uint32_t> { 7, 12 }));
    // Counted over the whole season: the 19th has three rides, two of them on lift 12 and one on
    // lift 7, and the second ride on lift 7 belongs to the 5th.
    EXPECT_EQ(p.statistic->rideCountsPerLift(), (std::map<std::uint32_t, std::size_t> { { 7, 2 }, { 12, 2 } }));
    const auto byLift = p.statistic->ridesByLiftOfDay(date(2013, 1, 19));
    auto twelve = byLift.equal_range(12);
    ASSERT_EQ(std::distance(twelve.first, twelve.second), 2);
    EXPECT_FLOAT_EQ(twelve.first->second.hour, 10.0f) << "a lift's rides in hour order";

    ASSERT_EQ(p.lifts->size(), 2u);
    const ZVMLiftRecord seven = p.lifts->find(7);
    EXPECT_EQ(seven.id, 7);
    EXPECT_EQ(seven.type, 3u);
    EXPECT_EQ(seven.heightDifference(), 993);
    EXPECT_EQ(seven.len, 2400u);
    EXPECT_EQ(seven.time, 10u);
}

TEST(ZvmAnswer, AttributeValues)
{
    struct Time {
        const char* t;
        float hour;
    };
    // A time needs exactly one colon, otherwise it is 0. The two sides are read apart: "13:15" is
    // 13 + 15/60 = 13.25, "9:ab" keeps its 9 with no minutes, ":30" is 0 + 30/60. An hour too
    // large for a float (1e39) or not a number gives 0 and does not reach the statistic.
    for (const Time& c : { Time { "9:30", 9.5f }, Time { "13:15", 13.25f }, Time { "9:30:15", 0.0f },
             Time { "930", 0.0f }, Time { "9:ab", 9.0f }, Time { ":30", 0.5f }, Time { "", 0.0f },
             Time { "1e39:00", 0.0f }, Time { "nan:00", 0.0f } })
        EXPECT_FLOAT_EQ(ZVMStatisticDocumentParserQt::hourOf(QString::fromLatin1(c.t)), c.hour) << c.t;

    struct Ride {
        const char* element;
        std::uint32_t id;
    };
    // An id that is missing, negative, not numeric or too large becomes 0, and the ride is still
    // counted. 4294967296 is 2^32, one more than 32 unsigned bits can hold.
    for (const Ride& c : { Ride { "<lift id=\"42\" t=\"9:00\"/>", 42 }, Ride { "<lift id=\"abc\" t=\"9:00\"/>", 0 },
             Ride { "<lift id=\"-5\" t=\"9:00\"/>", 0 }, Ride { "<lift id=\"4294967296\" t=\"9:00\"/>", 0 },
             Ride { "<lift t=\"9:00\"/>", 0 } }) {
        const Parsed p = parseBoth(oneDay(QString::fromLatin1(c.element)));
        ASSERT_TRUE(p.daysRead) << c.element;
        const auto rides = p.statistic->ridesOfDay(date(2013, 1, 19));
        ASSERT_EQ(rides.size(), 1u) << c.element;
        EXPECT_EQ(rides[0].liftId, c.id) << c.element;
    }

    struct Lift {
        const char* elements;
        std::size_t count;
        std::uint32_t id;
        std::int32_t hstart;
        const char* warning;
    };
    // Of two records with one id the later one stays (200, not 100). A negative id drops the
    // record with a warning, while an unreadable or missing id files it under 0. The height
    // 2147483648 is one above the signed 32-bit maximum, so that value becomes 0 and the rest of
    // the record stays.
    for (const Lift& c : {
             Lift { "<lift idl=\"3\" hstart=\"100\"/><lift idl=\"3\" hstart=\"200\"/>", 1, 3, 200, nullptr },
             Lift { "<lift idl=\"-3\" hstart=\"100\"/>", 0, 0, 0, "Invalid lift id found (must be unsigned int): -3" },
             Lift { "<lift idl=\"abc\" hstart=\"100\"/>", 1, 0, 100, nullptr },
             Lift { "<lift hstart=\"100\"/>", 1, 0, 100, nullptr },
             Lift { "<lift idl=\"4\" hstart=\"2147483648\"/>", 1, 4, 0, nullptr },
         }) {
        const Parsed p = parseBoth(liftPart(QString::fromLatin1(c.elements)));
        ASSERT_TRUE(p.liftsRead) << c.elements;
        EXPECT_EQ(p.lifts->size(), c.count) << c.elements;
        if (c.count) {
            EXPECT_EQ(p.lifts->find(c.id).hstart, c.hstart) << c.elements;
        }
        if (c.warning) {
            EXPECT_NE(p.log.find(c.warning), std::string::npos) << p.log;
        }
    }
}

TEST(ZvmAnswer, WrongNumberOfContainersGivesEmptyResults)
{
    // Each container occurs twice, and the second "lifts" sits inside another element, so the
    // count covers deeper levels too. This is no refusal: both parsers return true and create
    // results, which are merely empty and have no first day.
    const QString twice = QStringLiteral("<root><days><day g=\"2013-01-19\"><lift id=\"1\" t=\"9:00\"/></day></days>"
                                         "<days/><lifts><lift idl=\"1\"/></lifts><x><lifts/></x></root>");
    const Parsed p = parseBoth(twice);
    EXPECT_TRUE(p.daysRead);
    EXPECT_TRUE(p.liftsRead);
    EXPECT_EQ(p.statistic->rideCount(), 0u);
    EXPECT_TRUE(p.statistic->firstDay().is_not_a_date());
    EXPECT_EQ(p.lifts->size(), 0u);
    EXPECT_NE(p.log.find("Wrong amount of \"days\" elements (!= 1)!"), std::string::npos) << p.log;
    EXPECT_NE(p.log.find("Wrong amount of \"lifts\" elements (!= 1)!"), std::string::npos) << p.log;
}

TEST(ZvmAnswer, LookupOfAMissingIdEntersTheDefault)
{
    ZVMLiftTable table;
    ZVMLiftRecord record;
    record.id = 5;
    record.hstart = 1000;
    record.hend = 1500;
    table.insert(5, record);
    // A lookup writes to the table: the unknown id 9 is entered with a default record, whose id is
    // -1, and the size goes from 1 to 2. Code that counts or walks the table after lookups meets
    // such records.
    const ZVMLiftRecord missing = table.lookup(9);
    EXPECT_EQ(missing.id, -1);
    EXPECT_FALSE(missing.isValid());
    EXPECT_EQ(missing.heightDifference(), 0);
    EXPECT_EQ(missing.len, 0u);
    EXPECT_EQ(table.size(), 2u) << "the table grows by the looked-up id";
    EXPECT_EQ(table.lookup(5).heightDifference(), 500);
}

TEST(ZvmAnswer, RidesOfEqualHoursKeepTheirOrder)
{
    ZVMSkiStatistic statistic;
    const date day(2013, 1, 19);
    // The rides arrive out of order and with another day's ride in between. Reading a day sorts by
    // hour, and the two rides at 11 keep the order in which they were added: lift 1 before lift 3.
    statistic.addRide(day, ZVMLiftRide(11.0f, 1));
    statistic.addRide(date(2013, 1, 20), ZVMLiftRide(8.0f, 9));
    statistic.addRide(day, ZVMLiftRide(9.0f, 2));
    statistic.addRide(day, ZVMLiftRide(11.0f, 3));
    const auto rides = statistic.ridesOfDay(day);
    ASSERT_EQ(rides.size(), 3u);
    EXPECT_EQ(rides[0].liftId, 2u);
    EXPECT_EQ(rides[1].liftId, 1u) << "the first added at 11";
    EXPECT_EQ(rides[2].liftId, 3u);
    EXPECT_EQ(statistic.firstDay(), day);
}

// A day whose date cannot be read is skipped with a warning naming it; the
// other days stay.
TEST(ZvmAnswer, UnreadableDatesSkipTheirDay)
{
    const Parsed p = parseBoth(zvmtest::answer("bad-date.xml"));
    ASSERT_TRUE(p.daysRead);
    EXPECT_EQ(p.statistic->skiDays(), std::set<date> { date(2013, 1, 20) });
    // A day that February lacks, a thirteenth month, a letter in the year and a date without its
    // day. Each is named in a warning of its own, and the 20th remains.
    for (const char* g : { "2013-02-30", "2013-13-01", "20x3-01-01", "2013-01" })
        EXPECT_NE(p.log.find(std::string("skipping the ski day \"") + g + "\""), std::string::npos) << g << p.log;
}

TEST(ZvmAnswer, BrokenAnswersAreRefused)
{
    const QString whole = zvmtest::answer("season.xml");
    struct Case {
        QString text;
        const char* warning;
    };
    // The elements are not closed either, yet the expected warning is the one about nesting: the
    // depth limit has to stop the reading before the missing end tags matter.
    QString deep;
    for (int i = 0; i < 100000; ++i)
        deep += QStringLiteral("<a>");
    // The html text is well formed and has both containers, so the name of its root alone decides.
    // In each of these cases both parsers must refuse the text and leave no object behind.
    for (const Case& c : { Case { QStringLiteral("Service unavailable"), "is no XML document" },
             Case { whole.left(whole.size() / 2), "is no XML document" }, Case { QString(), "is no XML document" },
             Case { QStringLiteral("<html><days/><lifts/></html>"), "not \"root\"" },
             Case { QStringLiteral("<root>") + deep, "nests deeper than" } }) {
        const Parsed p = parseBoth(c.text);
        EXPECT_FALSE(p.daysRead) << c.text.left(60).toStdString();
        EXPECT_FALSE(p.liftsRead);
        EXPECT_EQ(p.statistic, nullptr) << "nothing is created";
        EXPECT_EQ(p.lifts, nullptr);
        EXPECT_NE(p.log.find(c.warning), std::string::npos) << p.log;
    }
}

TEST(ZvmAnswer, FilesAreReadUpToTheFirstZeroByte)
{
    QTemporaryDir dir;
    const QString path = dir.filePath("answer.xml");
    {
        // The inner block closes the file, which writes out its buffer, before the parser opens
        // the same path.
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(zvmtest::answer("season.xml").toUtf8());
        // The length is given because the literal begins with a zero byte: taken as a C string it
        // would be empty. One zero and eight characters make 9. Read on past the zero, the rest
        // would spoil the XML.
        file.write(QByteArray("\0<garbage", 9));
    }
    ZVMSkiStatistic* statistic = nullptr;
    ASSERT_TRUE(ZVMStatisticDocumentParserQt().parseFile(path, &statistic));
    EXPECT_EQ(statistic->rideCount(), 4u);
    // The caller owns what parseFile created. For the missing file below there is nothing to
    // delete, as the pointer stays null.
    delete statistic;
    ZVMLiftTable* table = nullptr;
    EXPECT_FALSE(ZVMLiftDataParserQt().parseFile(dir.filePath("missing.xml"), &table));
    EXPECT_EQ(table, nullptr);
}
