/*
 * Keeps a point's cached position and distances in step with its shape object and the OGR feature
 * behind it. A new point pushes the configured defaults outwards through the setters, while an
 * adopted or copied one pulls its values in with readPointFields once the base class has its shape
 * object. The feature helpers at the top are shared with UserPath.
 */
#include "terrain/userobjects/UserPOI.h"

#include "shapelib/SHPObject.h"
#include "shapelib/SHPObjectDataPort.h"
#include "shapelib/SHPObjectGeometryPort.h"
#include "shapelib/SHPObjectPersistentDataPort.h"
#include "terrain/userobjects/UserObjectDefaults.h"

#include <ogr_feature.h>

#include <cmath>

namespace ugo {

OGRFeature* featureOf(const shp::SHPObject* object)
{
    // Null passes through: no object, no data port or a port of another kind all give a null
    // feature, which the two text helpers below accept.
    const auto* port = object ? dynamic_cast<const shp::SHPObjectPersistentDataPort*>(object->dataPort()) : nullptr;
    return port ? port->feature() : nullptr;
}

std::string featureText(const OGRFeature* feature, const char* field)
{
    // An unset or null field reads as empty text, just like a missing one. A caller that must tell
    // them apart looks up the index itself, as UserPath's copy constructor does.
    const int index = feature ? feature->GetFieldIndex(field) : -1;
    return index >= 0 && feature->IsFieldSetAndNotNull(index) ? std::string(feature->GetFieldAsString(index))
                                                               : std::string();
}

bool setFeatureText(OGRFeature* feature, const char* field, const std::string& text)
{
    const int index = feature ? feature->GetFieldIndex(field) : -1;
    if (index < 0)
        return false;
    feature->SetField(index, text.c_str());
    return true;
}

std::string UserPOI::pointDefault(const std::string& field)
{
    const UserObjectDefaults& d = UserObjectDefaults::current();
    // EQUAL ignores case, so "distance" finds the same default as "DISTANCE".
    const auto is = [&field](const char* name) { return EQUAL(field.c_str(), name); };
    if (is("DISTANCE"))
        return numberToText(d.poiFadeinDistance);
    if (is("DIST_OUT"))
        return numberToText(d.poiFadeoutDistance);
    if (is("FLYTO_DIST"))
        return numberToText(d.poiFlyToDistance);
    if (is("ICON_HOEHE"))
        return numberToText(d.poiIconHeight);
    return defaultAttributeValue(field);
}

UserPOI::UserPOI(UserGroup* group, shp::SHPShapefile* shapefile)
    : UserGeoShapeObject(group, shapefile)
{
    const UserObjectDefaults& d = UserObjectDefaults::current();
    beginUpdate();
    // Within a constructor this calls UserPOI's own setPosition, even when a derived label or
    // picture is being built.
    setPosition(0.0, 0.0, 0.0);
    m_fadeDistance = d.poiFadeoutDistance;
    setFadeDistance(m_fadeDistance);
    m_cullDistance = d.poiFadeinDistance;
    setCullDistance(m_cullDistance);
    setFlyToDistance(d.poiFlyToDistance);
    setIconHeight(d.poiIconHeight);
    if (shapeObject())
        shapeObject()->dataPort()->setPoleLineVisible(true);
    endUpdate(true);
}

UserPOI::UserPOI(
    UserGroup* group, shp::SHPShapefile* shapefile, shp::SHPObject* source, bool copy, DefaultFunction defaults)
    : UserGeoShapeObject(group, shapefile, source, copy, defaults ? std::move(defaults) : DefaultFunction(pointDefault))
{
    // Runs after the base constructor, which supplies the shape object read here.
    readPointFields();
}

void UserPOI::readPointFields()
{
    shp::SHPObject* object = shapeObject();
    if (!object)
        return;
    if (shp::SHPObjectGeometryPort* geometry = object->dataPort()->getGeometryPort();
        geometry && geometry->getNumPoints() > 0) {
        Vector3f p;
        geometry->getPoint(p, 0);
        m_position = Vector3d(p.x, p.y, p.z);
    }
    const auto whole = [](float value) {
        // Converting a float outside the range of int is undefined, so NaN, infinity and values of
        // 2.0e9 or more in size become -1. Otherwise the fraction is cut off: 20000.7 gives 20000.
        return std::isfinite(value) && std::fabs(value) < 2.0e9f ? int(value) : -1;
    };
    m_cullDistance = whole(object->dataPort()->getViewDistance());
    m_fadeDistance = whole(object->dataPort()->getFadeOutDistance());
    m_flyToDistance = whole(object->dataPort()->getFlyToDistance());
}

void UserPOI::setPosition(double x, double y, double z)
{
    const Vector3d value(x, y, z);
    shp::SHPObjectGeometryPort* geometry = shapeObject() ? shapeObject()->dataPort()->getGeometryPort() : nullptr;
    // An equal position is skipped only if the geometry already has a point. A new point starts
    // with m_position at (0, 0, 0), so without this test its first setPosition(0, 0, 0) could
    // leave the geometry empty.
    if (value == m_position && geometry && geometry->getNumPoints() > 0)
        return;
    m_position = value;
    UserGeoShapeObject::setPosition(x, y, z);
}

void UserPOI::setFlyToDistance(int distance)
{
    if (distance == m_flyToDistance)
        return;
    m_flyToDistance = distance;
    setFeatureText(feature(), "FLYTO_DIST", numberToText(distance));
    notifyChanged();
}

} // namespace ugo
