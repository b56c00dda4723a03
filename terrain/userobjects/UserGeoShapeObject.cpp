/*
 * Ties one object of the user tree to one feature of a user shapefile. A constructor makes, adopts
 * or copies the feature's shape object; after that the setters write through its data port, and
 * group names go straight into the feature's fields. Colours and distances are also kept in
 * members, so that a setter can drop a value that changes nothing. The shape object can be null
 * after a failed copy, so the methods test for it before use. remove() asks for permission,
 * retires the shape object, announces the removal and then deletes the object itself.
 */
#include "terrain/userobjects/UserGeoShapeObject.h"

#include "foundation/Log.h"
#include "foundation/StringConversion.h"
#include "shapelib/SHPColor.h"
#include "shapelib/SHPObject.h"
#include "shapelib/SHPObjectGeometryPort.h"
#include "shapelib/SHPObjectPersistentDataPort.h"
#include "shapelib/SHPShapefile.h"
#include "terrain/userobjects/UserGroup.h"
#include "terrain/userobjects/UserObjectDefaults.h"

#include <ogr_feature.h>
#include <ogr_geometry.h>
#include <ogrsf_frmts.h>
#include <ogr_spatialref.h>

#include <cmath>
#include <memory>
#include <sstream>
#include <stdexcept>

namespace ugo {

namespace {

// One field per possible group depth, the root at depth 0 included. The schema's list of GROUP_L_
// names has to grow with maximumDepth: an array with fewer names than kGroupFields would end in
// null pointers.
constexpr int kGroupFields = UserGroup::maximumDepth + 1;

std::string hexColor(const Vector3f& c) { return shp::colorToHexString(c.x, c.y, c.z); }

// The type name serves the error text alone. Formatting is the stream's default, six significant
// digits for a double: 2.5 gives "2.5" and 1.0 / 3.0 gives "0.333333".
template <typename T> std::string streamed(const T& value, const char* typeName)
{
    std::ostringstream out;
    if (!(out << value))
        throw std::domain_error(std::string("Value conversion of type \"") + typeName + "\" to a string faild!");
    return out.str();
}

// One byte per character; what Latin-1 cannot hold becomes "?".
std::string toLatin1(const std::wstring& text)
{
    std::string out;
    out.reserve(text.size());
    // U+00FC becomes the byte 0xFC, while U+20AC lies above 0xFF and becomes "?". A zero character
    // is replaced as well, since it would end the text early once passed on as a C string.
    for (const wchar_t c : text)
        out.push_back(c > 0 && c <= 0xff ? char(static_cast<unsigned char>(c)) : '?');
    return out;
}

// Features are reached through the persistent kind of data port. The cast yields null for another
// kind, so callers have one null test for "no object" and "no feature behind it".
shp::SHPObjectPersistentDataPort* persistentPort(const shp::SHPObject* object)
{
    return object ? dynamic_cast<shp::SHPObjectPersistentDataPort*>(object->dataPort()) : nullptr;
}

// The geometry of a copy: the first part of a multi-line, in the target's
// spatial reference where both are known. Owned by the caller; null when
// the source has none or it cannot be transformed.
OGRGeometry* copiedGeometry(const OGRFeature* source, OGRSpatialReference* sourceReference,
    OGRSpatialReference* targetReference)
{
    const OGRGeometry* geometry = source->GetGeometryRef();
    if (!geometry)
        return nullptr;
    OGRGeometry* copy = nullptr;
    // wkbFlatten strips the Z and M flags from the type, so multi-lines with heights are
    // recognised too.
    if (wkbFlatten(geometry->getGeometryType()) == wkbMultiLineString) {
        const auto* lines = geometry->toMultiLineString();
        // A multi-line without parts still gives an empty line, because null is reserved for a
        // missing geometry or a failed transformation.
        copy = lines->getNumGeometries() > 0 ? lines->getGeometryRef(0)->clone() : new OGRLineString();
        // The newly made empty line would otherwise be two-dimensional even for a source with
        // heights.
        if (geometry->Is3D())
            copy->set3D(TRUE);
    } else {
        copy = geometry->clone();
    }
    // The geometry's own reference takes precedence; the source shapefile's reference is the
    // fallback.
    const OGRSpatialReference* from = geometry->getSpatialReference();
    if (!from)
        from = sourceReference;
    if (from && targetReference && !from->IsSame(targetReference)) {
        // Work on copies, because the axis setting below would otherwise change reference objects
        // that the layers share. Traditional order puts longitude in x and latitude in y; without
        // it, OGR may follow the authority's order, which for EPSG:4326 is latitude first, and the
        // coordinates would be swapped.
        OGRSpatialReference a(*from);
        OGRSpatialReference b(*targetReference);
        a.SetAxisMappingStrategy(OAMS_TRADITIONAL_GIS_ORDER);
        b.SetAxisMappingStrategy(OAMS_TRADITIONAL_GIS_ORDER);
        std::unique_ptr<OGRCoordinateTransformation> transform(OGRCreateCoordinateTransformation(&a, &b));
        if (!transform || copy->transform(transform.get()) != OGRERR_NONE) {
            logging::error() << "user objects: the copied geometry could not be transformed";
            delete copy;
            return nullptr;
        }
    }
    // Also reached without a transformation. If neither source reference is known, the coordinates
    // are kept as they are and taken to be in the target's reference.
    if (targetReference)
        copy->assignSpatialReference(targetReference);
    return copy;
}

} // namespace

std::string numberToText(double value)
{
    // Streams print infinity and NaN as words without failing, so streamed() would not catch them;
    // they have to be refused here.
    if (!std::isfinite(value))
        throw std::domain_error("Value conversion of type \"double\" to a string faild!");
    return streamed(value, "double");
}

std::string numberToText(int value) { return streamed(value, "int"); }

const std::vector<UserShapefileField>& UserGeoShapeObject::userShapefileSchema()
{
    // Built once, on the first call, from three runs in file order: 21 general fields, 17 group
    // levels and 19 further fields, 57 together.
    static const std::vector<UserShapefileField> schema = [] {
        std::vector<UserShapefileField> fields = { { "Id", OFTInteger }, { "OBJECTID", OFTInteger },
            { "Name", OFTString }, { "active", OFTInteger }, { "FONT", OFTString }, { "FONT_COLOR", OFTString },
            { "COLOR", OFTString }, { "SEL_COLOR", OFTString }, { "LINE_SIZE", OFTInteger },
            { "LINE_COLOR", OFTString }, { "LINE_HIGHT", OFTInteger }, { "LINE_WIDTH", OFTReal },
            { "LINE", OFTInteger }, { "DISTANCE", OFTInteger }, { "DIST_OUT", OFTInteger },
            { "FLYTO_DIST", OFTInteger }, { "SIZE", OFTReal }, { "ICON", OFTString }, { "HOVER_IMG", OFTString },
            { "ICON_HOEHE", OFTInteger }, { "ICON_LABEL", OFTString } };
        // DBF field names hold at most ten characters, which "GROUP_L_10" to "GROUP_L_16" use up
        // completely.
        static const char* const groupNames[kGroupFields] = { "GROUP_L_0", "GROUP_L_1", "GROUP_L_2", "GROUP_L_3",
            "GROUP_L_4", "GROUP_L_5", "GROUP_L_6", "GROUP_L_7", "GROUP_L_8", "GROUP_L_9", "GROUP_L_10",
            "GROUP_L_11", "GROUP_L_12", "GROUP_L_13", "GROUP_L_14", "GROUP_L_15", "GROUP_L_16" };
        for (const char* name : groupNames)
            fields.push_back({ name, OFTString });
        const std::vector<UserShapefileField> rest = { { "HTML_IMG", OFTString }, { "POI_IMAGE", OFTString },
            { "POI_THUMB", OFTString }, { "X", OFTReal }, { "Y", OFTReal }, { "Z", OFTInteger },
            { "CTRLPNTS", OFTString }, { "CAM_X", OFTReal }, { "CAM_Y", OFTReal }, { "CAM_Z", OFTReal },
            { "CAM_DIRX", OFTReal }, { "CAM_DIRY", OFTReal }, { "CAM_DIRZ", OFTReal }, { "CAM_UPX", OFTReal },
            { "CAM_UPY", OFTReal }, { "CAM_UPZ", OFTReal }, { "EXTRUSION", OFTReal }, { "FONT_SIZE", OFTReal },
            { "MAIN_OBJ", OFTInteger } };
        fields.insert(fields.end(), rest.begin(), rest.end());
        return fields;
    }();
    return schema;
}

// Can be repeated on the same layer, since fields already there are skipped. On a failure the
// fields added before it stay in the layer.
bool UserGeoShapeObject::addMissingSchemaFields(OGRLayer* layer)
{
    if (!layer)
        return false;
    for (const UserShapefileField& field : userShapefileSchema()) {
        // The lookup ignores case, so an existing "NAME" counts as "Name" and keeps its own type
        // and width.
        if (layer->GetLayerDefn()->GetFieldIndex(field.name) >= 0)
            continue;
        OGRFieldDefn definition(field.name, OGRFieldType(field.type));
        // Ten characters hold 2147483647, the largest 32-bit integer.
        if (field.type == OFTInteger)
            definition.SetWidth(10);
        if (layer->CreateField(&definition) != OGRERR_NONE) {
            logging::error() << "user objects: the field " << field.name << " could not be added";
            return false;
        }
    }
    return true;
}

UserGeoShapeObject::UserGeoShapeObject(UserGroup* group, shp::SHPShapefile* shapefile)
    : UserGeoObject(group)
    , m_shapefile(shapefile)
{
    m_shapeObject = shp::createFeature(shapefile);
    // Without a feature the group path is skipped, and the setters below update just the cached
    // values.
    if (OGRFeature* f = feature())
        writeGroupFields(f);
    makeDescriptionPage();
    const UserObjectDefaults& defaults = UserObjectDefaults::current();
    // The cached colours and distances still hold -1, so a default other than that counts as a
    // change and is written to the new feature.
    beginUpdate();
    setColor(defaults.color.x, defaults.color.y, defaults.color.z);
    setSelectionColor(defaults.selectionColor);
    setFadeDistance(defaults.fadeDistance);
    setCullDistance(defaults.cullDistance);
    setActive(true);
    endUpdate(true);
}

UserGeoShapeObject::UserGeoShapeObject(
    UserGroup* group, shp::SHPShapefile* shapefile, shp::SHPObject* source, bool copy, DefaultFunction defaults)
    : UserGeoObject(group)
    , m_shapefile(shapefile)
{
    // An adopted shape object keeps its attributes and description page; its group fields are not
    // rewritten here either.
    if (!copy) {
        m_shapeObject = source;
    } else {
        const shp::SHPObjectPersistentDataPort* port = persistentPort(source);
        const OGRFeature* from = port ? port->feature() : nullptr;
        OGRLayer* layer = shapefile ? shapefile->layer() : nullptr;
        // After a failed copy the object exists without a shape object, so a caller can tell by
        // shapeObject() being null.
        if (!from || !layer) {
            logging::error() << "user objects: a copy needs a source feature and a target layer";
        } else if (OGRGeometry* geometry = copiedGeometry(from,
                       source->shapefile() ? source->shapefile()->getSpatialReference() : nullptr,
                       shapefile->getSpatialReference())) {
            OGRFeature* made = OGRFeature::CreateFeature(layer->GetLayerDefn());
            // The feature takes ownership of the geometry, so destroying the feature on the
            // failure paths below frees both.
            made->SetGeometryDirectly(geometry);
            // The default values can throw while being turned into text. No shapefile knows the
            // feature yet, so it has to be destroyed here.
            try {
                copyAttributes(made, from, defaults);
            } catch (...) {
                OGRFeature::DestroyFeature(made);
                throw;
            }
            // Must follow copyAttributes, which has just brought over the group path of the
            // source.
            writeGroupFields(made);
            m_shapeObject = shp::createShapeObject(shapefile, made);
            // Without a shape object nobody has taken over the feature, so it is still ours to
            // destroy.
            if (!m_shapeObject)
                OGRFeature::DestroyFeature(made);
            // The copied attributes may still refer to the source's page; this gives the copy one
            // of its own.
            makeDescriptionPage();
        }
    }
    readCachedColors();
}

UserGeoShapeObject::~UserGeoShapeObject() = default;

OGRFeature* UserGeoShapeObject::feature() const
{
    const shp::SHPObjectPersistentDataPort* port = persistentPort(m_shapeObject);
    return port ? port->feature() : nullptr;
}

void UserGeoShapeObject::makeDescriptionPage()
{
    // Without a shape object there is nowhere to store the page name, so no file is created
    // either.
    if (!m_shapeObject)
        return;
    m_shapeObject->dataPort()->setHtml(makeDescriptionFileName());
    createDescriptionFile();
}

// Gives setColor and setSelectionColor the stored values to compare with. The distances are not
// read back: they stay at -1 for adopted and copied objects, so the first distance set is written
// even if it equals the stored one.
void UserGeoShapeObject::readCachedColors()
{
    if (!m_shapeObject)
        return;
    const shp::RGBA c = m_shapeObject->dataPort()->getColor(0);
    const shp::RGBA s = m_shapeObject->dataPort()->getColor(1);
    m_color = Vector3f(c.x, c.y, c.z);
    m_selectionColor = Vector3f(s.x, s.y, s.z);
}

std::wstring UserGeoShapeObject::name() const
{
    return m_shapeObject ? m_shapeObject->dataPort()->getName() : std::wstring();
}

void UserGeoShapeObject::setName(const std::wstring& name)
{
    if (m_shapeObject)
        m_shapeObject->dataPort()->setName(name);
}

std::string UserGeoShapeObject::descriptionFileName() const
{
    if (!m_shapeObject)
        return std::string();
    // The shared default page of objects without one is no page of ours.
    bool isDefault = false;
    const std::string page = m_shapeObject->dataPort()->getHtml(0, &isDefault);
    return isDefault ? std::string() : page;
}

bool UserGeoShapeObject::isActive() const { return m_shapeObject ? m_shapeObject->dataPort()->isActive() : false; }

// Written without a comparison and without notifyChanged, unlike the colour and distance setters;
// the same holds for setName.
void UserGeoShapeObject::setActive(bool active)
{
    if (m_shapeObject)
        m_shapeObject->dataPort()->setActive(active);
}

void UserGeoShapeObject::setColor(float red, float green, float blue)
{
    const Vector3f value(red, green, blue);
    // The comparison is exact, and the cache is updated even when there is no shape object to
    // write to. Colour slot 0 is the normal colour, slot 1 the selection colour.
    if (value == m_color)
        return;
    m_color = value;
    if (m_shapeObject)
        m_shapeObject->dataPort()->setColor(shp::RGBA(red, green, blue, 1.0f), 0);
    notifyChanged();
}

// The storing step of setSelectionColor, virtual so that a subclass can store the colour
// differently. Called directly, it neither updates m_selectionColor nor notifies.
void UserGeoShapeObject::setSelectionColorValue(const Vector4f& color)
{
    if (m_shapeObject)
        m_shapeObject->dataPort()->setColor(color, 1);
}

void UserGeoShapeObject::setSelectionColor(const Vector3f& color) { setSelectionColor(color.x, color.y, color.z); }

void UserGeoShapeObject::setSelectionColor(float red, float green, float blue)
{
    const Vector3f value(red, green, blue);
    if (value == m_selectionColor)
        return;
    m_selectionColor = value;
    setSelectionColorValue(Vector4f(red, green, blue, 1.0f));
    notifyChanged();
}

void UserGeoShapeObject::setCullDistance(int distance)
{
    if (distance == m_cullDistance)
        return;
    m_cullDistance = distance;
    if (m_shapeObject)
        m_shapeObject->dataPort()->setViewDistance(float(distance));
    notifyChanged();
}

void UserGeoShapeObject::setFadeDistance(int distance)
{
    if (distance == m_fadeDistance)
        return;
    m_fadeDistance = distance;
    if (m_shapeObject)
        m_shapeObject->dataPort()->setFadeOutDistance(float(distance));
    notifyChanged();
}

void UserGeoShapeObject::setPosition(double x, double y, double z)
{
    shp::SHPObjectGeometryPort* geometry = m_shapeObject ? m_shapeObject->dataPort()->getGeometryPort() : nullptr;
    if (!geometry)
        return;
    // Narrowed to float before comparing, so a move smaller than float resolution counts as no
    // change. Near 11.5, for example, neighbouring floats lie about 0.00000095 apart.
    const Vector3f value { float(x), float(y), float(z) };
    // An existing first point is replaced and further points stay where they are; an empty
    // geometry receives its first point.
    if (geometry->getNumPoints() > 0) {
        Vector3f current;
        geometry->getPoint(current, 0);
        if (current == value)
            return;
        geometry->setPoint(0, value);
    } else {
        geometry->addPoint(value);
    }
    m_shapeObject->invalidate();
    notifyChanged();
}

void UserGeoShapeObject::setIconHeight(int height)
{
    // Compared with the value in the data port, since the height has no cached member as the
    // colours have.
    if (!m_shapeObject || int(iconHeight()) == height)
        return;
    m_shapeObject->dataPort()->setIconHeight(float(height));
    m_shapeObject->invalidate();
    notifyChanged();
}

double UserGeoShapeObject::iconHeight() const
{
    return m_shapeObject ? m_shapeObject->dataPort()->getIconHeight() : 0.0;
}

Vector3f UserGeoShapeObject::toShapefilePoint(float x, float y, float z) const
{
    if (!m_shapefile)
        return Vector3f(x, y, z);
    // The conversion runs in double; just its result is narrowed to float.
    const Vector3d p = m_shapefile->toGeodetic(Vector3d(x, y, z), shp::defaultShapeDatum());
    return Vector3f(float(p.x), float(p.y), float(p.z));
}

void UserGeoShapeObject::toObjectCoordinates(float x, float y, float z, float& ox, float& oy, float& oz) const
{
    const Vector3f p = toShapefilePoint(x, y, z);
    ox = p.x;
    oy = p.y;
    oz = p.z;
}

void UserGeoShapeObject::writeGroupFields(OGRFeature* feature) const
{
    if (!feature)
        return;
    // Every level is cleared: a field left from a deeper place would
    // lengthen the path read back.
    for (int level = 0; level < kGroupFields; ++level) {
        // A layer may lack some of the group fields; a missing one is skipped here and below.
        const int index = feature->GetFieldIndex(("GROUP_L_" + std::to_string(level)).c_str());
        if (index >= 0)
            feature->SetField(index, "");
    }
    // Latin-1 bytes where the file declares no encoding; where it does, OGR
    // takes UTF-8 and writes the file's encoding itself.
    const bool utf8 = m_shapefile && m_shapefile->textEncoding() == shp::SHPShapefile::Utf8Text;
    const UserGroup* current = group();
    // Walks from the object's own group up to the root while the level counts down. For
    // Root/Alps/Huts it starts at depth 2 and writes GROUP_L_2 "Huts", GROUP_L_1 "Alps" and
    // GROUP_L_0 "Root". Without a group it starts at -1 and the fields stay cleared.
    for (int level = current ? current->depth() : -1; level >= 0 && current; --level) {
        if (level < kGroupFields) {
            const int index = feature->GetFieldIndex(("GROUP_L_" + std::to_string(level)).c_str());
            if (index >= 0)
                feature->SetField(
                    index, (utf8 ? wideToUtf8(current->name()) : toLatin1(current->name())).c_str());
        }
        current = current->parent();
    }
}

void UserGeoShapeObject::updateGroupFields() { writeGroupFields(feature()); }

void UserGeoShapeObject::copyAttributes(OGRFeature* target, const OGRFeature* source, const DefaultFunction& defaults)
{
    if (!target || !source)
        return;
    const OGRFeatureDefn* definition = target->GetDefnRef();
    for (int i = 0; i < definition->GetFieldCount(); ++i) {
        const char* name = definition->GetFieldDefn(i)->GetNameRef();
        const int from = source->GetFieldIndex(name);
        // A field the source has wins even when it is empty; defaults fill in just for fields
        // missing from its definition. The value travels as text, and OGR converts it to the type
        // of the target field.
        if (from >= 0) {
            target->SetField(i, source->GetFieldAsString(from));
            continue;
        }
        const std::string value = defaults ? defaults(name) : defaultAttributeValue(name);
        if (!value.empty())
            target->SetField(i, value.c_str());
    }
}

std::string UserGeoShapeObject::defaultAttributeValue(const std::string& field)
{
    const UserObjectDefaults& d = UserObjectDefaults::current();
    // EQUAL ignores case, in line with OGR's own field lookup.
    const auto is = [&field](const char* name) { return EQUAL(field.c_str(), name); };
    if (is("COLOR"))
        return hexColor(d.color);
    if (is("SEL_COLOR"))
        return hexColor(d.selectionColor);
    if (is("active"))
        return "1";
    if (is("DISTANCE"))
        return numberToText(d.cullDistance);
    if (is("DIST_OUT"))
        return numberToText(d.fadeDistance);
    return std::string();
}

bool UserGeoShapeObject::remove()
{
    // A listener vetoes by setting allow to false, and at that point nothing has been touched yet.
    bool allow = true;
    removeRequested.emit(this, allow);
    if (!allow)
        return false;
    if (m_shapefile && m_shapeObject) {
        m_shapefile->retireObject(m_shapeObject);
        deleteDescriptionFile();
    }
    deleteSideFiles();
    // Listeners still need a living object: UserGroup::objectRemoved reads its parent to take it
    // off the list. After the delete a true result means the caller's pointer is dead, so the
    // object has to come from new.
    removed.emit(this);
    delete this;
    return true;
}

} // namespace ugo
