// The vector layer in the engine widget over the relief: the main window's
// renderer joins the scene, lines are draped on the terrain by their
// stencil volumes or stand as extruded walls, and a pick on a line's pixel
// finds the line.

#include "tests/terrain/WidgetPictureSupport.h"

#include "engine/gl/RenderOptions.h"
#include "shapelib/SHPLineString.h"
#include "shapelib/SHPSettings.h"
#include "shapelib/SHPShapefile.h"
#include "shapelib/SHPShapefileRenderer.h"
#include "tests/shapelib/ShapeTestSupport.h"

#include <gtest/gtest.h>

namespace {

using widgetpicture::reliefAt;

// The scene's centre line, west to east across the view's middle.
constexpr double kWest = 596000.0, kEast = 604000.0, kNorthing = 5207000.0;

class ShapeLayerPictures : public testing::Test, protected widgetpicture::EngineWidgetScene {
protected:
    ShapeLayerPictures()
    {
        ini.set("SHAPE_ZSCALE", "1");
        shp::settings::setLineBlending(false);
    }
    ~ShapeLayerPictures() override
    {
        // The objects' buffers live in the widget's context.
        if (widget && widget->isValid())
            widget->makeCurrent();
        shapes.reset();
        shp::settings::setLineBlending(false);
    }
    void build()
    {
        ASSERT_NO_FATAL_FAILURE(startWidget(320, 240));
        addController(new widgetpicture::StillMode);
        ASSERT_NO_FATAL_FAILURE(showRelief());
        shapes = std::make_unique<shp::SHPShapefileRenderer>();
        widget->setShapeRenderer(shapes.get());
        widget->getRenderOptions().setFlag(RenderOptions::SHAPE_MAPPING, true);
    }
    // A file of one line (with heights above the relief when raised is
    // given) of that width and colour, registered with the renderer.
    shp::SHPRenderableShapefile* addLine(double width, const char* colour, double raised = -1.0,
        const char* distance = "100000", const char* fadeDistance = "-1")
    {
        shapetest::MemoryLayer layer(raised >= 0 ? wkbLineString25D : wkbLineString,
            { { "COLOR", OFTString }, { "LINE_WIDTH", OFTReal }, { "DISTANCE", OFTReal }, { "DIST_OUT", OFTReal } });
        auto* line = new OGRLineString();
        for (int i = 0; i <= 16; ++i) {
            const double x = kWest + (kEast - kWest) * i / 16.0;
            GeodCoordd g;
            utmToLatLon(x, kNorthing, 32, false, g);
            if (raised >= 0)
                line->addPoint(x, kNorthing, reliefAt(g.lat, g.lon) + raised);
            else
                line->addPoint(x, kNorthing);
        }
        layer.add(line,
            { { "COLOR", colour }, { "LINE_WIDTH", std::to_string(width) }, { "DISTANCE", distance },
                { "DIST_OUT", fadeDistance } });
        auto* file = new shp::SHPRenderableShapefile(shapes.get());
        EXPECT_TRUE(layer.openIn(*file));
        for (const auto& entry : file->objects())
            entry.second->setVisible(true);
        return file;
    }
    // The window pixel (from the top left) of the line's middle on the relief.
    QPoint middlePixel()
    {
        GeodCoordd g;
        utmToLatLon((kWest + kEast) / 2, kNorthing, 32, false, g);
        const Vector3d p = widget->getDatum().toCartesian(g, reliefAt(g.lat, g.lon));
        const Vector3f w = widget->projectPoint(Vector3f(p));
        return QPoint(int(std::lround(w.x)), widget->height() - 1 - int(std::lround(w.y)));
    }

    std::unique_ptr<shp::SHPShapefileRenderer> shapes;
};

bool isMagenta(QColor c) { return c.red() > 150 && c.blue() > 150 && c.green() < 100; }

} // namespace

TEST_F(ShapeLayerPictures, StencilLinePaintsOnlyTheTerrainUnderIt)
{
    ASSERT_NO_FATAL_FAILURE(build());
    const QImage before = settledFrame();
    shapes->setRenderMode(shp::SHPObject::Stencil);
    addLine(300, "#ff00ff");
    const QImage after = settledFrame();
    testsupport::savePicture(after, "ShapeLayer_stencilLine");
    int changed = 0, magenta = 0, overSky = 0;
    for (int y = 0; y < after.height(); ++y)
        for (int x = 0; x < after.width(); ++x) {
            const QColor a(after.pixel(x, y)), b(before.pixel(x, y));
            if (a == b)
                continue;
            ++changed;
            magenta += isMagenta(a) ? 1 : 0;
            overSky += widgetpicture::isDark(b) ? 1 : 0;
        }
    EXPECT_GT(changed, 100);
    EXPECT_GT(magenta, changed * 9 / 10) << "what changed is the line's colour";
    EXPECT_EQ(overSky, 0) << "the band is painted on terrain pixels only";
    const QPoint middle = middlePixel();
    EXPECT_TRUE(isMagenta(after.pixelColor(middle))) << middle.x() << "," << middle.y();

    // A pick on the line's pixel finds the line; one beside it finds nothing.
    widget->makeCurrent();
    std::int32_t result[3];
    shapes->pick(middle.x(), widget->height() - 1 - middle.y(), result);
    const shp::SHPRenderableShapefile* file = shapes->shapefileAt(0);
    EXPECT_EQ(result[2], file->fileId());
    EXPECT_EQ(result[1], std::int32_t(file->objects().begin()->first));
    shapes->pick(middle.x(), 10, result);
    EXPECT_EQ(result[1], -1);
}

TEST_F(ShapeLayerPictures, ExtrudedLineStandsAboveTheTerrainAndFadesWithDistance)
{
    ASSERT_NO_FATAL_FAILURE(build());
    const QImage before = settledFrame();
    shapes->setRenderMode(shp::SHPObject::Extruded);
    shp::SHPRenderableShapefile* file = addLine(200, "#ff00ff", 300.0);
    const QImage full = settledFrame();
    testsupport::savePicture(full, "ShapeLayer_extrudedLine");
    auto changedPixels = [&before](const QImage& picture) {
        int n = 0;
        for (int y = 0; y < picture.height(); ++y)
            for (int x = 0; x < picture.width(); ++x)
                n += picture.pixel(x, y) != before.pixel(x, y) ? 1 : 0;
        return n;
    };
    const int fullChange = changedPixels(full);
    EXPECT_GT(fullChange, 100);
    auto* line = dynamic_cast<shp::SHPLineString*>(file->objects().begin()->second);
    ASSERT_NE(line, nullptr);
    EXPECT_EQ(line->partSizes().size(), 1u);
    EXPECT_FLOAT_EQ(line->lastFade(), 1.0f);

    // With fading on, the same line between its fade and view distances
    // draws fainter; beyond its view distance not at all.
    file->setVisible(false);
    shp::settings::setLineBlending(true);
    // The camera stands about 19 km from the line.
    file = addLine(200, "#ff00ff", 300.0, "24000", "14000");
    const QImage faded = settledFrame();
    testsupport::savePicture(faded, "ShapeLayer_extrudedLineFaded");
    line = dynamic_cast<shp::SHPLineString*>(file->objects().begin()->second);
    EXPECT_GT(line->lastFade(), 0.1f);
    EXPECT_LT(line->lastFade(), 0.9f);
    EXPECT_LT(widgetpicture::meanDifference(faded, before), widgetpicture::meanDifference(full, before));
    for (const auto& entry : file->objects())
        entry.second->dataPort()->setViewDistance(1000.0f);
    file->objects().begin()->second->dataPort()->setLineWidth(200.0f); // counts, so the object takes the distance over
    const QImage gone = settledFrame();
    EXPECT_EQ(changedPixels(gone), 0) << "beyond its view distance";
}
