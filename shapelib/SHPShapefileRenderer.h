#pragma once
// The render stage that draws the whole vector layer: every registered
// renderable shapefile in a geometry pass (their labels follow with the
// icons), and the same content again, off-screen, when the vector-layer
// widget asks which object lies under the mouse (GL selection or colour-ID
// picking).
//
// Shapes are drawn relative to the shape layer's scene origin, a
// process-wide point set from the reference frame (the engine widget sets
// it from the terrain's centre): scene coordinates are cartesian minus that
// origin, and the renderer's own camera is the pass camera moved by it.
//
// GUI/GL thread only. The picking slot, the scene origin and the frame-wide
// flags are plain process-wide variables.

#include "engine/gl/Camera.h"
#include "engine/gl/RenderOptions.h"
#include "engine/render/RenderStage.h"
#include "foundation/Vector.h"

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <vector>

class RenderSpace;
struct Datum;

namespace vosklet {
class GLColorPickBuffer;
}

namespace shp {

class SHPIconRenderList;
class SHPObject;
class SHPRenderableShapefile;

class SHPShapefileRenderer : public RenderStage {
public:
    SHPShapefileRenderer();
    // Deletes the registered files. A renderer that still holds the picking
    // slot releases it and logs the fault.
    ~SHPShapefileRenderer() override;

    void onUpdate(const Camera& camera, const RenderOptions& options) override;
    void onRender(const Camera& camera, int pass) override;
    bool getDepthRange(float& nearDistance, float& farDistance) override;

    // ---- files ----
    void registerShapefile(SHPRenderableShapefile* file);
    bool unregisterShapefile(SHPRenderableShapefile* file);
    SHPRenderableShapefile* findShapefile(std::int32_t fileId) const;
    SHPRenderableShapefile* shapefileAt(std::size_t n) const;
    std::size_t shapefileCount() const { return m_files.size(); }
    SHPObject* findActiveObject() const;
    // The object under the pointer (by file and object id; -1: none): its
    // own pop-up (renderIcon) is drawn after the labels, over them.
    void setHoveredObject(std::int32_t shapefileId, std::int32_t objectId)
    {
        m_hoveredFile = shapefileId;
        m_hoveredObject = objectId;
    }
    SHPObject* hoveredObject() const;

    // ---- switches ----
    void setCullingEnabled(bool enabled);
    bool cullingEnabled() const { return m_culling; }
    void setForceRender(bool force);
    bool forceRender() const { return m_forceRender; }
    // The frames are tiles of a larger picture (the camera's sub-frustum
    // is the tile's part of it): labels are kept inside the whole picture,
    // not inside each tile.
    void setPictureTiles(bool on) { m_pictureTiles = on; }
    void setRenderMode(int mode) { m_renderMode = mode; }
    int renderMode() const { return m_renderMode; }
    void setLabelAlphaTest(bool on, float reference);
    void setUpdatePassLabels(bool on) { m_updatePassLabels = on; }
    bool labelsAnimating() const { return m_labelsAnimating; }
    // Counters of the last pass: files and shapes that passed culling.
    unsigned filesRendered() const { return m_filesRendered; }
    unsigned shapesRendered() const { return m_shapesRendered; }
    void countShape() { ++m_shapesRendered; }
    // The labels the last label pass entered into the icon list.
    unsigned labelsRendered() const { return m_labelsRendered; }
    void countLabel() { ++m_labelsRendered; }

    // ---- reference frame and coordinate services ----
    // Position as (latitude, longitude, height); orientation row-major 3 x 3.
    void setReferenceFrame(const float position[3], const float orientation[9], bool rebuild);
    void applyReferenceFrame(bool rebuild);
    bool hasReferenceFrame() const { return m_sceneFrame != nullptr; }
    Vector3d geodeticToScene(double latitude, double longitude, double height, bool relative) const;
    Vector3d planarToScene(const Vector3d& planar, bool relative) const;
    // (x, y, terrain height at the planar point).
    Vector3d heightAt(const Vector3d& planar) const;
    const Datum& getDatum() const;
    // Metres per degree of longitude (sx) and of latitude (sy).
    double scaleX() const;
    double scaleY() const;
    // The scene coordinate system is planar (z up) rather than earth-centred:
    // a geodetic position is (longitude * scaleX, latitude * scaleY, height),
    // relative to the reference position's planar point (height 0). Off
    // unless set; the views of the program use the earth-centred frame.
    bool isFlat() const { return m_flat; }
    void setFlat(bool flat) { m_flat = flat; }
    static Vector3d sceneOrigin();

    // ---- cameras ----
    // The pass camera shifted to the scene origin, brought up to date.
    const Camera& updateOwnCamera();
    const Camera& ownCamera() const { return m_ownCamera; }
    void modelViewMatrix(float out[16]) const;
    void applyCamera();

    // ---- picking ----
    // Result: part index, object picking id, file id (-1 each when none).
    void pick(int x, int y, std::int32_t result[3], SHPObject* object = nullptr);
    void colorPick(int x, int y, int width, int height, std::int32_t result[3], int radius, SHPObject* object = nullptr);
    void releasePickBuffer();
    void useFramebufferPicking();
    void useWindowPicking(std::function<void()> prepare);
    bool usesFramebufferPicking() const { return m_framebufferPicking; }
    // Throws std::runtime_error when another renderer holds the slot.
    void acquirePicking();
    // Throws std::runtime_error when this renderer does not hold the slot.
    void releasePicking();
    static SHPShapefileRenderer* pickingRenderer();
    static bool colorPickingActive();
    // Whether the geometry pass draws the node boxes the shapefiles' box
    // trees test (bit 22 of the render options' flags).
    static bool treeDebugEnabled();
    // Where the running picking pass looks (window pixels, origin bottom left).
    int pickX() const { return m_pickX; }
    int pickY() const { return m_pickY; }
    void appendHit(std::uint32_t name) { m_hits.push_back(name); }
    const std::vector<std::uint32_t>& hits() const { return m_hits; }
    // Size of the off-screen pick target (0 x 0 before the first pass).
    int pickTargetWidth() const { return m_pickWidth; }
    int pickTargetHeight() const { return m_pickHeight; }
    // How many colour-ID passes were drawn (a lookup that reuses the image draws none).
    unsigned colorPickPasses() const { return m_colorPickPasses; }
    // The largest power of two not above the size (at least 1).
    static int pickTargetSize(int viewportSize);

    // ---- the terrain pass ----
    // Redraws the terrains into a window rectangle given by two corners
    // (pixels, rows from the top); the corners come back clamped to the
    // viewport and ordered. The engine widget installs it; an empty
    // function removes it.
    using TerrainPass = std::function<void(unsigned& x0, unsigned& y0, unsigned& x1, unsigned& y1)>;
    void setCallback(TerrainPass pass) { m_terrainPass = std::move(pass); }
    bool hasTerrainPass() const { return bool(m_terrainPass); }
    // False, and nothing drawn, without an installed pass.
    bool renderTerrainPass(unsigned& x0, unsigned& y0, unsigned& x1, unsigned& y1) const
    {
        if (!m_terrainPass)
            return false;
        m_terrainPass(x0, y0, x1, y1);
        return true;
    }

    // ---- passes ----
    void renderGeometry();
    void renderShapefiles();
    // The label pass: icons, labels, poles and pop-ups of every file, far
    // to near, over the scene.
    void renderTextLabels();
    void renderIcons();
    // The label pass's icon list (its batching switch and last batch).
    SHPIconRenderList& iconList() { return *m_icons; }

private:
    void keepIconDepths();
    bool filePasses(SHPRenderableShapefile* file, const float modelView[16]);
    void beginGeneralPicking(int x, int y);
    void endGeneralPicking();
    void renderColorPickPass(int width, int height, SHPObject* object);
    void endColorPicking();
    void deletePickTarget();
    void fillResult(std::int32_t result[3]) const;

    Camera m_passCamera;
    RenderOptions m_options;
    bool m_labelsAnimating = false;
    std::map<std::int32_t, SHPRenderableShapefile*> m_files;
    std::unique_ptr<SHPIconRenderList> m_icons;
    // The icons' depth range of the last pass, for the next frame's planes.
    bool m_hasIconDepths = false;
    float m_iconNear = 0.0f, m_iconFar = 0.0f;
    std::unique_ptr<RenderSpace> m_sceneFrame;
    float m_referencePosition[3] = { 0, 0, 0 };
    float m_referenceOrientation[9] = { 1, 0, 0, 0, 1, 0, 0, 0, 1 };
    Camera m_ownCamera;
    int m_renderMode = 3;
    bool m_flat = false;
    bool m_culling = true;
    bool m_forceRender = false;
    bool m_pictureTiles = false;
    bool m_pickBufferStale = true;
    bool m_framebufferPicking = true;
    bool m_updatePassLabels = false;
    std::unique_ptr<vosklet::GLColorPickBuffer> m_pickBuffer;
    unsigned m_pickFramebuffer = 0;
    unsigned m_pickColour = 0;
    unsigned m_pickDepth = 0;
    int m_pickWidth = 0;
    int m_pickHeight = 0;
    std::vector<std::uint32_t> m_hits;
    std::function<void()> m_prepare;
    TerrainPass m_terrainPass;
    std::vector<unsigned> m_selectBuffer;
    bool m_labelAlphaTest = false;
    float m_labelAlphaReference = 0.1f;
    int m_pickX = 0;
    int m_pickY = 0;
    unsigned m_filesRendered = 0;
    unsigned m_shapesRendered = 0;
    unsigned m_labelsRendered = 0;
    std::int32_t m_hoveredFile = -1;
    std::int32_t m_hoveredObject = -1;
    unsigned m_colorPickPasses = 0;
    // The frame buffer bound before a colour-ID pass, bound again after it.
    int m_previousFramebuffer = 0;
    // Seconds of the previous label pass (steady clock); negative before the first.
    double m_lastLabelTime = -1.0;
};

} // namespace shp
