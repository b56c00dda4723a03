#pragma once
// Vector objects as the layer list and the engine widget's commands use
// them: every object holds one OGR feature (its attributes and geometry)
// through its data port and belongs to a shapefile, which places the
// feature's coordinates in the scene. This is the narrow part of the vector
// layer that the list, the fly-to commands and the context menus need; the
// full object model (drawing, styles, geometry ports) takes its place.
//
//   shp::SHPShapefile file("pois");
//   auto* port = new shp::SHPObjectPersistentDataPort(&file, feature);  // takes the feature
//   auto* point = new shp::SHPPoint(&file, port);                        // takes the port
//   file.addObject(point);                                               // takes the object
//   Vector3d where = point->markerWorldPosition();
//
// Shapefile coordinates are longitude, latitude and height (degrees and
// metres); a file in another reference system is converted on reading. The
// scene is the engine's sphere of radius 6378137 m.
//
// GUI thread only.

#include "engine/geo/Datum.h"
#include "engine/render/SHPObjectDataPort.h"
#include "foundation/Vector.h"

#include <memory>
#include <string>
#include <vector>

class OGRFeature;

namespace shp {

class SHPObject;

class SHPShapefile {
public:
    explicit SHPShapefile(std::string name);
    ~SHPShapefile();
    SHPShapefile(const SHPShapefile&) = delete;
    SHPShapefile& operator=(const SHPShapefile&) = delete;

    const std::string& name() const { return m_name; }
    // A geodetic point (x longitude, y latitude, z height) in the scene.
    Vector3d toCartesian(double x, double y, double z) const;
    // Takes the object over; null is ignored.
    void addObject(SHPObject* object);
    // Deletes the object when it is one of the file's; false otherwise.
    bool removeObject(SHPObject* object);
    const std::vector<std::unique_ptr<SHPObject>>& objects() const { return m_objects; }

    // The features of every layer of a vector file OGR reads (or of the
    // named layers only), each as an object of this file (points as
    // SHPPoint), converted to longitude and latitude. Null, with the reason
    // in error, when the file does not open.
    static std::unique_ptr<SHPShapefile> open(
        const std::string& path, std::string& error, const std::vector<std::string>& layers = {});

private:
    std::string m_name;
    Datum m_datum;
    std::vector<std::unique_ptr<SHPObject>> m_objects;
};

// The attributes of an object stored in a shapefile: one OGR feature, owned.
class SHPObjectPersistentDataPort : public SHPObjectDataPort {
public:
    SHPObjectPersistentDataPort(SHPShapefile* shapefile, OGRFeature* feature);
    ~SHPObjectPersistentDataPort() override;

    OGRFeature* feature() const { return m_feature; }
    SHPShapefile* getShapefile() const { return m_shapefile; }
    // The index of the field, -1 when the feature has none of that name.
    int getFieldIndex(const std::string& name) const;

    // The OGR geometry type code (bit 31 set for 2.5-D types); 0 without geometry.
    unsigned getGeometryType() const;
    std::string getName() const;
    std::string getLink() const;
    std::string getIcon() const;
    // ICON_HOEHE, 100 when missing.
    double getIconHeight() const;
    bool isActive() const;
    // Whether the stored camera position, direction and up vector all differ from zero.
    bool hasCamera() const;
    // False for fewer than two vertices; else H_PROFILE not 0, true without the field.
    bool hasHeightProfile() const;

    Vector3d getCameraPosition() const override;
    Vector3d getCameraDirection() const override;
    Vector3d getCameraUpVector() const override;

private:
    Vector3d vectorOf(const char* x, const char* y, const char* z) const;

    SHPShapefile* m_shapefile;
    OGRFeature* m_feature;
};

class SHPObject {
public:
    // Takes the data port over.
    SHPObject(SHPShapefile* shapefile, SHPObjectPersistentDataPort* dataPort);
    virtual ~SHPObject();
    SHPObject(const SHPObject&) = delete;
    SHPObject& operator=(const SHPObject&) = delete;

    SHPObjectPersistentDataPort* getDataPort() const { return m_dataPort.get(); }
    SHPShapefile* getShapefile() const { return m_shapefile; }
    // Where the object's marker stands in the scene: a point at its
    // coordinates, other geometries at the centre of their envelope on the
    // ground plane of the file (height 0).
    Vector3d markerWorldPosition() const;
    void setEnabled(bool enabled) { m_enabled = enabled; }
    bool isEnabled() const { return m_enabled; }
    void setAlternateHtmlEnabled(bool enabled) { m_alternateHtml = enabled; }
    bool isAlternateHtmlEnabled() const { return m_alternateHtml; }

private:
    SHPShapefile* m_shapefile;
    std::unique_ptr<SHPObjectPersistentDataPort> m_dataPort;
    bool m_enabled = true;
    bool m_alternateHtml = false;
};

class SHPPoint : public SHPObject {
public:
    using SHPObject::SHPObject;
};

} // namespace shp
