// Qt's GL classes here, GLEW in GLEWStartup.cpp: the two headers do not mix.
#define VELMAROK_TESTSUPPORT_WITHOUT_GLEW
#include "tests/GLTestSupport.h"

#include <QDir>
#include <QOffscreenSurface>
#include <QOpenGLContext>
#include <QOpenGLFramebufferObject>
#include <QOpenGLFunctions>
#include <QSurfaceFormat>

#include <vector>

namespace testsupport {

// Gives tests an offscreen OpenGL context that draws into a framebuffer object, and reads or saves
// its pictures. The constructor stops at the first failure and leaves its text in error(); valid()
// turns true only at the end. Tests call bind() to draw and grab() to read back.
bool initialiseGlew(QString& error);

struct GLTestContext::Private {
    std::unique_ptr<QOffscreenSurface> surface;
    std::unique_ptr<QOpenGLContext> context;
    std::unique_ptr<QOpenGLFramebufferObject> fbo;
    QString error;
    bool valid = false;
};

GLTestContext::GLTestContext(int width, int height)
    : d(std::make_unique<Private>())
{
    // Comes first because Qt's surface and context need an application object.
    qtApplication();
    QSurfaceFormat format;
    format.setRenderableType(QSurfaceFormat::OpenGL);
    format.setProfile(QSurfaceFormat::CompatibilityProfile);
    format.setVersion(2, 1);
    format.setDepthBufferSize(24);
    format.setStencilBufferSize(8);
    d->surface = std::make_unique<QOffscreenSurface>();
    d->surface->setFormat(format);
    d->surface->create();
    d->context = std::make_unique<QOpenGLContext>();
    d->context->setFormat(format);
    if (!d->context->create()) {
        d->error = QStringLiteral("no OpenGL context could be created (is there an X display?)");
        return;
    }
    // GLEW and the framebuffer object below both need a current context.
    if (!d->context->makeCurrent(d->surface.get())) {
        d->error = QStringLiteral("the OpenGL context could not be made current");
        return;
    }
    if (!initialiseGlew(d->error))
        return;
    QOpenGLFramebufferObjectFormat fboFormat;
    fboFormat.setAttachment(QOpenGLFramebufferObject::CombinedDepthStencil);
    d->fbo = std::make_unique<QOpenGLFramebufferObject>(width, height, fboFormat);
    if (!d->fbo->isValid()) {
        d->error = QStringLiteral("the frame buffer object is not complete");
        return;
    }
    bind();
    d->valid = true;
}

// The framebuffer's GL objects can only be deleted while their context is current, so it goes
// before doneCurrent. The checks cover a constructor that stopped early.
GLTestContext::~GLTestContext()
{
    if (d->context)
        d->context->makeCurrent(d->surface.get());
    d->fbo.reset();
    if (d->context)
        d->context->doneCurrent();
}

bool GLTestContext::valid() const { return d->valid; }
const QString& GLTestContext::error() const { return d->error; }
int GLTestContext::width() const { return d->fbo ? d->fbo->width() : 0; }
int GLTestContext::height() const { return d->fbo ? d->fbo->height() : 0; }
// Not null even when creating the context failed; valid() tells whether it can be used.
QOpenGLContext* GLTestContext::context() const { return d->context.get(); }
QOpenGLFramebufferObject* GLTestContext::framebuffer() const { return d->fbo.get(); }

// Needs a context and a framebuffer, so it is only for a valid object. Binding does not set the
// viewport, hence the explicit call.
void GLTestContext::bind()
{
    d->context->makeCurrent(d->surface.get());
    d->fbo->bind();
    d->context->functions()->glViewport(0, 0, width(), height());
}

QImage GLTestContext::grab()
{
    // Read and converted here, row by row: Qt's own conversion of a large
    // picture splits the work over its global thread pool.
    QOpenGLFunctions* f = d->context->functions();
    f->glFinish();
    d->fbo->bind();
    const int w = width();
    const int h = height();
    // Four bytes per pixel without padding between rows, which the row arithmetic below relies on.
    std::vector<uchar> rgba(static_cast<std::size_t>(w) * static_cast<std::size_t>(h) * 4u);
    f->glPixelStorei(GL_PACK_ALIGNMENT, 1);
    f->glReadPixels(0, 0, w, h, GL_RGBA, GL_UNSIGNED_BYTE, rgba.data());
    // With a height of 3, picture row 0 is taken from GL row 2 and row 2 from GL row 0.
    // Half-transparent red, stored as (128, 0, 0, 128), becomes red 255, and the alpha is then set
    // to opaque.
    QImage picture(w, h, QImage::Format_RGB32);
    for (int y = 0; y < h; ++y) {
        // GL's rows run from the bottom up.
        const uchar* from = rgba.data() + static_cast<std::size_t>(h - 1 - y) * static_cast<std::size_t>(w) * 4u;
        auto* to = reinterpret_cast<QRgb*>(picture.scanLine(y));
        // The frame buffer holds premultiplied colour, as Qt takes it too.
        for (int x = 0; x < w; ++x, from += 4)
            to[x] = qUnpremultiply(qRgba(from[0], from[1], from[2], from[3])) | 0xff000000u;
    }
    return picture;
}

// The folder is fixed at compile time or lies below the working directory; missing parent folders
// are created.
QString savePicture(const QImage& picture, const QString& name)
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
