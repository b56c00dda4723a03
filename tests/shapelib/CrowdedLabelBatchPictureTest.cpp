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
#include "tests/shapelib/LabelPictureSupport.h"
#include "tests/shapelib/ShapeTestSupport.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QImage>
#include <QTemporaryDir>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

using namespace shapetest;

namespace {

constexpr int kWidth = 400, kHeight = 300;

QString picturePath(const QString& name)
{
    return QDir(VELMAROK_TEST_PICTURE_DIR).filePath(name + ".png");
}

// How a picture's labels are drawn: gathered, with every label's glyphs and
// outline copies (Batched) or with its finished text from the label atlas
// (Composed), or one by one.
enum Mode { Batched, Composed, OneByOne };

QString pictureName(Mode mode, int ground, bool twoTextures)
{
    static const char* const names[] = { "batched", "composed", "oneByOne" };
    return QString("CrowdedLabelBatch_%1_%2%3").arg(names[mode]).arg(ground).arg(twoTextures ? "_twoTextures" : "");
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
    QTemporaryDir images;
    QImage flag(24, 12, QImage::Format_ARGB32);
    flag.fill(qRgba(200, 40, 200, 160));
    // Two textures: the rows from that of 'a' on in the second, so that
    // "Ort" has its 'O' in the first and its "rt" in the second.
    const std::string error = labelpicture::start(
        images, twoTextures ? new fonttest::SplitAtlasAllocator('a') : nullptr, { { "flag.png", flag } });
    if (!error.empty())
        return error;

    shp::SHPShapefileRenderer renderer;
    labelpicture::standAtTheTestPlace(renderer);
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
    for (const Mode mode : { Batched, Composed, OneByOne }) {
        const bool batched = mode != OneByOne;
        renderer.iconList().setBatching(batched);
        renderer.iconList().batch().setComposing(mode == Composed);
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
                // A label whose text changes while the view stands is made
                // anew with the new text, and again when it changes back.
                auto pinned = std::next(hidden);
                while (pinned != file->objects().end() && pinned->second->dataPort()->getIcon().empty())
                    ++pinned;
                if (pinned == file->objects().end())
                    return "no pin after the hidden object";
                shp::SHPObject* renamed = pinned->second;
                const std::string label = renamed->dataPort()->getIconLabel();
                for (const std::string& text : { std::string("Ort neu"), label }) {
                    renamed->dataPort()->setIconLabel(text);
                    draw();
                    if (batch.lastDrawReusedBuffer()
                        || renamed->icon()->lastDraw().text != std::wstring(text.begin(), text.end()))
                        return "the label renamed to " + text + " was drawn as it stood";
                }
            }
            if (testsupport::savePicture(gl.grab(), pictureName(mode, g, twoTextures)).isEmpty())
                return "the picture could not be saved";
            if (batched) {
                const shp::SHPLabelBatch& batch = renderer.iconList().batch();
                std::printf("batch: %zu labels, %zu layers, %zu draws\n", batch.labelCount(), batch.lastLayers(),
                    batch.lastDrawCalls());
                if (batch.labelCount() < 100)
                    return "the batch holds " + std::to_string(batch.labelCount()) + " labels";
                // Composed, all but the labels of the selected object take
                // their text from the atlas; else none.
                const std::size_t composed = batch.lastComposedLabels();
                if (mode == Composed ? composed + 2 < batch.labelCount() : composed != 0)
                    return std::to_string(composed) + " of " + std::to_string(batch.labelCount())
                        + " labels took their text from the atlas";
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
            SCOPED_TRACE(pictureName(Batched, g, twoTextures).toStdString());
            const QImage batched(picturePath(pictureName(Batched, g, twoTextures)));
            const QImage oneByOne(picturePath(pictureName(OneByOne, g, twoTextures)));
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

            // With the labels' text from the atlas, the same pixels are drawn
            // on (the labels where and as large as they were); the colours
            // differ where labels fade, as one piece instead of ten copies
            // (the test below holds those colours).
            const QImage composed(picturePath(pictureName(Composed, g, twoTextures)));
            ASSERT_EQ(composed.size(), oneByOne.size());
            int both = 0, composedDrawn = 0;
            for (int y = 0; y < composed.height(); ++y)
                for (int x = 0; x < composed.width(); ++x) {
                    const bool p = composed.pixel(x, y) != ground, q = oneByOne.pixel(x, y) != ground;
                    both += p && q ? 1 : 0;
                    composedDrawn += p ? 1 : 0;
                }
            EXPECT_GE(both, drawn - drawn / 50) << both << " of " << drawn << " drawn pixels drawn when composed";
            EXPECT_LE(composedDrawn, drawn + drawn / 20) << composedDrawn << " pixels drawn when composed";
        }
}

namespace {

// One pin with its label straight below the eye, opaque and fading, with
// the label's text from the atlas and drawn glyph by glyph.
QString fadePictureName(bool composed, bool fading)
{
    return QString("ComposedLabelFade_%1_%2").arg(composed ? "composed" : "glyphs").arg(fading ? "fading" : "opaque");
}

std::string drawFadePictures()
{
    configtest::IniScope ini;
    testsupport::GLTestContext gl(kWidth, kHeight);
    if (!gl.valid())
        return "no GL context: " + gl.error().toStdString();
    gl.bind();
    QTemporaryDir images;
    const std::string error = labelpicture::start(images);
    if (!error.empty())
        return error;
    shp::SHPShapefileRenderer renderer;
    labelpicture::standAtTheTestPlace(renderer);
    // Seen from about 2 km: opaque within a view distance of 5 km, about
    // half faded out within one of 2.3 km.
    for (const bool fading : { false, true }) {
        MemoryLayer layer(wkbPoint25D,
            { { "NAME", OFTString }, { "ICON", OFTString }, { "ICON_LABEL", OFTString }, { "LABEL_A", OFTInteger },
                { "SIZE", OFTReal }, { "FONT_SIZE", OFTReal }, { "ICON_HOEHE", OFTReal }, { "LINE", OFTInteger },
                { "DISTANCE", OFTReal }, { "DIST_OUT", OFTReal }, { "COLOR", OFTString } });
        layer.add(point(600000, 5200000, 1000),
            { { "NAME", "Kirche" }, { "ICON", "pin.png" }, { "ICON_LABEL", "Bergkirche St. Anna" }, { "LABEL_A", "1" },
                { "SIZE", "150" }, { "FONT_SIZE", "110" }, { "ICON_HOEHE", "0" }, { "LINE", "0" },
                { "DISTANCE", fading ? "2300" : "5000" }, { "DIST_OUT", "1" }, { "COLOR", "#ffff40" } });
        auto file = std::make_unique<shp::SHPRenderableShapefile>(&renderer);
        if (!layer.openIn(*file))
            return "the layer did not open";
        shp::SHPObject* o = firstObject(*file);
        if (!o)
            return "no object";
        o->setVisible(true);
        o->refreshFromDataPort();
        o->icon()->updateFromDataPort();
        const float* a = o->icon()->getAnchor();
        const Vector3d anchor = Vector3d(a[0], a[1], a[2]) + shp::SHPShapefileRenderer::sceneOrigin();
        const Vector3d up = anchor * (1.0 / anchor.length());
        Vector3d north = Vector3d(0, 0, 1) - up * up.z;
        north = north * (1.0 / north.length());
        Camera camera;
        camera.setViewport(kWidth, kHeight);
        camera.setFieldOfView(45.0);
        camera.setNearFar(1, 100000);
        camera.setLookAt(anchor + up * 2000.0, anchor, north);
        RenderOptions options;
        options.flags = RenderOptions::LABELS;
        for (const bool composed : { false, true }) {
            renderer.iconList().batch().setComposing(composed);
            gl.bind();
            glClearColor(kGrounds[0][0], kGrounds[0][1], kGrounds[0][2], 1);
            glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT | GL_STENCIL_BUFFER_BIT);
            renderer.onUpdate(camera, options);
            renderer.onRender(camera, 0);
            if (renderer.iconList().batch().lastComposedLabels() != (composed ? 1u : 0u))
                return "the label's text did not come from where it should";
            if (testsupport::savePicture(gl.grab(), fadePictureName(composed, fading)).isEmpty())
                return "the picture could not be saved";
        }
        gl.bind();
        file.reset();
    }
    shp::SHPIconFactory::instance().clear();
    FolderRegistry::clear();
    return std::string();
}

// How a fading label relates to the opaque one over the same ground: the
// share a of the opaque colour on each pixel of it that differs from the ground
// (fading = a opaque + (1 - a) ground), as the median and the share of
// pixels within 0.08 of it.
struct Fade {
    double median = 0.0, within = 0.0;
    int pixels = 0;
};

Fade fadeOf(const QImage& opaque, const QImage& fading)
{
    const QRgb ground = opaque.pixel(0, 0);
    std::vector<double> shares;
    for (int y = 0; y < opaque.height(); ++y)
        for (int x = 0; x < opaque.width(); ++x) {
            const QRgb p = opaque.pixel(x, y), q = fading.pixel(x, y);
            if (qGreen(p) > qRed(p) + 100)
                continue; // the pin: its image fades through the batch's image path
            const int channels[3][3] = { { qRed(p), qRed(q), qRed(ground) }, { qGreen(p), qGreen(q), qGreen(ground) },
                { qBlue(p), qBlue(q), qBlue(ground) } };
            // The channel furthest from the ground tells the share best.
            int best = 0;
            for (int c = 1; c < 3; ++c)
                if (std::abs(channels[c][0] - channels[c][2]) > std::abs(channels[best][0] - channels[best][2]))
                    best = c;
            const int span = channels[best][0] - channels[best][2];
            if (std::abs(span) < 48)
                continue;
            shares.push_back(double(channels[best][1] - channels[best][2]) / span);
        }
    Fade fade;
    fade.pixels = int(shares.size());
    if (shares.empty())
        return fade;
    std::sort(shares.begin(), shares.end());
    fade.median = shares[shares.size() / 2];
    fade.within = double(std::count_if(shares.begin(), shares.end(), [&](double share) {
        return std::abs(share - fade.median) <= 0.08;
    })) / double(shares.size());
    return fade;
}

} // namespace

TEST(CrowdedLabelBatchPictures, ALabelFromTheAtlasLooksAsDrawnGlyphByGlyphAndFadesAsOnePiece)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            const std::string error = drawFadePictures();
            if (!error.empty())
                std::fprintf(stderr, "%s\n", error.c_str());
            std::fflush(stderr);
            std::_Exit(error.empty() ? 0 : 1);
        },
        testing::ExitedWithCode(0), "")
        << "the pictures are drawn";
    QImage pictures[2][2];
    for (const bool composed : { false, true })
        for (const bool fading : { false, true }) {
            pictures[composed][fading] = QImage(picturePath(fadePictureName(composed, fading)));
            ASSERT_FALSE(pictures[composed][fading].isNull());
        }
    // Opaque, the label from the atlas covers the pixels its glyphs and
    // their outline copies cover: its letters (text-coloured) and their
    // outline (black) span the same boxes.
    const auto boxes = [](const QImage& picture) {
        std::vector<int> box { picture.width(), picture.height(), -1, -1, picture.width(), picture.height(), -1, -1 };
        for (int y = 0; y < picture.height(); ++y)
            for (int x = 0; x < picture.width(); ++x) {
                const QRgb p = picture.pixel(x, y);
                const bool text = qRed(p) > 150 && qGreen(p) > 150 && qBlue(p) < 120;
                const bool dark = qRed(p) < 20 && qGreen(p) < 20 && qBlue(p) < 20;
                for (const auto& [on, at] : { std::pair<bool, int> { text, 0 }, { dark, 4 } })
                    if (on) {
                        box[at] = std::min(box[at], x);
                        box[at + 1] = std::min(box[at + 1], y);
                        box[at + 2] = std::max(box[at + 2], x);
                        box[at + 3] = std::max(box[at + 3], y);
                    }
            }
        return box;
    };
    const std::vector<int> glyphBoxes = boxes(pictures[0][0]), composedBoxes = boxes(pictures[1][0]);
    ASSERT_GE(glyphBoxes[2], glyphBoxes[0]) << "the letters are seen";
    ASSERT_GE(glyphBoxes[6], glyphBoxes[4]) << "their outline is seen";
    for (std::size_t i = 0; i < glyphBoxes.size(); ++i)
        EXPECT_NEAR(composedBoxes[i], glyphBoxes[i], 2)
            << "side " << i % 4 << (i < 4 ? " of the letters" : " of the outline");
    // Fading, the label from the atlas fades as one piece: one share of the
    // opaque colour on every pixel, outline and letters alike. Ten copies do not: their
    // outline fades with the square of the alpha, and darkens where the
    // copies overlap.
    const Fade one = fadeOf(pictures[1][0], pictures[1][1]);
    const Fade copies = fadeOf(pictures[0][0], pictures[0][1]);
    std::printf("fade: composed %.3f (%.3f within), glyphs %.3f (%.3f within)\n", one.median, one.within, copies.median,
        copies.within);
    EXPECT_GT(one.pixels, 300);
    EXPECT_GT(one.median, 0.2);
    EXPECT_LT(one.median, 0.9);
    EXPECT_GE(one.within, 0.95) << "one share of the opaque colour on every pixel";
    EXPECT_LT(copies.within, one.within);
}
