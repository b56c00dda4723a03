// The GL test harness itself: a context on the test display, drawing into its
// frame buffer, reading the picture back the right way up.
#include "tests/GLTestSupport.h"

#include <GL/glew.h>

#include <gtest/gtest.h>

TEST(GLTestContext, ClearsAndReadsBackTopRowFirst)
{
    testsupport::GLTestContext gl(64, 32);
    ASSERT_TRUE(gl.valid()) << gl.error().toStdString();

    glClearColor(0.0f, 0.0f, 1.0f, 1.0f);
    glClear(GL_COLOR_BUFFER_BIT);
    // A red band over the upper half, in GL's bottom-up window coordinates.
    glEnable(GL_SCISSOR_TEST);
    glScissor(0, 16, 64, 16);
    glClearColor(1.0f, 0.0f, 0.0f, 1.0f);
    glClear(GL_COLOR_BUFFER_BIT);
    glDisable(GL_SCISSOR_TEST);

    const QImage picture = gl.grab();
    testsupport::savePicture(picture, "GLTestContext_bands");
    ASSERT_EQ(picture.size(), QSize(64, 32));
    EXPECT_EQ(QColor(picture.pixel(10, 2)), QColor(Qt::red));
    EXPECT_EQ(QColor(picture.pixel(10, 30)), QColor(Qt::blue));
    EXPECT_NE(glGetString(GL_VERSION), nullptr);
}
