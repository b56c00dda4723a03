/*
 * Reads vector files through OGR into objects and answers questions about their attributes and
 * position. open converts each layer's geometry to longitude and latitude, wraps each feature in a
 * data port and each port in an object, and gives the object to the file. Ownership runs down that
 * chain, from file to object to port to feature, while the pointers back to the shapefile are
 * plain ones. The file must therefore outlive any use its objects make of it, such as
 * markerWorldPosition.
 */
#include "shapelib/SHPFeatureObjects.h"

#include <gdal_priv.h>
#include <ogr_feature.h>
#include <ogr_spatialref.h>
#include <ogrsf_frmts.h>

#include <algorithm>

namespace shp {

// ---- SHPShapefile ----

SHPShapefile::SHPShapefile(std::string name)
    : m_name(std::move(name))
    , m_datum(Datum::sphere(6378137.0))
{
}

SHPShapefile::~SHPShapefile() = default;

// The datum takes latitude first, hence the swap of x and y.
Vector3d SHPShapefile::toCartesian(double x, double y, double z) const
{
    Vector3d out;
    m_datum.geodeticToCartesian(y, x, z, out);
    return out;
}

// The file deletes the object later, so it must come from new, have no other owner and be added
// once.
void SHPShapefile::addObject(SHPObject* object)
{
    if (object)
        m_objects.emplace_back(object);
}

// Erasing the entry destroys the object with its port and feature, so pointers to any of them
// dangle afterwards, and the objects behind it move up by one position.
bool SHPShapefile::removeObject(SHPObject* object)
{
    auto it = std::find_if(m_objects.begin(), m_objects.end(),
        [object](const std::unique_ptr<SHPObject>& held) { return held.get() == object; });
    if (it == m_objects.end())
        return false;
    m_objects.erase(it);
    return true;
}

std::unique_ptr<SHPShapefile> SHPShapefile::open(
    const std::string& path, std::string& error, const std::vector<std::string>& layers)
{
    GDALAllRegister();
    // The data source closes when this function returns; the features handed to the ports remain
    // theirs.
    std::unique_ptr<GDALDataset> source(static_cast<GDALDataset*>(
        GDALOpenEx(path.c_str(), GDAL_OF_VECTOR | GDAL_OF_READONLY, nullptr, nullptr, nullptr)));
    if (!source) {
        error = "cannot open vector file '" + path + "'";
        return nullptr;
    }
    auto file = std::make_unique<SHPShapefile>(path);
    OGRSpatialReference geographic;
    geographic.SetWellKnownGeogCS("WGS84");
    // Keeps x as longitude and y as latitude, the order toCartesian expects. Without it, GDAL 3
    // may follow the authority's axis order and deliver latitude first.
    geographic.SetAxisMappingStrategy(OAMS_TRADITIONAL_GIS_ORDER);
    for (OGRLayer* layer : source->GetLayers()) {
        // Names must match exactly, and a requested name that matches no layer is passed over
        // without an error.
        if (!layers.empty() && std::find(layers.begin(), layers.end(), layer->GetName()) == layers.end())
            continue;
        std::unique_ptr<OGRCoordinateTransformation> transform;
        // A layer without a reference system gets no transform: its coordinates are taken as
        // longitude and latitude as they stand.
        if (const OGRSpatialReference* own = layer->GetSpatialRef()) {
            // The layer's own reference is const, so the axis order is set on a copy.
            OGRSpatialReference reference(*own);
            reference.SetAxisMappingStrategy(OAMS_TRADITIONAL_GIS_ORDER);
            if (!reference.IsGeographic() || !reference.IsSame(&geographic)) {
                transform.reset(OGRCreateCoordinateTransformation(&reference, &geographic));
                if (!transform) {
                    error = "no conversion to longitude and latitude for '" + path + "'";
                    // Objects read from earlier layers are discarded with the file, so the caller
                    // gets all the requested layers or null.
                    return nullptr;
                }
            }
        }
        layer->ResetReading();
        // Each feature returned belongs to this loop and must either be destroyed or passed to a
        // port.
        while (OGRFeature* feature = layer->GetNextFeature()) {
            OGRGeometry* geometry = feature->GetGeometryRef();
            // The geometry is converted in place inside the feature, so later reads through the
            // port see longitude and latitude. A feature without geometry is kept and becomes a
            // plain SHPObject.
            if (geometry && transform && geometry->transform(transform.get()) != OGRERR_NONE) {
                OGRFeature::DestroyFeature(feature);
                continue; // outside the conversion's domain
            }
            auto* port = new SHPObjectPersistentDataPort(file.get(), feature);
            // Clearing the top bit makes a point with height, 0x80000001, count as type 1 too.
            const unsigned type = port->getGeometryType() & 0x7fffffffu;
            file->addObject(type == 1 ? new SHPPoint(file.get(), port) : new SHPObject(file.get(), port));
        }
    }
    return file;
}

// ---- SHPObjectPersistentDataPort ----

SHPObjectPersistentDataPort::SHPObjectPersistentDataPort(SHPShapefile* shapefile, OGRFeature* feature)
    : m_shapefile(shapefile)
    , m_feature(feature)
{
}

SHPObjectPersistentDataPort::~SHPObjectPersistentDataPort()
{
    OGRFeature::DestroyFeature(m_feature);
}

// Gives -1 for a null feature as well, so the getters that test the index need no feature check of
// their own.
int SHPObjectPersistentDataPort::getFieldIndex(const std::string& name) const
{
    return m_feature && !name.empty() ? m_feature->GetFieldIndex(name.c_str()) : -1;
}

unsigned SHPObjectPersistentDataPort::getGeometryType() const
{
    const OGRGeometry* geometry = m_feature ? m_feature->GetGeometryRef() : nullptr;
    if (!geometry)
        return 0;
    // The old code numbers: the 2.5-D flag in the top bit.
    OGRwkbGeometryType type = geometry->getGeometryType();
    const bool threeD = OGR_GT_HasZ(type);
    // Flattening also drops a measure flag, so a point with M is reported as plain 1.
    unsigned code = static_cast<unsigned>(OGR_GT_Flatten(type));
    return threeD ? (code | 0x80000000u) : code;
}

namespace {

std::string textField(const OGRFeature* feature, int index)
{
    return index >= 0 ? std::string(feature->GetFieldAsString(index)) : std::string();
}

} // namespace

std::string SHPObjectPersistentDataPort::getName() const { return textField(m_feature, getFieldIndex("NAME")); }
std::string SHPObjectPersistentDataPort::getLink() const { return textField(m_feature, getFieldIndex("LINK")); }
std::string SHPObjectPersistentDataPort::getIcon() const { return textField(m_feature, getFieldIndex("ICON")); }

double SHPObjectPersistentDataPort::getIconHeight() const
{
    const int index = getFieldIndex("ICON_HOEHE");
    // The default of 100 applies when the field is absent; a field that exists but is unset reads
    // as 0.
    return index >= 0 ? m_feature->GetFieldAsDouble(index) : 100.0;
}

bool SHPObjectPersistentDataPort::isActive() const
{
    const int index = getFieldIndex("ACTIVE");
    // Without the field an object counts as active, while a field that exists but is unset reads
    // as 0 and makes it inactive.
    return index < 0 || m_feature->GetFieldAsInteger(index) != 0;
}

Vector3d SHPObjectPersistentDataPort::vectorOf(const char* x, const char* y, const char* z) const
{
    const int ix = getFieldIndex(x), iy = getFieldIndex(y), iz = getFieldIndex(z);
    // One missing field voids the whole vector, so a partly defined camera reads as zero and
    // hasCamera rejects it.
    if (ix < 0 || iy < 0 || iz < 0)
        return Vector3d(0.0, 0.0, 0.0);
    return Vector3d(m_feature->GetFieldAsDouble(ix), m_feature->GetFieldAsDouble(iy), m_feature->GetFieldAsDouble(iz));
}

Vector3d SHPObjectPersistentDataPort::getCameraPosition() const { return vectorOf("CAM_X", "CAM_Y", "CAM_Z"); }
Vector3d SHPObjectPersistentDataPort::getCameraDirection() const
{
    return vectorOf("CAM_DIRX", "CAM_DIRY", "CAM_DIRZ");
}
Vector3d SHPObjectPersistentDataPort::getCameraUpVector() const { return vectorOf("CAM_UPX", "CAM_UPY", "CAM_UPZ"); }

bool SHPObjectPersistentDataPort::hasCamera() const
{
    const Vector3d zero(0.0, 0.0, 0.0);
    return !(getCameraPosition() == zero) && !(getCameraDirection() == zero) && !(getCameraUpVector() == zero);
}

bool SHPObjectPersistentDataPort::hasHeightProfile() const
{
    const OGRGeometry* geometry = m_feature ? m_feature->GetGeometryRef() : nullptr;
    // The parts of a multi-line are added up, so parts of 3 and 4 points count as 7.
    int vertices = 0;
    if (geometry) {
        const OGRwkbGeometryType flat = OGR_GT_Flatten(geometry->getGeometryType());
        if (flat == wkbLineString)
            vertices = geometry->toLineString()->getNumPoints();
        else if (flat == wkbMultiLineString)
            for (const OGRLineString* part : *geometry->toMultiLineString())
                vertices += part->getNumPoints();
        else if (flat == wkbPoint)
            vertices = 1;
        else
            vertices = 2; // areas: their outline
    }
    if (vertices < 2)
        return false;
    const int index = getFieldIndex("H_PROFILE");
    return index < 0 || m_feature->GetFieldAsInteger(index) != 0;
}

// ---- SHPObject ----

SHPObject::SHPObject(SHPShapefile* shapefile, SHPObjectPersistentDataPort* dataPort)
    : m_shapefile(shapefile)
    , m_dataPort(dataPort)
{
}

SHPObject::~SHPObject() = default;

// The zero vector stands for an object without a place: no port, feature or shapefile, or a
// missing or empty geometry.
Vector3d SHPObject::markerWorldPosition() const
{
    const OGRFeature* feature = m_dataPort ? m_dataPort->feature() : nullptr;
    const OGRGeometry* geometry = feature ? feature->GetGeometryRef() : nullptr;
    if (!geometry || !m_shapefile || geometry->IsEmpty())
        return Vector3d(0.0, 0.0, 0.0);
    if (OGR_GT_Flatten(geometry->getGeometryType()) == wkbPoint) {
        const OGRPoint* point = geometry->toPoint();
        return m_shapefile->toCartesian(point->getX(), point->getY(), point->Is3D() ? point->getZ() : 0.0);
    }
    OGREnvelope envelope;
    geometry->getEnvelope(&envelope);
    // An envelope from 10 to 12 degrees longitude and 50 to 51 latitude puts the marker at 11,
    // 50.5. For a bent line or a concave area that can lie off the shape itself.
    return m_shapefile->toCartesian((envelope.MinX + envelope.MaxX) / 2.0, (envelope.MinY + envelope.MaxY) / 2.0, 0.0);
}

} // namespace shp
