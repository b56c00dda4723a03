// Projected photographs: the texture level that fits the slots, the view
// cone's geometry, the tiles' texture matrices of a lopsided frustum, the
// render stage's depth range and its hidden cones, images that vanish; and
// under Xvfb over the generated relief: the relief drawn from a pose, saved
// as a JPEG and projected back as a photograph with that pose, seen from the
// same pose, equals the plain view; a checkerboard photograph seen from
// aside lands where its pinhole model puts it, with its view cone drawn.
#include "tests/GLTestSupport.h"

#include "engine/dataset/GeoRefFactory.h"
#include "engine/dataset/TerrainDataset.h"
#include "engine/geo/CoordinateTransform.h"
#include "engine/geo/MatrixTransform.h"
#include "engine/geo/RenderSpace.h"
#include "engine/gl/Camera.h"
#include "engine/gl/GridOptions.h"
#include "engine/gl/ProjectedTextureOptions.h"
#include "engine/gl/RenderOptions.h"
#include "engine/imagery/CameraModel.h"
#include "engine/imagery/GDALTexture.h"
#include "engine/imagery/Photograph.h"
#include "engine/imagery/ProjectedTexture.h"
#include "engine/imagery/ProjectedTextureRenderStage.h"
#include "engine/render/StereoRenderStageList.h"
#include "engine/render/Terrain.h"
#include "engine/render/TerrainEngine.h"
#include "tests/CapturedLog.h"
#include "tests/GeoTiffWriter.h"
#include "tests/config/IniScope.h"
#include "tests/engine/ReliefSupport.h"
#include "tests/engine/TerrainStageSupport.h"
#include "tests/engine/imagery/PhotoRasters.h"
#include "tests/terrain-support/TempDir.h"

#include <gtest/gtest.h>

#include <QImage>

#include <cmath>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

namespace projectedtexturetest {

using projected_texture_detail::GenericProjection;

// The one spatial reference of these tests. Positions such as 600000, 5205000, 3000 are easting,
// northing and height in metres in this zone, and the same string goes to setOrigin when a test
// needs an independent placement to compare with.
const char* const kUtm32 = "+proj=utm +zone=32 +datum=WGS84 +units=m +no_defs";

// The camera may be null: RefusedFilesAddNothing uses that to get a photograph without a camera
// model. The pointer is stored as given, so it has to stay valid as long as the photograph is
// used.
std::shared_ptr<photo::Photograph> photographAt(const Vector3d& position, const photo::PinholeCamera* camera)
{
    auto photograph = std::make_shared<photo::Photograph>();
    photograph->name = "test";
    photograph->position = position;
    // Looking straight down, the image's top to the north.
    photograph->setOrientation(photo::Quaternion());
    photograph->camera = camera;
    return photograph;
}

// Turns a throwing call into a comparable string. An empty result means that nothing was thrown,
// so a test that accepts any message compares with "" for inequality. An exception not derived
// from std::exception passes through and fails the test.
template <typename F> std::string failureOf(F call)
{
    try {
        call();
    } catch (const std::exception& e) {
        return e.what();
    }
    return std::string();
}

// The stage and the slots as every test finds them.
struct CleanSlots {
    // The options are a singleton shared by all tests of the process, so the slots are emptied on
    // entry as well as on exit. Tests declare this object first, which makes it the last local to
    // be destroyed.
    CleanSlots() { ProjectedTextureOptions::instance().reset(); }
    ~CleanSlots()
    {
        ProjectedTextureOptions::instance().reset();
        ProjectedTextureRenderStage& stage = ProjectedTextureRenderStage::instance();
        // The list is read anew on each pass because removal changes it. Looping until it is empty
        // also copes with a texture that was added twice, for which a single removal is not
        // enough.
        while (!stage.textures().empty())
            stage.removeProjectedTexture(stage.textures().front());
    }
};

TEST(ProjectedTexture, TheLevelRisesUntilSixTilesHoldTheImage)
{
    CleanSlots clean;
    TempDir dir;
    const std::string survey = dir.file("survey.tif"), large = dir.file("large.tif");
    // With tiles of 4096 pixels, 10000 x 7000 needs 3 x 2 = 6 tiles and fits at level 0. 13000 x
    // 9000 would need 4 x 3 = 12, but halved to 6500 x 4500 it needs 2 x 2 = 4, hence level 1.
    ASSERT_TRUE(photorasters::writeSparse(survey, 10000, 7000, 3));
    ASSERT_TRUE(photorasters::writeSparse(large, 13000, 9000, 3));
    const auto photograph
        = photographAt({ 600000, 5205000, 3000 }, photo::PinholeCamera::builtinParameters("UltraCam D", ""));
    const ProjectedTexture::ptr surveyTexture = ProjectedTexture::create(photograph, survey, kUtm32);
    const ProjectedTexture::ptr largeTexture = ProjectedTexture::create(photograph, large, kUtm32);
    EXPECT_EQ(projectedTileEdge(), 4096);

    surveyTexture->fitTextureLevel();
    EXPECT_EQ(surveyTexture->getTextureLevel(), 0);
    largeTexture->fitTextureLevel();
    EXPECT_EQ(largeTexture->getTextureLevel(), 1);
    // A level finer than the one that fits is not taken over, so the level stays at 1. A coarser
    // one is accepted, as the request for level 3 shows.
    largeTexture->setTextureLevel(0);
    EXPECT_EQ(largeTexture->getTextureLevel(), 1);
    largeTexture->setTextureLevel(3);
    EXPECT_EQ(largeTexture->getTextureLevel(), 3);
    int width = 0, height = 0;
    largeTexture->getDisplayImageSize(width, height);
    // Each level halves both sides: 13000 >> 3 is 1625 and 9000 >> 3 is 1125. Only the display
    // size follows the level; getImageSize keeps reporting the size of the file.
    EXPECT_EQ(width, 13000 >> 3);
    EXPECT_EQ(height, 9000 >> 3);
    largeTexture->getImageSize(width, height);
    EXPECT_EQ(width, 13000);
    EXPECT_EQ(height, 9000);
    EXPECT_EQ(largeTexture->getName(), large);

    // Displayed at level 0 it would need 12 tiles: display fits the level first.
    surveyTexture->setTextureLevel(0);
    ProjectedTexture::ptr fresh = ProjectedTexture::create(photograph, large, kUtm32);
    // Nobody has called fitTextureLevel on this texture, so the level 1 expected below can only
    // come from display itself.
    fresh->display(true);
    EXPECT_EQ(fresh->getTextureLevel(), 1);
    // display only asks for the change; swapPending carries it out. The slots are therefore
    // counted after the swap, and the four in use are the 2 x 2 tiles of level 1.
    ASSERT_TRUE(ProjectedTextureOptions::instance().swapPending());
    EXPECT_TRUE(fresh->isDisplayed());
    unsigned used = 0;
    for (unsigned i = 0; i < ProjectedTextureOptions::slotCount; ++i)
        used += ProjectedTextureOptions::instance().getTexture(i).used ? 1u : 0u;
    EXPECT_EQ(used, 4u);
}

TEST(ProjectedTexture, TheConeScalesTheFrustumToItsDistance)
{
    CleanSlots clean;
    TempDir dir;
    const std::string image = dir.file("image.tif");
    ASSERT_TRUE(photorasters::writeSparse(image, 64, 48, 3));
    const photo::PinholeCamera* camera = photo::PinholeCamera::builtinParameters("DigiCAM Oblique", "147");
    const auto photograph = photographAt({ 600000, 5205000, 3000 }, camera);
    const ProjectedTexture::ptr texture = ProjectedTexture::create(photograph, image, kUtm32);
    // frustum and tileMatrix are reached through GenericProjection. The cast is to a reference, so
    // a texture of another type throws std::bad_cast here instead of giving a null pointer.
    auto& projection = dynamic_cast<GenericProjection&>(*texture);

    const RelativeMatrixTransform::Placement placement = RelativeMatrixTransform::setOrigin(600000, 5205000, 3000, kUtm32);
    EXPECT_NEAR((texture->getPosition() - placement.cartesianOrigin).length(), 0.0, 1e-6);

    Vector3d right, up, forward;
    texture->getAxes(right, up, forward);
    // Straight down: forward is the local down, up the local north.
    const Vector3d down = -texture->getPosition().normalized();
    // The down vector points to the origin of render space. A dot product of 0.999 corresponds to
    // about 2.6 degrees, so the tolerance leaves room for the local vertical to differ slightly
    // from that direction.
    EXPECT_NEAR(forward.dot(down), 1.0, 1e-3);
    // The local frame follows the grid, which is not quite square on the sphere.
    EXPECT_NEAR(right.dot(up), 0.0, 1e-3);

    std::vector<Vector3d> points;
    texture->getPoints(points);
    // The apex comes first, then the four corners of the image going round: 1 is right top, 2 left
    // top, 3 left bottom. The checks below depend on this order.
    ASSERT_EQ(points.size(), 5u);
    EXPECT_NEAR((points[0] - texture->getPosition()).length(), 0.0, 1e-6);
    // The four values are left, right, bottom and top of the frustum at distance 1. Multiplying
    // them by a distance gives the offsets from the viewing axis there, and left and bottom are
    // normally negative.
    const double* f = projection.frustum();
    // Corner 1 is (right, top) of the frustum at 1000 units.
    const Vector3d corner1 = texture->getPosition() + forward * 1000.0 + right * (1000.0 * f[1]) + up * (1000.0 * f[3]);
    // No distance has been set yet, so this also fixes the default cone distance at 1000 units.
    EXPECT_NEAR((points[1] - corner1).length(), 0.0, 0.01);
    const Vector3d corner3 = texture->getPosition() + forward * 1000.0 + right * (1000.0 * f[0]) + up * (1000.0 * f[2]);
    EXPECT_NEAR((points[3] - corner3).length(), 0.0, 0.01);

    const double before = (points[1] - points[0]).length();
    texture->setConeDistance(500);
    texture->getPoints(points);
    // All corners lie on rays from the apex, so going from 1000 to 500 units halves each edge. The
    // next check confirms it across the image: the top side is as long as the frustum's width
    // times 500.
    EXPECT_NEAR((points[1] - points[0]).length(), before / 2.0, 0.01);
    EXPECT_NEAR((points[2] - points[1]).length(), 500.0 * (f[1] - f[0]), 0.01);

    EXPECT_EQ(texture->getConeColour(), ProjectedTexture::defaultConeColour);
    EXPECT_EQ(ProjectedTexture::selectedConeColour, Vector3f(1, 1, 1));
}

// Each tile's matrix maps the directions through the corners of its
// window to the corners of its texture, for a frustum that is off centre.
TEST(ProjectedTexture, TileMatricesDivideALopsidedFrustum)
{
    CleanSlots clean;
    TempDir dir;
    const std::string large = dir.file("large.tif");
    ASSERT_TRUE(photorasters::writeSparse(large, 13000, 9000, 3));
    const photo::PinholeCamera* camera = photo::PinholeCamera::builtinParameters("DigiCAM Oblique", "147");
    auto photograph = photographAt({ 600000, 5205000, 3000 }, camera);
    // Two rotations tilt and turn the view, so that a matrix which only works for a camera looking
    // straight down along the grid would fail.
    photograph->setOrientation(photo::Quaternion::rotationX(30) * photo::Quaternion::rotationZ(20));
    const ProjectedTexture::ptr texture = ProjectedTexture::create(photograph, large, kUtm32);
    auto& projection = dynamic_cast<GenericProjection&>(*texture);
    const double* f = projection.frustum();
    // Guards the test itself: with a symmetric frustum, a matrix that mixed up left and right
    // could still pass.
    EXPECT_GT(f[1], -f[0]) << "the principal point lies left of the centre";

    GDALTexture tiles;
    // Edge 4096 at level 1 gives the same 2 x 2 split that the texture would use for this image,
    // so the loop meets tiles at every corner of the frustum.
    tiles.readImage(large, 4096, 1);
    ASSERT_EQ(tiles.getTileCount(), 4);
    Vector3d right, up, forward;
    texture->getAxes(right, up, forward);
    for (int i = 0; i < 4; ++i) {
        const GDALTexture::Tile tile = tiles.getTile(i);
        const Matrix4d m = projection.tileMatrix({ tile.uMin, tile.uMax, tile.vMin, tile.vMax });
        // Image pixel (x, y) from the top left; its direction at distance 1.
        auto pointOf = [&](double x, double y, double distance) {
            // Image rows count downwards while the frustum's values grow upwards, so y = 0 gives
            // the top f[3] and y = 9000 the bottom f[2]. Dividing by the full size means that the
            // tile's x0 to y1 count pixels of the file, not of level 1.
            const double fx = f[0] + (f[1] - f[0]) * x / 13000.0, fy = f[3] - (f[3] - f[2]) * y / 9000.0;
            return texture->getPosition() + (forward + right * fx + up * fy) * distance;
        };
        auto st = [&](const Vector3d& p) {
            const Vector4d h = m * Vector4d(p.x, p.y, p.z, 1.0);
            // The division by w makes the mapping projective: points on one ray from the apex get
            // the same texture coordinates, however far away they are.
            return Vector2d(h.x / h.w, h.y / h.w);
        };
        // Two distances are needed because a matrix without the right perspective term could match
        // at one of them and drift at the other.
        for (double distance : { 200.0, 3000.0 }) {
            // The tile's top left pixel maps to (0, 0) and its bottom right to (1, 1), so the
            // second texture coordinate grows downwards, in the order of the image rows.
            const Vector2d topLeft = st(pointOf(tile.x0, tile.y0, distance));
            EXPECT_NEAR(topLeft.x, 0.0, 1e-6) << i;
            EXPECT_NEAR(topLeft.y, 0.0, 1e-6) << i;
            const Vector2d bottomRight = st(pointOf(tile.x1, tile.y1, distance));
            EXPECT_NEAR(bottomRight.x, 1.0, 1e-6) << i;
            EXPECT_NEAR(bottomRight.y, 1.0, 1e-6) << i;
            const Vector2d middle = st(pointOf((tile.x0 + tile.x1) / 2.0, (tile.y0 + tile.y1) / 2.0, distance));
            EXPECT_NEAR(middle.x, 0.5, 1e-6) << i;
            EXPECT_NEAR(middle.y, 0.5, 1e-6) << i;
        }
    }
}

TEST(ProjectedTexture, RefusedFilesAddNothing)
{
    CleanSlots clean;
    TempDir dir;
    const auto photograph
        = photographAt({ 600000, 5205000, 3000 }, photo::PinholeCamera::builtinParameters("UltraCam D", ""));
    const std::string grey = dir.file("grey.tif"), gone = dir.file("gone.tif");
    // One band makes this file unusable, whereas the other has three and is valid. The failures
    // below that use the valid file therefore come from the photograph and not from the image.
    ASSERT_TRUE(photorasters::writeSparse(grey, 100, 80, 1));
    ASSERT_TRUE(photorasters::writeSparse(gone, 100, 80, 3));
    EXPECT_EQ(failureOf([&] { ProjectedTexture::create(photograph, grey, kUtm32); }),
        grey + ": unexpected number of channels");
    EXPECT_EQ(failureOf([&] { ProjectedTexture::create(photograph, dir.file("none.jpg"), kUtm32); }),
        "cannot open the dataset '" + dir.file("none.jpg") + "'");
    EXPECT_NE(failureOf([&] { ProjectedTexture::create(nullptr, gone, kUtm32); }), "");
    auto cameraless = photographAt({ 600000, 5205000, 3000 }, nullptr);
    EXPECT_EQ(failureOf([&] { ProjectedTexture::create(cameraless, gone, kUtm32); }),
        "the photograph 'test' has no camera model");

    // Shown once, then its file goes: the next display names the file, and
    // a swap that was already asked for drops it with one logged error.
    const ProjectedTexture::ptr shown = ProjectedTexture::create(photograph, gone, kUtm32);
    shown->display(true);
    // The file goes after display has asked for the swap but before the swap runs. This separates
    // two failures: a new call to display throws at once, while the request already waiting fails
    // only inside swapPending.
    std::filesystem::remove(gone);
    EXPECT_EQ(failureOf([&] { shown->display(true); }), "cannot open the dataset '" + gone + "'");
    // The capture has to start before swapPending, because that call reports the missing file
    // through the log instead of throwing.
    testsupport::CapturedLog log(10);
    // The swap still counts as done although its only photograph was dropped. What it leaves is an
    // empty set, as the loop over the slots checks.
    EXPECT_TRUE(ProjectedTextureOptions::instance().swapPending());
    const std::string lines = log.take();
    EXPECT_NE(lines.find("cannot open the dataset '" + gone + "'"), std::string::npos) << lines;
    EXPECT_FALSE(shown->isDisplayed());
    for (unsigned i = 0; i < ProjectedTextureOptions::slotCount; ++i)
        EXPECT_FALSE(ProjectedTextureOptions::instance().getTexture(i).used);
}

// A cone whose points are given: apex and corners along one line from the eye.
class FixedCone : public ProjectedTexture {
public:
    // The points are handed out unchanged by getPoints, which lets a test choose the distances
    // from the camera exactly without a file or a camera model.
    explicit FixedCone(std::vector<Vector3d> points)
        : m_points(std::move(points))
    {
    }
    void getPoints(std::vector<Vector3d>& points) const override { points = m_points; }
    void getAxes(Vector3d&, Vector3d&, Vector3d&) const override { }
    std::string getName() const override { return "fixed"; }
    void loadPreview() override { }
    void releasePreview() override { }
    bool hasPreview() const override { return false; }
    // The three size queries leave their arguments untouched, so nothing may be read from them
    // after a call on this class.
    void getCurrentImageSize(int&, int&) const override { }
    void getDisplayImageSize(int&, int&) const override { }
    void getImageSize(int&, int&) const override { }
    // Counting is all that rendering does here; the test reads the counter to see how often the
    // stage drew the cone.
    void render(const Camera&) override { ++renders; }
    void fitTextureLevel() override { }
    void loadTexture() override { }
    int renders = 0;

private:
    std::vector<Vector3d> m_points;
};

TEST(ProjectedTextureRenderStage, DepthRangeOfTheCones)
{
    CleanSlots clean;
    testsupport::GLTestContext gl(16, 16);
    ASSERT_TRUE(gl.valid()) << gl.error().toStdString();
    ProjectedTextureRenderStage& stage = ProjectedTextureRenderStage::instance();
    Camera camera;
    camera.setPosition(Vector3d(10, 20, 30));
    RenderOptions options;
    float nearDistance = -1, farDistance = -1;
    stage.onUpdate(camera, options);
    // With no cones there is no range to report, and the call says so by returning false.
    EXPECT_FALSE(stage.getDepthRange(nearDistance, farDistance));

    // Seen from the camera at (10, 20, 30), the five points are 100, 1100, 500, 600 and 600 units
    // away, each along a coordinate axis. Only the first two decide the range.
    auto cone = std::make_shared<FixedCone>(std::vector<Vector3d> { Vector3d(110, 20, 30), Vector3d(10, 1120, 30),
        Vector3d(10, 20, 530), Vector3d(10, 20, -570), Vector3d(-590, 20, 30) });
    stage.addProjectedTexture(cone);
    stage.addProjectedTexture(cone);
    stage.onUpdate(camera, options);
    ASSERT_TRUE(stage.getDepthRange(nearDistance, farDistance));
    // The range is widened by one percent at each end: 100 x 0.99 = 99 and 1100 x 1.01 = 1111.
    // This keeps the outermost points off the clipping planes.
    EXPECT_FLOAT_EQ(nearDistance, 99.0f);
    EXPECT_FLOAT_EQ(farDistance, 1111.0f);

    // Added twice, removed once: still drawn.
    stage.removeProjectedTexture(cone);
    ASSERT_EQ(stage.textures().size(), 1u);
    stage.onRender(camera, 0);
    EXPECT_EQ(cone->renders, 1);
    stage.removeProjectedTexture(cone);
    // This is the third removal after two additions. The surplus one finds nothing to remove and
    // must do no harm.
    stage.removeProjectedTexture(cone);
    EXPECT_TRUE(stage.textures().empty());
    // No onUpdate has run since the last removal, so an emptied stage must not go on reporting its
    // former range.
    EXPECT_FALSE(stage.getDepthRange(nearDistance, farDistance));
}

constexpr int kWidth = 320;
constexpr int kHeight = 240;

// A failure to make the relief is recorded as a test failure, but the path is returned all the
// same; ReliefScene::start then stops when the terrain does not load.
const std::string& reliefPath()
{
    std::string error;
    const std::string& made = relieftest::sharedRelief(&error);
    EXPECT_EQ(error, "");
    return made;
}

// The photograph a camera would take: its position (UTM), its axes in the
// local frame of that position, a pinhole of its frustum.
std::shared_ptr<photo::Photograph> photographOf(const Camera& camera, const Vector3d& eyeUtm)
{
    const RelativeMatrixTransform::Placement placement
        = RelativeMatrixTransform::setOrigin(eyeUtm.x, eyeUtm.y, eyeUtm.z, kUtm32);
    const Matrix4f& m = placement.transform->matrix();
    Matrix3d frame;
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 3; ++c)
            frame(r, c) = double(m(r, c));
    // The columns of the frame are the local axes in render space, so its inverse takes the
    // camera's axes back into the local frame. A transpose would not do, since the local axes are
    // not exactly perpendicular.
    const Matrix3d toLocal = frame.inverse();
    int width = 0, height = 0;
    camera.getViewportSize(width, height);
    const Matrix4d& projection = camera.getProjectionMatrix();
    // For a symmetric frustum this is half its width at distance 1. The focal length in pixels
    // follows as half the image width over it: 320 pixels wide and a matrix entry of 2 give 160 /
    // 0.5 = 320.
    const double right = 1.0 / projection(0, 0);
    auto photograph = std::make_shared<photo::Photograph>();
    photograph->name = "view";
    photograph->position = eyeUtm;
    photograph->right = toLocal * camera.getRightVector();
    photograph->up = toLocal * camera.getUpVector();
    photograph->camera = photo::PinholeCamera::create((width / 2.0) / right, width / 2.0, height / 2.0, width, height);
    return photograph;
}

// The relief without its coordinate grid, whose lines would cross the
// photographs.
struct ReliefScene {
    struct NoGrid {
        // The initialiser runs before the constructor's body, so the old setting is saved before
        // it is changed. As the scene's first member this object is destroyed last, and the grid
        // stays off until the engine is gone.
        bool saved = GridOptions::instance().enabled;
        NoGrid() { GridOptions::instance().enabled = false; }
        ~NoGrid() { GridOptions::instance().enabled = saved; }
    } noGrid;
    // Members are destroyed in reverse order, so the engine, declared further down, goes before
    // this context does.
    testsupport::GLTestContext gl { kWidth, kHeight };
    configtest::IniScope ini;
    std::unique_ptr<stagetest::RegistrySlots> registries;
    std::unique_ptr<stagetest::GlslChoice> glsl;
    std::unique_ptr<TerrainEngine> engine;
    Terrain* terrain = nullptr;

    // The photographs' textures go while their context is still there.
    ~ReliefScene()
    {
        // The context is made current first because dropping the photographs may delete GL
        // textures. This destructor runs before that of CleanSlots, which then finds the slots and
        // the stage already empty.
        gl.bind();
        ProjectedTextureOptions::instance().reset();
        ProjectedTextureRenderStage& stage = ProjectedTextureRenderStage::instance();
        while (!stage.textures().empty())
            stage.removeProjectedTexture(stage.textures().front());
    }

    // Must return true before draw or factory is used: both go through pointers that are set only
    // here. Tests therefore assert on the result.
    bool start()
    {
        if (!gl.valid())
            return false;
        registries = std::make_unique<stagetest::RegistrySlots>();
        glsl = std::make_unique<stagetest::GlslChoice>(true);
        engine = stagetest::makeEngine(kWidth, kHeight);
        terrain = new Terrain;
        if (!terrain->load(reliefPath()))
            return false;
        engine->addTerrain(terrain);
        engine->getSceneList().addStage(TerrainEngine::ProjectedTexturePriority, &ProjectedTextureRenderStage::instance(), 0);
        return true;
    }
    const GeoRefFactory& factory() const { return *terrain->dataset()->geoRefFactory(); }
    QImage draw()
    {
        stagetest::renderUntilStill(gl, *engine, 40);
        // The conversion drops the alpha channel, so comparing whole pixels later compares colours
        // only.
        return gl.grab().convertToFormat(QImage::Format_RGB888);
    }
};

bool isSky(const QColor& c)
{
    // Only exact black counts, with no tolerance. That suits a rendered picture with a black
    // background, but not one that has been through JPEG compression.
    return c.red() + c.green() + c.blue() == 0;
}

TEST(ProjectedTexturePictures, TheReliefProjectedFromItsOwnPoseLooksTheSame)
{
    CleanSlots clean;
    ReliefScene scene;
    ASSERT_TRUE(scene.start()) << scene.gl.error().toStdString();
    const Vector3d eyeUtm(596000, 5212000, 5000), targetUtm(601000, 5204000, 1500);
    Camera& camera = scene.engine->getCamera();
    relieftest::placeCamera(camera, scene.factory(), eyeUtm, targetUtm, kWidth, kHeight);
    const QImage plain = scene.draw();
    testsupport::savePicture(plain, "ProjectedTexture_plain");

    // The projection's placement of the pose is the relief's own.
    const Vector3d eye = relieftest::renderPoint(scene.factory(), eyeUtm.x, eyeUtm.y, eyeUtm.z);
    // Checks to within 0.01 units that photographs and terrain place the same UTM point alike. If
    // they did not, the pictures below would differ for a reason that has nothing to do with the
    // projection.
    EXPECT_NEAR((RelativeMatrixTransform::setOrigin(eyeUtm.x, eyeUtm.y, eyeUtm.z, kUtm32).cartesianOrigin - eye).length(),
        0.0, 0.01);

    TempDir dir;
    QImage inverted = plain;
    // The negative gives the test its force. A projection that drew nothing would leave the plain
    // relief and pass the first run, but it cannot turn the relief into its negative.
    inverted.invertPixels();
    const std::string photo = dir.file("view.jpg"), negative = dir.file("negative.jpg");
    ASSERT_TRUE(plain.save(QString::fromStdString(photo), "JPG", 95));
    ASSERT_TRUE(inverted.save(QString::fromStdString(negative), "JPG", 95));

    const auto photograph = photographOf(camera, eyeUtm);
    struct Run {
        const std::string* file;
        const QImage* expected;
        const char* name;
    };
    for (const Run& run : { Run { &photo, &plain, "ProjectedTexture_same_pose" },
             Run { &negative, &inverted, "ProjectedTexture_same_pose_negative" } }) {
        const ProjectedTexture::ptr texture = ProjectedTexture::create(photograph, *run.file, kUtm32);
        // Its cone sits at the eye: hidden here.
        texture->setConeVisible(false);
        ProjectedTextureRenderStage::instance().addProjectedTexture(texture);
        texture->display(true);
        const QImage projected = scene.draw();
        testsupport::savePicture(projected, run.name);
        EXPECT_TRUE(texture->isDisplayed());

        long terrainPixels = 0, close = 0;
        double difference = 0.0;
        for (int y = 0; y < kHeight; ++y)
            for (int x = 0; x < kWidth; ++x) {
                // Sky is skipped because a photograph only lands on terrain: in the second run the
                // expected image is white there while the drawn sky stays black.
                if (isSky(plain.pixelColor(x, y)))
                    continue;
                const QColor a = projected.pixelColor(x, y), b = run.expected->pixelColor(x, y);
                // The sum runs over three channels, so the limit of 60 below means 20 per channel
                // on average. JPEG compression and resampling rule out exact equality.
                const int d = std::abs(a.red() - b.red()) + std::abs(a.green() - b.green()) + std::abs(a.blue() - b.blue());
                difference += d / 3.0;
                ++terrainPixels;
                close += d <= 60 ? 1 : 0;
            }
        // Requires more than 25600 of the 76800 pixels to be terrain, so that the averages cannot
        // pass on a nearly empty view.
        ASSERT_GT(terrainPixels, kWidth * kHeight / 3);
        EXPECT_LT(difference / terrainPixels, 6.0) << run.name;
        EXPECT_GT(double(close) / terrainPixels, 0.97) << run.name;
        // Both steps are needed before the next run: one takes the cone out of the stage, the
        // other takes the tiles off the terrain.
        ProjectedTextureRenderStage::instance().removeProjectedTexture(texture);
        texture->display(false);
    }
    // Taken away, the plain view comes back.
    const QImage again = scene.draw();
    // The swap asked for by display(false) has been made during the draw above, so no set is
    // current any more.
    EXPECT_FALSE(ProjectedTextureOptions::instance().current());
    long changed = 0;
    for (int y = 0; y < kHeight; ++y)
        for (int x = 0; x < kWidth; ++x)
            changed += again.pixel(x, y) != plain.pixel(x, y) ? 1 : 0;
    EXPECT_LT(changed, kWidth * kHeight / 100);
}

// Where the ray from the render-space point along the direction meets the
// relief (marching, then halving the last step); false when it does not.
bool hitRelief(const GeoRefFactory& factory, const Vector3d& from, const Vector3d& direction, Vector3d& hit)
{
    const CoordinateTransform& transform = factory.renderSpace()->transform();
    auto below = [&](const Vector3d& p) {
        Vector2d xy;
        double height = 0.0;
        // Converts back to easting, northing and height, since the relief's height is a function
        // of projected coordinates while the ray runs in render space.
        transform.cartesianToProjected(p, xy, height);
        return height < relieftest::reliefHeight(xy.x, xy.y);
    };
    double t0 = 0.0;
    // Steps of 10 units mean that a ridge crossed in less than one step can be missed. The ray is
    // expected to start above the ground, as t0 = 0 is taken to be above without a check.
    for (double t = 10.0; t < 40000.0; t += 10.0) {
        if (!below(from + direction * t)) {
            t0 = t;
            continue;
        }
        double t1 = t;
        // t0 stays above the ground and t1 below it. Thirty halvings shrink the 10 unit step to
        // about 1e-8, and the point returned is the one on the lower side.
        for (int i = 0; i < 30; ++i) {
            const double mid = (t0 + t1) / 2;
            (below(from + direction * mid) ? t1 : t0) = mid;
        }
        hit = from + direction * t1;
        return true;
    }
    return false;
}

TEST(ProjectedTexturePictures, ACheckerboardLandsWhereItsPinholePutsIt)
{
    CleanSlots clean;
    ReliefScene scene;
    ASSERT_TRUE(scene.start()) << scene.gl.error().toStdString();
    const GeoRefFactory& factory = scene.factory();

    // The photograph: 640 x 480, squares of 80 pixels, red where column
    // and row add up to an odd number, else blue; its principal point 40
    // pixels right of the centre.
    constexpr int W = 640, H = 480, square = 80;
    QImage checker(W, H, QImage::Format_RGB888);
    for (int y = 0; y < H; ++y)
        for (int x = 0; x < W; ++x)
            checker.setPixelColor(x, y, (x / square + y / square) % 2 ? QColor(255, 0, 0) : QColor(0, 0, 255));
    TempDir dir;
    const std::string image = dir.file("checker.png");
    // PNG keeps the two colours pure. JPEG would blend them along the edges of the squares and
    // blur the colour test below.
    ASSERT_TRUE(checker.save(QString::fromStdString(image), "PNG"));

    const Vector3d photoUtm(598000, 5209000, 6000), lookAt(600000, 5206000, 1500);
    Camera pose;
    relieftest::placeCamera(pose, factory, photoUtm, lookAt, W, H);
    auto photograph = photographOf(pose, photoUtm);
    // Replaces the centred pinhole that photographOf made and keeps only the pose. With the
    // principal point at 360 of 640 pixels and a focal length of 700, the frustum reaches about
    // -0.51 to the left and 0.4 to the right.
    photograph->camera = photo::PinholeCamera::create(700, W / 2.0 + 40, H / 2.0, W, H);
    const ProjectedTexture::ptr texture = ProjectedTexture::create(photograph, image, kUtm32);
    texture->setConeVisible(false);
    ProjectedTextureRenderStage::instance().addProjectedTexture(texture);
    texture->display(true);

    Camera& camera = scene.engine->getCamera();
    relieftest::placeCamera(camera, factory, { 610000, 5219000, 15000 }, { 596000, 5207000, 1500 }, kWidth, kHeight);
    const QImage picture = scene.draw();
    testsupport::savePicture(picture, "ProjectedTexture_checker_from_aside");

    Vector3d right, up, forward;
    texture->getAxes(right, up, forward);
    const double* f = dynamic_cast<GenericProjection&>(*texture).frustum();
    // Inside every square, and beside the image's four corners.
    std::vector<std::pair<double, double>> samples;
    for (int row = 0; row < H / square; ++row)
        for (int column = 0; column < W / square; ++column)
            for (double a : { 0.3, 0.7 })
                samples.emplace_back((column + a) * square, (row + a) * square);
    for (auto corner : { std::make_pair(6.0, 6.0), std::make_pair(W - 6.0, 6.0), std::make_pair(6.0, H - 6.0),
             std::make_pair(W - 6.0, H - 6.0) })
        samples.push_back(corner);
    int inView = 0, matching = 0, corners = 0;
    for (const auto& [px, py] : samples) {
        const double fx = f[0] + (f[1] - f[0]) * px / W, fy = f[3] - (f[3] - f[2]) * py / H;
        Vector3d ground;
        if (!hitRelief(factory, texture->getPosition(), (forward + right * fx + up * fy).normalized(), ground)) {
            // A miss counts as a failure but does not end the loop, so one run names all rays that
            // go astray.
            ADD_FAILURE() << "the ray through " << px << ", " << py << " misses the relief";
            continue;
        }
        const Vector3d window = camera.projectToWindow(ground);
        // Window coordinates count from the bottom and picture rows from the top, hence the flip.
        const int x = int(window.x), y = kHeight - 1 - int(window.y);
        // Points outside the view are left out instead of counted as wrong; the lower limit on
        // inView below keeps that from emptying the test.
        if (x < 1 || y < 1 || x >= kWidth - 1 || y >= kHeight - 1 || window.z > 1.0)
            continue;
        ++inView;
        // The same parity rule that painted the image. Pixel (104, 24) lies in column 1, row 0;
        // the sum is odd, so red is expected.
        const bool red = (int(px) / square + int(py) / square) % 2 == 1;
        auto expected = [&](int cx, int cy) {
            // The corner search looks up to 4 pixels around a point and can leave the picture;
            // such positions count as no match.
            if (cx < 0 || cy < 0 || cx >= kWidth || cy >= kHeight)
                return false;
            const QColor c = picture.pixelColor(cx, cy);
            return red ? (c.red() > 150 && c.blue() < 100) : (c.blue() > 150 && c.red() < 100);
        };
        matching += expected(x, y) ? 1 : 0;
        // Only the four added corner samples, 6 pixels from two sides, meet this condition, since
        // the points inside the squares keep 24 pixels away from each side.
        if ((px < 10 || px > W - 10) && (py < 10 || py > H - 10)) {
            // The drawn relief is a simplified mesh of the heights the ray
            // met: a corner may land a few pixels off the point.
            ++corners;
            bool near = false;
            for (int dy = -4; dy <= 4; ++dy)
                for (int dx = -4; dx <= 4; ++dx)
                    near = near || expected(x + dx, y + dy);
            EXPECT_TRUE(near) << "corner " << px << ", " << py << " at " << x << ", " << y;
        }
    }
    EXPECT_EQ(corners, 4);
    EXPECT_GE(inView, 80);
    // The remaining 7 percent allow for points near drawn edges and for ground that a ridge hides
    // from this camera, which the loop does not test for.
    EXPECT_GE(matching, inView * 93 / 100) << matching << " of " << inView;

    // The cone: its apex, where four grey edges meet, and the terrain
    // around the photograph untouched by its tiles.
    texture->setConeVisible(true);
    texture->setConeDistance(1500);
    const QImage withCone = scene.draw();
    testsupport::savePicture(withCone, "ProjectedTexture_checker_cone");
    const Vector3d apex = camera.projectToWindow(texture->getPosition());
    bool grey = false;
    for (int dy = -2; dy <= 2; ++dy)
        for (int dx = -2; dx <= 2; ++dx) {
            const QColor c = withCone.pixelColor(int(apex.x) + dx, kHeight - 1 - int(apex.y) + dy);
            // The edges are thin lines, so a 5 x 5 neighbourhood is searched for one pixel whose
            // channels are all within 12 of 128.
            grey = grey || (std::abs(c.red() - 128) < 12 && std::abs(c.green() - 128) < 12 && std::abs(c.blue() - 128) < 12);
        }
    EXPECT_TRUE(grey) << "the apex at " << apex.x << ", " << apex.y;
}

TEST(ProjectedTexturePictures, AHiddenConeDrawsNothing)
{
    CleanSlots clean;
    testsupport::GLTestContext gl(64, 64);
    ASSERT_TRUE(gl.valid()) << gl.error().toStdString();
    TempDir dir;
    const std::string image = dir.file("image.tif");
    // Each pixel is bright, so wherever the preview is drawn it stands out from the black
    // background that isSky looks for.
    ASSERT_TRUE(geotiffwriter::write(
        image, 64, 48, 3, nullptr, 0, [](int, int) { return geotiffwriter::Pixel { 200, 180, 160, 255 }; }));
    const auto photograph
        = photographAt({ 600000, 5205000, 3000 }, photo::PinholeCamera::builtinParameters("UltraCam D", ""));
    const ProjectedTexture::ptr texture = ProjectedTexture::create(photograph, image, kUtm32);
    texture->loadPreview();
    ProjectedTextureRenderStage& stage = ProjectedTextureRenderStage::instance();
    stage.addProjectedTexture(texture);

    // Looking down the cone from above its apex.
    Camera camera;
    camera.setViewport(64, 64);
    const Vector3d apex = texture->getPosition();
    // Scaling the apex moves it along the line through the origin of render space, so the eye lies
    // above the apex and the target below it. The up vector only has to differ from that line.
    camera.setLookAt(apex * 1.0005, apex * 0.999, Vector3d(0, 0, 1));
    // The hidden case comes first, and the visible one then proves with the same camera that the
    // cone would have been in view. Without it, an empty picture could merely mean a wrong pose.
    for (bool visible : { false, true }) {
        texture->setConeVisible(visible);
        gl.bind();
        glClearColor(0, 0, 0, 1);
        glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
        camera.apply();
        double before[16], after[16];
        // Read after the camera is applied and before the stage runs, so any difference later
        // comes from the stage. The values are compared exactly because a hidden cone should not
        // touch the matrix at all.
        glGetDoublev(GL_MODELVIEW_MATRIX, before);
        stage.onUpdate(camera, RenderOptions());
        stage.onRender(camera, 0);
        glGetDoublev(GL_MODELVIEW_MATRIX, after);
        const QImage picture = gl.grab();
        testsupport::savePicture(picture, visible ? "ProjectedTexture_cone_shown" : "ProjectedTexture_cone_hidden");
        int drawn = 0;
        for (int y = 0; y < 64; ++y)
            for (int x = 0; x < 64; ++x)
                drawn += isSky(picture.pixelColor(x, y)) ? 0 : 1;
        if (visible) {
            EXPECT_GT(drawn, 100);
        } else {
            EXPECT_EQ(drawn, 0);
            for (int i = 0; i < 16; ++i)
                EXPECT_EQ(before[i], after[i]) << "the camera state is untouched";
        }
    }
    EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
    stage.removeProjectedTexture(texture);
    // The preview was loaded with this context and is released while the context still exists.
    texture->releasePreview();
}

} // namespace projectedtexturetest
