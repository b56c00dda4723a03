#pragma once
// One vector feature as the 3D view knows it: a point, a line or a polygon
// of a shape layer, drawn over the terrain, picked, selected and described.
// The object holds only what drawing needs at frame rate (cached colours,
// sizes, distances, a bounding box, a vertex buffer, a picking id);
// attributes come through its data port, coordinates through the geometry
// port the data port hands out. It belongs to one shapefile, which keeps it
// in its table and destroys it.
//
// Selection states: 0 normal, 1 selected, 2 editing, 3 highlighted.
// Render modes of the shape renderer: 1 extruded, 2 texture (draws nothing
// here), 3 stencil, 5 full 3D.
//
// GUI/GL thread only; the picking-id counter is not guarded.

#include "foundation/Vector.h"
#include "shapelib/SHPColor.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

struct OrientedBoundingBox;

namespace shp {

class SHPIcon;
class SHPObjectDataPort;
class SHPObjectDefaultDataPort;
class SHPShapefile;
class SHPShapefileRenderer;
class SHPTerrainInfo;

class SHPAbstractObject {
public:
    virtual ~SHPAbstractObject() = default;
};

class SHPObject : public SHPAbstractObject {
public:
    enum RenderMode { Extruded = 1, Texture = 2, Stencil = 3, Full3D = 5 };

    SHPObject(SHPShapefile* shapefile, SHPObjectDataPort* dataPort);

    virtual std::uint32_t getId() const { return m_id; }
    // Page 1 of an invisible object is empty and sets the flag.
    virtual void getHtml(std::string& out, int page, bool* flag);
    virtual void setSelectionState(std::uint32_t state);
    virtual std::uint32_t getSelectionState() const { return m_selectionState; }
    virtual void getLink(std::string& out);
    virtual void update();
    ~SHPObject() override;
    virtual bool isWithinViewDistance(const float modelView[16]);
    virtual void reserved0(int, int) { }
    virtual void reserved1(int, int) { }
    virtual void render(int renderMode, int unused = 0);
    virtual bool isOnIcon(const int[2]) { return false; }
    virtual void renderIcon() { }
    virtual void getColor(RGBA& out) const;
    virtual void computeBoundingBox();
    virtual const std::vector<Vector3f>* getStencilGeometry(SHPShapefileRenderer*) { return nullptr; }
    virtual const std::vector<Vector3f>* getExtrudedGeometry(SHPShapefileRenderer* renderer);
    virtual const std::vector<Vector3f>* getRenderGeometry(SHPShapefileRenderer* renderer);
    virtual bool renderSpecial(int) { return false; }
    virtual void renderFlat() { }
    virtual void renderStencil() { }
    virtual void renderExtruded() { renderStencil(); }
    virtual void renderSwept() { renderExtruded(); }
    virtual void renderVertexHandles() { }
    virtual void renderVertexMarkers() { }

    void setVisible(bool visible) { m_visible = visible; }
    void show() { m_visible = true; }
    void hide() { m_visible = false; }
    bool isVisible() const { return m_visible; }
    void setActive(bool active);
    bool isActive() const { return m_active; }
    void setPickable(bool pickable) { m_pickable = pickable; }
    bool isPickable() const { return m_pickable; }
    void setHovered(bool hovered) { m_hovered = hovered; }
    bool isHovered() const { return m_hovered; }
    void setHoverPosition(int x, int y)
    {
        m_hoverX = x;
        m_hoverY = y;
    }
    int hoverX() const { return m_hoverX; }
    int hoverY() const { return m_hoverY; }
    void setPointSize(float size);
    float pointSize() const { return m_pointSize; }
    float lineWidth() const { return m_lineWidth; }
    float viewDistance() const { return m_viewDistance; }
    float fadeDistance() const { return m_fadeDistance; }
    bool showIcon() const { return m_showIcon; }
    const RGBA& currentColor() const { return m_currentColor; }
    void invalidate();
    void renderFresh(int renderMode);
    // Null when inactive, when the geometry is empty or before a box could
    // be computed.
    const OrientedBoundingBox* getBoundingBox();
    void refreshFromDataPort();
    unsigned getShapefileGeometryType() const;
    // Where the object's icon and marker stand: its geometry port's
    // representative position through the shapefile to the earth-centred
    // cartesian space of the shape layer's sphere; (0, 0, 0) without a
    // geometry port or shapefile.
    Vector3d markerWorldPosition() const;
    static SHPTerrainInfo* terrainInfo();

    SHPObjectDataPort* dataPort() const { return m_dataPort; }
    // The marker the label pass draws for the object (owned).
    SHPIcon* icon() const { return m_icon.get(); }
    SHPShapefile* shapefile() const { return m_shapefile; }
    bool geometryDirty() const { return m_geometryDirty; }
    bool boundingBoxDirty() const { return m_boundingBoxDirty; }
    bool bufferDirty() const { return m_bufferDirty; }
    unsigned vertexBuffer() const { return m_vertexBuffer; }
    // The object deletes this port with itself (ports made by createShapeObject).
    void takePort(std::unique_ptr<SHPObjectDefaultDataPort> port);

    // Vertex buffer helpers: create (name 0) and upload count vertices of
    // three floats; false when no buffer name could be made.
    static bool uploadVertexBuffer(unsigned& buffer, std::size_t count, const Vector3f* data);
    static bool bindVertexBuffer(unsigned buffer, int stride, std::size_t offset);
    static void unbindVertexBuffer();

    // The frame-wide grey flag of the renderer (stereo drawing).
    static void setGreyDrawing(bool grey);
    static bool greyDrawing();

    // Pushes and pops a picking name through colour-ID picking or GL's stack.
    static void pushPickName(std::uint32_t name);
    static void popPickName();

protected:
    SHPShapefileRenderer* renderContext(bool logMissing = true) const;
    void releaseBuffer();
    // Bounding box of scene vertices (empty: none).
    void boxFromVertices(const std::vector<Vector3f>* vertices);

    std::uint32_t m_seenAppearanceChange = 0;
    std::uint32_t m_seenGeometryChange = 0;
    SHPObjectDataPort* m_dataPort;
    std::unique_ptr<OrientedBoundingBox> m_boundingBox;
    bool m_boundingBoxDirty = true;
    SHPShapefile* m_shapefile;
    RGBA m_currentColor;
    RGBA m_normalColor;
    RGBA m_selectedColor;
    RGBA m_highlightColor;
    std::uint32_t m_selectionState = 0;
    bool m_showIcon = false;
    float m_pointSize = 3.0f;
    float m_lineWidth = 3.0f;
    std::uint32_t m_id;
    bool m_visible = false;
    bool m_pickable = true;
    bool m_hovered = false;
    bool m_geometryDirty = true;
    bool m_bufferDirty = false;
    bool m_active = true;
    float m_wallAlpha = 0.2f;
    float m_viewDistance = 20000.0f;
    float m_fadeDistance = 500.0f;
    unsigned m_vertexBuffer = 0;
    int m_hoverX = -1;
    int m_hoverY = -1;
    std::unique_ptr<SHPObjectDefaultDataPort> m_ownedPort;
    std::unique_ptr<SHPIcon> m_icon;
};

// The next picking id a constructed object will take.
std::uint32_t nextObjectId();

} // namespace shp
