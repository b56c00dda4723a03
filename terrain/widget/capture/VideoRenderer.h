#pragma once
// Turns a camera flight into numbered frame pictures at a fixed frame rate.
// The flight runs as usual while the renderer holds the flight clock at the
// time of the frame being made: after every frame the engine widget draws,
// the view is drawn once more at the video size through a one-picture
// screenshot builder, saved as the frame's picture, and the clock moves on
// by one frame interval. Rendering ends at the end frame or with
// stopRendering (the end of the flight).
//
//   VideoRenderer& renderer = VideoRenderer::instance();
//   renderer.setEngineWidget(&widget);
//   renderer.setFrameFolder("/videos/summit");   // image_00000.png, ...
//   renderer.setFormat(VideoRenderer::PngFrames);
//   renderer.setRange(0, 250);
//   renderer.startRendering();                   // then start the flight
//
// The frames are pictures only: the video formats (2 AVI, 3 MPEG) write
// JPEG frames and hand nothing to an encoder yet.
//
// GUI thread only. The frame step runs after the widget's frame has ended
// (a queued call), since a frame cannot be drawn inside another one.

#include "foundation/Callback.h"

#include <QPointer>

#include <string>

class TerrainEngineWidget;

class VideoRenderer {
public:
    enum Format { JpegFrames = 0, PngFrames = 1, AviVideo = 2, MpegVideo = 3 };

    // Made on first use, never destroyed.
    static VideoRenderer& instance();

    void setEngineWidget(TerrainEngineWidget* widget);
    TerrainEngineWidget* engineWidget() const;
    void setSize(int width, int height);
    void setFrameRate(int framesPerSecond);
    // Formats outside 0-3 are refused (the format stays).
    void setFormat(int format);
    void setQuality(int quality);
    void setZeroNumbering(bool on) { m_zeroNumbering = on; }
    void setFrameFolder(const std::string& folder) { m_frameFolder = folder; }
    void setVideoFile(const std::string& file) { m_videoFile = file; }
    // The current frame becomes the start; an end below the start is logged
    // and kept (the rendering then runs until the flight ends).
    void setRange(int startFrame, int endFrame);

    bool isRendering() const { return m_active; }
    // Holds the flight clock at the start frame's time, switches progressive
    // rendering off and follows the widget's frames. Nothing without a
    // widget or while rendering.
    void startRendering();
    // Gives the clock and the render options back; nothing when idle.
    void stopRendering();

    int width() const { return m_width; }
    int height() const { return m_height; }
    int frameRate() const { return m_frameRate; }
    int format() const { return m_format; }
    int quality() const { return m_quality; }
    int currentFrame() const { return m_currentFrame; }
    int endFrame() const { return m_endFrame; }
    const std::string& frameFolder() const { return m_frameFolder; }
    const std::string& videoFile() const { return m_videoFile; }
    // How often rendering was started in this run.
    int startCount() const { return m_startCount; }
    // The file of a frame number as it is written.
    std::string frameFileName(int frame) const;

    // After each saved frame: its number and its time in seconds.
    Callback2<unsigned, float>::Signal frameRendered;

private:
    VideoRenderer() = default;
    // The widget's after-frame signal: asks for the frame's picture once
    // the frame is over.
    void frameFinished();
    void renderFrame();

    QPointer<TerrainEngineWidget> m_widget;
    int m_width = 400;
    int m_height = 300;
    int m_frameRate = 25;
    int m_format = JpegFrames;
    int m_quality = 80;
    bool m_zeroNumbering = false;
    std::string m_frameFolder;
    std::string m_videoFile;
    int m_numberOffset = 0;
    int m_currentFrame = 0;
    int m_endFrame = 0;
    float m_time = 0.0f;
    bool m_active = false;
    bool m_busy = false;
    bool m_framePending = false;
    bool m_savedProgressive = false;
    int m_startCount = 0;
};
