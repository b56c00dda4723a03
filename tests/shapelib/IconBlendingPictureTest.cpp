// The icons' blending switch: a half-transparent icon picture lets the
// ground through while the switch is on and is drawn solid (the same over
// any ground) while it is off; gathered into the label batch and drawn one
// by one alike. Drawn with the real font engine in a child process (a
// death-test run, as the engine is process-wide).

#include "tests/GLTestSupport.h"

#include "engine/gl/Camera.h"
#include "engine/gl/RenderOptions.h"
#include "engine/render/SHPIconFactory.h"
#include "foundation/FolderRegistry.h"
#include "shapelib/SHPIcon.h"
#include "shapelib/SHPSettings.h"
#include "shapelib/SHPShapefileRenderer.h"
#include "tests/config/IniScope.h"
#include "tests/shapelib/LabelPictureSupport.h"
#include "tests/shapelib/ShapeTestSupport.h"

#include <gtest/gtest.h>

#include <QImage>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>

using namespace shapetest;

namespace {

constexpr int kWidth = 200, kHeight = 150;
// The icon's picture: magenta at alpha 160 of 255.
const QRgb kPicture = qRgba(200, 40, 200, 160);

std::string drawWithAndWithoutBlending()
{
    configtest::IniScope ini;
    testsupport::GLTestContext gl(kWidth, kHeight);
    if (!gl.valid())
        return "no GL context: " + gl.error().toStdString();
    gl.bind();
    QTemporaryDir images;
    QImage flag(24, 24, QImage::Format_ARGB32);
    flag.fill(kPicture);
    const std::string error = labelpicture::start(images, nullptr, { { "pin.png", flag } });
    if (!error.empty())
        return error;
    shp::SHPShapefileRenderer renderer;
    labelpicture::standAtTheTestPlace(renderer);
    MemoryLayer layer(wkbPoint25D,
        { { "NAME", OFTString }, { "ICON", OFTString }, { "SIZE", OFTReal }, { "ICON_HOEHE", OFTReal },
            { "LINE", OFTInteger }, { "DISTANCE", OFTReal } });
    layer.add(point(600000, 5200000, 1000),
        { { "NAME", "Hütte" }, { "ICON", "pin.png" }, { "SIZE", "150" }, { "ICON_HOEHE", "0" }, { "LINE", "0" },
            { "DISTANCE", "20000" } });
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

    // The icon's middle over a dark and over a light ground: a blended
    // picture lets the ground through, a solid one is the same over both.
    const auto middleOver = [&](float ground) {
        for (int frame = 0; frame < 40; ++frame) {
            gl.bind();
            glClearColor(ground, ground, ground, 1);
            glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT | GL_STENCIL_BUFFER_BIT);
            renderer.onUpdate(camera, options);
            renderer.onRender(camera, 0);
        }
        return gl.grab().pixel(kWidth / 2, kHeight / 2);
    };
    for (const bool batched : { true, false }) {
        renderer.iconList().setBatching(batched);
        for (const bool blending : { true, false }) {
            shp::settings::setIconBlending(blending);
            const QRgb dark = middleOver(0.1f);
            const QRgb light = middleOver(0.9f);
            const int difference = std::max({ std::abs(qRed(dark) - qRed(light)),
                std::abs(qGreen(dark) - qGreen(light)), std::abs(qBlue(dark) - qBlue(light)) });
            const bool ground = qRed(dark) == 25 || qRed(dark) == 26 || qRed(light) == 229 || qRed(light) == 230;
            const std::string how = std::string(batched ? "batched" : "one by one") + ", blending "
                + (blending ? "on" : "off") + ": the icon's middle differs by " + std::to_string(difference)
                + " between the grounds";
            std::fprintf(stderr, "%s\n", how.c_str());
            if (ground)
                return how + ", and shows a bare ground";
            if (blending ? difference < 60 : difference > 2)
                return how;
        }
    }
    shp::settings::setIconBlending(true);
    gl.bind();
    file.reset();
    shp::SHPIconFactory::instance().clear();
    FolderRegistry::clear();
    return std::string();
}

} // namespace

TEST(IconBlendingPictures, TheSwitchMixesIconPicturesWithTheGroundOrDrawsThemSolid)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            const std::string error = drawWithAndWithoutBlending();
            if (!error.empty())
                std::fprintf(stderr, "%s\n", error.c_str());
            std::fflush(stderr);
            std::_Exit(error.empty() ? 0 : 1);
        },
        testing::ExitedWithCode(0), "");
}
