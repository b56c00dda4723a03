#pragma once
// Turns a camera flight into numbered frame pictures at a fixed frame rate
// and, for the video formats, into a video. The flight runs as usual while
// the renderer holds the flight clock at the time of the frame being made:
// after every frame the engine widget draws, the view is drawn once more at
// the video size through a one-picture screenshot builder, saved as the
// frame's picture, and the clock moves on by one frame interval. Rendering
// ends at the end frame or with stopRendering (the end of the flight).
//
//   VideoRenderer& renderer = VideoRenderer::instance();
//   renderer.setEngineWidget(&widget);
//   renderer.setFrameFolder("/videos/summit");   // image_00000.png, ...
//   renderer.setFormat(VideoRenderer::PngFrames);
//   renderer.setRange(0, 250);
//   if (!renderer.startRendering())              // then start the flight
//       show(renderer.lastError());
//
// Frames: "image_NNNNN", in stereo "leftImage_NNNNN" and "rightImage_NNNNN"
// (JPEG, PNG for format 1); shapes only (a stencil alpha reference of 0 or
// more): "image_st_NNN.png" at the view's size with the vector layer's
// stencil as alpha (255 at symbols and labels). The video formats (2 AVI,
// 3 MPEG) write JPEG frames into the frame folder (emptied of earlier
// frames first) and hand them to the encoder (VideoEncoder) when the
// rendering stops; in stereo the encoder takes the left eye's frames.
// Problems (a frame that cannot be written, an encoder that fails) are
// reported with their reason through problemReported and a message box;
// the frames are kept.
//
// GUI thread only. The frame step runs after the widget's frame has ended
// (a queued call), since a frame cannot be drawn inside another one; the
// encoder runs on a thread of its own.

#include "foundation/Callback.h"

#include <QPointer>
#include <QRect>
#include <QString>

#include <string>

class EngineView;
class TerrainEngineWidget;

class VideoRenderer {
public:
    enum Format { JpegFrames = 0, PngFrames = 1, AviVideo = 2, MpegVideo = 3 };

    // Made on first use, never destroyed.
    static VideoRenderer& instance();
    // The frame folder of the video formats: "flightrendering" in the
    // user's data folder.
    static std::string videoFrameFolder();

    void setEngineWidget(EngineView* view);
    TerrainEngineWidget* engineWidget() const;
    // Kept as given; startRendering refuses sizes and rates below 1.
    void setSize(int width, int height);
    void setFrameRate(int framesPerSecond);
    // Formats outside 0-3 are refused (the format stays).
    void setFormat(int format);
    void setQuality(int quality);
    void setFullScreen(bool on) { m_fullScreen = on; }
    void setZeroNumbering(bool on) { m_zeroNumbering = on; }
    // Shapes-only frames with an alpha test at the reference; below 0: off.
    void setStencilAlphaReference(float reference) { m_stencilAlphaReference = reference; }
    void setFrameFolder(const std::string& folder) { m_frameFolder = folder; }
    void setVideoFile(const std::string& file) { m_videoFile = file; }
    // The current frame becomes the start; an end below the start is logged
    // and kept (the rendering then runs until the flight ends).
    void setRange(int startFrame, int endFrame);

    bool isRendering() const { return m_active; }
    // Holds the flight clock at the start frame's time, switches progressive
    // rendering off, sets the pixel error of VIDEO_RENDERING_QUALITY and
    // follows the widget's frames. False (nothing changed, the reason in
    // lastError) without a widget, while rendering or encoding, with a size
    // or rate below 1, without a frame folder or video file, or when the
    // frame folder cannot be made or emptied.
    bool startRendering();
    // Gives the clock, the view and the render options back and starts the
    // encoder for the video formats; nothing when idle.
    void stopRendering();
    // While the encoder of the last rendering runs.
    bool isEncoding() const { return m_encoding; }
    // Why the last start, frame or encoding failed; empty when it did not.
    const QString& lastError() const { return m_lastError; }

    int width() const { return m_width; }
    int height() const { return m_height; }
    int frameRate() const { return m_frameRate; }
    int format() const { return m_format; }
    int quality() const { return m_quality; }
    bool fullScreen() const { return m_fullScreen; }
    bool zeroNumbering() const { return m_zeroNumbering; }
    float stencilAlphaReference() const { return m_stencilAlphaReference; }
    int currentFrame() const { return m_currentFrame; }
    int endFrame() const { return m_endFrame; }
    const std::string& frameFolder() const { return m_frameFolder; }
    const std::string& videoFile() const { return m_videoFile; }
    // How often rendering was started in this run.
    int startCount() const { return m_startCount; }
    // The file of a frame number as it is written ("image_", or for the
    // stereo eyes "leftImage_" / "rightImage_").
    std::string frameFileName(int frame, const char* stem = "image_") const;
    // Whether the frames are made in stereo: a stereo GL format with stereo
    // rendering switched on.
    bool stereoFrames() const;

    // After each saved frame: its number and its time in seconds.
    Callback2<unsigned, float>::Signal frameRendered;
    // After the encoder ended: true with an empty text, or false and why.
    Callback2<bool, const QString&>::Signal encodingFinished;

private:
    VideoRenderer() = default;
    // The widget's after-frame signal: asks for the frame's picture once
    // the frame is over.
    void frameFinished();
    void renderFrame();
    // Saves the frame's picture(s); false with the reason in m_lastError.
    bool saveFrame(TerrainEngineWidget& widget, int frame);
    bool refuse(const QString& reason);
    void startEncoder();
    void reportProblem(const QString& text);

    QPointer<TerrainEngineWidget> m_widget;
    int m_width = 400;
    int m_height = 300;
    int m_frameRate = 25;
    int m_format = JpegFrames;
    int m_quality = 80;
    bool m_fullScreen = false;
    bool m_zeroNumbering = false;
    float m_stencilAlphaReference = -1.0f;
    std::string m_frameFolder;
    std::string m_videoFile;
    int m_numberOffset = 0;
    int m_firstNumber = 0;
    int m_currentFrame = 0;
    int m_endFrame = 0;
    float m_time = 0.0f;
    bool m_active = false;
    bool m_busy = false;
    bool m_framePending = false;
    bool m_encoding = false;
    // A frame could not be written: the rendering ends without a video.
    bool m_abandoned = false;
    bool m_stereo = false;
    int m_framesSaved = 0;
    bool m_savedProgressive = false;
    float m_savedPixelError = 1.0f;
    QRect m_savedGeometry;
    bool m_hidExplorerPanel = false;
    QString m_lastError;
    int m_startCount = 0;
};
