// The high-resolution screenshot over the relief, taken as a user does
// through its dialog: the tile files with their world files, joined by
// GDAL's own tools, give the one-picture shot of the same camera, GDAL
// places each tile by its world file, and the camera description beside
// them holds the camera over the whole picture. A folder, a world file or
// a size that cannot be had is reported naming the file, leaving the view
// as it was and no picture behind.
#include "terrain/widget/TerrainEngineWidget.h"

#include "engine/gl/Camera.h"
#include "foundation/FolderRegistry.h"
#include "engine/gl/RenderOptions.h"
#include "terrain/widget/capture/HiResScreenshotDialog.h"
#include "terrain/widget/capture/ScreenshotManager.h"
#include "tests/terrain/WidgetPictureSupport.h"

#include <boost/property_tree/ptree.hpp>
#include <boost/property_tree/xml_parser.hpp>
#include "tests/terrain/AnswerModal.h"
#include "engine/render/TerrainEngine.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QColor>
#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLineEdit>
#include <QMessageBox>
#include <QProcess>
#include <QSpinBox>
#include <QTemporaryDir>
#include <QTimer>

#include <cmath>
#include <functional>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

namespace screenshotmosaictest {

namespace {

using testsupport::answerModal;

// Runs a GDAL tool; its output, or a test failure with its error text.
QByteArray runTool(const QString& program, const QStringList& arguments)
{
    QProcess process;
    process.start(program, arguments);
    if (!process.waitForFinished(120000) || process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0) {
        ADD_FAILURE() << program.toStdString() << " failed: " << process.readAllStandardError().toStdString();
        return QByteArray();
    }
    return process.readAllStandardOutput();
}

class ScreenshotMosaic : public testing::Test, protected widgetpicture::EngineWidgetScene {
protected:
    ScreenshotMosaic()
    {
        ini.set("START_NAVIGATIONMODE", "NM_HELICOPTER");
        ini.set("SCREENSHOT_DEFAULT_DIR", out.path().toStdString());
    }

    void buildWidget(int width, int height)
    {
        ASSERT_NO_FATAL_FAILURE(startWidget(width, height));
        useTestFonts();
        addController(new widgetpicture::StillMode("NM_HELICOPTER"));
        showRelief();
        settledFrame();
    }

    // The shot through the dialog: file, free size, tiles or one picture,
    // with or without the camera description.
    void shoot(const QString& file, int width, int height, bool onePicture, bool description)
    {
        const auto poll = answerModal<HiResScreenshotDialog>([&](HiResScreenshotDialog& dialog) {
            dialog.setFileName(file);
            dialog.findChild<QCheckBox*>(QStringLiteral("keep_aspect"))->setChecked(false);
            dialog.findChild<QSpinBox*>(QStringLiteral("width_spinbox"))->setValue(width);
            dialog.findChild<QSpinBox*>(QStringLiteral("height_spinbox"))->setValue(height);
            dialog.setMosaicImages(onePicture);
            dialog.setCameraDescription(description);
            dialog.accept();
        });
        widget->hiResScreenshot();
    }

    QTemporaryDir out;
};

} // namespace

TEST_F(ScreenshotMosaic, TilesJoinedByGdalAreTheOnePictureAndCarryTheCamera)
{
    ASSERT_NO_FATAL_FAILURE(buildWidget(1000, 600));
    const Camera before = *widget->getCamera();

    shoot(out.filePath("whole.jpg"), 2500, 1300, true, false);
    shoot(out.filePath("mosaic.jpg"), 2500, 1300, false, true);

    // Nine tiles: four full ones, the right strip, the bottom strip, the
    // corner, each with its world file.
    QStringList tiles;
    for (int i = 0; i < 9; ++i) {
        tiles << out.filePath(QStringLiteral("mosaic_%1.jpg").arg(i));
        ASSERT_TRUE(QFile::exists(tiles.back())) << tiles.back().toStdString();
        ASSERT_TRUE(QFile::exists(tiles.back() + "W")) << tiles.back().toStdString();
    }
    EXPECT_FALSE(QFile::exists(out.filePath("mosaic_9.jpg")));

    // GDAL reads tile 5 (the right strip's second row, at 2000, 600) where
    // its world file puts it: the file names the centre of the top-left
    // pixel, GDAL gives its corner.
    const QJsonObject info
        = QJsonDocument::fromJson(runTool(QStringLiteral("gdalinfo"), { QStringLiteral("-json"), tiles[5] })).object();
    const QJsonArray size = info.value(QStringLiteral("size")).toArray();
    ASSERT_EQ(size.size(), 2);
    EXPECT_EQ(size[0].toInt(), 500);
    EXPECT_EQ(size[1].toInt(), 600);
    const QJsonArray transform = info.value(QStringLiteral("geoTransform")).toArray();
    ASSERT_EQ(transform.size(), 6);
    const double expected[6] = { 1999.5, 1.0, 0.0, -599.5, 0.0, -1.0 };
    for (int i = 0; i < 6; ++i)
        EXPECT_DOUBLE_EQ(transform[i].toDouble(), expected[i]) << "term " << i;

    // The tiles joined by GDAL alone are the one-picture shot.
    const QString vrt = out.filePath("joined.vrt");
    const QString joined = out.filePath("joined.png");
    runTool(QStringLiteral("gdalbuildvrt"), QStringList { QStringLiteral("-q"), vrt } + tiles);
    runTool(QStringLiteral("gdal_translate"), { QStringLiteral("-q"), QStringLiteral("-of"), QStringLiteral("PNG"), vrt, joined });
    const QImage mosaic = QImage(joined).convertToFormat(QImage::Format_RGB32);
    const QImage whole = QImage(out.filePath("whole.jpg")).convertToFormat(QImage::Format_RGB32);
    ASSERT_EQ(mosaic.size(), QSize(2500, 1300));
    ASSERT_EQ(whole.size(), QSize(2500, 1300));
    testsupport::savePicture(mosaic, "ScreenshotMosaic_joined_by_gdal");
    // Tile by tile, so that a tile in the wrong place shows.
    const QRect places[] = { { 0, 0, 1000, 600 }, { 1000, 0, 1000, 600 }, { 0, 600, 1000, 600 },
        { 1000, 600, 1000, 600 }, { 2000, 0, 500, 600 }, { 2000, 600, 500, 600 }, { 0, 1200, 1000, 100 },
        { 1000, 1200, 1000, 100 }, { 2000, 1200, 500, 100 } };
    for (const QRect& place : places)
        EXPECT_LT(widgetpicture::meanDifference(mosaic.copy(place), whole.copy(place)), 3.0)
            << place.x() << "," << place.y();
    // The pictures are not blank: the relief shows.
    EXPECT_GT(widgetpicture::terrainShare(whole), 0.2);

    // The description beside the tiles: the camera over the whole picture.
    boost::property_tree::ptree description;
    ASSERT_NO_THROW(boost::property_tree::read_xml(out.filePath("mosaic.txt").toStdString(), description));
    EXPECT_EQ(description.get<int>("camera.resolution.width"), 2500);
    EXPECT_EQ(description.get<int>("camera.resolution.height"), 1300);
    Camera overWhole = before;
    overWhole.setViewport(2500, 1300, 0, 0, 1.0);
    overWhole.update();
    const Matrix4d& m = overWhole.getCombinedMatrix();
    std::istringstream rows(description.get<std::string>("camera.transform"));
    for (int row = 0; row < 4; ++row)
        for (int column = 0; column < 4; ++column) {
            double value = 0.0;
            ASSERT_TRUE(rows >> value);
            EXPECT_NEAR(value, m(row, column), 1e-9 + 1e-9 * std::fabs(m(row, column))) << row << "," << column;
        }

    // The view as it was.
    EXPECT_LT((widget->getCamera()->getPosition() - before.getPosition()).length(), 1e-6);
    int vw = 0, vh = 0;
    widget->getCamera()->getViewportSize(vw, vh);
    EXPECT_EQ(QSize(vw, vh), widget->size());
}

TEST_F(ScreenshotMosaic, WhatCannotBeWrittenIsReportedByNameAndLeavesNothing)
{
    ASSERT_NO_FATAL_FAILURE(buildWidget(400, 300));
    // A world file that cannot be written: a folder holds its name.
    ASSERT_TRUE(QDir(out.path()).mkdir(QStringLiteral("blocked_0.jpgW")));
    struct Case {
        const char* name;
        QString file;
        int width, height;
        bool onePicture;
        bool description;
        QString named;                // the file the message names
        QStringList absent;           // left behind by nobody
        const char* advice = nullptr; // more of the message
    } cases[] = {
        { "folder missing", out.filePath("missing/shot.jpg"), 800, 600, true, false, QStringLiteral("missing/shot.jpg"),
            { out.filePath("missing/shot.jpg"), out.filePath("missing/shot.txt") } },
        { "world file blocked", out.filePath("blocked.jpg"), 800, 600, false, true, QStringLiteral("blocked_0.jpgW"),
            { out.filePath("blocked_0.jpg"), out.filePath("blocked_1.jpg") } },
        { "too large for one picture", out.filePath("huge.jpg"), 60000, 40000, true, true, QStringLiteral("huge.jpg"),
            { out.filePath("huge.jpg"), out.filePath("huge.txt") }, "tiles" },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        widget->engine().getRenderOptions().setFlag(RenderOptions::PROGRESSIVE_RENDERING, true);
        const Vector3d eye = widget->getCamera()->getPosition();
        QString error;
        bool reported = false;
        const auto boxPoll = answerModal<QMessageBox>(
            [&](QMessageBox& box) {
                error = box.windowTitle() + ": " + box.text();
                box.accept();
            },
            &reported);
        shoot(c.file, c.width, c.height, c.onePicture, c.description);
        QTest::qWait(50);
        EXPECT_TRUE(reported);
        EXPECT_TRUE(error.startsWith(QStringLiteral("Error: "))) << error.toStdString();
        EXPECT_TRUE(error.contains(c.named)) << error.toStdString();
        if (c.advice) {
            EXPECT_TRUE(error.contains(QLatin1String(c.advice))) << error.toStdString();
        }
        for (const QString& file : c.absent)
            EXPECT_FALSE(QFile::exists(file)) << file.toStdString();
        EXPECT_LT((widget->getCamera()->getPosition() - eye).length(), 1e-6);
        int vw = 0, vh = 0;
        widget->getCamera()->getViewportSize(vw, vh);
        EXPECT_EQ(QSize(vw, vh), widget->size());
        double l, r, t, b;
        widget->getCamera()->getSubFrustum(l, r, t, b);
        EXPECT_EQ(std::vector<double>({ l, r, t, b }), std::vector<double>({ 0.0, 1.0, 1.0, 0.0 }));
        EXPECT_TRUE(widget->engine().getRenderOptions().hasFlag(RenderOptions::PROGRESSIVE_RENDERING));
    }
}

TEST_F(ScreenshotMosaic, GrabberKeepsItsEyeAndGrabsTheView)
{
    ASSERT_NO_FATAL_FAILURE(buildWidget(400, 300));
    EXPECT_EQ(OpenGLBufferImageGrabber().readBuffer(), 0x0404u);
    const QImage view = widget->grabFrame();
    for (unsigned eye : { 0x0400u, 0x0401u }) {
        OpenGLBufferImageGrabber grabber(eye);
        EXPECT_EQ(grabber.readBuffer(), eye);
        QImage image;
        grabber.grab(image, *widget);
        ASSERT_EQ(image.size(), widget->size());
        EXPECT_LT(widgetpicture::meanDifference(image, view), 2.0) << eye;
    }
}

// The logo stands once in the picture, in the corner where the view has it
// (LOGO_DISTANCE_X from the right, LOGO_DISTANCE_Y above the bottom), not
// once in every tile the picture is made of.
TEST_F(ScreenshotMosaic, TheMosaicCarriesTheLogoOnceWhereTheViewHasIt)
{
    QTemporaryDir images;
    ASSERT_TRUE(images.isValid());
    QImage logo(128, 64, QImage::Format_ARGB32);
    logo.fill(qRgba(255, 0, 255, 255));
    ASSERT_TRUE(logo.save(images.filePath("magenta-logo.png")));
    FolderRegistry::addFolder(FolderRegistry::Images, images.path().toStdString());
    ini.set("SHOW_LOGO", "1");
    ini.set("LOGO_IMAGE", "magenta-logo.png");
    ASSERT_NO_FATAL_FAILURE(buildWidget(400, 300));

    const auto magenta = [](const QImage& picture, QRect& box) {
        int n = 0;
        box = QRect();
        for (int y = 0; y < picture.height(); ++y)
            for (int x = 0; x < picture.width(); ++x) {
                const QColor c = picture.pixelColor(x, y);
                if (c.red() > 200 && c.blue() > 200 && c.green() < 60) {
                    ++n;
                    box |= QRect(x, y, 1, 1);
                }
            }
        return n;
    };
    QRect box;
    const QImage view = settledFrame();
    ASSERT_GT(magenta(view, box), 128 * 64 * 9 / 10) << "the view shows the logo";

    // A picture of two by two tiles and one of three by two with a strip.
    const struct {
        int width, height;
    } shots[] = { { 800, 600 }, { 1100, 600 } };
    for (const auto& shot : shots) {
        const QString file = out.filePath(QStringLiteral("logo-%1.jpg").arg(shot.width));
        shoot(file, shot.width, shot.height, true, false);
        const QImage picture = QImage(file).convertToFormat(QImage::Format_RGB32);
        ASSERT_EQ(picture.size(), QSize(shot.width, shot.height));
        testsupport::savePicture(picture, QStringLiteral("ScreenshotMosaic_logo_%1").arg(shot.width));
        const int pixels = magenta(picture, box);
        EXPECT_GT(pixels, 128 * 64 * 8 / 10) << shot.width << ": the logo is in the picture";
        EXPECT_LT(pixels, 128 * 64 * 12 / 10) << shot.width << ": the logo is in the picture once";
        EXPECT_LE(std::abs(box.right() - (shot.width - 1 - 10)), 2) << shot.width << ": " << box.right();
        EXPECT_LE(std::abs(box.bottom() - (shot.height - 1 - 10)), 2) << shot.width << ": " << box.bottom();
        EXPECT_LE(std::abs(box.width() - 128), 3) << shot.width;
        EXPECT_LE(std::abs(box.height() - 64), 3) << shot.width;
    }
    FolderRegistry::clear();
}

} // namespace screenshotmosaictest
