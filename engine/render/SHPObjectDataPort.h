#pragma once
// The attributes of one vector object as the engine widget reads them: for
// now the camera stored with the object (an object stored in a shapefile
// keeps it in the fields CAM_X, CAM_Y, CAM_Z, CAM_DIRX ... CAM_UPZ). The
// vector layer implements it; a value that was never stored is the zero
// vector.
// GUI thread only.

#include "foundation/Vector.h"

namespace shp {

class SHPObjectDataPort {
public:
    virtual ~SHPObjectDataPort() = default;

    // Scene cartesian metres.
    virtual Vector3d getCameraPosition() const = 0;
    virtual Vector3d getCameraDirection() const = 0;
    virtual Vector3d getCameraUpVector() const = 0;
};

} // namespace shp
