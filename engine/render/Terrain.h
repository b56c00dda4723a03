#pragma once
// Terrain: the render stage that draws one terrain dataset. It owns the
// dataset, the root of the terrain quadtree, the level-of-detail pass that
// refines the quadtree and requests cells, the pass that draws the refined
// cut, the named surfaces that colour the cells and the GLSL program
// manager they share.
//
//   auto* terrain = new Terrain;
//   if (terrain->load("/data/relief"))        // relief.wb and relief.bb
//       engine.addTerrain(terrain);           // owned by the engine
//
// Each frame the engine calls onUpdate (refinement and the cells' requests)
// and then onRender for the stage's three list entries: pass 0 completes the
// frame's requests and draws, passes 1 and 2 draw nothing. needsRedraw stays
// true until the refinement is complete and every cell of the cut is drawn.
//
// A dataset with a "texturemap" channel is drawn with the surface "tmap"
// (GLSL when the driver supports it, else fixed-function); one without is
// drawn in a plain colour with the surface "plain".
//
// A terrain may carry a few static meshes (loadMeshInstances): the first
// eight instances of an instance list, each a mesh file placed on its own,
// culled against the frustum and drawn after the terrain's cells.
//
// GUI/GL thread only; the dataset's caches complete the requests made by
// the tile pipeline's threads on this thread.

#include "engine/geo/Datum.h"
#include "engine/gl/RenderOptions.h"
#include "engine/render/RenderStage.h"
#include "foundation/Vector.h"

#include <map>
#include <memory>
#include <string>
#include <vector>

class ActiveQuadtreeVisitor;
class BlendedTerrainSurface;
class BoxMapWatcher;
class CoordinateTransform;
class GLSLProgramManager;
class LODVisitor;
class MaskedTexturedTerrainSurface;
class QuadtreeNode;
class PixelGeoTransform;
class SimpleMesh;
class TerrainDatasetInterface;
class TerrainNodeContext;
class TerrainQuadtreeNode;
class TerrainSurface;

class Terrain : public RenderStage {
public:
    Terrain();
    ~Terrain() override;

    // Opens the dataset at path (path.wb and path.bb) in place of the
    // current one, as a linked dataset where the link files allow it (see
    // LinkedTerrainDataset::open), else plain; true when it opened and has a
    // "geometry" channel.
    bool load(const std::string& path, bool encrypted = false);
    // Links a link file to the dataset of a ready stage: merged into a
    // linked dataset's links, or a plain dataset is wrapped in a linked one
    // (the quadtree is rebuilt at the next update). False, with the dataset
    // as it was, when the stage is not ready or the link file does not read.
    bool wrapDataset(const std::string& linkFile, bool encrypted, const std::string& key);
    // Adopts an opened dataset (owned from here on, also on failure); false
    // when it has no "geometry" channel.
    bool setDataset(TerrainDatasetInterface* dataset);

    void onUpdate(const Camera& camera, const RenderOptions& options) override;
    void onRender(const Camera& camera, int pass) override;
    // Cells drawn in the last render out of the leaves the last refinement
    // asked for; true.
    bool getProgress(Progress& progress) override;
    // The view-depth range of the last refinement; false before the first.
    bool getDepthRange(float& nearDistance, float& farDistance) override;

    // Triangles of the cells drawn in the last render.
    virtual unsigned getTriangleCount() const;
    // True while refinement or drawing of the cut is incomplete, or while
    // the surface's watcher still renders its view (false for a stage that
    // is not ready).
    virtual bool needsRedraw() const;
    // The refinement waits for cells whose source (a map server) is away:
    // needsRedraw is false meanwhile.
    bool waitsForSource() const;
    // The earth model of the terrain's dataset; all zero without one.
    virtual Datum getDatum() const;
    // Draws the current cut again for another camera, without refining.
    virtual void renderSubWindow(const Camera& camera);
    // The lowest and highest height at a world position; answers true and
    // leaves min and max as they were.
    virtual bool getBBoxMinMaxHeight(const Vector3f& position, float& minHeight, float& maxHeight);

    // ---- static meshes ----
    // Places the first eight instances of the instance list as single
    // meshes: instance i's mesh file is directory + "/" + its instance name,
    // put at the instance's position in the list's UTM zone with its
    // rotation. Meshes that do not load are skipped with a warning; false
    // when the list cannot be read.
    bool loadMeshInstances(const std::string& listFile, const std::string& directory);
    const std::vector<std::unique_ptr<SimpleMesh>>& meshes() const { return m_meshes; }
    // Indices of the meshes that the last update found in the view.
    const std::vector<unsigned>& visibleMeshes() const { return m_visibleMeshes; }

    // ---- surfaces ----
    TerrainSurface* getSurface(const std::string& name) const;
    // False when no surface has that name.
    bool activateSurface(const std::string& name);
    bool setActiveSurface(TerrainSurface* surface);
    TerrainSurface* activeSurface() const { return m_activeSurface; }
    // Marks the active surface changed and activates it again, so that the
    // cells bind its channels anew.
    void refreshSurface();
    // Adds a surface under a name; null (and the surface deleted) when the
    // name is taken.
    TerrainSurface* addSurface(const std::string& name, std::unique_ptr<TerrainSurface> surface);
    // A masked surface of "texturemap" without a mask yet, stored under the
    // name; null when the name is taken.
    MaskedTexturedTerrainSurface* addMaskedTextureSurface(const std::string& name);
    // A cross-fade of "texturemap" and "texturemap2" at factor 0.5, stored
    // under the name; null when the name is taken.
    BlendedTerrainSurface* addBlendedSurface(const std::string& name);
    // Hands the watcher to the default GLSL surface "tmap"; logged when
    // there is none.
    void setBoxMapWatcher(BoxMapWatcher* watcher);
    std::shared_ptr<GLSLProgramManager> getProgramManager() const { return m_programs; }

    // ---- the dataset ----
    bool isReady() const { return m_ready; }
    TerrainDatasetInterface* dataset() const { return m_dataset.get(); }
    CoordinateTransform* getCoordinateTransform() const;
    PixelGeoTransform* getRasterGeoreference() const;
    // The eight corners of the root cell's volume (zero without a dataset).
    void getRootBox(Vector3f corners[8]) const;
    // The axis-aligned bounds of the root box.
    void getBounds(Vector3d& minimum, Vector3d& maximum) const;

    // The passes, for statistics and tests (null before a dataset is set).
    const LODVisitor* lodVisitor() const { return m_lodVisitor.get(); }
    const ActiveQuadtreeVisitor* drawVisitor() const { return m_drawVisitor.get(); }
    const TerrainQuadtreeNode* root() const { return m_root; }

protected:
    // Runs once a dataset is set: checks the channels, creates the surface
    // and the passes.
    bool setupChannels();

private:
    void dropDataset();
    void computeBounds(Vector3f& minimum, Vector3f& maximum) const;

    std::vector<std::unique_ptr<SimpleMesh>> m_meshes;
    std::vector<unsigned> m_visibleMeshes;
    std::map<std::string, std::unique_ptr<TerrainSurface>> m_surfaces;
    TerrainSurface* m_activeSurface = nullptr;
    std::unique_ptr<TerrainDatasetInterface> m_dataset;
    TerrainQuadtreeNode* m_root = nullptr;
    bool m_ready = false;
    std::unique_ptr<LODVisitor> m_lodVisitor;
    std::unique_ptr<TerrainNodeContext> m_nodeContext;
    std::unique_ptr<ActiveQuadtreeVisitor> m_drawVisitor;
    std::shared_ptr<GLSLProgramManager> m_programs;
    bool m_updatePending = false;
    bool m_refined = false;
    unsigned m_lastTriangles = 0;
    RenderOptions m_options;
};
