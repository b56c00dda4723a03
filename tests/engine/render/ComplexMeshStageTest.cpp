// The complex-mesh stage and the scene content of the terrain engine, with
// small box meshes standing in for the model readers: culling by the side
// planes and by visibility distance, the depth range of what is visible
// (also of boxes cut by a side plane), eviction of the mesh seen least
// recently, loads that fail, listeners that call back into the stage, and a
// picture of meshes standing on the generated relief.
#include "tests/GLTestSupport.h"

#include "engine/gl/Camera.h"
#include "engine/mesh/ComplexMeshDrawable.h"
#include "engine/render/ComplexMeshRenderStage.h"
#include "engine/gl/RenderOptions.h"
#include "engine/render/StereoRenderStageList.h"
#include "engine/render/Terrain.h"
#include "engine/dataset/TerrainDataset.h"
#include "engine/render/TerrainEngine.h"
#include "tests/config/IniScope.h"
#include "tests/engine/CapturedLog.h"
#include "tests/engine/ReliefSupport.h"
#include "tests/engine/TerrainStageSupport.h"

#include <gtest/gtest.h>

#include <GL/glew.h>
#include <QImage>

#include <atomic>
#include <cmath>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace complexmeshstagetest {

namespace {

constexpr double kPi = 3.14159265358979323846;

// A box standing on its origin (x and y from -0.5 to 0.5, z from 0 to 1,
// times the scale) in one colour, the top brighter than the sides.
class BoxMesh : public mesh::ComplexMeshDrawable {
public:
    explicit BoxMesh(QColor colour, std::atomic<int>* drawn = nullptr)
        : m_colour(colour)
        , m_drawn(drawn)
    {
    }
    void draw() override
    {
        if (m_drawn)
            ++*m_drawn;
        glPushAttrib(GL_ENABLE_BIT | GL_CURRENT_BIT | GL_TEXTURE_BIT);
        glDisable(GL_CULL_FACE);
        glDisable(GL_TEXTURE_2D);
        glDisable(GL_LIGHTING);
        glDisable(GL_FOG);
        glDisable(GL_BLEND);
        glDisable(GL_ALPHA_TEST);
        glMatrixMode(GL_MODELVIEW);
        glPushMatrix();
        if (placementSet) {
            const float* r = rotation.data();
            const GLfloat m[16] = { r[0], r[1], r[2], 0, r[3], r[4], r[5], 0, r[6], r[7], r[8], 0, 0, 0, 0, 1 };
            glMultMatrixf(m);
            glScalef(scale[0], scale[1], scale[2]);
        }
        const float x[2] = { -0.5f, 0.5f }, y[2] = { -0.5f, 0.5f }, z[2] = { 0.0f, 1.0f };
        glBegin(GL_QUADS);
        const auto shade = [&](double f) { glColor3d(m_colour.redF() * f, m_colour.greenF() * f, m_colour.blueF() * f); };
        shade(1.0);
        glVertex3f(x[0], y[0], z[1]), glVertex3f(x[1], y[0], z[1]), glVertex3f(x[1], y[1], z[1]), glVertex3f(x[0], y[1], z[1]);
        shade(0.8);
        glVertex3f(x[0], y[0], z[0]), glVertex3f(x[1], y[0], z[0]), glVertex3f(x[1], y[0], z[1]), glVertex3f(x[0], y[0], z[1]);
        glVertex3f(x[0], y[1], z[0]), glVertex3f(x[1], y[1], z[0]), glVertex3f(x[1], y[1], z[1]), glVertex3f(x[0], y[1], z[1]);
        shade(0.6);
        glVertex3f(x[0], y[0], z[0]), glVertex3f(x[0], y[1], z[0]), glVertex3f(x[0], y[1], z[1]), glVertex3f(x[0], y[0], z[1]);
        glVertex3f(x[1], y[0], z[0]), glVertex3f(x[1], y[1], z[0]), glVertex3f(x[1], y[1], z[1]), glVertex3f(x[1], y[0], z[1]);
        glEnd();
        glPopMatrix();
        glPopAttrib();
    }

private:
    QColor m_colour;
    std::atomic<int>* m_drawn;
};

// Reads "red.box", "green.box", ...: a box of that colour; nothing else.
// Counts the files it was asked for.
struct BoxReader {
    std::vector<std::string> asked;
    int id = mesh::registerComplexMeshReader([this](const std::string& path) -> mesh::ComplexMeshDrawable* {
        asked.push_back(path);
        const std::string suffix = ".box";
        if (path.size() <= suffix.size() || path.compare(path.size() - suffix.size(), suffix.size(), suffix) != 0)
            return nullptr;
        const QColor colour(QString::fromStdString(path.substr(0, path.size() - suffix.size())));
        return colour.isValid() ? new BoxMesh(colour) : nullptr;
    });
    ~BoxReader() { mesh::unregisterComplexMeshReader(id); }
};

// A camera at the origin looking down -z with y up, 45 degrees high, square.
Camera originCamera()
{
    Camera camera;
    camera.setViewport(100, 100);
    camera.setFieldOfView(45.0);
    camera.setLookAt(Vector3d(0, 0, 0), Vector3d(0, 0, -1), Vector3d(0, 1, 0));
    return camera;
}

// An axis-aligned box around a render-space centre.
OrientedBox boxAt(const Vector3d& centre, double half = 10.0)
{
    OrientedBox box;
    box.centre = centre;
    box.halfExtents = Vector3d(half, half, half);
    box.radius = std::sqrt(3.0) * half;
    return box;
}

ComplexMeshUserData dataFor(const std::string& path)
{
    ComplexMeshUserData data;
    data.path = path;
    return data;
}

RenderOptions& options()
{
    static RenderOptions o;
    return o;
}

void frame(ComplexMeshRenderStage& stage, const Camera& camera)
{
    stage.onUpdate(camera, options());
    stage.onRender(camera, 0);
}

// Keys asked for through the load-request signal.
struct RequestLog {
    std::vector<unsigned> requested;
    std::vector<unsigned> missing;
    void onRequest(ComplexMeshRenderStage::BBListRenderStage*, unsigned key, ComplexMeshUserData)
    {
        requested.push_back(key);
    }
    void onMissing(ComplexMeshRenderStage::BBListRenderStage*, unsigned key, ComplexMeshUserData)
    {
        missing.push_back(key);
    }
};

} // namespace

TEST(ComplexMeshStage, EulerRotationFollowsTheModelFormatsLayout)
{
    const Matrix3f identity = Matrix3f::fromEuler(0, 0, 0);
    for (int i = 0; i < 9; ++i)
        EXPECT_FLOAT_EQ(identity[i], (i % 4 == 0) ? 1.0f : 0.0f) << i;
    // a = 90 degrees alone: a turn about the y axis.
    const Matrix3f a = Matrix3f::fromEuler(kPi / 2, 0, 0);
    const float expected[9] = { 0, 0, -1, 0, 1, 0, 1, 0, 0 };
    for (int i = 0; i < 9; ++i)
        EXPECT_NEAR(a[i], expected[i], 1e-7) << i;
    // Any angles give a rotation: orthonormal with determinant 1.
    const Matrix3f r = Matrix3f::fromEuler(0.3, -1.1, 2.5);
    const Matrix3f product = r * r.transposed();
    for (int i = 0; i < 9; ++i)
        EXPECT_NEAR(product[i], (i % 4 == 0) ? 1.0f : 0.0f, 1e-6) << i;
    const Vector3f x = r.column(0), y = r.column(1), z = r.column(2);
    EXPECT_NEAR(x.cross(y).dot(z), 1.0, 1e-6);
}

TEST(ComplexMeshStage, DepthRangeOfBoxesInsideAcrossAndOutsideTheSidePlanes)
{
    const Camera camera = originCamera();
    float nearDepth = 0, farDepth = 0;

    // Wholly inside: the nearest and farthest corners along the view.
    OrientedBox inside = boxAt(Vector3d(0, 0, -250), 50);
    Vector3d corners[8];
    inside.corners(corners);
    ASSERT_TRUE(boxDepthRange(corners, camera, nearDepth, farDepth));
    EXPECT_NEAR(nearDepth, 200.0, 1e-3);
    EXPECT_NEAR(farDepth, 300.0, 1e-3);

    // Behind the eye or beside the frustum: not visible.
    boxAt(Vector3d(0, 0, 250), 50).corners(corners);
    EXPECT_FALSE(boxDepthRange(corners, camera, nearDepth, farDepth));
    boxAt(Vector3d(-5000, 0, -250), 50).corners(corners);
    EXPECT_FALSE(boxDepthRange(corners, camera, nearDepth, farDepth));

    // A slanted box whose far-out corners (x -3000) lie 2000 deeper than its
    // inner ones (x 10): the edges leave the left plane x = -t * depth
    // (t = tan 22.5 degrees) well before the outer corners, at depth
    // d0 + 2000 s with 10 - 3010 s = -t (d0 + 2000 s).
    for (unsigned i = 0; i < 8; ++i) {
        const bool outer = !(i & 1);
        const double z = (i & 4) ? -600.0 : -500.0;
        corners[i] = Vector3d(outer ? -3000.0 : 10.0, (i & 2) ? 10.0 : -10.0, outer ? z - 2000.0 : z);
    }
    const double t = std::tan(22.5 * kPi / 180.0);
    const auto crossing = [&](double d0) {
        const double s = (10.0 + t * d0) / (3010.0 - 2000.0 * t);
        return d0 + 2000.0 * s;
    };
    ASSERT_TRUE(boxDepthRange(corners, camera, nearDepth, farDepth));
    EXPECT_NEAR(nearDepth, 500.0, 1e-2);
    EXPECT_NEAR(farDepth, crossing(600.0), 0.5);
    EXPECT_LT(farDepth, 2000.0) << "an outer corner counted";
}

TEST(ComplexMeshStage, CullsBySidePlanesAndVisibilityDistance)
{
    testsupport::GLTestContext gl(64, 64);
    ASSERT_TRUE(gl.valid()) << gl.error().toStdString();
    const Camera camera = originCamera();
    ComplexMeshRenderStage stage(0);

    // Nothing visible yet: the float limits, reported all the same.
    float nearDepth = 0, farDepth = 0;
    stage.onUpdate(camera, options());
    EXPECT_TRUE(stage.getDepthRange(nearDepth, farDepth));
    EXPECT_EQ(nearDepth, 3.4028235e38f);
    EXPECT_EQ(farDepth, -3.4028235e38f);

    struct Case {
        Vector3d centre;
        float visibilityDistance;
        bool visible;
    };
    const Case cases[] = {
        { { 0, 0, -300 }, 0.0f, true }, // in front, no distance limit
        { { 0, 0, 300 }, 0.0f, false }, // behind
        { { 0, 0, -600 }, 500.0f, false }, // in front but beyond its distance
        { { 0, 0, -450 }, 500.0f, true }, // in front within its distance
        { { 0, 0, -100000 }, 0.0f, true }, // far away, no limit
        { { 0, 0, -100000 }, -1.0f, true }, // a negative distance is no limit
        { { 0, 900, -300 }, 0.0f, false }, // above the top plane
    };
    unsigned key = 0;
    for (const Case& c : cases)
        stage.add(key++, boxAt(c.centre), dataFor("x"), c.visibilityDistance);
    stage.onUpdate(camera, options());
    for (unsigned k = 0; k < key; ++k)
        EXPECT_EQ(stage.isVisible(k), cases[k].visible) << "case " << k;
    EXPECT_EQ(stage.visibleCount(), 4u);
    ASSERT_TRUE(stage.getDepthRange(nearDepth, farDepth));
    EXPECT_NEAR(nearDepth, 290.0, 1e-2);
    EXPECT_NEAR(farDepth, 100010.0, 1e-1);
}

TEST(ComplexMeshStage, EvictsTheMeshSeenLeastRecentlyAndLoadsItAgainWhenSeen)
{
    testsupport::GLTestContext gl(64, 64);
    ASSERT_TRUE(gl.valid()) << gl.error().toStdString();
    Camera camera = originCamera();
    ComplexMeshRenderStage stage(2);
    RequestLog log;
    stage.loadRequest.connect(&log, &RequestLog::onRequest);
    stage.missingMesh.connect(&log, &RequestLog::onMissing);

    // Three boxes, one in each direction along the x axis and -z.
    const Vector3d directions[3] = { { 0, 0, -1 }, { 1, 0, 0 }, { -1, 0, 0 } };
    const auto lookAt = [&](unsigned key) {
        camera.setLookAt(Vector3d(0, 0, 0), directions[key], Vector3d(0, 1, 0));
    };
    for (unsigned key = 0; key < 3; ++key)
        stage.add(key, boxAt(directions[key] * 300.0), dataFor("blue.box"), 0.0f);
    std::atomic<int> drawn { 0 };
    ASSERT_TRUE(stage.setMesh(0, new BoxMesh(Qt::red, &drawn)));
    ASSERT_TRUE(stage.setMesh(1, new BoxMesh(Qt::green, &drawn)));
    EXPECT_FALSE(stage.setMesh(7, new BoxMesh(Qt::red))) << "unknown key";
    EXPECT_EQ(stage.residentCount(), 2);

    // Seen in the order 1, 0: both drawn, nothing asked for.
    lookAt(1);
    frame(stage, camera);
    lookAt(0);
    frame(stage, camera);
    EXPECT_EQ(drawn.load(), 2);
    EXPECT_TRUE(log.requested.empty());

    // Box 2 comes into view: mesh 1, seen least recently, goes; box 2 is
    // asked for once and stays missing while nobody loads it.
    lookAt(2);
    frame(stage, camera);
    EXPECT_FALSE(stage.hasMesh(1));
    EXPECT_TRUE(stage.hasMesh(0));
    EXPECT_TRUE(stage.isLoadRequested(2));
    EXPECT_EQ(stage.residentCount(), 1);
    frame(stage, camera);
    EXPECT_EQ(log.requested, std::vector<unsigned>({ 2 }));
    EXPECT_EQ(log.missing, std::vector<unsigned>({ 2, 2 }));

    // With the loader connected a request is served at once, within the
    // frame, and an evicted mesh comes back when it is seen again.
    ComplexMeshRenderStage loading(2);
    BoxReader reader;
    loading.loadRequest.connect(&loading, &ComplexMeshRenderStage::loadNow);
    for (unsigned key = 0; key < 3; ++key)
        loading.add(key, boxAt(directions[key] * 300.0), dataFor("blue.box"), 0.0f);
    for (unsigned key : { 1u, 0u, 2u, 1u }) {
        lookAt(key);
        frame(loading, camera);
        EXPECT_TRUE(loading.hasMesh(key)) << key;
        EXPECT_LE(loading.residentCount(), 2);
    }
    // The last round brought 1 back by evicting 0 (seen before 2).
    EXPECT_FALSE(loading.hasMesh(0));
    EXPECT_TRUE(loading.hasMesh(2));
    EXPECT_EQ(reader.asked, std::vector<std::string>({ "blue.box", "blue.box", "blue.box", "blue.box" }));
}

TEST(ComplexMeshStage, ListenersMayCallBackIntoTheStage)
{
    testsupport::GLTestContext gl(64, 64);
    ASSERT_TRUE(gl.valid()) << gl.error().toStdString();
    const Camera camera = originCamera();
    ComplexMeshRenderStage stage(0);
    stage.add(0, boxAt(Vector3d(0, 0, -300)), dataFor("x"), 0.0f);

    // Every query and change of the stage from inside an emission.
    struct CallingBack {
        int seenResident = -1;
        void onMissing(ComplexMeshRenderStage::BBListRenderStage* s, unsigned key, ComplexMeshUserData data)
        {
            seenResident = s->residentCount();
            s->add(key + 1, boxAt(Vector3d(0, 0, -400)), data, 0.0f);
            s->setMesh(key, new BoxMesh(Qt::white));
        }
    } listener;
    stage.missingMesh.connect(&listener, &CallingBack::onMissing);
    frame(stage, camera);
    EXPECT_EQ(listener.seenResident, 0);
    EXPECT_TRUE(stage.hasMesh(0));
    EXPECT_EQ(stage.entryCount(), 2u);
}

TEST(ComplexMeshStage, LoaderThreadHandsInMeshesWhileFramesRun)
{
    testsupport::GLTestContext gl(64, 64);
    ASSERT_TRUE(gl.valid()) << gl.error().toStdString();
    const Camera camera = originCamera();
    ComplexMeshRenderStage stage(1);
    for (unsigned key = 0; key < 4; ++key)
        stage.add(key, boxAt(Vector3d(key * 30.0 - 45.0, 0, -300)), dataFor("x"), 0.0f);
    std::atomic<bool> done { false };
    std::thread loader([&] {
        for (int round = 0; round < 200; ++round)
            stage.setMesh(unsigned(round % 4), new BoxMesh(Qt::yellow));
        done = true;
    });
    while (!done)
        frame(stage, camera);
    loader.join();
    frame(stage, camera);
    EXPECT_GE(stage.residentCount(), 0);
    EXPECT_LE(stage.residentCount(), 4);
}

// ---- the engine's scene content ----

class ComplexMeshContent : public testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(gl.valid()) << gl.error().toStdString();
        engine = stagetest::makeEngine(64, 64);
    }
    // A mesh on the relief's area (zone 32 north) with a 100 m box.
    bool add(const std::string& path, const Vector3d& rotation = Vector3d(0, 0, 0), bool degrees = false)
    {
        return engine->addComplexMesh(path, Vector3d(600000, 5205000, 1500), Vector3d(100, 100, 100), 32, false,
            0.0f, rotation, Vector3d(1, 2, 3), degrees);
    }

    testsupport::GLTestContext gl { 64, 64 };
    configtest::IniScope ini;
    BoxReader reader;
    std::unique_ptr<TerrainEngine> engine;
};

TEST_F(ComplexMeshContent, TheDefaultLimitLoadsEveryMeshAtOnce)
{
    ASSERT_TRUE(add("red.box", Vector3d(90, 0, 0), true));
    ASSERT_TRUE(add("green.box"));
    ASSERT_TRUE(add("blue.box"));
    ComplexMeshRenderStage* stage = engine->getComplexMeshStage();
    ASSERT_NE(stage, nullptr);
    EXPECT_EQ(stage->residentLimit(), 0);
    EXPECT_EQ(stage->residentCount(), 3);
    for (unsigned key = 0; key < 3; ++key)
        EXPECT_TRUE(stage->hasMesh(key)) << key;

    // Keys in the order of the calls; rotation in degrees stored as radians,
    // the placement handed to the mesh.
    ComplexMeshUserData data;
    ASSERT_TRUE(stage->userData(0, data));
    EXPECT_EQ(data.path, "red.box");
    EXPECT_DOUBLE_EQ(data.rotation[0], kPi / 2);
    mesh::ComplexMeshDrawable* first = stage->mesh(0);
    EXPECT_TRUE(first->placementSet);
    EXPECT_EQ(first->rotation, Matrix3f::fromEuler(kPi / 2, 0, 0));
    EXPECT_EQ(first->scale[2], 3.0f);

    // The box is centred on the mesh origin: the UTM position in render space.
    OrientedBox box;
    ASSERT_TRUE(stage->box(1, box));
    const Vector3d centre = box.renderCentre();
    const double length = std::sqrt(centre.dot(centre));
    EXPECT_NEAR(length, 6.366e6, 3e4) << "not on the earth's surface";
    EXPECT_DOUBLE_EQ(box.halfExtents.x, 50.0);
    EXPECT_NEAR(box.radius, std::sqrt(3.0) * 50.0, 1e-9);
}

TEST_F(ComplexMeshContent, AFailedLoadIsLoggedAndDoesNotCountAsResident)
{
    ini.set("COMPLEX_MESH/MAXNUMRESIDENT", "1");
    {
        enginetest::CapturedLog log;
        ASSERT_TRUE(add("no-such-model.obj"));
        EXPECT_NE(log.take().find("Loading no-such-model.obj failed."), std::string::npos);
    }
    ComplexMeshRenderStage* stage = engine->getComplexMeshStage();
    EXPECT_EQ(stage->residentLimit(), 1);
    EXPECT_EQ(stage->residentCount(), 0);
    // The failure leaves room for the next mesh, which then fills the limit.
    ASSERT_TRUE(add("green.box"));
    ASSERT_TRUE(add("blue.box"));
    EXPECT_TRUE(stage->hasMesh(1));
    EXPECT_FALSE(stage->hasMesh(2));
    EXPECT_EQ(stage->residentCount(), 1);
    EXPECT_EQ(reader.asked, std::vector<std::string>({ "no-such-model.obj", "green.box" }));
}

// ---- a picture ----

// Three boxes (red, green, blue; 700 m wide, 1200 m high) standing on the
// relief, seen from the north-west: each is drawn where its base projects,
// over the terrain.
TEST(ComplexMeshPicture, MeshesStandOnTheRelief)
{
    constexpr int kWidth = 400, kHeight = 300;
    std::string error;
    const std::string& path = relieftest::sharedRelief(&error);
    ASSERT_EQ(error, "");
    testsupport::GLTestContext gl(kWidth, kHeight);
    ASSERT_TRUE(gl.valid()) << gl.error().toStdString();
    configtest::IniScope ini;
    stagetest::RegistrySlots registries;
    stagetest::GlslChoice glsl(false);
    BoxReader reader;
    auto engine = stagetest::makeEngine(kWidth, kHeight);
    ASSERT_FALSE(engine->createTerrain(path + "-missing"));
    EXPECT_TRUE(engine->getTerrains().empty());
    ASSERT_TRUE(engine->createTerrain(path));
    ASSERT_EQ(engine->getTerrains().size(), 1u);
    const GeoRefFactory& factory = *engine->getTerrains()[0]->dataset()->geoRefFactory();

    struct Placed {
        const char* file;
        double x, y;
        QColor colour;
    };
    const Placed placed[] = {
        { "red.box", 596000, 5208000, Qt::red },
        { "green.box", 600000, 5204000, Qt::green },
        { "blue.box", 604000, 5208000, Qt::blue },
    };
    for (const Placed& p : placed) {
        const double ground = relieftest::reliefHeight(p.x, p.y);
        ASSERT_TRUE(engine->addComplexMesh(p.file, Vector3d(p.x, p.y, ground - 50.0), Vector3d(700, 700, 2500), 32,
            false, 0.0f, Vector3d(0, 0, 0), Vector3d(700, 700, 1200), false));
    }
    Camera& camera = engine->getCamera();
    relieftest::placeCamera(camera, factory, { 585000, 5225000, 14000 }, { 600000, 5205000, 1500 }, kWidth, kHeight);

    for (int f = 0; f < 40; ++f) {
        gl.bind();
        glClearColor(0, 0, 0, 1);
        glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
        if (!engine->renderFrame() && f > 2)
            break;
    }
    EXPECT_EQ(engine->getComplexMeshStage()->visibleCount(), 3u);
    EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
    const QImage picture = gl.grab();
    testsupport::savePicture(picture, "ComplexMesh_boxesOnRelief");

    for (const Placed& p : placed) {
        const double ground = relieftest::reliefHeight(p.x, p.y);
        // The middle of the box, 600 m up.
        const Vector3d w = camera.projectToWindow(relieftest::renderPoint(factory, p.x, p.y, ground + 600.0));
        ASSERT_TRUE(w.x >= 0 && w.y >= 0 && w.x < kWidth && w.y < kHeight) << p.file;
        const QColor c = picture.pixelColor(int(w.x), kHeight - 1 - int(w.y));
        const int want[3] = { p.colour.red(), p.colour.green(), p.colour.blue() };
        const int got[3] = { c.red(), c.green(), c.blue() };
        for (int k = 0; k < 3; ++k) {
            if (want[k])
                EXPECT_GT(got[k], 100) << p.file << " channel " << k << " at " << w.x << ", " << w.y;
            else
                EXPECT_LT(got[k], 30) << p.file << " channel " << k << " at " << w.x << ", " << w.y;
        }
    }
}

} // namespace complexmeshstagetest
