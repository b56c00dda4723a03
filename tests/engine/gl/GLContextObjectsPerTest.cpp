// Every test draws in a GL context of its own. GL objects that the engine
// shares process-wide belong to the context that made them, so they are
// dropped when a test ends: a later test must not draw with another
// context's shader.
#include "engine/render/GLSLTerrainSurface.h"

#include <gtest/gtest.h>

namespace {

class DropSharedGLObjects : public testing::EmptyTestEventListener {
    void OnTestEnd(const testing::TestInfo&) override { GLSLDefaultTerrainSurface::releaseFragmentShader(); }
};

const bool registered = [] {
    testing::UnitTest::GetInstance()->listeners().Append(new DropSharedGLObjects);
    return true;
}();

} // namespace
