// The sky box and the lens flare. The sky box is drawn with the faces that
// makeskybox draws: looking along the horizon in each compass direction and
// at the zenith, every pixel shows the sky colour of its elevation (the
// faces are turned to the local horizon and none is mirrored or swapped).
// The flare's intensity follows the screen edge, the depth buffer around the
// sun and the fall-off beyond the full-intensity radius.
#include "tests/GLTestSupport.h"

#include "engine/gl/Camera.h"
#include "engine/geo/Datum.h"
#include "engine/render/LensFlareRenderStage.h"
#include "engine/render/SHPIconTextureCache.h"
#include "foundation/FileUpdateJob.h"
#include "engine/render/SkyBox.h"
#include "foundation/FolderRegistry.h"
#include "terrain-support/ImageBuffer.h"
#include "engine/gl/TextureMap.h"
#include "tests/config/IniScope.h"
#include "tools/makeskybox/SkyImages.h"

#include <gtest/gtest.h>

#include <QColor>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QTemporaryDir>

#include <cmath>
#include <string>
#include <vector>

namespace {

constexpr double kPi = 3.14159265358979323846;

// A folder registered as the only image folder for one test; the icon
// cache is emptied (its textures belong to the test's context) at the end.
class ImageFolder {
public:
    ImageFolder()
    {
        FolderRegistry::clear();
        FolderRegistry::addFolder(FolderRegistry::Images, m_dir.path().toStdString());
    }
    ~ImageFolder()
    {
        shp::SHPIconTextureCache::instance().clear();
        FolderRegistry::clear();
    }
    std::string path() const { return m_dir.path().toStdString(); }
    QString file(const char* name) const { return m_dir.filePath(name); }

private:
    QTemporaryDir m_dir;
};

void setFaces(configtest::IniScope& ini, int count)
{
    const std::vector<std::string> names = skyimages::faceNames();
    for (int i = 0; i < count; ++i)
        ini.set("SKYBOX_IMAGE_" + std::to_string(i), names[i % 6]);
}

// A camera at latitude, longitude and height looking along the horizon
// towards the azimuth (degrees clockwise from north) raised by pitch.
void lookFrom(Camera& camera, double latitude, double longitude, double azimuth, double pitch, int size)
{
    const Datum& datum = Datum::defaultDatum();
    Vector3d eye;
    datum.geodeticToCartesian(latitude, longitude, 2000.0, eye);
    const Vector3d north = datum.northVector(latitude, longitude);
    const Vector3d east = datum.eastVector(latitude, longitude);
    const Vector3d up = datum.upVector(latitude, longitude);
    const double a = azimuth * kPi / 180.0, p = pitch * kPi / 180.0;
    const Vector3d horizontal = north * std::cos(a) + east * std::sin(a);
    const Vector3d view = horizontal * std::cos(p) + up * std::sin(p);
    const Vector3d viewUp = up * std::cos(p) - horizontal * std::sin(p);
    camera.setViewport(size, size);
    camera.setFieldOfView(45.0);
    camera.setLookAt(eye, eye + view * 1000.0, viewUp);
}

bool closeTo(const QColor& a, const QColor& b, int tolerance)
{
    return std::abs(a.red() - b.red()) <= tolerance && std::abs(a.green() - b.green()) <= tolerance
        && std::abs(a.blue() - b.blue()) <= tolerance;
}

TEST(SkyBox, TakesExactlySixImages)
{
    for (int count : { 0, 1, 5, 6, 7 }) {
        configtest::IniScope ini;
        setFaces(ini, count);
        SkyBox sky;
        EXPECT_EQ(sky.loadImages(), count == 6) << count << " images";
        EXPECT_EQ(sky.faces().size(), count == 6 ? 6u : 0u) << count << " images";
    }
    // A later bad list leaves the faces as they were.
    configtest::IniScope ini;
    setFaces(ini, 6);
    SkyBox sky;
    ASSERT_TRUE(sky.loadImages());
    ini.set("SKYBOX_IMAGE_6", "extra.png");
    EXPECT_FALSE(sky.loadImages());
    EXPECT_EQ(sky.faces(), skyimages::faceNames());
}

struct View {
    const char* name;
    double azimuth;
    double pitch;
};

class SkyBoxViews : public testing::TestWithParam<View> { };

// Down the centre column the picture climbs in elevation from pitch - 22.5
// to pitch + 22.5 degrees; each sampled pixel shows the sky colour of its
// own elevation.
TEST_P(SkyBoxViews, EveryPixelShowsTheSkyOfItsElevation)
{
    constexpr int kSize = 160;
    testsupport::GLTestContext gl(kSize, kSize);
    ASSERT_TRUE(gl.valid()) << gl.error().toStdString();
    configtest::IniScope ini;
    ImageFolder images;
    std::string error;
    ASSERT_TRUE(skyimages::writeFaces(images.path(), 128, &error)) << error;
    setFaces(ini, 6);
    // The faces decoded ahead on a thread, as the start does: each is drawn
    // on its own side.
    SkyBox::prefetchImages();
    SkyBox sky;
    ASSERT_TRUE(sky.loadImages());

    Camera camera;
    lookFrom(camera, 46.5, 9.5, GetParam().azimuth, GetParam().pitch, kSize);
    camera.setNearFar(10.0, 100000.0);
    gl.bind();
    glClearColor(0, 0, 0, 1);
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    sky.onRender(camera, 0);
    EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
    const QImage picture = gl.grab();
    testsupport::savePicture(picture, QString("SkyBox_") + GetParam().name);

    const double halfTan = std::tan(22.5 * kPi / 180.0);
    for (int y = 4; y < kSize; y += 12) {
        // Window row y (from the bottom); the picture's row counts from the top.
        const double offset = (y + 0.5 - kSize / 2.0) / (kSize / 2.0) * halfTan;
        const double elevation = GetParam().pitch + std::atan(offset) * 180.0 / kPi;
        const QColor seen(picture.pixel(kSize / 2, kSize - 1 - y));
        const QColor expected = skyimages::skyColour(elevation);
        EXPECT_TRUE(closeTo(seen, expected, 6))
            << GetParam().name << " row " << y << " elevation " << elevation << ": " << seen.name().toStdString()
            << " instead of " << expected.name().toStdString();
    }
    // The depth and cull state is the scene's again.
    EXPECT_TRUE(glIsEnabled(GL_DEPTH_TEST));
    EXPECT_TRUE(glIsEnabled(GL_CULL_FACE));
    GLboolean depthWrites = GL_FALSE;
    glGetBooleanv(GL_DEPTH_WRITEMASK, &depthWrites);
    EXPECT_TRUE(depthWrites);
}

INSTANTIATE_TEST_SUITE_P(Directions, SkyBoxViews,
    testing::Values(View { "north", 0.0, 0.0 }, View { "east", 90.0, 5.0 }, View { "south", 180.0, -5.0 },
        View { "west", 270.0, 10.0 }, View { "northEastUp", 45.0, 60.0 }, View { "southWestDown", 225.0, -60.0 }),
    [](const testing::TestParamInfo<View>& info) { return std::string(info.param.name); });

// A face image that is missing draws nothing; once it is there, the next
// frame draws the sky.
// A face decoded ahead for another sky is not taken: a drawing whose sixth
// face differs leaves the prefetched sixth out of the factory, and its
// missing face draws nothing.
TEST(SkyBox, PrefetchedFacesOfAnotherSkyAreDropped)
{
    constexpr int kSize = 32;
    testsupport::GLTestContext gl(kSize, kSize);
    ASSERT_TRUE(gl.valid()) << gl.error().toStdString();
    configtest::IniScope ini;
    ImageFolder images;
    std::string error;
    ASSERT_TRUE(skyimages::writeFaces(images.path(), 32, &error)) << error;
    setFaces(ini, 6);
    SkyBox::prefetchImages();
    ini.set("SKYBOX_IMAGE_5", "missing.png");
    SkyBox sky;
    ASSERT_TRUE(sky.loadImages());
    Camera camera;
    lookFrom(camera, 46.5, 9.5, 0.0, 0.0, kSize);
    camera.setNearFar(10.0, 100000.0);
    gl.bind();
    glClearColor(0, 0, 0, 1);
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    sky.onRender(camera, 0);
    EXPECT_EQ(QColor(gl.grab().pixel(kSize / 2, kSize / 2)), QColor(Qt::black));
    EXPECT_FALSE(shp::SHPIconTextureCache::instance().contains(skyimages::faceNames()[5]));
}

TEST(SkyBox, AMissingFaceDrawsNothingUntilItAppears)
{
    constexpr int kSize = 64;
    testsupport::GLTestContext gl(kSize, kSize);
    ASSERT_TRUE(gl.valid()) << gl.error().toStdString();
    configtest::IniScope ini;
    ImageFolder images;
    std::string error;
    ASSERT_TRUE(skyimages::writeFaces(images.path(), 32, &error)) << error;
    ASSERT_TRUE(QFile::rename(images.file("sky_west.png"), images.file("hidden.png")));
    setFaces(ini, 6);
    SkyBox sky;
    ASSERT_TRUE(sky.loadImages());
    Camera camera;
    lookFrom(camera, 46.5, 9.5, 0.0, 0.0, kSize);

    auto frame = [&] {
        gl.bind();
        glClearColor(0, 0, 0, 1);
        glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
        sky.onRender(camera, 0);
        return QColor(gl.grab().pixel(kSize / 2, kSize / 2));
    };
    EXPECT_EQ(frame(), QColor(Qt::black));
    ASSERT_TRUE(QFile::rename(images.file("hidden.png"), images.file("sky_west.png")));
    // The icon factory remembers the miss until the file is reported as
    // written (as a download does).
    EXPECT_EQ(frame(), QColor(Qt::black));
    FileUpdateJobRegistry::instance()->notifyFileUpdated(images.file("sky_west.png").toStdString());
    const QColor drawn = frame();
    // Just below the horizon, where the haze changes fast over a coarse face.
    EXPECT_TRUE(closeTo(drawn, skyimages::skyColour(-0.4), 16)) << drawn.name().toStdString();
}

// ---- the lens flare ----

constexpr int kFlareWidth = 1000;
constexpr int kFlareHeight = 300;

// The eye at the origin looking down -z; the sun direction is the point
// that shows at the window position, just beyond the near plane.
Camera flareCamera()
{
    Camera camera;
    camera.setViewport(kFlareWidth, kFlareHeight);
    camera.setLookAt(Vector3d(0, 0, 0), Vector3d(0, 0, -1), Vector3d(0, 1, 0));
    return camera;
}

Vector3f sunAt(const Camera& camera, double x, double y)
{
    const Vector3d p = camera.unproject(x, y, 0.1);
    return Vector3f(float(p.x), float(p.y), float(p.z));
}

struct FlareCase {
    const char* name;
    double x, y;
    float clearDepth;
    bool drawn;
    float intensity;
};

class LensFlareIntensity : public testing::TestWithParam<FlareCase> { };

TEST_P(LensFlareIntensity, FollowsEdgeDepthAndDistance)
{
    testsupport::GLTestContext gl(kFlareWidth, kFlareHeight);
    ASSERT_TRUE(gl.valid()) << gl.error().toStdString();
    configtest::IniScope ini;
    ImageFolder images;
    LensFlareRenderStage flare;
    const Camera camera = flareCamera();
    flare.setSunPosition(sunAt(camera, GetParam().x, GetParam().y));
    gl.bind();
    glClearDepth(GetParam().clearDepth);
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    glClearDepth(1.0);

    Vector3d sun;
    float intensity = -1.0f;
    ASSERT_EQ(flare.computeIntensity(camera, sun, intensity), GetParam().drawn);
    if (GetParam().drawn) {
        EXPECT_NEAR(intensity, GetParam().intensity, 1e-4) << "sun at " << sun.x << ", " << sun.y;
    }
}

// Centre (500, 150); the defaults: full intensity up to 320 pixels, then
// e^(-0.005 per pixel).
INSTANTIATE_TEST_SUITE_P(Cases, LensFlareIntensity,
    testing::Values(FlareCase { "centre", 500, 150, 1.0f, true, 1.0f },
        FlareCase { "behindAMountain", 500, 150, 0.5f, true, 0.0f },
        FlareCase { "farFromTheCentre", 920, 150, 1.0f, true, float(std::exp(-0.5)) },
        // The depth window lies wholly outside: the edge band's 22/32 stays.
        FlareCase { "leftOfTheLeftEdge", -9.5, 150, 1.0f, true, float(22.0 / 32.0 * std::exp(-(509.5 - 320.0) * 0.005)) },
        // Half the 9 x 9 window on screen behind geometry: what it reads counts.
        FlareCase { "edgeHalfHidden", 2.5, 150, 0.5f, true, 0.0f },
        FlareCase { "beyondTheBand", -40, 150, 1.0f, false, 0.0f }),
    [](const testing::TestParamInfo<FlareCase>& info) { return std::string(info.param.name); });

TEST(LensFlare, NoFlareForASunBehindTheEyeOrWithoutDirection)
{
    testsupport::GLTestContext gl(kFlareWidth, kFlareHeight);
    ASSERT_TRUE(gl.valid()) << gl.error().toStdString();
    configtest::IniScope ini;
    ImageFolder images;
    LensFlareRenderStage flare;
    const Camera camera = flareCamera();
    Vector3d sun;
    float intensity = 0.0f;
    EXPECT_FALSE(flare.computeIntensity(camera, sun, intensity)); // (0, 0, 0)
    const Vector3f ahead = sunAt(camera, 500, 150);
    flare.setSunPosition(Vector3f(-ahead.x, -ahead.y, -ahead.z));
    EXPECT_FALSE(flare.computeIntensity(camera, sun, intensity));
}

// The sprites: without a flare image eight elements on the four textures
// drawn from a formula; a flare image adds the large sprite as texture 4.
TEST(LensFlare, TheFlareImageAddsItsSprite)
{
    testsupport::GLTestContext gl(64, 64);
    ASSERT_TRUE(gl.valid()) << gl.error().toStdString();
    configtest::IniScope ini;
    ImageFolder images;
    {
        LensFlareRenderStage flare;
        EXPECT_EQ(flare.flareImage(), nullptr);
        EXPECT_EQ(flare.textures().size(), 4u);
        EXPECT_EQ(flare.elements().size(), 8u);
        for (const auto& e : flare.elements())
            EXPECT_LT(e.texture, 4);
    }
    QImage glow(32, 32, QImage::Format_RGB888);
    glow.fill(QColor(255, 220, 160));
    ASSERT_TRUE(glow.save(images.file("glow.png")));
    ini.set("NOVA_FLARE_IMG", "glow.png");
    LensFlareRenderStage flare;
    ASSERT_NE(flare.flareImage(), nullptr);
    EXPECT_EQ(flare.textures().size(), 5u);
    ASSERT_EQ(flare.elements().size(), 9u);
    EXPECT_EQ(flare.elements()[1].texture, 4);
    EXPECT_EQ(flare.elements()[1].halfSize, 256.0f);

    // A file that is there but is no image leaves the sprite out.
    QFile broken(images.file("broken.png"));
    ASSERT_TRUE(broken.open(QIODevice::WriteOnly));
    broken.write("not an image");
    broken.close();
    ini.set("NOVA_FLARE_IMG", "broken.png");
    LensFlareRenderStage withBroken;
    EXPECT_EQ(withBroken.flareImage(), nullptr);
    EXPECT_EQ(withBroken.elements().size(), 8u);
}

TEST(LensFlare, SpriteTexturesFollowTheirFormulas)
{
    std::unique_ptr<ImageBuffer> disc(LensFlareRenderStage::makeDisc(64, 32.0f, 2.0f, 0.15f));
    EXPECT_EQ(disc->row(32)[32], 255); // the core
    EXPECT_EQ(disc->row(32)[42], std::uint8_t(255.0f * std::exp(-8.0f * 0.15f)));
    EXPECT_EQ(disc->row(0)[0], 0); // beyond the radius
    std::unique_ptr<ImageBuffer> ring(LensFlareRenderStage::makeRing(128, 30.0f, 2.0f, 0.7f));
    EXPECT_EQ(ring->row(64)[64], 0); // inside the ring
    EXPECT_EQ(ring->row(64)[94], 255); // on it
    EXPECT_EQ(ring->row(64)[95], std::uint8_t(255.0f * std::exp(-0.7f)));
    EXPECT_EQ(ring->row(64)[97], 0); // beyond it
}

// Drawn at the centre with nothing in front, the elements pile up there at
// full intensity: a bright white core fading outwards.
TEST(LensFlare, DrawsAtTheCentreWithFullIntensity)
{
    testsupport::GLTestContext gl(kFlareWidth, kFlareHeight);
    ASSERT_TRUE(gl.valid()) << gl.error().toStdString();
    configtest::IniScope ini;
    ImageFolder images;
    LensFlareRenderStage flare;
    const Camera camera = flareCamera();
    flare.setSunPosition(sunAt(camera, 500, 150));
    gl.bind();
    glClearColor(0, 0, 0, 1);
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    camera.apply();
    flare.onRender(camera, 0);
    EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
    EXPECT_FALSE(glIsEnabled(GL_TEXTURE_2D));
    EXPECT_FALSE(glIsEnabled(GL_BLEND));
    const QImage picture = gl.grab();
    testsupport::savePicture(picture, "LensFlare_centre");
    EXPECT_EQ(QColor(picture.pixel(500, 150)), QColor(Qt::white));
    EXPECT_GT(qGray(picture.pixel(500, 150)), qGray(picture.pixel(540, 150)));
    EXPECT_EQ(QColor(picture.pixel(5, 5)), QColor(Qt::black));

    // Switched off it draws nothing.
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    flare.setFlareEnabled(false);
    flare.onRender(camera, 0);
    EXPECT_EQ(QColor(gl.grab().pixel(500, 150)), QColor(Qt::black));
}

} // namespace
