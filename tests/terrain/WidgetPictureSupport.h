#pragma once
// What the engine-widget picture tests share: the relief made into a scratch
// folder, the start view over it, showing the widget, its controller with a
// mode that holds the camera, reading its frames back and judging what they
// show.

#include "engine/gl/Camera.h"
#include "engine/render/GLSLTerrainSurface.h"
#include "engine/render/TerrainRenderingEffect.h"
#include "engine/geo/UTMInverseTable.h"
#include "overlaylib/FileScannerQT.h"
#include "overlaylib/OpenGLFontEngine.h"
#include "overlaylib/OpenGLSingleTextureFontAllocator.h"
#include "overlaylib/OverlayManager.h"
#include "terrain/navigation/ControlMode.h"
#include "terrain/navigation/QtCamController.h"
#include "terrain/widget/TerrainEngineWidget.h"
#include "tests/config/IniScope.h"
#include "tests/engine/ReliefSupport.h"
#include "tests/overlaylib/FontTestSupport.h"
#include "tests/terrain/AnalyticCollision.h"
#include "tests/terrain/NavigationTestSupport.h"

#define VELMAROK_TESTSUPPORT_WITHOUT_GLEW
#include "tests/GLTestSupport.h"

#include <gtest/gtest.h>

#include <QColor>
#include <QCoreApplication>
#include <QImage>
#include <QTemporaryDir>
#include <QTest>
#include <QWidget>

#include <cstdlib>
#include <memory>
#include <optional>
#include <string>

namespace widgetpicture {

// Places the camera where it is told (the start view) and holds it there;
// counts its updates.
class StillMode : public ControlMode {
public:
    explicit StillMode(std::string name = "NM_POI")
        : m_name(std::move(name))
    {
    }
    std::string name() const override { return m_name; }
    void updateCamera() override { ++updates; }
    void setCameraView(
        double ex, double ey, double ez, double tx, double ty, double tz, double ux, double uy, double uz) override
    {
        controller()->getCamera()->setLookAt(Vector3d(ex, ey, ez), Vector3d(tx, ty, tz), Vector3d(ux, uy, uz));
    }
    int updates = 0;

private:
    std::string m_name;
};

// Makes the relief at 100 m spacing (cells of tileEdge samples) as
// "<dir>/relief" and sets path to it; false, with a test failure, when
// making it failed.
inline bool makeRelief(const QTemporaryDir& dir, std::string& path, unsigned tileEdge = 128)
{
    path = dir.filePath("relief").toStdString();
    std::string error;
    if (relieftest::makeRelief(path, &error, 100.0, 2, tileEdge))
        return true;
    ADD_FAILURE() << error;
    return false;
}

// The relief's height at a latitude and longitude (UTM zone 32 north).
inline double reliefAt(double lat, double lon)
{
    Vector2d utm;
    if (!latLonToUtmInZone(lat, lon, 32, false, utm))
        return 0.0;
    return relieftest::reliefHeight(utm.x, utm.y);
}

// The navigation modes' collision objects over the relief: they answer the
// relief's own height function, the camera's within 60 km of the relief's
// centre (50 m above the ground), the POI's within 30 km (on the ground).
struct ReliefCollision {
    explicit ReliefCollision(const Datum& datum)
        : found(utmToLatLon(600000.0, 5207000.0, 32, false, centre))
        , camera(reliefAt, datum, datum.toCartesian(centre, 0.0), 60000.0)
        , poi(reliefAt, datum, datum.toCartesian(centre, 0.0), 30000.0, 0.0)
    {
    }
    GeodCoordd centre; // the relief's centre
    bool found; // whether the centre's UTM position converted
    navtest::AnalyticCollision camera;
    navtest::AnalyticCollision poi;
};

// What a picture test over the relief starts from: the application, the
// configuration and the per-user settings in scratch places, and the relief
// made into a scratch folder. The engine widget is made when shown (after
// the test's configuration), its controller after the test's GL checks.
class ReliefScene {
public:
    explicit ReliefScene(unsigned tileEdge = 128)
        : made(makeRelief(dir, dataset, tileEdge))
    {
    }
    // The widget's overlays (the position line among them) leave the
    // process's overlay tree with it, so that the next test's widget finds
    // its own.
    ~ReliefScene()
    {
        OverlayManager* root = OverlayManager::instance();
        while (!root->childOverlays().empty())
            root->removeChild(static_cast<unsigned>(root->childOverlays().size() - 1));
        controller.reset();
        widget.reset();
    }
    // Shows the widget at 320 x 240 and waits until the display exposes it.
    bool show();
    // What start() checks of the shown widget before it goes on.
    enum Check { ContextValid, GLStarted };
    // Shows the widget, checks it (a valid context, or its GL started),
    // gives it its controller and adds the relief.
    void start(Check check)
    {
        ASSERT_TRUE(show());
        if (check == ContextValid)
            ASSERT_TRUE(widget->isValid());
        else
            ASSERT_TRUE(widget->checkOpenGL());
        attachController();
        ASSERT_TRUE(widget->addTerrainDataset(dataset, false));
    }
    // Gives the widget its camera controller.
    QtCamController& attachController()
    {
        controller.emplace(&*widget, "camcontroller", &*widget);
        widget->setCamController(&*controller);
        return *controller;
    }

    navtest::ApplicationFirst application;
    configtest::IniScope ini;
    navtest::UserSettingsScope user;
    QTemporaryDir dir;
    std::string dataset;
    bool made; // whether the relief was made (a test failure otherwise)
    std::optional<TerrainEngineWidget> widget;
    std::optional<QtCamController> controller;
};

// The start camera at a position in UTM zone 32, "(easting, northing,
// height)", looking at the POI, up as at the relief's centre.
inline void setStartView(configtest::IniScope& ini, const char* camera, const char* poi)
{
    ini.set("START_CAMERA_UTM_ZONE", "32");
    ini.set("START_CAMERA_POSITION", camera);
    ini.set("START_POI_POSITION", poi);
    ini.set("START_CAMERA_UPVECTOR", "(0.671089, 0.122141, 0.731246)");
}

// Seen from the south at 9 km, looking north over the relief's centre.
inline void setSouthView(configtest::IniScope& ini)
{
    setStartView(ini, "(600000, 5188000, 9000)", "(600000, 5207000, 1500)");
}

// Shows the widget at the size (320 x 240 unless told) and waits until the
// display exposes it.
inline bool showExposed(QWidget& widget, int width = 320, int height = 240)
{
    widget.resize(width, height);
    widget.show();
    return QTest::qWaitForWindowExposed(&widget, 10000);
}

inline bool ReliefScene::show()
{
    widget.emplace(nullptr, "MainTerrainEngine");
    return showExposed(*widget);
}

// Asks the controller for a frame and waits until the frames rest (the
// redraw timer idle) with at least one of them counted.
inline bool settle(QtCamController& controller, const int& frames)
{
    controller.requestRedraw();
    return QTest::qWaitFor([&] { return !controller.redrawTimer().isActive() && frames > 0; }, 120000);
}

// Reads frames back: at the rendering effect's "swap" step (onStep, for
// its trace hook) or when the widget reports the frame's camera (onFrame).
struct FrameGrabber {
    explicit FrameGrabber(QWidget& w)
        : widget(w)
    {
    }
    void onStep(const char* step)
    {
        if (std::string(step) == "swap")
            grab();
    }
    void onFrame(const Camera&) { grab(); }
    void grab()
    {
        last = testsupport::readBackBuffer(widget.width(), widget.height());
        ++frames;
    }
    QWidget& widget;
    QImage last;
    int frames = 0;
};

inline bool isDark(QColor c)
{
    return c.red() < 16 && c.green() < 16 && c.blue() < 16;
}

inline bool isWhite(QColor c)
{
    return c.red() > 240 && c.green() > 240 && c.blue() > 240;
}

// Share of the lower half's pixels for which the test holds.
template <typename Test> double lowerHalfShare(const QImage& picture, Test test)
{
    int count = 0;
    for (int y = picture.height() / 2; y < picture.height(); ++y)
        for (int x = 0; x < picture.width(); ++x)
            count += test(QColor(picture.pixel(x, y))) ? 1 : 0;
    return double(count) / (picture.width() * (picture.height() - picture.height() / 2));
}

// Share of the lower half's pixels showing terrain (not the dark sky).
inline double terrainShare(const QImage& picture)
{
    return lowerHalfShare(picture, [](QColor c) { return !isDark(c); });
}

// Mean absolute difference of the grey values, 0-255.
inline double meanDifference(const QImage& a, const QImage& b)
{
    double sum = 0.0;
    for (int y = 0; y < a.height(); ++y)
        for (int x = 0; x < a.width(); ++x)
            sum += std::abs(qGray(a.pixel(x, y)) - qGray(b.pixel(x, y)));
    return sum / (a.width() * a.height());
}

// The engine widget of the widget tests over the relief at 100 m spacing,
// seen from the south (a base of their fixtures): the widget shown at a
// size and its GL started, the fonts, a controller with its mode, the
// relief, frames until the terrain rests; at the end the overlays, the
// shared shader, the controller and the widget go.
class EngineWidgetScene {
protected:
    EngineWidgetScene()
    {
        testsupport::qtApplication();
        setSouthView(ini);
    }
    ~EngineWidgetScene() { dropWidget(); }

    // The widget shown at the size and exposed, with a valid GL context;
    // its GL start-up is left to the caller.
    void showWidget(int width, int height)
    {
        widget = std::make_unique<TerrainEngineWidget>(nullptr, "MainTerrainEngine");
        showExposed(*widget, width, height);
        ASSERT_TRUE(widget->isValid());
    }
    // Shown and its GL started.
    void startWidget(int width, int height)
    {
        ASSERT_NO_FATAL_FAILURE(showWidget(width, height));
        ASSERT_TRUE(widget->checkOpenGL());
    }
    // The font engine on the test fonts, made once per process in the
    // widget's context.
    void useTestFonts()
    {
        widget->makeCurrent();
        if (!FontEngine::isInitialized())
            FontEngine::initialize(96, 96, { fonttest::liberationFolder(), fonttest::dejaVuFolder() },
                new FileScannerQT, new OpenGLSingleTextureFontAllocator, 0.08f, {}, 255);
    }
    // The widget's camera controller with the one mode.
    void addController(ControlMode* mode)
    {
        controller = std::make_unique<QtCamController>(widget.get(), "camcontroller", widget.get());
        widget->setCamController(controller.get());
        controller->addMode(mode);
    }
    // The relief's dataset, made at the first call.
    const std::string& relief()
    {
        if (reliefPath.empty())
            makeRelief(dataDir, reliefPath);
        return reliefPath;
    }
    // The relief added, the start view taken and the scene ready to draw.
    void showRelief()
    {
        ASSERT_TRUE(widget->addTerrainDataset(relief(), false));
        controller->reset();
        widget->finishInitialisation();
    }
    TerrainRenderingEffect& effect() { return *widget->renderingEffects().back(); }
    // Frames until the terrain is complete and the camera rests, the first
    // asked for here (askFirst) or left to the controller's timer, then one
    // more; that last frame's back buffer into picture. Whether they rested.
    bool settle(QImage& picture, bool askFirst = true)
    {
        FrameGrabber grabber(*widget);
        effect().traceHook = [&grabber](const char* step) { grabber.onStep(step); };
        if (askFirst)
            widget->updateGL();
        const bool rested
            = QTest::qWaitFor([&] { return grabber.frames > 0 && !controller->redrawTimer().isActive(); }, 120000);
        widget->updateGL();
        effect().traceHook = nullptr;
        picture = grabber.last;
        return rested;
    }
    QImage settledFrame()
    {
        QImage picture;
        EXPECT_TRUE(settle(picture));
        return picture;
    }
    void dropWidget()
    {
        if (widget && widget->isValid()) {
            // The terrain surfaces share one compiled shader, which lives
            // in this widget's context: the next widget compiles its own.
            widget->makeCurrent();
            GLSLDefaultTerrainSurface::releaseFragmentShader();
        }
        OverlayManager* root = OverlayManager::instance();
        while (!root->childOverlays().empty())
            root->removeChild(static_cast<unsigned>(root->childOverlays().size() - 1));
        controller.reset();
        widget.reset();
    }

    configtest::IniScope ini;
    navtest::UserSettingsScope user;
    QTemporaryDir dataDir;
    std::string reliefPath;
    std::unique_ptr<TerrainEngineWidget> widget;
    std::unique_ptr<QtCamController> controller;
};

} // namespace widgetpicture
