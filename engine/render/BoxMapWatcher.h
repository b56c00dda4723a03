#pragma once
// BoxMapWatcher: the watcher of the visibility analysis as a render stage.
// Its render draws, from the observer's position, the depth of the terrain
// in all six axis directions of the render space into a depth cube map
// (1 x 1024 x 1024 32-bit float depth per face, near plane 1, far plane the
// far distance). The terrain's default GLSL surface compares each terrain
// fragment's distance from the observer with that map and tints what the
// observer sees within its far distance and horizontal field of view.
//
//   BoxMapWatcher watcher;
//   watcher.setDataset(terrain->dataset());
//   watcher.setProgramManager(terrain->getProgramManager());
//   engine.getSceneList().addStage(TerrainEngine::BoxMapWatcherPriority, &watcher, 0);
//   terrain->setBoxMapWatcher(&watcher);
//   watcher.setPosition(x, y, z);  watcher.setFarDistance(5000);  watcher.setEnabled(true);
//
// Only faces marked dirty are rendered; moving the watcher or changing its
// far distance marks all six. A face whose geometry has not all arrived is
// tried again in a later frame. The stage leaves the frame buffer binding,
// viewport, culling, depth function and polygon offset as it found them.
//
// GUI/GL thread only. The cube texture and the six frame buffers belong to
// the context current at the first render; destroy the watcher with that
// context current.

#include "engine/render/RenderStage.h"
#include "engine/render/Watcher.h"
#include "foundation/Matrix.h"

#include <memory>
#include <string>

class GLSLProgramManager;
class TerrainDatasetInterface;
class TerrainNodeContext;
class TerrainQuadtreeNode;

class BoxMapWatcher : public Watcher, public RenderStage {
public:
    static constexpr int kFaceWidth = 1024;
    static constexpr int kFaceHeight = 1024;

    BoxMapWatcher();
    ~BoxMapWatcher() override;

    // The terrain dataset whose geometry is rendered (not owned; null: none).
    void setDataset(TerrainDatasetInterface* dataset);
    TerrainDatasetInterface* dataset() const { return m_dataset; }
    // The terrain's program manager, used for the depth pass.
    void setProgramManager(std::shared_ptr<GLSLProgramManager> programs);
    const std::shared_ptr<GLSLProgramManager>& programManager() const { return m_programs; }

    // Both mark all six faces dirty, even for an unchanged value, then do
    // what the Watcher does.
    bool setPosition(double x, double y, double z) override;
    bool setPosition(const Vector3d& position) { return setPosition(position.x, position.y, position.z); }
    void setFarDistance(float distance) override;

    // The watcher's own switch; the stage itself stays on in its list (its
    // switch is RenderStage::setEnabled).
    using Watcher::isEnabled;
    using Watcher::setEnabled;
    // The surfaces tint with an enabled watcher.
    bool isActive() const { return isEnabled(); }
    bool isFaceDirty(int face) const { return m_faceDirty[face]; }
    // The cube map still has faces to render and the stage would render
    // them: further frames are needed.
    bool needsRedraw() const;

    // ---- render stage ----
    void onUpdate(const Camera& camera, const RenderOptions& options) override;
    // Renders the dirty faces when the watcher is dirty and enabled and has
    // a dataset and a program manager.
    void onRender(const Camera& camera, int pass) override;
    bool getProgress(Progress& progress) override;
    bool getDepthRange(float& nearDistance, float& farDistance) override;

    // Selects texture unit GL_TEXTURE0 + unit and binds the cube texture
    // there, or unbinds cube maps on it.
    void bindCubeMap(int unit) const;
    void unbindCubeMap(int unit) const;
    // The GL cube-map texture (0 before the first render).
    unsigned cubeTexture() const { return m_cubeTexture; }

    // The observer's local frame at its latitude and longitude: the matrix
    // that takes a render-space direction to (east, north, up) components,
    // stored so that GL reads east, north and up as its rows.
    Matrix3f localFrame() const;

    // The eye of the face cameras: the position moved 0.5 units away from
    // the earth's centre, so that the ground under a watcher standing on it
    // is not cut by the near plane.
    Vector3d eyePosition() const;
    // The look-at target offset and up vector of cube face i (0 +x, 1 -x,
    // 2 +y, 3 -y, 4 +z, 5 -z), as GL's cube-map faces are laid out.
    static void faceDirection(int face, Vector3d& direction, Vector3d& up);
    // The error line for a frame-buffer status other than complete.
    static std::string framebufferStatusMessage(unsigned status);

private:
    bool prepareFramebuffer(int face);
    void deleteFaceRoot(int face);

    TerrainDatasetInterface* m_dataset = nullptr;
    std::shared_ptr<GLSLProgramManager> m_programs;
    unsigned m_cubeTexture = 0;
    int m_textureSize[2] = { 0, 0 };
    unsigned m_framebuffers[6] = { 0, 0, 0, 0, 0, 0 };
    bool m_faceDirty[6] = { true, true, true, true, true, true };
    TerrainQuadtreeNode* m_faceRoots[6] = { nullptr, nullptr, nullptr, nullptr, nullptr, nullptr };
    std::unique_ptr<TerrainNodeContext> m_faceContexts[6];
};
