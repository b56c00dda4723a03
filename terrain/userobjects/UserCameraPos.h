#pragma once
// A saved view: the camera's position, viewing direction and up vector,
// stored in the Real fields CAM_X … CAM_UPZ of a feature of the camera user
// shapefile. A new one starts inactive, looking along x with y up.
//
//   auto* view = new ugo::UserCameraPos(group, cameraFile);
//   view->setCameraPosition(x, y, z);
//   view->setDirection(dx, dy, dz);
//
// GUI thread only.

#include "terrain/userobjects/UserGeoShapeObject.h"

#include <cmath>

namespace ugo {

class UserCameraPos : public UserGeoShapeObject {
public:
    UserCameraPos(UserGroup* group, shp::SHPShapefile* shapefile);
    UserCameraPos(UserGroup* group, shp::SHPShapefile* shapefile, shp::SHPObject* source, bool copy);

    int type() const override { return CameraPosKind; }

    // Each: nothing when all three values are unchanged.
    void setCameraPosition(double x, double y, double z);
    void setDirection(double x, double y, double z);
    void setUp(double x, double y, double z);

    Vector3d cameraPosition() const { return m_position; }
    Vector3d direction() const { return m_direction; }
    Vector3d up() const { return m_up; }

    // "1" for CAM_DIRX, "0" for every other field.
    static std::string cameraDefault(const std::string& field);

private:
    bool store(Vector3d& stored, const Vector3d& value, const char* const fields[3]);

    // NaN until first set: a new position writes all nine fields.
    Vector3d m_position { std::nan(""), 0.0, 0.0 };
    Vector3d m_direction { std::nan(""), 0.0, 0.0 };
    Vector3d m_up { std::nan(""), 0.0, 0.0 };
};

} // namespace ugo
