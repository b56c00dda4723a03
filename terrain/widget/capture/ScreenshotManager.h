#pragma once
// Pictures of the 3-D view larger than the view itself: a builder renders
// the view tile by tile through the engine widget's off-screen frame grab
// and stores the tiles, joined into one picture or each in a file of its
// own, with an optional camera description beside them.
//
//   OpenGLBufferImageGrabber grabber;
//   auto builder = ScreenshotManager::getInstance().createBuilder(
//       2 * view.width(), 2 * view.height(), 1.0, "/shots/view.jpg", "JPG", 3, 100);
//   builder->build(widget, widget.engine().getCamera(), grabber);   // may throw
//
// GUI thread only: every tile is a synchronous frame of the widget.

#include <QImage>
#include <QPainter>
#include <QSize>

#include <memory>
#include <string>
#include <vector>

class Camera;
class EngineView;

// Supplies the pixels of one rendered frame.
class ImageGrabber {
public:
    virtual ~ImageGrabber() = default;
    // Fills the image with a frame of the widget rendered now, at the
    // widget's size without alpha, and returns it.
    virtual QImage& grab(QImage& image, EngineView& widget) = 0;
};

// Renders the frame into an off-screen framebuffer of the widget's size
// (EngineView::grabFrame): what is on the screen is not read, so
// windows over the view do not show in the picture.
//
// The grabber belongs to one eye: its read buffer (a GL buffer enumerator)
// is selected on the widget's own framebuffer before the grab. Front (the
// default) for an ordinary view, front-left and front-right for the two
// eyes of a stereo view.
class OpenGLBufferImageGrabber : public ImageGrabber {
public:
    enum ReadBuffer : unsigned { Front = 0x0404, FrontLeft = 0x0400, FrontRight = 0x0401 };
    explicit OpenGLBufferImageGrabber(unsigned readBuffer = Front)
        : m_readBuffer(readBuffer)
    {
    }
    QImage& grab(QImage& image, EngineView& widget) override;
    unsigned readBuffer() const { return m_readBuffer; }

private:
    unsigned m_readBuffer;
};

class ScreenshotBuilder {
public:
    // Option bits.
    enum Option { OneImage = 1, CameraDescription = 2 };

    virtual ~ScreenshotBuilder() = default;
    // Renders and stores the whole picture; throws std::runtime_error when
    // the camera description or the joined picture cannot be written. The
    // camera keeps the last tile's viewport and sub-frustum: the caller
    // restores it.
    virtual void build(EngineView& widget, Camera& camera, ImageGrabber& grabber) = 0;
    virtual int options() const = 0;
    virtual QSize size() const = 0;
    // The file name without its extension: the folder joined by "/" with
    // the last component's text before its last "." (a last component
    // without "." stays whole).
    virtual std::string baseFileName() const = 0;
    // With the camera-description bit: the camera seen over the whole
    // picture (ScreenshotCameraDescription: its transform and the picture's
    // size, as XML), written to baseFileName() + ".txt". The camera keeps
    // its viewport. Throws std::runtime_error naming the file when it
    // cannot be written.
    virtual void writeCameraInfo(Camera& camera);
};

// Renders the picture in tiles of the widget's size: full tiles row by row
// from the top, then the right strip, the bottom strip and the corner.
class TilingScreenshotBuilder : public ScreenshotBuilder {
public:
    TilingScreenshotBuilder(int width, int height, double pixelAspect, std::string fileName);
    void build(EngineView& widget, Camera& camera, ImageGrabber& grabber) override;
    QSize size() const override { return QSize(m_width, m_height); }
    std::string baseFileName() const override;
    const std::string& fileName() const { return m_fileName; }
    double pixelAspect() const { return m_pixelAspect; }

protected:
    // One tile: its place (x, y) in the whole picture from the top left,
    // and the rectangle of the grabbed image that holds it.
    virtual void storeTile(int x, int y, const QImage& tile, int sx, int sy, int sw, int sh) = 0;
    // The tiled rendering alone.
    void renderTiles(EngineView& widget, Camera& camera, ImageGrabber& grabber);

    int m_width;
    int m_height;
    double m_pixelAspect;
    std::string m_fileName;
};

// Joins the tiles into one picture (option bit 1) or saves each tile as
// "<folder>/<base>_<n>.<suffix>", with a world file beside it when the
// format is "JPG". A picture or world file that cannot be written ends the
// build with std::runtime_error naming it; a joined picture is written
// whole or not at all, and one too large to hold in memory is refused
// before anything is written.
class SimpleScreenshotBuilder : public TilingScreenshotBuilder {
public:
    SimpleScreenshotBuilder(int width, int height, double pixelAspect, std::string fileName, std::string format,
        int options, int quality);
    void build(EngineView& widget, Camera& camera, ImageGrabber& grabber) override;
    int options() const override { return m_options; }
    const std::string& format() const { return m_format; }
    int quality() const { return m_quality; }
    // The file names of the tiles stored by the last tiled build, in order.
    const std::vector<std::string>& tileFiles() const { return m_tileFiles; }

protected:
    void storeTile(int x, int y, const QImage& tile, int sx, int sy, int sw, int sh) override;

private:
    std::unique_ptr<QPainter> m_painter;
    std::string m_format;
    int m_options;
    int m_tileIndex = 0;
    int m_quality;
    std::vector<std::string> m_tileFiles;
};

class ScreenshotManager {
public:
    // Made on first use, never destroyed.
    static ScreenshotManager& getInstance();
    virtual ~ScreenshotManager() = default;
    // A builder holding the values; renders nothing yet.
    virtual std::shared_ptr<ScreenshotBuilder> createBuilder(int width, int height, double pixelAspect,
        const std::string& fileName, const std::string& format, int options, int quality);
};
