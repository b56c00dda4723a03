// The label pass gathers a crowded layer's icons into few draws
// (SHPLabelBatch) and lays the same picture as drawing them one after the
// other: a field of overlapping pins with labels beside and above them, in
// several colours and fading with the distance, text-only objects on poles,
// a selected object (drawn the usual way in the middle of the batch), seen
// obliquely over two grounds. Both pictures are drawn with the real font
// engine in a child process (a death-test run, as the engine is
// process-wide) and compared pixel by pixel in the parent. They are drawn
// again with the font's glyphs spread over two textures (labels whose
// letters lie in both), where the batch must match the labels drawn one by
// one from the same textures as well.

#include "tests/GLTestSupport.h"

#include "engine/gl/Camera.h"
#include "engine/gl/RenderOptions.h"
#include "engine/render/SHPIconFactory.h"
#include "foundation/FolderRegistry.h"
#include "overlaylib/FileScannerQT.h"
#include "overlaylib/FontEngine.h"
#include "overlaylib/OpenGLSingleTextureFontAllocator.h"
#include "shapelib/SHPIcon.h"
#include "shapelib/SHPShapefileRenderer.h"
#include "tests/config/IniScope.h"
#include "tests/overlaylib/FontTestSupport.h"
#include "tests/overlaylib/SplitAtlasAllocator.h"
#include "tests/shapelib/ShapeTestSupport.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QImage>
#include <QTemporaryDir>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>

using namespace shapetest;

namespace {

constexpr int kWidth = 400, kHeight = 300;

QString picturePath(const QString& name)
{
    return QDir(VELMAROK_TEST_PICTURE_DIR).filePath(name + ".png");
}

QString pictureName(bool batched, int ground, bool twoTextures)
{
    return QString("CrowdedLabelBatch_%1_%2%3")
        .arg(batched ? "batched" : "oneByOne")
        .arg(ground)
        .arg(twoTextures ? "_twoTextures" : "");
}

const float kGrounds[2][3] = { { 0.12f, 0.14f, 0.12f }, { 0.95f, 0.95f, 0.92f } };

std::string drawPictures(bool twoTextures)
{
    configtest::IniScope ini;
    ini.set("SHAPE_ZSCALE", "0.1");
    testsupport::GLTestContext gl(kWidth, kHeight);
    if (!gl.valid())
        return "no GL context: " + gl.error().toStdString();
    gl.bind();
    if (fonttest::sansRegular().empty())
        return "Liberation Sans is not installed";
    // Two textures: the rows from that of 'a' on in the second, so that
    // "Ort" has its 'O' in the first and its "rt" in the second.
    FontEngine::initialize(96, 96, { fonttest::liberationFolder(), fonttest::dejaVuFolder() }, new FileScannerQT,
        twoTextures ? new fonttest::SplitAtlasAllocator('a') : new OpenGLSingleTextureFontAllocator, 0.08f, {}, 255);
    QTemporaryDir images;
    QImage pin(16, 16, QImage::Format_ARGB32);
    pin.fill(qRgba(0, 255, 0, 255));
    QImage flag(24, 12, QImage::Format_ARGB32);
    flag.fill(qRgba(200, 40, 200, 160));
    if (!images.isValid() || !pin.save(images.filePath("pin.png")) || !flag.save(images.filePath("flag.png")))
        return "the images could not be written";
    FolderRegistry::clear();
    FolderRegistry::addFolder(FolderRegistry::Images, images.path().toStdString());
    shp::SHPIconFactory::instance().clear();

    shp::SHPShapefileRenderer renderer;
    const float position[3] = { 46.94f, 10.31f, 0.0f };
    const float identity[9] = { 1, 0, 0, 0, 1, 0, 0, 0, 1 };
    renderer.setReferenceFrame(position, identity, false);
    MemoryLayer layer(wkbPoint25D,
        { { "NAME", OFTString }, { "ICON", OFTString }, { "ICON_LABEL", OFTString }, { "LABEL_A", OFTInteger },
            { "SIZE", OFTReal }, { "FONT_SIZE", OFTReal }, { "ICON_HOEHE", OFTReal }, { "LINE", OFTInteger },
            { "DISTANCE", OFTReal }, { "DIST_OUT", OFTReal }, { "COLOR", OFTString } });
    const char* colours[] = { "#ffff00", "#ffffff", "#ff8040", "#40c0ff" };
    constexpr int kSide = 14;
    for (int i = 0; i < kSide * kSide; ++i) {
        const int col = i % kSide, row = i / kSide;
        const std::string name = "Ort " + std::to_string(i);
        const bool textOnly = i % 7 == 3;
        layer.add(point(599300 + 100.0 * col, 5199300 + 100.0 * row, 1000 + 10.0 * (i % 5)),
            { { "NAME", name }, { "ICON", textOnly ? "" : (i % 3 == 0 ? "flag.png" : "pin.png") },
                { "ICON_LABEL", textOnly ? "" : name }, { "LABEL_A", i % 4 == 0 ? "0" : "1" }, { "SIZE", "60" },
                { "FONT_SIZE", "50" }, { "ICON_HOEHE", textOnly ? "120" : "40" }, { "LINE", "1" },
                // The far rows fade out towards their view distance.
                { "DISTANCE", row > 10 ? "3200" : "20000" }, { "DIST_OUT", "1" }, { "COLOR", colours[i % 4] } });
    }
    auto file = std::make_unique<shp::SHPRenderableShapefile>(&renderer);
    if (!layer.openIn(*file))
        return "the layer did not open";
    for (const auto& entry : file->objects()) {
        entry.second->setVisible(true);
        entry.second->refreshFromDataPort();
    }
    // One selected object in the middle: drawn the usual way between the
    // batch's draws.
    auto middle = file->objects().begin();
    std::advance(middle, kSide * kSide / 2 + kSide / 2);
    middle->second->setSelectionState(1);

    shp::SHPObject* any = firstObject(*file);
    any->icon()->updateFromDataPort();
    const float* a = any->icon()->getAnchor();
    const Vector3d anchor = Vector3d(a[0], a[1], a[2]) + shp::SHPShapefileRenderer::sceneOrigin();
    const Vector3d up = anchor * (1.0 / anchor.length());
    Vector3d north = Vector3d(0, 0, 1) - up * up.z;
    north = north * (1.0 / north.length());
    // From the south-west, about 2 km away and 1 km above the field's centre.
    const Vector3d centre = anchor + north * 650.0;
    const Vector3d east(
        north.y * up.z - north.z * up.y, north.z * up.x - north.x * up.z, north.x * up.y - north.y * up.x);
    Camera camera;
    camera.setViewport(kWidth, kHeight);
    camera.setFieldOfView(45.0);
    camera.setNearFar(1, 100000);
    camera.setLookAt(centre - north * 1700.0 + east * 150.0 + up * 1000.0, centre, up);
    RenderOptions options;
    options.flags = RenderOptions::LABELS;
    // On the second ground one object in the middle of the order is hidden:
    // the batch takes the labels before it over from the frame before and
    // makes those after it anew; a frame drawn again as it stands takes
    // every label over and draws the vertex buffer as it was.
    auto hidden = file->objects().begin();
    std::advance(hidden, kSide * 3 + 5);
    for (const bool batched : { true, false }) {
        renderer.iconList().setBatching(batched);
        for (int g = 0; g < 2; ++g) {
            hidden->second->setVisible(g == 0);
            const auto draw = [&] {
                gl.bind();
                glClearColor(kGrounds[g][0], kGrounds[g][1], kGrounds[g][2], 1);
                glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT | GL_STENCIL_BUFFER_BIT);
                renderer.onUpdate(camera, options);
                renderer.onRender(camera, 0);
            };
            draw();
            if (batched && g == 1) {
                const shp::SHPLabelBatch& batch = renderer.iconList().batch();
                if (batch.lastKeptLabels() == 0 || batch.lastKeptLabels() + 10 > batch.labelCount()
                    || batch.lastDrawReusedBuffer())
                    return "with one label hidden the batch kept " + std::to_string(batch.lastKeptLabels()) + " of "
                        + std::to_string(batch.labelCount()) + " labels";
                draw();
                if (!batch.lastDrawReusedBuffer())
                    return "the frame drawn again was made anew";
            }
            if (testsupport::savePicture(gl.grab(), pictureName(batched, g, twoTextures)).isEmpty())
                return "the picture could not be saved";
            if (batched) {
                const shp::SHPLabelBatch& batch = renderer.iconList().batch();
                std::printf("batch: %zu labels, %zu layers, %zu draws\n", batch.labelCount(), batch.lastLayers(),
                    batch.lastDrawCalls());
                if (batch.labelCount() < 100)
                    return "the batch holds " + std::to_string(batch.labelCount()) + " labels";
                // One by one, a label takes a dozen draws (the outline alone
                // eight), or twice as many with its text in two textures;
                // there, each layer draws its text in four draws instead of
                // one (the outlines from either texture, then the text).
                if (batch.lastDrawCalls() > batch.labelCount() * (twoTextures ? 4 : 2))
                    return "the batch drew " + std::to_string(batch.lastDrawCalls()) + " times for "
                        + std::to_string(batch.labelCount()) + " labels";
            }
        }
    }
    gl.bind();
    file.reset();
    shp::SHPIconFactory::instance().clear();
    FolderRegistry::clear();
    return std::string();
}

} // namespace

TEST(CrowdedLabelBatchPictures, GatheredLabelsLayTheSamePictureAsLabelsDrawnOneByOne)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    for (const bool twoTextures : { false, true }) {
        EXPECT_EXIT(
            {
                const std::string error = drawPictures(twoTextures);
                if (!error.empty())
                    std::fprintf(stderr, "%s\n", error.c_str());
                std::fflush(stderr);
                std::_Exit(error.empty() ? 0 : 1);
            },
            testing::ExitedWithCode(0), "")
            << "the pictures are drawn, " << (twoTextures ? "two" : "one") << " font texture(s)";
    }

    // The batch's pictures against the labels drawn one by one with the
    // same font textures. (The font renderer's test holds the pictures of
    // one texture and of two to each other.)
    for (const bool twoTextures : { false, true })
        for (int g = 0; g < 2; ++g) {
            SCOPED_TRACE(pictureName(true, g, twoTextures).toStdString());
            const QImage batched(picturePath(pictureName(true, g, twoTextures)));
            const QImage oneByOne(picturePath(pictureName(false, g, twoTextures)));
            ASSERT_FALSE(batched.isNull());
            ASSERT_EQ(batched.size(), oneByOne.size());
            const QRgb ground = oneByOne.pixel(0, 0);
            int drawn = 0, differing = 0, largest = 0;
            for (int y = 0; y < batched.height(); ++y)
                for (int x = 0; x < batched.width(); ++x) {
                    const QRgb p = batched.pixel(x, y), q = oneByOne.pixel(x, y);
                    drawn += q != ground ? 1 : 0;
                    const int d = std::max({ std::abs(qRed(p) - qRed(q)), std::abs(qGreen(p) - qGreen(q)),
                        std::abs(qBlue(p) - qBlue(q)) });
                    differing += d > 0 ? 1 : 0;
                    largest = std::max(largest, d);
                }
            EXPECT_GT(drawn, batched.width() * batched.height() / 10) << "a crowded field of labels";
            // The same colours on every pixel, but for a few on the edges of
            // letters: the batch places its vertices in eye space itself, and
            // a rounding in the last bit of a coordinate samples a glyph's
            // edge a little differently.
            EXPECT_LE(largest, 24) << differing << " pixels differ";
            EXPECT_LE(differing, drawn / 1000) << differing << " of " << drawn << " drawn pixels differ";
        }
}
