// A user's own data in the program: makedataset writes a scene beside a
// dataset made from a raster, whose start camera (checked with PROJ's cs2cs)
// looks at the data from the south; and scenes that name little more than
// a dataset open in the program itself, run as a user runs it on an X
// display of its own (Xvfb), and show their terrain within a bounded time,
// while a scene naming a missing dataset ends with its dialog.

#include "tests/terrain/ToolRun.h"
#include "tests/TestOutput.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QImage>
#include <QProcess>
#include <QProcessEnvironment>
#include <QRegularExpression>
#include <QSet>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <cmath>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>

namespace {

using toolrun::ToolRun;

ToolRun runTool(const QString& program, const QStringList& arguments, const QString& folder = QString())
{
    return toolrun::run(program, arguments, folder);
}

std::string readText(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll().toStdString() : std::string();
}

bool writeText(const QString& path, const std::string& text)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(text.c_str(), qint64(text.size())) == qint64(text.size());
}

bool toolsInstalled(std::initializer_list<const char*> names)
{
    for (const char* name : names)
        if (QStandardPaths::findExecutable(name).isEmpty())
            return false;
    return true;
}

// A height raster as a GeoTIFF, made by GDAL's own tools from an ASCII grid:
// columns x rows cells of `cell` map units from the lower-left corner
// (west, south), heights from 150 to 550 m in hills and hollows.
QString makeGeoTiff(const QString& folder, const QString& name, int columns, int rows, double west, double south,
    double cell, const char* srs)
{
    const QString asc = folder + "/" + name + ".asc", tif = folder + "/" + name + ".tif";
    std::ostringstream text;
    text.precision(12);
    text << "ncols " << columns << "\nnrows " << rows << "\nxllcorner " << west << "\nyllcorner " << south
         << "\ncellsize " << cell << "\nNODATA_value -9999\n";
    for (int r = 0; r < rows; ++r) {
        for (int c = 0; c < columns; ++c)
            text << 350.0 + 200.0 * std::sin(c / 9.0) * std::cos(r / 11.0) << " ";
        text << "\n";
    }
    if (!writeText(asc, text.str()))
        return QString();
    const ToolRun made = runTool("gdal_translate", { "-q", "-ot", "Float32", "-a_srs", srs, asc, tif });
    return made.exitCode == 0 ? tif : QString();
}

// The value of a scene key ("" when missing).
std::string sceneValue(const std::string& scene, const std::string& key)
{
    const QRegularExpression line(QStringLiteral("^%1 = (.*)$").arg(QRegularExpression::escape(QString::fromStdString(key))),
        QRegularExpression::MultilineOption);
    const QRegularExpressionMatch match = line.match(QString::fromStdString(scene));
    return match.hasMatch() ? match.captured(1).trimmed().toStdString() : std::string();
}

bool parseVector(const std::string& text, double& x, double& y, double& z)
{
    return std::sscanf(text.c_str(), "(%lf, %lf, %lf)", &x, &y, &z) == 3;
}

// Longitude and latitude of a UTM point, by PROJ's cs2cs.
bool utmToGeographic(int zone, bool south, double easting, double northing, double& lon, double& lat)
{
    QProcess cs2cs;
    cs2cs.start("cs2cs", { "-f", "%.9f", QStringLiteral("+proj=utm +zone=%1 %2+datum=WGS84").arg(zone).arg(south ? "+south " : ""),
                             "+to", "+proj=longlat", "+datum=WGS84" });
    if (!cs2cs.waitForStarted())
        return false;
    cs2cs.write(QStringLiteral("%1 %2\n").arg(easting, 0, 'f', 3).arg(northing, 0, 'f', 3).toUtf8());
    cs2cs.closeWriteChannel();
    if (!cs2cs.waitForFinished(30000) || cs2cs.exitCode() != 0)
        return false;
    return std::sscanf(cs2cs.readAllStandardOutput().constData(), "%lf %lf", &lon, &lat) == 2;
}

} // namespace

// makedataset OUT RASTER writes OUT.tq3d (the dataset, its height file
// OUT-0.iso, a camera south of the data's centre looking at it) and says
// how to open it; --no-scene writes neither, nor does a refused raster.
TEST(UserDataScene, MakedatasetWritesASceneLookingAtTheDataFromTheSouth)
{
    if (!toolsInstalled({ "gdal_translate", "cs2cs" }))
        GTEST_SKIP() << "needs GDAL's gdal_translate and PROJ's cs2cs";
    QTemporaryDir place(QString::fromStdString(testoutput::folder().string()) + "/user-scene-XXXXXX");
    ASSERT_TRUE(place.isValid());
    // Geographic WGS 84, 95 x 90 cells of 0.0083 degrees: a coarse real
    // elevation model as a user brings it.
    const double west = 8.6, south = 46.5, cell = 0.0083;
    const QString tif = makeGeoTiff(place.path(), "dem", 95, 90, west, south, cell, "EPSG:4326");
    ASSERT_FALSE(tif.isEmpty());

    const ToolRun made = runTool(VELMAROK_MAKEDATASET, { place.path() + "/valley", tif });
    ASSERT_EQ(made.exitCode, 0) << made.err;
    const std::string scenePath = (place.path() + "/valley.tq3d").toStdString();
    EXPECT_NE(made.out.find("valley.tq3d: the scene of the dataset; open it with\n  "), std::string::npos) << made.out;
    EXPECT_NE(made.out.find(" " + scenePath + "\n"), std::string::npos) << made.out;
    EXPECT_TRUE(QFile::exists(place.path() + "/valley-0.iso"));
    const std::string scene = readText(place.path() + "/valley.tq3d");
    EXPECT_EQ(sceneValue(scene, "TERRAIN_NAME"), "valley");
    EXPECT_EQ(sceneValue(scene, "TERRAIN_DIR"), ".");
    EXPECT_EQ(sceneValue(scene, "ISO_SURFACE_FILE"), "valley-0.iso");
    EXPECT_EQ(sceneValue(scene, "START_CAMERA_UPVECTOR"), "") << "render space is for no user to write";
    EXPECT_EQ(sceneValue(scene, "START_CAMERA_UTM_ZONE"), "32");
    double cx = 0, cy = 0, cz = 0, px = 0, py = 0, pz = 0;
    ASSERT_TRUE(parseVector(sceneValue(scene, "START_CAMERA_POSITION"), cx, cy, cz)) << scene;
    ASSERT_TRUE(parseVector(sceneValue(scene, "START_POI_POSITION"), px, py, pz)) << scene;

    double cameraLon = 0, cameraLat = 0, poiLon = 0, poiLat = 0;
    ASSERT_TRUE(utmToGeographic(32, false, cx, cy, cameraLon, cameraLat));
    ASSERT_TRUE(utmToGeographic(32, false, px, py, poiLon, poiLat));
    // The point looked at is the raster's centre, within a cell and a half
    // (the UTM grid's edges follow the reprojected raster's corners).
    EXPECT_NEAR(poiLon, west + 95 * cell / 2, 1.5 * cell);
    EXPECT_NEAR(poiLat, south + 90 * cell / 2, 1.5 * cell);
    EXPECT_NEAR(pz, 350.0, 60.0);
    // The camera stands south of it (by the grid's north), on nearly the
    // same meridian, and as high above it as it is far south: 45 degrees
    // down, far enough to see the 60 x 83 km whole.
    EXPECT_LT(cameraLat, poiLat - 0.5);
    EXPECT_NEAR(cameraLon, poiLon, 0.05);
    EXPECT_NEAR(cz - pz, py - cy, 1.0);
    const double distance = std::hypot(cz - pz, py - cy);
    EXPECT_GT(distance, 1.32 * 83000.0);
    EXPECT_LT(distance, 2.0 * 83000.0);
    double maxDistance = 0;
    std::sscanf(scene.substr(scene.find("[NM_POI]")).c_str(), "[NM_POI]\nMAX_DISTANCE = %lf", &maxDistance);
    EXPECT_GT(maxDistance, distance);

    // --no-scene: the dataset alone.
    const ToolRun bare = runTool(VELMAROK_MAKEDATASET, { "--no-scene", place.path() + "/bare", tif });
    ASSERT_EQ(bare.exitCode, 0) << bare.err;
    EXPECT_TRUE(QFile::exists(place.path() + "/bare.wb"));
    EXPECT_FALSE(QFile::exists(place.path() + "/bare.tq3d"));
    EXPECT_FALSE(QFile::exists(place.path() + "/bare-0.iso"));
    EXPECT_EQ(bare.out.find("open it with"), std::string::npos) << bare.out;
}

namespace {

// A private X display (Xvfb), so that no other test's window covers what
// the program shows; stopped with the object.
class OwnDisplay {
public:
    OwnDisplay()
    {
        m_server.setProcessChannelMode(QProcess::SeparateChannels);
        m_server.start("Xvfb", { "-displayfd", "1", "-screen", "0", "1280x1024x24", "-nolisten", "tcp" });
        if (!m_server.waitForStarted(10000))
            return;
        QElapsedTimer clock;
        clock.start();
        while (clock.elapsed() < 20000 && !m_server.canReadLine())
            m_server.waitForReadyRead(200);
        const QByteArray line = m_server.readLine().trimmed();
        if (!line.isEmpty())
            m_name = ":" + QString::fromLatin1(line);
    }
    ~OwnDisplay()
    {
        m_server.terminate();
        if (!m_server.waitForFinished(5000)) {
            m_server.kill();
            m_server.waitForFinished();
        }
    }
    const QString& name() const { return m_name; }

private:
    QProcess m_server;
    QString m_name;
};

// Pixels of the terrain's computed colours (greens and browns: red or green
// well above blue), which the window's greys, the sky's blue-greys, the
// compass and the logo do not have; and how many different ones.
void countTerrain(const QImage& image, int& pixels, int& colours)
{
    pixels = 0;
    QSet<QRgb> seen;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x) {
            const QColor c = image.pixelColor(x, y);
            if (c.green() > c.blue() + 12 || (c.red() > c.blue() + 12 && c.green() > c.blue())) {
                ++pixels;
                seen.insert(c.rgb());
            }
        }
    colours = seen.size();
}

} // namespace

// Each scene run as the real program on an X display of its own: within a
// bounded time the splash screen has gone and the view shows the terrain
// (a good share of the screen in the terrain's many colours); the scene of
// a missing dataset ends the program with a dialog that names it.
TEST(UserDataScene, EachPlainSceneShowsItsTerrainInTheProgram)
{
    if (!toolsInstalled({ "Xvfb", "gdal_translate" }))
        GTEST_SKIP() << "needs Xvfb and GDAL's gdal_translate";
    QTemporaryDir place(QString::fromStdString(testoutput::folder().string()) + "/user-scenes-XXXXXX");
    ASSERT_TRUE(place.isValid());
    const QString folder = place.path();
    // A dataset from a geographic GeoTIFF with the scene makedataset writes;
    // the same dataset named by a scene of its own alone, and with its
    // height file; a dataset of one cell (a 2 x 1.5 km raster in UTM).
    const QString geographic = makeGeoTiff(folder, "dem", 95, 90, 8.6, 46.5, 0.0083, "EPSG:4326");
    const QString small = makeGeoTiff(folder, "small", 100, 75, 650000, 5200000, 20, "EPSG:32632");
    ASSERT_FALSE(geographic.isEmpty());
    ASSERT_FALSE(small.isEmpty());
    const ToolRun valley = runTool(VELMAROK_MAKEDATASET, { "--quiet", folder + "/valley", geographic });
    ASSERT_EQ(valley.exitCode, 0) << valley.err;
    const ToolRun cell = runTool(VELMAROK_MAKEDATASET, { "--quiet", "--no-scene", folder + "/cell", small });
    ASSERT_EQ(cell.exitCode, 0) << cell.err;
    const ToolRun info = runTool(VELMAROK_DATASETINFO, { folder + "/cell" });
    EXPECT_NE(info.out.find("1 cells"), std::string::npos) << info.out;
    ASSERT_TRUE(writeText(folder + "/dataset-only.tq3d", "TERRAIN_DIR = .\nTERRAIN_NAME = valley\n"));
    ASSERT_TRUE(writeText(folder + "/with-heights.tq3d",
        "TERRAIN_DIR = .\nTERRAIN_NAME = valley\nISO_SURFACE_FILE = valley-0.iso\n"));
    ASSERT_TRUE(writeText(folder + "/one-cell.tq3d", "TERRAIN_DIR = .\nTERRAIN_NAME = cell\n"));
    ASSERT_TRUE(writeText(folder + "/missing.tq3d", "TERRAIN_DIR = .\nTERRAIN_NAME = nothere\n"));

    struct Case {
        const char* scene;
        const char* dialog; // "" when the view is to show terrain
        const char* detail = ""; // more of the dialog's text
    };
    const Case cases[] = {
        { "dataset-only.tq3d", "" },
        { "with-heights.tq3d", "" },
        { "valley.tq3d", "" },
        { "one-cell.tq3d", "" },
        { "missing.tq3d", "dialog: Datei der Szene fehlt: ",
            "/nothere.wb\u201c, die die Szene unter TERRAIN_NAME nennt, fehlt." },
    };
    const QString pictures = QStringLiteral(VELMAROK_PROGRAM_PICTURES);
    QDir().mkpath(pictures);
    int index = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.scene);
        OwnDisplay display;
        ASSERT_FALSE(display.name().isEmpty()) << "Xvfb did not start";
        const QString home = folder + "/home" + QString::number(index++);
        QDir().mkpath(home + "/runtime");
        QFile::setPermissions(home + "/runtime", QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert("DISPLAY", display.name());
        environment.insert("HOME", home);
        environment.insert("XDG_DATA_HOME", home + "/data");
        environment.insert("XDG_CONFIG_HOME", home + "/config");
        environment.insert("XDG_RUNTIME_DIR", home + "/runtime");
        environment.insert("QT_QPA_PLATFORM", "xcb");
        environment.insert("LIBGL_ALWAYS_SOFTWARE", "1");
        if (*c.dialog)
            environment.insert("VELMAROK_ANSWER_DIALOGS", pictures + "/user-scene-" + QString::number(index));
        QProcess program;
        program.setProcessEnvironment(environment);
        program.setWorkingDirectory(folder);
        program.start(VELMAROK_PROGRAM, { c.scene });
        ASSERT_TRUE(program.waitForStarted());
        const QString outLog = home + "/data/VoskletVis/out.log";
        QElapsedTimer clock;
        clock.start();

        if (*c.dialog) {
            ASSERT_TRUE(program.waitForFinished(180000)) << "the program did not end";
            const std::string out = program.readAllStandardOutput().toStdString();
            EXPECT_EQ(program.exitCode(), 1);
            EXPECT_NE(out.find("dialog: "), std::string::npos) << out;
            EXPECT_NE(out.find(c.dialog), std::string::npos) << out;
            EXPECT_NE(out.find(c.detail), std::string::npos) << out;
            continue;
        }
        // Up to the event loop: the splash screen is gone then.
        while (program.state() == QProcess::Running && clock.elapsed() < 180000
            && readText(outLog).find("starting application event loop") == std::string::npos)
            program.waitForFinished(200);
        ASSERT_EQ(program.state(), QProcess::Running)
            << "the program ended: " << readText(home + "/data/VoskletVis/err.log");
        ASSERT_NE(readText(outLog).find("starting application event loop"), std::string::npos)
            << "the start-up did not end within three minutes";
        // Then the terrain, within a minute of frames and cell loading.
        QImage picture;
        int pixels = 0, colours = 0;
        const QString grabbed = home + "/screen.png";
        do {
            program.waitForFinished(1000);
            QProcess grab;
            grab.setProcessEnvironment(environment);
            grab.start(VELMAROK_SCREENGRAB, { grabbed });
            ASSERT_TRUE(grab.waitForFinished(30000) && grab.exitCode() == 0) << grab.readAllStandardError().toStdString();
            picture = QImage(grabbed);
            ASSERT_FALSE(picture.isNull());
            countTerrain(picture, pixels, colours);
        } while (program.state() == QProcess::Running && clock.elapsed() < 240000
            && (pixels < picture.width() * picture.height() / 50 || colours < 50));
        picture.save(pictures + "/user-scene-" + QString(c.scene).replace(".tq3d", ".png"));
        EXPECT_GE(pixels, picture.width() * picture.height() / 50) << "too little terrain on the screen";
        EXPECT_GE(colours, 50) << "the terrain is one colour";
        // Whatever the scene left out is an info line, not an error.
        const std::string err = readText(home + "/data/VoskletVis/err.log");
        EXPECT_EQ(err.find("[e]"), std::string::npos) << err;
        EXPECT_EQ(err.find("[w "), std::string::npos) << err;
        EXPECT_EQ(program.state(), QProcess::Running);
        program.terminate();
        if (!program.waitForFinished(10000)) {
            program.kill();
            program.waitForFinished();
        }
    }
}
