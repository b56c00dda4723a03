// The command-line tools as a user starts them: --help on standard output
// with exit code 0, and bad input refused with a reason on standard error
// and a non-zero exit code. PROJ's cs2cs checks a conversion through a
// projection that coordconvert takes.

#include "tests/terrain/ToolRun.h"
#include "tests/TestOutput.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QColor>
#include <QFileInfo>
#include <QImage>
#include <QRegularExpression>
#include <QProcess>
#include <QProcessEnvironment>
#include <QStandardPaths>
#include <QStringList>
#include <QTemporaryDir>

#include <cstdlib>
#include <string>

namespace {

using toolrun::ToolRun;

// Starts a tool without a display and with a runtime folder of its own below the given folder,
// which must be writable. Both keep the caller's desktop session out of the result.
ToolRun runToolProcess(const QString& program, const QStringList& arguments, const QString& folder)
{
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert("QT_QPA_PLATFORM", "offscreen");
    environment.insert("XDG_RUNTIME_DIR", folder + "/runtime");
    QDir().mkpath(folder + "/runtime");
    // Qt accepts a runtime folder only when its owner alone has access, and warns on standard
    // error otherwise. Such a warning would break the cases that demand an empty standard error.
    QFile::setPermissions(folder + "/runtime", QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    // The time limit is 120000 ms. Exit code and output mean something only when the run's
    // finished flag is set, so a caller tests that first.
    return toolrun::run(program, arguments, folder, &environment, 120000);
}

// True only when the file opened and took every byte. The file object closes on return, so a tool
// started afterwards reads the full content.
bool writeToolFile(const QString& path, const QByteArray& bytes)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
}

} // namespace

// Runs each row of the table in one shared folder, so the relative file names in the arguments
// refer to the small inputs written first. Rows are independent of each other; a wrong exit code
// or text is reported and the loop goes on.
TEST(ToolCommandLine, HelpAndBadInputOfEveryTool)
{
    QTemporaryDir place(QString::fromStdString(testoutput::folder().string()) + "/tools-XXXXXX");
    ASSERT_TRUE(place.isValid());
    const QString folder = place.path();
    // This scene is readable but names a dataset that is not in the folder, which leads past the
    // scene file's own error to the one about the dataset.
    ASSERT_TRUE(writeToolFile(folder + "/scene.tq3d", "TERRAIN_NAME = nothere\n"));
    ASSERT_TRUE(writeToolFile(folder + "/outside.tq3d", "TERRAIN_NAME = ../../etc/passwd\n"));
    ASSERT_TRUE(writeToolFile(folder + "/not-a-dataset.txt", "words\n"));
    ASSERT_TRUE(writeToolFile(folder + "/empty.tlk", "src_dataset = demo\nsrc_trunklevels = 6\n"));

    // out and err are parts to be found in the streams, not whole texts. The one exact demand is
    // an empty err, which allows not a single byte on standard error.
    struct Case {
        const char* tool;
        QStringList arguments;
        int exitCode;
        const char* out; // in standard output ("" when not checked)
        const char* err; // in standard error ("" when it must stay empty)
    };
    // The exit codes follow one scheme: 0 for success, 2 for a command line that cannot be
    // understood, such as an unknown kind or zone 61, and 1 for a well-formed request that fails
    // on its data, such as latitude 91. The two out-of-range latitudes also print a * on standard
    // output.
    const Case cases[] = {
        // --help: the usage and what the tool does, on standard output.
        { VELMAROK_MAKESTORE, { "--help" }, 0, "usage: makestore store OUT MANIFEST", "" },
        { VELMAROK_DATASETINFO, { "--help" }, 0, "usage: datasetinfo [--main NAME] DATASET", "" },
        { VELMAROK_COORDCONVERT, { "--help" }, 0, "usage: coordconvert FROM TO", "" },
        { VELMAROK_SCENEVIEW, { "--help" }, 0, "usage: sceneview [--size WxH]", "" },
        { VELMAROK_MAKEDATASET, { "--help" }, 0, "usage: makedataset [OPTIONS] OUT HEIGHT-RASTER", "" },
        { VELMAROK_MAKEISOFIELD, { "--help" }, 0, "usage: makeisofield [--form s|J]", "" },
        { VELMAROK_MAKESKYBOX, { "--help" }, 0, "usage: makeskybox [--size N] FOLDER", "" },
        { VELMAROK_MAKEDECOR, { "--help" }, 0, "usage: makedecor [--size N] FOLDER", "" },
        { VELMAROK_PROGRAM, { "--help" }, 0, "Specify ini file to load automatically", "" },
        // No arguments: the usage on standard error.
        { VELMAROK_MAKESTORE, {}, 2, "", "usage: makestore" },
        { VELMAROK_DATASETINFO, {}, 2, "", "usage: datasetinfo" },
        { VELMAROK_COORDCONVERT, {}, 2, "", "usage: coordconvert" },
        { VELMAROK_SCENEVIEW, {}, 2, "", "usage: sceneview" },
        { VELMAROK_MAKEDATASET, {}, 2, "", "usage: makedataset" },
        { VELMAROK_MAKEISOFIELD, {}, 2, "", "usage: makeisofield" },
        { VELMAROK_MAKESKYBOX, {}, 2, "", "usage: makeskybox" },
        { VELMAROK_MAKEDECOR, {}, 2, "", "usage: makedecor" },
        // Bad input.
        { VELMAROK_MAKESTORE, { "dataset", "out", "no-such.manifest" }, 1, "", "makestore: " },
        { VELMAROK_DATASETINFO, { "nosuch" }, 1, "", "datasetinfo: there is no dataset nosuch\n" },
        { VELMAROK_DATASETINFO, { "not-a-dataset.txt" }, 1, "",
            "datasetinfo: not-a-dataset.txt is not a dataset" },
        { VELMAROK_DATASETINFO, { "nosuch.tlk" }, 1, "", "datasetinfo: there is no link file nosuch.tlk" },
        { VELMAROK_DATASETINFO, { "empty.tlk" }, 0, "destinations: none\nlinks: none\n", "" },
        { VELMAROK_COORDCONVERT, { "mercator", "geo", "1", "2" }, 2, "",
            "unknown kind: mercator (kinds: geo, utm:ZONE[n|s], proj:TEXT, cart, render" },
        { VELMAROK_COORDCONVERT, { "geo", "utm", "91", "10" }, 1, "*", "latitude 91, longitude 10 is no place" },
        { VELMAROK_COORDCONVERT, { "geo", "utm", "-90.5", "10" }, 1, "*", "is no place" },
        { VELMAROK_COORDCONVERT, { "geo", "proj:EPSG:3857", "47", "11" }, 2, "",
            "proj: takes UTM and transverse Mercator projections" },
        { VELMAROK_COORDCONVERT, { "geo", "proj:EPSG:999999", "47", "11" }, 2, "",
            "PROJ does not know the projection 'EPSG:999999'" },
        { VELMAROK_COORDCONVERT, { "geo", "utm:61", "47", "11" }, 2, "", "not a UTM zone (1 to 60): utm:61" },
        { VELMAROK_SCENEVIEW, { "no-such.tq3d" }, 1, "", "sceneview: cannot read the scene file no-such.tq3d" },
        { VELMAROK_SCENEVIEW, { "scene.tq3d" }, 1, "", "sceneview: there is no dataset nothere.wb" },
        { VELMAROK_SCENEVIEW, { "outside.tq3d" }, 1, "", "sceneview: the dataset name '../../etc/passwd' is refused" },
        { VELMAROK_MAKEDATASET, { "out", "no-such-raster.tif" }, 1, "", "makedataset: " },
        { VELMAROK_MAKEISOFIELD, { "out.iso", "no-such-raster.tif" }, 1, "", "makeisofield: " },
        { VELMAROK_MAKESKYBOX, { "--size", "0", "sky" }, 2, "", "makeskybox: the size must lie between" },
        { VELMAROK_MAKEDECOR, { "--bogus" }, 2, "", "usage: makedecor" },
    };
    for (const Case& c : cases) {
        const std::string line = QFileInfo(QString(c.tool)).fileName().toStdString() + " "
            + c.arguments.join(' ').toStdString();
        SCOPED_TRACE(line);
        const ToolRun run = runToolProcess(c.tool, c.arguments, folder);
        // Leaves the test at once when a tool hangs or does not start, because each further tool
        // could cost the full time limit too.
        ASSERT_TRUE(run.finished);
        EXPECT_EQ(run.exitCode, c.exitCode) << run.out << run.err;
        EXPECT_NE(run.out.find(c.out), std::string::npos) << run.out;
        // Tests the first character: a text must occur in standard error, while an empty one
        // demands that nothing at all was written there.
        if (*c.err)
            EXPECT_NE(run.err.find(c.err), std::string::npos) << run.err;
        else
            EXPECT_EQ(run.err, "");
    }
}

// A projection given by its EPSG code converts as PROJ's own cs2cs converts.
TEST(ToolCommandLine, CoordconvertAgreesWithProjOnWhatItTakes)
{
    if (QStandardPaths::findExecutable("cs2cs").isEmpty())
        GTEST_SKIP() << "PROJ's cs2cs is not installed";
    QTemporaryDir place;
    ASSERT_TRUE(place.isValid());
    QProcess cs2cs;
    // EPSG:4326 puts latitude before longitude, so the input "47 11" means the same place as
    // coordconvert's geo 47 11. Four decimals are far finer than the tolerance of one metre.
    cs2cs.start("cs2cs", { "-f", "%.4f", "EPSG:4326", "EPSG:32632" });
    ASSERT_TRUE(cs2cs.waitForStarted());
    cs2cs.write("47 11\n");
    // End of input for cs2cs. While the channel stays open it goes on waiting for further lines
    // and would not finish.
    cs2cs.closeWriteChannel();
    ASSERT_TRUE(cs2cs.waitForFinished());
    // cs2cs separates its numbers with tabs as well as blanks, hence the split at any white space.
    const QStringList proj = QString::fromUtf8(cs2cs.readAllStandardOutput()).split(QRegularExpression("\\s+"),
        Qt::SkipEmptyParts);
    ASSERT_GE(proj.size(), 2);
    // EPSG:32632 is UTM zone 32 north with its central meridian at 9 degrees east. Longitude 11
    // lies two degrees east of it, so both programs should give an easting of about 652 km, the
    // false easting of 500 km included.
    const ToolRun ours = runToolProcess(VELMAROK_COORDCONVERT, { "geo", "proj:EPSG:32632", "47", "11" }, place.path());
    ASSERT_EQ(ours.exitCode, 0) << ours.err;
    const QStringList fields = QString::fromStdString(ours.out).split(' ', Qt::SkipEmptyParts);
    ASSERT_GE(fields.size(), 2);
    // The viewer's UTM goes through its 15 km table: within a metre of PROJ.
    EXPECT_NEAR(fields[0].toDouble(), proj[0].toDouble(), 1.0);
    EXPECT_NEAR(fields[1].toDouble(), proj[1].toDouble(), 1.0);
}

// A view wider and higher than a window's default size is drawn whole from
// its first frame: the strips right of x = 640 and above the lowest 480 rows
// hold the scene (smooth sky, lit ground), neither black nor unwritten
// memory.
TEST(ToolCommandLine, SceneviewSnapshotFillsAWideView)
{
    if (qEnvironmentVariableIsEmpty("DISPLAY"))
        GTEST_SKIP() << "needs an X display (scripts/run-tests runs the tests under Xvfb)";
    QTemporaryDir place;
    ASSERT_TRUE(place.isValid());
    QProcess maker;
    maker.start(VELMAROK_MAKEDATASET, { "--quiet", "--pixel-size", "100", "--relief", place.path() + "/relief" });
    // waitForFinished() is false when the tool did not start or ran past 300 s, and the exit code
    // is looked at only after that.
    ASSERT_TRUE(maker.waitForFinished(300000) && maker.exitCode() == 0) << maker.readAllStandardError().toStdString();
    ASSERT_TRUE(QFile::copy(QString(VELMAROK_DEMO_DIR) + "/../../tools/sceneview/relief.tq3d",
        place.path() + "/relief.tq3d"));
    // The sky box the scene names, so that the sky is lit too.
    QProcess sky;
    sky.start(VELMAROK_MAKESKYBOX, { "--size", "64", place.path() + "/images" });
    ASSERT_TRUE(sky.waitForFinished(120000) && sky.exitCode() == 0) << sky.readAllStandardError().toStdString();
    const QString picture = place.path() + "/wide.png";
    QProcess view;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    // The window system's own windows: their GL buffers follow a resize only
    // at a swap, which is what this picture checks.
    environment.insert("QT_QPA_PLATFORM", "xcb");
    view.setProcessEnvironment(environment);
    // The scene is passed by its bare name and looks for its dataset and images beside itself, so
    // the viewer has to start in the folder that holds all three.
    view.setWorkingDirectory(place.path());
    view.start(VELMAROK_SCENEVIEW, { "--size", "800x600", "--snapshot", picture, "relief.tq3d" });
    ASSERT_TRUE(view.waitForFinished(120000));
    ASSERT_EQ(view.exitCode(), 0) << view.readAllStandardError().toStdString();
    QImage image(picture);
    // Also guards the strips below: their coordinates are fixed for 800x600 and would leave a
    // smaller picture.
    ASSERT_EQ(image.size(), QSize(800, 600));
    // The temporary folder disappears with the test, so a copy goes to the pictures folder for
    // looking at. A failure to save it does not fail the test.
    const QString saved = QString(VELMAROK_PROGRAM_PICTURES) + "/../sceneview-wide.png";
    QDir().mkpath(QFileInfo(saved).absolutePath());
    image.save(saved);
    // Mean brightness and mean step between horizontal neighbours of a strip.
    auto strip = [&image](QRect r, double& brightness, double& step) {
        double sum = 0, steps = 0;
        int count = 0;
        // QRect's bottom() and right() are the last row and column inside. Rows run up to and
        // including it, columns stop one short because each pixel is compared with its right
        // neighbour: QRect(100, 0, 600, 100) gives 599 pairs in each of 100 rows, 59900 in all.
        for (int y = r.top(); y <= r.bottom(); ++y)
            for (int x = r.left(); x < r.right(); ++x) {
                const QColor a = image.pixelColor(x, y), b = image.pixelColor(x + 1, y);
                sum += a.lightness();
                // Sum over three channels, from 0 for equal neighbours to 765 for black beside
                // white. Unrelated random bytes differ by about 85 a channel, so noise would come
                // out near 256.
                steps += std::abs(a.red() - b.red()) + std::abs(a.green() - b.green()) + std::abs(a.blue() - b.blue());
                ++count;
            }
        // Needs a strip at least two pixels wide and one high, otherwise count is 0.
        brightness = sum / count;
        step = steps / count;
    };
    struct Strip {
        const char* name;
        QRect rect;
    };
    // A 640x480 area in the lower left of an 800x600 view covers x below 640 and the rows from 120
    // down. The first strip (rows 0 to 99) lies above it, the second (x 660 to 799, rows 250 to
    // 589) to its right, each with some distance to the edge.
    for (const Strip& s : { Strip { "sky above row 120", QRect(100, 0, 600, 100) },
             Strip { "right of x 640", QRect(660, 250, 140, 340) } }) {
        double brightness = 0, step = 0;
        strip(s.rect, brightness, step);
        // Black has brightness 0 and fails here. Noise could be bright enough, which is why the
        // step is bounded as well: it catches a strip that is lit but not smooth.
        EXPECT_GT(brightness, 30.0) << s.name;
        EXPECT_LT(step, 30.0) << s.name;
    }
}
