#pragma once
// Shared by the GL test suites: one current OpenGL compatibility context on
// the X display (Xvfb with Mesa's llvmpipe under scripts/run-tests), drawing
// into an off-screen frame buffer of a given size, pictures read back and
// saved under build/test-pictures/ so that a person can look at them.
//
// Usage:
//   testsupport::GLTestContext gl(200, 100);
//   if (!gl.valid()) GTEST_SKIP() << gl.error();   // no display at all
//   ... GL calls ...
//   QImage picture = gl.grab();
//   testsupport::savePicture(picture, "CameraTest_anaglyph");

#include "tests/QtTestApplication.h"

#include <GL/glew.h>

#include <QDir>
#include <QImage>
#include <QOffscreenSurface>
#include <QString>
#include <QSurfaceFormat>
// Qt's GL headers warn when GLEW came first; GLEW's declarations are the ones
// our code uses, so the warning says nothing here.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wcpp"
#include <QOpenGLContext>
#include <QOpenGLFramebufferObject>
#pragma GCC diagnostic pop

#include <memory>

namespace testsupport {

class GLTestContext {
public:
    explicit GLTestContext(int width = 256, int height = 256)
    {
        qtApplication();
        QSurfaceFormat format;
        format.setRenderableType(QSurfaceFormat::OpenGL);
        format.setProfile(QSurfaceFormat::CompatibilityProfile);
        format.setVersion(2, 1);
        format.setDepthBufferSize(24);
        format.setStencilBufferSize(8);
        m_surface = std::make_unique<QOffscreenSurface>();
        m_surface->setFormat(format);
        m_surface->create();
        m_context = std::make_unique<QOpenGLContext>();
        m_context->setFormat(format);
        if (!m_context->create()) {
            m_error = "no OpenGL context could be created (is there an X display?)";
            return;
        }
        if (!m_context->makeCurrent(m_surface.get())) {
            m_error = "the OpenGL context could not be made current";
            return;
        }
        glewExperimental = GL_TRUE;
        const GLenum glewResult = glewInit();
        // GLEW on a GLX context may report "no GLX display" on EGL-only
        // set-ups; the function pointers are still loaded when it says OK.
        if (glewResult != GLEW_OK) {
            m_error = QString("glewInit failed: %1")
                          .arg(reinterpret_cast<const char*>(glewGetErrorString(glewResult)));
            return;
        }
        QOpenGLFramebufferObjectFormat fboFormat;
        fboFormat.setAttachment(QOpenGLFramebufferObject::CombinedDepthStencil);
        m_fbo = std::make_unique<QOpenGLFramebufferObject>(width, height, fboFormat);
        if (!m_fbo->isValid()) {
            m_error = "the frame buffer object is not complete";
            return;
        }
        m_fbo->bind();
        glViewport(0, 0, width, height);
        m_valid = true;
    }

    ~GLTestContext()
    {
        if (m_context)
            m_context->makeCurrent(m_surface.get());
        m_fbo.reset();
        if (m_context)
            m_context->doneCurrent();
    }

    GLTestContext(const GLTestContext&) = delete;
    GLTestContext& operator=(const GLTestContext&) = delete;

    bool valid() const { return m_valid; }
    const QString& error() const { return m_error; }
    int width() const { return m_fbo ? m_fbo->width() : 0; }
    int height() const { return m_fbo ? m_fbo->height() : 0; }

    // Makes the context current and binds the frame buffer again (after code
    // under test bound another one).
    void bind()
    {
        m_context->makeCurrent(m_surface.get());
        m_fbo->bind();
        glViewport(0, 0, width(), height());
    }

    QOpenGLContext* context() const { return m_context.get(); }
    QOpenGLFramebufferObject* framebuffer() const { return m_fbo.get(); }

    // The frame buffer as a picture, top row first (as a person sees it).
    QImage grab()
    {
        glFinish();
        return m_fbo->toImage(true).convertToFormat(QImage::Format_RGB32);
    }

private:
    std::unique_ptr<QOffscreenSurface> m_surface;
    std::unique_ptr<QOpenGLContext> m_context;
    std::unique_ptr<QOpenGLFramebufferObject> m_fbo;
    QString m_error;
    bool m_valid = false;
};

// Saves a test's picture as build/test-pictures/<name>.png; returns the path.
inline QString savePicture(const QImage& picture, const QString& name)
{
#ifdef VELMAROK_TEST_PICTURE_DIR
    const QString folder = QStringLiteral(VELMAROK_TEST_PICTURE_DIR);
#else
    const QString folder = QDir::currentPath() + QStringLiteral("/test-pictures");
#endif
    QDir().mkpath(folder);
    const QString path = folder + QLatin1Char('/') + name + QStringLiteral(".png");
    picture.save(path);
    return path;
}

} // namespace testsupport
