#pragma once
// An engine drawing into the GL test context, as the scene tests set it up:
// made with a sized display and plain input, the ARB vertex-program slots
// of the drawing context, frames run until the scene rests, and the
// generated relief made once per test program.

#include "engine/DisplayAPI.h"
#include "engine/Engine.h"
#include "engine/InputAPI.h"
#include "engine/TerrainEngine.h"
#include "engine/VertexProgramRegistry.h"
#include "tests/GLTestSupport.h"
#include "tests/engine/EngineTestStages.h"
#include "tests/engine/ReliefSupport.h"
#include "tests/terrain-support/TempDir.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

namespace enginetest {

// The engine's display and input are process-wide; the last engine to go
// deletes them, a further engine shares the current ones.
inline std::unique_ptr<TerrainEngine> makeEngine(int width, int height)
{
    DisplayAPI* display = Engine::displayAPI();
    InputAPI* input = Engine::inputAPI();
    auto engine = std::make_unique<TerrainEngine>(display ? display : new SizedDisplay(width, height),
        input ? input : new PlainInput());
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

// The generated relief, made once per test program.
class ReliefData {
public:
    static const std::string& path()
    {
        static ReliefData data;
        EXPECT_EQ(data.m_error, "");
        return data.m_path;
    }

private:
    ReliefData()
        : m_path(m_dir.file("relief"))
    {
        relieftest::makeRelief(m_path, &m_error);
    }
    TempDir m_dir;
    std::string m_path;
    std::string m_error;
};

} // namespace enginetest
