// The measuring window over a measure layer of its own, fed the measuring
// tool's points as the view hands them on: the draped line, its figures in
// the three units, area mode, the GPX export read back by gpsbabel, and the
// printout read back by pdftotext.
#include "terrain/analysis/MeasureWidget.h"

#include "terrain/analysis/HeightProfileWidget.h"
#include "terrain/base/DialogHooks.h"
#include "terrain/base/FileDialogHook.h"
#include "terrain/gpx/GpxViewExtensions.h"
#include "terrain/widget/ViewExtensions.h"
#include "shapelib/SHPLineString.h"
#include "shapelib/SHPObjectDataPort.h"
#include "shapelib/SHPShapefile.h"

#include "engine/geo/Datum.h"
#include "tests/QtTestApplication.h"
#include "tests/config/IniScope.h"

#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QLocale>
#include <QMessageBox>
#include <QPrinter>
#include <QProcess>
#include <QPushButton>
#include <QRadioButton>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <ogr_geometry.h>

#include <array>
#include <memory>
#include <sstream>
#include <vector>

namespace {

// Held as the fixture's first member, so its constructor runs before those of the members below
// it. Qt refuses to build a widget before the application object exists, so this member must stay
// ahead of the window.
struct MeasureApplicationFirst {
    MeasureApplicationFirst() { testsupport::qtApplication(); }
};

// Scene points of positions (latitude, longitude, height) on the shapes'
// sphere, as the measuring tool hands them on.
std::vector<Vector3f> scenePoints(const std::vector<std::array<double, 3>>& positions)
{
    std::vector<Vector3f> out;
    for (const auto& p : positions) {
        Vector3d c;
        // The input order is latitude, longitude, height, which is the reverse of the x, y order
        // in which the OGR lines are read further down.
        shp::defaultShapeDatum().geodeticToCartesian(p[0], p[1], p[2], c);
        // Floats are coarse at this size: above 4194304 neighbouring values lie 0.5 apart. Equal
        // positions still give exactly equal points, which the tests with two coinciding points
        // rely on.
        out.emplace_back(float(c.x), float(c.y), float(c.z));
    }
    return out;
}

// Runs a program; its standard output (empty when it failed).
QString runTool(const QString& program, const QStringList& arguments)
{
    QProcess process;
    process.start(program, arguments);
    // A program that cannot be started also makes waitForFinished return false, so a missing tool
    // and a failing one look alike. A tool that succeeds but prints nothing gives an empty string
    // too, which is why the callers check for empty output before they go on.
    if (!process.waitForFinished(60000) || process.exitCode() != 0)
        return QString();
    return QString::fromUtf8(process.readAllStandardOutput());
}

class MeasureWindow : public testing::Test {
protected:
    MeasureWindow()
    {
        // Both settings are written before the window is built, so whatever it reads from them
        // while it is constructed or later is the test's value.
        ini.set("SHAPE_ZSCALE", "1");
        ini.set("HEIGHTPROFILE_RESOLUTION", "0.5");
        window = std::make_unique<MeasureWidget>(nullptr, nullptr);
        // The window makes its own layer and is then handed it. Without this step no path is
        // shown, as the test with the bare window checks.
        window->setShapefile(window->createMeasureLayer(nullptr));
        previousLocale = QLocale();
        // The expected texts are German, with a point between thousands and a decimal comma. The
        // earlier default is kept first, because it is global to the process and must be put back.
        QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
    }
    ~MeasureWindow() override
    {
        // The window goes while the hooks and the German locale are still in place. The hooks are
        // cleared because the lambdas set by a test refer to its local variables, which are gone
        // by the time this destructor runs.
        window.reset();
        QLocale::setDefault(previousLocale);
        dialogHooks().runDialog = nullptr;
        setFileDialogHook(nullptr);
    }

    // A three-point path of about 2.2 km north and east of 47°N 11°E,
    // climbing from 1000 to 1300 m and back to 1100 m.
    std::vector<Vector3f> path() const
    {
        return scenePoints({ { 47.0, 11.0, 1000.0 }, { 47.01, 11.0, 1300.0 }, { 47.01, 11.015, 1100.0 } });
    }

    MeasureApplicationFirst application;
    configtest::IniScope ini;
    std::unique_ptr<MeasureWidget> window;
    QLocale previousLocale;
};

TEST_F(MeasureWindow, LengthsAndAreasAreWrittenInTheChosenUnit)
{
    struct Length {
        int unit;
        double metres;
        const char* text;
    };
    // The cases sit on both sides of the rounding limit. With 1852 m to a nautical mile, 1851.6 m
    // is 0.9998 and gives 1, while 925 m is 0.4995 and gives 0; 0.3 m is 0.98 ft and gives 1.
    // Cutting off the decimals would fail the first of these.
    for (const Length& c : { Length { 1, 1851.6, "1 sm" }, Length { 1, 925.0, "0 sm" }, Length { 2, 0.3, "1 ft" },
             Length { 0, 0.4, "0 m" }, Length { 0, 0.5, "1 m" }, Length { 0, 12345.4, "12.345 m" } }) {
        // formatLength takes metres only and finds the unit in the box, so the index has to be set
        // before each call.
        window->unitBox()->setCurrentIndex(c.unit);
        EXPECT_EQ(window->formatLength(c.metres), QString::fromUtf8(c.text)) << c.metres << " in unit " << c.unit;
    }
    // Areas do not depend on the unit box. Exactly 1000000 is still written in square metres and
    // the next whole number switches to square kilometres. Unlike lengths, areas are cut off and
    // not rounded: 999.9 gives 999.
    EXPECT_EQ(MeasureWidget::formatArea(1000000.0), QString::fromUtf8("1.000.000 m²"));
    EXPECT_EQ(MeasureWidget::formatArea(1000001.0), QString::fromUtf8("1,00 km²"));
    EXPECT_EQ(MeasureWidget::formatArea(999.9), QString::fromUtf8("999 m²"));
    // Without a path every figure is zero.
    window->unitBox()->setCurrentIndex(0);
    EXPECT_EQ(window->figureText(MeasureWidget::HorizontalDistance), QStringLiteral("0 m"));
    EXPECT_EQ(window->figureText(MeasureWidget::Area), QString::fromUtf8("0 m²"));
    EXPECT_EQ(window->figureText(MeasureWidget::DirectionAngle), QString::fromUtf8("0 °"));
}

TEST_F(MeasureWindow, ADrawnPathIsDrapedProfiledAndRedrawnFinerWhenFinished)
{
    // The second argument tells whether the path is finished. False stands for a line still being
    // drawn, which is draped in steps of 25 m; true drapes it in steps of 10 m.
    window->measuredPathChanged(path(), false);
    ASSERT_TRUE(window->isPathShown());
    EXPECT_EQ(window->lastStep(), 25.0f);
    const int coarse = window->drapedLine().getNumPoints();
    EXPECT_GT(coarse, 80); // about 2.2 km at 25 m
    EXPECT_EQ(window->currentModel(), nullptr) << "no view: the window follows no model yet";
    // There is no view here to choose a model, so the test does it by hand before it reads the
    // figures.
    window->followModel(&window->ownModel());
    window->measuredPathChanged(path(), true);
    EXPECT_EQ(window->lastStep(), 10.0f);
    // About 2249 m in 10 m steps make some 225 points, against about 90 at 25 m, so the factor of
    // two leaves room for the ends of the legs.
    EXPECT_GT(window->drapedLine().getNumPoints(), coarse * 2);
    EXPECT_TRUE(window->profileView()->isVisibleTo(window.get())) << "the window shows its profile";
    EXPECT_EQ(window->figureText(MeasureWidget::StartHeight), QStringLiteral("1.000 m"));
    EXPECT_EQ(window->figureText(MeasureWidget::HighestPoint), QStringLiteral("1.300 m"));
    // This is end minus start, 1100 - 1000, and not the climb of 300 m to the middle point.
    EXPECT_EQ(window->figureText(MeasureWidget::HeightDifference), QStringLiteral("100 m"));
    const double horizontal = window->ownModel().getPathLength();
    // The two legs by hand: 0.01° of latitude is about 1112 m, and 0.015° of longitude at 47.01°
    // north is about 1137 m, as the cosine there is 0.68. The 30 m allow for the radius and the
    // height at which the length is taken.
    EXPECT_NEAR(horizontal, 1112.0 + 1137.0, 30.0);
    EXPECT_EQ(window->figureText(MeasureWidget::HorizontalDistance),
        QLocale().toString(qlonglong(horizontal + 0.5)) + QStringLiteral(" m"));
    // The drawn line keeps the configured colour in its layer.
    ASSERT_NE(window->measuredPath(), nullptr);
    const shp::RGBA colour = window->measuredPath()->dataPort()->getColor(0);
    // The tolerance is finer than one step of an 8-bit channel, which is 1/255 or about 0.004, so
    // a colour that is off by a single step fails.
    EXPECT_NEAR(colour.x, 1.0f, 1e-3f);
    EXPECT_NEAR(colour.y, 0.0f, 1e-3f);
    EXPECT_NEAR(colour.z, 1.0f, 1e-3f);

    // Two coinciding points take the line away and leave the figures.
    const QString before = window->figureText(MeasureWidget::HorizontalDistance);
    const std::vector<Vector3f> same = scenePoints({ { 47.0, 11.0, 1000.0 }, { 47.0, 11.0, 1000.0 } });
    window->measuredPathChanged(same, false);
    EXPECT_FALSE(window->isPathShown());
    EXPECT_EQ(window->figureText(MeasureWidget::HorizontalDistance), before);
}

// Before a layer the draping service answers nothing; after a language
// change the exaggeration box still names the factor in use.
TEST_F(MeasureWindow, DrapingWithoutALayerIsEmptyAndTheExaggerationSurvivesALanguageChange)
{
    MeasureWidget bare(nullptr, nullptr);
    // Starts with a point in it, so that an empty result proves the call clears the vector and
    // does not merely append nothing.
    std::vector<Vector3f> out { Vector3f(1.0f, 2.0f, 3.0f) };
    bare.drapePoints(path(), out, false);
    EXPECT_TRUE(out.empty());
    bare.measuredPathChanged(path(), true);
    EXPECT_FALSE(bare.isPathShown());

    window->drapePoints(path(), out, false);
    EXPECT_GT(out.size(), 80u) << "25 m steps over about 2.2 km";
    // The vector still holds the points of the call before, so this too checks that old content is
    // dropped.
    window->drapePoints(scenePoints({ { 47.0, 11.0, 1000.0 }, { 47.0, 11.0, 1000.0 } }), out, false);
    EXPECT_TRUE(out.empty()) << "two coinciding points";

    QComboBox* box = window->exaggerationBox();
    box->setCurrentIndex(2);
    // QComboBox emits activated only when the user picks an entry, not on setCurrentIndex, so the
    // signal is sent by hand to reach the window.
    Q_EMIT box->activated(2);
    EXPECT_FLOAT_EQ(window->profileView()->exaggeration(), 2.0f);
    QEvent change(QEvent::LanguageChange);
    QCoreApplication::sendEvent(window.get(), &change);
    EXPECT_EQ(box->currentIndex(), 2);
    // Checks that renaming the entries neither loses any nor adds them a second time.
    EXPECT_EQ(box->count(), 6);
    EXPECT_FLOAT_EQ(window->profileView()->exaggeration(), 2.0f);
}

TEST_F(MeasureWindow, AreaModeClosesTheRingAndDisablesPrinting)
{
    window->followModel(&window->ownModel());
    window->areaRadio()->setChecked(true);
    EXPECT_FALSE(window->printButton()->isEnabled());
    EXPECT_FALSE(window->previewButton()->isEnabled());
    EXPECT_FALSE(window->exaggerationBox()->isEnabled());
    window->measuredPathChanged(path(), true);
    const OGRLineString& ring = window->drapedLine();
    ASSERT_GT(ring.getNumPoints(), 3);
    // Compared exactly: the ring has to end in a copy of its first point, as a point computed
    // afresh could differ in the last digits.
    EXPECT_EQ(ring.getX(0), ring.getX(ring.getNumPoints() - 1));
    EXPECT_EQ(ring.getY(0), ring.getY(ring.getNumPoints() - 1));
    EXPECT_EQ(ring.getZ(0), ring.getZ(ring.getNumPoints() - 1));
    // The triangle covers about 1112 * 1137 / 2, or 632000 m², which is below the limit for square
    // kilometres. The space before the unit matters, since a text ending in "km²" would otherwise
    // pass as well.
    EXPECT_TRUE(window->figureText(MeasureWidget::Area).endsWith(QString::fromUtf8(" m²")));
    EXPECT_NE(window->figureText(MeasureWidget::Area), QString::fromUtf8("0 m²"));
    window->distanceRadio()->setChecked(true);
    EXPECT_TRUE(window->printButton()->isEnabled());
}

TEST_F(MeasureWindow, GpxExportReadsBackThroughGpsbabel)
{
    installGpxViewExtensions();
    QStringList told;
    // Answers each dialog in place of running it, so the test does not wait for a user, and keeps
    // the text of the message boxes.
    dialogHooks().runDialog = [&](QDialog& dialog) {
        if (auto* box = qobject_cast<QMessageBox*>(&dialog))
            told << box->text();
        return int(QMessageBox::Ok);
    };
    // Without a path: told so, nothing asked.
    int asked = 0;
    setFileDialogHook([&](FileDialogKind, QWidget*, const QString&, const QString&) {
        ++asked;
        return QString();
    });
    window->exportGPX();
    ASSERT_EQ(told.size(), 1);
    EXPECT_EQ(told[0], QString::fromUtf8("Es ist im Moment kein Pfad ausgewählt."));
    EXPECT_EQ(asked, 0);

    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("messung.gpx"));
    setFileDialogHook([&](FileDialogKind, QWidget*, const QString&, const QString&) { return file; });
    window->measuredPathChanged(path(), true);
    window->exportGPX();
    ASSERT_TRUE(QFile::exists(file));
    EXPECT_FALSE(runTool(QStringLiteral("ogrinfo"), { "-ro", "-so", file, "tracks" }).isEmpty()) << "ogrinfo reads it";
    // "-t" makes gpsbabel handle tracks, and "-F -" sends the result to standard output, where
    // runTool picks it up.
    const QString csv = runTool(QStringLiteral("gpsbabel"), { "-t", "-i", "gpx", "-f", file, "-o", "unicsv", "-F", "-" });
    ASSERT_FALSE(csv.isEmpty()) << "gpsbabel reads it";
    std::istringstream lines(csv.toStdString());
    std::string line;
    std::getline(lines, line); // No,Latitude,Longitude,...
    std::vector<std::pair<double, double>> read;
    while (std::getline(lines, line)) {
        std::istringstream fields(line);
        std::string no, lat, lon;
        std::getline(fields, no, ',');
        std::getline(fields, lat, ',');
        std::getline(fields, lon, ',');
        read.emplace_back(std::stod(lat), std::stod(lon));
    }
    const OGRLineString& draped = window->drapedLine();
    ASSERT_GE(read.size(), 2u);
    // OGR keeps longitude in x and latitude in y, so the first column is compared with y. A
    // tolerance of 1e-6 degrees is about 0.1 m on the ground.
    EXPECT_NEAR(read.front().first, draped.getY(0), 1e-6);
    EXPECT_NEAR(read.front().second, draped.getX(0), 1e-6);
    EXPECT_NEAR(read.back().first, draped.getY(draped.getNumPoints() - 1), 1e-6);
    EXPECT_NEAR(read.back().second, draped.getX(draped.getNumPoints() - 1), 1e-6);
    // Every point of the line (it keeps fewer than the export's 450).
    ASSERT_EQ(int(read.size()), draped.getNumPoints());
    for (std::size_t i = 0; i < read.size(); ++i) {
        EXPECT_NEAR(read[i].first, draped.getY(int(i)), 1e-6) << i;
        EXPECT_NEAR(read[i].second, draped.getX(int(i)), 1e-6) << i;
    }

    // An unwritable file is told by name; the path stays shown.
    told.clear();
    // The folders in this path do not exist, so the file cannot be created, whatever rights the
    // test runs with.
    const QString unwritable = dir.filePath(QStringLiteral("missing/folder/messung.gpx"));
    setFileDialogHook([&](FileDialogKind, QWidget*, const QString&, const QString&) { return unwritable; });
    window->exportGPX();
    ASSERT_EQ(told.size(), 1);
    EXPECT_TRUE(told[0].contains(unwritable)) << told[0].toStdString();
    EXPECT_TRUE(window->isPathShown());
    EXPECT_FALSE(QFile::exists(unwritable));
}

TEST_F(MeasureWindow, PrintedToPdfTheFiguresAndTheProfileAreOnThePage)
{
    window->followModel(&window->ownModel());
    window->measuredPathChanged(path(), true);
    QTemporaryDir dir;
    const QString pdf = dir.filePath(QStringLiteral("profil.pdf"));
    {
        // The inner block destroys the printer before pdftotext opens the file, so the document is
        // complete by then.
        QPrinter printer(QPrinter::ScreenResolution);
        printer.setOutputFormat(QPrinter::PdfFormat);
        printer.setOutputFileName(pdf);
        window->print(&printer);
    }
    QString text = runTool(QStringLiteral("pdftotext"), { "-layout", pdf, "-" });
    ASSERT_FALSE(text.isEmpty()) << "pdftotext reads it";
    // The font's ligatures come back as one character.
    text.replace(QChar(0xFB00), QStringLiteral("ff")).replace(QChar(0xFB01), QStringLiteral("fi"));
    // Walks the enumerators by number, so the figures have to stay consecutive from StartHeight to
    // InclinationAngle. One added between them is checked without further work here.
    for (int f = MeasureWidget::StartHeight; f <= MeasureWidget::InclinationAngle; ++f) {
        const auto figure = MeasureWidget::Figure(f);
        EXPECT_TRUE(text.contains(window->figureName(figure))) << window->figureName(figure).toStdString() << "\n"
                                                               << text.toStdString();
        // pdftotext may close the gap before "°".
        QString value = window->figureText(figure);
        // Spaces are taken out of both sides. The page text is copied first because remove() works
        // in place and the next round needs it whole; value is changed here, so the message asks
        // for the figure again.
        EXPECT_TRUE(QString(text).remove(QLatin1Char(' ')).contains(value.remove(QLatin1Char(' '))))
            << window->figureText(figure).toStdString();
    }
    const QString images = runTool(QStringLiteral("pdfimages"), { "-list", pdf });
    // pdfimages prints two lines of heading before its list, so three lines mean at least one
    // image.
    EXPECT_GE(images.split(QLatin1Char('\n'), Qt::SkipEmptyParts).size(), 3) << "a header, a rule and the profile";
}

} // namespace
