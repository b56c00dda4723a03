#pragma once
// A point of the user's own in the point user shapefile: a position,
// visibility distances, a fly-to distance and the height of its icon. The
// placing tools move it through tools::PlacementTarget. Labels
// (UserLabelPOI) and pictures (UserImagePOI) are points.
//
//   auto* point = new ugo::UserLabelPOI(group, pointFile);   // a new feature
//   group->addObject(point, L"Gipfel", true);
//   point->setPosition(11.39, 47.26, 2300.0);                 // shapefile coordinates
//
// GUI thread only.

#include "terrain/userobjects/UserGeoShapeObject.h"

namespace ugo {

class UserPOI : public UserGeoShapeObject {
public:
    // A new point: position (0, 0, 0), the point distances, fly-to distance,
    // icon height and LINE 1.
    UserPOI(UserGroup* group, shp::SHPShapefile* shapefile);
    // From a shape object (adopted, or copied when copy is true); defaults
    // for a copy's missing fields come from the function given, else from
    // pointDefault.
    UserPOI(UserGroup* group, shp::SHPShapefile* shapefile, shp::SHPObject* source, bool copy,
        DefaultFunction defaults = DefaultFunction());

    int type() const override { return POIKind; }

    void setPosition(double x, double y, double z) override;
    // FLYTO_DIST; nothing when unchanged.
    void setFlyToDistance(int distance);

    Vector3d position() const { return m_position; }
    int fadeDistance() const { return m_fadeDistance; }
    int cullDistance() const { return m_cullDistance; }
    int flyToDistance() const { return m_flyToDistance; }

    // The default value text of a point copy's field (DISTANCE, DIST_OUT,
    // FLYTO_DIST, ICON_HOEHE), else defaultAttributeValue.
    static std::string pointDefault(const std::string& field);

private:
    void readPointFields();

    Vector3d m_position { 0.0, 0.0, 0.0 };
    int m_fadeDistance = -1;
    int m_cullDistance = -1;
    int m_flyToDistance = -1;
};

// The feature of a shape object of a shapefile; null for none.
OGRFeature* featureOf(const shp::SHPObject* object);
// A field of the feature as text; empty for no feature or no such field.
std::string featureText(const OGRFeature* feature, const char* field);
// Writes the text into the field when the feature has it; false otherwise.
bool setFeatureText(OGRFeature* feature, const char* field, const std::string& text);

} // namespace ugo
