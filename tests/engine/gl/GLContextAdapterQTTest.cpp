// The Qt adapter makes QGLWidget contexts current and reports the current one.
#include "engine/gl/GLContextAdapterQT.h"
#include "tests/engine/GLWidgetTestSupport.h"

#include <QGLContext>

#include <gtest/gtest.h>

TEST(GLContextAdapterQT, MakesTheGivenContextCurrentAndReportsIt)
{
    // Qt needs its application object before the first widget is constructed.
    testsupport::qtApplication();
    testsupport::TestGLWidget first(32, 32);
    testsupport::TestGLWidget second(32, 32);
    ASSERT_TRUE(first.showAndWait());
    ASSERT_TRUE(second.showAndWait());

    GLContextAdapterQT adapter;
    // QGLWidget::context() returns a const pointer while makeCurrent() takes a mutable one, hence
    // the cast.
    adapter.makeCurrent(const_cast<QGLContext*>(first.context()));
    EXPECT_EQ(adapter.currentContext(), first.context());
    adapter.makeCurrent(const_cast<QGLContext*>(second.context()));
    EXPECT_EQ(adapter.currentContext(), second.context());
    // Asks Qt itself, so an adapter that just remembered its last argument would not pass.
    EXPECT_EQ(QGLContext::currentContext(), second.context());
    adapter.makeCurrent(nullptr); // ignored
    EXPECT_EQ(adapter.currentContext(), second.context());
}
