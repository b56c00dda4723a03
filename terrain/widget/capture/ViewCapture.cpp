// GLEW before Qt's GL headers.
#include <GL/glew.h>

#include "terrain/widget/capture/ViewCapture.h"

#include "engine/gl/Camera.h"
#include "engine/gl/RenderOptions.h"
#include "engine/render/TerrainEngine.h"
#include "foundation/Log.h"
#include "shapelib/SHPShapefileRenderer.h"
#include "terrain/base/FileDialogHook.h"
#include "terrain/base/ImageViewerWidget.h"
#include "terrain/navigation/CameraPosition.h"
#include "terrain/navigation/ControlMode.h"
#include "terrain/navigation/QtCamController.h"
#include "terrain/widget/capture/CameraManipulatorDialog.h"
#include "terrain/widget/capture/HiResScreenshotDialog.h"
#include "terrain/widget/capture/ScreenshotManager.h"

#include <QCoreApplication>
#include <QDialog>
#include <QDir>
#include <QGLWidget>
#include <QImageWriter>
#include <QMessageBox>
#include <QPointer>
#include <QUrl>

#include <exception>
#include <memory>
#include <string>
#include <vector>

namespace {

// The texts keep the engine widget's translation context.
QString captureText(const char* text)
{
    return QCoreApplication::translate("TerrainEngineWidget", text);
}

// A framebuffer with colour and depth of the given size, bound while it
// lives; the binding before it comes back at the end.
class OffscreenTarget {
public:
    // Incomplete until proven otherwise: callers have to ask complete() before drawing. A current
    // GL context is needed here and again in the destructor.
    OffscreenTarget(int width, int height)
    {
        // Without framebuffer support nothing is created, so m_framebuffer stays 0, complete()
        // stays false and the destructor leaves the GL state alone.
        if (!(GLEW_VERSION_3_0 || GLEW_ARB_framebuffer_object))
            return;
        glGetIntegerv(GL_FRAMEBUFFER_BINDING, &m_previous);
        glGenFramebuffers(1, &m_framebuffer);
        glGenRenderbuffers(2, m_renderbuffers);
        glBindRenderbuffer(GL_RENDERBUFFER, m_renderbuffers[0]);
        glRenderbufferStorage(GL_RENDERBUFFER, GL_RGBA8, width, height);
        glBindRenderbuffer(GL_RENDERBUFFER, m_renderbuffers[1]);
        // Depth and stencil share one packed buffer, which is why the same renderbuffer is
        // attached at both points below. The stencil part is what withStencilAlpha reads back
        // later.
        glRenderbufferStorage(GL_RENDERBUFFER, GL_DEPTH24_STENCIL8, width, height);
        glBindRenderbuffer(GL_RENDERBUFFER, 0);
        glBindFramebuffer(GL_FRAMEBUFFER, m_framebuffer);
        glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_RENDERBUFFER, m_renderbuffers[0]);
        glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_DEPTH_ATTACHMENT, GL_RENDERBUFFER, m_renderbuffers[1]);
        glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_STENCIL_ATTACHMENT, GL_RENDERBUFFER, m_renderbuffers[1]);
        m_complete = glCheckFramebufferStatus(GL_FRAMEBUFFER) == GL_FRAMEBUFFER_COMPLETE;
        // An incomplete framebuffer stays bound until destruction, but is neither cleared nor
        // given a viewport.
        if (m_complete) {
            glDrawBuffer(GL_COLOR_ATTACHMENT0);
            glReadBuffer(GL_COLOR_ATTACHMENT0);
            glViewport(0, 0, width, height);
            glClearColor(0.0f, 0.0f, 0.0f, 1.0f);
            glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT | GL_STENCIL_BUFFER_BIT);
        }
    }
    ~OffscreenTarget()
    {
        if (!m_framebuffer)
            return;
        // The old binding returns before the delete, since deleting a bound framebuffer would drop
        // the binding to 0 and lose a framebuffer that was bound before.
        glBindFramebuffer(GL_FRAMEBUFFER, GLuint(m_previous));
        glDeleteFramebuffers(1, &m_framebuffer);
        glDeleteRenderbuffers(2, m_renderbuffers);
        // GL_BACK exists for the window's own framebuffer (name 0) and is an error on a created
        // one, so a created framebuffer bound before keeps its own buffer choice.
        if (m_previous == 0) {
            glDrawBuffer(GL_BACK);
            glReadBuffer(GL_BACK);
        }
    }
    // A copy would delete the same GL names a second time.
    OffscreenTarget(const OffscreenTarget&) = delete;
    OffscreenTarget& operator=(const OffscreenTarget&) = delete;
    bool complete() const { return m_complete; }

private:
    GLint m_previous = 0;
    GLuint m_framebuffer = 0;
    GLuint m_renderbuffers[2] = { 0, 0 };
    bool m_complete = false;
};

// A picture read back from the bound framebuffer, top row first, opaque.
QImage readFramebuffer(int width, int height)
{
    // The result is null when the image cannot be allocated; grab passes that on to its callers.
    QImage image(width, height, QImage::Format_RGB32);
    if (image.isNull())
        return image;
    // Four bytes per pixel make every row a multiple of 4, so this alignment adds no padding, and
    // row length 0 means rows of exactly the width read. The buffer size below relies on both.
    glPixelStorei(GL_PACK_ALIGNMENT, 4);
    glPixelStorei(GL_PACK_ROW_LENGTH, 0);
    // The sizes are widened before multiplying, as a large picture's byte count can exceed the
    // range of int.
    std::vector<unsigned char> pixels(std::size_t(width) * std::size_t(height) * 4u);
    glReadPixels(0, 0, width, height, GL_BGRA, GL_UNSIGNED_BYTE, pixels.data());
    for (int y = 0; y < height; ++y) {
        // OpenGL delivers the bottom row first, QImage starts at the top. With a height of 3,
        // picture row 0 takes GL row 2 and picture row 2 takes GL row 0. Within a pixel the bytes
        // are blue, green, red, alpha, hence the indexes 2, 1, 0 below.
        const unsigned char* row = pixels.data() + std::size_t(height - 1 - y) * std::size_t(width) * 4u;
        auto* out = reinterpret_cast<QRgb*>(image.scanLine(y));
        for (int x = 0; x < width; ++x)
            out[x] = qRgb(row[4 * x + 2], row[4 * x + 1], row[4 * x]);
    }
    return image;
}

// The picture with the bound framebuffer's stencil values as its alpha.
QImage withStencilAlpha(const QImage& picture)
{
    const int width = picture.width();
    const int height = picture.height();
    std::vector<unsigned char> stencil(std::size_t(width) * std::size_t(height));
    // The stencil is one byte per pixel, so rows must be packed without padding. At 5 by 3 pixels
    // the buffer holds 15 bytes; with an alignment of 4 each row would start 8 bytes after the
    // last and the read would run past the end.
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glReadPixels(0, 0, width, height, GL_STENCIL_INDEX, GL_UNSIGNED_BYTE, stencil.data());
    glPixelStorei(GL_PACK_ALIGNMENT, 4);
    // RGB32 ignores alpha, so the picture needs a format that stores it. This one is not
    // premultiplied: pixels with stencil 0 become transparent but keep their colour values.
    QImage result = picture.convertToFormat(QImage::Format_ARGB32);
    for (int y = 0; y < height; ++y) {
        const unsigned char* row = stencil.data() + std::size_t(height - 1 - y) * std::size_t(width);
        auto* out = reinterpret_cast<QRgb*>(result.scanLine(y));
        for (int x = 0; x < width; ++x)
            out[x] = qRgba(qRed(out[x]), qGreen(out[x]), qBlue(out[x]), row[x]);
    }
    return result;
}

// Returns the same object on every call, which lets selectYaw recognise the mode by comparing
// addresses.
NOPControlMode& processNopMode()
{
    // Current while the camera dialog holds the camera; never registered
    // with a controller, so it outlives all of them.
    static NOPControlMode* mode = new NOPControlMode;
    return *mode;
}

// Calling an empty std::function throws, so a hook that was not set gives the fallback instead.
// Result is deduced from both arguments, which is why callers cast nullptr to the exact pointer
// type.
template <typename Result>
Result captureAsk(const std::function<Result()>& hook, Result otherwise)
{
    return hook ? hook() : otherwise;
}

// A hook that was not set is skipped silently.
void captureCall(const std::function<void()>& hook)
{
    if (hook)
        hook();
}

void captureCall(const std::function<void(bool)>& hook, bool value)
{
    if (hook)
        hook(value);
}

} // namespace

// The widget is held by reference and must outlive this object.
ViewCapture::ViewCapture(QGLWidget& view, TerrainEngine& engine, Hooks hooks)
    : m_view(view)
    , m_engine(engine)
    , m_hooks(std::move(hooks))
{
}

ViewCapture::~ViewCapture() = default;

// Asked through the hook each time and not cached, since the controller can change or vanish
// between calls; null is a normal answer.
QtCamController* ViewCapture::controller() const
{
    return captureAsk(m_hooks.controller, static_cast<QtCamController*>(nullptr));
}

void ViewCapture::flagsChanged()
{
    captureCall(m_hooks.flagsChanged);
}

// ---- the frame grab ----

QImage ViewCapture::grabFrame()
{
    return grab(false);
}

QImage ViewCapture::grabFrameWithStencilAlpha()
{
    return grab(true);
}

// Hides the overlays, draws one frame into an off-screen target of the view's size, reads it back
// and shows the overlays again. The result is null when the view has no area, no valid context or
// no usable framebuffer; the restoring steps run in those cases too.
QImage ViewCapture::grab(bool stencilAlpha)
{
    // The state before the grab is remembered so that only what was visible is shown again
    // afterwards.
    QtCamController* devicesOwner = controller();
    const bool devices = devicesOwner && devicesOwner->isEnabled();
    const bool osdOn = captureAsk(m_hooks.osdVisible, false);

    if (devices)
        devicesOwner->hide();
    captureCall(m_hooks.hideForGrab);
    if (osdOn)
        captureCall(m_hooks.setOSDVisible, false);

    QImage image;
    const int w = m_view.width();
    const int h = m_view.height();
    if (w > 0 && h > 0 && m_view.isValid()) {
        captureCall(m_hooks.makeCurrent);
        // Created after makeCurrent because its constructor issues GL calls. It is destroyed at
        // the end of this block, so the previous framebuffer is bound again before
        // restoreAfterGrab runs.
        OffscreenTarget target(w, h);
        if (target.complete()) {
            // Marks the frame as a grab for exactly the duration of the render hook.
            m_grabbing = true;
            captureCall(m_hooks.renderFrame);
            m_grabbing = false;
            glFinish();
            // Both reads must happen while the target is alive and bound.
            image = readFramebuffer(w, h);
            if (stencilAlpha && !image.isNull())
                image = withStencilAlpha(image);
        } else {
            logging::error() << "ViewCapture::grabFrame: no off-screen framebuffer";
        }
    }

    captureCall(m_hooks.restoreAfterGrab);
    // The controller may have gone during the frame.
    if (devices && controller() == devicesOwner)
        devicesOwner->show();
    if (osdOn)
        captureCall(m_hooks.setOSDVisible, true);
    return image;
}

void ViewCapture::saveScreenshot()
{
    // The picture is taken before the file dialog opens, so it shows the view as it was when the
    // command was given. It is discarded if the dialog is cancelled.
    const QImage image = grabFrame();
    const QString format = QStringLiteral("png");
    const QString proposed = fileDialogStartPath(QString()) + captureText("/untitled.") + format;
    // For "png" this gives "PNG Files (*.png);;All Files (*)".
    const QString filter = captureText("%1 Files (*.%2);;All Files (*)").arg(format.toUpper(), format);
    const QString fileName = chooseFile(FileDialogKind::Save, &m_view, captureText("Save As"), filter, proposed);
    if (fileName.isEmpty())
        return;
    // The format is given explicitly, so the file is written as PNG whatever extension was typed.
    QImageWriter writer(fileName, format.toLatin1());
    // A failed grab surfaces here, after the file was chosen, with its own text because the writer
    // has no error to report for it.
    if (image.isNull() || !writer.write(image)) {
        const QString reason = image.isNull() ? captureText("The view could not be read.") : writer.errorString();
        logging::error() << "the screenshot " << fileName.toStdString() << " was not saved: " << reason.toStdString();
        QMessageBox::critical(&m_view, captureText("Error"),
            captureText("The screenshot could not be saved as %1:\n%2").arg(QDir::toNativeSeparators(fileName), reason),
            QMessageBox::Ok);
    }
}

// ---- the high-resolution screenshot ----

void ViewCapture::hiResScreenshot()
{
    HiResScreenshotDialog dialog(m_view.width(), m_view.height(), false, &m_view);
    if (dialog.exec() != QDialog::Accepted)
        return;

    Camera& camera = m_engine.getCamera();
    // A copy, whereas camera refers to the engine's own object; assigning the copy back at the end
    // undoes any camera change made while the picture was built.
    const Camera savedCamera = camera;
    const bool compass = captureAsk(m_hooks.compassShown, false);
    const bool autoSwap = captureAsk(m_hooks.autoBufferSwap, false);
    RenderOptions& options = m_engine.getRenderOptions();
    const bool progressive = options.hasFlag(RenderOptions::PROGRESSIVE_RENDERING);
    const bool initialised = captureAsk(m_hooks.initialised, false);

    // The compass, automatic buffer swaps and progressive rendering are off while the tiles are
    // built. Their earlier values were read above and must be read before this point, or the
    // restore would write back the switched-off state.
    captureCall(m_hooks.setCompassShown, false);
    flagsChanged();
    if (initialised && controller())
        controller()->requestRedraw();
    captureCall(m_hooks.setAutoBufferSwap, false);
    options.setFlag(RenderOptions::PROGRESSIVE_RENDERING, false);
    flagsChanged();

    shp::SHPShapefileRenderer* renderer = captureAsk(m_hooks.shapeRenderer, static_cast<shp::SHPShapefileRenderer*>(nullptr));
    try {
        OpenGLBufferImageGrabber grabber;
        std::shared_ptr<ScreenshotBuilder> builder = ScreenshotManager::getInstance().createBuilder(
            dialog.pictureWidth(), dialog.pictureHeight(), dialog.scaleY() / dialog.scaleX(), dialog.getFileName(),
            "JPG", dialog.getOptions(), 100);
        // Each tile draws a part of the frustum: the labels are kept inside
        // the whole picture and the logo stands once, in its corner.
        const auto tiles = [this, renderer](bool on) {
            m_buildingPicture = on;
            if (renderer) {
                renderer->setForceRender(on);
                renderer->setPictureTiles(on);
            }
        };
        tiles(true);
        // The tile state has to be reset on failure as well, otherwise later normal frames would
        // still be drawn as picture tiles. The exception is then passed on to the outer handler,
        // which logs and shows it.
        try {
            if (m_hooks.buildScreenshot)
                m_hooks.buildScreenshot(*builder, grabber);
        } catch (...) {
            tiles(false);
            throw;
        }
        tiles(false);
    } catch (const std::exception& error) {
        logging::error() << "high-resolution screenshot: " << error.what();
        QMessageBox::critical(&m_view, captureText("Error"), QString::fromLocal8Bit(error.what()), QMessageBox::Ok);
    }

    // Reached after success and after a reported error alike, so the view gets its camera and
    // options back in both cases.
    camera = savedCamera;
    options.setFlag(RenderOptions::PROGRESSIVE_RENDERING, progressive);
    flagsChanged();
    captureCall(m_hooks.setAutoBufferSwap, autoSwap);
    captureCall(m_hooks.setCompassShown, compass);
    flagsChanged();
    // The controller is fetched anew, as the one from before the picture may be gone.
    if (QtCamController* owner = controller()) {
        if (captureAsk(m_hooks.initialised, false))
            owner->requestRedraw();
        owner->requestRedraw();
    }
}

// Parks the camera in the idle mode, opens the camera dialog and arranges for the earlier mode to
// return when it closes. Without a controller nothing opens.
void ViewCapture::selectYaw()
{
    QtCamController* owner = controller();
    if (!owner)
        return;
    NOPControlMode& nop = processNopMode();
    // The mode to give the camera back to when the dialog closes: without
    // it the view would stay without navigation.
    std::string previous;
    // If the idle mode is already current, previous stays empty and this dialog restores nothing
    // when it closes. A temporary mode is not remembered either.
    if (owner->currentMode() != &nop) {
        if (ControlMode* current = owner->currentMode())
            if (!current->isTemporary())
                previous = current->name();
        owner->setMode(&nop, false, true);
    }
    const Datum datum = m_hooks.datum ? m_hooks.datum() : Datum::defaultDatum();
    auto position = std::make_unique<CameraPosition>(m_engine.getCamera(), datum);
    auto* dialog = new CameraManipulatorDialog(&m_view, owner, std::move(position));
    QObject::connect(dialog, &CameraManipulatorDialog::createScreenshotRequested, dialog, [this] { hiResScreenshot(); });
    // The mode is kept by name and looked up again on closing, so one removed in the meantime is
    // not used. The camera is handed back only if the idle mode is still current; a mode chosen
    // while the dialog was open stays.
    if (!previous.empty()) {
        QPointer<QtCamController> held(owner);
        QObject::connect(dialog, &QDialog::finished, owner, [held, previous] {
            if (held && held->currentMode() == &processNopMode() && held->findMode(previous))
                held->setModeByName(previous, false, true);
        });
    }
    // show() returns at once, which is why the mode is given back from the finished signal and not
    // after this line.
    dialog->show();
}

// ---- image links ----

bool ViewCapture::isImageLink(const QString& url)
{
    const QString lower = url.toLower();
    return lower.endsWith(QLatin1String(".jpg")) || lower.endsWith(QLatin1String(".png"));
}

QString ViewCapture::localFileOfLink(const QString& url)
{
    const QUrl parsed(url);
    if (parsed.isLocalFile())
        return parsed.toLocalFile();
    // A plain path: no scheme, or a drive letter read as one.
    if (parsed.scheme().isEmpty())
        return url;
    // In "C:/maps/a.png" the parser takes "c" as the scheme. A single letter followed by a slash
    // or backslash at index 2 is therefore treated as a drive path; the length test keeps that
    // index in range.
    if (parsed.scheme().size() == 1 && url.size() > 2 && (url[2] == QLatin1Char('/') || url[2] == QLatin1Char('\\')))
        return url;
    return QString();
}

void ViewCapture::handleURL(const QString& url, bool& handled)
{
    handled = false;
    if (!isImageLink(url))
        return;
    // Only local pictures open here; a picture on a server is left to the
    // caller's own handling of links.
    const QString path = localFileOfLink(url);
    if (path.isEmpty())
        return;
    // Set before loading, so a local picture that fails to load still counts as handled: the
    // viewer stays open and a warning is logged.
    handled = true;
    auto* viewer = new ImageViewerWidget(&m_view);
    // The viewer deletes itself when closed; until then the view owns it as its parent.
    viewer->setAttribute(Qt::WA_DeleteOnClose, true);
    viewer->show();
    if (!viewer->loadImage(path))
        logging::warning(logging::Important) << "the linked image " << path.toStdString() << " could not be shown";
}
