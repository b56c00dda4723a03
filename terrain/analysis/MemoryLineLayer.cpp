/*
 * Builds an in-memory GDAL dataset with one line layer, and line objects to go with it. The layer
 * is made first, then passed to the line function, which derives each line's feature from the
 * layer's own definition. The new line has style and a port but no geometry, and is handed to the
 * caller.
 */
#include "terrain/analysis/MemoryLineLayer.h"

#include "foundation/Log.h"
#include "shapelib/SHPLineString.h"
#include "shapelib/SHPObjectPersistentDataPort.h"
#include "shapelib/SHPShapefile.h"

#include <gdal_priv.h>
#include <ogrsf_frmts.h>

std::unique_ptr<shp::SHPShapefile> makeMemoryLineLayer(shp::SHPShapefileRenderer* renderer, const char* name)
{
    GDALAllRegister();
    GDALDriver* driver = GetGDALDriverManager()->GetDriverByName("Memory");
    GDALDataset* data = driver ? driver->Create(name, 0, 0, 0, GDT_Unknown, nullptr) : nullptr;
    if (!data) {
        logging::error() << "no layer in memory for " << name;
        return nullptr;
    }
    OGRSpatialReference wgs84;
    wgs84.SetWellKnownGeogCS("WGS84");
    // GDAL 3 would otherwise follow the authority's latitude-first order for WGS 84; this setting
    // keeps longitude as x and latitude as y.
    wgs84.SetAxisMappingStrategy(OAMS_TRADITIONAL_GIS_ORDER);
    OGRLayer* layer = data->CreateLayer(name, &wgs84, wkbLineString25D, nullptr);
    OGRFieldDefn nameField("NAME", OFTString);
    OGRFieldDefn color("COLOR", OFTString);
    OGRFieldDefn width("LINE_WIDTH", OFTReal);
    // The null test must stay first, because the field calls dereference the layer. Closing the
    // dataset also frees the layer.
    if (!layer || layer->CreateField(&nameField) != OGRERR_NONE || layer->CreateField(&color) != OGRERR_NONE
        || layer->CreateField(&width) != OGRERR_NONE) {
        GDALClose(data);
        logging::error() << "the layer " << name << " cannot be made in memory";
        return nullptr;
    }
    auto file = std::make_unique<shp::SHPRenderableShapefile>(renderer);
    if (!file->openLayer(data, layer, false))
        return nullptr;
    return file;
}

std::unique_ptr<shp::SHPLineString> makeMemoryLine(
    shp::SHPShapefile* layer, const std::wstring& name, const float colour[4], float width)
{
    if (!layer || !layer->layer())
        return nullptr;
    // A clone is changed, so the layer's own definition stays as it is.
    OGRFeatureDefn* definition = layer->layer()->GetLayerDefn()->Clone();
    definition->SetGeomType(wkbLineString25D);
    // The feature holds the only reference to the definition.
    OGRFeature* feature = OGRFeature::CreateFeature(definition);
    auto port = std::make_unique<shp::SHPObjectPersistentDataPort>(layer, feature);
    if (!name.empty())
        port->setName(name);
    port->setColor(shp::RGBA(colour[0], colour[1], colour[2], colour[3]), 0);
    port->setLineWidth(width);
    // The line is built on the raw pointer, then takes the port over; moving the unique_ptr leaves
    // the port's address unchanged.
    auto line = std::make_unique<shp::SHPLineString>(layer, port.get());
    line->takePort(std::move(port));
    line->setPickable(false);
    line->show();
    line->invalidate();
    return line;
}
