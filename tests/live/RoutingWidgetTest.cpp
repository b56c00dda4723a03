// The route planner's tab over a layer of lifts in memory whose stations
// climb to the north (Sessellift Nord 101 and Gipfelbahn 102 in
// Regions / Valley A / Lifts, the Dreisektionenbahn in Valley B without a
// shape id until its data "arrive", the slopes of both valleys) and the
// places 5001 to 5004, with the routing table answered by the service fake
// on 127.0.0.1: the lists kept through a language change, a new start, the
// animation moved by the table and the profile and not back, late shape
// data, another panel's highlight left alone, the ski region's groups, and
// bad input (a new table under a shown route, an end without a route, no
// service).

#include "tests/live/RoutingTestSupport.h"

#include "shapelib/SHPListView.h"
#include "shapelib/SHPObject.h"
#include "shapelib/SHPObjectDataPort.h"
#include "shapelib/SHPObjectPersistentDataPort.h"
#include "shapelib/SHPShapefile.h"
#include "shapelib/SHPWidget.h"
#include "terrain/analysis/AbstractProfileWidget.h"
#include "terrain/base/DialogHooks.h"
#include "terrain/base/FileDialogHook.h"
#include "terrain/base/QImageButton.h"
#include "terrain/live/rtg/RouteInformationWidget.h"
#include "terrain/live/rtg/RoutingLiftWatchingAnimation.h"
#include "terrain/live/rtg/RoutingTableRequest.h"
#include "terrain/live/rtg/RoutingWidget.h"
#include "terrain/live/zvm/ZVMLiftObjects.h"
#include "terrain/navigation/FlightHelpFunctions.h"
#include "terrain/widget/ShapeHighlightSet.h"
#include "terrain/widget/ShapeTableWidget.h"
#include "tests/CapturedLog.h"
#include "tests/QtTestApplication.h"
#include "tests/ServiceFakeProcess.h"
#include "tests/config/IniScope.h"

#include <gtest/gtest.h>

#include <QComboBox>
#include <QLabel>
#include <QDialog>
#include <QEvent>
#include <QFile>
#include <QUrl>
#include <QLineEdit>
#include <QSignalSpy>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QTest>

#include <cmath>
#include <memory>
#include <string>
#include <vector>

using namespace rtg;

namespace routingpaneltest {
namespace {

// Heights that climb 1 m per metre northwards.
double northwards(double, double northing)
{
    return northing - 5200000.0;
}

struct LayerLine {
    const char* name;
    const char* type;
    const char* region;
    int shapeId; // < 0: none
    std::vector<const char*> groups;
    std::vector<std::vector<double>> points;
};

const std::vector<LayerLine>& layerLines()
{
    static const std::vector<LayerLine> lines = {
        { "Sessellift Nord", "Sessellift", "Nordtal", 101, { "Regions", "Valley A", "Lifts" },
            { { 599000, 5204000 }, { 601500, 5209500 } } },
        { "Gipfelbahn", "Gondelbahn", "Nordtal", 102, { "Regions", "Valley A", "Lifts" },
            { { 603000, 5203500 }, { 606500, 5208000 } } },
        { "Dreisektionenbahn", "Sessellift", "Südtal", -1, { "Regions", "Valley B", "Lifts" },
            { { 594500, 5203000 }, { 595300, 5205800 } } },
        { "Piste A", "", "", -1, { "Regions", "Valley A", "Slopes" }, { { 600000, 5203000 }, { 601000, 5203500 } } },
        { "Piste B", "", "", -1, { "Regions", "Valley B", "Slopes" }, { { 594000, 5203000 }, { 595000, 5203500 } } },
    };
    return lines;
}

// Talstation (1) -> Gipfel (2) over lifts 7 and 8; Talstation -> Tal (4)
// over lift 9, whose length the service does not know; Bergstation (3)
// -> Talstation over lift 8, and -> Tal without a lift.
QByteArray panelTable(const char* talstation = "Talstation")
{
    using namespace routingtest;
    return tableXml({ routeXml(1, talstation, 2, "Gipfel",
                          liftXml(7, "Sessellift Nord", 1200.0f) + liftXml(8, "Gipfelbahn", 1500.0f)),
        routeXml(1, talstation, 4, "Tal", liftXml(9, "Dreisektionenbahn", 0.0f)),
        routeXml(3, "Bergstation", 1, talstation, liftXml(8, "Gipfelbahn", 1500.0f)),
        routeXml(3, "Bergstation", 4, "Tal", "") });
}

const shp::RGBA kOther { 0.0f, 1.0f, 0.0f, 1.0f };

class RoutingPanel : public testing::Test {
protected:
    RoutingPanel()
    {
        testsupport::qtApplication();
        routingtest::useLanguage(LanguageManagement::DE);
        ini.set("RTG/BASE_URL", fake.url("/skiroutes/routingtable.xml"));
        ini.set("NETWORK/DATASET_PERSISTENTS", persistents.path().toStdString());
        ini.set("RTG/TRANSIT_ID_MAPPING_FILE", "mapping.xml");
        // The animation's timer never ticks by itself here.
        ini.set("ZVM/ANIMATION_REFRESH_INTERVAL", "3600000");
        EXPECT_TRUE(routingtest::writeFile(persistents.filePath("mapping.xml"), routingtest::sampleMapping()));
        fake.answer("rtg/table.xml", panelTable());

        shapetest::MemoryLayer layer(wkbLineString25D,
            { { "NAME", OFTString }, { "LIFT", OFTString }, { "TVB", OFTString }, { "SHAPE_ID", OFTInteger },
                { "COLOR", OFTString }, { "GROUP_L_0", OFTString }, { "GROUP_L_1", OFTString },
                { "GROUP_L_2", OFTString } });
        for (const LayerLine& l : layerLines()) {
            std::vector<std::pair<std::string, std::string>> values
                = { { "NAME", l.name }, { "LIFT", l.type }, { "TVB", l.region }, { "COLOR", "#ff0000" } };
            if (l.shapeId >= 0)
                values.push_back({ "SHAPE_ID", std::to_string(l.shapeId) });
            for (std::size_t i = 0; i < l.groups.size(); ++i)
                values.push_back({ "GROUP_L_" + std::to_string(i), l.groups[i] });
            std::vector<std::vector<double>> points = l.points;
            for (std::vector<double>& p : points)
                p.push_back(northwards(p[0], p[1]) + 10.0);
            layer.add(shapetest::line(points), values);
        }
        EXPECT_TRUE(layer.openIn(lifts));
        EXPECT_TRUE(routingtest::openPlaces(places, northwards));
        {
            testsupport::CapturedLog log(100);
            list = std::make_unique<shp::SHPListView>();
        }
        list->addShapefileItem(&lifts);
        list->addShapefileItem(&places);
        widget = std::make_unique<shp::SHPWidget>(list.get());
        for (const char* path : { "/Regions/Valley A/Slopes", "/Regions/Valley B/Slopes" })
            if (shp::SHPListItem* group = item(path))
                group->setOn(false);
    }
    ~RoutingPanel() override
    {
        panel.reset();
        widget.reset();
        list.reset();
        routingtest::useLanguage(LanguageManagement::DE);
    }

    // The panel with the first table read.
    void makePanel()
    {
        testsupport::CapturedLog log(100);
        panel = std::make_unique<RoutingWidget>(nullptr, widget.get(), FlightHelpFunctions(nullptr));
        panel->resize(500, 800);
        ASSERT_TRUE(answered());
    }
    // Waits for the newest request's answer: true when a new table came.
    bool answered()
    {
        QSignalSpy changed(&panel->request(), &RoutingTableRequest::routingTableChanged);
        QSignalSpy failed(&panel->request(), &RoutingTableRequest::routingTableFailed);
        return waitFor(changed, failed);
    }
    static bool waitFor(QSignalSpy& changed, QSignalSpy& failed)
    {
        for (int i = 0; i < 400 && changed.isEmpty() && failed.isEmpty(); ++i)
            QTest::qWait(50);
        return !changed.isEmpty();
    }
    // Asks the service again as a language change does.
    bool languageChange(LanguageManagement::LanguageId language)
    {
        routingtest::useLanguage(language);
        QSignalSpy changed(&panel->request(), &RoutingTableRequest::routingTableChanged);
        QSignalSpy failed(&panel->request(), &RoutingTableRequest::routingTableFailed);
        QEvent change(QEvent::LanguageChange);
        testsupport::CapturedLog log(100);
        QCoreApplication::sendEvent(panel.get(), &change);
        return waitFor(changed, failed);
    }
    void choose(QComboBox* list, const char* name)
    {
        const int index = list->findText(QString::fromUtf8(name));
        ASSERT_GE(index, 0) << name;
        list->setCurrentIndex(index);
    }
    void showRoute(const char* start, const char* end)
    {
        testsupport::CapturedLog log(100);
        choose(panel->startList(), start);
        choose(panel->endList(), end);
    }

    shp::SHPListItem* item(const char* path) const
    {
        return dynamic_cast<shp::SHPListItem*>(shp::findListItem(list.get(), QString::fromUtf8(path)));
    }
    shp::SHPObject* object(const std::wstring& name) const
    {
        for (const shp::SHPShapefile* file : { &lifts, &places })
            for (shp::SHPObject* o : file->orderedObjects())
                if (o->dataPort()->getName() == name)
                    return o;
        return nullptr;
    }
    shp::RGBA colour(const std::wstring& name) const { return object(name)->dataPort()->getColor(0); }
    bool highlighted(const std::wstring& name) const
    {
        const shp::RGBA c = colour(name);
        return std::abs(c.x - 0x66 / 255.0f) < 1e-3f && c.y == 0.0f && std::abs(c.z - 0x66 / 255.0f) < 1e-3f;
    }
    // The places are points without a colour field of their own: the
    // panel's set says whether it holds them.
    bool placeHighlighted(unsigned shapeId) const
    {
        return panel->highlight().isActive() && panel->highlight().shapeIds().count(shapeId) > 0;
    }
    std::vector<std::string> rows() const
    {
        QTableWidget* table = panel->liftTable()->table();
        std::vector<std::string> lines;
        for (int r = 0; r < table->rowCount(); ++r) {
            std::string line;
            for (int c = 0; c < table->columnCount(); ++c)
                line += (c ? "|" : "") + (table->item(r, c) ? table->item(r, c)->text().toStdString() : "");
            lines.push_back(line);
        }
        return lines;
    }
    std::vector<std::string> texts(QComboBox* list) const
    {
        std::vector<std::string> names;
        for (int i = 0; i < list->count(); ++i)
            names.push_back(list->itemText(i).toStdString());
        return names;
    }

    configtest::IniScope ini;
    servicefaketest::ServiceFakeProcess fake { { "rtg" } };
    QTemporaryDir persistents;
    shp::SHPRenderableShapefile lifts { nullptr };
    shp::SHPRenderableShapefile places { nullptr };
    std::unique_ptr<shp::SHPListView> list;
    std::unique_ptr<shp::SHPWidget> widget;
    std::unique_ptr<RoutingWidget> panel;
};

} // namespace

TEST_F(RoutingPanel, TheListsShowThePlacesAndALanguageChangeKeepsTheChoice)
{
    makePanel();
    EXPECT_EQ(texts(panel->startList()), (std::vector<std::string> { "Bergstation", "Talstation" }));
    // Nothing chosen: the placeholder.
    EXPECT_EQ(panel->startList()->currentIndex(), -1);
    EXPECT_EQ(panel->startList()->currentText().toStdString(), "Ortschaft wählen");
    EXPECT_EQ(panel->endList()->currentText().toStdString(), "Ortschaft wählen");
    EXPECT_FALSE(panel->routeInformation()->isVisibleTo(panel.get()));

    showRoute("Talstation", "Gipfel");
    EXPECT_EQ(texts(panel->endList()), (std::vector<std::string> { "Gipfel", "Tal" }));
    EXPECT_EQ(panel->currentRoute().name(), L"Talstation - Gipfel");
    EXPECT_EQ(panel->routeInformation()->value(0).toStdString(), "Talstation - Gipfel");
    EXPECT_EQ(panel->routeInformation()->value(2).toStdString(), "2,700");
    EXPECT_EQ(panel->routeInformation()->value(3).toStdString(), "2");
    EXPECT_EQ(rows(), (std::vector<std::string> { "1|Sessellift Nord|Sessellift|Nordtal", "2|Gipfelbahn|Gondelbahn|Nordtal" }));
    EXPECT_TRUE(highlighted(L"Sessellift Nord") && highlighted(L"Gipfelbahn"));
    EXPECT_TRUE(placeHighlighted(5001) && placeHighlighted(5002));
    EXPECT_FALSE(highlighted(L"Dreisektionenbahn") || placeHighlighted(5004));

    // English names for the same places: the same start and end again.
    fake.answer("rtg/table-EN.xml", panelTable("Valley station"));
    ASSERT_TRUE(languageChange(LanguageManagement::EN));
    EXPECT_EQ(panel->startList()->currentText().toStdString(), "Valley station");
    EXPECT_EQ(panel->endList()->currentText().toStdString(), "Gipfel");
    EXPECT_EQ(panel->currentRoute().name(), L"Valley station - Gipfel");
    EXPECT_EQ(panel->animation()->route().size(), 2u);
    EXPECT_TRUE(highlighted(L"Sessellift Nord") && placeHighlighted(5001));
    EXPECT_NE(fake.readFile("requests.log").find("idLanguage=EN"), std::string::npos);

    // Without a start chosen the refill shows the placeholder again.
    panel->startList()->setCurrentIndex(-1);
    ASSERT_TRUE(languageChange(LanguageManagement::DE));
    EXPECT_EQ(panel->startList()->currentIndex(), -1);
    EXPECT_EQ(panel->startList()->currentText().toStdString(), "Ortschaft wählen");
}

TEST_F(RoutingPanel, ANewStartEmptiesTheEndsStopsTheRouteAndClearsItsSummaryTableProfileAndButtons)
{
    makePanel();
    showRoute("Talstation", "Gipfel");
    panel->animation()->start();
    ASSERT_NE(panel->animation()->state(), LiftWatchingAnimation::Stopped);
    const std::vector<std::string> before = rows();
    const auto samples = panel->heightProfile()->samples();
    ASSERT_EQ(samples.size(), 4u);

    choose(panel->startList(), "Bergstation");
    // The ends reachable from the new start, none of them chosen.
    EXPECT_EQ(texts(panel->endList()), (std::vector<std::string> { "Tal", "Talstation" }));
    EXPECT_EQ(panel->endList()->currentIndex(), -1);
    EXPECT_EQ(panel->endList()->currentText().toStdString(), "Ortschaft wählen");
    EXPECT_FALSE(panel->currentRoute().isNamed());
    EXPECT_EQ(panel->animation()->state(), LiftWatchingAnimation::Stopped);
    EXPECT_EQ(panel->animation()->route().size(), 0u);
    EXPECT_FALSE(highlighted(L"Sessellift Nord") || highlighted(L"Gipfelbahn") || placeHighlighted(5001));
    // Nothing of the route before is left to read, replay or save until a
    // destination is chosen.
    EXPECT_FALSE(before.empty());
    EXPECT_TRUE(rows().empty());
    EXPECT_FALSE(panel->routeInformation()->isVisibleTo(panel.get()));
    EXPECT_FALSE(panel->liftTable()->isVisibleTo(panel.get()));
    EXPECT_FALSE(panel->heightProfile()->isVisibleTo(panel.get()));
    EXPECT_FALSE(panel->playButton()->isEnabled() || panel->stopButton()->isEnabled() || panel->pauseButton()->isEnabled());
    EXPECT_FALSE(panel->pdfButton()->isEnabled() || panel->gpxButton()->isEnabled());

    // A destination of the new start brings its own route back.
    choose(panel->endList(), "Talstation");
    EXPECT_EQ(panel->currentRoute().name(), L"Bergstation - Talstation");
    EXPECT_EQ(rows(), (std::vector<std::string> { "2|Gipfelbahn|Gondelbahn|Nordtal" }));
    EXPECT_TRUE(panel->routeInformation()->isVisibleTo(panel.get()) && panel->heightProfile()->isVisibleTo(panel.get()));
    EXPECT_TRUE(panel->playButton()->isEnabled() && panel->pdfButton()->isEnabled() && panel->gpxButton()->isEnabled());
}

TEST_F(RoutingPanel, TheProfileRisesLiftByLiftOverTheRoutesTime)
{
    makePanel();
    showRoute("Talstation", "Gipfel");
    const Route& route = panel->currentRoute();
    const float d0 = route.transitDuration(0), d1 = route.transitDuration(1);
    // Stations 10 m above a relief that climbs 1 m per metre north.
    const std::vector<AbstractProfileWidget::Sample> expected
        = { { 0.0f, 4010.0f }, { d0, 9510.0f }, { d0, 3510.0f }, { d0 + d1, 8010.0f } };
    const auto& samples = panel->heightProfile()->samples();
    ASSERT_EQ(samples.size(), expected.size());
    for (std::size_t i = 0; i < samples.size(); ++i) {
        EXPECT_NEAR(samples[i].first, expected[i].first, 1e-5f) << i;
        EXPECT_NEAR(samples[i].second, expected[i].second, 0.5f) << i;
    }
    EXPECT_TRUE(panel->heightProfile()->isVisibleTo(panel.get()));
}

TEST_F(RoutingPanel, TableAndProfileMoveTheAnimationAndTheAnimationDoesNotMoveItselfBack)
{
    makePanel();
    showRoute("Talstation", "Gipfel");
    panel->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(panel.get()));
    const Route& route = panel->currentRoute();
    RoutingLiftWatchingAnimation* animation = panel->animation();
    QTableWidget* table = panel->liftTable()->table();

    // A double click on the second lift: 3.6 s into its transit.
    testsupport::CapturedLog log(100);
    const QRect cell = table->visualItemRect(table->item(1, 0));
    QTest::mouseDClick(table->viewport(), Qt::LeftButton, {}, cell.center());
    EXPECT_NEAR(animation->currentTime(), route.startTimeOf(1) + 0.001f, 1e-6f);

    // The animation going on in the first lift selects its row, and stays
    // where it is.
    animation->start();
    const float inFirst = route.startTimeOf(1) * 0.5f;
    animation->setCurrentTime(inFirst);
    animation->setCurrentTime(inFirst * 1.5f);
    EXPECT_EQ(table->currentRow(), 0);
    EXPECT_FLOAT_EQ(animation->currentTime(), inFirst * 1.5f);

    // A click into the profile sets the time; the marker the animation sets
    // tells nobody.
    AbstractProfileWidget* profile = panel->heightProfile();
    ASSERT_TRUE(profile->hasPlot());
    QSignalSpy marker(profile, &AbstractProfileWidget::markerPositionChanged);
    const auto& mapping = profile->domainMapping();
    const int x = mapping.toPixel(route.startTimeOf(1) + route.transitDuration(1) * 0.5f);
    QTest::mouseClick(profile, Qt::LeftButton, {}, QPoint(x, profile->height() / 2));
    ASSERT_EQ(marker.size(), 1);
    EXPECT_FLOAT_EQ(animation->currentTime(), marker.at(0).at(0).toFloat());
    EXPECT_GT(animation->currentTime(), route.startTimeOf(1));
    EXPECT_EQ(table->currentRow(), 1);
    animation->setCurrentTime(inFirst);
    EXPECT_EQ(marker.size(), 1);
    EXPECT_FLOAT_EQ(profile->marker(), inFirst);
}

TEST_F(RoutingPanel, LateShapeDataGiveTheLiftItsLengthProfileAndRow)
{
    makePanel();
    showRoute("Talstation", "Tal");
    const Route& route = panel->currentRoute();
    ASSERT_EQ(route.size(), 1u);
    EXPECT_EQ(route.transits[0]->length, 0.0f);
    EXPECT_EQ(rows(), (std::vector<std::string> { "3|Dreisektionenbahn|Sessellift|Nordtal" }));
    EXPECT_EQ(panel->heightProfile()->samples()[1].second, 0.0f);

    // The tree announces the record of shape 103.
    auto* port = dynamic_cast<shp::SHPObjectPersistentDataPort*>(object(L"Dreisektionenbahn")->dataPort());
    ASSERT_TRUE(port);
    port->feature()->SetField("SHAPE_ID", 103);
    {
        testsupport::CapturedLog log(100);
        list->shapeDataLoaded.emit(103u);
    }
    // The line's length: at least its length on the map.
    EXPECT_GT(route.transits[0]->length, std::hypot(800.0f, 2800.0f) - 1.0f);
    EXPECT_EQ(panel->routeInformation()->value(2).toStdString(), formatKilometres(route.transits[0]->length, 2));
    EXPECT_NEAR(panel->heightProfile()->samples()[1].second, 5810.0f, 0.5f);
    EXPECT_NEAR(panel->heightProfile()->samples()[1].first, route.transitDuration(0), 1e-6f);
    EXPECT_EQ(rows(), (std::vector<std::string> { "3|Dreisektionenbahn|Sessellift|Südtal" }));
}

TEST_F(RoutingPanel, StartChangesLeaveAnotherPanelsHighlight)
{
    makePanel();
    ShapeHighlightSet day(list.get());
    day.setObjectLookup([this](unsigned id) { return zvm::findLiftObject(list.get(), id); });
    day.setColor(kOther);
    day.setShapeIds({ 101 });
    day.setActive(true);
    const auto isOther = [this] { return colour(L"Sessellift Nord").y == 1.0f; };

    showRoute("Talstation", "Gipfel");
    EXPECT_TRUE(highlighted(L"Sessellift Nord"));
    {
        testsupport::CapturedLog log(100);
        choose(panel->startList(), "Bergstation");
        EXPECT_TRUE(isOther());
        choose(panel->startList(), "Talstation");
        EXPECT_TRUE(isOther()) << "the second change takes nothing more";
    }
    ASSERT_TRUE(languageChange(LanguageManagement::DE));
    EXPECT_TRUE(isOther()) << "nor does the refill";
    day.setActive(false);
    EXPECT_EQ(colour(L"Sessellift Nord").x, 1.0f) << "the layer's own red again";
}

TEST_F(RoutingPanel, TheRoutesSkiRegionsGroupsAreSwitchedOn)
{
    const struct {
        const char* what;
        const char* base;
        std::vector<const char*> groups;
        bool slopesA, slopesB;
    } cases[] = {
        { "no groups configured", "1", {}, false, false },
        { "base 1 with Slopes and Lifts", "1", { "Slopes", "Lifts" }, true, false },
        { "base 0: Regions/Slopes is no group", "0", { "Slopes" }, false, false },
    };
    for (const auto& c : cases) {
        ini.set("RTG/SKIING_REGION_BASE_GROUP", c.base);
        // (The first case comes before any group is set.)
        for (std::size_t i = 0; i < c.groups.size(); ++i)
            ini.set("RTG/SKIING_REGION_CHECK_GROUP_" + std::to_string(i), c.groups[i]);
        makePanel();
        item("/Regions/Valley A/Slopes")->setOn(false);
        item("/Regions/Valley B/Slopes")->setOn(false);
        showRoute("Talstation", "Gipfel");
        EXPECT_EQ(item("/Regions/Valley A/Slopes")->isOn(), c.slopesA) << c.what;
        EXPECT_EQ(item("/Regions/Valley B/Slopes")->isOn(), c.slopesB) << c.what;
        EXPECT_TRUE(item("/Regions/Valley A/Lifts")->isOn()) << c.what;
        panel.reset();
    }
}

TEST_F(RoutingPanel, BadInputANewTableUnderAPlayingRouteAnEndWithoutRouteAndNoService)
{
    makePanel();
    showRoute("Talstation", "Gipfel");
    panel->animation()->start();

    // A table that replaces the one the shown route points into: the route
    // is let go first, then chosen again in the new one (under ASan a stale
    // lift would be read here).
    fake.answer("rtg/table.xml", panelTable("Talstation"));
    RoutingTable* const old = panel->routingTable();
    ASSERT_TRUE(languageChange(LanguageManagement::DE));
    ASSERT_NE(panel->routingTable(), old);
    ASSERT_EQ(panel->currentRoute().size(), 2u);
    EXPECT_EQ(panel->currentRoute().transits[0], panel->routingTable()->findTransit(7, RoutingTable::OPERA21));
    EXPECT_EQ(panel->animation()->route().transits[1]->name, L"Gipfelbahn");
    EXPECT_EQ(panel->animation()->state(), LiftWatchingAnimation::Stopped);
    panel->animation()->start();
    EXPECT_EQ(panel->currentRoute().totalLength(), 2700.0f);

    // An end the planner knows no lift to.
    showRoute("Bergstation", "Tal");
    EXPECT_TRUE(panel->routeInformation()->showsNoRoute());
    EXPECT_EQ(panel->routeInformation()->value(0).toStdString(), "Keine Route gefunden");
    EXPECT_TRUE(rows().empty());
    EXPECT_TRUE(placeHighlighted(5003) && placeHighlighted(5004));

    // The service down while a route shows: the panel says so with the
    // service's address; the route, its highlight and the table in use stay.
    showRoute("Talstation", "Gipfel");
    ASSERT_TRUE(highlighted(L"Gipfelbahn"));
    EXPECT_FALSE(panel->statusLabel()->isVisibleTo(panel.get()));
    ini.set("RTG/BASE_URL", "http://127.0.0.1:1/skiroutes/routingtable.xml");
    EXPECT_FALSE(languageChange(LanguageManagement::DE));
    EXPECT_TRUE(panel->statusLabel()->isVisibleTo(panel.get()));
    EXPECT_EQ(panel->statusLabel()->text().toStdString(),
        "Der Dienst http://127.0.0.1:1/skiroutes/routingtable.xml ist nicht erreichbar oder meldet einen Fehler. "
        "Die bisherigen Ergebnisse bleiben.");
    EXPECT_EQ(panel->currentRoute().name(), L"Talstation - Gipfel");
    EXPECT_FALSE(panel->routeInformation()->showsNoRoute());
    EXPECT_TRUE(highlighted(L"Gipfelbahn"));
    EXPECT_EQ(panel->endList()->currentText().toStdString(), "Gipfel");
    // An answer that is no routing table: said as such, the route stays.
    ini.set("RTG/BASE_URL", fake.url("/skiroutes/routingtable.xml"));
    fake.answer("rtg/table.xml", "<routingtable><route");
    EXPECT_FALSE(languageChange(LanguageManagement::DE));
    EXPECT_NE(panel->statusLabel()->text().toStdString().find("hat fehlerhaft geantwortet"), std::string::npos)
        << panel->statusLabel()->text().toStdString();
    EXPECT_EQ(panel->currentRoute().name(), L"Talstation - Gipfel");
    // A good answer again: the message goes.
    fake.answer("rtg/table.xml", panelTable("Talstation"));
    EXPECT_TRUE(languageChange(LanguageManagement::DE));
    EXPECT_FALSE(panel->statusLabel()->isVisibleTo(panel.get()));
    EXPECT_EQ(panel->currentRoute().name(), L"Talstation - Gipfel");
}

// The two buttons, clicked: the save dialogs (answered by the hook) with
// the name made from the route's, a GPX file with the route's tracks, and a
// PDF overview handed to the desktop once written.
TEST_F(RoutingPanel, TheExportButtonsSaveTheShownRoute)
{
    makePanel();
    showRoute("Talstation", "Gipfel");
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    QStringList starts;
    setFileDialogHook([&](FileDialogKind, QWidget*, const QString& caption, const QString& filter) {
        starts.push_back(caption + " | " + filter);
        return dir.filePath(filter.contains("gpx") ? "route.gpx" : "route.pdf");
    });
    const DialogHooks saved = dialogHooks();
    QList<QUrl> opened;
    int messages = 0;
    dialogHooks().openUrl = [&](const QUrl& url) {
        opened.push_back(url);
        return true;
    };
    dialogHooks().runDialog = [&](QDialog&) {
        ++messages;
        return 0;
    };
    QTest::mouseClick(panel->gpxButton(), Qt::LeftButton);
    QTest::mouseClick(panel->pdfButton(), Qt::LeftButton);
    setFileDialogHook(nullptr);
    dialogHooks() = saved;

    EXPECT_EQ(messages, 0);
    ASSERT_EQ(starts.size(), 2) << starts.join("; ").toStdString();
    QFile gpx(dir.filePath("route.gpx"));
    ASSERT_TRUE(gpx.open(QIODevice::ReadOnly));
    const QByteArray text = gpx.readAll();
    EXPECT_TRUE(text.contains("<trk>")) << text.left(400).toStdString();
    EXPECT_TRUE(text.contains("Gipfelbahn"));
    QFile pdf(dir.filePath("route.pdf"));
    ASSERT_TRUE(pdf.open(QIODevice::ReadOnly));
    EXPECT_TRUE(pdf.read(5) == "%PDF-");
    EXPECT_EQ(opened, (QList<QUrl> { QUrl::fromLocalFile(dir.filePath("route.pdf")) }));
}

TEST_F(RoutingPanel, AHighlightTakesItsColourOnlyFromTheObjectsItColoured)
{
    // The route's set goes on while lift 103 has no data; another set
    // colours it once its data are in. The route's set going off leaves
    // that colour.
    const auto lookup = [this](unsigned id) { return zvm::findLiftObject(list.get(), id); };
    ShapeHighlightSet route(list.get());
    route.setObjectLookup(lookup);
    route.setShapeIds({ 101, 103 });
    route.setActive(true);
    auto* port = dynamic_cast<shp::SHPObjectPersistentDataPort*>(object(L"Dreisektionenbahn")->dataPort());
    ASSERT_TRUE(port);
    port->feature()->SetField("SHAPE_ID", 103);
    ShapeHighlightSet other(list.get());
    other.setObjectLookup(lookup);
    other.setColor(kOther);
    other.setShapeIds({ 103 });
    other.setActive(true);
    route.setActive(false);
    EXPECT_EQ(colour(L"Dreisektionenbahn").y, 1.0f);
    EXPECT_EQ(colour(L"Sessellift Nord").x, 1.0f);
    other.setActive(false);
    EXPECT_EQ(colour(L"Dreisektionenbahn").x, 1.0f);
}

} // namespace routingpaneltest
