// The texture-blending panel below the places tree, used with the real
// mouse over the engine widget: a terrain of two texture channels (red and
// blue) seen from the south, the slider dragged from 0 to 100 and back to the
// middle; the relief shows the first channel at 0, the second at 100, both
// blended between. Pictures of each step go to build/test-pictures.
#include "tests/engine/ChannelDatasetSupport.h" // before the GL headers of the widget

#include "engine/render/BlendingState.h"
#include "engine/render/TextureBlendSettings.h"
#include "engine/gl/Camera.h"
#include "engine/geo/UTMInverseTable.h"
#include "shapelib/BlendLayerWidget.h"
#include "shapelib/SHPWidget.h"
#include "terrain/widget/TerrainEngineWidget.h"
#include "tests/terrain/WidgetPictureSupport.h"

#include <gtest/gtest.h>

#include <QLabel>
#include <QSlider>
#include <QStyle>
#include <QStyleOptionSlider>
#include <QTest>

#include <memory>
#include <string>

namespace blendpanelpicture {
namespace {

// A DXT1 texture cell of one colour (RGB 565).
std::string colourCell(std::uint16_t colour)
{
    std::string cell;
    for (std::uint32_t word : { 7u, 4u, 4u })
        cell.append(reinterpret_cast<const char*>(&word), 4);
    cell.append(reinterpret_cast<const char*>(&colour), 2);
    cell.append(reinterpret_cast<const char*>(&colour), 2);
    cell.append(4, '\0');
    return cell;
}

// "<dir>/blend": the flat patch of the channel datasets (600000 to 605000 m
// east, 5197000 to 5200000 m north, about 1000 m high) with "texturemap"
// red and "texturemap2" blue.
std::string writeTwoColourTerrain(const TempDir& dir)
{
    storewriter::ChannelGeoreference geo;
    geo.extentX = 5000;
    geo.extentY = -3000;
    geo.tileEdge = 64;
    const std::vector<std::string> names = { "geometry", "texturemap", "texturemap2" };
    std::vector<storewriter::DatasetChannel> layouts;
    for (const std::string& name : names)
        layouts.push_back({ storewriter::channelHeader(name, geo) });
    const std::string path = dir.file("blend");
    storewriter::DatasetWriter writer;
    EXPECT_TRUE(writer.create(path, layouts)) << writer.error();
    const std::string cells[] = { channeldataset::patchCell(), colourCell(0xf800), colourCell(0x001f) };
    for (std::uint32_t i = 0; i < 3; ++i)
        EXPECT_TRUE(writer.fillChannel(i, [&](std::uint32_t, std::uint32_t, std::uint32_t) { return cells[i]; }))
            << writer.error();
    EXPECT_TRUE(writer.writeBoundingBoxes(path, 0, [](std::uint32_t, std::uint32_t, std::uint32_t) {
        return min_max_t { 1000.0f, 1060.0f };
    })) << writer.error();
    EXPECT_TRUE(writer.finish()) << writer.error();
    return path;
}

class BlendPanelPicture : public testing::Test, protected widgetpicture::EngineWidgetScene {
protected:
    BlendPanelPicture()
    {
        ini.set("TMAP_BLEND_ENABLE", "1");
        ini.set("TMAP_BLEND_VALUE", "0");
        // From the south, over the patch's southern edge, at its middle.
        widgetpicture::setStartView(ini, "(602500, 5192000, 4000)", "(602500, 5198500, 1000)");
        BlendingState::instance()->readFromIni(INIFile::instance());
    }
    ~BlendPanelPicture() override
    {
        if (widget)
            widget->setShapeWidget(nullptr);
        panel.reset();
        dropWidget();
        TextureBlendSettings::instance() = savedSettings;
        INIFile none;
        BlendingState::instance()->readFromIni(none);
    }
    // Where the patch's middle shows in the picture.
    QPoint patchMiddle(const QImage& picture)
    {
        GeodCoordd middle;
        EXPECT_TRUE(utmToLatLon(602500, 5198500, 32, false, middle));
        const Vector3d point = widget->getDatum().toCartesian(GeodCoordd(middle.lat, middle.lon), 1008.0);
        const Vector3d window = widget->getCamera()->projectToWindow(point);
        return QPoint(int(window.x), picture.height() - 1 - int(window.y));
    }
    // The mean colour of 11 x 11 pixels around the point.
    QColor meanAround(const QImage& picture, QPoint at)
    {
        long r = 0, g = 0, b = 0, n = 0;
        for (int y = at.y() - 5; y <= at.y() + 5; ++y)
            for (int x = at.x() - 5; x <= at.x() + 5; ++x) {
                if (!picture.rect().contains(x, y))
                    continue;
                const QColor c(picture.pixel(x, y));
                r += c.red();
                g += c.green();
                b += c.blue();
                ++n;
            }
        return n ? QColor(int(r / n), int(g / n), int(b / n)) : QColor();
    }
    // Drags the slider's handle with the left button to x in the slider.
    void dragHandle(QSlider& slider, int x)
    {
        QStyleOptionSlider option;
        option.initFrom(&slider);
        option.orientation = slider.orientation();
        option.minimum = slider.minimum();
        option.maximum = slider.maximum();
        option.sliderPosition = slider.sliderPosition();
        option.sliderValue = slider.value();
        option.tickPosition = slider.tickPosition();
        option.tickInterval = slider.tickInterval();
        option.pageStep = slider.pageStep();
        const QRect handle = slider.style()->subControlRect(QStyle::CC_Slider, &option, QStyle::SC_SliderHandle, &slider);
        const QPoint from = handle.center();
        QTest::mousePress(&slider, Qt::LeftButton, {}, from);
        const int steps = 10;
        for (int i = 1; i <= steps; ++i)
            QTest::mouseMove(&slider, QPoint(from.x() + (x - from.x()) * i / steps, from.y()), 5);
        QTest::mouseRelease(&slider, Qt::LeftButton, {}, QPoint(x, from.y()));
    }

    TextureBlendSettings savedSettings = TextureBlendSettings::instance();
    TempDir data;
    std::unique_ptr<shp::SHPWidget> panel;
};

TEST_F(BlendPanelPicture, DraggingTheSliderBlendsTheReliefBetweenItsTwoChannels)
{
    ASSERT_NO_FATAL_FAILURE(startWidget(320, 240));
    addController(new widgetpicture::StillMode);
    ASSERT_TRUE(widget->addTerrainDataset(writeTwoColourTerrain(data), false));
    controller->reset();
    widget->finishInitialisation();

    // The places panel as the main window makes it, registered with the view.
    panel = std::make_unique<shp::SHPWidget>(nullptr, "shpWidget", Qt::WindowFlags(), false, nullptr, nullptr);
    widget->setShapeWidget(panel.get());
    QSlider* slider = panel->findChild<QSlider*>(QStringLiteral("texture_blend_slider"));
    ASSERT_NE(slider, nullptr);
    ASSERT_NE(panel->blendLayerWidget(), nullptr);
    EXPECT_TRUE(panel->blendLayerWidget()->twoChannels());
    EXPECT_EQ(panel->blendLayerWidget()->leftText(), QStringLiteral("Luftbild"));
    EXPECT_EQ(panel->blendLayerWidget()->rightText(), QStringLiteral("Karte"));
    panel->resize(260, 400);
    panel->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(panel.get(), 10000));
    testsupport::savePicture(panel->grab().toImage(), "BlendPanel_panel");

    const QImage first = settledFrame();
    testsupport::savePicture(first, "BlendPanel_relief_at_0");
    const QPoint middle = patchMiddle(first);
    ASSERT_TRUE(first.rect().contains(middle)) << middle.x() << ", " << middle.y();
    const QColor atFirst = meanAround(first, middle);
    EXPECT_GT(atFirst.red(), atFirst.blue() + 60) << "at 0 the first channel (red): " << atFirst.name().toStdString();

    dragHandle(*slider, slider->width() - 2);
    EXPECT_EQ(slider->value(), 100);
    EXPECT_EQ(widget->blendValue(), 100);
    testsupport::savePicture(panel->grab().toImage(), "BlendPanel_panel_at_100");
    const QImage second = settledFrame();
    testsupport::savePicture(second, "BlendPanel_relief_at_100");
    const QColor atSecond = meanAround(second, middle);
    EXPECT_GT(atSecond.blue(), atSecond.red() + 60) << "at 100 the second channel (blue): "
                                                    << atSecond.name().toStdString();

    dragHandle(*slider, slider->width() / 2);
    EXPECT_GT(slider->value(), 30);
    EXPECT_LT(slider->value(), 70);
    EXPECT_EQ(widget->blendValue(), slider->value());
    const QImage blended = settledFrame();
    testsupport::savePicture(blended, "BlendPanel_relief_blended");
    const QColor between = meanAround(blended, middle);
    EXPECT_GT(between.red(), 40) << between.name().toStdString();
    EXPECT_GT(between.blue(), 40) << between.name().toStdString();

    // The view's own change (Alt and the wheel) moves the slider.
    widget->setTextureBlending(0);
    EXPECT_EQ(slider->value(), 0);
}

} // namespace
} // namespace blendpanelpicture
