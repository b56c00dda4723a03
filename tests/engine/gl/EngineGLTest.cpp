// The GL step of the engine's start-up on a real QGLWidget context.
#include "engine/gl/Engine.h"
#include "tests/engine/GLWidgetTestSupport.h"

#include <gtest/gtest.h>

#include <string>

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
    const char* lines[] = { " [m 0] About to initialize GLEW...\n", " [m 0] GLEW initialized\n",
        " [m 0] OpenGL vendor string: ", " [m 0] OpenGL renderer string: ", " [m 0] OpenGL version string: ",
        " [m 0] OpenGL shader version string: ", " [m 0] OpenGL extension string: " };
    std::size_t at = 0;
    for (const char* line : lines) {
        const std::size_t found = log.find(line, at);
        ASSERT_NE(found, std::string::npos) << "missing or out of order: " << line << "\n" << log;
        at = found;
    }
    const std::string version = reinterpret_cast<const char*>(glGetString(GL_VERSION));
    EXPECT_NE(log.find("OpenGL version string: " + version + "\n"), std::string::npos) << log;
    EXPECT_NE(log.find("GL_ARB_"), std::string::npos) << "no extensions logged";
}
