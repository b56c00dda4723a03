/*
 * Loads a layer through OGR into shape objects, converts positions between the layer's system and
 * WGS84, and draws the objects. open and openLayer close the former content first; openOpened then
 * settles the text encoding, builds both transformations and hands each feature to
 * createShapeObject, while records that give no object are listed in m_unread. Objects stand in a
 * map by id and in a parallel list in id order. The renderable class adds an overall box and a box
 * tree, rebuilt on demand once marked dirty, from which collectVisibleObjects picks what render
 * and prepareRenderText work on.
 */
#include "shapelib/SHPShapefile.h"

#include "config/INIFile.h"
#include "engine/geo/Datum.h"
#include "engine/geo/GdalDriverRegistration.h"
#include "engine/gl/Camera.h"
#include "engine/gl/GLColorPickBuffer.h"
#include "foundation/Log.h"
#include "foundation/PerformanceCounter.h"
#include "shapelib/DecryptCT.h"
#include "shapelib/OGR_GPX_Driver.h"
#include "shapelib/OrientedBoundingBox.h"
#include "shapelib/SHPBBoxTree.h"
#include "shapelib/SHPIcon.h"
#include "shapelib/SHPObject.h"
#include "shapelib/SHPObjectPersistentDataPort.h"
#include "shapelib/SHPSettings.h"
#include "shapelib/SHPShapefileRenderer.h"
#include "shapelib/ShapeKeys.h"

#include <gdal_priv.h>
#include <ogrsf_frmts.h>

#include <algorithm>
#include <vector>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <mutex>

namespace shp {

namespace {

// Counts up with every file constructed and is not set back when one closes, so two living files
// do not share an id; render pushes it as the pick name.
std::int32_t g_nextFileId = 0;

// A coordinate transformation must not run on two threads at once; the
// height-profile worker transforms a layer's points while the GUI thread
// draws it.
std::mutex g_transformMutex;

} // namespace

const Datum& defaultShapeDatum()
{
    // Built at the first call and kept to the end of the program, so callers may hold on to the
    // reference.
    static const Datum datum = Datum::sphere(6378137.0);
    return datum;
}

// Any requested encoding other than Utf8Text starts as Latin1Text, DeclaredText included;
// openOpened decides that case once there is a layer to ask. The style values are copied from the
// settings here, so a later change of the configuration does not alter them in this file.
SHPShapefile::SHPShapefile(bool enciphered, bool fieldMapping, std::uint32_t textEncoding)
    : m_requestedEncoding(textEncoding)
    , m_textEncoding(textEncoding == Utf8Text ? Utf8Text : Latin1Text)
    , m_fieldMapping(fieldMapping)
    , m_enciphered(enciphered)
    , m_fileId(g_nextFileId++)
{
    const INIFile& ini = INIFile::instance();
    m_pointSize = ini.getFloatOr(keys::shapePointSize);
    m_lineWidth = float(settings::lineWidth());
    m_extrusionHeight = settings::extrusionHeight();
    m_fadeSlope = settings::fadeSlope();
    m_fadeSlopeNear = settings::fadeSlopeNear();
    m_heightScale = double(settings::zScale());
    // Has to happen before the first GDALOpenEx, which finds a file's format among the registered
    // drivers only.
    registerOgrDriversOnce();
}

SHPShapefile::~SHPShapefile() { close(); }

// The base class has nothing to draw and keeps no state for this: switching on is merely logged,
// switching off passes silently.
void SHPShapefile::setFileCullingEnabled(bool enabled)
{
    if (enabled)
        logging::warning(logging::Normal) << "skipped - shapefile not renderable";
}

// The reference belongs to the layer: it must not be released by the caller and is not to be used
// after close.
OGRSpatialReference* SHPShapefile::getSpatialReference() const
{
    return m_layer ? m_layer->GetSpatialRef() : nullptr;
}

unsigned SHPShapefile::getGeometryType() const
{
    if (!m_layer)
        return 0u;
    // Measures are read past (see openOpened): a measured layer's type is
    // that of its geometries without them.
    const OGRwkbGeometryType type = m_layer->GetLayerDefn()->GetGeomType();
    // Takes off the measure flag and keeps the height flag: wkbPointM (2001) becomes wkbPoint (1),
    // and a type with both keeps its heights. The 0 given without a layer is also the value of
    // wkbUnknown.
    return unsigned(OGR_GT_HasM(type) ? OGR_GT_SetModifier(type, OGR_GT_HasZ(type), FALSE) : type);
}

void SHPShapefile::setGeometryType(unsigned type)
{
    if (m_layer)
        m_layer->GetLayerDefn()->SetGeomType(OGRwkbGeometryType(type));
}

// Scales the height alone: with a scale of 0.1 a z of 250 becomes 25, while x and y stay in the
// layer's units.
Vector3f SHPShapefile::scalePoint(const Vector3f& p) const
{
    return Vector3f(p.x, p.y, float(double(p.z) * m_heightScale));
}

// The caller owns the new point. It carries the three coordinates but not the spatial reference of
// p, and it has a z even when p had none.
OGRPoint* SHPShapefile::toScaledPoint(const OGRPoint& p) const
{
    return new OGRPoint(p.getX(), p.getY(), p.getZ() * m_heightScale);
}

// Takes x, y in the layer's system and returns latitude first: in a WGS84 layer x 11, y 48 comes
// back as (48, 11, z). Without a transformation the swap is all that happens.
Vector3d SHPShapefile::toWGS84(const Vector3d& p) const
{
    double x = p.x, y = p.y, z = p.z;
    if (m_toWGS84) {
        // One mutex serves both directions and all files, so conversions of different layers wait
        // for each other too.
        const std::lock_guard<std::mutex> lock(g_transformMutex);
        m_toWGS84->Transform(1, &x, &y, &z);
    }
    return Vector3d(y, x, z);
}

// The height is used as it comes, without m_heightScale. A point meant to survive the way back
// through toGeodetic must therefore be scaled first: at a scale of 0.1, z 250 goes in as 25 and
// toGeodetic gives 250 again.
Vector3d SHPShapefile::toCartesian(const Vector3d& p, const Datum& datum) const
{
    const Vector3d g = toWGS84(p);
    Vector3d out;
    datum.geodeticToCartesian(g.x, g.y, g.z, out);
    return out;
}

Vector3d SHPShapefile::toGeodetic(const Vector3d& cartesian, const Datum& datum) const
{
    double lat = 0.0, lon = 0.0, h = 0.0;
    datum.cartesianToGeodetic(cartesian, lat, lon, h);
    // Back to the x, y order of the transformations, longitude first; the result keeps that layer
    // order, unlike the one of toWGS84.
    double x = lon, y = lat, z = h;
    if (m_fromWGS84) {
        const std::lock_guard<std::mutex> lock(g_transformMutex);
        m_fromWGS84->Transform(1, &x, &y, &z);
    }
    // Undoes the scaling of scalePoint. A scale of zero cannot be undone, so the height is then
    // left as it is instead of being divided by zero.
    return Vector3d(x, y, m_heightScale != 0.0 ? z / m_heightScale : z);
}

// Map and ordered list change together so that both hold the same objects. When the id is taken,
// the first object keeps its place and the new one enters neither.
void SHPShapefile::addObject(SHPObject* object)
{
    if (!object)
        return;
    const std::int32_t id = std::int32_t(object->getId());
    if (m_objects.emplace(id, object).second) {
        // Finds the first object whose id is not below the new one, which keeps the list sorted:
        // with ids 1, 4 and 7, a new 5 goes in before the 7.
        const auto at = std::lower_bound(m_ordered.begin(), m_ordered.end(), id,
            [](const SHPObject* o, std::int32_t value) { return std::int32_t(o->getId()) < value; });
        m_ordered.insert(at, object);
    }
    objectsChanged();
}

// Looks the entry up by id and takes it out of both containers. The object is not deleted, and
// close no longer frees it unless it is put on the retired list.
void SHPShapefile::removeObject(SHPObject* object)
{
    if (!object)
        return;
    const auto it = m_objects.find(std::int32_t(object->getId()));
    if (it != m_objects.end()) {
        m_ordered.erase(std::remove(m_ordered.begin(), m_ordered.end(), it->second), m_ordered.end());
        m_objects.erase(it);
    }
    objectsChanged();
}

// Takes the object out of drawing and lookup but leaves it alive until close, so pointers to it
// stay good until then. The search through the list keeps an object from being entered, and later
// deleted, twice.
void SHPShapefile::retireObject(SHPObject* object)
{
    if (!object || std::find(m_retired.begin(), m_retired.end(), object) != m_retired.end())
        return;
    removeObject(object);
    m_retired.push_back(object);
}

SHPObject* SHPShapefile::findObject(std::int32_t id) const
{
    const auto it = m_objects.find(id);
    return it == m_objects.end() ? nullptr : it->second;
}

// Releases everything the file holds and leaves null pointers and empty containers, so a second
// call finds nothing to do; the destructors rely on that.
void SHPShapefile::close()
{
    delete m_toWGS84;
    m_toWGS84 = nullptr;
    delete m_fromWGS84;
    m_fromWGS84 = nullptr;
    std::map<std::int32_t, SHPObject*> objects;
    // The containers are emptied into locals before anything is deleted, so a removeObject called
    // from an object's destructor would find no entry and could not disturb the loop.
    objects.swap(m_objects);
    m_ordered.clear();
    for (auto& entry : objects)
        delete entry.second;
    std::vector<SHPObject*> retired;
    retired.swap(m_retired);
    for (SHPObject* object : retired)
        delete object;
    // Comes after the objects, because closing the data source also ends the layer they were read
    // from.
    if (m_dataSource) {
        m_dataSource->FlushCache();
        GDALClose(m_dataSource);
    }
    m_dataSource = nullptr;
    m_layer = nullptr;
}

bool SHPShapefile::open(const char* fileName, bool readOnly, bool enciphered)
{
    if (!fileName) {
        logging::error() << "No Filename given.";
        return false;
    }
    // The former content goes before the new file is tried, so a failed open does not bring it
    // back.
    close();
    // A file named ".shp" is read by the shapefile driver only, never by
    // another driver that recognises its bytes; other names (GPX and the
    // other vector formats) by the driver that knows them.
    const std::size_t length = std::strlen(fileName);
    // EQUAL ignores case, so a name ending in ".SHP" counts as well. The length test keeps the
    // pointer from starting before a name shorter than four characters.
    const bool shp = length >= 4 && EQUAL(fileName + length - 4, ".shp");
    // GDAL wants the list of allowed drivers closed by a null; passing no list at all lets it try
    // every registered driver.
    const char* const shapefileDriver[] = { "ESRI Shapefile", nullptr };
    GDALDataset* source = static_cast<GDALDataset*>(GDALOpenEx(fileName,
        GDAL_OF_VECTOR | (readOnly ? GDAL_OF_READONLY : GDAL_OF_UPDATE), shp ? shapefileDriver : nullptr, nullptr,
        nullptr));
    if (!source) {
        logging::error() << "Could not open Shapefile \"" << fileName << "\".";
        return false;
    }
    // Stored before the layer is checked, so that on a failure below the next close, or the
    // destructor, releases the source.
    m_dataSource = source;
    // Of a source with several layers the first one is read; openLayer takes any other.
    m_layer = source->GetLayerCount() > 0 ? source->GetLayer(0) : nullptr;
    if (!m_layer) {
        logging::error() << "Could not open Shapefile \"" << fileName << "\".";
        return false;
    }
    return openOpened(enciphered);
}

// Takes over the data source, which close later shuts with GDALClose, so the caller must not close
// it. That holds even when the layer is null and the call fails. The layer has to belong to this
// source.
bool SHPShapefile::openLayer(GDALDataset* dataSource, OGRLayer* layer, bool enciphered)
{
    close();
    m_dataSource = dataSource;
    m_layer = layer;
    if (!m_layer)
        return false;
    return openOpened(enciphered);
}

// The item is one that OGR's shapefile driver provides; a layer without it, or no layer, gives an
// empty string.
std::string SHPShapefile::sourceEncoding() const
{
    const char* encoding = m_layer ? m_layer->GetMetadataItem("SOURCE_ENCODING", "SHAPEFILE") : nullptr;
    return encoding ? std::string(encoding) : std::string();
}

namespace {

// The shape type that record number index (from 0) of a shapefile names
// on disk, read through its .shx; -1 when that cannot be told (no such
// files, a record beyond them). OGR gives no geometry for a null record
// and for a record of a type it does not know alike.
int storedShapeType(const std::string& shpPath, std::int64_t index)
{
    if (index < 0 || shpPath.size() < 4)
        return -1;
    const std::string base = shpPath.substr(0, shpPath.size() - 4);
    // Guesses the case of the index file's ending from that of the .shp: only an ending all in
    // capitals leads to ".SHX".
    const bool upper = shpPath.compare(shpPath.size() - 4, 4, ".SHP") == 0;
    std::FILE* shx = std::fopen((base + (upper ? ".SHX" : ".shx")).c_str(), "rb");
    std::FILE* shp = std::fopen(shpPath.c_str(), "rb");
    int type = -1;
    unsigned char bytes[4];
    // The index has a 100-byte header and 8 bytes for each record, so record 3 is found at byte
    // 124. The first four of them are the record's offset, high byte first.
    if (shx && shp && std::fseek(shx, long(100 + 8 * index), SEEK_SET) == 0 && std::fread(bytes, 1, 4, shx) == 4) {
        // The offset counts 16-bit words, hence the doubling: a stored 50 means byte 100, right
        // behind the header of the .shp.
        const long offset = 2L
            * long((std::uint32_t(bytes[0]) << 24) | (std::uint32_t(bytes[1]) << 16) | (std::uint32_t(bytes[2]) << 8)
                | std::uint32_t(bytes[3]));
        // Skips the record's own 8-byte header; the type behind it is stored low byte first,
        // unlike the offset.
        if (std::fseek(shp, offset + 8, SEEK_SET) == 0 && std::fread(bytes, 1, 4, shp) == 4)
            type = int(std::uint32_t(bytes[0]) | (std::uint32_t(bytes[1]) << 8) | (std::uint32_t(bytes[2]) << 16)
                | (std::uint32_t(bytes[3]) << 24));
    }
    if (shx)
        std::fclose(shx);
    if (shp)
        std::fclose(shp);
    return type;
}

} // namespace

// Needs m_layer set and the old transformations already deleted, which both callers ensure through
// close. It fails on a missing spatial reference or transformation; a record that cannot be read
// is listed and does not make it fail.
bool SHPShapefile::openOpened(bool enciphered)
{
    m_enciphered = enciphered;
    if (m_requestedEncoding == DeclaredText) {
        // OGR's strings are UTF-8. Only a shapefile may hold text of an
        // encoding nobody declared, which OGR then hands over unchanged;
        // the program's GPX driver stores its names as Latin-1.
        GDALDriver* driver = m_dataSource ? m_dataSource->GetDriver() : nullptr;
        const bool shapefile = driver
            && (EQUAL(driver->GetDescription(), "ESRI Shapefile") || EQUAL(driver->GetDescription(), OGR_GPX_Driver::kName));
        // The condition is the whole "or" expression: Latin-1 is chosen just for a shapefile or
        // GPX layer that does not report its strings as UTF-8.
        m_textEncoding = m_layer->TestCapability(OLCStringsAsUTF8) || !shapefile ? Utf8Text : Latin1Text;
    } else
        m_textEncoding = m_requestedEncoding == Utf8Text ? Utf8Text : Latin1Text;
    m_layer->ResetReading();
    OGRSpatialReference* reference = m_layer->GetSpatialRef();
    if (!reference) {
        logging::error() << "No spatial reference found.";
        return false;
    }
    OGRSpatialReference wgs84;
    wgs84.SetWellKnownGeogCS("WGS84");
    // Puts longitude or easting first on both sides. GDAL otherwise follows the order of the
    // authority, latitude first for WGS84, and the swap in toWGS84 would then give the wrong
    // order.
    wgs84.SetAxisMappingStrategy(OAMS_TRADITIONAL_GIS_ORDER);
    // A copy, so that the axis order of the layer's own reference is not changed.
    OGRSpatialReference layerReference(*reference);
    layerReference.SetAxisMappingStrategy(OAMS_TRADITIONAL_GIS_ORDER);
    m_toWGS84 = OGRCreateCoordinateTransformation(&layerReference, &wgs84);
    m_fromWGS84 = OGRCreateCoordinateTransformation(&wgs84, &layerReference);
    if (!m_toWGS84 || !m_fromWGS84) {
        logging::error() << "Could not generate Coordinate Transformations.";
        return false;
    }
    DecryptCT decrypt(reference);
    m_unread.clear();
    // Every feature the layer holds, whatever its id: ids need not run from
    // 0 to the count (a layer with deleted features has gaps), and a
    // feature is never lost or read twice for that. A record that OGR
    // cannot read is listed and passed by; reading goes on behind it (the
    // attempts are bounded by the records the layer counts).
    m_layer->ResetReading();
    // TRUE asks for a count even when that takes a scan of the layer, since the count limits the
    // failed reads below.
    const GIntBig records = m_layer->GetFeatureCount(TRUE);
    GIntBig failedReads = 0;
    const auto unreadName = [](const OGRFeature* feature) {
        const int field = feature->GetDefnRef()->GetFieldIndex("NAME");
        return field >= 0 && feature->IsFieldSetAndNotNull(field) ? std::string(feature->GetFieldAsString(field))
                                                                   : std::string();
    };
    GDALDriver* driver = m_dataSource ? m_dataSource->GetDriver() : nullptr;
    const std::string description = m_dataSource && m_dataSource->GetDescription() ? m_dataSource->GetDescription() : "";
    // A shapefile source may also be a folder, whose path names no single .shp; storedShapeType
    // can work only with the path of the file itself.
    const bool shapefileOnDisk = driver && EQUAL(driver->GetDescription(), "ESRI Shapefile") && description.size() > 4
        && EQUAL(description.c_str() + description.size() - 4, ".shp");
    for (;;) {
        std::string damage;
        // Cleared before each read, so that an error found afterwards belongs to this record. The
        // quiet handler keeps the message from being printed but GDAL still remembers it.
        CPLErrorReset();
        CPLPushErrorHandler(CPLQuietErrorHandler);
        OGRFeature* feature = m_layer->GetNextFeature();
        CPLPopErrorHandler();
        // Mere warnings lie below CE_Failure and do not count as damage.
        if (CPLGetLastErrorType() >= CE_Failure)
            damage = CPLGetLastErrorMsg();
        if (!feature) {
            // No feature and no error is the end of the layer; no feature with an error is a
            // damaged record. With 10 records up to 10 such failures are passed by and the 11th
            // ends the loop, so a driver that keeps failing cannot hold it forever.
            if (damage.empty() || ++failedReads > records)
                break;
            logging::error() << "A record of \"" << m_layer->GetName() << "\" cannot be read: " << damage;
            // Without a feature there is no id to report, hence the -1.
            m_unread.push_back({ -1, std::string(), damage });
            continue;
        }
        if (!feature->GetGeometryRef() && damage.empty() && shapefileOnDisk) {
            // A null record holds type 0; any other type without a geometry
            // is one that could not be read.
            const int type = storedShapeType(m_dataSource->GetDescription(), std::int64_t(feature->GetFID()));
            // Neither 0 (a null record) nor -1 (the type could not be told) counts as damage; such
            // a record goes on as one without a geometry.
            if (type > 0)
                damage = "the shape of type " + std::to_string(type) + " cannot be read";
        }
        // Stands before the empty geometry is made, so that a damaged record is listed as unread
        // and not turned into an empty object.
        if (!feature->GetGeometryRef() && !damage.empty()) {
            logging::error() << "Feature " << feature->GetFID() << " of \"" << m_layer->GetName()
                             << "\" cannot be read: " << damage;
            m_unread.push_back({ std::int64_t(feature->GetFID()), unreadName(feature), damage });
            OGRFeature::DestroyFeature(feature);
            continue;
        }
        if (!feature->GetGeometryRef() && m_keepsWithoutGeometry) {
            // The empty geometry has the layer's type, and SetGeometryDirectly hands it over to
            // the feature, so it is not deleted here. When none can be made, the feature goes on
            // without a geometry.
            if (OGRGeometry* empty = makeEmptyGeometry(getGeometryType())) {
                empty->assignSpatialReference(reference);
                feature->SetGeometryDirectly(empty);
            }
        }
        // Measures (M values) are of no use here, and every reader of a
        // geometry's type knows the types with and without heights only:
        // a measured point, line or polygon is read as the one without
        // measures, so that it gets its geometry port and draws.
        if (OGRGeometry* geometry = feature->GetGeometryRef(); geometry && geometry->IsMeasured())
            geometry->setMeasured(FALSE);
        // Done in place before createShapeObject, so that the object is built from the deciphered
        // coordinates.
        if (m_enciphered) {
            if (OGRGeometry* geometry = feature->GetGeometryRef())
                geometry->transform(&decrypt);
        }
        // After a success the feature is left to the object; after a failure it is still ours and
        // is destroyed below, once its id and name have been noted.
        if (!createShapeObject(this, feature)) {
            // No geometry, or one without an object class.
            const OGRGeometry* geometry = feature->GetGeometryRef();
            m_unread.push_back({ std::int64_t(feature->GetFID()), unreadName(feature),
                geometry ? std::string("a geometry of the type ") + geometry->getGeometryName() + " is not read"
                         : std::string("the record has no geometry") });
            OGRFeature::DestroyFeature(feature);
        }
    }
    objectsChanged();
    return true;
}

// Retired objects are no longer in the map, so neither this nor the other setters here reach them.
// An object without a data port is passed over.
void SHPShapefile::setObjectsColor(const Vector4f& color)
{
    for (auto& entry : m_objects)
        if (SHPObjectDataPort* port = entry.second->dataPort())
            port->setColor(color, 0);
}

void SHPShapefile::setObjectsPointSize(float size)
{
    m_pointSize = size;
    for (auto& entry : m_objects)
        entry.second->setPointSize(size);
}

void SHPShapefile::setObjectsLineWidth(float width)
{
    m_lineWidth = width;
    // The width goes to the data port, whereas the point size above is set on the object itself
    // and so needs no port.
    for (auto& entry : m_objects)
        if (SHPObjectDataPort* port = entry.second->dataPort())
            port->setLineWidth(width);
}

void SHPShapefile::invalidateObjects()
{
    for (auto& entry : m_objects)
        entry.second->invalidate();
    objectsChanged();
}

// ---- renderable files ----

SHPRenderableShapefile::SHPRenderableShapefile(
    SHPShapefileRenderer* renderer, bool enciphered, bool fieldMapping, std::uint32_t textEncoding)
    : SHPShapefile(enciphered, fieldMapping, textEncoding)
    , m_renderer(renderer)
{
    // The renderer is not owned. The destructor calls it again, so it has to be alive then if
    // m_renderer is still set.
    if (m_renderer)
        m_renderer->registerShapefile(this);
}

// Leaves the renderer first, so that it no longer knows the file while the objects go. close runs
// here and not just in the base destructor, because virtual calls made during it still reach this
// class.
SHPRenderableShapefile::~SHPRenderableShapefile()
{
    if (m_renderer)
        m_renderer->unregisterShapefile(this);
    m_box.reset();
    close();
}

// Larger depths are cut to kMaxDepth, and 0 switches box and tree off. Nothing is computed here;
// the next use of the bounds does it.
void SHPRenderableShapefile::setBBoxTreeDepth(unsigned depth)
{
    depth = std::min(depth, SHPBBoxTree::kMaxDepth);
    if (depth == m_treeDepth)
        return;
    m_treeDepth = depth;
    m_boundsDirty = true;
}

void SHPRenderableShapefile::mergeBounds(SHPObject* object)
{
    const OrientedBoundingBox* box = object->getBoundingBox();
    if (!box)
        return;
    if (!m_box) {
        m_box = std::make_unique<OrientedBoundingBox>(*box);
        m_largestViewDistance = object->viewDistance();
        return;
    }
    // Joins the two boxes axis by axis through their lowest and highest values. On one axis,
    // centre 0 with half extent 2 and centre 5 with half extent 1 span -2 to 6, which gives centre
    // 2 and a full extent of 8.
    Vector3f lo, hi;
    for (int i = 0; i < 3; ++i) {
        lo[i] = std::min(m_box->centre[i] - m_box->halfExtents[i], box->centre[i] - box->halfExtents[i]);
        hi[i] = std::max(m_box->centre[i] + m_box->halfExtents[i], box->centre[i] + box->halfExtents[i]);
    }
    m_box->centre = (lo + hi) * 0.5f;
    m_box->setExtents(hi - lo);
    if (m_largestViewDistance >= 0.0f)
        m_largestViewDistance = std::max(m_largestViewDistance, object->viewDistance());
}

// Drops box and tree and builds them from the objects as they are now. The overall box must be
// complete first, because the tree is built within it. With depth 0, or when no object has a box,
// neither exists, and collectVisibleObjects then goes through all objects.
void SHPRenderableShapefile::rebuildBounds()
{
    ++m_boundsRebuilds;
    m_box.reset();
    m_tree.reset();
    if (m_treeDepth == 0) {
        m_boundsDirty = false;
        return;
    }
    for (auto& entry : objects())
        mergeBounds(entry.second);
    m_boundsDirty = false;
    if (m_box) {
        m_tree = std::make_unique<SHPBBoxTree>();
        m_tree->rebuild(orderedObjects(), *m_box, m_treeDepth);
    }
}

// Null means that there is no box to cull with: file culling is off, the tree depth is 0 or no
// object has a box. The pointer is good until the next rebuild replaces the box.
const OrientedBoundingBox* SHPRenderableShapefile::getBoundingBox()
{
    if (!m_fileCulling)
        return nullptr;
    if (m_boundsDirty)
        rebuildBounds();
    return m_box.get();
}

bool SHPRenderableShapefile::isWithinViewDistance(const float modelView[16])
{
    if (!m_fileCulling || m_largestViewDistance < 0.0f)
        return true;
    if (m_boundsDirty)
        rebuildBounds();
    if (!m_box)
        return true;
    Vector3f eye;
    if (!transformPointProjective(modelView, m_box->worldCentre(), eye))
        return false;
    // Measured from the eye to the centre of the box, so the radius is added: with radius 50 and
    // view distance 200, a file whose centre is up to 250 away passes.
    const float reach = m_box->radius + m_largestViewDistance;
    // Written as "not greater" so that a distance that is not a number counts as within.
    return !(eye.lengthSquared() > reach * reach);
}

// The map runs by id, so of several active objects the one with the lowest id is returned.
SHPObject* SHPRenderableShapefile::findActiveObject() const
{
    for (auto& entry : objects())
        if (entry.second->isActive())
            return entry.second;
    return nullptr;
}

void SHPRenderableShapefile::rerenderObjects(int renderMode)
{
    for (auto& entry : objects())
        entry.second->renderFresh(renderMode);
    // Rebuilt at once, dirty or not, and after the loop, so that the bounds come from the boxes
    // the objects have after rendering.
    rebuildBounds();
}

// Works in two steps: the tree, if there is one, narrows the objects to candidates, then each
// candidate is tested by itself. With culling off or m_forceRender set, the frustum and distance
// tests are dropped, but hidden objects, and during colour picking those that cannot be picked,
// are still left out.
void SHPRenderableShapefile::collectVisibleObjects(
    const Camera& camera, const float modelView[16], std::vector<SHPObject*>& out, bool showTreeBoxes)
{
    out.clear();
    const bool picking = SHPShapefileRenderer::colorPickingActive();
    const std::vector<SHPObject*>* objects = &orderedObjects();
    if (m_culling && !m_forceRender) {
        if (m_boundsDirty)
            rebuildBounds();
        if (m_tree) {
            std::vector<OrientedBoundingBox>* tested = nullptr;
            std::vector<OrientedBoundingBox> boxes;
            // Boxes are drawn only outside both kinds of picking, so that they do not get into the
            // pick result.
            if (showTreeBoxes && SHPShapefileRenderer::treeDebugEnabled() && !picking && !pickIsActive())
                tested = &boxes;
            m_tree->query(camera, m_treeCandidates, tested);
            objects = &m_treeCandidates;
            if (tested)
                SHPBBoxTree::drawBoxes(boxes);
        }
    }
    for (SHPObject* object : *objects) {
        unsigned mask = 15;
        const OrientedBoundingBox* box = object->getBoundingBox();
        // An object without a box cannot be tested against the frustum and is kept.
        if (!(box == nullptr || !m_culling || m_forceRender || box->cullAgainstFrustum(camera, mask)))
            continue;
        if (!object->isVisible() || (picking && !object->isPickable()))
            continue;
        if (!(!m_culling || m_forceRender || object->isWithinViewDistance(modelView)))
            continue;
        out.push_back(object);
    }
}

void SHPRenderableShapefile::render(int renderMode)
{
    if (!m_renderer)
        return;
    const Camera& camera = m_renderer->updateOwnCamera();
    float modelView[16];
    m_renderer->modelViewMatrix(modelView);
    // Has to be matched by the pop at the end, so no return may be put in between.
    SHPObject::pushPickName(std::uint32_t(fileId()));
    std::vector<SHPObject*> candidates, active, selected;
    collectVisibleObjects(camera, modelView, candidates, true);
    for (SHPObject* object : candidates) {
        m_renderer->countShape();
        // Selected and active objects are drawn after the others, on top.
        if (object->getSelectionState() != 0)
            selected.push_back(object);
        else if (object->isActive())
            active.push_back(object);
        else
            object->render(renderMode);
    }
    // Active objects come before selected ones. An object that is both was put in the selected
    // list alone, so it is drawn once and on top.
    for (SHPObject* object : active)
        object->render(renderMode);
    for (SHPObject* object : selected)
        object->render(renderMode);
    SHPObject::popPickName();
}

bool SHPRenderableShapefile::prepareRenderText(const float modelView[16], SHPIconRenderList& list, float frameTime)
{
    static perf::TimingPerformanceCounter* timer
        = perf::getTimingCounter("Rendering/prepareLabels time", 0x3, perf::SubMin | perf::SubMax, PERF_LOCATION);
    perf::TimingScope timing(timer);
    if (!m_renderer)
        return false;
    const Camera& camera = m_renderer->updateOwnCamera();
    std::vector<SHPObject*> candidates;
    collectVisibleObjects(camera, modelView, candidates);
    bool animating = false;
    for (SHPObject* object : candidates) {
        SHPIcon* icon = object->icon();
        if (!icon || !object->showIcon())
            continue;
        // The icon has distances of its own, tested in addition to the view distance its object
        // has already passed.
        if (!(!m_culling || m_forceRender || icon->isWithinDistances(modelView)))
            continue;
        icon->collect(modelView, list);
        // The call is made for every collected icon even when animating is already true; joining
        // with || instead could skip it and leave later icons without their step for this frame.
        animating |= icon->updateAlpha(modelView, frameTime);
        m_renderer->countLabel();
    }
    return animating;
}

} // namespace shp
