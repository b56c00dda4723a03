// A planned route saved as GPX and as the PDF overview, over lift lines of an
// in-memory layer (UTM zone 32 north, with heights) of which one lift of the
// route is missing: the proposed file names, the tracks read back with
// gpsbabel, the overview read back with the PDF tools, and the two flows of
// the panel's buttons with their dialogs answered by hooks: cancelled, an
// unnamed route, targets that cannot be written, fonts that do not load,
// file names outside ASCII, and the finished PDF handed to the desktop.

#include "terrain/live/rtg/RouteExport.h"
#include "terrain/live/rtg/RouteOverviewDocument.h"

#include "foundation/Environment.h"
#include "foundation/FolderRegistry.h"
#include "shapelib/SHPListView.h"
#include "shapelib/SHPShapefile.h"
#include "terrain/analysis/DocumentWriter.h"
#include "terrain/base/DialogHooks.h"
#include "terrain/base/FileDialogHook.h"
#include "terrain/gpx/GPXDocument.h"
#include "terrain/live/rtg/HourTranslator.h"
#include "tests/GLTestSupport.h"
#include "tests/QtTestApplication.h"
#include "tests/ReadOnlyFolder.h"
#include "tests/config/IniScope.h"
#include "tests/shapelib/ShapeTestSupport.h"

#include <QDialog>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QMessageBox>
#include <QPainter>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QUrl>

#include <ogr_spatialref.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <map>
#include <memory>
#include <string>
#include <vector>

using namespace rtg;

namespace {

// The records build the in-memory layer and also supply the expected names, positions and heights
// in the GPX test, so an edit here changes both sides. The point counts 3 and 2 and the total of 6
// rows in that test are written out by hand and have to follow.
struct LiftLine {
    const char* name;
    int shapeId;
    const char* type; // LIFT
    const char* region; // TVB
    std::vector<std::vector<double>> points; // easting, northing, height
};

// The order matters: the GPX test walks this list from front to back against the exported rows,
// which follow the order of the route, 101 before 102.
const std::vector<LiftLine>& liftLines()
{
    static const std::vector<LiftLine> lines = {
        { "Sessellift Nord", 101, "Sesselbahn", "Nordhang",
            { { 599000, 5204000, 1210 }, { 600200, 5206500, 1580.5 }, { 601500, 5209500, 1920 } } },
        { "Gipfelbahn", 102, "Kabinenbahn", "Gipfelzone", { { 603000, 5203500, 1400 }, { 606500, 5208000, 2850 } } },
    };
    return lines;
}

// A failure does not stop the test here. It comes back as text such as "<gpsbabel failed: ...>",
// so the caller's own check on the output fails and shows the cause. Carriage returns are dropped
// so that splitting at '\n' leaves clean lines.
QString run(const QString& program, const QStringList& arguments)
{
    QProcess process;
    process.start(program, arguments);
    // The wait has to come first, since the exit status and code mean something only once the
    // process has ended. It also returns false when the program cannot be started or runs longer
    // than 60 seconds.
    if (!process.waitForFinished(60000) || process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0)
        return QString("<%1 failed: %2>").arg(program, QString::fromLocal8Bit(process.readAllStandardError()));
    return QString::fromUtf8(process.readAllStandardOutput()).remove(QLatin1Char('\r'));
}

// (latitude, longitude) of a UTM 32 north point, by GDAL.
std::pair<double, double> wgs84(double easting, double northing)
{
    OGRSpatialReference utm, geographic;
    utm.importFromEPSG(32632);
    geographic.importFromEPSG(4326);
    // With the traditional order both systems take and give x before y, that is easting/northing
    // and longitude/latitude. Without it GDAL 3 follows the EPSG definition of 4326, which puts
    // latitude first, and the returned pair would be swapped.
    utm.SetAxisMappingStrategy(OAMS_TRADITIONAL_GIS_ORDER);
    geographic.SetAxisMappingStrategy(OAMS_TRADITIONAL_GIS_ORDER);
    std::unique_ptr<OGRCoordinateTransformation> transform(OGRCreateCoordinateTransformation(&utm, &geographic));
    double x = easting, y = northing;
    EXPECT_TRUE(transform && transform->Transform(1, &x, &y));
    // After the transformation x holds the longitude and y the latitude, hence the reversed order
    // in the pair.
    return { y, x };
}

// The folder registry as it was, back when the scope ends.
class RegistryScope {
public:
    RegistryScope()
        : m_search(FolderRegistry::searchFolders())
    {
        // The loop counts through the enum from Images to Fonts inclusive, so it relies on
        // consecutive values. A folder type added outside that range would not be saved.
        for (int type = FolderRegistry::Images; type <= FolderRegistry::Fonts; ++type)
            m_folders[type] = FolderRegistry::folders(type);
    }
    // Clearing comes first so that folders added during the scope disappear instead of being kept
    // beside the saved ones. The folders of each type are then added back in the order in which
    // they were read.
    ~RegistryScope()
    {
        FolderRegistry::clear();
        for (const auto& [name, folder] : m_search)
            FolderRegistry::setSearchFolder(name, folder);
        for (const auto& [type, folders] : m_folders)
            for (const std::string& folder : folders)
                FolderRegistry::addFolder(type, folder);
    }
    // A copy would clear and refill the global registry a second time when it is destroyed,
    // possibly over later changes.
    RegistryScope(const RegistryScope&) = delete;
    RegistryScope& operator=(const RegistryScope&) = delete;

private:
    std::map<std::string, std::string> m_search;
    std::map<int, std::vector<std::string>> m_folders;
};

// Fixture for the export flows without a user. The hooks replace file dialogs, message boxes and
// the desktop, and note each call in dialogs, messages and opened, which the tests then compare.
// Environment variable and hooks are global to the process, so the destructor puts both back for
// the next test.
class RouteExportTest : public testing::Test {
protected:
    RouteExportTest()
    {
        // EXPECT rather than ASSERT, because the fatal form returns from the function and cannot
        // be used in a constructor.
        EXPECT_TRUE(m_dir.isValid());
        m_oldDataHome = qgetenv("XDG_DATA_HOME");
        // The user data folder moves into the temporary folder, so that the tests do not depend on
        // the data of whoever runs them. The old value must be read before this line.
        qputenv("XDG_DATA_HOME", QDir(m_dir.path()).filePath("data").toUtf8());
        m_savedHooks = dialogHooks();

        // The lines' heights in metres.
        ini.set("SHAPE_ZSCALE", "1");
        shapetest::MemoryLayer layer(wkbLineString25D,
            { { "NAME", OFTString }, { "SHAPE_ID", OFTInteger }, { "LIFT", OFTString }, { "TVB", OFTString },
                { "DISTANCE", OFTReal } });
        for (const LiftLine& l : liftLines())
            layer.add(shapetest::line(l.points),
                { { "NAME", l.name }, { "SHAPE_ID", std::to_string(l.shapeId) }, { "LIFT", l.type },
                    { "TVB", l.region }, { "DISTANCE", "100000" } });
        lifts = std::make_unique<shp::SHPRenderableShapefile>(nullptr);
        EXPECT_TRUE(layer.openIn(*lifts));
        list.addShapefileItem(lifts.get());

        // The table's texts; the layer has lines for 101 and 102 only.
        transits[101] = transit(101, 1, L"Sessellift Nord (Tabelle)", L"Sessellift", L"Nordtal", 1234.4f, 300.0f);
        // The table's types and regions differ from the layer's on purpose, for example "Nordtal"
        // here against "Nordhang" there, so a text in the overview shows which source it came
        // from. The three lengths add up to 3734.4 and the three heights to 870, the totals the
        // overview test looks for.
        transits[999] = transit(999, 7, L"Verlorene Bahn", L"Schlepplift", L"Südtal", 500.0f, 120.0f);
        transits[102] = transit(102, 2, L"Gipfelbahn", L"Gondel", L"Gipfeltal", 2000.0f, 450.0f);

        // Every dialog is answered with Ok at once. A message box is noted as "title: text", any
        // other dialog by its title alone, and the tests match the beginning of these strings.
        dialogHooks().runDialog = [this](QDialog& dialog) {
            auto* box = qobject_cast<QMessageBox*>(&dialog);
            messages.push_back(box ? box->windowTitle() + ": " + box->text() : dialog.windowTitle());
            return int(QMessageBox::Ok);
        };
        // Returning true reports that the desktop took the file. A test for the other outcome
        // replaces this hook.
        dialogHooks().openUrl = [this](const QUrl& url) {
            opened.push_back(url);
            return true;
        };
    }
    ~RouteExportTest() override
    {
        // Both this hook and the dialog hooks capture the fixture by pointer, so they must be gone
        // before its members are destroyed.
        setFileDialogHook(nullptr);
        dialogHooks() = m_savedHooks;
        // A null array means the variable was not set at all, which differs from set but empty.
        // Only in the first case is it removed again.
        if (m_oldDataHome.isNull())
            qunsetenv("XDG_DATA_HOME");
        else
            qputenv("XDG_DATA_HOME", m_oldDataHome);
    }

    // For the first lift the identifier becomes { 3, 101, 1, 1101 }. The second number is the one
    // that equals the lift's SHAPE_ID in the layer.
    static Transit transit(int code, int codice, const wchar_t* name, const wchar_t* type, const wchar_t* zone,
        float length, float height)
    {
        Transit t;
        t.identifier = TransitIdentifier { 3, code, codice, code + 1000 };
        t.name = name;
        t.type.name = type;
        t.skiZoneName = zone;
        t.length = length;
        t.heightDifference = height;
        return t;
    }

    // The route holds pointers into the transits map, so it must not outlive the fixture. Entries
    // of a std::map keep their address when others are added, so existing routes stay valid then.
    Route route(std::initializer_list<int> codes, const wchar_t* start = L"Città / Alta",
        const wchar_t* end = L"Ötztal Süd")
    {
        Route r;
        r.start = Locality { 1, start };
        r.end = Locality { 2, end };
        // Indexing creates an empty Transit for an unknown code instead of failing. A test with a
        // new code therefore has to fill its entry first, as the one using 998 does.
        for (int code : codes)
            r.transits.push_back(&transits[code]);
        return r;
    }

    QString path(const QString& name) const { return QDir(m_dir.path()).filePath(name); }

    // The dialog answers with the file, remembering caption and filter.
    void answerDialog(const QString& file)
    {
        // The file name is captured by value, so it may be a temporary of the caller. The answer
        // holds for each later dialog until another one is set, and an empty name stands for a
        // cancelled dialog.
        setFileDialogHook([this, file](FileDialogKind kind, QWidget*, const QString& caption, const QString& filter) {
            EXPECT_EQ(kind, FileDialogKind::Save);
            dialogs.push_back(caption + " | " + filter);
            return file;
        });
    }

    QImage profile() const
    {
        // The red rectangle leaves 10 pixels free on each side. Its colour is what the overview
        // test searches for in the rendered page, so the two must be changed together.
        return overviewProfileImage(QSize(300, 120), [](QPainter& painter, const QRect& rect) {
            painter.fillRect(rect.adjusted(10, 10, -10, -10), QColor(200, 30, 30));
        });
    }

    // Runs the whole flow including the save dialog, so answerDialog must be called before. The
    // tests look for both labels in the finished PDF.
    ExportOutcome pdf(const Route& r)
    {
        return createRouteOverviewPdf(r, &list, profile(), { { 2, "Distanz (km)" } }, { { 3, "Skigebiet" } });
    }

    // The temporary pictures left in the per-user folder "html".
    static QStringList htmlFolder()
    {
        return QDir(QString::fromStdString(getUserDataSubdirectory("html"))).entryList({ "tmpimage*" }, QDir::Files);
    }

    // Members are constructed in the order of their declaration. This one stands first so that the
    // Qt application exists before the other members are made, and it is created before the
    // constructor's body runs.
    struct ApplicationFirst {
        ApplicationFirst() { testsupport::qtApplication(); }
    } m_application;
    QTemporaryDir m_dir;
    QByteArray m_oldDataHome;
    DialogHooks m_savedHooks;
    configtest::IniScope ini;
    std::unique_ptr<shp::SHPRenderableShapefile> lifts; // not the tree's
    // Declared after lifts and so destroyed before it: the list never holds a shapefile that is
    // already deleted.
    shp::SHPListView list;
    std::map<int, Transit> transits;
    QStringList dialogs;
    QStringList messages;
    std::vector<QUrl> opened;
};

TEST_F(RouteExportTest, DefaultFileNamesComeFromTheRouteName)
{
    struct Case {
        const wchar_t* start;
        const wchar_t* end;
        const char* extension;
        QString name;
    };
    const Case cases[] = {
        { L"Alpha / Beta", L"Gamma Valley", ".gpx", "Alpha_Beta_Gamma_Valley.gpx" },
        { L"Città Alta", L"Ötztal", ".pdf", QString::fromUtf8("Città_Alta_Ötztal.pdf") },
        // Separators left in a place's name do not lead out of the folder.
        { L"../../etc", L"a\\b", ".gpx", ".._.._etc_a_b.gpx" },
    };
    for (const Case& c : cases) {
        Route r = route({}, c.start, c.end);
        const std::string name = defaultExportFileName(r, "/home/skier", c.extension);
        // The comparison is made on the bytes of the local file encoding, which matters for
        // "Città" and "Ötztal". A blank, slash and blank together give one underscore, as in
        // "Alpha_Beta".
        EXPECT_EQ(name, "/home/skier/" + DocumentWriter::localFileName(c.name)) << c.name.toStdString();
        // The parent folder must still be the given one. With "../../etc" as the start, a slash
        // left in the name would give a different path here.
        EXPECT_EQ(QFileInfo(QFile::decodeName(name.c_str())).path(), "/home/skier");
    }
    EXPECT_EQ(exportDirectory(), getHomeDirectory());
}

TEST_F(RouteExportTest, GpxHasOneTrackPerKnownLiftAsGpsbabelReadsIt)
{
    const QString file = path("route.gpx");
    ASSERT_TRUE(writeRouteGpx(route({ 101, 999, 102 }), &list, DocumentWriter::localFileName(file)));

    // Track names and their number of points.
    const QString text = run("gpsbabel", { "-t", "-i", "gpx", "-f", file, "-o", "garmin_txt", "-F", "-" });
    QStringList tracks;
    std::vector<int> counts;
    // The tab in the prefix tells "Track" rows from "Trackpoint" rows. Each track row opens a new
    // counter and the point rows after it raise the last one; a point row before the first track
    // is skipped, as there is no counter yet.
    for (const QString& line : text.split('\n')) {
        if (line.startsWith("Track\t")) {
            tracks << line.section('\t', 1, 1);
            counts.push_back(0);
        } else if (line.startsWith("Trackpoint\t") && !counts.empty()) {
            ++counts.back();
        }
    }
    // The track carries the layer's name, without the "(Tabelle)" of the routing table, and code
    // 999 leaves no trace because the layer has no line for it.
    EXPECT_EQ(tracks, QStringList({ "Sessellift Nord", "Gipfelbahn" })) << text.toStdString();
    EXPECT_EQ(counts, std::vector<int>({ 3, 2 }));

    // Every vertex in order with its position and height.
    const QStringList rows
        = run("gpsbabel", { "-t", "-i", "gpx", "-f", file, "-o", "unicsv", "-F", "-" }).split('\n', Qt::SkipEmptyParts);
    // One header line plus 3 and 2 vertices. This has to be fatal, since the loop below indexes
    // the rows up to number 5.
    ASSERT_EQ(rows.size(), 6) << rows.join('\n').toStdString();
    EXPECT_EQ(rows[0], "No,Latitude,Longitude,Altitude");
    // Starts behind the header line and runs on across the lifts, so it also proves that the
    // second track follows the first.
    std::size_t row = 1;
    for (const LiftLine& l : liftLines()) {
        for (const std::vector<double>& p : l.points) {
            const QStringList fields = rows[int(row++)].split(',');
            ASSERT_EQ(fields.size(), 4);
            const auto [latitude, longitude] = wgs84(p[0], p[1]);
            // A tolerance of 2e-6 degrees is about 0.2 m in latitude. GDAL supplies the expected
            // value, independently of the exporter.
            EXPECT_NEAR(fields[1].toDouble(), latitude, 2e-6) << l.name;
            EXPECT_NEAR(fields[2].toDouble(), longitude, 2e-6) << l.name;
            EXPECT_NEAR(fields[3].toDouble(), p[2], 0.05) << l.name;
        }
    }
    QFile gpx(file);
    ASSERT_TRUE(gpx.open(QIODevice::ReadOnly));
    EXPECT_TRUE(gpx.readAll().contains("creator=\"3DVelmarokViewer\""));
}

TEST_F(RouteExportTest, RouteWhoseLiftsAreAllMissingGivesNoTrack)
{
    // Must be filled before the route is made, which takes the address of this entry.
    transits[998] = transit(998, 8, L"Auch verloren", L"Schlepplift", L"Südtal", 300.0f, 80.0f);
    const Route r = route({ 999, 998 });
    EXPECT_TRUE(routeGpxDocument(r, &list)->getTracks().empty());
    const QString file = path("empty.gpx");
    ASSERT_TRUE(writeRouteGpx(r, &list, DocumentWriter::localFileName(file)));
    const QString read = run("gpsbabel", { "-t", "-i", "gpx", "-f", file, "-o", "unicsv", "-F", "-" });
    // Only the header is left. It has no Altitude column here, unlike in the test with tracks,
    // because no point brings a height.
    EXPECT_EQ(read.split('\n', Qt::SkipEmptyParts), QStringList { "No,Latitude,Longitude" }) << "no point at all";
    // Without a layer tree at all, the same.
    EXPECT_TRUE(routeGpxDocument(route({ 101, 102 }), nullptr)->getTracks().empty());

    // The overview still lists them, with the routing table's texts.
    ASSERT_TRUE(RouteOverviewDocument(&list).build(r, std::string(), DocumentWriter::localFileName(path("empty.pdf"))));
    const QString pdf = run("pdftotext", { path("empty.pdf"), "-" });
    for (const char* text : { "Verlorene Bahn", "Auch verloren", "Schlepplift", "Südtal" })
        EXPECT_TRUE(pdf.contains(QString::fromUtf8(text))) << text << "\n" << pdf.toStdString();
}

TEST_F(RouteExportTest, OverviewHoldsNameSummaryLiftsRegionsAndPicture)
{
    const Route r = route({ 101, 999, 102 });
    // The name is given without an extension, so the flow has to add ".pdf" itself.
    answerDialog(path("Übersicht"));
    ASSERT_EQ(pdf(r), ExportOutcome::Written) << messages.join('\n').toStdString();
    const QString file = path("Übersicht.pdf");
    ASSERT_TRUE(QFileInfo::exists(file)) << "the name in the local encoding, with the filter's extension";
    EXPECT_EQ(dialogs, QStringList { "Routeninformation speichern | PDF-Dokumente (*.pdf)" });
    EXPECT_TRUE(messages.isEmpty()) << messages.join('\n').toStdString();
    ASSERT_EQ(opened.size(), 1u);
    EXPECT_EQ(opened[0], QUrl::fromLocalFile(file));
    EXPECT_TRUE(htmlFolder().isEmpty()) << "the picture file is gone: " << htmlFolder().join(' ').toStdString();

    const QString text = run("pdftotext", { file, "-" });
    const QStringList expected = {
        QString::fromUtf8("Città / Alta - Ötztal Süd"),
        "3,734", // 3734.4 m, a decimal comma
        "0.870", // 870 m, a decimal point
        QString::fromStdString(HourTranslator::hoursText(r.totalDuration())),
        "Geschätzte Dauer", "Distanz (km)", "Anzahl Aufstiegsanlagen", "Höhendifferenz (km)",
        "Nummer", "Name", "Typ", "Skigebiet",
        // The table's names; the layer's types and regions where it has the lift.
        "Sessellift Nord (Tabelle)", "Gipfelbahn", "Verlorene Bahn",
        "Sesselbahn", "Kabinenbahn", "Schlepplift",
        "Nordhang", "Gipfelzone", "Südtal",
    };
    for (const QString& e : expected)
        EXPECT_TRUE(text.contains(e)) << e.toStdString() << "\n" << text.toStdString();
    // These table texts must give way to the layer's. "Sessellift", the table's type for 101, is
    // replaced as well but cannot be checked this way, as the word also occurs in the name
    // "Sessellift Nord (Tabelle)".
    for (const char* replaced : { "Nordtal", "Gipfeltal", "Gondel" })
        EXPECT_FALSE(text.contains(replaced)) << replaced;
    EXPECT_TRUE(run("pdfinfo", { file }).contains(QRegularExpression("Pages:\\s+1\\n")));
    EXPECT_EQ(run("pdfimages", { "-list", file }).split('\n', Qt::SkipEmptyParts).size(), 3)
        << "two header lines and the profile picture";

    // The page at one pixel per point: the profile's red below the tables,
    // centred between the margins.
    const QString prefix = path("page");
    // With -singlefile the output is named prefix plus ".png", without a page number. The result
    // of the run is not looked at; a failure shows up as a null image below.
    run("pdftoppm", { "-r", "72", "-singlefile", "-png", file, prefix });
    const QImage page(prefix + ".png");
    ASSERT_FALSE(page.isNull());
    testsupport::savePicture(page, "RouteOverview");
    // The start values lie outside the page, so the first red pixel replaces all three. A redTop
    // still at -1 afterwards means that none was found.
    int redTop = -1, redLeft = page.width(), redRight = -1;
    for (int y = 0; y < page.height(); ++y)
        for (int x = 0; x < page.width(); ++x) {
            const QColor c = page.pixelColor(x, y);
            // The drawn colour (200, 30, 30) passes with room to spare, so slight changes from
            // scaling the picture do not matter.
            if (c.red() > 150 && c.green() < 80 && c.blue() < 80) {
                // The rows are scanned from the top, so the first hit is already the upper edge
                // and is not touched again.
                if (redTop < 0)
                    redTop = y;
                redLeft = std::min(redLeft, x);
                redRight = std::max(redRight, x);
            }
        }
    ASSERT_GE(redTop, 0) << "the profile picture shows";
    EXPECT_GT(redTop, 200) << "below the tables";
    EXPECT_NEAR((redLeft + redRight) / 2.0, page.width() / 2.0, 3.0);
}

// Without a program for PDF files the written overview is not lost: the
// user is told where it lies, to open it by hand.
TEST_F(RouteExportTest, AnOverviewNothingOpensIsToldWithItsPath)
{
    dialogHooks().openUrl = [this](const QUrl& url) {
        opened.push_back(url);
        return false;
    };
    const Route r = route({ 101, 102 });
    answerDialog(path("Ohne Betrachter"));
    // The outcome stays Written although nothing opened the file, because the document itself is
    // complete.
    ASSERT_EQ(pdf(r), ExportOutcome::Written) << messages.join('\n').toStdString();
    const QString file = path("Ohne Betrachter.pdf");
    EXPECT_TRUE(QFileInfo::exists(file));
    ASSERT_EQ(opened.size(), 1u);
    ASSERT_EQ(messages.size(), 1) << messages.join('\n').toStdString();
    EXPECT_TRUE(messages[0].startsWith(QStringLiteral("Öffnen nicht möglich: "))) << messages[0].toStdString();
    EXPECT_TRUE(messages[0].contains(QDir::toNativeSeparators(file))) << messages[0].toStdString();
}

TEST_F(RouteExportTest, LongLiftTableContinuesWithItsHeaderAndThePictureFollows)
{
    Route r = route({});
    // Even indexes take lift 102 and odd ones 101. The same two transits are repeated by pointer,
    // so the route may contain a lift more than once.
    for (int i = 0; i < 70; ++i)
        r.transits.push_back(&transits[i % 2 ? 101 : 102]);
    answerDialog(path("long.pdf"));
    ASSERT_EQ(pdf(r), ExportOutcome::Written);
    const QString file = path("long.pdf");
    const QString info = run("pdfinfo", { file });
    ASSERT_TRUE(info.contains(QRegularExpression("Pages:\\s+[23]\\n"))) << info.toStdString();
    const QString second = run("pdftotext", { "-f", "2", "-l", "2", file, "-" });
    EXPECT_TRUE(second.contains("Nummer") && second.contains("Skigebiet")) << second.toStdString();
    // The pdfimages rows begin with page, running number and type. "2 0 image" is thus the first
    // picture of the document lying on page 2; on page 1 the pattern would not match.
    EXPECT_TRUE(run("pdfimages", { "-list", file }).contains(QRegularExpression("\\n\\s+[23]\\s+0 image")))
        << "the picture below the table's end, not off the first page";
}

TEST_F(RouteExportTest, ProfilePictureSize)
{
    EXPECT_EQ(RouteOverviewDocument::usableWidth(), 595 - 120);
    // Without settings both sides grow by 1.5: 200 x 100 becomes 300 x 150.
    EXPECT_EQ(overviewProfileSize(QSize(200, 100)), QSize(300, 150));
    // The width of 600 would become 900 and is cut to 475, while the height still grows from 200
    // to 300. The proportions are not kept in this case.
    EXPECT_EQ(overviewProfileSize(QSize(600, 200)), QSize(475, 300)) << "cut to the usable width";
    ini.set("RTG/PDF_PROFILE_WITDH_SCALING", "1");
    ini.set("RTG/PDF_PROFILE_HEIGHT_SCALING", "2.01");
    // In double arithmetic 100 * 2.01 comes out just below 201, so cutting off the fraction there
    // would give 200.
    EXPECT_EQ(overviewProfileSize(QSize(200, 100)), QSize(200, 201));
    // With no drawing function the picture is still created and filled with opaque white.
    const QImage picture = overviewProfileImage(QSize(100, 40), nullptr);
    EXPECT_EQ(picture.format(), QImage::Format_ARGB32_Premultiplied);
    EXPECT_EQ(picture.pixel(0, 0), qRgb(255, 255, 255));
}

TEST_F(RouteExportTest, GpxFlowWritesTheChosenFile)
{
    answerDialog(path("Città Süd"));
    EXPECT_EQ(exportRouteToGpx(route({ 101, 102 }), &list), ExportOutcome::Written);
    EXPECT_EQ(dialogs, QStringList { "Nach GPX exportieren... | *.gpx" });
    EXPECT_TRUE(QFileInfo::exists(path("Città Süd.gpx")));
    // The folder holds exactly the one file, so the extension was added and no temporary file
    // stayed behind. Subfolders are not counted.
    EXPECT_EQ(QDir(m_dir.path()).entryList(QDir::Files), QStringList { "Città Süd.gpx" });
    EXPECT_TRUE(messages.isEmpty());
    EXPECT_TRUE(opened.empty());
}

TEST_F(RouteExportTest, NothingHappensForAnUnnamedRouteOrACancelledDialog)
{
    answerDialog(QString());
    for (bool gpx : { true, false }) {
        // An empty end name is enough to leave the route unnamed. The flow then ends before it
        // asks for a file, hence the check that no dialog was noted.
        const Route unnamed = route({ 101 }, L"Dorf", L"");
        EXPECT_EQ(gpx ? exportRouteToGpx(unnamed, &list) : pdf(unnamed), ExportOutcome::NotStarted);
        EXPECT_TRUE(dialogs.isEmpty());
        EXPECT_EQ(gpx ? exportRouteToGpx(route({ 101 }), &list) : pdf(route({ 101 })), ExportOutcome::Cancelled);
        EXPECT_EQ(dialogs.size(), 1);
        // The second round, for the PDF, again expects no dialog before its first call.
        dialogs.clear();
    }
    EXPECT_EQ(QDir(m_dir.path()).entryList(QDir::Files), QStringList());
    EXPECT_TRUE(htmlFolder().isEmpty());
    EXPECT_TRUE(messages.isEmpty());
    EXPECT_TRUE(opened.empty());
}

TEST_F(RouteExportTest, UnwritableTargetsAreToldAndKeepTheOldFile)
{
    const QString locked = path("locked");
    ASSERT_TRUE(QDir().mkpath(locked));
    struct Case {
        bool gpx;
        QString file;
        bool readOnly;
    };
    const Case cases[] = {
        { true, path("no/such/folder/route.gpx"), false },
        { false, path("no/such/folder/route.pdf"), false },
        { true, locked + "/route.gpx", true },
        { false, locked + "/route.pdf", true },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file.toStdString());
        messages.clear();
        // The old file has to be written before the folder is locked.
        if (c.readOnly)
            std::ofstream(DocumentWriter::localFileName(c.file)) << "the old file";
        {
            // The lock lasts only for this block, so the checks below run after it has ended.
            // Where the folder cannot be made read-only, the case is skipped.
            testsupport::ReadOnlyFolder readOnly(locked.toStdString());
            if (c.readOnly && !readOnly.active())
                continue;
            answerDialog(c.file);
            const ExportOutcome outcome = c.gpx ? exportRouteToGpx(route({ 101, 102 }), &list) : pdf(route({ 101, 102 }));
            EXPECT_EQ(outcome, ExportOutcome::Failed);
        }
        ASSERT_EQ(messages.size(), 1);
        EXPECT_TRUE(messages[0].contains(c.file)) << messages[0].toStdString();
        EXPECT_TRUE(messages[0].startsWith(c.gpx ? "Fehler beim Schreiben der GPX-Datei: "
                                                 : "Fehler beim Erzeugen der pdf-Datei: Die Routenbeschreibung "
                                                   "konnte nicht erzeugt werden."))
            << messages[0].toStdString();
        if (c.readOnly) {
            std::ifstream in(DocumentWriter::localFileName(c.file));
            std::string kept;
            std::getline(in, kept);
            EXPECT_EQ(kept, "the old file");
            // Both locked cases share the folder, so the count depends on their order: one file
            // after the GPX case, two after the PDF case, whose round still finds route.gpx there.
            EXPECT_EQ(QDir(locked).entryList(QDir::Files).size(), c.gpx ? 1 : 2) << "no temporary files left";
        } else {
            EXPECT_FALSE(QFileInfo::exists(c.file));
        }
    }
    EXPECT_TRUE(opened.empty()) << "nothing half-written is opened";
    EXPECT_TRUE(htmlFolder().isEmpty());
}

TEST_F(RouteExportTest, FontsThatDoNotLoadFallBack)
{
    // A font file that is no font, among the font folders.
    const QString fonts = path("fonts");
    ASSERT_TRUE(QDir().mkpath(fonts));
    std::ofstream(DocumentWriter::localFileName(fonts + "/Kaputt.ttf")) << "not a font";
    // Has to be created before the broken font's folder is added, otherwise that folder would be
    // saved and restored with the others.
    RegistryScope registry;
    FolderRegistry::addFolder(FolderRegistry::Fonts, fonts.toStdString());
    struct Case {
        const char* font;
        const char* fallback;
    };
    // The first case has a file of the right name with useless content. In the second neither the
    // font nor its fallback has a usable name, and the document must still be built.
    const Case cases[] = { { "Kaputt", "Helvetia" }, { "NoSuchFaceAnywhere-Bold", "NoSuchFallback" },
        { "Arial-Black", "Helvetia" } };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.font);
        ini.set("RTG/PDF_FONT_NAME", c.font);
        ini.set("RTG/PDF_FALLBACK_FONT_NAME", c.fallback);
        const std::string file = DocumentWriter::localFileName(path(QString(c.font) + ".pdf"));
        RouteOverviewDocument overview(&list);
        ASSERT_TRUE(overview.build(route({ 101, 102 }), std::string(), file)) << overview.lastError();
        const QString text = run("pdftotext", { QFile::decodeName(file.c_str()), "-" });
        // The title also checks the characters: whichever font was taken in the end, "à", "Ö" and
        // "ü" must be readable from the PDF.
        EXPECT_TRUE(text.contains(QString::fromUtf8("Città / Alta - Ötztal Süd"))) << text.toStdString();
        EXPECT_TRUE(text.contains("Sessellift Nord (Tabelle)"));
    }
}

} // namespace
