// sceneview: opens a scene file in the bare engine widget, for looking at a
// dataset before the main window exists.
//
//   sceneview [--size WxH] [--snapshot PICTURE.png] SCENE.tq3d
//
// The scene file is read as the program's configuration. Its first
// TERRAIN_NAME is the dataset (NAME.wb and NAME.bb), a name relative to the
// scene file's folder, the terrain folders (TERRAIN_DIR, below the working
// folder) or the working folder; absolute names and names with ".." are
// refused. The camera
// starts where the scene's start camera keys put it, else above the
// terrain's centre looking down. The keyboard and the mouse move the view
// with a simple free-moving mode (the navigation modes come with the main
// window): W/S forward and back, A/D sideways, R/F and Z/H up and down,
// Q/E turn, T/G pitch; dragging with the left button moves, with the middle
// button turns, with the right button lifts and pitches.
// Images named by the scene (SKYBOX_IMAGE) are found in IMAGE_DIR ("images")
// below the working folder.
//
// With --snapshot the program draws until the terrain is complete, saves
// the last frame as a picture and exits (0 when saved).

#include "config/INIFile.h"
#include "engine/dataset/LinkFile.h"
#include "engine/gl/Camera.h"
#include "engine/gl/EngineKeys.h"
#include "engine/render/Terrain.h"
#include "engine/render/TerrainRenderingEffect.h"
#include "foundation/FolderRegistry.h"
#include "foundation/Log.h"
#include "terrain/navigation/ControlMode.h"
#include "terrain/navigation/QtCamController.h"
#include "terrain/widget/EngineView.h"
#include "terrain/widget/TerrainExceptionReasons.h"

#include <QApplication>

#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFileInfo>
#include <QImage>
#include <QTimer>
#include <QWindow>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <iostream>
#include <memory>
#include <string>

// Fontconfig and D-Bus keep caches for the life of the process; the leak
// checker of the sanitizer build is told about them.
extern "C" __attribute__((weak, used)) const char* __lsan_default_suppressions()
{
    return "leak:libfontconfig.so\n"
           "leak:libdbus-1.so\n";
}

namespace {

// Moves the camera by the frame's input: one millisecond of a held key (or
// one pixel of a drag) moves it by a thousandth of its height above the
// sphere and turns it by a thousandth of a radian.
class FreeCameraMode : public ControlMode {
public:
    std::string name() const override { return "SCENEVIEW_FREE"; }
    void updateCamera() override
    {
        Camera* camera = controller()->getCamera();
        if (!camera)
            return;
        const QtCamController& c = *controller();
        Vector3d eye = camera->getPosition();
        Vector3d direction = camera->getViewDirection();
        Vector3d right = camera->getRightVector();
        const Vector3d worldUp = eye.lengthSquared() > 0 ? eye.normalized() : Vector3d(0, 0, 1);
        const double height = std::max(100.0, eye.length() - controller()->datum().semiMajorAxis());
        const double step = height * 0.001;
        eye += right * (c.summedAxis(0) * step) + direction * (c.summedAxis(1) * step)
            + worldUp * ((c.summedAxis(6) - c.summedAxis(2)) * step);
        const double yaw = -(c.summedAxis(5) + c.summedAxis(4)) * 0.001;
        const double pitch = -c.summedAxis(3) * 0.001;
        direction = rotate(direction, worldUp, yaw);
        right = rotate(right, worldUp, yaw);
        direction = rotate(direction, right, pitch);
        if (eye == camera->getPosition() && direction == camera->getViewDirection())
            return;
        camera->setLookAt(eye, eye + direction, right.cross(direction));
    }
    void setCameraView(double ex, double ey, double ez, double tx, double ty, double tz, double ux, double uy,
        double uz) override
    {
        if (Camera* camera = controller()->getCamera())
            camera->setLookAt(Vector3d(ex, ey, ez), Vector3d(tx, ty, tz), Vector3d(ux, uy, uz));
    }

private:
    // v turned about the unit axis by the angle (right-handed).
    static Vector3d rotate(const Vector3d& v, const Vector3d& axis, double angle)
    {
        const double c = std::cos(angle), s = std::sin(angle);
        return v * c + axis.cross(v) * s + axis * (axis.dot(v) * (1.0 - c));
    }
};

// Reads every frame back before its buffers are swapped.
class FrameGrabber {
public:
    explicit FrameGrabber(QGLWidget& widget)
        : m_widget(widget)
    {
    }
    void onStep(const char* step)
    {
        if (std::strcmp(step, "swap") != 0)
            return;
        QImage picture(m_widget.width(), m_widget.height(), QImage::Format_RGBA8888);
        glFinish();
        glReadBuffer(GL_BACK);
        glPixelStorei(GL_PACK_ALIGNMENT, 4);
        glReadPixels(0, 0, picture.width(), picture.height(), GL_RGBA, GL_UNSIGNED_BYTE, picture.bits());
        m_last = picture.mirrored().convertToFormat(QImage::Format_RGB32);
        ++m_frames;
    }
    const QImage& last() const { return m_last; }
    int frames() const { return m_frames; }

private:
    QGLWidget& m_widget;
    QImage m_last;
    int m_frames = 0;
};

const char* const kUsage = "usage: sceneview [--size WxH] [--snapshot PICTURE.png] SCENE.tq3d\n";

int usage()
{
    std::cerr << kUsage;
    return 2;
}

int help()
{
    std::cout << kUsage
              << "\nOpens the scene's first TERRAIN_NAME (looked up in the scene's folder, then in the\n"
                 "terrain folders and in the working folder) in the bare engine widget, seen from the\n"
                 "scene's start camera or from above the terrain's centre. W/S, A/D, R/F, Q/E and T/G\n"
                 "and dragging move the camera. --snapshot draws until the terrain is complete, saves the\n"
                 "picture and exits.\n";
    return 0;
}

// The dataset's path without ".wb": a name relative to the scene's folder,
// else to the terrain folders (TERRAIN_DIR below the working folder), else
// to the working folder itself. An
// absolute name, or one that leaves those folders through "..", is refused,
// as the program refuses it. "" with the reason when there is none.
std::string datasetPath(const std::string& scene, std::string name, std::string& why)
{
    if (name.size() > 3 && name.compare(name.size() - 3, 3, ".wb") == 0)
        name.resize(name.size() - 3);
    std::string relative;
    if (!linkfiles::normaliseDatasetName(name, relative)) {
        why = "the dataset name '" + name
            + "' is refused: a scene names its dataset relative to its own folder or the terrain folders, without "
              "\"..\"";
        return std::string();
    }
    const QString beside = QFileInfo(QString::fromStdString(scene)).absoluteDir().filePath(QString::fromStdString(relative));
    if (QFileInfo::exists(beside + ".wb"))
        return beside.toStdString();
    bool found = false;
    const std::string inFolders = FolderRegistry::resolve(FolderRegistry::Terrain, relative, &found, ".wb");
    if (found)
        return QFileInfo(QString::fromStdString(inFolders)).absoluteFilePath().toStdString();
    if (QFileInfo::exists(QString::fromStdString(relative + ".wb")))
        return QFileInfo(QString::fromStdString(relative)).absoluteFilePath().toStdString();
    why = "there is no dataset " + relative + ".wb beside the scene file, in the terrain folders or in the working "
          "folder";
    return std::string();
}

} // namespace

int main(int argc, char** argv)
{
    // Help needs no display.
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--help") == 0 || std::strcmp(argv[i], "-h") == 0)
            return help();
    }
    // Kept to the end of the process, as the test programs keep theirs: the
    // GL driver it loaded stays loaded for the leak checker's report.
    static QApplication* application = new QApplication(argc, argv);
    QApplication& app = *application;
    std::string scene, snapshot;
    int width = 800, height = 600;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--snapshot" && i + 1 < argc) {
            snapshot = argv[++i];
        } else if (arg == "--size" && i + 1 < argc) {
            if (std::sscanf(argv[++i], "%dx%d", &width, &height) != 2 || width < 16 || height < 16 || width > 8192
                || height > 8192)
                return usage();
        } else if (!arg.empty() && arg[0] != '-' && scene.empty()) {
            scene = arg;
        } else {
            return usage();
        }
    }
    if (scene.empty())
        return usage();
    logging::setLevels(10);
    if (!INIFile::instance().load(scene)) {
        std::cerr << "sceneview: cannot read the scene file " << scene << "\n";
        return 1;
    }
    // Images (the sky box's among them) are looked up in the image folders
    // below the working folder.
    FolderRegistry::setSearchFolder(std::string(), QDir::currentPath().toStdString());
    FolderRegistry::setupFromIni();
    const std::vector<std::string> names = INIFile::instance().getList(keys::terrainName);
    if (names.empty()) {
        std::cerr << "sceneview: "
                  << TerrainExceptionReasons::exception(TerrainExceptionReasons::NoDataset, false).what() << "\n";
        return 1;
    }
    std::string why;
    const std::string dataset = datasetPath(scene, names.front(), why);
    if (dataset.empty()) {
        std::cerr << "sceneview: " << why << "\n";
        return 1;
    }

    try {
        std::unique_ptr<EngineView> view(createEngineView(nullptr, "MainTerrainEngine"));
        EngineView& widget = *view;
        widget.setWindowTitle(QString("sceneview - %1").arg(QString::fromStdString(scene)));
        widget.resize(width, height);
        widget.show();
        QElapsedTimer clock;
        clock.start();
        while (!(widget.windowHandle() && widget.windowHandle()->isExposed()) && clock.elapsed() < 10000)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
        widget.checkOpenGL();

        QtCamController controller(&widget, "camcontroller", &widget);
        widget.setCamController(&controller);
        if (!widget.addTerrainDataset(dataset, false)) {
            std::cerr << "sceneview: cannot open the dataset " << dataset << "\n";
            return 1;
        }
        // The fonts of the view's texts, as the program sets them up.
        widget.initFonts();
        widget.setSceneReady(true);
        auto* free = new FreeCameraMode;
        controller.addMode(free);
        controller.setMode(free, false, true);
        controller.applyStartCamera();

        if (snapshot.empty())
            return app.exec();

        FrameGrabber grabber(widget);
        TerrainRenderingEffect& effect = *widget.renderingEffects().back();
        effect.traceHook = [&grabber](const char* step) { grabber.onStep(step); };
        int ticks = 0;
        QObject::connect(&controller, &QtCamController::controllerEventTriggered, [&ticks] { ++ticks; });
        // Each tick of the redraw timer repaints, and each frame asks for
        // the next while the terrain loads or the camera moves: the view
        // rests when the timer is idle and every tick has been painted.
        clock.restart();
        while (clock.elapsed() < 300000) {
            QEventLoop loop;
            QTimer::singleShot(20, &loop, &QEventLoop::quit);
            loop.exec();
            if (!controller.redrawTimer().isActive() && grabber.frames() > 0 && grabber.frames() >= ticks)
                break;
        }
        effect.traceHook = nullptr;
        QDir().mkpath(QFileInfo(QString::fromStdString(snapshot)).absolutePath());
        if (grabber.last().isNull() || !grabber.last().save(QString::fromStdString(snapshot))) {
            std::cerr << "sceneview: no picture saved to " << snapshot << "\n";
            return 1;
        }
        std::cout << "sceneview: " << grabber.frames() << " frames, picture " << snapshot << "\n";
        return 0;
    } catch (const TerrainException& e) {
        std::cerr << "sceneview: " << e.displayText() << "\n";
        return 1;
    }
}
