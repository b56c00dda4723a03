#pragma once
// The engine of the 3-D view: the main camera, the render options, the tree
// of stage lists that makes up the scene, the scene content it owns, and the
// frame (beginFrame, renderScene, endFrame) that the rendering effect runs
// once per repaint.
//
// The stage tree: a master list holding, in this order, the pre-scene list
// (priority 10), the stereo scene list (50) and the post-scene list (90).
// Scene content goes into the scene list; the lens-flare stage sits at its
// end (99).
//
//   TerrainEngine engine(display, input, "MainTerrainEngine");
//   engine.initialize();                 // start-up, GL state, camera, flare
//   engine.getSceneList().addStage(45, &labels);
//   bool more = engine.renderFrame();    // true: another frame is wanted
//
// An exception thrown by a stage is caught per phase and logged; the engine
// stays usable and the next frame runs normally.
//
// GUI/GL thread only. Stages that load in other threads keep their own locks.

#include "engine/gl/Engine.h"
#include "foundation/Vector.h"

#include <memory>
#include <vector>

class CADMeshRenderer;
class Camera;
class ComplexMeshRenderStage;
class InstanceableMeshPool;
class InstancedMeshRenderer;
class LensFlareRenderStage;
class LODMeshRenderer;
class MeshInstanceList;
class RenderStageList;
class StereoRenderStageList;
class Terrain;
struct Datum;
struct RenderOptions;

class TerrainEngine : public Engine {
public:
    // Where each kind of content stands in the scene list (pass 0 unless
    // noted); lower priorities are drawn first.
    enum ScenePriority {
        BoxMapWatcherPriority = 4,
        SkyBoxPriority = 5,
        TerrainPriority = 20, // pass 0; passes 1 and 2 at 40 and 41
        TerrainPass1Priority = 40,
        TerrainPass2Priority = 41,
        MeshStagePriority = 30,
        GridLabelsPriority = 45,
        CADMeshPriority = 50,
        ComplexMeshPriority = 51,
        PlaceableMeshPriority = 52,
        ProjectedTexturePriority = 55,
        InstancedMeshPriority = 60,
        ShapefilePriority = 70,
        GizmoPriority = 75,
        FloodingModelPriority = 95,
        LensFlarePriority = 99,
    };

    // Builds the engine base, the two cameras, the render options at their
    // constructor values and the stage tree; reads MIN_NEAR_PLANE.
    TerrainEngine(DisplayAPI* display, InputAPI* input, const std::string& name = std::string());
    // Deletes the owned content (mesh stages, terrains, lens-flare stage),
    // then the lists and the cameras. Stages added by others stay theirs.
    ~TerrainEngine() override;

    // Engine::init, the default GL state, the camera's viewport (the
    // display's size) and field of view, and with SKYBOX_LENSFLARES the
    // lens-flare stage (created and added to the scene once per engine).
    virtual bool initialize();
    // The default GL state; true.
    virtual bool initGLState();
    // The GL state that the engine's views and the overview map start from:
    // black clear colour, depth test (less or equal), no stencil test, the
    // model-view matrix reset, flat shading, no lighting, back faces culled
    // (clockwise is the front). initGLState adds the fog.
    static void setBaseGLState();
    // Frame time = the timer's elapsed seconds.
    virtual void beginFrame();
    // Counts the frame and runs the deferred GL deletions of the engine's
    // context (flushDeferredDeletes), every frame.
    virtual void endFrame();
    // Appends the stage to the owned mesh stages and adds it to the scene at
    // priority 30; true.
    virtual bool addMeshStage(LODMeshRenderer* stage);
    // Opens the LOD-mesh dataset at path (without ".wb") in a new LOD-mesh
    // stage shifted by offset (east, north, up in metres) and adds it as
    // addMeshStage does; false, with nothing added, when it does not open.
    virtual bool addLODMeshRenderer(const std::string& path, const Vector3d& offset);
    const std::vector<LODMeshRenderer*>& getLODMeshStages() const { return m_ownedRenderers; }
    // Updates and renders the stage tree with the main camera; true when
    // another frame is wanted.
    virtual bool renderScene();
    // beginFrame, renderScene, endFrame; the result of renderScene.
    virtual bool renderFrame();
    // A terrain's refinement or a LOD-mesh stage's waits for cells whose
    // source is away (a map server gone): renderFrame asks for no further
    // frame meanwhile.
    bool waitsForSource() const;

    // Opens the terrain dataset at path in a new terrain stage and adds it
    // (addTerrain); false, with nothing added, when it cannot be opened.
    virtual bool createTerrain(const std::string& path);
    // Places the model file in the complex-mesh stage (made and added at
    // priority 51 on the first call, with the resident limit of
    // COMPLEX_MESH/MAXNUMRESIDENT, 0: no limit): position is easting,
    // northing and height in the UTM zone; extents the size of the box
    // around the model's origin along its local axes; a visibility distance
    // <= 0 shows it at any distance; rotation (degrees when set, else
    // radians) and scale place the model in its own frame. The model loads
    // at once while the limit allows, later when it comes into view.
    // Meshes are numbered 0, 1, 2, ... in the order of the calls. True.
    virtual bool addComplexMesh(const std::string& path, const Vector3d& position, const Vector3d& extents, int zone,
        bool southernHemisphere, float visibilityDistance, const Vector3d& rotation, const Vector3d& scale,
        bool degrees);
    ComplexMeshRenderStage* getComplexMeshStage() const { return m_complexMeshes.get(); }
    // Loads a CAD mesh placed on the dataset of the engine's one terrain
    // (the CAD stage is made and added at priority 50 on the first call).
    // False, with the error logged, when the engine does not hold exactly
    // one terrain with a dataset, or when the mesh cannot be read.
    bool addCADMeshes(const std::string& meshFile, const std::string& secondFile);
    CADMeshRenderer* getCADMeshStage() const { return m_cadMeshes.get(); }
    // Draws the instance list at listPath (trees, small buildings). The first
    // call makes the instanceable mesh pool, which reads the meshes' files
    // from meshDirectory, and the instanced-mesh stage (priority 60, pass 0),
    // whatever the path. False, with nothing added, for an empty path or a
    // list that cannot be read; the engine keeps the lists it draws.
    virtual bool addInstancedMeshRenderer(const std::string& listPath, const std::string& meshDirectory);
    InstancedMeshRenderer* getInstancedMeshStage() const { return m_instancedMeshes.get(); }
    InstanceableMeshPool* getInstanceableMeshPool() const { return m_instanceablePool.get(); }
    const std::vector<std::unique_ptr<MeshInstanceList>>& getInstanceLists() const { return m_instanceLists; }

    // Takes ownership of the terrain and adds it to the scene three times:
    // priority 20 pass 0, 40 pass 1, 41 pass 2.
    void addTerrain(Terrain* terrain);

    Camera& getCamera() { return *m_camera; }
    const Camera& getCamera() const { return *m_camera; }
    // The camera the engine widget keeps at the viewport size.
    Camera& getViewportCamera() { return *m_viewportCamera; }
    // The main camera takes the state of the given one.
    void setCameraTo(const Camera& camera);
    RenderOptions& getRenderOptions() { return *m_options; }
    const RenderOptions& getRenderOptions() const { return *m_options; }

    RenderStageList& getMasterList() { return *m_masterList; }
    RenderStageList& getPreSceneList() { return *m_preSceneList; }
    StereoRenderStageList& getSceneList() { return *m_sceneList; }
    RenderStageList& getPostSceneList() { return *m_postSceneList; }

    const std::vector<Terrain*>& getTerrains() const { return m_terrains; }
    LensFlareRenderStage* getLensFlareStage() const { return m_lensFlare.get(); }

    // The horizontal direction the camera looks in (render space) and its
    // heading in radians from north, positive towards the east, in [-pi, pi];
    // forward (0, 0, 1) and heading 0 without a terrain.
    void getCompassHeading(Vector3d& forward, double& heading) const;
    // The camera's position on the sphere of radius 6378137 m: latitude and
    // longitude in degrees and the height above that sphere.
    void getCameraGeodetic(float latLon[2], float& height) const;
    // Forwards to terrain number index; false for an index out of range.
    bool getBBoxMinMaxHeight(const Vector3f& position, unsigned index, float& minHeight, float& maxHeight);
    // Enable or disable terrain number index (out of range: nothing).
    void showTerrain(unsigned index);
    void hideTerrain(unsigned index);
    // Lets every terrain draw its current cut again with a sub-camera of the
    // main camera for the pixel rectangle (which may be clamped and ordered).
    void renderTerrainsInWindow(unsigned& x0, unsigned& y0, unsigned& x1, unsigned& y1);

    // Property accessors of the engine widget.
    bool isProgressiveRendering() const;
    void setProgressiveRendering(bool on);
    float getEyeSeparation() const;
    void setEyeSeparation(float separation);
    float getFocalLength() const;
    void setFocalLength(float length);
    // The viewport camera's field of view in degrees: a value for the
    // widget's own use; no engine operation reads it.
    float getViewportFieldOfView() const;
    void setViewportFieldOfView(float degrees);

    // ---- frame statistics ----
    // The eye position at the start of the last renderScene.
    const float* getLastCameraPosition() const { return m_cameraPosition; }
    // Timer seconds when the last renderScene began, and at the last beginFrame.
    double getRenderStartTime() const { return m_renderStartTime; }
    double getFrameTime() const { return m_frameTime; }
    unsigned getFrameCounter() const { return m_frameCounter; }
    // Triangles the terrains drew in the last frame.
    unsigned getTriangleCount() const { return m_triangleCount; }
    // Percent of the scene's loading done, as the stages report it.
    float getLoadingProgress() const { return m_loadingProgress; }
    float getMinNearPlane() const { return m_minNearPlane; }

private:
    float m_cameraPosition[3] = { 0.0f, 0.0f, 0.0f };
    // Seconds as double: a float clock would lose the millisecond after a
    // few hours of running.
    double m_renderStartTime = 0.0;
    double m_frameTime = 0.0;
    unsigned m_frameCounter = 0;
    unsigned m_triangleCount = 0;
    float m_loadingProgress = 0.0f;
    float m_minNearPlane = 25.0f;
    std::vector<Terrain*> m_terrains;
    std::vector<LODMeshRenderer*> m_ownedRenderers;
    std::unique_ptr<LensFlareRenderStage> m_lensFlare;
    std::unique_ptr<ComplexMeshRenderStage> m_complexMeshes;
    std::unique_ptr<CADMeshRenderer> m_cadMeshes;
    // The stage goes before the lists it draws, the lists before the pool.
    std::unique_ptr<InstanceableMeshPool> m_instanceablePool;
    std::vector<std::unique_ptr<MeshInstanceList>> m_instanceLists;
    std::unique_ptr<InstancedMeshRenderer> m_instancedMeshes;
    std::unique_ptr<Camera> m_camera;
    std::unique_ptr<Camera> m_viewportCamera;
    std::unique_ptr<RenderOptions> m_options;
    std::unique_ptr<RenderStageList> m_preSceneList;
    std::unique_ptr<StereoRenderStageList> m_sceneList;
    std::unique_ptr<RenderStageList> m_postSceneList;
    std::unique_ptr<RenderStageList> m_masterList;
};
