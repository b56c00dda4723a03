// The ski-pass statistics request as the service fake receives it: the
// fixed items first, then the card's numbers and the season; no season, two
// numbers or none send nothing; the answer read into a statistic and a lift
// table; a failing service or a broken answer gives a warning and nothing.

#include "terrain/base/DialogHooks.h"
#include "terrain/live/zvm/ZVMLiftTable.h"
#include "terrain/live/zvm/ZVMSkiStatistic.h"
#include "terrain/live/zvm/ZVMStatisticRequest.h"

#include "tests/CapturedLog.h"
#include "tests/QtTestApplication.h"
#include "tests/config/IniScope.h"
#include "tests/live/ZvmTestSupport.h"

#include <gtest/gtest.h>

#include <QMessageBox>
#include <QSignalSpy>
#include <QUrl>

using namespace zvm;

namespace {

// Runs real requests against a fake service process and compares what was sent, read, logged and
// shown. The fixture points the configuration at the fake and swaps the dialog hook for one that
// records message boxes. Tests set the fake's answer first, then call send, which waits for the
// answered signal, or call request directly where nothing should go out. Results are then taken
// from the request object. Members are destroyed in reverse order, so the request goes before the
// fake it talks to.
class StatisticRequest : public testing::Test {
protected:
    StatisticRequest()
    {
        testsupport::qtApplication();
        ini.set("ZVM/STATISTIC_REQUEST_URL", fake.statisticUrl());
        ini.set("ZVM/STATISTIC_REQUEST_PARAM_0", "ACTION");
        ini.set("ZVM/STATISTIC_REQUEST_VALUE_0", "stat");
        ini.set("ZVM/STATISTIC_REQUEST_PARAM_1", "LANG");
        ini.set("ZVM/STATISTIC_REQUEST_VALUE_1", "de");
        // The hook outlives the fixture while the replacement captures this, so the old one is
        // kept here and put back in the destructor.
        saved = dialogHooks().runDialog;
        dialogHooks().runDialog = [this](QDialog& dialog) {
            // The cast to a reference throws if a dialog other than a message box is run, so such
            // a dialog cannot pass unnoticed.
            auto& box = dynamic_cast<QMessageBox&>(dialog);
            boxes.push_back(box.windowTitle().toStdString() + ": " + box.text().toStdString());
            EXPECT_EQ(box.standardButtons(), QMessageBox::Ok);
            EXPECT_EQ(box.icon(), QMessageBox::Warning);
            return int(QMessageBox::Ok);
        };
    }
    ~StatisticRequest() override { dialogHooks().runDialog = saved; }

    // Sends and waits for the answer; whether it was read.
    bool send(const std::optional<QString>& season, const QString& skipass, const QString& skicard)
    {
        // The spy is connected before the request starts, so it records from the moment of
        // sending.
        QSignalSpy answered(&request, &ZVMStatisticRequest::answered);
        // A refused request sends nothing and no answer would follow, so waiting would only run
        // into the timeout.
        if (!request.request(season, skipass, skicard))
            return false;
        EXPECT_TRUE(answered.wait(20000));
        // The signal's first argument tells whether the answer could be read. After a timeout the
        // list is empty, and the check keeps first() from being called on it.
        return !answered.isEmpty() && answered.first().first().toBool();
    }

    configtest::IniScope ini;
    zvmtest::ServiceFakeProcess fake;
    ZVMStatisticRequest request;
    std::function<int(QDialog&)> saved;
    std::vector<std::string> boxes;
};

} // namespace

TEST_F(StatisticRequest, TheFormBodyTheServiceReceives)
{
    fake.answer("zvm/statistic.xml", zvmtest::answer("season.xml").toUtf8());
    struct Case {
        QString skipass, skicard, body;
    };
    // These are the two name and value pairs set in the fixture's constructor, in the order of
    // their index.
    const QString fixed = QStringLiteral("ACTION=stat&LANG=de&");
    // The ski-pass text is split at the slash, so 12/3456 gives 12 and 3456. With one half
    // missing, as in /3456, both items go out empty, while an incomplete ski card such as ABC-- is
    // sent unchanged.
    for (const Case& c : { Case { "12/3456", "", "NKASSANR=12&NSERIENR=3456&IDSEASON=S13&NKARTENNR=" },
             Case { "/3456", "", "NKASSANR=&NSERIENR=&IDSEASON=S13&NKARTENNR=" },
             Case { "", "ABC12345-DE1-FG2", "NKASSANR=&NSERIENR=&IDSEASON=S13&NKARTENNR=ABC12345-DE1-FG2" },
             Case { "", "ABC--", "NKASSANR=&NSERIENR=&IDSEASON=S13&NKARTENNR=ABC--" } }) {
        // The fake keeps adding to its record of bodies, one line for each request, so only the
        // text after the earlier length belongs to this case.
        const std::string before = fake.bodies();
        ASSERT_TRUE(send(QStringLiteral("S13"), c.skipass, c.skicard)) << c.skipass.toStdString();
        EXPECT_EQ(fake.bodies().substr(before.size()), (fixed + c.body + "\n").toStdString());
    }
    EXPECT_TRUE(boxes.empty());
    // A text without a slash sends both parts empty.
    QUrl url;
    ASSERT_EQ(ZVMStatisticRequest::buildUrl(QStringLiteral("S13"), QStringLiteral("123"), QString(), url),
        ZVMStatisticRequest::Ready);
    EXPECT_TRUE(url.query().endsWith(QStringLiteral("NKASSANR=&NSERIENR=&IDSEASON=S13&NKARTENNR="))) << url.query().toStdString();
    // A season id from the configuration cannot add items of its own.
    ASSERT_EQ(ZVMStatisticRequest::buildUrl(QStringLiteral("a&NKARTENNR=1+2"), QStringLiteral("1/2"), QString(), url),
        ZVMStatisticRequest::Ready);
    // The ampersand, equals sign and plus become %26, %3D and %2B, which keeps the whole id a
    // single value. The fully encoded form is compared because a decoded query could hide the
    // difference.
    EXPECT_TRUE(url.query(QUrl::FullyEncoded).contains(QStringLiteral("IDSEASON=a%26NKARTENNR%3D1%2B2&")))
        << url.query(QUrl::FullyEncoded).toStdString();
}

TEST_F(StatisticRequest, TheAnswerBecomesStatisticAndLifts)
{
    fake.answer("zvm/statistic.xml", zvmtest::answer("season.xml").toUtf8());
    ASSERT_TRUE(send(QStringLiteral("S13"), QStringLiteral("12/3456"), QString()));
    // Taking hands ownership to the caller and leaves the request empty, so a second call gives
    // null.
    const std::unique_ptr<ZVMSkiStatistic> statistic = request.takeStatistic();
    const std::unique_ptr<ZVMLiftTable> lifts = request.takeLiftTable();
    ASSERT_TRUE(statistic && lifts);
    EXPECT_EQ(statistic->rideCount(), 4u);
    EXPECT_EQ(lifts->size(), 2u);
    EXPECT_EQ(request.takeStatistic(), nullptr) << "handed over once";
}

TEST_F(StatisticRequest, NothingIsSentWithoutSeasonOrWithTheWrongNumbers)
{
    // A good answer is ready, so a false result below comes from the request's own checks and not
    // from the service.
    fake.answer("zvm/statistic.xml", zvmtest::answer("season.xml").toUtf8());
    {
        testsupport::CapturedLog log(100);
        EXPECT_FALSE(request.request(std::nullopt, QString(), QString()));
        // The numbers are valid here, which shows that the missing season alone stops the request.
        EXPECT_FALSE(request.request(std::nullopt, QStringLiteral("12/3456"), QString()));
        const std::string lines = log.take();
        EXPECT_NE(lines.find("[e] no season selected: cannot send server request!\n"), std::string::npos) << lines;
        std::size_t count = 0;
        // Searching on from one past the last hit finds each further occurrence and ends at npos.
        for (std::size_t at = lines.find("no season"); at != std::string::npos; at = lines.find("no season", at + 1))
            ++count;
        EXPECT_EQ(count, 2u) << "one line per request: " << lines;
    }
    EXPECT_TRUE(boxes.empty()) << "the season is checked first";

    // Both numbers given is the first box, neither given the second; the vector below also checks
    // that order.
    EXPECT_FALSE(request.request(QStringLiteral("S13"), QStringLiteral("12/3456"), QStringLiteral("ABC--")));
    EXPECT_FALSE(request.request(QStringLiteral("S13"), QString(), QString()));
    EXPECT_EQ(boxes, (std::vector<std::string> {
                         "Zu viele Parameter: Bitte geben Sie entweder die Skipassnummer oder die Skicardnummer an.",
                         "Fehlende Angabe: Bitte geben Sie die Nummer des Skipasses oder der Skicard an." }));

    // Fixed names without their values: an error, nothing sent.
    ini.set("ZVM/STATISTIC_REQUEST_PARAM_2", "EXTRA");
    {
        testsupport::CapturedLog log(100);
        EXPECT_FALSE(request.request(QStringLiteral("S13"), QStringLiteral("12/3456"), QString()));
        EXPECT_NE(log.take().find("the fixed request items cannot be read"), std::string::npos);
    }
    // Lets queued events run first, so that a request started by mistake has a chance to go out
    // before the fake is asked.
    QCoreApplication::processEvents();
    EXPECT_EQ(fake.bodies(), "") << "the service heard nothing";
}

TEST_F(StatisticRequest, FailuresGiveAWarningAndNoStatistic)
{
    // A null status leaves the answer without an error code; a null warning marks the case that is
    // expected to be read.
    struct Case {
        const char* name;
        QByteArray answer;
        const char* status;
        const char* warning;
    };
    const QByteArray whole = zvmtest::answer("season.xml").toUtf8();
    // The server error comes with a complete, readable answer, so only the status 500 can make it
    // fail. The third case cuts the same XML in half, which leaves its elements unclosed.
    for (const Case& c : { Case { "server error", whole, "500", "failed; no statistic" },
             Case { "no XML", "Service unavailable", nullptr, "cannot be read; no statistic" },
             Case { "cut short", whole.left(whole.size() / 2), nullptr, "cannot be read; no statistic" },
             Case { "bad date", zvmtest::answer("bad-date.xml").toUtf8(), nullptr, nullptr } }) {
        fake.answer("zvm/statistic.xml", c.answer);
        // Written in every round, so the 500 of the first case does not carry over to the later
        // ones.
        fake.answer("zvm/statistic.status", c.status ? c.status : "");
        // A new capture for each case keeps one case's warnings from satisfying the next.
        testsupport::CapturedLog log(50);
        const bool read = send(QStringLiteral("S13"), QStringLiteral("12/3456"), QString());
        const std::string lines = log.take();
        if (!c.warning) {
            // The unreadable days are left out, the rest arrives.
            EXPECT_TRUE(read) << c.name;
            // February has no 30th, so this day is dropped with a log line while the answer still
            // counts as read, with one ride left.
            EXPECT_NE(lines.find("skipping the ski day \"2013-02-30\""), std::string::npos) << lines;
            EXPECT_EQ(request.takeStatistic()->rideCount(), 1u);
            continue;
        }
        EXPECT_FALSE(read) << c.name;
        EXPECT_NE(lines.find(c.warning), std::string::npos) << c.name << ": " << lines;
        EXPECT_NE(lines.find("/jsp/flash/tarvesk.get"), std::string::npos) << "the warning names the service";
        // After a failure both results must be null, so a caller cannot pick up a partly read
        // answer.
        EXPECT_EQ(request.takeStatistic(), nullptr) << c.name;
        EXPECT_EQ(request.takeLiftTable(), nullptr) << c.name;
    }
}
