#pragma once
// The drawing passes over a terrain quadtree. ActiveQuadtreeVisitor walks the
// cut the last refinement pass marked (nodes with isInner or isLeaf) without
// creating or deleting anything, and draws its leaves. With progressive
// rendering a parent is drawn in place of its children until every child
// the cut uses can be drawn completely. ActiveSubsetVisitor draws the part
// of that cut that lies in another camera's frustum.
//
// Tile geometry is stored relative to its tile's origin and drawn with the
// eye moved by minus that origin, which keeps single-precision vertices
// exact far from the world origin. A cell too large for a tile transform
// (50 degrees and more) is drawn with the frame camera and no transform.
//
// The pass draws with the terrain's surface: activated at begin and for
// every drawn cell (a GLSL surface gets the cell's origin and uploads its
// uniforms first), deactivated at the end. A cell's textures go to units in
// the surface's channel order, entry i to unit i (TerrainSurface's
// bindTextureUnits).
//
// Every GL call goes through the protected hooks, so that a pass can be run
// and checked without GL.
//
// GUI/GL thread only.

#include "engine/gl/Camera.h"
#include "engine/lod/QuadtreeVisitor.h"
#include "engine/gl/RenderOptions.h"

#include <vector>

class GLSLProgramManager;
class TerrainPatch;
class TerrainQuadtreeNode;
class TerrainSurface;
class Transform;

class ActiveQuadtreeVisitor : public QuadtreeVisitor {
public:
    ActiveQuadtreeVisitor();
    ~ActiveQuadtreeVisitor() override;

    // begin; when true, the walk of the marked cut from the root, then end.
    bool traverse(QuadtreeNode** root) override;

    bool begin() override;
    void end() override;
    bool needsRefinement(std::uint32_t x, std::uint32_t y, std::uint32_t level, QuadtreeNode* node) override;
    bool consider(std::uint32_t x, std::uint32_t y, std::uint32_t level, QuadtreeNode* node) override;
    void visitInnerNode(std::uint32_t x, std::uint32_t y, std::uint32_t level, QuadtreeNode* node) override;
    bool visitLeafNode(std::uint32_t x, std::uint32_t y, std::uint32_t level, QuadtreeNode* node) override;
    void visitUnconsideredNode(std::uint32_t x, std::uint32_t y, std::uint32_t level, QuadtreeNode* node) override;

    // The surface the cells are drawn with (not owned; null: none). Also
    // sets isGLSL.
    void setSurface(TerrainSurface* surface);
    TerrainSurface* surface() const { return m_surface; }

    // The wireframe colour of a bounding box for entry (usedLevel + level) & 7.
    static const float* paletteColour(unsigned entry);

    RenderOptions options;
    Camera frameCamera;
    // Nodes coarser than this level never hold data: they never stand in for
    // their children and do not hold back their parent's refinement.
    int firstDataLevel = 0;
    // The terrain's program manager (not owned) when drawing through GLSL.
    GLSLProgramManager* programManager = nullptr;
    bool isGLSL = false;
    // False as soon as a drawn node is not a leaf of the refinement cut.
    bool cutComplete = true;
    float drawnLeaves = 0.0f;
    // Running sum, never reset by the visitor.
    unsigned triangles = 0;

protected:
    void walk(QuadtreeNode* node, std::uint32_t x, std::uint32_t y, std::uint32_t level);
    // Moves the working camera to the tile's origin or back to the frame
    // camera (a transform without origin, or none); with uniforms and GLSL
    // also sets "modelView" and "modelViewProjection" of the camera in use.
    void shiftCamera(const Transform* transform, bool uniforms);
    void setCameraUniforms(const Camera& camera);

    // ---- GL hooks ----
    virtual void beginDrawing();
    virtual void endDrawing();
    virtual void applyCamera(const Camera& camera);
    virtual void activateProgram();
    virtual void deactivateProgram();
    virtual void drawBox(const Vector3f* corners, const float* colour);
    virtual void setWireframe(bool on);
    // Makes the surface current (a GLSL surface gets the frame camera
    // first at begin), or undoes it.
    virtual void activateSurface();
    virtual void deactivateSurface();
    // Entry i (a TextureMap, or null: nothing bound) to texture unit i.
    virtual void bindTextureUnits(const std::vector<void*>& textures);
    virtual void disableTexturing(const float* colour);
    // The patch drawn through the tile transform (null: none).
    virtual void drawPatch(TerrainPatch* patch, Transform* transform, bool pushed);

    TerrainSurface* m_surface = nullptr;
    Camera m_workingCamera;
    bool m_originActive = false;
    Vector3f m_lastOrigin;
};

class ActiveSubsetVisitor : public ActiveQuadtreeVisitor {
public:
    bool consider(std::uint32_t x, std::uint32_t y, std::uint32_t level, QuadtreeNode* node) override;
    bool visitLeafNode(std::uint32_t x, std::uint32_t y, std::uint32_t level, QuadtreeNode* node) override;
};
