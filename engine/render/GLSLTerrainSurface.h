#pragma once
// Terrain surfaces drawn by a GLSL fragment shader. Activating one hands its
// fragment shader to the terrain's program manager (which relinks only when
// the shader differs from the one it has) and uploads the surface's
// uniforms; the drawing pass then activates the program itself. A GLSL
// surface never becomes the process-wide current surface.
//
// GLSLDefaultTerrainSurface blends two texture channels (the texture-blend
// settings) and adds the draped ortho images (units 3, 4), the projected
// photographs (units 5 to 10), the coordinate grid, the visibility of the
// box-map watcher (its depth cube map in unit 2) and fog. Its fragment
// shader "DefaultTerrainSurface" is made once and shared by every default
// surface until the process ends.
//
// GL thread only; the shared fragment shader is process-wide and unguarded.

#include "engine/gl/Camera.h"
#include "engine/lod/TerrainSurface.h"

#include <memory>

class BoxMapWatcher;
class GLSLFragmentShader;
class GLSLProgramManager;

class GLSLTerrainSurface : public TerrainSurface {
public:
    explicit GLSLTerrainSurface(std::shared_ptr<GLSLProgramManager> programs);
    ~GLSLTerrainSurface() override;

    // Sets the fragment shader on the program manager and uploads the uniforms.
    void activate() override;

    virtual void uploadUniforms(GLSLProgramManager& programs) = 0;
    virtual std::shared_ptr<GLSLFragmentShader> fragmentShader() = 0;

    // The drawing pass's camera, copied at the start of each pass.
    void setCamera(const Camera& camera) { m_camera = camera; }
    const Camera& camera() const { return m_camera; }
    // The reference point of the cell drawn next; the shaders work relative to it.
    void setRenderOrigin(double x, double y, double z);
    const double* renderOrigin() const { return m_renderOrigin; }
    const std::shared_ptr<GLSLProgramManager>& programs() const { return m_programs; }

protected:
    Camera m_camera;
    double m_renderOrigin[3] = { 0.0, 0.0, 0.0 };
    std::shared_ptr<GLSLProgramManager> m_programs;
};

class GLSLDefaultTerrainSurface : public GLSLTerrainSurface {
public:
    // Texture units of the shader's samplers.
    enum Unit : int { CubeMapUnit = 2, FirstOrthoUnit = 3, FirstProjectedUnit = 5 };

    explicit GLSLDefaultTerrainSurface(std::shared_ptr<GLSLProgramManager> programs);
    // Clears every ortho-image and projected-photograph slot.
    ~GLSLDefaultTerrainSurface() override;

    // One channel when the blend value is within 0.01 of either end (the
    // nearer channel), else channel A and channel B.
    unsigned channelCount() const override;
    std::string channelName(unsigned index) const override;

    // Also binds the draped images, the photographs and the watcher's cube
    // map. The uniforms of the parts the shader is made without are not
    // sent: that variant has none of them.
    void activate() override;
    void deactivate() override;
    void uploadUniforms(GLSLProgramManager& programs) override;
    // Shared by all default surfaces: one per set of parts (shaderParts).
    std::shared_ptr<GLSLFragmentShader> fragmentShader() override;

    // Not owned; null: no visibility shading.
    void setBoxMapWatcher(BoxMapWatcher* watcher) { m_boxMapWatcher = watcher; }
    BoxMapWatcher* boxMapWatcher() const { return m_boxMapWatcher; }

    // The parts of the colour computation the fragment shader is made with
    // (TERRAIN_PARTS): each costs per fragment even where it changes
    // nothing, so only those in use are compiled in, and a variant reads
    // neither the inputs nor the uniforms of the parts it is made without.
    enum Part : unsigned {
        BlendPart = 1, // a second channel blended in
        GridPart = 2,
        WatcherPart = 4,
        FogPart = 8,
        FirstOrthoPart = 16, // << slot
        FirstPhotographPart = 64, // << slot
        AllParts = 0xFFF,
    };
    // The parts the current blend, grid, watcher, fog, draped images and
    // photographs need.
    unsigned shaderParts() const;

    // Forgets the current context's shared fragment shaders; the next
    // default surface drawn there makes new ones. Each context keeps its own
    // (GLContextRecord) and they go with its record.
    static void releaseFragmentShader();

    // The source of the shader with those parts: the stored text with the
    // slot-count definitions and the parts behind its version line.
    static std::string fragmentShaderSource(unsigned parts = AllParts);

    // Takes the uniforms uploadUniforms sets for parts not in parts out of
    // the manager's table, and the camera's "modelView" when neither grid
    // nor fog takes the depth it gives (the drawing pass sets the camera's
    // uniforms before it activates the surface).
    static void dropUniformsLeftOut(GLSLProgramManager& programs, unsigned parts);

private:
    bool watcherActive() const;

    BoxMapWatcher* m_boxMapWatcher = nullptr;
    bool m_cubeMapBound = false;
};
