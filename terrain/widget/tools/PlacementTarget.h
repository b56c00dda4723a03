#pragma once
// What the placing tools use of one of the user's own objects (a user point
// or picture point): a batch of changes around a drag, its position in the
// coordinates of its shapefile, and the height of its icon above the
// ground. The user-object layer's shape objects (ugo::UserGeoShapeObject)
// implement it; the tools never own one.
//
//   object->beginUpdate();
//   object->setPosition(x, y, z);       // announced at endUpdate(true)
//   object->endUpdate(true);
//
// GUI thread only.

namespace tools {

class PlacementTarget {
public:
    virtual ~PlacementTarget() = default;

    // Opens a batch of changes; endUpdate closes it, and the object announces
    // its change when the last open batch closes with notify.
    virtual void beginUpdate() = 0;
    virtual void endUpdate(bool notify) = 0;
    // The position in the object's own coordinates; nothing when unchanged.
    virtual void setPosition(double x, double y, double z) = 0;
    // The icon's height above the ground; nothing when unchanged.
    virtual void setIconHeight(int height) = 0;
    virtual double iconHeight() const = 0;
    // A world point in the coordinates of the object's shapefile.
    virtual void toObjectCoordinates(float x, float y, float z, float& ox, float& oy, float& oz) const = 0;
};

} // namespace tools
