// Lift and slope states from the TQ facility-state table and the Quarnel
// status page: the table's elements read into states by global id, the
// objects' "XML_GID" and "SHOW_ST" looked up in them; the page's six tables
// scraped into states by facility name and mapped to object paths through
// the name table; both against the service fake, with the bad answers
// (not XML, another codec, too large, no answer at all) each giving one log
// line and unknown states while an earlier provider's states stay.

#include "terrain/live/dawo/DaWoFacilityManager.h"
#include "terrain/live/dawo/DaWoLiftStateManager.h"
#include "terrain/live/dawo/FacilityStateDownloader.h"
#include "terrain/live/dawo/QuarnelFacilityManager.h"
#include "terrain/live/dawo/TQFacilityManager.h"
#include "terrain/live/dawo/TQObjectAttributes.h"

#include "foundation/Environment.h"
#include "shapelib/SHPListView.h"
#include "shapelib/SHPObject.h"
#include "shapelib/SHPObjectDataPort.h"
#include "shapelib/SHPShapefile.h"

#include "tests/CapturedLog.h"
#include "tests/QtTestApplication.h"
#include "tests/ServiceFakeProcess.h"
#include "tests/config/IniScope.h"

#include <boost/format.hpp>

#include <gdal_priv.h>
#include <ogrsf_frmts.h>

#include <gtest/gtest.h>

#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdlib>
#include <cwchar>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

using namespace dawo;

namespace facilitystatestest {

// Counts the places where part starts in text, overlapping ones included, because the search
// resumes one character after each hit: "aa" is counted twice in "aaa". An empty part would match
// at every position and give the text's length plus one, so callers pass real text.
std::size_t count(const std::string& text, const std::string& part)
{
    std::size_t n = 0;
    for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1))
        ++n;
    return n;
}

// The message itself holds a line break, so one such entry fills two lines of the log. Tests that
// count lines have to allow for it, as the one for bad tables does by subtracting the "Reason: "
// lines.
const char kTableError[] = "Error while parsing tq facility state table.\nReason: ";

// ---- the table -------------------------------------------------------------

TEST(TQTable, ElementsGiveStatesByGidAndTheFirstFaultEndsTheParse)
{
    using States = std::map<std::uint32_t, FacilityState>;
    // Each row gives a document, the complete map it must leave behind and whether the parse logs
    // an error. Number and kind of fault are told apart on purpose: open='7' and open=' -1 ' are
    // numbers, so the gid stays in the map as Unknown with no error, while open='yes' is none and
    // stops the parse.
    const struct {
        const char* what;
        const char* document;
        // Compared as a whole map, so an element that must be dropped has to be absent; an entry
        // with an Unknown state would fail the case.
        States states;
        // An error does not imply an empty map. In the "open yes" case gid 1 was read before the
        // fault and stays, while gid 3 and the slope after it are never reached.
        bool error;
    } cases[] = {
        { "open 1, closed 0, any other number a missing status",
            "<open_status><lifts><lift gid='1' open='1'/><lift gid='2' open='0'/><lift gid='3' open='7'/></lifts>"
            "<slopes><slope gid='10' open='1'/><slope gid='11' open=' -1 '/></slopes></open_status>",
            { { 1, { Open, Lift } }, { 2, { Closed, Lift } }, { 3, { Unknown, Lift } }, { 10, { Open, Slope } },
                { 11, { Unknown, Slope } } },
            false },
        { "a slope replaces the lift of its gid, whatever their order",
            "<open_status><slopes><slope gid='5' open='0'/></slopes><lifts><lift gid='5' open='1'/></lifts>"
            "</open_status>",
            { { 5, { Closed, Slope } } }, false },
        { "open yes ends the parse there: earlier elements stay, no slope",
            "<open_status><lifts><lift gid='1' open='1'/><lift gid='2' open='yes'/><lift gid='3' open='1'/></lifts>"
            "<slopes><slope gid='10' open='1'/></slopes></open_status>",
            { { 1, { Open, Lift } } }, true },
        { "without slopes the lifts stay and the error is logged",
            "<open_status><lifts><lift gid='1' open='0'/></lifts></open_status>", { { 1, { Closed, Lift } } }, true },
        { "without lifts nothing", "<open_status><slopes><slope gid='10' open='1'/></slopes></open_status>", {}, true },
        { "a lift without gid", "<open_status><lifts><lift open='1'/></lifts><slopes/></open_status>", {}, true },
        { "a gid below 0", "<open_status><lifts><lift gid='-1' open='1'/></lifts><slopes/></open_status>", {}, true },
        { "a gid beyond 32 bits",
            "<open_status><lifts><lift gid='4294967296' open='1'/></lifts><slopes/></open_status>", {}, true },
        { "the largest gid", "<open_status><lifts><lift gid='4294967295' open='0'/></lifts><slopes/></open_status>",
            { { 4294967295u, { Closed, Lift } } }, false },
        { "text that is no XML", "Service unavailable", {}, true },
        { "an HTML error page", "<html><body><h1>500</h1></body></html>", {}, true },
        { "cut short", "<open_status><lifts><lift gid='1' open='1'/>", {}, true },
        { "empty", "", {}, true },
        { "only the first lifts and only children of it count",
            "<open_status><lifts><lift gid='1' open='1'/><group><lift gid='2' open='1'/></group></lifts>"
            "<lifts><lift gid='3' open='1'/></lifts><slopes/></open_status>",
            { { 1, { Open, Lift } } }, false },
    };
    // A new manager for each row keeps the states of one document out of the next. The table goes
    // straight to readStates and start is not called, so the URL serves only to construct the
    // manager.
    for (const auto& c : cases) {
        TQFacilityManager manager("http://127.0.0.1:1/%1%", 1);
        testsupport::CapturedLog log(100);
        manager.readStates(c.document);
        const std::string lines = log.take();
        EXPECT_EQ(manager.states(), c.states) << c.what;
        // Exactly one entry is wanted for a bad document, however many of its elements are missing
        // or wrong, and none for a good one.
        EXPECT_EQ(count(lines, kTableError), c.error ? 1u : 0u) << c.what << ": " << lines;
    }
}

TEST(TQTable, TheAreaIdIsTheFormatsOnlyArgument)
{
    std::string error;
    // The URL is built without a request, so host names that lead nowhere do here. The area id may
    // stand in the path or in the query.
    EXPECT_EQ(FacilityStateDownloader("http://host/states.xml?area=%1%").queryUrl(42, error),
        "http://host/states.xml?area=42");
    // 4294967295 is the largest 32-bit id; printed as a signed number it would come out as -1.
    EXPECT_EQ(FacilityStateDownloader("http://host/%1%/states.xml").queryUrl(4294967295u, error),
        "http://host/4294967295/states.xml");
    // One format wants a second argument, the other takes none. Both must be refused with an empty
    // URL and a message, so that no request goes out for the wrong area.
    for (const char* format : { "http://host/%1%/%2%.xml", "http://host/states.xml" }) {
        // Cleared so that the message from the first format cannot satisfy the check of the
        // second.
        error.clear();
        EXPECT_EQ(FacilityStateDownloader(format).queryUrl(42, error), "") << format;
        EXPECT_NE(error.find("does not take the area id alone"), std::string::npos) << format;
    }
}

TEST(TQTable, TheWriteFunctionTakesSingleBytesUpToTheLimit)
{
    std::ostringstream out;
    char data[4] = { 'a', 'b', 'c', 'd' };
    // The result is the number of bytes taken. All 4 of 4 means the chunk was accepted; 0 for a
    // chunk that holds bytes means it was refused.
    EXPECT_EQ(FacilityStateDownloader::writeToStream(data, 1, 4, &out), 4u);
    // 2 x 2 is also four bytes, the same amount as in the call before, so only the element size
    // can be the cause of the refusal. The check of the stream below shows that nothing of it was
    // written.
    EXPECT_EQ(FacilityStateDownloader::writeToStream(data, 2, 2, &out), 0u) << "elements of two bytes end it";
    EXPECT_EQ(out.str(), "abcd");
    // The stream already holds the 4 bytes "abcd". Another kMaxTableBytes would bring the total to
    // 4 bytes past the limit, so the chunk is refused.
    const std::string big(FacilityStateDownloader::kMaxTableBytes, 'x');
    EXPECT_EQ(FacilityStateDownloader::writeToStream(const_cast<char*>(big.data()), 1, big.size(), &out), 0u);
}

// ---- objects ---------------------------------------------------------------

struct Facility {
    // Written to NAME. Together with the group it makes up the object's path, by which the Quarnel
    // states are looked up.
    std::string name;
    // Written to GROUP_L_0, the first part of the path: group "Lifte" and name "Gipfelbahn" give
    // "/Lifte/Gipfelbahn", an empty group gives "/Gipfelbahn".
    std::string group;
    std::optional<int> gid; // none: the file has no XML_GID at all
    std::optional<int> show; // none: no SHOW_ST
};

// Writes the facilities as points into "<folder>/<file>.shp"; the integer
// fields exist when any facility has a value for them.
std::string writeFacilities(const std::string& folder, const std::string& file, const std::vector<Facility>& facilities)
{
    // Has to come before the driver is asked for by name; calling it again for each file does no
    // harm.
    GDALAllRegister();
    const std::string path = folder + "/" + file + ".shp";
    GDALDriver* driver = GetGDALDriverManager()->GetDriverByName("ESRI Shapefile");
    GDALDataset* dataset = driver->Create(path.c_str(), 0, 0, 0, GDT_Unknown, nullptr);
    EXPECT_NE(dataset, nullptr);
    // EXPECT_NE records the failure but lets the function run on, and gtest's ASSERT macros cannot
    // be used in a function that returns a value. Without this return the null dataset would be
    // used below.
    if (!dataset)
        return path;
    OGRSpatialReference utm;
    // EPSG 32632 is UTM zone 32 north, so the coordinates below are metres: easting 600000,
    // northing 5205000.
    utm.importFromEPSG(32632);
    OGRLayer* layer = dataset->CreateLayer(file.c_str(), &utm, wkbPoint, nullptr);
    // The fields of a layer are shared by all its features, so a first pass over the facilities
    // settles which integer fields the file gets before any feature is made.
    bool withGid = false, withShow = false;
    for (const Facility& f : facilities) {
        withGid = withGid || f.gid;
        withShow = withShow || f.show;
    }
    for (const char* name : { "NAME", "GROUP_L_0" }) {
        OGRFieldDefn definition(name, OFTString);
        layer->CreateField(&definition);
    }
    if (withGid) {
        OGRFieldDefn definition("XML_GID", OFTInteger);
        layer->CreateField(&definition);
    }
    if (withShow) {
        OGRFieldDefn definition("SHOW_ST", OFTInteger);
        layer->CreateField(&definition);
    }
    // Each point lies 100 metres east of the one before, so no two facilities share a position.
    double x = 600000;
    for (const Facility& f : facilities) {
        OGRFeature* feature = OGRFeature::CreateFeature(layer->GetLayerDefn());
        feature->SetField("NAME", f.name.c_str());
        feature->SetField("GROUP_L_0", f.group.c_str());
        // A facility without a value leaves the field unset even where the file has it because of
        // another facility. "no switch value" in the TQ test depends on this: its file has
        // SHOW_ST, but its own record carries none.
        if (f.gid)
            feature->SetField("XML_GID", *f.gid);
        if (f.show)
            feature->SetField("SHOW_ST", *f.show);
        // The feature takes over the point and frees it, so the point must not be deleted here.
        feature->SetGeometryDirectly(new OGRPoint(x, 5205000));
        x += 100;
        EXPECT_EQ(layer->CreateFeature(feature), OGRERR_NONE);
        // The layer has written its own record by now; the feature still belongs to this function
        // and is destroyed with its point.
        OGRFeature::DestroyFeature(feature);
    }
    // Closing writes out what is still buffered. The path may only be handed to the tree after
    // this, or it could open an incomplete file.
    GDALClose(dataset);
    return path;
}

// Returns the first object of that name in file order, or null when there is none; objects without
// a data port are skipped. Where a file holds a name twice, as in the Quarnel name test, the later
// object can only be reached through its index.
shp::SHPObject* objectNamed(const shp::SHPShapefile& file, const std::wstring& name)
{
    for (shp::SHPObject* object : file.orderedObjects())
        if (object->dataPort() && object->dataPort()->getName() == name)
            return object;
    return nullptr;
}

// A port whose attributes live nowhere (as the feed layers' ports do).
struct PlainPort : shp::SHPObjectDefaultDataPort {
    // With no geometry, no feature id and no shapefile behind it, this port offers nothing from
    // which the lift attributes could be read.
    shp::SHPObjectGeometryPort* getGeometryPort() const override { return nullptr; }
    long getFeatureId() const override { return -1; }
    shp::SHPShapefile* getShapefile() const override { return nullptr; }
};

// Base of the tests that need real shapefile objects. The order of the members matters: the
// application comes before the tree, and since members are destroyed in reverse, the tree is gone
// before the temporary folders with its files are removed.
class FacilityObjects : public testing::Test {
protected:
    // Made first: the tree below is a widget.
    struct Application {
        // Wrapped in a struct so that the call runs while the members are being built. In the
        // constructor's body it would come too late, after the tree.
        Application() { testsupport::qtApplication(); }
    } application;

    // Sends the application's data folder into a temporary directory, so a status page saved by a
    // test does not land in the user's own data. The body runs after all members are built, so
    // home already exists.
    FacilityObjects() { setenv("XDG_DATA_HOME", home.path().toLocal8Bit().constData(), 1); }
    ~FacilityObjects() override { unsetenv("XDG_DATA_HOME"); }

    // Files of one test share the folder dir, so each call within a test needs its own name. The
    // result can be null and is checked by the callers before use.
    shp::SHPShapefile* open(const std::string& name, const std::vector<Facility>& facilities)
    {
        return tree.openShapefileFile(writeFacilities(dir.path().toStdString(), name, facilities));
    }

    QTemporaryDir dir;
    QTemporaryDir home;
    configtest::IniScope ini;
    shp::SHPListView tree;
};

TEST_F(FacilityObjects, TheTableAnswersObjectsThatShowStatesByTheirGid)
{
    // Four of the five objects carry gid 7, which the table knows as closed. Their answers can
    // therefore differ only through SHOW_ST: 1 shows the state, while 0, -3 and a missing value
    // hide it. The fifth has the switch on but a gid the table lacks.
    shp::SHPShapefile* file = open("lifts",
        {
            { "shown", "", 7, 1 },
            { "hidden", "", 7, 0 },
            { "negative switch", "", 7, -3 },
            { "unknown gid", "", 8, 2 },
            { "no switch value", "", 7, std::nullopt },
        });
    ASSERT_NE(file, nullptr);
    // A second file is needed because a field is there for the whole file or not at all; in
    // "lifts" every record has XML_GID.
    shp::SHPShapefile* noGid = open("nogid", { { "no gid field", "", std::nullopt, 1 } });
    ASSERT_NE(noGid, nullptr);
    TQFacilityManager manager("http://127.0.0.1:1/%1%", 1);
    // Gid 0 is listed on purpose. An object without XML_GID reads as gid 0, and only an entry
    // under 0 makes that lookup visible as an open lift.
    manager.readStates("<open_status><lifts><lift gid='7' open='0'/><lift gid='0' open='1'/></lifts>"
                       "<slopes/></open_status>");
    const struct {
        shp::SHPShapefile* file;
        const wchar_t* name;
        FacilityState state;
    } cases[] = {
        { file, L"shown", { Closed, Lift } }, { file, L"hidden", {} }, // SHOW_ST 0: unknown although the gid is known
        { file, L"negative switch", {} }, { file, L"unknown gid", {} }, { file, L"no switch value", {} },
        { noGid, L"no gid field", { Open, Lift } }, // looked up under gid 0
    };
    for (const auto& c : cases) {
        shp::SHPObject* object = objectNamed(*c.file, c.name);
        ASSERT_NE(object, nullptr);
        // The names are plain ASCII, so copying them character by character into a narrow string
        // is enough for the message.
        EXPECT_EQ(manager.getState(object->dataPort()), c.state) << std::string(c.name, c.name + wcslen(c.name));
    }
    // create hands over an object that the caller has to free. The loop above has already asserted
    // that this object is found, so its port can be used directly.
    std::unique_ptr<TQObjectAttributes> attributes(
        TQObjectAttributes::create(objectNamed(*noGid, L"no gid field")->dataPort()));
    ASSERT_NE(attributes, nullptr);
    EXPECT_EQ(attributes->getGid(), 0u);
    EXPECT_TRUE(attributes->showsState());

    PlainPort plain;
    testsupport::CapturedLog log(50);
    // A port for which no attributes can be made gives an unknown state and a log entry; a null
    // port gives an unknown state too.
    EXPECT_TRUE(manager.getState(&plain).isUnknown());
    EXPECT_TRUE(manager.getState(nullptr).isUnknown());
    EXPECT_NE(log.take().find("Factory Method not implemented for the given DataPort: "), std::string::npos);
}

// ---- the page --------------------------------------------------------------

std::string row(const char* image, const char* nameClass, const char* name)
{
    // One table row as the scraper expects it: the status cell with its image first, then the cell
    // with the name. The class of the name cell depends on the table: liftname, slopename or
    // structurename.
    return std::string("<tr><td class=\"status\"><img src=\"") + image + "\" alt=\"x\"></td><td class=\"" + nameClass
        + "\">" + name + "</td></tr>\n";
}

std::string table(const char* tableClass, const std::string& rows)
{
    // The summary attribute behind the class makes the start tag longer than the class alone, so
    // the scraper has to find the tag's real end before it reads rows.
    return std::string("<table class=\"") + tableClass + "\" summary=\"s\">\n" + rows + "</table>\n";
}

TEST(QuarnelPage, SixTablesInOrderGiveStatesByName)
{
    using States = StatusPageStates;
    // The order counts: one table of lifts, two of slopes, three of structures. Structures come
    // out with the kind Lift, so "Loipe" is expected as a closed lift.
    const std::string six = table("lifts", row("/i/lift_open.png", "liftname", "Gipfelbahn"))
        + table("slopes", row("/i/closed.png", "slopename", "Nordhang"))
        + table("slopes", row("/i/open.png", "slopename", "Grat"))
        + table("structure", row("/i/open.png", "structurename", "Rodelbahn"))
        + table("structure", row("/i/closed.png", "structurename", "Loipe"))
        + table("structure", row("/i/open.png", "structurename", "Parkplatz"));
    // The image's file name decides the state, whatever its case, folder or ending:
    // "lift_closed.gif" is closed and "OPEN.png" is open. A name with neither word leaves no entry
    // at all. Tables are sought one after the other, and the first one missing ends the search,
    // which is why "R" is lost when the second slopes table is absent.
    const struct {
        const char* what;
        std::string page;
        States states;
    } cases[] = {
        { "the six tables", six,
            { { "Gipfelbahn", { Open, Lift } }, { "Nordhang", { Closed, Slope } }, { "Grat", { Open, Slope } },
                { "Rodelbahn", { Open, Lift } }, { "Loipe", { Closed, Lift } }, { "Parkplatz", { Open, Lift } } } },
        { "lift_closed.gif, OPEN.png, neither: no state and the next row still read",
            table("lifts",
                row("lift_closed.gif", "liftname", "A") + row("OPEN.png", "liftname", "B")
                    + row("/i/unbekannt.png", "liftname", "C") + row("/i/closed.png", "liftname", "D")),
            { { "A", { Closed, Lift } }, { "B", { Open, Lift } }, { "D", { Closed, Lift } } } },
        { "one slopes table only: the later tables are not sought",
            table("lifts", row("open.png", "liftname", "A")) + table("slopes", row("open.png", "slopename", "S"))
                + table("structure", row("open.png", "structurename", "R")),
            { { "A", { Open, Lift } }, { "S", { Open, Slope } } } },
        { "two rows of one name: the later",
            table("lifts", "") + table("slopes", row("open.png", "slopename", "S"))
                + table("slopes", row("closed.png", "slopename", "S")),
            { { "S", { Closed, Slope } } } },
        { "no lifts table: nothing", table("slopes", row("open.png", "slopename", "S")), {} },
        { "a status without a name cell goes under the empty name",
            table("lifts", row("open.png", "liftname", "A") + "<tr><td class=\"status\"><img src=\"closed.png\"></td>"),
            { { "A", { Open, Lift } }, { "", { Closed, Lift } } } },
        { "names stand as in the cell",
            table("lifts", row("open.png", "liftname", " A &amp; B ") + row("open.png", "liftname", "\xc3\xbc")),
            { { " A &amp; B ", { Open, Lift } }, { "\xfc", { Open, Lift } } } },
        { "a table without its end", "<table class=\"lifts\">" + row("open.png", "liftname", "A"), {} },
        { "a table whose start never closes", "<table class=\"lifts\"", {} },
        { "no page", "", {} },
    };
    // The page is decoded from UTF-8 here, but the names come out with one byte a character: the
    // two bytes C3 BC of the input become the single byte FC in the key. Entities such as &amp;
    // are not resolved.
    for (const auto& c : cases)
        EXPECT_EQ(parseStatusText(QString::fromUtf8(c.page.data(), int(c.page.size()))), c.states) << c.what;
}

TEST(QuarnelPage, ScrapingAPageOfManyRowsWithoutImagesEnds)
{
    // Status cells whose image source comes only at the very end: every row
    // takes that source (the first after its status cell), and each would
    // search to the end again.
    std::string page = "<table class=\"lifts\">";
    // A row has some 57 characters, so the page holds about 1.1 million. Were each row to search
    // to the end afresh, the 20000 rows would walk through more than ten thousand million
    // characters.
    for (int i = 0; i < 20000; ++i)
        page += "<td class=\"status\">x</td><td class=\"liftname\">n" + std::to_string(i) + "</td>";
    page += "<td class=\"status\"><img src=\"open.png\"></td></table>";
    const StatusPageStates states = parseStatusText(QString::fromStdString(page));
    // 20000 names n0 to n19999, plus the empty name of the closing status cell.
    EXPECT_EQ(states.size(), 20001u);
    EXPECT_EQ(states.at("n19999"), FacilityState(Open, Lift));
    EXPECT_EQ(states.at(""), FacilityState(Open, Lift)) << "the last status has no name cell";
}

class QuarnelNames : public FacilityObjects {
protected:
    // Writes the page and lets a provider read it.
    void apply(QuarnelFacilityManager& manager, const QByteArray& page)
    {
        // The bytes go to the file unchanged, so a test can pass a page in whatever encoding it
        // likes. A failed ASSERT in here only leaves this helper; the test that called it goes on.
        const QString file = dir.filePath("status.html");
        QFile out(file);
        ASSERT_TRUE(out.open(QIODevice::WriteOnly | QIODevice::Truncate));
        out.write(page);
        // Closed before the provider reads, or bytes still in the buffer would be missing from the
        // page.
        out.close();
        manager.applyStatusPage(true, file.toStdString());
    }
};

TEST_F(QuarnelNames, TheNameTableMapsPageNamesToEveryPathOfTheirEntry)
{
    // The settings are in place before the provider is made and started. The page itself comes
    // from apply, so the address needs no server behind it.
    ini.set("FACILITY_STATE_URL", "http://127.0.0.1:1/de/quarnel-live/geoeffnete-anlagen/");
    // Quotes around a name are stripped, so this entry stands for Nordhang. Entry 1 is nothing but
    // a pair of quotes and is kept as those two characters.
    ini.set("FACILITY_HTML_NAME_0", "\"Nordhang\"");
    // Paths are split at the semicolon and each piece gets the state. The empty piece between the
    // two semicolons counts as well, which is why the expected states have an entry under the
    // empty path.
    ini.set("FACILITY_ITEM_PATH_0", "/A;;/B");
    ini.set("FACILITY_HTML_NAME_1", "\"\"");
    ini.set("FACILITY_ITEM_PATH_1", "/quotes");
    // Names Nordhang again after entry 0. The first entry keeps the name, so this path must turn
    // up nowhere.
    ini.set("FACILITY_HTML_NAME_2", "Nordhang");
    ini.set("FACILITY_ITEM_PATH_2", "/second entry of the name");
    ini.set("FACILITY_HTML_NAME_3", "Gipfelbahn");
    ini.set("FACILITY_ITEM_PATH_3", "/Lifte/Gipfelbahn");
    ini.set("FACILITY_HTML_NAME_4", "Grat"); // no path of this index
    testsupport::CapturedLog log(100);
    QuarnelFacilityManager manager;
    manager.start();
    const std::map<std::string, std::string> names
        = { { "Nordhang", "/A;;/B" }, { "\"\"", "/quotes" }, { "Gipfelbahn", "/Lifte/Gipfelbahn" } };
    EXPECT_EQ(manager.nameTable(), names);
    // "Grat" is on the page as open, but its entry has no path and so is not in the name table;
    // its state is dropped.
    apply(manager,
        QByteArray::fromStdString(table("lifts", row("open.png", "liftname", "Gipfelbahn"))
            + table("slopes", row("closed.png", "slopename", "Nordhang") + row("open.png", "slopename", "Grat"))
            + table("slopes", row("open.png", "slopename", "\"\""))));
    const std::map<std::wstring, FacilityState> states = { { L"/A", { Closed, Slope } }, { L"/B", { Closed, Slope } },
        { L"", { Closed, Slope } }, { L"/quotes", { Open, Slope } }, { L"/Lifte/Gipfelbahn", { Open, Lift } } };
    EXPECT_EQ(manager.states(), states);

    // Two objects are called Gipfelbahn and differ only in their group, so a lookup by name alone
    // would give both a state. Only the one in "Lifte" has a path that the name table lists.
    shp::SHPShapefile* file = open("objects",
        { { "Gipfelbahn", "Lifte", std::nullopt, std::nullopt }, { "Gipfelbahn", "", std::nullopt, std::nullopt },
            { "B", "", std::nullopt, std::nullopt } });
    ASSERT_NE(file, nullptr);
    // Taken by index, in the order in which they were written, because the name Gipfelbahn does
    // not single out one object.
    const std::vector<shp::SHPObject*> objects = file->orderedObjects();
    ASSERT_EQ(objects.size(), 3u);
    EXPECT_EQ(manager.getState(objects[0]->dataPort()), FacilityState(Open, Lift)) << "/Lifte/Gipfelbahn";
    EXPECT_TRUE(manager.getState(objects[1]->dataPort()).isUnknown()) << "/Gipfelbahn";
    EXPECT_EQ(manager.getState(objects[2]->dataPort()), FacilityState(Closed, Slope)) << "/B";
    EXPECT_TRUE(manager.getState(nullptr).isUnknown());
}

TEST_F(QuarnelNames, APageInAnotherCodecOrPastTheLimitIsOneLineAndNoStates)
{
    ini.set("FACILITY_STATE_URL", "http://127.0.0.1:1/de/quarnel-live/geoeffnete-anlagen/");
    ini.set("FACILITY_HTML_NAME_0", "Übungshang");
    ini.set("FACILITY_ITEM_PATH_0", "/Übungshang");
    // The good page is well below 400 bytes in either encoding; the last case goes beyond the
    // limit by adding 400 spaces to it, so its text would be readable and only the size is at
    // fault.
    ini.set("FS/QUARNEL_MAX_PAGE_BYTES", "400");
    const std::string good = table("lifts", "") + table("slopes", row("open.png", "slopename", "Übungshang"));
    const QByteArray utf8 = QByteArray::fromStdString(good);
    // In Latin-1 the Ü is the single byte DC. Read as UTF-8 that byte announces a continuation
    // byte, but a plain "b" follows, so the page can be recognised as not being UTF-8.
    const QByteArray latin1 = QString::fromStdString(good).toLatin1();
    const struct {
        const char* what;
        const char* codec;
        QByteArray page;
        const char* reason; // nullptr: read
    } cases[] = {
        { "UTF-8 read as UTF-8", "utf-8", utf8, nullptr },
        { "Latin-1 read as Latin-1", "ISO-8859-1", latin1, nullptr },
        { "Latin-1 read as UTF-8", "utf-8", latin1, "is not written in utf-8" },
        { "an unknown codec", "no-such-codec", utf8, "the codec 'no-such-codec' is unknown" },
        { "past the limit", "utf-8", utf8 + QByteArray(400, ' '), "larger than 400 bytes" },
    };
    for (const auto& c : cases) {
        // Set before the provider of this round is made, so that it works with this codec and not
        // with the one of the round before.
        ini.set("FACILITY_STATE_URL_CODEC", c.codec);
        QuarnelFacilityManager manager;
        // Capturing begins before start, so a complaint counts whether it is made at the start or
        // when the page is read.
        testsupport::CapturedLog log(100);
        manager.start();
        apply(manager, c.page);
        const std::string lines = log.take();
        if (!c.reason) {
            const std::map<std::wstring, FacilityState> states = { { L"/Übungshang", { Open, Slope } } };
            EXPECT_EQ(manager.states(), states) << c.what;
            EXPECT_EQ(count(lines, "Quarnel facility states: "), 0u) << c.what << ": " << lines;
            continue;
        }
        EXPECT_TRUE(manager.states().empty()) << c.what;
        EXPECT_EQ(count(lines, "Quarnel facility states: "), 1u) << c.what << ": " << lines;
        EXPECT_NE(lines.find(c.reason), std::string::npos) << c.what << ": " << lines;
    }
}

// ---- against the service fake ---------------------------------------------

class FacilityStateServices : public FacilityObjects {
protected:
    // The fake is a member and is running by the time the body is entered, which the settings need
    // because they contain its URL. The transfer time-out of one second keeps the cases without an
    // answer short and comes back in the failure reports as 1.
    FacilityStateServices()
        : fake({ "tq", "quarnel" })
    {
        ini.set("NETWORK/HTTP_TRANSFER_TIMEOUT", "1");
        ini.set("FACILITY_STATE_URL", fake.url("/de/quarnel-live/geoeffnete-anlagen/"));
        ini.set("FACILITY_HTML_NAME_0", "Talabfahrt");
        ini.set("FACILITY_ITEM_PATH_0", "/Talabfahrt");
    }

    // Runs a Quarnel provider until its page was read or refused.
    std::string runQuarnel(QuarnelFacilityManager& manager)
    {
        testsupport::CapturedLog log(100);
        manager.start();
        // The page arrives while events are processed, so the wait has to run the event loop. A
        // refused page counts as finished too; the 30 seconds only bound a provider that never
        // ends.
        EXPECT_TRUE(QTest::qWaitFor([&] { return manager.finished(); }, 30000));
        return log.take();
    }
    std::string runTQ(TQFacilityManager& manager)
    {
        // No wait is needed here: the table has been fetched and read, or given up, when start
        // returns. The tests look at the states right afterwards.
        testsupport::CapturedLog log(100);
        manager.start();
        return log.take();
    }
    // Leaves the %1% in place; the provider puts its area id there.
    std::string tableUrl() const { return fake.url("/tq/open_status.xml?area=%1%"); }

    servicefaketest::ServiceFakeProcess fake;
};

const char kTable[] = "<open_status><lifts><lift gid='4102' open='1'/><lift gid='4103' open='0'/></lifts>"
                      "<slopes><slope gid='4201' open='0'/></slopes></open_status>";
// The lifts table is empty but has to be present, since a page without one gives no states at all,
// not even for its slopes.
const char kPage[] = "<table class=\"lifts\"></table><table class=\"slopes\">"
                     "<tr><td class=\"status\"><img src=\"/i/open.png\"></td><td class=\"slopename\">Talabfahrt</td>"
                     "</tr></table>";

TEST_F(FacilityStateServices, TheTableOfTheAreaIsDownloadedAtTheStart)
{
    fake.answer("tq/area-42.xml", kTable);
    TQFacilityManager manager(tableUrl(), 42);
    const std::string lines = runTQ(manager);
    // A download that succeeds writes nothing to the log.
    EXPECT_EQ(lines, "");
    const std::map<std::uint32_t, FacilityState> states
        = { { 4102, { Open, Lift } }, { 4103, { Closed, Lift } }, { 4201, { Closed, Slope } } };
    EXPECT_EQ(manager.states(), states);
    const std::string requests = fake.readFile("requests.log");
    // The line break in the search text makes the id end there; a request for area 420 would not
    // match.
    EXPECT_NE(requests.find("/tq/open_status.xml?area=42\n"), std::string::npos) << requests;
}

TEST_F(FacilityStateServices, ABadTableOrNoAnswerIsOneLineAndUnknownStates)
{
    fake.answer("tq/area-1.xml", "<html><body>Wartungsarbeiten</body></html>");
    // A file ending in ".stall" makes the fake keep the request open without answering.
    fake.answer("tq/area-2.stall", "");
    // A port that takes connections and never answers, and one that refuses.
    const int silent = socket(AF_INET, SOCK_STREAM, 0);
    // Zeroed, so the port is 0 and the system picks a free one; getsockname reads it back for the
    // URL.
    sockaddr_in address {};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    ASSERT_EQ(bind(silent, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    // Once the socket listens, the system completes connections by itself. Nothing here calls
    // accept, so a client gets connected and then hears nothing, unlike at a port that refuses.
    ASSERT_EQ(listen(silent, 4), 0);
    ASSERT_EQ(getsockname(silent, reinterpret_cast<sockaddr*>(&address), &length), 0);
    const std::string silentUrl = "http://127.0.0.1:" + std::to_string(ntohs(address.sin_port)) + "/%1%";
    // The cases part the kinds of failure: an answer that cannot be read, no answer in time, no
    // connection, and a format that is refused before a request is made. Only the last gives no
    // report.
    const struct {
        const char* what;
        std::string format;
        std::uint32_t area;
        const char* line;
        // What the failure report is told; none where no request went out.
        std::optional<ServiceFailure> told;
    } cases[] = {
        { "an error page instead of the table", tableUrl(), 1, kTableError, ServiceFailure::BadAnswer },
        { "the fake never answers", tableUrl(), 2, "no answer within 300 ms", ServiceFailure::TimedOut },
        { "a server that takes the connection and says nothing", silentUrl, 3, "no answer within 300 ms",
            ServiceFailure::TimedOut },
        { "nobody listens", "http://127.0.0.1:1/%1%", 4, "the table of area 4 was not downloaded",
            ServiceFailure::Unreachable },
        { "a format of two arguments", "http://127.0.0.1:1/%1%/%2%", 5, "does not take the area id alone",
            std::nullopt },
        { "no http", "file:///etc/passwd?%1%", 6, "the table of area 6 was not downloaded",
            ServiceFailure::Unreachable },
    };
    for (const auto& c : cases) {
        TQFacilityManager manager(c.format, c.area);
        // Only the cases of no answer wait for the short time-out; a slow
        // machine must not turn an answer into one.
        manager.setTimeout(c.told == ServiceFailure::TimedOut ? 300 : 60000);
        std::vector<FacilityFailure> told;
        manager.setFailureReport([&told](const FacilityFailure& failure) { told.push_back(failure); });
        const std::string lines = runTQ(manager);
        // Has to be an ASSERT, because the first report is read below.
        ASSERT_EQ(told.size(), c.told ? 1u : 0u) << c.what;
        if (c.told) {
            EXPECT_EQ(int(told[0].kind), int(*c.told)) << c.what;
            // The report counts whole seconds: the 300 milliseconds come out as 1. Failures of
            // another kind carry 0.
            EXPECT_EQ(told[0].timeoutSeconds, *c.told == ServiceFailure::TimedOut ? 1 : 0) << c.what;
            EXPECT_EQ(told[0].url, (boost::format(c.format) % c.area).str()) << c.what;
        }
        EXPECT_TRUE(manager.states().empty()) << c.what;
        // Every entry must come to one line, with a parse error counted as one although it has a
        // break inside. "...table.\nReason: x\n" has two line breaks, one of them in front of
        // "Reason: ", which leaves 1.
        EXPECT_EQ(count(lines, "\n") - count(lines, "\nReason: "), 1u) << c.what << ": " << lines;
        EXPECT_NE(lines.find(c.line), std::string::npos) << c.what << ": " << lines;
    }
    // Kept open until all cases have run, since the silent server's case needs it.
    close(silent);
}

TEST_F(FacilityStateServices, TheStatusPageIsSavedInTheDataFolderAndRead)
{
    fake.answer("quarnel/status.html", kPage);
    QuarnelFacilityManager manager;
    EXPECT_EQ(runQuarnel(manager), "");
    const std::map<std::wstring, FacilityState> states = { { L"/Talabfahrt", { Open, Slope } } };
    EXPECT_EQ(manager.states(), states);
    // rfind with position 0 looks only at the start, so 0 means that the data folder lies below
    // the temporary home. Without this the check of the saved page could be reading some other
    // folder.
    EXPECT_EQ(getAppDataDirectory().rfind(home.path().toStdString(), 0), 0u);
    std::ifstream saved(getAppDataDirectory() + "/status.html");
    // The extra parentheses around the first iterator keep the line from being read as the
    // declaration of a function.
    const std::string text((std::istreambuf_iterator<char>(saved)), std::istreambuf_iterator<char>());
    EXPECT_EQ(text, kPage);
}

TEST_F(FacilityStateServices, APageThatDoesNotArriveOrIsTooLargeLeavesTheStatesUnknown)
{
    // A null QByteArray means that the fake gets no such file, whereas an empty one would still be
    // an answer. The page past the limit starts with the good page, so nothing but its size can
    // cause the refusal.
    const struct {
        const char* what;
        const char* file;
        QByteArray content;
        const char* line;
        ServiceFailure told;
    } cases[] = {
        { "never answered", "quarnel/status.stall", "", "the status page did not arrive within the time limit",
            ServiceFailure::TimedOut },
        { "not there", "quarnel/status.html", QByteArray(), "the status page did not arrive",
            ServiceFailure::Unreachable },
        { "past the limit", "quarnel/status.html", QByteArray(kPage) + QByteArray(300000, ' '),
            "is larger than 100000 bytes", ServiceFailure::BadAnswer },
        { "no page of facilities", "quarnel/status.html", "<html><body>Wartungsarbeiten</body></html>",
            "the page holds no table of lifts", ServiceFailure::BadAnswer },
    };
    ini.set("FS/QUARNEL_MAX_PAGE_BYTES", "100000");
    for (const auto& c : cases) {
        // The fake lives through all cases, so the files of the case before have to go; a leftover
        // page would answer the "not there" case.
        fake.drop("quarnel/status.stall");
        fake.drop("quarnel/status.html");
        if (!c.content.isNull() || std::string(c.file).find(".stall") != std::string::npos)
            fake.answer(c.file, c.content);
        QuarnelFacilityManager manager;
        std::vector<FacilityFailure> told;
        manager.setFailureReport([&told](const FacilityFailure& failure) { told.push_back(failure); });
        const std::string lines = runQuarnel(manager);
        ASSERT_EQ(told.size(), 1u) << c.what;
        EXPECT_EQ(int(told[0].kind), int(c.told)) << c.what;
        // One second is the NETWORK/HTTP_TRANSFER_TIMEOUT that the fixture sets; other failures
        // report 0.
        EXPECT_EQ(told[0].timeoutSeconds, c.told == ServiceFailure::TimedOut ? 1 : 0) << c.what;
        EXPECT_EQ(told[0].url, fake.url("/de/quarnel-live/geoeffnete-anlagen/")) << c.what;
        EXPECT_TRUE(manager.states().empty()) << c.what;
        EXPECT_EQ(count(lines, "Quarnel facility states: "), 1u) << c.what << ": " << lines;
        EXPECT_NE(lines.find(c.line), std::string::npos) << c.what << ": " << lines;
    }
}

TEST_F(FacilityStateServices, FailingProvidersLeaveTheEarlierProvidersStates)
{
    fake.answer("tq/area-9.xml", "no XML at all");
    // In Latin-1 the ä is the single byte E4, which cannot be followed by "<" in UTF-8. The page
    // is refused as a whole, with one line in the log.
    fake.answer("quarnel/status.html", QString::fromUtf8("<table class=\"lifts\">ä</table>").toLatin1());
    // The object has a gid and its switch is on, so the TQ provider does look it up; its unknown
    // state comes from the unread table and not from SHOW_ST.
    shp::SHPShapefile* file = open("lifts", { { "Talabfahrt", "", 4201, 1 } });
    ASSERT_NE(file, nullptr);
    shp::SHPObject* object = objectNamed(*file, L"Talabfahrt");
    ASSERT_NE(object, nullptr);
    shp::SHPObjectItem* item = tree.findObjectItem(object);
    ASSERT_NE(item, nullptr);

    // Holds a pointer to the fixture's tree, which outlives it.
    DaWoLiftStateManager states(&tree);
    // Filled straight from a document instead of a download. The state is kept for region
    // "nordtal", area "ski" and id "T1", and the object written further down carries the same
    // three values.
    auto dawoProvider = std::make_unique<DaWoFacilityManager>();
    // The DaWo state of an object of another file (the same path).
    dawoProvider->table().readDocument(
        "<snow:availabilities><snow:slope id='T1' available='false'/></snow:availabilities>", "nordtal", "ski");
    auto quarnel = std::make_unique<QuarnelFacilityManager>();
    auto tq = std::make_unique<TQFacilityManager>(tableUrl(), 9);
    testsupport::CapturedLog log(100);
    quarnel->start();
    tq->start();
    // Only the Quarnel provider has to be waited for; the TQ one was done when its start returned.
    // Both must be finished before the log is taken.
    EXPECT_TRUE(QTest::qWaitFor([&] { return quarnel->finished(); }, 30000));
    const std::string lines = log.take();
    EXPECT_EQ(count(lines, kTableError), 1u) << lines;
    EXPECT_EQ(count(lines, "Quarnel facility states: "), 1u) << lines;
    // Checked while the test still holds the providers; after the moves below these pointers are
    // null.
    EXPECT_TRUE(quarnel->states().empty());
    EXPECT_TRUE(tq->states().empty());
    states.addManager(std::move(dawoProvider));
    states.addManager(std::move(quarnel));
    states.addManager(std::move(tq));
    // The object has no XML_REG, XML_AREA or XML_ID, so DaWo's state does not apply to it although
    // the name is the same, and the two other providers have nothing to offer.
    EXPECT_TRUE(states.stateOf(object->dataPort()).isUnknown()) << "no provider knows it";

    // With DaWo's attributes, DaWo's state is the answer.
    const std::string dawoFile = dir.filePath("dawo.shp").toStdString();
    {
        // Needs the registration done by writeFacilities, which ran when the first file of this
        // test was opened.
        GDALDriver* driver = GetGDALDriverManager()->GetDriverByName("ESRI Shapefile");
        GDALDataset* dataset = driver->Create(dawoFile.c_str(), 0, 0, 0, GDT_Unknown, nullptr);
        ASSERT_NE(dataset, nullptr);
        OGRSpatialReference utm;
        utm.importFromEPSG(32632);
        OGRLayer* layer = dataset->CreateLayer("dawo", &utm, wkbPoint, nullptr);
        for (const char* name : { "NAME", "XML_REG", "XML_AREA", "XML_ID" }) {
            OGRFieldDefn definition(name, OFTString);
            layer->CreateField(&definition);
        }
        OGRFeature* feature = OGRFeature::CreateFeature(layer->GetLayerDefn());
        feature->SetField("NAME", "Talabfahrt");
        feature->SetField("XML_REG", "nordtal");
        feature->SetField("XML_AREA", "ski");
        feature->SetField("XML_ID", "T1");
        feature->SetGeometryDirectly(new OGRPoint(600000, 5205000));
        EXPECT_EQ(layer->CreateFeature(feature), OGRERR_NONE);
        OGRFeature::DestroyFeature(feature);
        // Closed before the tree opens the path, so that the record is on disk.
        GDALClose(dataset);
    }
    shp::SHPShapefile* dawoShapes = tree.openShapefileFile(dawoFile);
    ASSERT_NE(dawoShapes, nullptr);
    shp::SHPObject* dawoObject = objectNamed(*dawoShapes, L"Talabfahrt");
    ASSERT_NE(dawoObject, nullptr);
    // The two failed providers were added after DaWo's, yet their unknown answers do not replace
    // its state: available='false' on a slope stays a closed slope.
    EXPECT_EQ(states.stateOf(dawoObject->dataPort()), FacilityState(Closed, Slope));
}

} // namespace facilitystatestest
