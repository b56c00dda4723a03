// The ski-pass statistics tab against the service fake on 127.0.0.1: the
// holder's box, the seasons and a language change, the ski days in date
// order with the first one shown, the day table's rows and figures over a
// layer of lifts with their highlight, "Zurück"; failing and broken
// answers, a shorter answer after a longer one, an answer overtaken by a
// newer request, and the agreement text's links.

#include "config/INIFile.h"
#include "shapelib/SHPListView.h"
#include "shapelib/SHPObject.h"
#include "shapelib/SHPObjectDataPort.h"
#include "shapelib/SHPShapefile.h"
#include "shapelib/SHPWidget.h"
#include "terrain/base/DialogHooks.h"
#include "terrain/live/zvm/ZVMDayTableWidget.h"
#include "terrain/live/zvm/ZVMMultiLineEditWidget.h"
#include "terrain/live/zvm/ZVMSkiStatistic.h"
#include "terrain/live/zvm/ZVMStatisticRequest.h"
#include "terrain/live/zvm/ZVMTooltipProvider.h"
#include "terrain/live/zvm/ZVMWidget.h"

#include "tests/CapturedLog.h"
#include "tests/QtTestApplication.h"
#include "tests/config/IniScope.h"
#include "tests/live/ZvmTestSupport.h"

#include <gdal_priv.h>
#include <ogrsf_frmts.h>

#include <gtest/gtest.h>

#include <QCheckBox>
#include <QComboBox>
#include <QCoreApplication>
#include <QEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QSignalSpy>
#include <QTableWidget>
#include <QTest>
#include <QUrl>

#include <boost/date_time/gregorian/gregorian.hpp>

#include <map>
#include <string>
#include <vector>

using namespace zvm;

namespace {

// A ride of an answer: day (yyyy-mm-dd), lift id, time.
struct Ride {
    std::string day;
    unsigned lift;
    std::string time;
};

// An answer with the rides, days in the order given, and the demo lifts 7
// (1000 m up, 2400 m long), 12 (490 m up, 900 m) and 20 (down 500 m).
QByteArray answerOf(const std::vector<Ride>& rides)
{
    std::vector<std::string> days;
    std::map<std::string, std::string> liftsOfDay;
    for (const Ride& ride : rides) {
        if (!liftsOfDay.count(ride.day))
            days.push_back(ride.day);
        liftsOfDay[ride.day] += "<lift id=\"" + std::to_string(ride.lift) + "\" t=\"" + ride.time + "\"/>";
    }
    std::string xml = "<?xml version=\"1.0\"?><root><days>";
    for (const std::string& day : days)
        xml += "<day g=\"" + day + "\">" + liftsOfDay[day] + "</day>";
    xml += "</days><lifts>"
           "<lift idl=\"7\" type=\"3\" hstart=\"1000\" hend=\"2000\" len=\"2400\" time=\"10\"/>"
           "<lift idl=\"12\" type=\"1\" hstart=\"1410\" hend=\"1900\" len=\"900\" time=\"15\"/>"
           "<lift idl=\"20\" type=\"1\" hstart=\"2000\" hend=\"1500\" len=\"1200\" time=\"8\"/>"
           "</lifts></root>";
    return QByteArray::fromStdString(xml);
}

const std::vector<Ride> kThreeDays = { { "2013-01-19", 12, "11:00" }, { "2013-01-19", 7, "9:10" },
    { "2013-02-02", 20, "14:00" }, { "2013-01-05", 7, "13:15" }, { "2013-01-05", 12, "10:00" },
    { "2013-01-05", 7, "9:30" } };

// A layer with the lifts 7 and 20 (12 is missing), as the layer tree holds
// it.
class LiftLayer {
public:
    LiftLayer()
    {
        GDALAllRegister();
        GDALDataset* dataset
            = GetGDALDriverManager()->GetDriverByName("Memory")->Create("", 0, 0, 0, GDT_Unknown, nullptr);
        OGRSpatialReference utm;
        utm.importFromEPSG(32632);
        utm.SetAxisMappingStrategy(OAMS_TRADITIONAL_GIS_ORDER);
        OGRLayer* layer = dataset->CreateLayer("lifts", &utm, wkbLineString, nullptr);
        for (const auto& [name, type] : { std::pair<const char*, OGRFieldType> { "NAME", OFTString },
                 { "LIFT", OFTString }, { "TVB", OFTString }, { "SHAPE_ID", OFTInteger }, { "COLOR", OFTString } }) {
            OGRFieldDefn field(name, type);
            layer->CreateField(&field);
        }
        struct Lift {
            const char* name;
            const char* type;
            const char* region;
            int id;
        };
        for (const Lift& lift : { Lift { "Sessellift Nord", "Sessellift", "Nordtal", 7 },
                 Lift { "Talbahn", "Gondelbahn", "", 20 }, Lift { "Ohne Nummer", "Schlepplift", "Nordtal", -1 } }) {
            OGRFeature* feature = OGRFeature::CreateFeature(layer->GetLayerDefn());
            feature->SetField("NAME", lift.name);
            feature->SetField("LIFT", lift.type);
            feature->SetField("TVB", lift.region);
            feature->SetField("COLOR", "#ff0000");
            if (lift.id >= 0)
                feature->SetField("SHAPE_ID", lift.id);
            auto* line = new OGRLineString;
            line->addPoint(600000.0 + lift.id, 5200000.0);
            line->addPoint(601000.0, 5201000.0);
            feature->SetGeometryDirectly(line);
            EXPECT_EQ(layer->CreateFeature(feature), OGRERR_NONE);
            OGRFeature::DestroyFeature(feature);
        }
        EXPECT_TRUE(file.openLayer(dataset, layer, false));
        list.addShapefileItem(&file);
    }

    shp::SHPObject* lift(const std::wstring& name) const
    {
        for (shp::SHPObject* object : file.orderedObjects()) {
            if (object->dataPort()->getName() == name)
                return object;
        }
        return nullptr;
    }
    bool highlighted(const std::wstring& name) const
    {
        const shp::RGBA c = lift(name)->dataPort()->getColor(0);
        return std::abs(c.x - 0x66 / 255.0f) < 1e-3f && c.y == 0.0f && std::abs(c.z - 0x66 / 255.0f) < 1e-3f;
    }

    shp::SHPShapefile file;
    shp::SHPListView list;
    shp::SHPWidget widget { &list };
};

// The application before the widgets of the fixture.
struct WithApplication {
    WithApplication() { testsupport::qtApplication(); }
};

class StatisticsTab : public testing::Test, private WithApplication {
protected:
    StatisticsTab()
    {
        ini.set("ZVM/STATISTIC_REQUEST_URL", fake.statisticUrl());
        ini.set("ZVM/STATISTIC_REQUEST_SESSION_ID_0", "S13");
        ini.set("ZVM/STATISTIC_REQUEST_SESSION_ID_1", "S14");
        ini.set("ZVM/STATISTIC_REQUEST_SESSION_NAME_0", "Winter 2012/13");
        ini.set("ZVM/STATISTIC_REQUEST_SESSION_NAME_1", "Winter 2013/14");
        ini.set("ZVM/STATISTIC_REQUEST_SESSION_NAME_EN_0", "winter 2012/13");
        ini.set("ZVM/STATISTIC_REQUEST_SESSION_NAME_EN_1", "winter 2013/14");
        ini.set("ZVM/ACCESS_AGREEMENT_TEXT",
            "Ich bestätige die <a href=\"https://zvemmarin.invalid/agb\">Bedingungen</a>:");
        savedDialogs = dialogHooks().runDialog;
        savedOpen = dialogHooks().openUrl;
        dialogHooks().runDialog = [this](QDialog& dialog) {
            auto& box = dynamic_cast<QMessageBox&>(dialog);
            boxes.push_back(box.windowTitle().toStdString() + ": " + box.text().toStdString());
            icons.push_back(box.icon());
            return int(QMessageBox::Ok);
        };
        dialogHooks().openUrl = [this](const QUrl& url) {
            opened.push_back(url.toString().toStdString());
            return true;
        };
        panel = std::make_unique<ZVMWidget>(nullptr, &layer.widget, nullptr);
        panel->resize(400, 700);
    }
    ~StatisticsTab() override
    {
        panel.reset();
        INIFile::setLanguageCode(languageBefore);
        dialogHooks().runDialog = savedDialogs;
        dialogHooks().openUrl = savedOpen;
    }

    // Fills the ski-pass number, ticks the box and presses the button as a
    // user does; whether an answer came and was read.
    bool ask(const QString& first, const QString& second)
    {
        ZVMSkipassInputWidget* pass = panel->skipassInput();
        pass->part(0)->clear();
        pass->part(1)->clear();
        QTest::keyClicks(pass->part(0), first);
        QTest::keyClicks(pass->part(1), second);
        if (!panel->agreementBox()->isChecked())
            QTest::mouseClick(panel->agreementBox(), Qt::LeftButton, {}, QPoint(2, 2));
        QSignalSpy answered(&panel->request(), &ZVMStatisticRequest::answered);
        QTest::mouseClick(panel->requestButton(), Qt::LeftButton);
        if (!answered.wait(20000))
            return false;
        return answered.first().first().toBool();
    }

    std::vector<std::string> dayTexts() const
    {
        std::vector<std::string> texts;
        for (int i = 0; i < panel->dayBox()->count(); ++i)
            texts.push_back(panel->dayBox()->itemText(i).toStdString() + "@"
                + std::to_string(panel->dayBox()->itemData(i).toInt()));
        return texts;
    }
    std::vector<std::string> rows() const
    {
        std::vector<std::string> texts;
        QTableWidget* table = panel->dayTable()->table();
        for (int row = 0; row < table->rowCount(); ++row) {
            std::string line;
            for (int column = 0; column < table->columnCount(); ++column)
                line += (column ? "|" : "") + table->item(row, column)->text().toStdString();
            texts.push_back(line);
        }
        return texts;
    }

    configtest::IniScope ini;
    zvmtest::ServiceFakeProcess fake;
    LiftLayer layer;
    std::unique_ptr<ZVMWidget> panel;
    std::string languageBefore = INIFile::languageCode();
    std::function<int(QDialog&)> savedDialogs;
    std::function<bool(const QUrl&)> savedOpen;
    std::vector<std::string> boxes;
    std::vector<QMessageBox::Icon> icons;
    std::vector<std::string> opened;
};

} // namespace

TEST_F(StatisticsTab, WithoutTheHoldersTickNothingIsSent)
{
    fake.answer("zvm/statistic.xml", answerOf(kThreeDays));
    QTest::keyClicks(panel->skipassInput()->part(0), "12");
    QTest::keyClicks(panel->skipassInput()->part(1), "3456");
    QTest::mouseClick(panel->requestButton(), Qt::LeftButton);
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0], "Aufruf von Zvemmarin nicht möglich: "
                        "Es wurde nicht bestätigt der rechtmäßige Inhaber des Skipasses zu sein.");
    EXPECT_EQ(icons[0], QMessageBox::Information);
    EXPECT_EQ(panel->request().outstanding(), 0u);
    QTest::qWait(200);
    EXPECT_EQ(fake.bodies(), "") << "nothing reached the service";
    EXPECT_FALSE(panel->showsResults());
}

TEST_F(StatisticsTab, ThreeSkiDaysInDateOrderTheFirstShownAndBackToTheEntries)
{
    EXPECT_EQ(panel->seasonBox()->count(), 2);
    EXPECT_EQ(panel->seasonBox()->currentText().toStdString(), "Winter 2012/13");
    panel->seasonBox()->setCurrentIndex(1);
    fake.answer("zvm/statistic.xml", answerOf(kThreeDays));
    ASSERT_TRUE(ask("12", "3456"));
    EXPECT_NE(fake.bodies().find("NKASSANR=12&NSERIENR=3456&IDSEASON=S14&NKARTENNR=\n"), std::string::npos)
        << fake.bodies();
    EXPECT_TRUE(boxes.empty());

    ASSERT_TRUE(panel->showsResults());
    EXPECT_EQ(dayTexts(), (std::vector<std::string> { "5.1.2013@0", "19.1.2013@14", "2.2.2013@28" }));
    EXPECT_EQ(panel->dayBox()->currentIndex(), 0);
    EXPECT_EQ(panel->dayTable()->currentDay(), boost::gregorian::date(2013, 1, 5));
    // The first day's rides by time; lift 12 is not on the layers.
    EXPECT_EQ(rows(), (std::vector<std::string> { " 9:30|Sessellift Nord|Sessellift|Nordtal|1000m",
                          "10:00|Unbekannt|Unbekannt|Unbekannt|490m", "13:15|Sessellift Nord|Sessellift|Nordtal|1000m" }));
    // Day: 3 rides, (2 * 2400 + 900) * 1.5 = 8550 m of slopes, 2490 m up;
    // season: 6 rides, (3 * 2400 + 2 * 900 + 1200) * 1.5 = 15300 m, 4480 m.
    ZVMDayTableWidget* table = panel->dayTable();
    EXPECT_EQ(table->figure(1, 2).toStdString(), "3");
    EXPECT_EQ(table->figure(2, 1).toStdString(), "3");
    EXPECT_EQ(table->figure(2, 2).toStdString(), "6");
    EXPECT_EQ(table->figure(3, 1).toStdString(), "9km");
    EXPECT_EQ(table->figure(3, 2).toStdString(), "15km");
    EXPECT_EQ(table->figure(4, 1).toStdString(), "2.490m");
    EXPECT_EQ(table->figure(4, 2).toStdString(), "4.480m");
    // The day's lift on the layers is drawn highlighted, the others not,
    // and its tooltip tells its first ride and how often.
    EXPECT_TRUE(layer.highlighted(L"Sessellift Nord"));
    EXPECT_FALSE(layer.highlighted(L"Talbahn"));
    bool handled = false;
    unsigned priority = 0;
    std::wstring tip;
    panel->tooltips().provideTooltip(layer.lift(L"Sessellift Nord"), 0, handled, priority, tip);
    EXPECT_TRUE(handled);
    EXPECT_EQ(priority, 5u);
    EXPECT_EQ(tip, L"Sessellift Nord:  9:30 (2x)");
    panel->tooltips().provideTooltip(layer.lift(L"Talbahn"), 0, handled, priority, tip);
    EXPECT_FALSE(handled) << "a lift not ridden that day";

    // Another day chosen in the box: its rides, its lifts highlighted.
    panel->dayBox()->setCurrentIndex(2);
    EXPECT_EQ(table->currentDay(), boost::gregorian::date(2013, 2, 2));
    EXPECT_EQ(rows(), (std::vector<std::string> { "14:00|Talbahn|Gondelbahn|Unbekannt|-500m" }));
    EXPECT_EQ(table->figure(4, 1).toStdString(), "0m") << "a lift down adds nothing to the day";
    EXPECT_FALSE(layer.highlighted(L"Sessellift Nord"));
    EXPECT_TRUE(layer.highlighted(L"Talbahn"));

    // Back to the input page with its entries.
    QTest::mouseClick(panel->backButton(), Qt::LeftButton);
    EXPECT_FALSE(panel->showsResults());
    EXPECT_EQ(panel->seasonBox()->currentIndex(), 1);
    EXPECT_EQ(panel->skipassInput()->text().toStdString(), "12/3456");
    EXPECT_TRUE(panel->agreementBox()->isChecked());
    EXPECT_EQ(panel->dayBox()->currentIndex(), 2) << "the result page keeps its content";
}

TEST_F(StatisticsTab, ALanguageChangeListsTheSeasonsAnewAndKeepsTheDay)
{
    fake.answer("zvm/statistic.xml", answerOf(kThreeDays));
    panel->seasonBox()->setCurrentIndex(1);
    ASSERT_TRUE(ask("12", "3456"));
    panel->dayBox()->setCurrentIndex(1);

    INIFile::setLanguageCode("EN");
    QEvent change(QEvent::LanguageChange);
    QCoreApplication::sendEvent(panel.get(), &change);
    ASSERT_EQ(panel->seasonBox()->count(), 2);
    EXPECT_EQ(panel->seasonBox()->itemText(0).toStdString(), "winter 2012/13");
    EXPECT_EQ(panel->seasonBox()->itemText(1).toStdString(), "winter 2013/14");
    EXPECT_EQ(panel->seasonBox()->itemData(1).toString().toStdString(), "S14");
    EXPECT_EQ(panel->seasonBox()->currentIndex(), 0);
    EXPECT_EQ(panel->dayBox()->currentIndex(), 1);
    EXPECT_EQ(panel->dayTable()->currentDay(), boost::gregorian::date(2013, 1, 19));
    EXPECT_TRUE(panel->showsResults());
}

TEST_F(StatisticsTab, AFailedOrBrokenSecondAnswerLeavesTheResultsAsTheyWere)
{
    fake.answer("zvm/statistic.xml", answerOf(kThreeDays));
    ASSERT_TRUE(ask("12", "3456"));
    const ZVMSkiStatistic* first = panel->statistic();
    const std::vector<std::string> shownRows = rows();
    struct Case {
        const char* what;
        QByteArray status, answer;
    };
    for (const Case& c : { Case { "500", "500", "" }, Case { "garbage", "", "\x01\x02<<not xml at all" },
             Case { "wrong root", "", "<other><days/><lifts/></other>" },
             Case { "cut short", "", answerOf(kThreeDays).left(120) } }) {
        SCOPED_TRACE(c.what);
        if (c.status.isEmpty())
            fake.drop("zvm/statistic.status");
        else
            fake.answer("zvm/statistic.status", c.status);
        fake.answer("zvm/statistic.xml", c.answer);
        QTest::mouseClick(panel->backButton(), Qt::LeftButton);
        testsupport::CapturedLog log(100);
        EXPECT_FALSE(ask("12", "3456"));
        EXPECT_NE(log.take().find("no statistic"), std::string::npos);
        EXPECT_EQ(panel->statistic(), first);
        EXPECT_EQ(dayTexts(), (std::vector<std::string> { "5.1.2013@0", "19.1.2013@14", "2.2.2013@28" }));
        EXPECT_EQ(rows(), shownRows);
        EXPECT_FALSE(panel->showsResults()) << "only an answer that reads shows the result page";
        EXPECT_TRUE(layer.highlighted(L"Sessellift Nord"));
    }
    EXPECT_TRUE(boxes.empty());
}

TEST_F(StatisticsTab, AShorterAnswerAfterALongerOneShowsOnlyItself)
{
    std::vector<Ride> many;
    for (int day = 1; day <= 28; ++day)
        for (int hour = 9; hour < 16; ++hour)
            many.push_back({ "2013-02-" + std::string(day < 10 ? "0" : "") + std::to_string(day), 7,
                std::to_string(hour) + ":00" });
    fake.answer("zvm/statistic.xml", answerOf(many));
    ASSERT_TRUE(ask("12", "3456"));
    EXPECT_EQ(panel->dayBox()->count(), 28);

    fake.answer("zvm/statistic.xml", answerOf({ { "2013-03-01", 20, "10:30" } }));
    ASSERT_TRUE(ask("12", "3456"));
    EXPECT_EQ(dayTexts(), (std::vector<std::string> { "1.3.2013@0" }));
    EXPECT_EQ(rows(), (std::vector<std::string> { "10:30|Talbahn|Gondelbahn|Unbekannt|-500m" }));
    EXPECT_EQ(panel->dayTable()->figure(1, 2).toStdString(), "1");
    EXPECT_FALSE(layer.highlighted(L"Sessellift Nord")) << "the previous answer's lifts lose their highlight";
    EXPECT_TRUE(layer.highlighted(L"Talbahn"));
}

TEST_F(StatisticsTab, OnlyTheNewestRequestsAnswerIsRead)
{
    // Card 3456's answer hangs half-way; card 7777 answers at once.
    fake.answer("zvm/card-3456.xml", answerOf(kThreeDays));
    fake.answer("zvm/card-3456.stall", "");
    fake.answer("zvm/card-7777.xml", answerOf({ { "2013-03-01", 20, "10:30" } }));
    QTest::keyClicks(panel->skipassInput()->part(0), "12");
    QTest::keyClicks(panel->skipassInput()->part(1), "3456");
    QTest::mouseClick(panel->agreementBox(), Qt::LeftButton, {}, QPoint(2, 2));
    QTest::mouseClick(panel->requestButton(), Qt::LeftButton);
    EXPECT_EQ(panel->request().outstanding(), 1u);
    QTest::qWait(300);

    testsupport::CapturedLog log(100);
    QSignalSpy answered(&panel->request(), &ZVMStatisticRequest::answered);
    panel->skipassInput()->part(1)->clear();
    QTest::keyClicks(panel->skipassInput()->part(1), "7777");
    QTest::mouseClick(panel->requestButton(), Qt::LeftButton);
    ASSERT_TRUE(answered.wait(20000));
    QTest::qWait(100);
    EXPECT_EQ(answered.count(), 1) << "no answer of the request that was overtaken";
    EXPECT_TRUE(answered.first().first().toBool());
    EXPECT_EQ(panel->request().outstanding(), 0u);
    EXPECT_EQ(dayTexts(), (std::vector<std::string> { "1.3.2013@0" }));
    EXPECT_NE(log.take().find("is dropped: a newer request was sent"), std::string::npos);
    EXPECT_NE(fake.bodies().find("NSERIENR=3456"), std::string::npos);
    EXPECT_NE(fake.bodies().find("NSERIENR=7777"), std::string::npos);
}

TEST_F(StatisticsTab, TheAgreementTextOpensOnlyWebLinks)
{
    EXPECT_TRUE(panel->agreementLabel()->text().contains("https://zvemmarin.invalid/agb"));
    EXPECT_FALSE(panel->agreementLabel()->openExternalLinks());
    struct Case {
        const char* link;
        bool opens;
    };
    for (const Case& c : { Case { "https://zvemmarin.invalid/agb", true }, Case { "http://zvemmarin.invalid/x?a=1", true },
             Case { "file:///etc/passwd", false }, Case { "javascript:alert(1)", false },
             Case { "JavaScript:alert(1)", false }, Case { "ftp://zvemmarin.invalid/agb", false },
             Case { "/home/user/bin/run.sh", false }, Case { "mailto:x@zvemmarin.invalid", false } }) {
        SCOPED_TRACE(c.link);
        opened.clear();
        testsupport::CapturedLog log(100);
        Q_EMIT panel->agreementLabel()->linkActivated(QString::fromLatin1(c.link));
        const std::string lines = log.take();
        EXPECT_EQ(opened.size(), c.opens ? 1u : 0u);
        if (c.opens)
            EXPECT_EQ(QUrl(opened[0].c_str()), QUrl(c.link));
        else
            EXPECT_NE(lines.find("is not opened: only http and https links are"), std::string::npos) << lines;
    }
    EXPECT_TRUE(boxes.empty()) << "a refused link asks nothing";
}

TEST_F(StatisticsTab, TheTabSlotSwitchesTheHighlightByIndex)
{
    fake.answer("zvm/statistic.xml", answerOf(kThreeDays));
    ASSERT_TRUE(ask("12", "3456"));
    ASSERT_TRUE(layer.highlighted(L"Sessellift Nord"));
    panel->currentTabChanged(3);
    EXPECT_FALSE(layer.highlighted(L"Sessellift Nord")) << "index -1 until set: any call switches it off";
    // A colour another part gave the lift stays when it is switched off again.
    shp::SHPObjectDataPort* port = layer.lift(L"Sessellift Nord")->dataPort();
    port->pushColor(shp::RGBA(0.0f, 0.0f, 1.0f, 1.0f));
    panel->currentTabChanged(3);
    EXPECT_EQ(port->getColor(0).z, 1.0f);
    EXPECT_EQ(port->getColor(0).x, 0.0f);
    port->popColor();
    panel->setTabIndex(3);
    panel->currentTabChanged(3);
    EXPECT_TRUE(layer.highlighted(L"Sessellift Nord"));
}

TEST(ZVMDayTableFormat, FiguresWithAPointBeforeTheLastThreeDigits)
{
    struct Case {
        float value;
        const char* text;
    };
    for (const Case& c : { Case { 999.0f, "999" }, Case { 1500.0f, "1.500" }, Case { 12345.0f, "12.345" },
             Case { 2.4f, "2" }, Case { -1000.0f, "-1.000" }, Case { -100.0f, "-100" }, Case { 1234567.0f, "1234.567" },
             Case { 1234.567f, "1.235" } })
        EXPECT_EQ(ZVMDayTableWidget::formatNumber("%1km", c.value).toStdString(), std::string(c.text) + "km") << c.value;
}
