#pragma once
// A user object stored as one feature of a user shapefile: points and
// pictures in the point file, paths in the path file, camera positions in
// the camera file. Its name, colours, distances, activity, description page
// and group path live in the feature's attributes (the 57 fields of
// userShapefileSchema()), so saving the user shapefiles saves the objects.
//
//   auto* object = new ugo::UserGeoShapeObject(group, &pointFile);  // new feature
//   group->addObject(object, L"Gipfel", true);
//   object->setColor(1.0f, 0.0f, 0.0f);                              // COLOR #ff0000
//
// The feature's shape object belongs to the shapefile; the object neither
// frees it on destruction nor on remove(). The placing tools reach the
// object through tools::PlacementTarget. GUI thread only.

#include "foundation/Vector.h"
#include "terrain/userobjects/UserGeoObject.h"
#include "terrain/widget/tools/PlacementTarget.h"

#include <functional>
#include <string>
#include <vector>

class OGRFeature;
class OGRLayer;
namespace shp {
class SHPObject;
class SHPShapefile;
}

namespace ugo {

// One field of the user shapefiles: its name and OGR field type
// (OFTInteger 0, OFTReal 2, OFTString 4).
struct UserShapefileField {
    const char* name;
    int type;
};

class UserGeoShapeObject : public UserGeoObject, public tools::PlacementTarget {
public:
    // A field name to the default value text of a copy's field; empty: unset.
    using DefaultFunction = std::function<std::string(const std::string& field)>;

    // A new feature in the shapefile with the default attributes, in the
    // group (which files the object afterwards).
    UserGeoShapeObject(UserGroup* group, shp::SHPShapefile* shapefile);
    // copy false: adopts the shape object, which belongs to the shapefile
    // already. copy true: a new feature of the shapefile made from the
    // source's feature (geometry, attributes with defaults from the
    // function, its own new description page).
    UserGeoShapeObject(UserGroup* group, shp::SHPShapefile* shapefile, shp::SHPObject* source, bool copy,
        DefaultFunction defaults = DefaultFunction());
    ~UserGeoShapeObject() override;

    int type() const override { return GeoObjectKind; }
    std::wstring name() const override;
    bool remove() override;
    void updateGroupFields() override;
    void setName(const std::wstring& name) override;
    std::string descriptionFileName() const override;
    void setAlternateHtmlEnabled(bool enabled) override { m_alternateHtml = enabled; }
    bool alternateHtmlEnabled() const override { return m_alternateHtml; }
    bool isActive() const override;
    void setActive(bool active) override;

    // One update counter for the tree and the placing tools.
    void beginUpdate() override { UserGeoObject::beginUpdate(); }
    void endUpdate(bool notify) override { UserGeoObject::endUpdate(notify); }
    // The first point of the geometry in the shapefile's coordinates;
    // nothing when unchanged.
    void setPosition(double x, double y, double z) override;
    // ICON_HOEHE; nothing when unchanged.
    void setIconHeight(int height) override;
    double iconHeight() const override;
    void toObjectCoordinates(float x, float y, float z, float& ox, float& oy, float& oz) const override;

    virtual void setSelectionColorValue(const Vector4f& color);
    virtual void setSelectionColor(const Vector3f& color);
    virtual void setSelectionColor(float red, float green, float blue);

    void setColor(float red, float green, float blue);
    void setCullDistance(int distance);
    void setFadeDistance(int distance);
    Vector3f color() const { return m_color; }
    Vector3f selectionColor() const { return m_selectionColor; }
    // A scene point in the shapefile's coordinates (its inverse
    // transformation on the shape layer's sphere).
    Vector3f toShapefilePoint(float x, float y, float z) const;
    // GROUP_L_0 the root's name, down to the object's own group; every
    // group field below is cleared. Names in the file's text encoding:
    // Latin-1 ("?" for characters beyond it) where the file declares none.
    void writeGroupFields(OGRFeature* feature) const;
    // Every field of the target's definition from the source's field of the
    // same name (case ignored) as text, else from the defaults (this class's
    // defaultAttributeValue without a function) when not empty. Throws
    // std::domain_error for a number the defaults cannot write.
    static void copyAttributes(OGRFeature* target, const OGRFeature* source, const DefaultFunction& defaults);
    // COLOR, SEL_COLOR, active, DISTANCE, DIST_OUT of the defaults; empty
    // for other fields.
    static std::string defaultAttributeValue(const std::string& field);

    shp::SHPShapefile* shapefile() const { return m_shapefile; }
    shp::SHPObject* shapeObject() const { return m_shapeObject; }
    // The object's feature; null when it could not be made.
    OGRFeature* feature() const;

    // The 57 fields every user shapefile carries, in order.
    static const std::vector<UserShapefileField>& userShapefileSchema();
    // Adds the schema's missing fields to the layer (integers width 10);
    // false when the layer refuses one.
    static bool addMissingSchemaFields(OGRLayer* layer);

private:
    void readCachedColors();
    void makeDescriptionPage();

    shp::SHPShapefile* m_shapefile;
    shp::SHPObject* m_shapeObject = nullptr;
    Vector3f m_color { -1.0f, -1.0f, -1.0f };
    Vector3f m_selectionColor { -1.0f, -1.0f, -1.0f };
    int m_cullDistance = -1;
    int m_fadeDistance = -1;
    bool m_alternateHtml = false;
};

// A number as decimal text; std::domain_error "Value conversion of type
// "<type>" to a string faild!" when the stream cannot write it.
std::string numberToText(double value);
std::string numberToText(int value);

} // namespace ugo
