// The scene set-up: the collision ellipsoids and the order of the navigation
// modes, the loader threads' error texts, the copy of the configuration into
// the property set "GLOBAL", and the program started on the demo scene,
// shown with its terrain and closed again (in a child process of its own).

#include "terrain/navigation/FreeFlightControlMode.h"
#include "terrain/navigation/HelicopterControlMode.h"
#include "terrain/navigation/PanningControlMode.h"
#include "terrain/navigation/ProjectedFreeFlightControlMode.h"
#include "terrain/navigation/QtCamController.h"
#include "terrain/navigation/SkyLineControlMode.h"
#include "terrain/shell/ApplicationStarter.h"
#include "terrain/shell/CollisionEllipsoids.h"
#include "terrain/shell/DidedezEzavazApplication.h"
#include "terrain/shell/ThreadRunner.h"
#include "terrain/live/rtg/RoutingWidget.h"
#include "terrain/live/zvm/ZVMWidget.h"
#include "terrain/ui/HtmlWindow.h"
#include "terrain/ui/MainWidget.h"
#include "shapelib/SHPListView.h"
#include "shapelib/SHPWidget.h"
#include "terrain/base/tools/ToolRegistry.h"
#include "terrain/widget/tools/ChainedTool.h"
#include "terrain/ui/TabContainerWidget.h"
#include "terrain/widget/TerrainEngineWidget.h"
#include "tests/config/IniScope.h"
#include "tests/terrain/NavigationTestSupport.h"
#include "tests/terrain/ShellScenario.h"

#include "config/INIFile.h"
#include "config/PropertySet.h"
#include "config/UserScopeSettings.h"
#include "engine/geo/Ellipsoid.h"
#include "engine/geo/UTMInverseTable.h"
#include "engine/gl/Camera.h"
#include "engine/heights/CollisionInfo.h"
#include "engine/heights/HeightQuery.h"
#include "engine/mesh/MeshInstanceList.h"
#include "engine/render/ComplexMeshRenderStage.h"
#include "engine/render/InstancedMeshRenderer.h"
#include "engine/render/LODMeshRenderer.h"
#include "engine/render/Terrain.h"
#include "foundation/Exception.h"
#include "foundation/Log.h"
#include "overlaylib/FontEngine.h"
#include "overlaylib/OverlayManager.h"
#include "terrain/widget/TerrainExceptionReasons.h"

#define VELMAROK_TESTSUPPORT_WITHOUT_GLEW
#include "tests/GLTestSupport.h"

#include "engine/render/CADMeshRenderer.h"
#include "engine/render/TerrainEngine.h"
#include "terrain/widget/ViewOverlays.h"
#include <atomic>
#include <gtest/gtest.h>
#include <memory>

#include <QThread>

#include <QColor>
#include <QDialog>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QImage>
#include <QAction>
#include <QLabel>
#include <QPainter>
#include <QProcess>
#include <QSettings>
#include <QSizeGrip>
#include <QSplitter>
#include <QTimer>

#include <cmath>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

using shellscenario::check;

// ---- collision ellipsoids ----

void expectVector(const Vector3d& actual, const Vector3d& expected, double tolerance)
{
    // EXPECT_NEAR accepts a difference equal to the tolerance, so a tolerance of 0.0 asks for
    // exact equality.
    EXPECT_NEAR(actual.x, expected.x, tolerance);
    EXPECT_NEAR(actual.y, expected.y, tolerance);
    EXPECT_NEAR(actual.z, expected.z, tolerance);
}

// Builds a store of its own instead of filling INIFile::instance(), so the ellipsoid tests neither
// see nor change the process-wide configuration.
INIFile storeOf(const std::vector<std::pair<std::string, std::string>>& entries)
{
    INIFile store;
    for (const auto& [key, value] : entries)
        store.setString(key, value);
    return store;
}

// The sides 6 and 8 make a diagonal of exactly 10, which keeps the expected lengths whole numbers.
const std::pair<Vector3f, Vector3f> kBox { Vector3f(0, 0, 0), Vector3f(6, 8, 0) };

TEST(CollisionEllipsoids, FromTheTerrainBoxWhenTheConfigurationNamesNone)
{
    // Half the diagonal of (0,0,0)-(6,8,0) is 5.
    const CollisionEllipsoids e = collisionEllipsoids(INIFile(), kBox);
    // The lengths are twice the half diagonal in x and y and five times in z: 10, 10 and 25. Both
    // ellipsoids get the same size here; the inner one is not scaled down as it is with a
    // configured centre.
    for (const EllipsoidGeometry* g : { &e.outer, &e.inner }) {
        expectVector(g->centre, Vector3d(3, 4, 0), 1e-9);
        expectVector(g->lengths, Vector3d(10, 10, 25), 1e-9);
        EXPECT_EQ(g->rotation, 0.0);
    }
}

// The fixed size is the fallback when there is neither a box nor a key, and WORLD_ELLIPSOID forces
// it over a box and over a configured centre. The third case names a centre but no lengths, so it
// also shows that the other ellipsoid keys are not demanded then.
TEST(CollisionEllipsoids, WorldSizedWithoutTerrainOrWhenAskedFor)
{
    struct Case {
        const char* what;
        INIFile store;
        bool box;
    };
    const Case cases[] = {
        { "no terrain, no keys", INIFile(), false },
        { "WORLD_ELLIPSOID with a terrain", storeOf({ { "WORLD_ELLIPSOID", "1" } }), true },
        { "WORLD_ELLIPSOID wins over ELLIPSOID_CENTER",
            storeOf({ { "WORLD_ELLIPSOID", "1" }, { "ELLIPSOID_CENTER", "(600000, 5200000, 0)" },
                { "ELLIPSOID_UTM", "32" } }),
            true },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // An empty optional stands for a scene without terrain; that is different from a box of
        // size zero.
        const CollisionEllipsoids e = collisionEllipsoids(c.store, c.box ? std::optional(kBox) : std::nullopt);
        for (const EllipsoidGeometry* g : { &e.outer, &e.inner }) {
            expectVector(g->centre, Vector3d(10, 10, 10), 0.0);
            expectVector(g->lengths, Vector3d(3e7, 3e7, 3e7), 0.0);
        }
    }
}

TEST(CollisionEllipsoids, FromTheConfigurationWithADerivedOrAnOwnInnerEllipsoid)
{
    // The store grows through the test: first the outer ellipsoid alone, then a scale, then an
    // inner ellipsoid of its own. Each stage keeps the keys of the one before.
    INIFile store = storeOf(
        { { "ELLIPSOID_CENTER", "(600000, 5200000, 1000)" }, { "ELLIPSOID_UTM", "32" }, { "ELLIPSOID_LENGTHX", "1000" },
            { "ELLIPSOID_LENGTHY", "2000" }, { "ELLIPSOID_LENGTHZ", "500" }, { "ELLIPSOID_ROTATION", "0.5" } });
    Vector3d centre;
    ASSERT_TRUE(utmToCartesian(600000, 5200000, 1000, 32, false, centre));

    // The terrain box is not used once the configuration names a centre.
    CollisionEllipsoids e = collisionEllipsoids(store, kBox);
    expectVector(e.outer.centre, centre, 1e-6);
    expectVector(e.outer.lengths, Vector3d(1000, 2000, 500), 0.0);
    EXPECT_EQ(e.outer.rotation, 0.5);
    expectVector(e.inner.centre, centre, 1e-6);
    // Without a scale key the inner lengths are 0.95 of the outer ones: 1000, 2000 and 500 give
    // 950, 1900 and 475. Centre and rotation are taken over unchanged.
    expectVector(e.inner.lengths, Vector3d(950, 1900, 475), 1e-9);
    EXPECT_EQ(e.inner.rotation, 0.5);

    store.setString("INNER_OUTER_ELLIPSOID_SCALE", "0.5");
    // No box is passed from here on, as a configured centre makes the terrain unnecessary.
    e = collisionEllipsoids(store, std::nullopt);
    expectVector(e.inner.lengths, Vector3d(500, 1000, 250), 1e-9);

    Vector3d innerCentre;
    // The inner centre lies in zone 33 while the outer one is in 32, so a result computed with the
    // outer zone would miss by far more than the tolerance.
    ASSERT_TRUE(utmToCartesian(601000, 5201000, 900, 33, false, innerCentre));
    store.setString("INNER_ELLIPSOID_CENTER", "(601000, 5201000, 900)");
    store.setString("INNER_ELLIPSOID_UTM", "33");
    store.setString("INNER_ELLIPSOID_LENGTHX", "10");
    store.setString("INNER_ELLIPSOID_LENGTHY", "20");
    store.setString("INNER_ELLIPSOID_LENGTHZ", "30");
    store.setString("INNER_ELLIPSOID_ROTATION", "-1");
    // The scale of 0.5 is still in the store, yet the inner lengths are 10, 20 and 30 and not half
    // the outer ones: an inner centre of its own switches the derivation off. The outer ellipsoid
    // stays as it was.
    e = collisionEllipsoids(store, std::nullopt);
    expectVector(e.inner.centre, innerCentre, 1e-6);
    expectVector(e.inner.lengths, Vector3d(10, 20, 30), 0.0);
    EXPECT_EQ(e.inner.rotation, -1.0);
    expectVector(e.outer.lengths, Vector3d(1000, 2000, 500), 0.0);
}

// Naming a centre commits the configuration to the rest of its keys; the box handed in is no way
// out.
TEST(CollisionEllipsoids, AMissingKeyWithoutDefaultIsTheStoresError)
{
    struct Case {
        const char* missing;
        std::vector<std::pair<std::string, std::string>> entries;
    };
    // The second case lacks the lengths as well, but the error names the zone, so the zone is read
    // before them. The third lacks ELLIPSOID_ROTATION too and still gets as far as the inner
    // rotation: the outer rotation has a default, the inner one has none.
    const Case cases[] = {
        { "ELLIPSOID_LENGTHX",
            { { "ELLIPSOID_CENTER", "(600000, 5200000, 0)" }, { "ELLIPSOID_UTM", "32" }, { "ELLIPSOID_LENGTHY", "1" },
                { "ELLIPSOID_LENGTHZ", "1" } } },
        { "ELLIPSOID_UTM", { { "ELLIPSOID_CENTER", "(600000, 5200000, 0)" } } },
        { "INNER_ELLIPSOID_ROTATION",
            { { "ELLIPSOID_CENTER", "(600000, 5200000, 0)" }, { "ELLIPSOID_UTM", "32" }, { "ELLIPSOID_LENGTHX", "1" },
                { "ELLIPSOID_LENGTHY", "1" }, { "ELLIPSOID_LENGTHZ", "1" },
                { "INNER_ELLIPSOID_CENTER", "(600000, 5200000, 0)" }, { "INNER_ELLIPSOID_UTM", "32" },
                { "INNER_ELLIPSOID_LENGTHX", "1" }, { "INNER_ELLIPSOID_LENGTHY", "1" },
                { "INNER_ELLIPSOID_LENGTHZ", "1" } } },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.missing);
        try {
            collisionEllipsoids(storeOf(c.entries), kBox);
            // Reached only if nothing was thrown; without it a silent success would pass the test.
            ADD_FAILURE() << "no error";
        } catch (const std::runtime_error& e) {
            EXPECT_EQ(
                std::string(e.what()), std::string("no default value available for INI parameter '") + c.missing + "'");
        }
    }
}

// ---- navigation modes ----

std::vector<std::string> modeNames(const QtCamController& controller)
{
    // Keeps the controller's own order, which is what the callers compare.
    std::vector<std::string> names;
    for (const ControlMode* mode : controller.modes())
        names.push_back(mode->name());
    return names;
}

TEST(NavigationModes, RegisteredInTheirFixedOrder)
{
    // The application has to exist before the controllers below are created.
    testsupport::qtApplication();
    configtest::IniScope ini;
    HeightQuery heights(Datum::sphere(6378137.0), 100.0);
    Ellipsoid ellipsoid(false, 2.220446049250313e-16, 20, 20, 100012);
    // Both collision objects share the height query and the ellipsoid, which are declared first
    // and so outlive them. They are two objects all the same, so that the pointer comparisons at
    // the end can tell outer from inner.
    HeightmapEllipsoidCollisionInfo outer(&heights, &ellipsoid, Datum::sphere(6378137.0));
    HeightmapEllipsoidCollisionInfo inner(&heights, &ellipsoid, Datum::sphere(6378137.0));

    struct Case {
        const char* what;
        bool spaceMouse;
        const char* twoD;
        const char* rolling;
        std::vector<std::string> names;
        // The 3-D mouse device exists but found no device to read.
        bool unavailable = false;
    };
    // The set without a usable 3-D mouse: NM_FREEFLIGHT is missing, and so it must be too when the
    // device is present but not available.
    const std::vector<std::string> all = { "NM_HELICOPTER", "NM_POI", "NM_PANNING", "NM_SKYLINE", "NM_SKYLINEPOI" };
    const Case cases[] = {
        { "defaults", false, nullptr, nullptr, all },
        { "no 2D mode", false, "0", nullptr, { "NM_HELICOPTER", "NM_POI", "NM_SKYLINE", "NM_SKYLINEPOI" } },
        { "3-D mouse, projected", true, nullptr, "0",
            { "NM_HELICOPTER", "NM_FREEFLIGHT", "NM_POI", "NM_PANNING", "NM_SKYLINE", "NM_SKYLINEPOI" } },
        { "3-D mouse, rolling, no 2D", true, "0", "1",
            { "NM_HELICOPTER", "NM_FREEFLIGHT", "NM_POI", "NM_SKYLINE", "NM_SKYLINEPOI" } },
        { "3-D mouse switched on, but no device", true, nullptr, nullptr, all, true },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        INIFile store;
        // A null value leaves the key out of the store, so the default applies; that differs from
        // writing an empty value.
        if (c.twoD)
            store.setString("AVAILABILITY/2D_MODE", c.twoD);
        if (c.rolling)
            store.setString("AVAILABILITY/SPACEMOUSE_ROLLING", c.rolling);
        QtCamController controller(nullptr, "camcontroller", nullptr);
        navtest::ScriptedDevice spaceMouse("SPACEMOUSE");
        // Availability and device are settled before the modes are registered, because the
        // registration decides by them whether there is a free-flight mode.
        spaceMouse.setAvailable(!c.unavailable);
        if (c.spaceMouse)
            controller.addDevice(&spaceMouse);
        registerNavigationModes(controller, store, &outer, &inner);
        EXPECT_EQ(modeNames(controller), c.names);
        // Rolling "0" selects the projected variant, "1" the other. A case that yields
        // NM_FREEFLIGHT must set rolling, since a std::string cannot be built from a null pointer.
        if (ControlMode* free = controller.findMode("NM_FREEFLIGHT")) {
            const bool projected = dynamic_cast<ProjectedFreeFlightControlMode*>(free) != nullptr;
            EXPECT_EQ(projected, std::string(c.rolling) == "0");
        }
        auto* poi = dynamic_cast<SkylinePoiControlMode*>(controller.findMode("NM_SKYLINEPOI"));
        // Ends the test here, as the two checks below use the pointer.
        ASSERT_NE(poi, nullptr);
        // Takes both objects: the outer one as its collision object, the inner one for the point
        // of interest. Swapped arguments would compile just as well, so the pointers are compared.
        EXPECT_EQ(poi->collisionInfo(), &outer);
        EXPECT_EQ(poi->poiCollision(), &inner);
    }
}

TEST(NavigationModes, AModeWithoutItsCollisionObjectIsRefused)
{
    // The refusal comes from the constructor, so no half-built mode is left to use.
    try {
        HelicopterControlMode mode(nullptr);
        ADD_FAILURE() << "no error";
    } catch (const TerrainException& e) {
        EXPECT_EQ(std::string(e.what()), "No Collision Info Object supplied!");
    }
}

// ---- loader threads ----

TEST(ThreadRunner, AJobThatThrowsBecomesAnErrorLineAndARuntimeErrorWithTheOriginalInside)
{
    testsupport::qtApplication();
    struct Case {
        const char* what;
        // The exception is thrown by calling this inside the job, hence on the worker thread, and
        // not while the table is built.
        std::function<void()> thrower;
        std::string text;
        std::string inner; // what nested() finds
    };
    // The first two cases throw the same reason and differ in the flag alone: set, it yields the
    // general text, and the reason survives just in the nested exception. An int carries no text,
    // so a fixed one takes its place.
    const Case cases[] = {
        { "terrain exception with its flag",
            [] { throw TerrainExceptionReasons::exception(TerrainExceptionReasons::NoDataset, true); },
            "Terrain exception.", "terrain exception 0, generic" },
        { "terrain exception",
            [] { throw TerrainExceptionReasons::exception(TerrainExceptionReasons::NoDataset, false); },
            "No terrain dataset specified!", "terrain exception 0" },
        { "standard exception", [] { throw std::out_of_range("index 9"); }, "index 9", "out of range: index 9" },
        { "an int", [] { throw 7; }, "Unknown error condition", "int 7" },
    };
    // The exception nested in the runner's, described.
    auto nested = [](const std::exception& outer) -> std::string {
        // rethrow_if_nested throws the inner exception again with its own type, so the handlers
        // can tell the cases apart. With nothing nested it simply returns, and control reaches the
        // last line.
        try {
            std::rethrow_if_nested(outer);
        } catch (const TerrainException& e) {
            return "terrain exception " + std::to_string(e.reason()) + (e.generic() ? ", generic" : "");
        } catch (const std::out_of_range& e) {
            return std::string("out of range: ") + e.what();
        } catch (int value) {
            return "int " + std::to_string(value);
        } catch (...) {
            return "something else";
        }
        return "nothing nested";
    };
    // The level holds for the whole process; it is kept here and put back after the loop.
    const unsigned errorLevel = logging::errorLevel();
    logging::setErrorLevel(1);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Started before the job and read after the handler, so the line the runner writes on the
        // way is caught. One capture must end before the next can begin, so each pass closes its
        // own.
        testing::internal::CaptureStderr();
        try {
            ThreadRunner::execute(nullptr, [&c](INIFile&) { c.thrower(); });
            ADD_FAILURE() << "no error";
        } catch (const std::runtime_error& e) {
            EXPECT_EQ(std::string(e.what()), c.text);
            // The job's own exception, nested: its type and values reach
            // the caller.
            EXPECT_EQ(nested(e), c.inner);
        }
        const std::string err = testing::internal::GetCapturedStderr();
        EXPECT_NE(err.find("Caught exception in EXECUTE_THREADED: " + c.text), std::string::npos) << err;
    }
    logging::setErrorLevel(errorLevel);

    // The system's own exception reports its diagnostic text.
    try {
        ThreadRunner::execute(
            nullptr, [](INIFile&) { throw utils::Exception() << utils::Exception::ReasonTag("bad cell"); });
        ADD_FAILURE() << "no error";
    } catch (const std::runtime_error& e) {
        // Searches for the reason instead of comparing the whole text, so whatever else the
        // diagnostic text holds does not matter.
        EXPECT_NE(std::string(e.what()).find("bad cell"), std::string::npos) << e.what();
    }
}

TEST(ThreadRunner, AJobRunsOnAnotherThreadWithTheProcessWideStore)
{
    testsupport::qtApplication();
    configtest::IniScope ini;
    // Set in the process-wide store; the job must find it in the store it is handed.
    ini.set("MARK", "here");
    Qt::HANDLE worker = nullptr;
    std::string seen;
    // Capturing locals by reference works because the call returns after the job has ended. That
    // does not hold once a time limit cuts the wait short, see the next test.
    ThreadRunner::execute(nullptr, [&](INIFile& store) {
        worker = QThread::currentThreadId();
        seen = store.getString("MARK");
    });
    EXPECT_NE(worker, QThread::currentThreadId());
    EXPECT_EQ(seen, "here");
}

// A job that does not end (a dataset on a drive that stopped answering)
// ends the wait after STARTUP_JOB_TIME_LIMIT seconds with an error that
// names it; the job is left to finish on its own.
TEST(ThreadRunner, AJobThatTakesTooLongEndsTheWaitWithAnErrorNamingIt)
{
    testsupport::qtApplication();
    configtest::IniScope ini;
    ini.set("STARTUP_JOB_TIME_LIMIT", "0.2");
    // Shared and captured by value, because the job goes on after execute() has thrown and may
    // outlast this test's locals.
    auto release = std::make_shared<std::atomic<bool>>(false);
    QElapsedTimer clock;
    clock.start();
    // Keeps the runner's error line out of the test output; the text itself is checked on the
    // exception.
    testing::internal::CaptureStderr();
    try {
        ThreadRunner::execute(
            nullptr,
            [release](INIFile&) {
                // The loop ends by itself after 6000 * 5 ms, about 30 s, so the worker does not
                // run for ever even if the flag is not set.
                for (int i = 0; i < 6000 && !release->load(); ++i)
                    QThread::msleep(5);
            },
            "the terrain datasets");
        ADD_FAILURE() << "no error";
    } catch (const std::runtime_error& e) {
        EXPECT_NE(std::string(e.what()).find("Loading the terrain datasets did not finish within 0.2 seconds"),
            std::string::npos)
            << e.what();
    }
    testing::internal::GetCapturedStderr();
    // Still false, so it was the limit that ended the wait and not the job. Setting the flag now
    // lets the worker finish.
    EXPECT_FALSE(release->load());
    release->store(true);
    // Without a limit the wait lasts as long as the job.
    ini.set("STARTUP_JOB_TIME_LIMIT", "0");
    bool done = false;
    ThreadRunner::execute(nullptr, [&done](INIFile&) {
        // Longer than the 0.2 s used above, so a limit still in force would end this wait with an
        // error. The job writes to a local by reference, which is allowed here as the wait covers
        // it.
        QThread::msleep(300);
        done = true;
    });
    EXPECT_TRUE(done);
}

TEST(SceneSetup, EveryKeyGoesIntoTheGlobalPropertySetListsFolded)
{
    INIFile store = storeOf({ { "PLAIN", "1" }, { "LIST_0", "a" }, { "LIST_1", "b" }, { "NETWORK/ACTIVE", "0" } });
    // An entry from an earlier scene: its absence afterwards shows that the copy replaces the set
    // and does not add to it.
    props::globalPropertySet().setValues("STALE", { "x" });
    DidedezEzavazApplication::copyIntoGlobalPropertySet(store);
    props::PropertySet& global = props::globalPropertySet();
    EXPECT_EQ(global.entry("STALE"), nullptr);
    // The entry is dereferenced next, so a missing one has to end the test here.
    ASSERT_NE(global.entry("LIST"), nullptr);
    EXPECT_EQ(global.entry("LIST")->values, (std::vector<std::string> { "a", "b" }));
    // The numbered keys are folded into LIST and leave no entry of their own. A key with a section
    // keeps its full path, as the last check shows.
    EXPECT_EQ(global.entry("LIST_0"), nullptr);
    ASSERT_NE(global.entry("PLAIN"), nullptr);
    EXPECT_EQ(global.entry("PLAIN")->values, (std::vector<std::string> { "1" }));
    ASSERT_NE(global.entry("NETWORK/ACTIVE"), nullptr);
}

// ---- the program on the demo scene ----

bool isDark(QColor c)
{
    // Allows a little brightness in each channel instead of asking for pure black. The picture
    // checks use it to tell clear sky from terrain.
    return c.red() < 16 && c.green() < 16 && c.blue() < 16;
}

// The demo scene of the repository in a fresh folder, with a coarse relief
// and height file made by the same tools as scripts/run-demo uses.
std::string demoScenario(const std::string& name)
{
    // copy_file refuses to overwrite, so the folder has to be fresh. The scenarios each pass a
    // name of their own.
    const std::string root = shellscenario::freshScenario(name);
    const std::string work = root + "/work";
    for (const char* file : { "demo.tq3d", "demo.tlk" })
        std::filesystem::copy_file(std::string(VELMAROK_DEMO_DIR) + "/" + file, work + "/" + file);
    check(shellscenario::runTool(VELMAROK_MAKEDATASET,
              { "--quiet", "--pixel-size", "100", "--relief", QString::fromStdString(work + "/demo") }),
        "makedataset");
    check(shellscenario::runTool(VELMAROK_MAKEISOFIELD,
              { "--relief", "--pixel-size", "200", QString::fromStdString(work + "/demo-0.iso") }),
        "makeisofield");
    // Has to run before the cpm step below, which takes church.mesh from the folder this one
    // fills.
    check(shellscenario::runTool(VELMAROK_MAKEMESH, { "models", QString::fromStdString(work + "/mesh") }),
        "makemesh models");
    check(shellscenario::runTool(VELMAROK_MAKEMESH, { "village", QString::fromStdString(work + "/mesh/hamlet.lxpc") }),
        "makemesh village");
    check(shellscenario::runTool(VELMAROK_MAKEMESH,
              { "cpm", QString::fromStdString(work + "/mesh/church.mesh"),
                  QString::fromStdString(work + "/mesh/church.cpm") }),
        "makemesh cpm");
    // The number of trees is checked again in DemoWatcher::inspect(); change both together.
    check(shellscenario::runTool(
              VELMAROK_MAKEMESH, { "forest", QString::fromStdString(work + "/mesh/forest.shp"), "--trees", "500" }),
        "makemesh forest");
    check(shellscenario::runTool(VELMAROK_MAKESHAPES, { "demo", QString::fromStdString(work + "/shapes") }),
        "makeshapes demo");
    check(shellscenario::runTool(
              VELMAROK_MAKEMESH, { "lodmeshes", QString::fromStdString(work + "/village"), "--houses", "20" }),
        "makemesh lodmeshes");
    // The scenes are named by relative paths from here on. The working directory belongs to the
    // whole process, which is one reason the scenarios run in a child process.
    std::filesystem::current_path(work);
    return root;
}

bool successfulSessionOnDisk(bool& present)
{
    // Opens the settings anew for each question. A missing key also reads as false, so presence is
    // reported separately; otherwise "not written" would look like "written as false".
    UserScopeSettings settings("Velmarok", "VoskletVis");
    present = settings.contains("SuccessfulSession");
    return settings.value("SuccessfulSession").toBool();
}

// Watches the started program from inside its event loop: once the main
// window shows and the terrain rests, it checks what the user sees and
// closes the main window.
class DemoWatcher : public QObject {
public:
    // Polls every 5 ms. The timer fires once the program's event loop runs, so the watcher needs
    // no hook in the program itself.
    DemoWatcher()
    {
        m_clock.start();
        connect(&m_timer, &QTimer::timeout, this, [this] { tick(); });
        m_timer.start(5);
    }

    // Static, so that demoScenario() can ask for it after the event loop has ended, without
    // holding the watcher.
    static bool& sawTerrain()
    {
        static bool seen = false;
        return seen;
    }

private:
    // Goes through stages over many calls: look at the loading window if it is caught, wait until
    // the scene is ready, connect to the frames, wait until the view rests, then inspect and
    // close. An early return means "try again on the next tick".
    void tick()
    {
        // Null until the program has created its application object, so each use below tests it
        // first.
        auto* app = DidedezEzavazApplication::instance();
        // Shown before the scene's second half: the window says that the
        // tree and the entries that need it are loading.
        if (app && app->mainWidget() && app->mainWidget()->isVisible() && app->engineWidget()
            && !app->engineWidget()->isSceneReady() && !m_sawLoading) {
            // Set at once so that this stage runs a single time; a second pass would trigger the
            // marker again and switch it back on. If no tick falls into the loading phase the
            // stage is skipped, and inspect() leaves out the marker check.
            m_sawLoading = true;
            MainWidget* window = app->mainWidget();
            QAction* measure = window->action("actionMeasure");
            check(window->sceneLoading(), "the shown window is loading until the scene's second half is there");
            check(measure && !measure->isEnabled(), "Messen waits for the tools");
            shp::SHPListView* tree = window->shapeWidget() ? window->shapeWidget()->listView() : nullptr;
            check(tree && !tree->isEnabled()
                    && tree->viewport()->findChild<QLabel*>(QStringLiteral("sceneLoadingHint")) != nullptr,
                "the layer tree says it is loading");
            // The user switches the centre marker off in the View menu
            // meanwhile: the rest of the scene's set-up keeps the choice.
            QAction* marker = window->action("actionCentreMarker");
            check(marker && marker->isEnabled() && marker->isChecked(), "Mittelpunkt can be chosen at once");
            if (marker)
                marker->trigger();
        }
        // A terrain that does not settle within 240 s counts as a failure. Closing the window
        // still lets startApplication() return, so the scenario ends with a report instead of
        // hanging.
        if (m_clock.elapsed() > 240000) {
            check(false, "the demo terrain did not come to rest in time");
            m_timer.stop();
            if (app && app->mainWidget())
                app->mainWidget()->close();
            return;
        }
        if (!app || !app->mainWidget() || !app->mainWidget()->isVisible() || !app->engineWidget()
            || !app->engineWidget()->isSceneReady())
            return;
        TerrainEngineWidget* widget = app->engineWidget();
        // First tick with a complete scene. It connects once and asks for a repaint, since a view
        // already at rest might not draw again by itself, and then returns so that the event loop
        // can paint.
        if (!m_connected) {
            m_connected = true;
            widget->cameraUpdated.connect(this, &DemoWatcher::onFrame);
            QObject::connect(
                app->camController(), &QtCamController::controllerEventTriggered, this, [this] { ++m_ticks; });
            bool present = false;
            // The call on the left fills present before the right side reads it; && guarantees
            // that order.
            check(!successfulSessionOnDisk(present) && present, "SuccessfulSession is false while running");
            widget->update();
            return;
        }
        // At rest means three things: no redraw is scheduled, at least one frame was read, and the
        // frames have caught up with the controller's events. With 3 events and 2 frames a picture
        // is still due, and m_last would show an outdated view.
        if (app->camController()->redrawTimer().isActive() || m_frames == 0 || m_frames < m_ticks)
            return;
        // Timer and connection go first, so that neither another tick nor a later frame changes
        // m_last while it is inspected.
        m_timer.stop();
        widget->cameraUpdated.disconnect(this, &DemoWatcher::onFrame);
        inspect(*app);
        app->mainWidget()->close();
    }

    // Called while a frame is being drawn. The back buffer is read here because its content is
    // undefined once the buffers have been swapped.
    void onFrame(const Camera&)
    {
        TerrainEngineWidget* widget = DidedezEzavazApplication::instance()->engineWidget();
        m_last = testsupport::readBackBuffer(widget->width(), widget->height());
        ++m_frames;
    }

    // Runs once, on the resting view, and uses the last frame that was read. The checks on the
    // measuring tool trigger actions, so they come after the checks on the picture.
    void inspect(DidedezEzavazApplication& app)
    {
        TerrainEngineWidget* widget = app.engineWidget();
        MainWidget* window = app.mainWidget();
        testsupport::savePicture(m_last, "SceneSetup_demo_view");
        QImage whole = window->grab().toImage();
        // The toolkit's grab leaves the GL view out: the read-back frame
        // goes in its place.
        {
            QPainter painter(&whole);
            // mapTo() turns the view's corner into window coordinates, so the frame lands where
            // the view sits in the grabbed window.
            painter.drawImage(widget->mapTo(window, QPoint(0, 0)), m_last);
        }
        testsupport::savePicture(whole, "SceneSetup_demo_window");

        check(window->windowTitle() == "velmarok - demo", "window title");
        check(widget->parentWidget()
                && widget->parentWidget()->parentWidget() == static_cast<QWidget*>(window->mainSplitter()),
            "the engine widget sits in its container in the main splitter");
        check(widget->objectName() == "MainTerrainEngine", "engine widget name");
        check(widget->engine().getTerrains().size() == 1, "one terrain");
        // The houses come from the hamlet list that the "village" step of demoScenario() writes.
        check(widget->engine().getTerrains().front()->meshes().size() == 8, "the hamlet's eight houses stand on the terrain");
        // Counts the trees twice, in the engine's list and in the stage's records, so a forest
        // that is loaded but not handed on for drawing is noticed. The && chain tests size and
        // pointer before using them.
        check(widget->engine().getInstanceLists().size() == 1 && widget->engine().getInstanceLists().front()->instances.size() == 500
                && widget->engine().getInstancedMeshStage() && widget->engine().getInstancedMeshStage()->lists().size() == 1
                && widget->engine().getInstancedMeshStage()->lists().front()->records().size() == 500,
            "the forest's 500 trees are drawn by the instanced-mesh stage");
        check(widget->heightQuery() && widget->heightQuery()->levelCount() == 1, "the height file is loaded");
        check(widget->engine().getComplexMeshStage() && widget->engine().getComplexMeshStage()->hasMesh(0),
            "the church's complex mesh is loaded");
        check(widget->engine().getLODMeshStages().size() == 1 && widget->engine().getLODMeshStages().front()->isLoaded(),
            "the village's LOD-mesh dataset is loaded in its stage");

        // The terrain fills the lower half of the view; the sky above the
        // relief's far edge stays clear.
        const QImage& picture = m_last;
        // Guards the counts below: in a tiny picture their limits shrink towards zero and would
        // say little.
        check(picture.width() > 300 && picture.height() > 200, "the view has a usable size");
        long terrain = 0;
        for (int y = picture.height() / 2; y < picture.height(); ++y)
            for (int x = 0; x < picture.width(); ++x)
                terrain += !isDark(QColor(picture.pixel(x, y)));
        // More than nine tenths of the lower half must be lit. In a view of 1000 x 800 that is
        // more than 360000 of 400000 pixels; the product is formed as long before it is divided.
        check(terrain > long(picture.width()) * picture.height() / 2 * 9 / 10,
            "terrain covers the lower half: " + std::to_string(terrain));
        int sky = 0;
        // Samples every eighth pixel of one row near the top edge. At a width of 1000 these are
        // 125 samples, of which more than 112 must be dark.
        for (int x = 0; x < picture.width(); x += 8)
            sky += isDark(QColor(picture.pixel(x, 2)));
        check(sky > picture.width() / 8 * 9 / 10, "the sky is clear: " + std::to_string(sky));
        DemoWatcher::sawTerrain() = terrain > 0;

        // The position line: the font engine is set up for it, and the demo
        // scene places it inside the view, along the bottom edge.
        check(FontEngine::isInitialized(), "the font engine is set up");
        const Overlay* osd = OverlayManager::instance()->getOverlay("/OSD");
        check(osd && osd->isVisible(), "the position line is shown");
        // Picture rows count downwards, so "bottom half" means a top edge of at least half the
        // height.
        check(osd && osd->geometry().top >= picture.height() / 2 && osd->geometry().bottom <= picture.height(),
            "the position line lies inside the view, at its bottom");

        // Modes in their order, the start mode current.
        check(modeNames(*app.camController())
                == std::vector<std::string> { "NM_HELICOPTER", "NM_POI", "NM_PANNING", "NM_SKYLINE", "NM_SKYLINEPOI" },
            "navigation modes in order");
        check(app.camController()->currentModeName() == "NM_POI", "start mode");

        // No ellipsoid keys: both ellipsoids from the terrain's box.
        Vector3d minimum, maximum;
        widget->engine().getTerrains().front()->getBounds(minimum, maximum);
        const Vector3d centre = (minimum + maximum) * 0.5;
        // Half the box's diagonal, as in the test with kBox. The radii repeat the lengths found
        // there, twice this value in x and five times in z. The box passes through floats, which
        // step by about half a metre at Earth-centred coordinates of several million; the
        // tolerance of 1.0 leaves room for that.
        const double d = (minimum - centre).length();
        for (const Ellipsoid* e : { app.outerEllipsoid(), app.innerEllipsoid() }) {
            check(e && (e->centre() - centre).length() < 1.0, "ellipsoid centre");
            check(e && std::abs(e->radii().x - 2 * d) < 1.0 && std::abs(e->radii().z - 5 * d) < 1.0, "ellipsoid axes");
        }
        // The two ellipsoids are equal in size here, so the objects are told apart by address.
        check(app.outerCollision() && app.outerCollision() != app.innerCollision(), "two collision objects");

        // The demo offers no ski-route or ski-pass tab: both panels are made
        // after the first frame all the same, hidden and without a tab, with
        // the layer tree they watch.
        TabContainerWidget* tabs = window->explorerTabWidget();
        const std::pair<QWidget*, const char*> hiddenPanels[] = {
            { window->routingTab(), "the ski-route panel" },
            { window->statisticsTab(), "the ski-pass panel" },
        };
        for (const auto& [panel, name] : hiddenPanels) {
            check(panel != nullptr, std::string(name) + " is made");
            // indexOf() is negative for a widget that is no page of the tab container.
            check(panel && panel->isHidden() && tabs->indexOf(panel) < 0, std::string(name) + " is hidden, without a tab");
        }
        // Only the GL views and what lies over them are windows of the X
        // server: the explorer's pages beside the view are painted by the
        // toolkit (each native page cost the start X round trips).
        check(widget->internalWinId() != 0, "the view is a native window");
        for (int i = 0; i < tabs->count(); ++i)
            check(tabs->page(i)->internalWinId() == 0,
                "the explorer page " + tabs->page(i)->objectName().toStdString() + " is no native window");
        // The overview map's size grip lies over the map's GL window: it is
        // one of its own, or it would lie under the map, unseen.
        const auto* mapFrame = widget->findChild<QDialog*>(QStringLiteral("overview_map_frame"));
        const auto* grip = mapFrame ? mapFrame->findChild<QSizeGrip*>() : nullptr;
        check(grip && grip->isVisible() && grip->internalWinId() != 0, "the overview map's size grip is over the map");
        if (m_sawLoading) {
            QAction* marker = window->action("actionCentreMarker");
            // Looks at the action and at the overlay itself, since the later set-up could turn the
            // marker on again without touching the menu entry.
            check(marker && !marker->isChecked() && !widget->overlays().poiMarkerShown(),
                "the centre marker switched off while the scene loaded stays off");
        }
        // The scene's second half is there: the tree and the entries that
        // waited for it work; "Messen" starts the measuring tool.
        check(!window->sceneLoading(), "the window no longer loads");
        shp::SHPListView* tree = window->shapeWidget() ? window->shapeWidget()->listView() : nullptr;
        check(tree && tree->isEnabled()
                && tree->viewport()->findChild<QLabel*>(QStringLiteral("sceneLoadingHint")) == nullptr,
            "the layer tree takes input");
        QAction* measure = window->action("actionMeasure");
        check(measure && measure->isEnabled(), "Messen is usable");
        if (measure && measure->isEnabled()) {
            measure->trigger();
            // Read after the action was triggered: the registry's active tool is what takes the
            // mouse in the view, so the menu entry's state alone would prove little.
            tools::Tool* active = tools::ToolRegistry::instance().activeTool;
            check(active && active->name() == tools::MeasureTool::toolTitle(), "Messen starts the measuring tool");
            measure->trigger();
        }
        // The help and imprint windows, made after the first frame, hidden
        // until the Help menu asks for them.
        for (const char* name : { "helpWindow", "impressumWindow" }) {
            // Searches by name and type among the window's descendants; a count of two would mean
            // that the set-up made the window again.
            const QList<HtmlWindow*> made = window->findChildren<HtmlWindow*>(QLatin1String(name));
            check(made.size() == 1 && made.front()->isHidden(), std::string(name) + " is made once, hidden");
        }
    }

    QTimer m_timer;
    QElapsedTimer m_clock;
    bool m_sawLoading = false;
    bool m_connected = false;
    // Frames read since the connection was made. Together with m_ticks it tells whether the
    // picture is up to date.
    int m_frames = 0;
    int m_ticks = 0;
    // The last frame read; inspect() works on this copy and not on the live view.
    QImage m_last;
};

// A plain function without arguments, as qAddPreRoutine() demands. It runs while the application
// object is being constructed, which is early enough to see the loading phase; a QTimer could not
// run before that.
void startDemoWatcher()
{
    new DemoWatcher;
}

// Runs in the child process of the test below. It changes the working directory and the
// environment and starts the whole program, none of which could be undone for the other tests.
[[noreturn]] void demoScenario()
{
    // The argument selects the overload that prepares the files; this one takes none.
    demoScenario("demo");
    // The program as a user starts it under an X server (Xvfb here), not on
    // the toolkit's offscreen platform the other tests of the suite use.
    if (std::getenv("DISPLAY"))
        setenv("QT_QPA_PLATFORM", "xcb", 1);
    // Registered before startApplication(), which constructs the application and thereby runs the
    // routine.
    qAddPreRoutine(startDemoWatcher);
    auto [argc, argv] = shellscenario::commandLine({ "demo.tq3d" });
    const int result = startApplication(argc, argv);
    shellscenario::checkEqual(std::to_string(result), "0", "exit code after the main window was closed");
    check(DemoWatcher::sawTerrain(), "the terrain was seen");
    bool present = false;
    // Asked after the program has returned, because the flag is false while it runs. Together with
    // the check in tick() this shows both ends of its change.
    check(successfulSessionOnDisk(present) && present, "SuccessfulSession is true after a clean close");
    shellscenario::finish();
}

// A scene that names parts which are missing or not available: each is
// logged and skipped, and the scene still shows. The previous run did not
// end cleanly, so the update check runs before the splash screen. At the
// end the engine is torn down.
const char* const kPartsScene = R"(TERRAIN_DIR = .
BIN_DIR_IS_WORKING_DIR = false
TERRAIN_NAME_0 = missing
TERRAIN_NAME_1 = demo
TERRAIN_MESHES_1 = nolist.lxpc
LINKFILE = nolink
ISO_SURFACE_FILE = demo-0.iso
ISO_SURFACE_HEIGHT = 0
CADMESH_MESHFILE_0 = a.obj
CADMESH_MESHFILE_1 = parts.tq3d
CADMESH_MESHFILE_2 = c.obj
CADMESH_TEXTUREFILE_0 = a.png
CADMESH_TEXTUREFILE_1 = parts.tq3d
[COMPLEX_MESH]
FILE_0 = first.mesh
FILE_1 = second.mesh
FILE_2 = third.mesh
POSITION_0 = (600000, 5200000, 0)
POSITION_1 = (600000, 5200000, 0)
POSITION_2 = (600000, 5200000, 0)
EXTENT_0 = (1, 1, 1)
EXTENT_1 = (1, 1, 1)
EXTENT_2 = (1, 1, 1)
UTM_ZONE_1 = 61
[AVAILABILITY]
2D_MODE = 0
[GLOBAL]
ELLIPSOID_CENTER = (600000, 5200000, 1000)
ELLIPSOID_UTM = 32
ELLIPSOID_LENGTHX = 1000
ELLIPSOID_LENGTHY = 2000
ELLIPSOID_LENGTHZ = 500
)";

// Moves on by one character after a hit, so overlapping hits count too: "aa" occurs twice in
// "aaa".
std::size_t countOf(const std::string& text, const std::string& part)
{
    std::size_t count = 0;
    for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1))
        ++count;
    return count;
}

// Called by a timer until the scene is ready. Then it checks the logs against kPartsScene, tears
// the engine down and ends the event loop itself.
void checkSkippedParts()
{
    auto* app = DidedezEzavazApplication::instance();
    // The window shows once the terrain is there; the meshes and the rest
    // of the scene follow its first frame.
    if (!app || !app->mainWidget() || !app->mainWidget()->isVisible() || !app->engineWidget()
        || !app->engineWidget()->isSceneReady())
        return;
    // The variable must be set at this point, since a std::string cannot be built from a null
    // pointer.
    const std::string data = std::string(std::getenv("XDG_DATA_HOME")) + "/VoskletVis/";
    const std::string err = shellscenario::readFile(data + "err.log");
    const std::string out = shellscenario::readFile(data + "out.log");
    check(err.find("Dataset not found: missing\n") != std::string::npos, "the missing dataset is reported");
    // The scene names two datasets and the first is missing: the loader goes on to the second and
    // counts one terrain, not two.
    check(app->engineWidget()->engine().getTerrains().size() == 1, "the second dataset is opened");
    check(err.find("Could not find mesh list") != std::string::npos && err.find("nolist.lxpc") != std::string::npos,
        "the missing mesh list is reported");
    check(app->engineWidget()->engine().getTerrains().front()->meshes().empty(), "no mesh without a list");
    check(err.find("Could not find linkfile: nolink.tlk") != std::string::npos, "the missing link file is reported");
    // The second pair's files are there, but the scene file is no CAD mesh:
    // the engine refuses it.
    check(countOf(err, "Could not load cad mesh file: ") == 1 && err.find("c.obj") == std::string::npos,
        "only the CAD mesh pairs are looked at");
    // Pair 0 names files that do not exist and gives the single "Could not load" line. Pair 1
    // names the scene file, which exists, so it fails later, on being loaded. c.obj has no texture
    // beside it, forms no pair and does not appear in the log.
    check(err.find("Error loading CAD mesh '") != std::string::npos && err.find("parts.tq3d'") != std::string::npos,
        "a file that is no CAD mesh is reported");
    check(!app->engineWidget()->engine().getCADMeshStage() || app->engineWidget()->engine().getCADMeshStage()->meshCount() == 0,
        "no CAD mesh from it");
    check(err.find("Could not open complex mesh file: ") != std::string::npos, "the first complex mesh is missing");
    // UTM has the zones 1 to 60, so 61 cannot be placed. A missing file is passed over, but this
    // error ends the loading of complex meshes, and third.mesh is not reached.
    check(err.find("complex mesh 'second.mesh' has invalid utm-zone: 61") != std::string::npos, "zone warning");
    check(err.find("Error loading complex meshes: Invalid UTM-Zone") != std::string::npos, "complex meshes stop");
    check(err.find("third.mesh") == std::string::npos, "nothing after the invalid zone");
    // Both lines go to the same log, so their positions give the order in which they happened. The
    // search results are tested first, as a missing line has no meaningful position.
    const std::size_t update = out.find("the previous session did not end cleanly");
    const std::size_t splash = out.find("splash: Initialisiere");
    check(update != std::string::npos && splash != std::string::npos && update < splash,
        "the update check runs before the splash screen");

    const Ellipsoid* outer = app->outerEllipsoid();
    const Ellipsoid* inner = app->innerEllipsoid();
    // The scene gives no scale, so the default 0.95 turns the configured 2000 into 1900. The y
    // axis is asked because its length differs from the other two.
    check(outer && inner && std::abs(inner->radii().y - 1900.0) < 1e-6
            && (inner->centre() - outer->centre()).length() < 1e-6,
        "the inner ellipsoid is derived from the outer one");
    check(modeNames(*app->camController())
            == std::vector<std::string> { "NM_HELICOPTER", "NM_POI", "NM_SKYLINE", "NM_SKYLINEPOI" },
        "no panning mode");

    // The engine teardown deletes what the set-up made and empties the
    // store; there is no application INI to load again.
    check(!app->teardownEngine(), "no application INI to reload");
    // Needs the pointers to be cleared and not just the objects deleted. It has to follow the
    // checks above, which still read the engine.
    check(!app->mainWidget() && !app->engineWidget() && !app->camController() && !app->outerEllipsoid()
            && !app->innerEllipsoid() && !app->outerCollision() && !app->innerCollision(),
        "everything is torn down");
    // The scene file set this key, so its absence shows that the teardown cleared the store.
    check(!INIFile::instance().hasKey("TERRAIN_NAME_1"), "the store is emptied");
    // The main window is gone after the teardown, so closing it cannot end the program; the loop
    // is left explicitly with the code the scenario expects.
    QCoreApplication::exit(0);
}

[[noreturn]] void skippedPartsScenario()
{
    // Also enters the work folder, so the scene written next lies beside the demo's files it
    // refers to.
    demoScenario("parts");
    {
        // The block closes the stream, so the whole text is on disk before the program reads it.
        std::ofstream scene("parts.tq3d");
        scene << kPartsScene;
    }
    {
        UserScopeSettings settings("Velmarok", "VoskletVis");
        // Stands for a run that did not end properly. It is written before the start because the
        // program reads it early, ahead of the splash screen. The end of the block destroys the
        // settings object, which writes the value out.
        settings.setValue("SuccessfulSession", false);
    }
    if (std::getenv("DISPLAY"))
        setenv("QT_QPA_PLATFORM", "xcb", 1);
    // A lambda without captures converts to the plain function pointer that is needed here. The
    // timer is created inside it because it depends on the application object.
    qAddPreRoutine([] {
        auto* timer = new QTimer;
        QObject::connect(timer, &QTimer::timeout, checkSkippedParts);
        timer->start(5);
    });
    auto [argc, argv] = shellscenario::commandLine({ "parts.tq3d" });
    const int result = startApplication(argc, argv);
    shellscenario::checkEqual(std::to_string(result), "0", "exit code");
    shellscenario::finish();
}

// The demo scene started in the benchmark mode: the camera flies a
// camera-path file over the relief (north along the valley at 3000 m,
// looking ahead and down) in fixed steps and the program ends with 0.
[[noreturn]] void benchmarkScenario()
{
    demoScenario("benchmark");
    std::string scene = shellscenario::readFile("demo.tq3d");
    const std::string startMode = "START_NAVIGATIONMODE = NM_POI";
    // The scene must contain this line exactly as spelled: if find() misses it, replace() throws
    // and the child ends without reaching its checks.
    scene.replace(scene.find(startMode), startMode.size(), "START_NAVIGATIONMODE = NM_BENCHMARK");
    {
        std::ofstream path("flight.campath");
        // The coordinates run into millions of metres. The default of six digits would round them
        // to steps of ten metres or more and make the path jerk.
        path.precision(12);
        // Writes two lists of 16 points each, the flight at 3000 m and then a line at 1500 m.
        for (double height : { 3000.0, 1500.0 }) {
            path << "16\n";
            for (int i = 0; i < 16; ++i) {
                Vector3d p;
                // The points lie 800 m apart, from northing 5190000 to 5202000. The lower line is
                // moved 2000 m further north, so each of its points lies ahead of and below its
                // partner.
                utmToCartesian(
                    600000.0, 5190000.0 + 800.0 * i + (height < 2000.0 ? 2000.0 : 0.0), height, 32, false, p);
                path << "(" << p.x << ", " << p.y << ", " << p.z << ")\n";
            }
        }
    }
    // Replaces the demo scene. The new section goes to the end, since keys that follow a section
    // heading belong to it. The temporary stream closes at the end of the statement, before the
    // program starts.
    std::ofstream("demo.tq3d") << scene << "\n[BENCHMARK]\nBENCHMARK_PATH = flight.campath\nSTEP_SIZE = 0.2\n";
    if (std::getenv("DISPLAY"))
        setenv("QT_QPA_PLATFORM", "xcb", 1);
    auto [argc, argv] = shellscenario::commandLine({ "demo.tq3d" });
    // No watcher is installed: the program has to return by itself when the path is finished.
    const int result = startApplication(argc, argv);
    shellscenario::checkEqual(std::to_string(result), "0", "exit code after the flight");
    const std::string data = std::string(std::getenv("XDG_DATA_HOME")) + "/VoskletVis/";
    const std::string out = shellscenario::readFile(data + "out.log");
    const std::size_t loop = out.find("starting application event loop");
    const std::size_t flown = out.find("The camera path has been flown to its end.");
    check(flown != std::string::npos, "the path was flown");
    // A flight logged before the loop started would mean that the frames were not driven by
    // events.
    check(loop != std::string::npos && loop < flown, "the flight ran in the event loop's frames");
    shellscenario::finish();
}

class SceneSetupProcess : public ::testing::Test {
protected:
    // In this style the child starts the test program afresh and runs just this test, instead of
    // continuing from a fork. The threads and the application object of earlier tests are
    // therefore not carried over into it.
    void SetUp() override { GTEST_FLAG_SET(death_test_style, "threadsafe"); }
};

TEST_F(SceneSetupProcess, TheDemoSceneShowsItsTerrainAndEndsCleanlyOnClose)
{
    // The scenario does not return, so the child's exit code is the result: anything but 0, a
    // crash included, fails the test. The same holds for the two tests below.
    EXPECT_EXIT(demoScenario(), ::testing::ExitedWithCode(0), "");
}

TEST_F(SceneSetupProcess, TheBenchmarkModeFliesTheCameraPathAndEndsTheProgram)
{
    EXPECT_EXIT(benchmarkScenario(), ::testing::ExitedWithCode(0), "");
}

TEST_F(SceneSetupProcess, MissingAndUnavailablePartsAreLoggedAndSkipped)
{
    EXPECT_EXIT(skippedPartsScenario(), ::testing::ExitedWithCode(0), "");
}

} // namespace
