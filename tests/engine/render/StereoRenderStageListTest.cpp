// The stereo stage list: mono without the stereo option, a red/cyan anaglyph
// picture (read back and checked pixel by pixel), and the quad-buffer eye
// buffers.
#include "engine/gl/Camera.h"
#include "engine/gl/RenderOptions.h"
#include "engine/render/StereoRenderStageList.h"
#include "tests/GLTestSupport.h"
#include "tests/config/IniScope.h"

#include <gtest/gtest.h>

#include <QColor>

#include <cmath>
#include <vector>

namespace {

// Draws a white square in the plane z = -depth of the world (the camera
// looks down -z from the origin) and records what each render call saw.
class SquareStage : public RenderStage {
public:
    struct Call {
        int pass;
        double eyeOffset;
        GLboolean colourMask[4];
        GLint drawBuffer;
        GLenum error;
    };

    explicit SquareStage(double depth, double half)
        : m_depth(depth)
        , m_half(half)
    {
    }

    void onUpdate(const Camera&, const RenderOptions&) override { ++updates; }
    void onRender(const Camera& camera, int pass) override
    {
        Call call {};
        call.error = glGetError();
        call.pass = pass;
        call.eyeOffset = camera.getEyeOffset();
        glGetBooleanv(GL_COLOR_WRITEMASK, call.colourMask);
        glGetIntegerv(GL_DRAW_BUFFER, &call.drawBuffer);
        calls.push_back(call);

        glEnable(GL_DEPTH_TEST);
        glDepthFunc(GL_LESS);
        glColor3f(1, 1, 1);
        glBegin(GL_QUADS);
        glVertex3d(-m_half, -m_half, -m_depth);
        glVertex3d(m_half, -m_half, -m_depth);
        glVertex3d(m_half, m_half, -m_depth);
        glVertex3d(-m_half, m_half, -m_depth);
        glEnd();
        glDisable(GL_DEPTH_TEST);
    }

    int updates = 0;
    std::vector<Call> calls;

private:
    double m_depth, m_half;
};

struct StereoRenderStageListTest : ::testing::Test {
    static constexpr int kWidth = 160, kHeight = 120;

    void SetUp() override
    {
        if (!gl.valid())
            GTEST_SKIP() << gl.error().toStdString();
        camera.setViewport(kWidth, kHeight);
        camera.setNearFar(1, 1000);
        camera.setFocalLength(100);
        camera.setLookAt({ 0, 0, 0 }, { 0, 0, -1 }, { 0, 1, 0 });
        options.eyeSeparation = 10;
        options.setFlag(RenderOptions::STEREO_RENDERING, true);
        glClearColor(0, 0, 0, 1);
        glClearDepth(1.0);
        glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    }

    // The window x range the square covers as one eye sees it.
    std::pair<double, double> squareColumns(double eyeOffset, double depth, double half) const
    {
        Camera eye(camera);
        eye.setEyeOffset(eyeOffset);
        return { eye.projectToWindow({ -half, 0, -depth }).x, eye.projectToWindow({ half, 0, -depth }).x };
    }

    configtest::IniScope ini;
    testsupport::GLTestContext gl { kWidth, kHeight };
    Camera camera;
    RenderOptions options;
};

QColor pixel(const QImage& picture, int x, int windowY)
{
    return QColor(picture.pixel(x, picture.height() - 1 - windowY));
}

} // namespace

TEST_F(StereoRenderStageListTest, WithoutStereoItIsAPlainList)
{
    options.setFlag(RenderOptions::STEREO_RENDERING, false);
    SquareStage square(300, 50);
    StereoRenderStageList list;
    list.addStage(0, &square, 0);
    list.addStage(5, &square, 2);
    list.onUpdate(camera, options);
    list.onRender(camera, 0);
    EXPECT_EQ(square.updates, 1);
    ASSERT_EQ(square.calls.size(), 2u);
    EXPECT_EQ(square.calls[0].pass, 0);
    EXPECT_EQ(square.calls[1].pass, 2);
    for (const SquareStage::Call& call : square.calls) {
        EXPECT_EQ(call.eyeOffset, 0.0);
        for (GLboolean channel : call.colourMask)
            EXPECT_TRUE(channel);
    }
    const QImage picture = gl.grab();
    testsupport::savePicture(picture, "StereoRenderStageList_mono");
    EXPECT_EQ(pixel(picture, kWidth / 2, kHeight / 2), QColor(Qt::white));
    EXPECT_EQ(pixel(picture, 2, 2), QColor(Qt::black));
}

TEST_F(StereoRenderStageListTest, AnaglyphDrawsTheLeftEyeRedAndTheRightEyeCyan)
{
    const double depth = 300, half = 50; // behind the focal plane at 100
    SquareStage square(depth, half);
    StereoRenderStageList list;
    list.addStage(0, &square);
    list.onUpdate(camera, options);
    list.onRender(camera, 0);

    // Each eye was rendered once, with its half of the eye separation and its colours.
    ASSERT_EQ(square.calls.size(), 2u);
    EXPECT_EQ(square.calls[0].eyeOffset, -5.0);
    EXPECT_EQ(square.calls[1].eyeOffset, 5.0);
    const GLboolean red[4] = { GL_TRUE, GL_FALSE, GL_FALSE, GL_TRUE };
    const GLboolean cyan[4] = { GL_FALSE, GL_TRUE, GL_TRUE, GL_TRUE };
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(square.calls[0].colourMask[i], red[i]) << i;
        EXPECT_EQ(square.calls[1].colourMask[i], cyan[i]) << i;
    }
    GLboolean after[4];
    glGetBooleanv(GL_COLOR_WRITEMASK, after);
    for (GLboolean channel : after)
        EXPECT_TRUE(channel);

    const QImage picture = gl.grab();
    testsupport::savePicture(picture, "StereoRenderStageList_anaglyph");

    // Behind the focal plane the left eye sees the square further left:
    // red alone on its left edge, cyan alone on its right edge, both
    // (white) in between.
    const auto left = squareColumns(-5, depth, half);
    const auto right = squareColumns(5, depth, half);
    ASSERT_LT(left.first + 3, right.first);
    ASSERT_LT(left.second + 3, right.second);
    const int y = kHeight / 2;
    auto column = [](double from, double to) { return static_cast<int>(std::floor((from + to) / 2)); };
    EXPECT_EQ(pixel(picture, column(left.first, right.first), y), QColor(Qt::red));
    EXPECT_EQ(pixel(picture, column(right.first, left.second), y), QColor(Qt::white));
    EXPECT_EQ(pixel(picture, column(left.second, right.second), y), QColor(Qt::cyan));
    EXPECT_EQ(pixel(picture, static_cast<int>(left.first) - 3, y), QColor(Qt::black));
    EXPECT_EQ(pixel(picture, static_cast<int>(right.second) + 3, y), QColor(Qt::black));

    // Count the columns of each colour along the middle row: the red and the
    // cyan band are equally wide, and as wide as the parallax.
    int reds = 0, cyans = 0;
    for (int x = 0; x < kWidth; ++x) {
        const QColor c = pixel(picture, x, y);
        reds += c == QColor(Qt::red);
        cyans += c == QColor(Qt::cyan);
    }
    const double parallax = right.first - left.first;
    EXPECT_NEAR(reds, parallax, 1.0);
    EXPECT_NEAR(cyans, parallax, 1.0);
}

TEST_F(StereoRenderStageListTest, InFrontOfTheFocalPlaneTheEyesSwapSides)
{
    const double depth = 50, half = 10; // nearer than the focal plane at 100
    SquareStage square(depth, half);
    StereoRenderStageList list;
    list.addStage(0, &square);
    list.onUpdate(camera, options);
    list.onRender(camera, 0);
    const QImage picture = gl.grab();
    testsupport::savePicture(picture, "StereoRenderStageList_anaglyph_near");
    const auto left = squareColumns(-5, depth, half);
    const auto right = squareColumns(5, depth, half);
    ASSERT_GT(left.first, right.first + 3);
    const int y = kHeight / 2;
    EXPECT_EQ(pixel(picture, static_cast<int>((left.first + right.first) / 2), y), QColor(Qt::cyan));
    EXPECT_EQ(pixel(picture, static_cast<int>((left.second + right.second) / 2), y), QColor(Qt::red));
}

TEST_F(StereoRenderStageListTest, QuadBufferSelectsTheLeftThenTheRightBackBuffer)
{
    // Eye buffers belong to the window's own frame buffer: leave the test's
    // frame buffer object.
    glBindFramebuffer(GL_FRAMEBUFFER, 0);
    GLint buffer = 0;
    glGetIntegerv(GL_DRAW_BUFFER, &buffer);
    if (buffer != GL_BACK && buffer != GL_BACK_LEFT)
        GTEST_SKIP() << "the test surface has no back buffer";
    glGetError();

    options.setFlag(RenderOptions::QUAD_BUFFER_STEREO, true);
    SquareStage square(300, 50);
    StereoRenderStageList list;
    list.addStage(0, &square);
    list.onUpdate(camera, options);
    list.onRender(camera, 0);
    ASSERT_EQ(square.calls.size(), 2u);
    EXPECT_EQ(square.calls[0].drawBuffer, GL_BACK_LEFT);
    EXPECT_EQ(square.calls[0].error, static_cast<GLenum>(GL_NO_ERROR));
    // Without stereo buffers (Mesa's software renderer has none) GL refuses
    // the right back buffer: either way the list asked for it.
    const SquareStage::Call& second = square.calls[1];
    EXPECT_TRUE(second.drawBuffer == GL_BACK_RIGHT
        || (second.error == GL_INVALID_OPERATION && second.drawBuffer == GL_BACK_LEFT))
        << "draw buffer 0x" << std::hex << second.drawBuffer << ", error 0x" << second.error;
    // The colour mask is not touched in quad-buffer mode.
    for (GLboolean channel : second.colourMask)
        EXPECT_TRUE(channel);
    glGetIntegerv(GL_DRAW_BUFFER, &buffer);
    EXPECT_EQ(buffer, GL_BACK);
    gl.bind();
}

TEST_F(StereoRenderStageListTest, SelectEyeBufferDoesNothingWithoutStereo)
{
    options.setFlag(RenderOptions::STEREO_RENDERING, false);
    StereoRenderStageList list;
    list.onUpdate(camera, options);
    list.selectEyeBuffer(0);
    GLboolean mask[4];
    glGetBooleanv(GL_COLOR_WRITEMASK, mask);
    for (GLboolean channel : mask)
        EXPECT_TRUE(channel);
    // The list takes its options at every update.
    options.setFlag(RenderOptions::STEREO_RENDERING, true);
    list.onUpdate(camera, options);
    EXPECT_TRUE(list.options().hasFlag(RenderOptions::STEREO_RENDERING));
    list.selectEyeBuffer(1);
    glGetBooleanv(GL_COLOR_WRITEMASK, mask);
    EXPECT_FALSE(mask[0]);
    list.selectEyeBuffer(-1);
    glGetBooleanv(GL_COLOR_WRITEMASK, mask);
    EXPECT_TRUE(mask[0]);
}
