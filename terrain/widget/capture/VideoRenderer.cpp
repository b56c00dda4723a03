#include "terrain/widget/capture/VideoRenderer.h"

#include "engine/gl/Camera.h"
#include "engine/gl/RenderOptions.h"
#include "foundation/Log.h"
#include "terrain/widget/capture/ScreenshotManager.h"
#include "terrain/navigation/FlightClock.h"
#include "terrain/widget/TerrainEngineWidget.h"

#include <QDir>
#include <QTimer>

#include <exception>

VideoRenderer& VideoRenderer::instance()
{
    static VideoRenderer* renderer = new VideoRenderer;
    return *renderer;
}

void VideoRenderer::setEngineWidget(TerrainEngineWidget* widget)
{
    if (m_active && widget != m_widget)
        stopRendering();
    m_widget = widget;
}

TerrainEngineWidget* VideoRenderer::engineWidget() const
{
    return m_widget.data();
}

void VideoRenderer::setSize(int width, int height)
{
    // A picture needs at least one pixel each way.
    m_width = width > 0 ? width : 1;
    m_height = height > 0 ? height : 1;
}

void VideoRenderer::setFrameRate(int framesPerSecond)
{
    m_frameRate = framesPerSecond > 0 ? framesPerSecond : 1;
}

void VideoRenderer::setFormat(int format)
{
    if (format < JpegFrames || format > MpegVideo) {
        logging::error() << "VideoRenderer: format " << format << " does not exist; " << m_format << " stays";
        return;
    }
    m_format = format;
}

void VideoRenderer::setQuality(int quality)
{
    m_quality = quality < 0 ? 0 : quality > 100 ? 100 : quality;
}

void VideoRenderer::setRange(int startFrame, int endFrame)
{
    if (endFrame < startFrame)
        logging::error() << "The number of the start frame must not be greater than the number of the last frame.";
    m_currentFrame = startFrame;
    m_endFrame = endFrame;
}

std::string VideoRenderer::frameFileName(int frame) const
{
    const QString extension = m_format == PngFrames ? QStringLiteral("png") : QStringLiteral("jpg");
    const QString name
        = QStringLiteral("image_%1.%2").arg(frame + m_numberOffset, 5, 10, QLatin1Char('0')).arg(extension);
    return QDir(QString::fromStdString(m_frameFolder)).absoluteFilePath(name).toStdString();
}

void VideoRenderer::startRendering()
{
    if (m_active || !m_widget)
        return;
    m_numberOffset = m_zeroNumbering ? -m_currentFrame : 0;
    if (!m_frameFolder.empty() && !QDir().mkpath(QString::fromStdString(m_frameFolder)))
        logging::error() << "VideoRenderer: the frame folder " << m_frameFolder << " cannot be made";
    m_busy = false;
    m_framePending = false;
    RenderOptions& options = m_widget->getRenderOptions();
    m_savedProgressive = options.hasFlag(RenderOptions::PROGRESSIVE_RENDERING);
    options.setFlag(RenderOptions::PROGRESSIVE_RENDERING, false);
    m_active = true;
    ++m_startCount;
    m_time = float(m_currentFrame) / float(m_frameRate);
    FlightClock::instance().lockAt(m_time);
    m_widget->frameFinished.connect(this, &VideoRenderer::frameFinished);
}

void VideoRenderer::stopRendering()
{
    if (!m_active)
        return;
    m_active = false;
    m_framePending = false;
    m_currentFrame = 0;
    m_time = 0.0f;
    FlightClock::instance().unlock();
    if (m_widget) {
        m_widget->frameFinished.disconnect(this, &VideoRenderer::frameFinished);
        m_widget->getRenderOptions().setFlag(RenderOptions::PROGRESSIVE_RENDERING, m_savedProgressive);
        m_widget->getCamera()->setSubFrustum(0.0, 1.0, 1.0, 0.0);
    }
    if (m_format == AviVideo || m_format == MpegVideo)
        logging::warning(1) << "VideoRenderer: the frames in " << m_frameFolder
                            << " are not encoded into a video (no encoder is set up)";
}

void VideoRenderer::frameFinished()
{
    // The builder's own frames end with the same signal.
    if (m_busy || m_framePending || !m_active || !m_widget)
        return;
    m_framePending = true;
    QTimer::singleShot(0, m_widget.data(), [this] { renderFrame(); });
}

void VideoRenderer::renderFrame()
{
    m_framePending = false;
    if (!m_active || !m_widget || m_busy)
        return;
    m_busy = true;
    TerrainEngineWidget& widget = *m_widget;
    Camera& camera = widget.TerrainEngine::getCamera();
    const Camera saved = camera;
    const int frame = m_currentFrame;
    const std::string file = frameFileName(frame);
    try {
        OpenGLBufferImageGrabber grabber;
        auto builder = ScreenshotManager::getInstance().createBuilder(m_width, m_height, 1.0, file,
            m_format == PngFrames ? "PNG" : "JPG", ScreenshotBuilder::OneImage, m_quality);
        builder->build(widget, camera, grabber);
    } catch (const std::exception& error) {
        logging::error() << "VideoRenderer: frame " << frame << " was not saved: " << error.what();
    }
    camera = saved;
    frameRendered.emit(unsigned(frame), m_time);
    m_time += 1.0f / float(m_frameRate);
    FlightClock::instance().lockAt(m_time);
    ++m_currentFrame;
    m_busy = false;
    if (m_currentFrame == m_endFrame)
        stopRendering();
    else if (QtCamController* controller = widget.camController())
        controller->requestRedraw();
}
