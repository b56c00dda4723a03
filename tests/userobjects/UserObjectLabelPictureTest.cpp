// A user object in the engine widget over the relief, as a new user meets
// it: an object of the user point file, placed with the point-moving tool by
// a real press, drag and release of the mouse, stands where the mouse let go
// and shows its name as a label there.

#include "tests/terrain/WidgetPictureSupport.h"

#include "engine/gl/RenderOptions.h"
#include "tools/makedataset/lib/ReliefModel.h"
#include "tools/makedataset/lib/SampleGrid.h"
#include "engine/render/SHPIconFactory.h"
#include "overlaylib/FontEngine.h"
#include "shapelib/SHPObject.h"
#include "shapelib/SHPObjectDataPort.h"
#include "shapelib/SHPShapefile.h"
#include "shapelib/SHPShapefileRenderer.h"
#include "terrain/base/tools/ToolRegistry.h"
#include "terrain/userobjects/UserGeoObjectManager.h"
#include "terrain/userobjects/UserGeoShapeObject.h"
#include "terrain/userobjects/UserObjectDefaults.h"
#include "terrain/widget/tools/POITool.h"
#include "engine/render/TerrainEngine.h"

#include <QMouseEvent>
#include <QTemporaryDir>

#include <gdal_priv.h>
#include <ogrsf_frmts.h>

#include <gtest/gtest.h>

#include <cmath>

namespace {

// A user point file (the user schema, UTM zone 32 north) in the folder.
std::string makeUserPointFile(const QString& folder)
{
    GDALAllRegister();
    const std::string path = QDir(folder).filePath(QStringLiteral("userpoints.shp")).toStdString();
    GDALDriver* driver = GetGDALDriverManager()->GetDriverByName("ESRI Shapefile");
    std::unique_ptr<GDALDataset> data(driver->Create(path.c_str(), 0, 0, 0, GDT_Unknown, nullptr));
    EXPECT_TRUE(data);
    OGRSpatialReference utm;
    utm.importFromEPSG(32632);
    OGRLayer* layer = data->CreateLayer("userpoints", &utm, wkbPoint25D, nullptr);
    EXPECT_TRUE(ugo::UserGeoShapeObject::addMissingSchemaFields(layer));
    return path;
}

// The relief of the scene (100 m spacing) as a GeoTIFF: the heights under
// the placing tool.
std::string makeReliefHeights(const QString& folder)
{
    GDALAllRegister();
    datasetmaker::UtmGrid grid;
    const auto heights = datasetmaker::makeReliefGrid({}, 100.0, grid);
    std::vector<float> samples(std::size_t(grid.width * grid.height));
    std::string error;
    EXPECT_TRUE(heights->sample(0, 0, std::uint32_t(grid.width), std::uint32_t(grid.height), 1, samples.data(), &error))
        << error;
    const std::string path = QDir(folder).filePath(QStringLiteral("relief.tif")).toStdString();
    GDALDriver* driver = GetGDALDriverManager()->GetDriverByName("GTiff");
    std::unique_ptr<GDALDataset> data(
        driver->Create(path.c_str(), int(grid.width), int(grid.height), 1, GDT_Float32, nullptr));
    double transform[6] = { grid.originX - grid.pixelX / 2, grid.pixelX, 0, grid.originY - grid.pixelY / 2, 0,
        grid.pixelY };
    data->SetGeoTransform(transform);
    OGRSpatialReference utm;
    utm.importFromEPSG(32632);
    data->SetSpatialRef(&utm);
    EXPECT_EQ(data->GetRasterBand(1)->RasterIO(GF_Write, 0, 0, int(grid.width), int(grid.height), samples.data(),
                  int(grid.width), int(grid.height), GDT_Float32, 0, 0),
        CE_None);
    return path;
}

class UserObjectLabel : public testing::Test, protected widgetpicture::EngineWidgetScene {
protected:
    ~UserObjectLabel() override
    {
        tools::ToolRegistry::instance().deactivate();
        if (widget && widget->isValid())
            widget->makeCurrent();
        manager.reset();
        file.reset();
        shapes.reset();
        shp::SHPIconFactory::instance().clear();
    }
    void mouse(QEvent::Type type, QPoint at, Qt::MouseButton button, Qt::MouseButtons held)
    {
        QMouseEvent event(type, at, widget->mapToGlobal(at), button, held, Qt::NoModifier);
        QApplication::sendEvent(widget.get(), &event);
    }

    std::unique_ptr<shp::SHPShapefileRenderer> shapes;
    std::unique_ptr<shp::SHPRenderableShapefile> file;
    std::unique_ptr<ugo::UserGeoObjectManager> manager;
    QTemporaryDir folder;
};

TEST_F(UserObjectLabel, PointPlacedByTheMouseShowsItsName)
{
    ini.set("SHAPE_ZSCALE", "0.1");
    ASSERT_NO_FATAL_FAILURE(startWidget(320, 240));
    useTestFonts();
    addController(new widgetpicture::StillMode);
    ASSERT_NO_FATAL_FAILURE(showRelief());
    // As the program's set-up does it: the heights, then the tools.
    ASSERT_TRUE(widget->addIsoSurface(makeReliefHeights(folder.path()), 0.0f, false));
    widget->initTools();
    widget->setSceneReady(true);
    shapes = std::make_unique<shp::SHPShapefileRenderer>();
    widget->setShapeRenderer(shapes.get());
    widget->engine().getRenderOptions().setFlag(RenderOptions::SHAPE_MAPPING, true);
    widget->engine().getRenderOptions().setFlag(RenderOptions::LABELS, true);
    const QImage before = settledFrame();

    ASSERT_TRUE(QDir(folder.path()).mkpath(QStringLiteral("html")));
    const std::string path = makeUserPointFile(folder.path());
    file = std::make_unique<shp::SHPRenderableShapefile>(shapes.get());
    ASSERT_TRUE(file->open(path.c_str(), false, false));
    manager = std::make_unique<ugo::UserGeoObjectManager>(
        folder.path().toStdString(), "userdata", "Eigene Touren", "", false, nullptr);
    ugo::UserGroup* group = manager->addGroup("/Eigene Touren/Gipfel");
    auto* object = new ugo::UserGeoShapeObject(group, file.get());
    ASSERT_TRUE(group->addObject(object, L"Gipfelkreuz", true));
    ASSERT_NE(object->shapeObject(), nullptr);
    object->shapeObject()->setVisible(true);
    // What a label point gives itself: the point distances (its label
    // shows from 500 m to 20 km) and the label font, here a large one for
    // the small view seen from afar.
    ini.set("USER_LABEL_DEFAULT_FONT_SIZE", "500");
    ugo::UserObjectDefaults::read();
    const ugo::UserObjectDefaults& defaults = ugo::UserObjectDefaults::current();
    object->setFadeDistance(defaults.poiFadeoutDistance);
    object->setCullDistance(defaults.poiFadeinDistance);
    object->shapeObject()->dataPort()->setFont(defaults.labelFont);
    object->shapeObject()->dataPort()->setFontSize(float(defaults.labelFontSize));

    tools::ToolRegistry& registry = tools::ToolRegistry::instance();
    auto* tool = dynamic_cast<tools::POITool*>(registry.find("Benutzer-POI verschieben"));
    ASSERT_NE(tool, nullptr) << "the view's point-moving tool";
    tool->setTarget(object);
    ASSERT_TRUE(registry.activate(tool));
    const int saves = manager->saveCount();
    const QPoint from(widget->width() / 3, widget->height() * 2 / 3);
    const QPoint to(widget->width() / 2, widget->height() * 2 / 3);
    mouse(QEvent::MouseButtonPress, from, Qt::LeftButton, Qt::LeftButton);
    EXPECT_EQ(tool->phase(), tools::POITool::Positioning) << "the press starts the placement";
    ASSERT_NE(widget->heightQuery(), nullptr);
    mouse(QEvent::MouseMove, to, Qt::NoButton, Qt::LeftButton);
    mouse(QEvent::MouseButtonRelease, to, Qt::LeftButton, Qt::NoButton);
    EXPECT_EQ(registry.activeTool, nullptr) << "the tool ends at the release";
    EXPECT_EQ(manager->saveCount(), saves + 1) << "one save for the placement";

    // The object stands on the relief where the mouse let go.
    shp::SHPObject* shape = object->shapeObject();
    shape->invalidate();
    const Vector3d world = shape->markerWorldPosition();
    const Vector3f pixel = widget->projectPoint(Vector3f(world));
    EXPECT_NEAR(pixel.x, to.x(), 3.0);
    EXPECT_NEAR(widget->height() - 1 - pixel.y, to.y(), 3.0);

    const QImage after = settledFrame();

    testsupport::savePicture(after, "UserObject_placedLabel");
    // The name label lies at and above the point in the object's colour
    // (#7fff, a light blue): changed, bluish pixels there.
    int labelPixels = 0;
    for (int y = std::max(0, to.y() - 60); y <= to.y() + 10 && y < after.height(); ++y)
        for (int x = std::max(0, to.x() - 80); x < std::min(after.width(), to.x() + 80); ++x) {
            const QColor c = after.pixelColor(x, y);
            labelPixels += after.pixel(x, y) != before.pixel(x, y) && c.blue() > c.red() + 40 ? 1 : 0;
        }
    ASSERT_TRUE(FontEngine::isInitialized() && FontEngine::instance()->resource()) << "the test fonts";
    EXPECT_GT(labelPixels, 20) << "the name beside the point";
}

} // namespace
