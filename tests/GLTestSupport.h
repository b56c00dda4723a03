#pragma once
// Shared by the GL test suites: one current OpenGL compatibility context on
// the X display (Xvfb with Mesa's llvmpipe under scripts/run-tests), drawing
// into an off-screen frame buffer of a given size, pictures read back and
// saved under build/test-pictures/ so that a person can look at them.
// GLEW is initialised on the context and its header included here for the
// tests' GL calls (so Qt's own GL headers belong in the implementation files).
//
// Usage:
//   testsupport::GLTestContext gl(200, 100);
//   ASSERT_TRUE(gl.valid()) << gl.error().toStdString();
//   ... GL calls ...
//   QImage picture = gl.grab();
//   testsupport::savePicture(picture, "CameraTest_anaglyph");

#ifndef VELMAROK_TESTSUPPORT_WITHOUT_GLEW
#include <GL/glew.h>
#endif

#include "tests/QtTestApplication.h"

#include <QImage>
#include <QString>

#include <memory>

class QOpenGLContext;
class QOpenGLFramebufferObject;

namespace testsupport {

class GLTestContext {
public:
    explicit GLTestContext(int width = 256, int height = 256);
    ~GLTestContext();
    GLTestContext(const GLTestContext&) = delete;
    GLTestContext& operator=(const GLTestContext&) = delete;

    bool valid() const;
    const QString& error() const;
    int width() const;
    int height() const;

    // Makes the context current and binds the frame buffer again (after code
    // under test bound another one).
    void bind();

    QOpenGLContext* context() const;
    QOpenGLFramebufferObject* framebuffer() const;

    // The frame buffer as a picture, top row first (as a person sees it).
    QImage grab();

private:
    struct Private;
    std::unique_ptr<Private> d;
};

// Draws the 2-D texture over the whole viewport (cleared to black first),
// texture row 0 at the bottom as GL texture coordinates have it.
void drawTextureOverViewport(unsigned textureName);

// The current context's back buffer as a picture, top row first: what a
// frame drew before its swap (the engine widget's frames are read this way).
QImage readBackBuffer(int width, int height);

// Saves a test's picture as build/test-pictures/<name>.png; returns the path.
QString savePicture(const QImage& picture, const QString& name);

} // namespace testsupport
