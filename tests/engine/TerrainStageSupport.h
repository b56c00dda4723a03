#pragma once
// Shared by the terrain stage's GL tests: a terrain engine started on the
// test context, live slots of the ARB vertex-program registries for it, the
// process-wide GLSL choice for one test, and frames run until the scene rests.

#include "engine/gl/Engine.h"
#include "engine/render/GLSLTerrainSurface.h"
#include "engine/render/TerrainEngine.h"
#include "engine/render/TextureBlendSettings.h"
#include "engine/gl/VertexProgramRegistry.h"
#include "engine/lod/WatcherVisitor.h"
#include "tests/GLTestSupport.h"
#include "tests/engine/EngineTestStages.h"

#include <gtest/gtest.h>

#include <memory>

namespace stagetest {

// An engine over a display of the size, both its own.
inline std::unique_ptr<TerrainEngine> makeEngine(int width, int height)
{
    std::unique_ptr<TerrainEngine> engine = std::make_unique<enginetest::OwningTerrainEngine>(width, height);
    testing::internal::CaptureStdout(); // the start-up's GL strings
    const bool initialized = engine->initialize();
    testing::internal::GetCapturedStdout();
    EXPECT_TRUE(initialized);
    return engine;
}

// The ARB vertex-program registries need a live slot of the drawing context.
struct RegistrySlots {
    unsigned first = VertexProgramRegistry::first().allocateWidgetSlot();
    unsigned biquadratic = VertexProgramRegistry::biquadratic().allocateWidgetSlot();
    RegistrySlots()
    {
        VertexProgramRegistry::first().setCurrentSlot(first);
        VertexProgramRegistry::biquadratic().setCurrentSlot(biquadratic);
    }
    ~RegistrySlots()
    {
        VertexProgramRegistry::biquadratic().disableVertexProgram();
        VertexProgramRegistry::first().disableVertexProgram();
        VertexProgramRegistry::biquadratic().releaseWidgetSlot(biquadratic);
        VertexProgramRegistry::first().releaseWidgetSlot(first);
    }
};

// The process-wide GLSL choice for one test.
struct GlslChoice {
    bool saved = isGLSLSupported();
    explicit GlslChoice(bool on) { setGLSLSupported(on); }
    ~GlslChoice()
    {
        setGLSLSupported(saved);
        // The shared shaders belong to this test's context.
        GLSLDefaultTerrainSurface::releaseFragmentShader();
        WatcherVisitor::releaseDepthShader();
    }
};

// Frames until the engine wants no more (at most limit); the frames run.
inline int renderUntilStill(testsupport::GLTestContext& gl, TerrainEngine& engine, int limit)
{
    for (int frame = 1; frame <= limit; ++frame) {
        gl.bind();
        glClearColor(0, 0, 0, 1);
        glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
        if (!engine.renderFrame())
            return frame;
    }
    return limit + 1;
}

} // namespace stagetest
