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
#include "engine/render/SHPIconFactory.h"
#include "foundation/FolderRegistry.h"
#include "overlaylib/FontEngine.h"
#include "overlaylib/OpenGLFontEngine.h"
#include "shapelib/SHPIcon.h"
#include "shapelib/SHPPoint.h"
#include "tests/shapelib/ShapeTestSupport.h"
#include "engine/render/TerrainEngine.h"

#include <gtest/gtest.h>

#include <QTemporaryDir>

#include <iostream>
#include <string>
#include <vector>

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
        widget->engine().getRenderOptions().setFlag(RenderOptions::SHAPE_MAPPING, true);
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

    // A file of one point of interest on the relief at the view's middle
    // with a green pin (32 x 32) on a pole, its label beside it and a blue
    // pop-up (48 x 32 pixels) while hovered.
    shp::SHPRenderableShapefile* addPoi() { return addPois({ poiX() }); }
    // The same with a pin at each easting, all in one file.
    shp::SHPRenderableShapefile* addPois(const std::vector<double>& eastings)
    {
        EXPECT_TRUE(images.isValid());
        QImage pin(32, 32, QImage::Format_ARGB32);
        pin.fill(qRgba(0, 255, 0, 255));
        EXPECT_TRUE(pin.save(images.filePath("pin.png")));
        QImage card(48, 32, QImage::Format_ARGB32);
        card.fill(qRgba(0, 0, 255, 255));
        EXPECT_TRUE(card.save(images.filePath("card.png")));
        FolderRegistry::addFolder(FolderRegistry::Images, images.path().toStdString());
        shapetest::MemoryLayer layer(wkbPoint25D,
            { { "NAME", OFTString }, { "COLOR", OFTString }, { "POINT_SIZE", OFTReal }, { "ICON", OFTString },
                { "ICON_LABEL", OFTString }, { "HOVER_IMG", OFTString }, { "SIZE", OFTReal },
                { "FONT_SIZE", OFTReal }, { "ICON_HOEHE", OFTReal }, { "DISTANCE", OFTReal },
                { "DIST_OUT", OFTReal } });
        for (std::size_t i = 0; i < eastings.size(); ++i) {
            GeodCoordd g;
            utmToLatLon(eastings[i], kNorthing, 32, false, g);
            const std::string name = i == 0 ? std::string("Huette") : "Huette " + std::to_string(i);
            layer.add(shapetest::point(eastings[i], kNorthing, reliefAt(g.lat, g.lon)),
                { { "NAME", name }, { "COLOR", "#ffff00" }, { "POINT_SIZE", "400" }, { "ICON", "pin.png" },
                    { "ICON_LABEL", name + " am Grat" }, { "HOVER_IMG", "card.png" }, { "SIZE", "900" },
                    { "FONT_SIZE", "500" }, { "ICON_HOEHE", "1500" }, { "DISTANCE", "40000" }, { "DIST_OUT", "1" } });
        }
        auto* file = new shp::SHPRenderableShapefile(shapes.get());
        EXPECT_TRUE(layer.openIn(*file));
        for (const auto& entry : file->objects())
            entry.second->setVisible(true);
        return file;
    }
    static double poiX() { return (kWest + kEast) / 2 - 1500.0; }
    // The window pixel (from the top left) of a point above the point of interest.
    QPoint poiPixel(double above, double easting = poiX())
    {
        GeodCoordd g;
        utmToLatLon(easting, kNorthing, 32, false, g);
        const Vector3d p = widget->getDatum().toCartesian(g, reliefAt(g.lat, g.lon) + above);
        const Vector3f w = widget->projectPoint(Vector3f(p));
        return QPoint(int(std::lround(w.x)), widget->height() - 1 - int(std::lround(w.y)));
    }

    std::unique_ptr<shp::SHPShapefileRenderer> shapes;
    QTemporaryDir images;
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

TEST_F(ShapeLayerPictures, PointOfInterestShowsItsPinPoleLabelAndPopupAndIsPickedOnItsPin)
{
    ASSERT_NO_FATAL_FAILURE(build());
    widget->engine().getRenderOptions().setFlag(RenderOptions::LABELS, true);
    const QImage before = settledFrame();
    shp::SHPRenderableShapefile* file = addPoi();
    shp::SHPObject* poi = file->objects().begin()->second;
    ASSERT_NE(dynamic_cast<shp::SHPPoint*>(poi), nullptr);
    const QImage after = settledFrame();
    testsupport::savePicture(after, "ShapeLayer_poiIcon");

    // The pin stands 1500 m above the point; its middle is green.
    const QPoint pin = poiPixel(1500);
    ASSERT_TRUE(after.rect().contains(pin)) << pin.x() << "," << pin.y();
    const QColor pinColour = after.pixelColor(pin);
    // Green, dimmed by the haze over the distance.
    EXPECT_GT(pinColour.green(), pinColour.red() + 60) << pin.x() << "," << pin.y();
    EXPECT_GT(pinColour.green(), pinColour.blue() + 60) << pin.x() << "," << pin.y();
    // The label lies to the right of the pin: changed pixels there.
    int labelPixels = 0;
    for (int x = pin.x() + 12; x < after.width(); ++x)
        for (int y = pin.y() - 30; y <= pin.y() + 30; ++y)
            if (after.rect().contains(x, y) && after.pixel(x, y) != before.pixel(x, y))
                ++labelPixels;
    if (FontEngine::isInitialized() && FontEngine::instance()->resource())
        EXPECT_GT(labelPixels, 20) << "the label beside the pin";
    else
        std::cout << "no font engine in this scene: the label is not looked for\n";
    // The pole: changed pixels between the ground and the pin.
    const QPoint ground = poiPixel(0), halfway = poiPixel(500);
    EXPECT_NE(after.pixel(halfway), before.pixel(halfway)) << "the pole";
    (void)ground;

    // A colour-ID pick on the pin finds the object.
    widget->makeCurrent();
    std::int32_t result[3];
    shapes->colorPick(pin.x(), widget->height() - 1 - pin.y(), widget->width(), widget->height(), result, 1);
    EXPECT_EQ(result[2], file->fileId());
    EXPECT_EQ(result[1], std::int32_t(poi->getId()));
    shapes->releasePickBuffer();

    // Hovered: the pin and the label give way to the pop-up (blue).
    poi->setHovered(true);
    const QImage hovered = settledFrame();
    testsupport::savePicture(hovered, "ShapeLayer_poiHover");
    int blue = 0;
    for (int y = 0; y < hovered.height(); ++y)
        for (int x = 0; x < hovered.width(); ++x) {
            const QColor c = hovered.pixelColor(x, y);
            blue += c.blue() > 200 && c.red() < 60 && c.green() < 60 ? 1 : 0;
        }
    EXPECT_GE(blue, 48 * 32 * 9 / 10) << "the whole pop-up";
    const QColor underPopup = hovered.pixelColor(pin);
    EXPECT_FALSE(underPopup.green() > underPopup.red() + 60 && underPopup.green() > underPopup.blue() + 60)
        << "no pin while the pop-up shows";
    widget->makeCurrent();
    shp::SHPIconFactory::instance().clear();
}

// A hovered pin draws its pop-up its own way, between the pins gathered
// before and after it: the pins drawn after it keep their look, whichever
// of the two is hovered.
TEST_F(ShapeLayerPictures, AHoveredPinLeavesTheOtherPinsAsTheyWere)
{
    ASSERT_NO_FATAL_FAILURE(build());
    widget->engine().getRenderOptions().setFlag(RenderOptions::LABELS, true);
    const std::vector<double> eastings = { poiX(), poiX() + 3500.0 };
    shp::SHPRenderableShapefile* file = addPois(eastings);
    ASSERT_EQ(file->objects().size(), 2u);
    const QImage plain = settledFrame();
    testsupport::savePicture(plain, "ShapeLayer_twoPins");
    const auto green = [](const QImage& picture, QPoint at) {
        int n = 0;
        for (int y = at.y() - 6; y <= at.y() + 6; ++y)
            for (int x = at.x() - 6; x <= at.x() + 6; ++x) {
                if (!picture.rect().contains(x, y))
                    continue;
                const QColor c = picture.pixelColor(x, y);
                n += c.green() > c.red() + 60 && c.green() > c.blue() + 60 ? 1 : 0;
            }
        return n;
    };
    std::vector<shp::SHPObject*> pins;
    for (const auto& entry : file->objects())
        pins.push_back(entry.second);
    for (int hovered = 0; hovered < 2; ++hovered) {
        const int other = 1 - hovered;
        const QPoint otherPin = poiPixel(1500, eastings[std::size_t(other)]);
        ASSERT_TRUE(plain.rect().contains(otherPin)) << otherPin.x() << "," << otherPin.y();
        const int before = green(plain, otherPin);
        ASSERT_GT(before, 40) << "pin " << other << " is drawn green";
        pins[std::size_t(hovered)]->setHovered(true);
        const QImage picture = settledFrame();
        testsupport::savePicture(picture, "ShapeLayer_twoPins_hovered" + QString::number(hovered));
        EXPECT_GE(green(picture, otherPin), before * 9 / 10)
            << "pin " << other << " keeps its look while pin " << hovered << " is hovered";
        pins[std::size_t(hovered)]->setHovered(false);
    }
    widget->makeCurrent();
    shp::SHPIconFactory::instance().clear();
}

// A line has no one place for its pop-up: the hovered line draws it where
// the pointer found it, with the labels; it goes when the line is no longer
// hovered.
TEST_F(ShapeLayerPictures, AHoveredLineShowsItsPopupWhereThePointerFoundIt)
{
    ASSERT_NO_FATAL_FAILURE(build());
    widget->engine().getRenderOptions().setFlag(RenderOptions::LABELS, true);
    shapes->setRenderMode(shp::SHPObject::Stencil);
    ASSERT_TRUE(images.isValid());
    QImage card(48, 32, QImage::Format_ARGB32);
    card.fill(qRgba(0, 0, 255, 255));
    ASSERT_TRUE(card.save(images.filePath("card.png")));
    FolderRegistry::addFolder(FolderRegistry::Images, images.path().toStdString());
    shapetest::MemoryLayer layer(wkbLineString,
        { { "NAME", OFTString }, { "COLOR", OFTString }, { "LINE_WIDTH", OFTReal }, { "HOVER_IMG", OFTString } });
    auto* route = new OGRLineString();
    route->addPoint(kWest, kNorthing);
    route->addPoint(kEast, kNorthing);
    layer.add(route, { { "NAME", "Panoramaweg" }, { "COLOR", "#ff00ff" }, { "LINE_WIDTH", "300" },
                         { "HOVER_IMG", "card.png" } });
    auto* file = new shp::SHPRenderableShapefile(shapes.get());
    ASSERT_TRUE(layer.openIn(*file));
    auto* line = dynamic_cast<shp::SHPLineString*>(file->objects().begin()->second);
    ASSERT_NE(line, nullptr);
    line->setVisible(true);
    const QImage plain = settledFrame();
    const auto blueIn = [](const QImage& picture, const QRect& area) {
        int n = 0;
        for (int y = area.top(); y <= area.bottom(); ++y)
            for (int x = area.left(); x <= area.right(); ++x) {
                if (!picture.rect().contains(x, y))
                    continue;
                const QColor c = picture.pixelColor(x, y);
                n += c.blue() > 200 && c.red() < 60 && c.green() < 60 ? 1 : 0;
            }
        return n;
    };
    // The pointer found the line at the window position (120, 100), counted
    // from the bottom: the pop-up stands centred above it.
    const int hoverX = 120, hoverY = 100;
    const QRect popup(hoverX - 24, widget->height() - hoverY - 32, 48, 32);
    EXPECT_EQ(blueIn(plain, popup), 0) << "no pop-up before the line is hovered";

    line->setHoverPosition(hoverX, hoverY);
    line->setHovered(true);
    shapes->setHoveredObject(file->fileId(), std::int32_t(line->getId()));
    const QImage hovered = settledFrame();
    testsupport::savePicture(hovered, "ShapeLayer_lineHover");
    EXPECT_GE(blueIn(hovered, popup), 48 * 32 * 9 / 10) << "the whole pop-up at the pointer";
    EXPECT_EQ(blueIn(hovered, QRect(0, 0, widget->width(), widget->height())), blueIn(hovered, popup))
        << "and nowhere else";
    const int inside[2] = { hoverX + 10, hoverY + 20 };
    const int below[2] = { hoverX, hoverY - 5 };
    EXPECT_TRUE(line->isOnIcon(inside));
    EXPECT_FALSE(line->isOnIcon(below));

    line->setHovered(false);
    shapes->setHoveredObject(-1, -1);
    EXPECT_EQ(blueIn(settledFrame(), popup), 0) << "the pop-up goes with the hover";
    widget->makeCurrent();
    shp::SHPIconFactory::instance().clear();
}
