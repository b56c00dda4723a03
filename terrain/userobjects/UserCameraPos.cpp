/*
 * Keeps a camera's position, direction and up vector both as members and as nine numeric fields of
 * the object's feature. The three setters go through store(), which compares, updates the member,
 * writes the fields and then announces the change. The loading constructor goes the other way: it
 * fills the members from the fields once the base class has set up the feature.
 */
#include "terrain/userobjects/UserCameraPos.h"

#include "shapelib/SHPObject.h"
#include "terrain/userobjects/UserPOI.h"

#include <ogr_feature.h>

#include <cmath>
#include <cstdlib>

namespace ugo {

namespace {

const char* const positionFields[3] = { "CAM_X", "CAM_Y", "CAM_Z" };
const char* const directionFields[3] = { "CAM_DIRX", "CAM_DIRY", "CAM_DIRZ" };
const char* const upFields[3] = { "CAM_UPX", "CAM_UPY", "CAM_UPZ" };

// A missing feature, an absent field or a null value leaves that component at 0.
Vector3d readVector(const OGRFeature* feature, const char* const fields[3])
{
    double v[3] = { 0.0, 0.0, 0.0 };
    for (int i = 0; i < 3; ++i) {
        const int index = feature ? feature->GetFieldIndex(fields[i]) : -1;
        if (index >= 0 && feature->IsFieldSetAndNotNull(index))
            v[i] = feature->GetFieldAsDouble(index);
    }
    return Vector3d(v[0], v[1], v[2]);
}

} // namespace

// The name is compared without regard to case. The loading constructor hands this function to the
// base class as the source of defaults.
std::string UserCameraPos::cameraDefault(const std::string& field)
{
    return EQUAL(field.c_str(), "CAM_DIRX") ? "1" : "0";
}

UserCameraPos::UserCameraPos(UserGroup* group, shp::SHPShapefile* shapefile)
    : UserGeoShapeObject(group, shapefile)
{
    beginUpdate();
    setFeatureText(feature(), "active", "0");
    setCameraPosition(0.0, 0.0, 0.0);
    setDirection(1.0, 0.0, 0.0);
    setUp(0.0, 1.0, 0.0);
    endUpdate(true);
}

UserCameraPos::UserCameraPos(UserGroup* group, shp::SHPShapefile* shapefile, shp::SHPObject* source, bool copy)
    : UserGeoShapeObject(group, shapefile, source, copy, cameraDefault)
{
    m_position = readVector(feature(), positionFields);
    m_direction = readVector(feature(), directionFields);
    m_up = readVector(feature(), upFields);
}

bool UserCameraPos::store(Vector3d& stored, const Vector3d& value, const char* const fields[3])
{
    // NaN equals nothing, so the first set of a new object passes here even for 0, 0, 0 and its
    // fields get written.
    if (stored == value)
        return false;
    stored = value;
    OGRFeature* f = feature();
    const double v[3] = { value.x, value.y, value.z };
    for (int i = 0; i < 3; ++i) {
        const int index = f ? f->GetFieldIndex(fields[i]) : -1;
        if (index >= 0)
            f->SetField(index, v[i]);
    }
    if (shapeObject())
        shapeObject()->invalidate();
    notifyChanged();
    return true;
}

void UserCameraPos::setCameraPosition(double x, double y, double z)
{
    store(m_position, Vector3d(x, y, z), positionFields);
}

void UserCameraPos::setDirection(double x, double y, double z) { store(m_direction, Vector3d(x, y, z), directionFields); }

void UserCameraPos::setUp(double x, double y, double z) { store(m_up, Vector3d(x, y, z), upFields); }

} // namespace ugo
