#pragma once
// The shapes of a table of contents in memory: one in-memory OGR layer per
// shape template (created on first use, in the table's spatial reference),
// bound to a renderable shapefile that registers with the shape renderer.
// The layer tree creates one object per shape entry at once; the records
// arrive later (from the map server or local files) and are decoded into
// the objects' features.
//
// GUI thread only. The renderer must outlive this object: the layer files
// unregister from it when this object goes.

#include "shapelib/SHPObjectPersistentDataPort.h"
#include "terrain-support/TocFile.h"

#include <cstdint>
#include <map>
#include <memory>
#include <string>

namespace shp {
class SHPObject;
class SHPRenderableShapefile;
class SHPShapefileRenderer;
} // namespace shp

namespace shptoc {

// The data port of a table-of-contents object: its feature's fields as any
// persistent port, but the name and group path that the table gives it
// (kept here, whatever the record's fields say once it arrives) and the
// shape id.
class TocObjectDataPort : public shp::SHPObjectPersistentDataPort {
public:
    TocObjectDataPort(shp::SHPShapefile* shapefile, OGRFeature* feature);

    ShapeIdType shapeId() const { return m_shapeId; }
    void setShapeId(ShapeIdType id) { m_shapeId = id; }

    void setName(const std::wstring& name) override;
    std::wstring getName() const override;
    void setGroups(std::vector<std::wstring> groups) override;
    std::vector<std::wstring> getGroups() const override;

private:
    ShapeIdType m_shapeId = 0;
    std::wstring m_name;
    std::vector<std::wstring> m_groups;
    bool m_named = false;
    bool m_grouped = false;
};

// The shape id of an object of a table of contents, or of an object whose
// port names its entry (ShapeIdSource.h); false for any other object.
bool shapeIdOf(const shp::SHPObject* object, ShapeIdType& id);

class TocShapefile {
public:
    TocShapefile();
    TocShapefile(const TocShapefile&) = delete;
    TocShapefile& operator=(const TocShapefile&) = delete;
    virtual ~TocShapefile();

    // The definition and the templates of the table of contents.
    void bind(const TocFile& toc);
    // The PROJ.4 definition of the layers' spatial reference.
    void setDefinition(const std::string& proj4) { m_definition = proj4; }
    void setTemplates(const TemplateList& templates) { m_templates = templates; }
    void setShapefileRenderer(shp::SHPShapefileRenderer* renderer) { m_pShapefileRenderer = renderer; }
    // The text encoding that new layer files get (1: UTF-8).
    void setTextEncoding(std::int32_t encoding) { m_textEncoding = encoding; }

    // A new object with an empty feature in the layer of the entry's
    // template (null for a geometry type without an object class).
    // std::runtime_error as fileForTemplate.
    shp::SHPObject* createObject(const ShapeEntry& entry);
    // Decodes the record into the object's feature and stores the feature
    // in its layer again; the OGR error code of that. std::runtime_error
    // "invalid shape id: ID" for a shape that createObject did not make,
    // "invalid shape object" for an object without a feature, and the
    // errors of ShapeTemplate::decodeRecord.
    int addShapeData(ShapeIdType id, shp::SHPObject* object, const std::string& record);
    shp::SHPObject* objectById(ShapeIdType id) const;

    // The layer file of a template, created on first use:
    // std::runtime_error "invalid OGR driver: Memory", "error creating the
    // memory data source", "invalid shape template index", "unable to
    // create OGR layer", "m_pShapefileRenderer must be non-NULL" or
    // "attaching to shapefile object failed".
    shp::SHPRenderableShapefile* fileForTemplate(std::int32_t templateId);
    const std::map<std::int32_t, std::shared_ptr<shp::SHPRenderableShapefile>>& layerFiles() const
    {
        return m_layerFiles;
    }

private:
    std::shared_ptr<shp::SHPRenderableShapefile> createLayerFile(std::int32_t templateId);

    std::string m_definition;
    std::map<std::int32_t, std::shared_ptr<shp::SHPRenderableShapefile>> m_layerFiles;
    std::map<ShapeIdType, std::int32_t> m_shapeTemplates;
    TemplateList m_templates;
    shp::SHPShapefileRenderer* m_pShapefileRenderer = nullptr;
    std::map<ShapeIdType, shp::SHPObject*> m_objects;
    std::int32_t m_textEncoding = 0;
};

} // namespace shptoc
