#pragma once
// Pictures of the view and linked pictures: the frame grab (a frame
// rendered off screen without the controller's devices, the overview map,
// the position line and the full-screen bar), the screenshot saved as PNG
// under a name the user picks, the tiled high-resolution screenshot with
// its dialog and the camera dialog that prepares it, and links to ".jpg" and
// ".png" pictures opened in an image viewer. The engine widget owns one and
// forwards its screenshot slots and handleURL to it.
//
//   ViewCapture capture(view, engine, hooks);
//   const QImage picture = capture.grabFrame();
//   capture.saveScreenshot();            // the save dialog, then the file
//   capture.hiResScreenshot();           // the dialog, then the tiled build
//   bool handled = false;
//   capture.handleURL(link, handled);    // a picture link opens the viewer
//
// GUI thread only: the grabs render with the view's own GL context.

#include "engine/geo/Datum.h"

#include <QImage>
#include <QString>

#include <functional>

class ImageGrabber;
class QGLWidget;
class QtCamController;
class ScreenshotBuilder;
class TerrainEngine;
namespace shp {
class SHPShapefileRenderer;
}

class ViewCapture {
public:
    // What the part asks of the view around it. A hook left empty stands
    // for "none", false or nothing to do.
    struct Hooks {
        // The camera controller; null when there is none (yet).
        std::function<QtCamController*()> controller;
        // The view's start-up is done: changes ask the controller for a frame.
        std::function<bool()> initialised;
        // A display flag changed (the menus follow).
        std::function<void()> flagsChanged;
        std::function<bool()> osdVisible;
        std::function<void(bool)> setOSDVisible;
        std::function<bool()> compassShown;
        std::function<void(bool)> setCompassShown;
        // What else a picture leaves out (the overview map, the full-screen
        // bar): hidden before the frame, shown again after it.
        std::function<void()> hideForGrab;
        std::function<void()> restoreAfterGrab;
        // The view's automatic buffer swap, off while a large picture is
        // built.
        std::function<bool()> autoBufferSwap;
        std::function<void(bool)> setAutoBufferSwap;
        // Makes the view's context current for a frame, and renders one
        // into the bound framebuffer.
        std::function<void()> makeCurrent;
        std::function<void()> renderFrame;
        // The vector layer's renderer, forced to draw everything while a
        // large picture is built; null without the layer.
        std::function<shp::SHPShapefileRenderer*()> shapeRenderer;
        // Runs the builder over the view with the engine camera; may throw.
        std::function<void(ScreenshotBuilder&, ImageGrabber&)> buildScreenshot;
        // The earth model the camera dialog turns the camera on.
        std::function<Datum()> datum;
    };

    ViewCapture(QGLWidget& view, TerrainEngine& engine, Hooks hooks);
    ~ViewCapture();
    ViewCapture(const ViewCapture&) = delete;
    ViewCapture& operator=(const ViewCapture&) = delete;

    // Renders a frame now into an off-screen framebuffer of the view's size
    // and returns it without alpha; what a picture leaves out is shown
    // again afterwards as it was. The camera's viewport is used as it is.
    // A null image when the GL cannot render off screen.
    QImage grabFrame();
    // The same frame with the stencil buffer as its alpha channel.
    QImage grabFrameWithStencilAlpha();
    // True while a grab renders its frame.
    bool grabbing() const { return m_grabbing; }
    // While the high-resolution picture is built tile by tile.
    bool buildingPicture() const { return m_buildingPicture; }

    // Asks for a file name and saves the grabbed frame there as PNG; a file
    // that cannot be written is reported in a message box, a cancelled
    // dialog saves nothing.
    void saveScreenshot();
    // The high-resolution screenshot: its dialog, then the tiled build into
    // one JPG (and the camera description when asked for) with the compass,
    // the buffer swap and progressive rendering off; a failure is shown in
    // the "Error" message box. The view is restored in any case.
    void hiResScreenshot();
    // The camera dialog for high-resolution screenshots; the controller is
    // switched to "NOP" while it is open and given back its mode when it is
    // closed. Nothing without a controller.
    void selectYaw();

    // A link to a local ".jpg" or ".png" picture (a file URL or a plain
    // path) opens it in an image viewer over the view and sets handled;
    // other links, and pictures on servers, are left to the caller.
    void handleURL(const QString& url, bool& handled);
    // Whether the URL names a picture that handleURL opens: ".jpg" or ".png"
    // at its end, in any case (".jpeg" is not one).
    static bool isImageLink(const QString& url);
    // The local file of a link: a file URL or a plain path; empty for any
    // other scheme.
    static QString localFileOfLink(const QString& url);

private:
    QImage grab(bool stencilAlpha);
    QtCamController* controller() const;
    void flagsChanged();

    QGLWidget& m_view;
    TerrainEngine& m_engine;
    Hooks m_hooks;
    bool m_grabbing = false;
    bool m_buildingPicture = false;
};
