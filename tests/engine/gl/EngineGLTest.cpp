// The GL step of the engine's start-up on a real QGLWidget context.
#include "engine/gl/Engine.h"
#include "engine/gl/TextureMap.h"
#include "tests/config/IniScope.h"
#include "tests/engine/GLWidgetTestSupport.h"

#include <gtest/gtest.h>

#include <iterator>
#include <string>
#include <vector>

// Runs Engine::initGL on a widget's context and checks its result, its log and the texture
// anisotropy it leaves behind. The GL work sits in the onInitialize callback, which has to be set
// before the widget is shown; results leave it through captured variables and are mostly checked
// after painting.
TEST(EngineGL, InitGLLoadsTheExtensionsAndLogsTheDriverStrings)
{
    testsupport::qtApplication();
    testsupport::TestGLWidget widget(32, 32);
    Engine engine(nullptr, nullptr);
    bool result = false;
    std::string log;
    widget.onInitialize = [&] {
        testing::internal::CaptureStdout();
        result = engine.initGL();
        log = testing::internal::GetCapturedStdout();
    };
    ASSERT_TRUE(widget.showAndWait());
    widget.paint();
    ASSERT_TRUE(widget.initialized());
    EXPECT_TRUE(result);
    // The last five entries are only the start of a line, since the rest depends on the driver.
    const char* lines[] = { " [m 0] About to initialize GLEW...\n", " [m 0] GLEW initialized\n",
        " [m 0] OpenGL vendor string: ", " [m 0] OpenGL renderer string: ", " [m 0] OpenGL version string: ",
        " [m 0] OpenGL shader version string: ", " [m 0] OpenGL extension string: " };
    std::size_t at = 0;
    for (const char* line : lines) {
        const std::size_t found = log.find(line, at);
        ASSERT_NE(found, std::string::npos) << "missing or out of order: " << line << "\n" << log;
        // The next search starts at this match, so a line logged too early is not found and the
        // test fails.
        at = found;
    }
    const std::string version = reinterpret_cast<const char*>(glGetString(GL_VERSION));
    EXPECT_NE(log.find("OpenGL version string: " + version + "\n"), std::string::npos) << log;
    EXPECT_NE(log.find("GL_ARB_"), std::string::npos) << "no extensions logged";
}

// The textures' anisotropy: chosen by the renderer unless the scene sets
// TEXTURE_ANISOTROPY (0 or nothing: the renderer decides; a software
// rasteriser filters without anisotropy, a graphics card with 8).
TEST(EngineGL, TextureAnisotropyByRendererUnlessConfigured)
{
    testsupport::qtApplication();
    testsupport::TestGLWidget widget(32, 32);
    Engine engine(nullptr, nullptr);
    configtest::IniScope ini;
    struct Case {
        const char* key;
        float expected; // < 0: the renderer's choice
    };
    // The case without a key must stay first, because nothing removes the setting once a later
    // case has written it. "many" is not a number and counts as unset.
    const Case cases[] = { { nullptr, -1.0f }, { "0", -1.0f }, { "4", 4.0f }, { "1", 1.0f }, { "many", -1.0f } };
    std::string renderer;
    std::vector<float> chosen;
    widget.onInitialize = [&] {
        renderer = reinterpret_cast<const char*>(glGetString(GL_RENDERER));
        for (const Case& c : cases) {
            if (c.key)
                ini.set("TEXTURE_ANISOTROPY", c.key);
            testing::internal::CaptureStdout();
            testing::internal::CaptureStderr();
            engine.initGL();
            // The text is thrown away, but fetching it ends the capture; GoogleTest allows only
            // one capture per stream at a time, so the next round could not start otherwise.
            testing::internal::GetCapturedStdout();
            testing::internal::GetCapturedStderr();
            chosen.push_back(TextureMap::maxAnisotropy());
        }
    };
    ASSERT_TRUE(widget.showAndWait());
    widget.paint();
    // Had the callback not run, chosen would be empty and the loop below would pass without
    // checking anything.
    ASSERT_EQ(chosen.size(), std::size(cases));
    // These are the names of Mesa's software rasterisers.
    const bool software = renderer.find("llvmpipe") != std::string::npos
        || renderer.find("softpipe") != std::string::npos;
    const float byRenderer = software ? 1.0f : 8.0f;
    // The rounds share one engine, so "many" after "1" also shows that a former value is not kept
    // where the renderer's choice is 8.
    for (std::size_t i = 0; i < chosen.size(); ++i)
        EXPECT_EQ(chosen[i], cases[i].expected < 0 ? byRenderer : cases[i].expected) << i << " on " << renderer;
    // The limit belongs to the class, not to an object, and would otherwise carry over into later
    // tests in the same process.
    TextureMap::setMaxAnisotropy(8.0f);
}
