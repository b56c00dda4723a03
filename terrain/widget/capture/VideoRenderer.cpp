/*
 * Renders a flight frame by frame into picture files and, for the video formats, hands them to the
 * encoder. startRendering checks the settings, prepares the view and asks for a redraw; from then
 * on frameFinished, driven by the view's signal, queues renderFrame, which saves the frame, sets
 * the flight clock one step on and asks for the next redraw. stopRendering puts the view back and
 * starts the encoder for a video that was not abandoned. m_active, m_busy and m_framePending keep
 * these steps from overlapping, and m_encoding holds off a new rendering while a video is being
 * made.
 */
#include "terrain/widget/capture/VideoRenderer.h"

#include "engine/gl/Camera.h"
#include "engine/gl/RenderOptions.h"
#include "foundation/Environment.h"
#include "foundation/Log.h"
#include "shapelib/SHPShapefileRenderer.h"
#include "terrain/base/DialogHooks.h"
#include "terrain/navigation/FlightClock.h"
#include "terrain/widget/TerrainEngineWidget.h"
#include "terrain/widget/WidgetKeys.h"
#include "terrain/widget/capture/ScreenshotManager.h"
#include "terrain/widget/capture/VideoEncoder.h"
#include "engine/render/TerrainEngine.h"
#include "terrain/widget/FullScreen.h"
#include "terrain/widget/capture/ViewCapture.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QGLFormat>
#include <QMessageBox>
#include <QSaveFile>
#include <QTimer>

#include <exception>

namespace {

QString rendererText(const char* text)
{
    return QCoreApplication::translate("VideoRenderer", text);
}

// The frame pictures a rendering writes, by their names.
const QStringList& frameNameFilters()
{
    static const QStringList filters { QStringLiteral("image_*.jpg"), QStringLiteral("image_*.png"),
        QStringLiteral("leftImage_*.jpg"), QStringLiteral("leftImage_*.png"), QStringLiteral("rightImage_*.jpg"),
        QStringLiteral("rightImage_*.png") };
    return filters;
}

} // namespace

VideoRenderer& VideoRenderer::instance()
{
    static VideoRenderer* renderer = new VideoRenderer;
    return *renderer;
}

std::string VideoRenderer::videoFrameFolder()
{
    return QDir(QString::fromStdString(getHomeDataDirectory()))
        .filePath(QStringLiteral("flightrendering"))
        .toStdString();
}

void VideoRenderer::setEngineWidget(EngineView* view)
{
    TerrainEngineWidget* widget = engineWidgetOf(view);
    // Stopped while m_widget still points to the old view, since stopRendering gives that view its
    // geometry and options back. Setting the same view again does not disturb a rendering.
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
    m_width = width;
    m_height = height;
}

void VideoRenderer::setFrameRate(int framesPerSecond)
{
    m_frameRate = framesPerSecond;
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

// The end frame itself is not rendered: 50 to 100 saves the frames 50 to 99, because renderFrame
// compares after counting up. stopRendering sets the current frame to 0, so the range has to be
// set again before the next rendering.
void VideoRenderer::setRange(int startFrame, int endFrame)
{
    if (endFrame < startFrame)
        logging::error() << "The number of the start frame must not be greater than the number of the last frame.";
    m_currentFrame = startFrame;
    m_endFrame = endFrame;
}

std::string VideoRenderer::frameFileName(int frame, const char* stem) const
{
    // Frame 100 with the offset -100 becomes "image_00000.jpg", or "image_st_000.png" in the
    // stencil mode, where the stem is not used. The numbers are padded, not cut: 1234 gives
    // "image_st_1234.png". The patterns in startEncoder have to keep the same stems and widths.
    QString name;
    if (m_stencilAlphaReference >= 0.0f)
        name = QStringLiteral("image_st_%1.png").arg(frame + m_numberOffset, 3, 10, QLatin1Char('0'));
    else
        name = QStringLiteral("%1%2.%3")
                   .arg(QLatin1String(stem))
                   .arg(frame + m_numberOffset, 5, 10, QLatin1Char('0'))
                   .arg(m_format == PngFrames ? QStringLiteral("png") : QStringLiteral("jpg"));
    return QDir(QString::fromStdString(m_frameFolder)).absoluteFilePath(name).toStdString();
}

bool VideoRenderer::stereoFrames() const
{
    if (!m_widget)
        return false;
    // Needs both a stereo context and the option switched on. startRendering asks once and keeps
    // the answer, so the file names do not change in the middle of a rendering.
    return m_widget->format().stereo() && m_widget->engine().getRenderOptions().hasFlag(RenderOptions::STEREO_RENDERING);
}

bool VideoRenderer::refuse(const QString& reason)
{
    m_lastError = reason;
    logging::error() << "VideoRenderer: " << reason.toStdString();
    return false;
}

// The checks come before the first change to the view, so a refusal leaves it as it was. The frame
// folder may by then have been made and, for a video, old frames in it deleted.
bool VideoRenderer::startRendering()
{
    if (m_active)
        return refuse(rendererText("Es wird bereits ein Video gerendert."));
    if (m_encoding)
        return refuse(rendererText("Das letzte Video wird noch kodiert."));
    m_lastError.clear();
    if (!m_widget)
        return refuse(rendererText("Es gibt keine Ansicht, die gerendert werden kann."));
    if (m_width < 1 || m_height < 1)
        return refuse(rendererText("Die Videogröße %1 x %2 ist ungültig: Breite und Höhe müssen mindestens 1 sein.")
                          .arg(m_width)
                          .arg(m_height));
    if (m_frameRate < 1)
        return refuse(
            rendererText("Die Bildrate %1 ist ungültig: es muss mindestens ein Bild pro Sekunde sein.").arg(m_frameRate));
    const bool video = m_format == AviVideo || m_format == MpegVideo;
    const QString folder = QString::fromStdString(m_frameFolder);
    if (folder.isEmpty())
        return refuse(rendererText("Es ist kein Ordner für die Bilder gewählt."));
    if (video && m_videoFile.empty())
        return refuse(rendererText("Es ist keine Videodatei gewählt."));
    if (m_format == MpegVideo && !VideoEncoder::acceptsFrameRate(VideoEncoder::Mpeg, m_frameRate))
        return refuse(rendererText("MPEG-Videos können nur mit 24, 25, 30, 50 oder 60 Bildern pro Sekunde "
                                   "geschrieben werden, nicht mit %1.")
                          .arg(m_frameRate));
    if (!QDir().mkpath(folder))
        return refuse(rendererText("Der Ordner \"%1\" kann nicht angelegt werden.").arg(folder));
    if (video) {
        // The encoder takes every frame of the folder's pattern: earlier
        // renderings' frames go first.
        QDir frames(folder);
        // Leftovers would run on from the new frames: after 50 new ones numbered from 0, an old
        // image_00050.jpg would be encoded as the 51st.
        for (const QString& name : frames.entryList(frameNameFilters(), QDir::Files | QDir::Hidden))
            if (!frames.remove(name))
                return refuse(rendererText("Das alte Bild \"%1\" kann nicht gelöscht werden.").arg(frames.filePath(name)));
    }

    TerrainEngineWidget& widget = *m_widget;
    // A start at frame 100 with zero numbering gives the offset -100 and the first number 0;
    // without it they are 0 and 100. m_firstNumber is kept because stopRendering clears
    // m_currentFrame before the encoder is started.
    m_numberOffset = m_zeroNumbering ? -m_currentFrame : 0;
    m_firstNumber = m_currentFrame + m_numberOffset;
    m_framesSaved = 0;
    m_busy = false;
    m_framePending = false;
    m_stereo = stereoFrames();
    m_savedGeometry = widget.geometry();
    m_hidExplorerPanel = false;
    if (m_fullScreen) {
        if (QWidget* panel = widget.fullScreenPart().explorerPanel()) {
            m_hidExplorerPanel = panel->isVisible();
            panel->hide();
        }
    } else {
        // Wider videos are made in tiles by the builder.
        const int width = m_width < 2048 ? m_width : 2048;
        // The view is asked to take the picture's proportions: 4096 x 2304 gives the ratio 0.5625
        // and a view of 2048 x 1152, so four tiles make a frame. A very flat picture can come out
        // at height 0 and gets 1.
        const float ratio = float(m_height) / float(m_width);
        const int height = int(float(width) * ratio);
        widget.setGeometry(QRect(m_savedGeometry.topLeft(), QSize(width, height > 0 ? height : 1)));
    }
    RenderOptions& options = widget.engine().getRenderOptions();
    m_savedProgressive = options.hasFlag(RenderOptions::PROGRESSIVE_RENDERING);
    options.setFlag(RenderOptions::PROGRESSIVE_RENDERING, false);
    m_savedPixelError = options.pixelError;
    try {
        options.pixelError = float(keys::videoRenderingQuality.get());
    } catch (const std::exception& error) {
        logging::error() << "VideoRenderer: " << error.what() << "; the pixel error stays";
    }
    if (shp::SHPShapefileRenderer* shapes = widget.shapeRenderer())
        shapes->setUpdatePassLabels(true);
    m_active = true;
    ++m_startCount;
    // Frame 50 at 25 frames per second starts the clock at 2 seconds. The flight time follows from
    // the frame numbers, however long a frame takes to draw.
    m_time = float(m_currentFrame) / float(m_frameRate);
    FlightClock::instance().lockAt(m_time);
    widget.frameFinished.connect(this, &VideoRenderer::frameFinished);
    if (m_stencilAlphaReference >= 0.0f)
        if (shp::SHPShapefileRenderer* shapes = widget.shapeRenderer())
            shapes->setLabelAlphaTest(true, m_stencilAlphaReference);
    // The first frame's picture follows the next frame the view draws.
    if (QtCamController* controller = widget.camController())
        controller->requestRedraw();
    else
        widget.update();
    return true;
}

void VideoRenderer::stopRendering()
{
    if (!m_active)
        return;
    // Cleared first: a frame signal or a second call that comes while the view is being put back
    // then returns at once.
    m_active = false;
    m_framePending = false;
    m_currentFrame = 0;
    m_time = 0.0f;
    FlightClock::instance().unlock();
    if (m_widget) {
        TerrainEngineWidget& widget = *m_widget;
        if (m_fullScreen) {
            if (m_hidExplorerPanel)
                if (QWidget* panel = widget.fullScreenPart().explorerPanel())
                    panel->show();
        } else if (!m_savedGeometry.isNull()) {
            widget.setGeometry(m_savedGeometry);
        }
        widget.frameFinished.disconnect(this, &VideoRenderer::frameFinished);
        RenderOptions& options = widget.engine().getRenderOptions();
        options.pixelError = m_savedPixelError;
        options.setFlag(RenderOptions::PROGRESSIVE_RENDERING, m_savedProgressive);
        if (shp::SHPShapefileRenderer* shapes = widget.shapeRenderer()) {
            shapes->setUpdatePassLabels(false);
            if (m_stencilAlphaReference >= 0.0f)
                shapes->setLabelAlphaTest(false, -1.0f);
        }
        widget.getCamera()->setSubFrustum(0.0, 1.0, 1.0, 0.0);
        widget.update();
    }
    m_savedGeometry = QRect();
    m_hidExplorerPanel = false;
    // The flag counts for this stop alone and is cleared before the encoder can start, so the next
    // rendering begins without it.
    const bool abandoned = m_abandoned;
    m_abandoned = false;
    if ((m_format == AviVideo || m_format == MpegVideo) && !abandoned)
        startEncoder();
}

void VideoRenderer::startEncoder()
{
    // encodingFinished is sent here too, so a listener gets an end even when no encoder ran.
    if (m_framesSaved == 0) {
        reportProblem(rendererText("Es wurde kein Bild gerendert; das Video \"%1\" wird nicht geschrieben.")
                          .arg(QString::fromStdString(m_videoFile)));
        encodingFinished.emit(false, m_lastError);
        return;
    }
    VideoEncoder::Job job;
    try {
        job.program = QString::fromStdString(keys::videoRenderingBinary.get());
    } catch (const std::exception& error) {
        // An empty program is left to VideoEncoder::run, which answers it with its own message.
        job.program.clear();
    }
    job.folder = QString::fromStdString(m_frameFolder);
    // Made absolute because the encoder works inside the frame folder and would take a relative
    // name from there.
    job.videoFile = QFileInfo(QString::fromStdString(m_videoFile)).absoluteFilePath();
    // The encoder takes one picture per frame: in stereo the left eye's.
    QString pattern;
    // arg fills the lowest-numbered marker, which is %1, so "%05d" stays in place for the encoder;
    // a second arg call would replace part of it.
    if (m_stencilAlphaReference >= 0.0f)
        pattern = QStringLiteral("image_st_%03d.png");
    else
        pattern = QStringLiteral("%1%05d.jpg").arg(m_stereo ? QStringLiteral("leftImage_") : QStringLiteral("image_"));
    job.arguments = VideoEncoder::arguments(m_format == AviVideo ? VideoEncoder::Avi : VideoEncoder::Mpeg,
        m_frameRate, pattern, m_firstNumber, job.videoFile);
    logging::message(logging::Important) << "VideoRenderer: encoding " << m_framesSaved << " frames of "
                                         << m_frameFolder << " into " << job.videoFile.toStdString();
    // Set before the start and cleared in the callback: until then startRendering refuses, so the
    // frames being read are not deleted by a new rendering.
    m_encoding = true;
    VideoEncoder::start(job, QCoreApplication::instance(), [this](const VideoEncoder::Result& result) {
        m_encoding = false;
        if (result.ok) {
            m_lastError.clear();
            logging::message(logging::Important) << "VideoRenderer: the video " << m_videoFile << " is written";
        } else {
            reportProblem(rendererText("Das Video \"%1\" wurde nicht geschrieben.\n%2\nDie Bilder bleiben in \"%3\".")
                              .arg(QString::fromStdString(m_videoFile), result.message,
                                  QString::fromStdString(m_frameFolder)));
        }
        encodingFinished.emit(result.ok, m_lastError);
    });
}

void VideoRenderer::reportProblem(const QString& text)
{
    m_lastError = text;
    logging::error() << "VideoRenderer: " << text.toStdString();
    // Shown once the current step is over: a problem can come up inside a
    // frame step or while the view goes away.
    QPointer<TerrainEngineWidget> parent = m_widget;
    // The view is held by a guarded pointer: if it has gone by the time the timer fires, the box
    // opens without a parent.
    QTimer::singleShot(0, QCoreApplication::instance(), [parent, text] {
        QMessageBox box(QMessageBox::Warning, rendererText("Video rendern"), text, QMessageBox::Ok, parent.data());
        runDialog(box);
    });
}

void VideoRenderer::frameFinished()
{
    // The builder's own frames end with the same signal.
    if (m_busy || m_framePending || !m_active || !m_widget)
        return;
    m_framePending = true;
    // The zero timer lets the draw that sent the signal end before saving starts, and the view as
    // its context drops the call if the view is destroyed first. Several signals before it fires
    // lead to one renderFrame.
    QTimer::singleShot(0, m_widget.data(), [this] { renderFrame(); });
}

bool VideoRenderer::saveFrame(TerrainEngineWidget& widget, int frame)
{
    if (m_stencilAlphaReference >= 0.0f) {
        // The frame just drawn, at the view's size, its alpha from the
        // vector layer's stencil.
        const QImage picture = widget.capture().grabFrameWithStencilAlpha();
        const QString file = QString::fromStdString(frameFileName(frame));
        QSaveFile out(file);
        if (picture.isNull() || !out.open(QIODevice::WriteOnly) || !picture.save(&out, "PNG", 100) || !out.commit()) {
            m_lastError = rendererText("Das Bild \"%1\" kann nicht geschrieben werden: %2")
                              .arg(file, picture.isNull() ? rendererText("die Ansicht lieferte kein Bild")
                                                          : out.errorString());
            return false;
        }
        return true;
    }
    Camera& camera = widget.engine().getCamera();
    struct Eye {
        const char* stem;
        unsigned buffer;
    };
    const Eye mono[] = { { "image_", OpenGLBufferImageGrabber::Front } };
    const Eye stereo[] = { { "leftImage_", OpenGLBufferImageGrabber::FrontLeft },
        { "rightImage_", OpenGLBufferImageGrabber::FrontRight } };
    const Eye* eyes = m_stereo ? stereo : mono;
    const int count = m_stereo ? 2 : 1;
    for (int i = 0; i < count; ++i) {
        // build leaves the last tile's viewport and sub-frustum in the camera. The copy is put
        // back after success and failure alike, so the right eye starts from the same camera as
        // the left.
        const Camera saved = camera;
        try {
            OpenGLBufferImageGrabber grabber(eyes[i].buffer);
            auto builder = ScreenshotManager::getInstance().createBuilder(m_width, m_height, 1.0,
                frameFileName(frame, eyes[i].stem), m_format == PngFrames ? "PNG" : "JPG",
                ScreenshotBuilder::OneImage, m_quality);
            builder->build(widget, camera, grabber);
        } catch (const std::exception& error) {
            camera = saved;
            m_lastError = QString::fromLocal8Bit(error.what());
            return false;
        }
        camera = saved;
    }
    return true;
}

void VideoRenderer::renderFrame()
{
    // Cleared before the checks so that later frames can queue again. The state is asked anew
    // because the rendering may have stopped between the signal and the timer.
    m_framePending = false;
    if (!m_active || !m_widget || m_busy)
        return;
    m_busy = true;
    TerrainEngineWidget& widget = *m_widget;
    const int frame = m_currentFrame;
    if (!saveFrame(widget, frame)) {
        // A video with a hole is no video: the rendering stops here.
        m_busy = false;
        const QString why = m_lastError;
        const bool video = m_format == AviVideo || m_format == MpegVideo;
        const int saved = m_framesSaved;
        // Has to be set before stopRendering, which would otherwise start the encoder for the
        // video formats. The message uses the local frame, as m_currentFrame is 0 after the stop.
        m_abandoned = true;
        stopRendering();
        reportProblem(rendererText("Das Rendern wurde bei Bild %1 abgebrochen.\n%2").arg(frame).arg(why)
            + (video ? rendererText("\nDas Video wird nicht geschrieben; %1 Bilder bleiben in \"%2\".")
                           .arg(saved)
                           .arg(QString::fromStdString(m_frameFolder))
                     : QString()));
        return;
    }
    ++m_framesSaved;
    frameRendered.emit(unsigned(frame), m_time);
    m_time += 1.0f / float(m_frameRate);
    // The clock moves before the redraw is asked for, so the next frame is drawn for the new time.
    // m_busy has to be false by then too, or that frame's signal would be ignored.
    FlightClock::instance().lockAt(m_time);
    ++m_currentFrame;
    m_busy = false;
    if (m_currentFrame == m_endFrame)
        stopRendering();
    else if (QtCamController* controller = widget.camController())
        controller->requestRedraw();
}
