#pragma once
// One vector layer: an OGR data source with its first layer, the shape
// objects made from its features, and the transformations between the
// layer's spatial reference, WGS 84 geodetic coordinates and the scene's
// cartesian space. SHPRenderableShapefile adds registration with the shape
// renderer, the whole-file bounding box and the per-frame drawing pass.
//
// A file may store its coordinates enciphered; opening such a file passes
// every geometry through DecryptCT (DecryptCT.h).
//
// GUI thread only (it is also the GL thread).

#include "foundation/Vector.h"

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

class Camera;
class GDALDataset;
class OGRCoordinateTransformation;
class OGRFeature;
class OGRGeometry;
class OGRLayer;
class OGRPoint;
class OGRSpatialReference;
struct Datum;
struct OrientedBoundingBox;

namespace shp {

class SHPBBoxTree;
class SHPObject;
class SHPObjectDefaultDataPort;
class SHPShapefileRenderer;
class SHPIconRenderList;

// The shape layer's sphere of radius 6378137 m.
const Datum& defaultShapeDatum();

class SHPShapefile {
public:
    // Bits of the flag word: the file holds points, lines, polygons.
    enum ContentFlags : unsigned { HoldsPoints = 1, HoldsLines = 2, HoldsPolygons = 4 };
    // How the layer's strings are encoded: 8-bit text of the local code page
    // (Latin-1), UTF-8, or as the layer declares it, decided when it opens:
    // UTF-8 where OGR hands the strings over as UTF-8 (a shapefile whose
    // .cpg or code-page mark names its encoding, which OGR recodes; layers
    // of every other driver, in memory or GPX, whose strings OGR takes as
    // UTF-8), Latin-1 where nothing is declared (a shapefile without a
    // .cpg or a code-page mark).
    enum TextEncoding : std::uint32_t { Latin1Text = 0, Utf8Text = 1, DeclaredText = 2 };

    // Reads its INI defaults; the first file registers the OGR drivers.
    SHPShapefile(bool enciphered = false, bool fieldMapping = false, std::uint32_t textEncoding = DeclaredText);
    virtual ~SHPShapefile();
    SHPShapefile(const SHPShapefile&) = delete;
    SHPShapefile& operator=(const SHPShapefile&) = delete;

    virtual SHPShapefileRenderer* getRenderer() const { return nullptr; }
    virtual void objectsChanged() { }
    virtual void setFileCullingEnabled(bool enabled);
    virtual void setBBoxTreeDepth(unsigned) { }
    virtual OGRSpatialReference* getSpatialReference() const;
    // The layer definition's OGR geometry type; 0 without a layer.
    virtual unsigned getGeometryType() const;
    virtual void setGeometryType(unsigned type);
    virtual Vector3f scalePoint(const Vector3f& p) const;
    // Layer coordinates to (latitude, longitude, height).
    virtual Vector3d toWGS84(const Vector3d& p) const;
    virtual void addObject(SHPObject* object);
    virtual void removeObject(SHPObject* object);
    // Takes the object out as removeObject does, but keeps it until the
    // file closes: a selection or hover that still names it meanwhile
    // finds a live object that is no longer the file's.
    void retireObject(SHPObject* object);

    // Opens the file; false with a logged error when it cannot. A feature
    // that gives no object (its record cannot be read, or its geometry is
    // of no class of objects) is logged and listed in unreadFeatures.
    bool open(const char* fileName, bool readOnly, bool enciphered);
    // The same over an open data source, whose ownership the file takes.
    bool openLayer(GDALDataset* dataSource, OGRLayer* layer, bool enciphered);
    void close();
    // A feature of the file opened last that gave no object: its feature
    // id (-1 when not even that could be read), the text of its NAME field
    // as stored (empty without one) and what OGR said about it.
    struct UnreadFeature {
        std::int64_t id = -1;
        std::string name;
        std::string reason;
    };
    const std::vector<UnreadFeature>& unreadFeatures() const { return m_unread; }
    // Whether a feature without a geometry (a null record: a tour not yet
    // drawn, a camera position, whose view lives in its fields) gets an
    // object with an empty geometry of the layer's type, as createFeature
    // makes it; otherwise it gives none. Off unless set before opening.
    void setKeepsFeaturesWithoutGeometry(bool keep) { m_keepsWithoutGeometry = keep; }

    void setObjectsColor(const Vector4f& color);
    void setObjectsPointSize(float size);
    void setObjectsLineWidth(float width);
    void invalidateObjects();

    // A new 3D point with z times the height scale; owned by the caller.
    OGRPoint* toScaledPoint(const OGRPoint& p) const;
    Vector3d toCartesian(const Vector3d& p, const Datum& datum) const;
    Vector3d toGeodetic(const Vector3d& cartesian, const Datum& datum) const;

    const std::map<std::int32_t, SHPObject*>& objects() const { return m_objects; }
    // The same objects in id order, as a plain list for the per-frame passes.
    const std::vector<SHPObject*>& orderedObjects() const { return m_ordered; }
    std::size_t objectCount() const { return m_objects.size(); }
    SHPObject* findObject(std::int32_t id) const;
    // Latin1Text or Utf8Text: the encoding asked for, or the one the open
    // layer declares (Latin1Text before a layer is open).
    std::uint32_t textEncoding() const { return m_textEncoding; }
    // The encoding of the layer's strings in its source file, as OGR names
    // it ("UTF-8", "ISO-8859-1", ...); empty where none is declared or the
    // layer is not a shapefile.
    std::string sourceEncoding() const;
    bool usesFieldMapping() const { return m_fieldMapping; }
    bool isEnciphered() const { return m_enciphered; }
    OGRLayer* layer() const { return m_layer; }
    GDALDataset* dataSource() const { return m_dataSource; }
    std::int32_t fileId() const { return m_fileId; }
    bool isVisible() const { return m_visible; }
    void setVisible(bool visible) { m_visible = visible; }
    bool isPickable() const { return m_pickable; }
    void setPickable(bool pickable) { m_pickable = pickable; }
    float pointSize() const { return m_pointSize; }
    float lineWidth() const { return m_lineWidth; }
    float extrusionHeight() const { return m_extrusionHeight; }
    float fadeSlope() const { return m_fadeSlope; }
    float fadeSlopeNear() const { return m_fadeSlopeNear; }
    double heightScale() const { return m_heightScale; }
    void setHeightScale(double scale) { m_heightScale = scale; }
    unsigned flags() const { return m_flags; }
    void setFlag(unsigned flag) { m_flags |= flag; }

private:
    bool openOpened(bool enciphered);

    std::map<std::int32_t, SHPObject*> m_objects;
    std::vector<SHPObject*> m_retired;
    std::vector<SHPObject*> m_ordered;
    std::uint32_t m_requestedEncoding;
    std::uint32_t m_textEncoding;
    OGRCoordinateTransformation* m_toWGS84 = nullptr;
    bool m_fieldMapping;
    bool m_enciphered;
    GDALDataset* m_dataSource = nullptr;
    OGRLayer* m_layer = nullptr;
    OGRCoordinateTransformation* m_fromWGS84 = nullptr;
    std::int32_t m_fileId;
    bool m_visible = true;
    bool m_pickable = true;
    float m_pointSize;
    float m_lineWidth;
    float m_extrusionHeight;
    float m_fadeSlope;
    float m_fadeSlopeNear;
    double m_heightScale;
    unsigned m_flags = 0;
    bool m_keepsWithoutGeometry = false;
    std::vector<UnreadFeature> m_unread;
};

class SHPRenderableShapefile : public SHPShapefile {
public:
    // Registers with the renderer when one is given.
    SHPRenderableShapefile(SHPShapefileRenderer* renderer, bool enciphered = false, bool fieldMapping = false,
        std::uint32_t textEncoding = DeclaredText);
    ~SHPRenderableShapefile() override;

    SHPShapefileRenderer* getRenderer() const override { return m_renderer; }
    void objectsChanged() override { m_boundsDirty = true; }
    void setFileCullingEnabled(bool enabled) override { m_fileCulling = enabled; }
    // The depth of the box tree over the objects (0: none, the passes test
    // every object); depths above SHPBBoxTree::kMaxDepth are taken as it.
    void setBBoxTreeDepth(unsigned depth) override;
    virtual void render(int renderMode);
    // The objects a pass draws, in id order: visible (and pickable while
    // colour-ID picking), within the camera's frustum and within their view
    // distance, unless culling is off or rendering is forced. With a box
    // tree only the objects of the tree's nodes in view are tested; the
    // geometry pass asks to see the tested node boxes (render option bit 22).
    void collectVisibleObjects(
        const Camera& camera, const float modelView[16], std::vector<SHPObject*>& out, bool showTreeBoxes = false);
    // Enters the icons of the objects drawn this frame whose icon is shown
    // and within its own distances into the list and advances their fading;
    // true while some icon is still fading.
    bool prepareRenderText(const float modelView[16], SHPIconRenderList& list, float frameTime);

    // Null while file culling is off or the file has no box.
    const OrientedBoundingBox* getBoundingBox();
    bool isWithinViewDistance(const float modelView[16]);
    SHPObject* findActiveObject() const;
    void rerenderObjects(int renderMode);
    void rebuildBounds();

    void setCullingEnabled(bool enabled) { m_culling = enabled; }
    bool cullingEnabled() const { return m_culling; }
    void setForceRender(bool force) { m_forceRender = force; }
    bool forceRender() const { return m_forceRender; }
    bool fileCullingEnabled() const { return m_fileCulling; }
    float largestViewDistance() const { return m_largestViewDistance; }
    unsigned bboxTreeDepth() const { return m_treeDepth; }
    // The box tree of the last rebuild of the bounds (null without one).
    const SHPBBoxTree* bboxTree() const { return m_tree.get(); }
    bool boundsDirty() const { return m_boundsDirty; }
    // How many times the bounds were rebuilt (for tests of the lazy rebuild).
    unsigned boundsRebuilds() const { return m_boundsRebuilds; }

private:
    void mergeBounds(SHPObject* object);

    SHPShapefileRenderer* m_renderer;
    bool m_culling = true;
    bool m_fileCulling = true;
    bool m_forceRender = false;
    float m_largestViewDistance = -1.0f;
    std::unique_ptr<OrientedBoundingBox> m_box;
    std::unique_ptr<SHPBBoxTree> m_tree;
    std::vector<SHPObject*> m_treeCandidates;
    unsigned m_treeDepth = 0;
    bool m_boundsDirty = true;
    unsigned m_boundsRebuilds = 0;
};

// Making objects of features and removing them with their features
// (SHPObjectFactory.cpp).

// Wraps the feature in the object class of its geometry: points, lines,
// polygons, multi-lines and multi-polygons; the object registers itself
// with the shapefile. Without a port given, a persistent data port over the
// feature is made, which the object owns (and with it the feature); a
// given port stays the caller's. Null for a shapefile, feature or geometry
// that is missing ("Opening object failed!" logged) and, silently, for a
// geometry without an object class (multi-points, collections); the feature
// then stays the caller's.
SHPObject* createShapeObject(SHPShapefile* shapefile, OGRFeature* feature, SHPObjectDefaultDataPort* port = nullptr);

// A new, empty geometry of the type (a polygon holds one empty ring, a
// type with z stays three-dimensional); owned by the caller.
OGRGeometry* makeEmptyGeometry(unsigned geometryType);

// The OGR type of the geometry; a multi-line string that OGR reports flat
// is made three-dimensional when all its parts are (also when it has none)
// and reported with z, else made flat.
unsigned normalizedGeometryType(OGRGeometry* geometry);

// Adds a new feature with an empty geometry of the layer's type to the
// file's layer and returns its object, registered with the file. Null, and
// nothing added to the layer, without a file or layer and for a layer type
// without an object class made here (multi-polygons, multi-points,
// collections); null with "Failed to create feature in shapefile" logged
// when the layer refuses the feature.
SHPObject* createFeature(SHPShapefile* shapefile);
// The same with the data port the maker makes over the new feature (the
// object owns it; null from the maker: no object, the feature removed).
class SHPObjectPersistentDataPort;
using DataPortMaker = SHPObjectPersistentDataPort* (*)(SHPShapefile* shapefile, OGRFeature* feature);
SHPObject* createFeature(SHPShapefile* shapefile, DataPortMaker makePort);

// The same for a file whose layer takes no new features (opened
// read-only): the feature stays with its object and reaches the file when
// the file is saved (saveShapefileAs writes the objects' features).
SHPObject* createUnstoredFeature(SHPShapefile* shapefile);

// Deletes the object's feature from its file's layer, then the object
// (after removing it from the file). False, and the object kept, without a
// file or layer, or with "Deletion of feature failed" logged when the layer
// refuses (a file opened read-only).
bool deleteFeature(SHPObject* object);

} // namespace shp
