/*
 * Builds in-memory OGR layers for shape entries and fills them in two steps. createObject makes an
 * object with an empty feature in the layer of its template and records which template the shape
 * id belongs to; addShapeData later uses that record to decode the data into the feature and store
 * it. Definition, templates, text encoding and renderer must be set before the first object of a
 * template is created, because its layer file is built then and reused afterwards.
 */
#include "shapelib/TocShapefile.h"
#include "shapelib/ShapeIdSource.h"

#include "engine/geo/GdalDriverRegistration.h"
#include "shapelib/SHPObject.h"
#include "shapelib/SHPObjectPersistentDataPort.h"
#include "shapelib/SHPShapefile.h"

#include <gdal_priv.h>
#include <ogrsf_frmts.h>

#include <stdexcept>

namespace shptoc {

namespace {

// A geometry type that OGR knows: a flat type, with or without z and m.
bool knownTocGeometryType(std::int32_t number)
{
    // The number is signed, but OGR marks some z types with the top bit; going through the
    // unsigned type keeps that bit.
    const auto type = OGRwkbGeometryType(std::uint32_t(number));
    const OGRwkbGeometryType flat = wkbFlatten(type);
    if (!(flat <= wkbTriangle || flat == wkbNone))
        return false;
    // Rebuilding the type from its parts must give the same number. 2001, a point with m, flattens
    // to 1 and comes back as 2001, so it passes. 1001 reads as a point with z, but OGR writes that
    // with the top bit instead, so the result differs and the number is refused.
    return OGR_GT_SetModifier(flat, OGR_GT_HasZ(type), OGR_GT_HasM(type)) == type;
}

} // namespace

TocObjectDataPort::TocObjectDataPort(shp::SHPShapefile* shapefile, OGRFeature* feature)
    : SHPObjectPersistentDataPort(shapefile, feature)
{
}

void TocObjectDataPort::setName(const std::wstring& name)
{
    m_name = name;
    // A flag, not a test for an empty string, so that an empty name given by the table still hides
    // the one in the feature.
    m_named = true;
    notifyChanged(1);
}

std::wstring TocObjectDataPort::getName() const
{
    return m_named ? m_name : SHPObjectPersistentDataPort::getName();
}

void TocObjectDataPort::setGroups(std::vector<std::wstring> groups)
{
    m_groups = std::move(groups);
    m_grouped = true;
    notifyChanged(1);
}

std::vector<std::wstring> TocObjectDataPort::getGroups() const
{
    return m_grouped ? m_groups : SHPObjectPersistentDataPort::getGroups();
}

// Tries the table's own port class first, then the ShapeIdSource interface. When it returns false,
// id is left untouched.
bool shapeIdOf(const shp::SHPObject* object, ShapeIdType& id)
{
    const auto* port = object ? dynamic_cast<const TocObjectDataPort*>(object->dataPort()) : nullptr;
    if (!port) {
        const auto* source = object ? dynamic_cast<const ShapeIdSource*>(object->dataPort()) : nullptr;
        if (!source)
            return false;
        id = source->tocShapeId();
        return true;
    }
    id = port->shapeId();
    return true;
}

namespace {

shp::SHPObjectPersistentDataPort* makeTocPort(shp::SHPShapefile* shapefile, OGRFeature* feature)
{
    return new TocObjectDataPort(shapefile, feature);
}

} // namespace

TocShapefile::TocShapefile() = default;

TocShapefile::~TocShapefile()
{
    // The files are closed while the renderer pointer is still set and the objects are still
    // listed. m_objects holds plain pointers, so clearing it deletes no object.
    if (m_pShapefileRenderer)
        for (auto& entry : m_layerFiles)
            entry.second->close();
    m_objects.clear();
    m_definition.clear();
    m_layerFiles.clear();
    m_shapeTemplates.clear();
    m_templates.clear();
    m_pShapefileRenderer = nullptr;
}

void TocShapefile::bind(const TocFile& toc)
{
    // The string from getName serves as the PROJ.4 text that createLayerFile parses. Layer files
    // that already exist keep the reference and fields they were made with.
    m_definition = toc.getName();
    m_templates = toc.templates;
}

shp::SHPRenderableShapefile* TocShapefile::fileForTemplate(std::int32_t templateId)
{
    const auto it = m_layerFiles.find(templateId);
    if (it != m_layerFiles.end())
        return it->second.get();
    // Created before the map is touched: if this throws, no null entry stays behind and the next
    // call tries again.
    std::shared_ptr<shp::SHPRenderableShapefile> file = createLayerFile(templateId);
    m_layerFiles[templateId] = file;
    return file.get();
}

std::shared_ptr<shp::SHPRenderableShapefile> TocShapefile::createLayerFile(std::int32_t templateId)
{
    registerOgrDriversOnce();
    const char* driverName = "Memory";
    GDALDriver* driver = GetGDALDriverManager()->GetDriverByName(driverName);
    if (!driver)
        throw std::runtime_error(std::string("invalid OGR driver: ") + driverName);
    GDALDataset* dataSource = driver->Create("", 0, 0, 0, GDT_Unknown, nullptr);
    if (!dataSource)
        throw std::runtime_error("error creating the memory data source");
    try {
        OGRSpatialReference reference;
        reference.importFromProj4(m_definition.c_str());
        // Fixes the coordinate order as x (east or longitude) before y, whatever order the
        // reference system itself defines.
        reference.SetAxisMappingStrategy(OAMS_TRADITIONAL_GIS_ORDER);
        const auto shapeTemplate = m_templates.find(templateId);
        if (shapeTemplate == m_templates.end())
            throw std::runtime_error("invalid shape template index");
        OGRLayer* layer = knownTocGeometryType(shapeTemplate->second.geometryType)
            ? dataSource->CreateLayer(
                "MyLayer", &reference, OGRwkbGeometryType(shapeTemplate->second.geometryType), nullptr)
            : nullptr;
        if (!layer)
            throw std::runtime_error("unable to create OGR layer");
        for (const auto& definition : shapeTemplate->second.fieldDefns())
            layer->CreateField(definition.get(), TRUE);
        if (!m_pShapefileRenderer)
            throw std::runtime_error("m_pShapefileRenderer must be non-NULL");
        auto file = std::make_shared<shp::SHPRenderableShapefile>(
            m_pShapefileRenderer, false, true, std::uint32_t(m_textEncoding));
        // From here on the file owns the data source, also when binding
        // fails.
        GDALDataset* owned = dataSource;
        dataSource = nullptr;
        if (!file->openLayer(owned, layer, false))
            throw std::runtime_error("attaching to shapefile object failed");
        return file;
    } catch (...) {
        // Still set only if the failure came before the hand-over to the file; closing it after
        // that would release the data source twice.
        if (dataSource)
            GDALClose(dataSource);
        throw;
    }
}

shp::SHPObject* TocShapefile::createObject(const ShapeEntry& entry)
{
    shp::SHPRenderableShapefile* file = fileForTemplate(entry.templateId);
    shp::SHPObject* object = shp::createFeature(file, &makeTocPort);
    if (auto* port = object ? dynamic_cast<TocObjectDataPort*>(object->dataPort()) : nullptr)
        port->setShapeId(entry.shapeId);
    // Recorded even when no object was made, so the id counts as known. The erase below keeps
    // objectById from returning an earlier object under the same id.
    m_shapeTemplates[entry.shapeId] = entry.templateId;
    if (object)
        m_objects[entry.shapeId] = object;
    else
        m_objects.erase(entry.shapeId);
    return object;
}

int TocShapefile::addShapeData(ShapeIdType id, shp::SHPObject* object, const std::string& record)
{
    const auto known = m_shapeTemplates.find(id);
    if (known == m_shapeTemplates.end())
        throw std::runtime_error("invalid shape id: " + std::to_string(id));
    auto* port = object ? dynamic_cast<shp::SHPObjectPersistentDataPort*>(object->dataPort()) : nullptr;
    OGRFeature* feature = port ? port->feature() : nullptr;
    const auto shapeTemplate = m_templates.find(known->second);
    const auto file = m_layerFiles.find(known->second);
    if (!feature || shapeTemplate == m_templates.end() || file == m_layerFiles.end() || !file->second->layer())
        throw std::runtime_error("invalid shape object");
    shapeTemplate->second.decodeRecord(*feature, record);
    // If decodeRecord throws, this point is not reached and the layer keeps its stored feature. An
    // OGR error here does not stop the steps below, since the object's own feature has already
    // changed by then.
    const OGRErr result = file->second->layer()->SetFeature(feature);
    // The object draws from its feature: its cached geometry and bounds
    // are stale now.
    object->invalidate();
    file->second->objectsChanged();
    return int(result);
}

// Also null for a known shape whose geometry type gave no object.
shp::SHPObject* TocShapefile::objectById(ShapeIdType id) const
{
    const auto it = m_objects.find(id);
    return it == m_objects.end() ? nullptr : it->second;
}

} // namespace shptoc
