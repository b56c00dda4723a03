// Pictures of the view (the frame grab, the saved screenshot, the tiled
// high-resolution screenshot), linked pictures opened in a viewer, and full
// screen with its leave bar. GUI thread only.
// GLEW before the widget header, which brings Qt's GL headers.
#include <GL/glew.h>

#include "terrain/widget/OverviewMap.h"
#include "terrain/widget/TerrainEngineWidget.h"
#include "terrain/widget/ViewOverlays.h"

#include "config/INIFile.h"
#include "engine/gl/Camera.h"
#include "engine/gl/RenderOptions.h"
#include "foundation/Log.h"
#include "shapelib/SHPShapefileRenderer.h"
#include "shapelib/SHPWidget.h"
#include "terrain/widget/capture/HiResScreenshotDialog.h"
#include "terrain/widget/capture/ScreenshotManager.h"
#include "terrain/base/FileDialogHook.h"
#include "terrain/base/ImageViewerWidget.h"
#include "terrain/widget/MapDisplayWidget.h"
#include "terrain/base/QImageButton.h"
#include "terrain/widget/SettingsCallbacks.h"
#include "terrain/base/ShortcutRegistry.h"
#include "terrain/navigation/MouseModeManager.h"

#include <QDialog>
#include <QDir>
#include <QFileInfo>
#include <QFrame>
#include <QHBoxLayout>
#include <QImage>
#include <QImageWriter>
#include <QLayout>
#include <QMessageBox>
#include <QUrl>
#include <QVBoxLayout>

#include <exception>
#include <vector>

namespace {

// A framebuffer with colour and depth of the given size, bound while it
// lives; the binding before it comes back at the end.
class OffscreenTarget {
public:
    OffscreenTarget(int width, int height)
    {
        if (!(GLEW_VERSION_3_0 || GLEW_ARB_framebuffer_object))
            return;
        glGetIntegerv(GL_FRAMEBUFFER_BINDING, &m_previous);
        glGenFramebuffers(1, &m_framebuffer);
        glGenRenderbuffers(2, m_renderbuffers);
        glBindRenderbuffer(GL_RENDERBUFFER, m_renderbuffers[0]);
        glRenderbufferStorage(GL_RENDERBUFFER, GL_RGBA8, width, height);
        glBindRenderbuffer(GL_RENDERBUFFER, m_renderbuffers[1]);
        glRenderbufferStorage(GL_RENDERBUFFER, GL_DEPTH24_STENCIL8, width, height);
        glBindRenderbuffer(GL_RENDERBUFFER, 0);
        glBindFramebuffer(GL_FRAMEBUFFER, m_framebuffer);
        glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_RENDERBUFFER, m_renderbuffers[0]);
        glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_DEPTH_ATTACHMENT, GL_RENDERBUFFER, m_renderbuffers[1]);
        glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_STENCIL_ATTACHMENT, GL_RENDERBUFFER, m_renderbuffers[1]);
        m_complete = glCheckFramebufferStatus(GL_FRAMEBUFFER) == GL_FRAMEBUFFER_COMPLETE;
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
        glBindFramebuffer(GL_FRAMEBUFFER, GLuint(m_previous));
        glDeleteFramebuffers(1, &m_framebuffer);
        glDeleteRenderbuffers(2, m_renderbuffers);
        if (m_previous == 0) {
            glDrawBuffer(GL_BACK);
            glReadBuffer(GL_BACK);
        }
    }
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
    QImage image(width, height, QImage::Format_RGB32);
    if (image.isNull())
        return image;
    glPixelStorei(GL_PACK_ALIGNMENT, 4);
    glPixelStorei(GL_PACK_ROW_LENGTH, 0);
    std::vector<unsigned char> pixels(std::size_t(width) * std::size_t(height) * 4u);
    glReadPixels(0, 0, width, height, GL_BGRA, GL_UNSIGNED_BYTE, pixels.data());
    for (int y = 0; y < height; ++y) {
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
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glReadPixels(0, 0, width, height, GL_STENCIL_INDEX, GL_UNSIGNED_BYTE, stencil.data());
    glPixelStorei(GL_PACK_ALIGNMENT, 4);
    QImage result = picture.convertToFormat(QImage::Format_ARGB32);
    for (int y = 0; y < height; ++y) {
        const unsigned char* row = stencil.data() + std::size_t(height - 1 - y) * std::size_t(width);
        auto* out = reinterpret_cast<QRgb*>(result.scanLine(y));
        for (int x = 0; x < width; ++x)
            out[x] = qRgba(qRed(out[x]), qGreen(out[x]), qBlue(out[x]), row[x]);
    }
    return result;
}

} // namespace

// ---- the frame grab ----

QImage TerrainEngineWidget::grabFrame()
{
    return grabFrameInto(false);
}

QImage TerrainEngineWidget::grabFrameWithStencilAlpha()
{
    return grabFrameInto(true);
}

QImage TerrainEngineWidget::grabFrameInto(bool stencilAlpha)
{
    const bool devices = !m_camController || m_camController->isEnabled();
    const bool barShown = m_fullScreenBar && m_fullScreenBar->isVisible();
    const bool osdOn = osdVisible();

    if (devices && m_camController)
        m_camController->hide();
    if (m_overviewMap)
        m_overviewMap->hideForGrab();
    if (osdOn)
        setOSDVisible(false);
    if (barShown)
        m_fullScreenBar->hide();

    QImage image;
    const int w = width();
    const int h = height();
    if (w > 0 && h > 0 && isValid()) {
        makeCurrentForFrame();
        OffscreenTarget target(w, h);
        if (target.complete()) {
            m_grabbingFrame = true;
            paintGL();
            m_grabbingFrame = false;
            glFinish();
            image = readFramebuffer(w, h);
            if (stencilAlpha && !image.isNull())
                image = withStencilAlpha(image);
        } else {
            logging::error() << "TerrainEngineWidget::grabFrame: no off-screen framebuffer";
        }
    }

    if (m_overviewMap)
        m_overviewMap->restoreAfterGrab();
    if (devices && m_camController)
        m_camController->show();
    if (osdOn)
        setOSDVisible(true);
    if (barShown)
        m_fullScreenBar->show();
    return image;
}

void TerrainEngineWidget::saveScreenshot()
{
    const QImage image = grabFrame();
    const QString format = QStringLiteral("png");
    const QString proposed = fileDialogStartPath(QString()) + tr("/untitled.") + format;
    const QString filter = tr("%1 Files (*.%2);;All Files (*)").arg(format.toUpper(), format);
    const QString fileName = chooseFile(FileDialogKind::Save, this, tr("Save As"), filter, proposed);
    if (fileName.isEmpty())
        return;
    QImageWriter writer(fileName, format.toLatin1());
    if (image.isNull() || !writer.write(image)) {
        const QString reason = image.isNull() ? tr("The view could not be read.") : writer.errorString();
        logging::error() << "the screenshot " << fileName.toStdString() << " was not saved: " << reason.toStdString();
        QMessageBox::critical(this, tr("Error"),
            tr("The screenshot could not be saved as %1:\n%2").arg(QDir::toNativeSeparators(fileName), reason),
            QMessageBox::Ok);
    }
}

void TerrainEngineWidget::hiResScreenshot()
{
    HiResScreenshotDialog dialog(width(), height(), false, this);
    if (dialog.exec() != QDialog::Accepted)
        return;

    Camera& camera = TerrainEngine::getCamera();
    const Camera savedCamera = camera;
    const bool compass = compassShown();
    const bool autoSwap = autoBufferSwap();
    RenderOptions& options = getRenderOptions();
    const bool progressive = options.hasFlag(RenderOptions::PROGRESSIVE_RENDERING);

    m_overlays->setCompassShown(false);
    Q_EMIT flags_changed();
    if (m_initialised && m_camController)
        m_camController->requestRedraw();
    setAutoBufferSwap(false);
    options.setFlag(RenderOptions::PROGRESSIVE_RENDERING, false);
    Q_EMIT flags_changed();

    try {
        OpenGLBufferImageGrabber grabber;
        std::shared_ptr<ScreenshotBuilder> builder = ScreenshotManager::getInstance().createBuilder(
            dialog.pictureWidth(), dialog.pictureHeight(), dialog.scaleY() / dialog.scaleX(), dialog.getFileName(),
            "JPG", dialog.getOptions(), 100);
        if (m_shapeRenderer)
            m_shapeRenderer->setForceRender(true);
        try {
            builder->build(*this, camera, grabber);
        } catch (...) {
            if (m_shapeRenderer)
                m_shapeRenderer->setForceRender(false);
            throw;
        }
        if (m_shapeRenderer)
            m_shapeRenderer->setForceRender(false);
    } catch (const std::exception& error) {
        logging::error() << "high-resolution screenshot: " << error.what();
        QMessageBox::critical(this, tr("Error"), QString::fromLocal8Bit(error.what()), QMessageBox::Ok);
    }

    camera = savedCamera;
    options.setFlag(RenderOptions::PROGRESSIVE_RENDERING, progressive);
    Q_EMIT flags_changed();
    setAutoBufferSwap(autoSwap);
    m_overlays->setCompassShown(compass);
    Q_EMIT flags_changed();
    if (m_initialised && m_camController)
        m_camController->requestRedraw();
    if (m_camController)
        m_camController->requestRedraw();
}

// ---- image links ----

bool TerrainEngineWidget::isImageLink(const QString& url)
{
    const QString lower = url.toLower();
    return lower.endsWith(QLatin1String(".jpg")) || lower.endsWith(QLatin1String(".png"));
}

QString TerrainEngineWidget::localFileOfLink(const QString& url)
{
    const QUrl parsed(url);
    if (parsed.isLocalFile())
        return parsed.toLocalFile();
    // A plain path: no scheme, or a drive letter read as one.
    if (parsed.scheme().isEmpty())
        return url;
    if (parsed.scheme().size() == 1 && url.size() > 2 && (url[2] == QLatin1Char('/') || url[2] == QLatin1Char('\\')))
        return url;
    return QString();
}

void TerrainEngineWidget::handleURL(QString& url, bool& handled)
{
    handled = false;
    if (!isImageLink(url))
        return;
    // Only local pictures open here; a picture on a server is left to the
    // caller's own handling of links.
    const QString path = localFileOfLink(url);
    if (path.isEmpty())
        return;
    handled = true;
    auto* viewer = new ImageViewerWidget(this);
    viewer->setAttribute(Qt::WA_DeleteOnClose, true);
    viewer->show();
    if (!viewer->loadImage(path))
        logging::warning(1) << "the linked image " << path.toStdString() << " could not be shown";
}

// ---- full screen ----

void TerrainEngineWidget::createFullScreenBar()
{
    m_fullScreenBar = new QFrame(nullptr, Qt::Dialog | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint);
    m_fullScreenBar->setObjectName(QStringLiteral("FullScreenBar"));
    m_fullScreenBar->hide();
    auto* layout = new QHBoxLayout(m_fullScreenBar);
    layout->setContentsMargins(1, 1, 1, 1);
    m_fullScreenBar->setFrameStyle(QFrame::StyledPanel | QFrame::Raised);

    m_leaveFullScreenButton = new QImageButton(m_fullScreenBar);
    m_leaveFullScreenButton->setObjectName(QStringLiteral("LeaveFullScreenButton"));
    m_leaveFullScreenButton->setText(QStringLiteral("X"));
    // Without configured pictures the button shows its text.
    m_leaveFullScreenButton->loadImagesFromIni(std::string("ICON_FULLSCREEN_EXIT"));
    QPalette palette = m_leaveFullScreenButton->palette();
    palette.setColor(QPalette::All, QPalette::Window, QColor(0, 0, 0, 0));
    m_leaveFullScreenButton->setPalette(palette);
    m_leaveFullScreenButton->setAutoFillBackground(true);
    m_leaveFullScreenButton->hide();
    connect(m_leaveFullScreenButton, &QPushButton::clicked, this, &TerrainEngineWidget::leave_fullscreen);

    m_fullScreenSeparator = new QFrame(m_fullScreenBar);
    m_fullScreenSeparator->setFrameStyle(QFrame::VLine | QFrame::Sunken);
    m_fullScreenSeparator->hide();
    layout->addWidget(m_fullScreenSeparator);
    layout->addWidget(m_leaveFullScreenButton);
}

void TerrainEngineWidget::placeFullScreenBar()
{
    if (!m_fullScreenBar)
        return;
    m_fullScreenBar->layout()->activate();
    m_fullScreenBar->resize(m_fullScreenBar->sizeHint());
    const QPoint corner(width() - m_fullScreenBar->width(), height() - m_fullScreenBar->height());
    m_fullScreenBar->move(mapToGlobal(corner));
}

void TerrainEngineWidget::setFullScreenContainers(QWidget* container, QFrame* frame)
{
    m_fullScreenContainer = container;
    m_fullScreenFrame = frame;
    if (frame) {
        m_containerFrameStyle = frame->frameStyle();
        m_containerLineWidth = frame->lineWidth();
    }
    if (container && container->layout())
        m_containerMargins = container->layout()->contentsMargins();
}

void TerrainEngineWidget::setFullScreen(bool on)
{
    const bool wasFullScreen = m_fullScreen;
    m_fullScreen = on;
    QWidget* top = window();
    if (on && wasFullScreen) {
        // Entered again: what leaving gives back stays as it was on the
        // first entry, and a panel in the bar stays there.
        placeFullScreenBar();
    } else if (on) {
        QWidget* panel = m_shapeWidget ? m_shapeWidget->shapePanel() : nullptr;
        const bool panelShown = panel && panel->isVisible();
        // What leaving gives back, taken before the window changes: the
        // window's new state can hide and show the view, which switches the
        // controller's devices off.
        m_fullScreenSaved.compassShown = compassShown();
        m_fullScreenSaved.overviewVisible = isMapVisible();
        m_fullScreenSaved.cameraInputEnabled = !m_camController || m_camController->isEnabled();
        m_fullScreenSaved.measureVisible = m_measureWidget && m_measureWidget->isVisible();
        m_fullScreenSaved.stereoOn = getRenderOptions().hasFlag(RenderOptions::STEREO_RENDERING);
        if (m_explorerPanelWidget)
            m_explorerPanelWidget->hide();
        if (m_fullScreenFrame) {
            m_fullScreenFrame->setFrameStyle(QFrame::NoFrame);
            m_fullScreenFrame->setLineWidth(0);
            if (m_fullScreenContainer && m_fullScreenContainer->layout())
                m_fullScreenContainer->layout()->setContentsMargins(0, 0, 0, 0);
        }
        if (top != this)
            top->setWindowState(top->windowState() | Qt::WindowFullScreen);
        if (top != this)
            top->installEventFilter(this);
        if (panelShown) {
            // The shape panel goes along into the bar, in front of the
            // leave button.
            m_shapePanelParent = panel->parentWidget();
            if (m_shapePanelParent && m_shapePanelParent->layout())
                m_shapePanelParent->layout()->removeWidget(panel);
            panel->setParent(m_fullScreenBar);
            static_cast<QBoxLayout*>(m_fullScreenBar->layout())->insertWidget(0, panel);
            panel->show();
            m_fullScreenShapePanel = panel;
            m_fullScreenSeparator->show();
        } else {
            m_fullScreenShapePanel = nullptr;
            m_shapePanelParent = nullptr;
            m_fullScreenSeparator->hide();
        }
        m_leaveFullScreenButton->show();
        placeFullScreenBar();
        m_fullScreenBar->show();

    } else {
        returnShapePanel();
        if (top != this) {
            top->removeEventFilter(this);
            top->setWindowState(top->windowState() & ~Qt::WindowFullScreen);
        }
        if (m_fullScreenFrame) {
            m_fullScreenFrame->setFrameStyle(m_containerFrameStyle);
            m_fullScreenFrame->setLineWidth(m_containerLineWidth);
        }
        if (m_fullScreenContainer && m_fullScreenContainer->layout())
            m_fullScreenContainer->layout()->setContentsMargins(m_containerMargins);
        m_fullScreenBar->hide();
        m_leaveFullScreenButton->hide();
        if (m_explorerPanelWidget)
            m_explorerPanelWidget->show();

        setMapVisible(m_fullScreenSaved.overviewVisible);
        if (m_measureWidget)
            m_measureWidget->setVisible(m_fullScreenSaved.measureVisible);
        Q_EMIT flags_changed();
        if (m_camController) {
            if (m_fullScreenSaved.cameraInputEnabled)
                m_camController->show();
            else
                m_camController->hide();
        }
        Q_EMIT flags_changed();
        m_overlays->setCompassShown(m_fullScreenSaved.compassShown);
        Q_EMIT flags_changed();
        if (m_initialised && m_camController)
            m_camController->requestRedraw();

        // Stereo switched on in full screen ends with it; stereo that was on
        // before stays.
        if (getRenderOptions().hasFlag(RenderOptions::STEREO_RENDERING) && !m_fullScreenSaved.stereoOn)
            setStereo(false);
    }
    Q_EMIT flags_changed();
    if (const auto& changed = SettingsCallbacks::instance().fullscreenChanged)
        changed(on);
}

bool TerrainEngineWidget::eventFilter(QObject* watched, QEvent* event)
{
    if (m_fullScreen && watched == window()
        && (event->type() == QEvent::Move || event->type() == QEvent::Resize
            || event->type() == QEvent::WindowStateChange))
        placeFullScreenBar();
    return EngineView::eventFilter(watched, event);
}

void TerrainEngineWidget::leave_fullscreen()
{
    setFullScreen(false);
}

void TerrainEngineWidget::processMenuFunctions(int function)
{
    if (function == gui::MF_FULLSCREEN && m_fullScreen)
        setFullScreen(false);
}

void TerrainEngineWidget::returnShapePanel()
{
    QWidget* panel = m_fullScreenShapePanel;
    m_fullScreenShapePanel = nullptr;
    if (!panel || !m_fullScreenBar)
        return;
    m_fullScreenBar->layout()->removeWidget(panel);
    m_fullScreenSeparator->hide();
    QWidget* parent = m_shapePanelParent;
    m_shapePanelParent = nullptr;
    if (!parent) {
        // Its window is gone: the panel stays hidden in the bar.
        panel->hide();
        return;
    }
    panel->setParent(parent);
    // Back above the last entry of a column (where it was taken from),
    // else at the end.
    if (auto* column = qobject_cast<QVBoxLayout*>(parent->layout()))
        column->insertWidget(column->count() - 1, panel);
    else if (parent->layout())
        parent->layout()->addWidget(panel);
    panel->show();
}

void TerrainEngineWidget::heightProfileAutoHidden(bool visible)
{
    if (QWidget* panel = m_fullScreenShapePanel) {
        auto* layout = static_cast<QBoxLayout*>(m_fullScreenBar->layout());
        if (visible) {
            if (layout->indexOf(panel) < 0)
                layout->insertWidget(0, panel);
            panel->show();
            m_fullScreenSeparator->show();
        } else {
            panel->hide();
            m_fullScreenSeparator->hide();
            layout->removeWidget(panel);
        }
    }
    placeFullScreenBar();
}

MouseMode* TerrainEngineWidget::addMouseMode(
    int priority, Qt::KeyboardModifiers modifierMask, bool matchesNoModifiers, const QCursor& cursor)
{
    return m_mouseModes ? m_mouseModes->addMode(priority, modifierMask, matchesNoModifiers, cursor) : nullptr;
}
