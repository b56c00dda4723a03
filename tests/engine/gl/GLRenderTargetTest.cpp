// Off-screen render targets: the format tables, the choice between
// frame-buffer objects and pbuffers, and both drawn into under the test
// display.
#include "tests/GLTestSupport.h"

#include "engine/gl/GLExtensionQuery.h"
#include "engine/gl/GLFramebuffer.h"
#include "engine/gl/GLMultiRenderTarget.h"
#include "engine/gl/GLPBuffer.h"
#include "engine/gl/GLTexture.h"

#include <gtest/gtest.h>

#include <memory>
#include <set>
#include <string>
#include <vector>

namespace {

// Plays a driver with exactly the given extensions.
GLExtensionOverride driverWith(std::set<std::string> extensions)
{
    // The lambda keeps its own copy of the set, because the parameter is gone once this function
    // returns. Callers hold the result in a named variable for as long as they want the pretended
    // driver.
    return GLExtensionOverride(
        [extensions](const char* name) { return extensions.count(name) > 0; });
}

const std::set<std::string> kFloatDriver = { "GL_EXT_framebuffer_object", "GL_ARB_color_buffer_float",
    "GL_ARB_texture_float", "GL_ARB_half_float_pixel", "GL_ARB_multitexture" };

// One row of the format table: the first four fields go into the GLColorFormat constructor, the
// extensions make up the driver, and the rest is what must come out.
struct ColourCase {
    // As the rows show, 0 is unsigned byte, 1 signed byte, 2 unsigned short, 3 half float, and 4
    // and 5 are float data stored with 16 and 32 bits. Codes 3 to 5 count as float.
    int dataType;
    int components;
    bool renderTarget;
    // Allows the GL_NV_float_buffer formats when the ARB float extensions are absent: a 32-bit
    // single component then becomes GL_FLOAT_R32_NV.
    bool nvFallback;
    std::set<std::string> extensions;
    unsigned internalFormat;
    unsigned pixelFormat;
    unsigned pixelDataType;
    const char* message; // expected on stderr, "" for none
};

} // namespace

TEST(GLColorFormat, TableOfFormats)
{
    const std::set<std::string> nvOnly = { "GL_NV_float_buffer" };
    // A missing extension is reported but the formats are filled in all the same, as the rows with
    // a message show; the invalid count of five components leaves all three at 0. The render
    // target flag matters too: one byte component is stored as GL_RGB8 when drawn into, but as
    // GL_LUMINANCE8 when not.
    const std::vector<ColourCase> cases = {
        { 0, 3, true, false, {}, GL_RGB8, GL_BGR, GL_UNSIGNED_BYTE, "" },
        { 0, 1, true, false, {}, GL_RGB8, GL_RED, GL_UNSIGNED_BYTE, "" },
        { 0, 1, false, false, {}, GL_LUMINANCE8, GL_LUMINANCE, GL_UNSIGNED_BYTE, "" },
        { 0, 2, true, false, {}, GL_RGBA8, GL_LUMINANCE_ALPHA, GL_UNSIGNED_BYTE, "" },
        { 0, 4, false, false, {}, GL_RGBA8, GL_BGRA, GL_UNSIGNED_BYTE, "" },
        { 2, 2, false, false, {}, GL_LUMINANCE16_ALPHA16, GL_LUMINANCE_ALPHA, GL_UNSIGNED_SHORT, "" },
        { 1, 3, false, false, { "GL_NV_texture_shader" }, GL_SIGNED_RGB8_NV, GL_BGR, GL_BYTE, "" },
        { 1, 3, false, false, {}, GL_SIGNED_RGB8_NV, GL_BGR, GL_BYTE,
            "GLColorFormat: OpenGL extension 'GL_NV_texture_shader' is required\n" },
        { 3, 4, true, false, kFloatDriver, GL_RGBA16F_ARB, GL_RGBA, GL_HALF_FLOAT_ARB, "" },
        { 4, 3, false, false, kFloatDriver, GL_RGB16F_ARB, GL_RGB, GL_FLOAT, "" },
        { 5, 1, false, false, kFloatDriver, GL_LUMINANCE32F_ARB, GL_LUMINANCE, GL_FLOAT, "" },
        { 5, 1, true, true, nvOnly, GL_FLOAT_R32_NV, GL_RED, GL_FLOAT, "" },
        { 4, 3, true, true, nvOnly, GL_FLOAT_RGBA16_NV, GL_RGB, GL_FLOAT, "" },
        { 5, 4, false, false, {}, GL_RGBA32F_ARB, GL_RGBA, GL_FLOAT,
            "GLColorFormat: OpenGL extension 'GL_{ARB|ATI}_texture_float' is required\n" },
        { 5, 4, true, true, {}, GL_FLOAT_RGBA32_NV, GL_RGBA, GL_FLOAT,
            "GLColorFormat: OpenGL extension 'GL_ARB_color_buffer_float' or 'WGL_{ARB|ATI}_pixel_format_float' "
            "or 'GL_NV_float_buffer' is required\n" },
        { 0, 5, false, false, {}, 0, 0, 0, "GLColorFormat: invalid number of components, must be 1 to 4\n" },
    };
    for (const ColourCase& c : cases) {
        SCOPED_TRACE(testing::Message() << "type " << c.dataType << ", components " << c.components
                                        << ", render target " << c.renderTarget);
        // Has to be in place before the format is built, since the constructor is what queries the
        // extensions and writes the message.
        auto driver = driverWith(c.extensions);
        testing::internal::CaptureStderr();
        const GLColorFormat format(c.dataType, c.components, c.renderTarget, c.nvFallback);
        EXPECT_EQ(testing::internal::GetCapturedStderr(), c.message);
        EXPECT_EQ(format.internalFormat, c.internalFormat);
        EXPECT_EQ(format.pixelFormat, c.pixelFormat);
        EXPECT_EQ(format.pixelDataType, c.pixelDataType);
        EXPECT_EQ(format.isFloat, c.dataType >= 3 && c.dataType <= 5);
    }
}

TEST(GLDepthAndStencilFormat, Tables)
{
    // The requested bits are rounded up to the next stencil size: 3 becomes 4, 5 becomes 8 and 9
    // becomes 16. Zero and negative requests mean no stencil buffer.
    const std::vector<std::pair<int, unsigned>> stencil = { { -1, 0u }, { 0, 0u }, { 1, GL_STENCIL_INDEX1_EXT },
        { 2, GL_STENCIL_INDEX4_EXT }, { 3, GL_STENCIL_INDEX4_EXT }, { 5, GL_STENCIL_INDEX8_EXT },
        { 8, GL_STENCIL_INDEX8_EXT }, { 9, GL_STENCIL_INDEX16_EXT } };
    for (const auto& [bits, expected] : stencil) {
        EXPECT_EQ(GLStencilFormat(bits).internalFormat, expected) << bits << " bits";
        // The format remembers the number asked for, not the rounded one: a request for 3 bits
        // picks the 4-bit format and still reports 3.
        EXPECT_EQ(GLStencilFormat(bits).bits, bits);
    }
    const GLDepthFormat with(true), without(false);
    EXPECT_EQ(with.internalFormat, static_cast<unsigned>(GL_DEPTH_COMPONENT));
    EXPECT_EQ(with.bits, 16);
    EXPECT_FALSE(with.asTexture);
    EXPECT_EQ(without.internalFormat, 0u);
    EXPECT_EQ(without.bits, 0);
    GLDepthFormat packed(true);
    // Whether depth and stencil are packed follows from the internal format, so changing that
    // field after construction is enough.
    packed.internalFormat = GL_DEPTH24_STENCIL8_EXT;
    EXPECT_TRUE(packed.packedDepthStencil());
    EXPECT_FALSE(with.packedDepthStencil());
}

TEST(GLMultiRenderTarget, FactoryPicksWhatTheDriverHas)
{
    {
        auto driver = driverWith({ "GL_EXT_framebuffer_object" });
        std::unique_ptr<GLMultiRenderTarget> target(GLMultiRenderTarget::Create(1));
        // The cast gives null both for another kind of target and for no target at all, so this
        // one check covers both.
        EXPECT_NE(dynamic_cast<GLFramebuffer*>(target.get()), nullptr);
    }
    {
        // Without frame-buffer objects the factory falls back to a pbuffer.
        auto driver = driverWith({ "WGL_ARB_pbuffer" });
        std::unique_ptr<GLMultiRenderTarget> target(GLMultiRenderTarget::Create(1));
        EXPECT_NE(dynamic_cast<GLPBuffer*>(target.get()), nullptr);
        testing::internal::CaptureStderr();
        // Seven buffers are more than the six a pbuffer can have, so the fallback is out and the
        // message asks for frame-buffer objects alone.
        EXPECT_EQ(GLMultiRenderTarget::Create(7), nullptr);
        EXPECT_EQ(testing::internal::GetCapturedStderr(),
            "GLMultiRenderTarget: OpenGL extension 'GL_EXT_framebuffer_object' is required\n");
    }
    {
        auto driver = driverWith({});
        testing::internal::CaptureStderr();
        // Two buffers would fit either kind, so the message names both extensions; the seven asked
        // for below again leave one choice.
        EXPECT_EQ(GLMultiRenderTarget::Create(2), nullptr);
        EXPECT_EQ(testing::internal::GetCapturedStderr(),
            "GLMultiRenderTarget: OpenGL extension 'GL_EXT_framebuffer_object' or 'WGL_ARB_pbuffer' is required\n");
        testing::internal::CaptureStderr();
        EXPECT_EQ(GLMultiRenderTarget::Create(7), nullptr);
        EXPECT_EQ(testing::internal::GetCapturedStderr(),
            "GLMultiRenderTarget: OpenGL extension 'GL_EXT_framebuffer_object' is required\n");
    }
}

TEST(GLTexture2D, RefusesWhatTheDriverCannotHold)
{
    auto driver = driverWith({ "GL_ARB_multitexture" });
    GLTexture2D plain(false);
    testing::internal::CaptureStderr();
    // A width of 100 is not a power of two, which needs an extension that this driver lacks; the
    // height of 64 would have been fine.
    EXPECT_FALSE(plain.Allocate(100, 64, false));
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
        "GLTexture2D: OpenGL extension 'GL_ARB_texture_non_power_of_two' is required\n");

    GLTexture2D rectangle(true);
    testing::internal::CaptureStderr();
    EXPECT_FALSE(rectangle.Allocate(64, 64, false));
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
        "GLTexture2D: OpenGL extension 'GL_{ARB|EXT|NV}_texture_rectangle' is required\n");

    // Installed while the first override is still alive. Rectangles are now available, so the
    // request for mipmaps, the last argument, is the one thing left to refuse.
    auto withRectangles = driverWith({ "GL_ARB_multitexture", "GL_ARB_texture_rectangle" });
    testing::internal::CaptureStderr();
    EXPECT_FALSE(rectangle.Allocate(64, 64, true));
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "GLTexture2D: rectangle textures cannot have mipmaps\n");

    EXPECT_EQ(plain.GetWidth(3), 1); // nothing allocated: sizes stay at least 1
}

TEST(GLPBuffer, ChecksAndRequests)
{
    GLPBuffer pbuffer;
    const GLColorFormat colour(0, 4, true, false);
    {
        auto driver = driverWith({});
        testing::internal::CaptureStderr();
        // The expected message names the pbuffer extension alone: the check for it comes before
        // those for the other extensions this empty driver lacks.
        EXPECT_FALSE(pbuffer.Allocate(1, 64, 64, colour, false, GLDepthFormat(true), GLStencilFormat(0), false));
        EXPECT_EQ(testing::internal::GetCapturedStderr(),
            "GLPBuffer: OpenGL extension 'WGL_ARB_pbuffer' is required\n");
    }
    {
        // Offers the pbuffer extensions so that the buffer count is what gets refused.
        auto driver = driverWith({ "WGL_ARB_pbuffer", "WGL_ARB_pixel_format", "WGL_ARB_render_texture" });
        testing::internal::CaptureStderr();
        EXPECT_FALSE(pbuffer.Allocate(7, 64, 64, colour, false, GLDepthFormat(true), GLStencilFormat(0), false));
        EXPECT_EQ(testing::internal::GetCapturedStderr(), "GLPBuffer: too many buffers (max. 6)\n");
    }

    const int bits[4] = { 8, 8, 8, 8 };
    // Three buffers of 8 bits per channel, 16 depth bits and no stencil. Front and back take the
    // first two, so double buffering is on and one auxiliary buffer holds the third.
    const auto three = GLPBuffer::pixelFormatAttributes(3, bits, false, 16, 0, false);
    const GLPBuffer::AttributeList expected = {
        { GLPBuffer::Attribute::RedBits, 8 },
        { GLPBuffer::Attribute::GreenBits, 8 },
        { GLPBuffer::Attribute::BlueBits, 8 },
        { GLPBuffer::Attribute::AlphaBits, 8 },
        { GLPBuffer::Attribute::DepthBits, 16 },
        { GLPBuffer::Attribute::StencilBits, 0 },
        { GLPBuffer::Attribute::DrawToPbuffer, 1 },
        { GLPBuffer::Attribute::BindToTexture, 1 },
        { GLPBuffer::Attribute::Stereo, 0 },
        { GLPBuffer::Attribute::DoubleBuffer, 1 },
        { GLPBuffer::Attribute::AuxBuffers, 1 },
    };
    EXPECT_EQ(three, expected);
    EXPECT_EQ(GLPBuffer::drawBufferOf(0), static_cast<unsigned>(GL_FRONT_LEFT));
    // After front and back the auxiliary buffers follow: index 5 is 5 - 2 = 3, the last of the
    // six.
    EXPECT_EQ(GLPBuffer::drawBufferOf(5), static_cast<unsigned>(GL_AUX3));

    testing::internal::CaptureStderr();
    // Neither Allocate() above succeeded, so there is nothing to bind, and the Release() that
    // follows has nothing to let go.
    EXPECT_FALSE(pbuffer.Bind());
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "GLPBuffer::Bind(): the pbuffer was not allocated!\n");
    EXPECT_FALSE(pbuffer.Release());
}

TEST(GLFramebuffer, DrawsIntoItsTexturesAndRestoresTheWindow)
{
    testsupport::GLTestContext gl(128, 96);
    ASSERT_TRUE(gl.valid()) << gl.error().toStdString();
    GLint windowFramebuffer = 0;
    // The binding is read, not assumed to be 0, because the test context may itself draw into a
    // frame-buffer object.
    glGetIntegerv(GL_FRAMEBUFFER_BINDING_EXT, &windowFramebuffer);
    // Differs from the 128 by 96 of the context in all four values, so a viewport that is merely
    // reset to full size would be noticed below.
    glViewport(3, 4, 120, 90);

    std::unique_ptr<GLMultiRenderTarget> target(GLMultiRenderTarget::Create(2));
    ASSERT_NE(target, nullptr);
    const GLColorFormat colour(GLColorFormat::UnsignedByte, 4, true, false);
    ASSERT_TRUE(target->Allocate(2, 64, 32, colour, false, GLDepthFormat(true), GLStencilFormat(0), false));
    EXPECT_EQ(target->redBits(), 8);
    EXPECT_EQ(target->alphaBits(), 8);
    // Stays pending through Allocate(); the first Bind() clears it and Destroy() sets it again.
    EXPECT_TRUE(target->firstUsePending());

    ASSERT_TRUE(target->Bind());
    EXPECT_EQ(GLMultiRenderTarget::current(), target.get());
    EXPECT_FALSE(target->firstUsePending());
    // Binding selects no colour buffer; that is left to SelectBuffer() or DrawBuffers().
    EXPECT_EQ(target->activeBufferCount(), 0);
    EXPECT_TRUE(target->IsComplete());
    GLint viewport[4];
    glGetIntegerv(GL_VIEWPORT, viewport);
    EXPECT_EQ(viewport[2], 64);
    EXPECT_EQ(viewport[3], 32);

    // Too many buffers: refused, nothing changes.
    const int three[3] = { 0, 1, 0 };
    testing::internal::CaptureStderr();
    // The target was allocated with two buffers, so a third can only be a repeat. The refusal must
    // come before anything is attached, hence the count of 0 afterwards.
    EXPECT_FALSE(target->DrawBuffers(3, three, 0));
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
        "GLFramebuffer: too many buffers to attach (duplicate attachments are not allowed)\n");
    EXPECT_EQ(target->activeBufferCount(), 0);

    // Buffer 1 green, buffer 0 red.
    EXPECT_EQ(target->SelectBuffer(1, 0), static_cast<unsigned>(GL_COLOR_ATTACHMENT0_EXT));
    glClearColor(0, 1, 0, 1);
    glClear(GL_COLOR_BUFFER_BIT);
    target->SelectBuffer(0, 0);
    glClearColor(1, 0, 0, 1);
    glClear(GL_COLOR_BUFFER_BIT);

    // A second target bound on top keeps the window's viewport of the first.
    std::unique_ptr<GLMultiRenderTarget> second(GLMultiRenderTarget::Create(1));
    ASSERT_TRUE(second->Allocate(1, 16, 16, colour, false, GLDepthFormat(false), GLStencilFormat(0), false));
    // Bound without releasing the first. Had it saved the viewport it found, its Release() would
    // bring back 64 by 32 and not the window's 120 by 90.
    ASSERT_TRUE(second->Bind());
    EXPECT_EQ(GLFramebuffer::currentFramebuffer(), second.get());
    EXPECT_FALSE(target->Release()); // not current any more
    ASSERT_TRUE(second->Release());
    EXPECT_EQ(GLMultiRenderTarget::current(), nullptr);
    glGetIntegerv(GL_VIEWPORT, viewport);
    EXPECT_EQ(viewport[0], 3);
    EXPECT_EQ(viewport[1], 4);
    EXPECT_EQ(viewport[2], 120);
    EXPECT_EQ(viewport[3], 90);
    // Starts at a value that no binding can have, so a query that writes nothing cannot pass for
    // the window's.
    GLint bound = -1;
    glGetIntegerv(GL_FRAMEBUFFER_BINDING_EXT, &bound);
    EXPECT_EQ(bound, windowFramebuffer);

    // The textures hold what was drawn.
    std::vector<unsigned char> pixels(64 * 32 * 4);
    for (int i = 0; i < 2; ++i) {
        GLTexture2D* texture = target->GetTexture(i);
        ASSERT_NE(texture, nullptr);
        glBindTexture(GL_TEXTURE_2D, texture->name());
        glGetTexImage(GL_TEXTURE_2D, 0, GL_RGBA, GL_UNSIGNED_BYTE, pixels.data());
        // The first pixel's bytes are red then green, so buffer 0 must give 255, 0 and buffer 1
        // must give 0, 255. Swapped textures would fail both checks.
        EXPECT_EQ(pixels[0], i == 0 ? 255 : 0) << "buffer " << i;
        EXPECT_EQ(pixels[1], i == 1 ? 255 : 0) << "buffer " << i;
    }
    // Two buffers have the indices 0 and 1; one past the end gives null.
    EXPECT_EQ(target->GetTexture(2), nullptr);

    target->Destroy();
    EXPECT_EQ(target->bufferCount(), 0);
    EXPECT_TRUE(target->firstUsePending());
    // GL keeps an error until it is asked for, so this one check covers the GL calls made earlier
    // in the test in this context.
    EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
}

namespace {

// Reads level 0 as RGBA bytes, bottom row first. The context that can see the texture must be
// current, and width and height must match its real size, or GL would write past the vector. Rows
// are a multiple of four bytes long, so GL's default packing adds no padding.
std::vector<unsigned char> texturePixels(GLTexture2D* texture, int width, int height)
{
    std::vector<unsigned char> pixels(static_cast<std::size_t>(width * height * 4));
    glBindTexture(GL_TEXTURE_2D, texture->name());
    glGetTexImage(GL_TEXTURE_2D, 0, GL_RGBA, GL_UNSIGNED_BYTE, pixels.data());
    glBindTexture(GL_TEXTURE_2D, 0);
    return pixels;
}

} // namespace

// The window system's pbuffers: what is drawn into each buffer reaches its
// texture when the pbuffer is released, and the window's context is current
// again with its own state.
TEST(GLPBuffer, DrawsIntoItsTexturesAndReturnsToTheWindow)
{
    testsupport::GLTestContext gl(128, 96);
    ASSERT_TRUE(gl.valid()) << gl.error().toStdString();
    ASSERT_TRUE(glHasExtension("WGL_ARB_pbuffer")) << "the X server offers pbuffers";
    glViewport(3, 4, 120, 90);

    GLPBuffer pbuffer;
    const GLColorFormat colour(GLColorFormat::UnsignedByte, 4, true, false);
    // The depth buffer is requested as a texture as well, so that the cleared depth can be read
    // back at the end.
    GLDepthFormat depth(true);
    depth.asTexture = true;
    ASSERT_TRUE(pbuffer.Allocate(2, 64, 32, colour, false, depth, GLStencilFormat(0), false));
    EXPECT_EQ(pbuffer.width(), 64);
    EXPECT_EQ(pbuffer.height(), 32);
    EXPECT_EQ(pbuffer.redBits(), 8);
    ASSERT_NE(pbuffer.GetDepthTexture(), nullptr);

    ASSERT_TRUE(pbuffer.Bind());
    EXPECT_EQ(GLMultiRenderTarget::current(), &pbuffer);
    EXPECT_EQ(GLPBuffer::currentPBuffer(), &pbuffer);
    GLint viewport[4];
    glGetIntegerv(GL_VIEWPORT, viewport);
    EXPECT_EQ(viewport[2], 64);
    EXPECT_EQ(viewport[3], 32);

    // Buffer 1 green; buffer 0 red with a blue square; a depth of 0.25.
    EXPECT_EQ(pbuffer.SelectBuffer(1, 0), static_cast<unsigned>(GL_BACK_LEFT));
    glClearColor(0, 1, 0, 1);
    glClear(GL_COLOR_BUFFER_BIT);
    EXPECT_EQ(pbuffer.SelectBuffer(0, 0), static_cast<unsigned>(GL_FRONT_LEFT));
    ASSERT_TRUE(pbuffer.AttachDepth());
    glClearColor(1, 0, 0, 1);
    // Neither GL's usual clear depth of 1 nor 0, so a depth texture that was never filled from the
    // pbuffer is unlikely to match.
    glClearDepth(0.25);
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    glEnable(GL_SCISSOR_TEST);
    // Limits the next clear to x 10 to 17 and y 5 to 12. The pixel (13, 8) read below lies inside
    // and (19, 8) just to the right.
    glScissor(10, 5, 8, 8);
    glClearColor(0, 0, 1, 1);
    glClear(GL_COLOR_BUFFER_BIT);
    glDisable(GL_SCISSOR_TEST);
    // Back to GL's default, so later depth clears in this context are not affected.
    glClearDepth(1.0);

    // A second pbuffer bound straight from the first returns to the window
    // too.
    GLPBuffer second;
    ASSERT_TRUE(second.Allocate(1, 16, 16, colour, false, GLDepthFormat(false), GLStencilFormat(0), false));
    // The first pbuffer is never released by hand in this round, so its pictures must reach the
    // textures when this call takes over from it.
    ASSERT_TRUE(second.Bind());
    EXPECT_EQ(GLPBuffer::currentPBuffer(), &second);
    EXPECT_FALSE(pbuffer.Release()) << "not current any more";
    ASSERT_TRUE(second.Release());
    EXPECT_EQ(GLMultiRenderTarget::current(), nullptr);
    EXPECT_EQ(GLPBuffer::currentPBuffer(), nullptr);
    glGetIntegerv(GL_VIEWPORT, viewport);
    EXPECT_EQ(viewport[0], 3);
    EXPECT_EQ(viewport[1], 4);
    EXPECT_EQ(viewport[2], 120);
    EXPECT_EQ(viewport[3], 90);

    const auto red = texturePixels(pbuffer.GetTexture(0), 64, 32);
    const auto green = texturePixels(pbuffer.GetTexture(1), 64, 32);
    // Fits the 64-pixel-wide pictures of this test. Channel 2 of (13, 8) is at (8 * 64 + 13) * 4 +
    // 2 = 2102.
    auto at = [](const std::vector<unsigned char>& p, int x, int y, int c) { return int(p[(y * 64 + x) * 4 + c]); };
    EXPECT_EQ(at(red, 0, 0, 0), 255);
    EXPECT_EQ(at(red, 0, 0, 2), 0);
    // The square replaced the red instead of mixing with it, so red is 0 where blue is 255.
    EXPECT_EQ(at(red, 13, 8, 0), 0) << "the blue square";
    EXPECT_EQ(at(red, 13, 8, 2), 255);
    EXPECT_EQ(at(red, 19, 8, 0), 255) << "right of the square";
    EXPECT_EQ(at(green, 40, 20, 1), 255);
    EXPECT_EQ(at(green, 40, 20, 0), 0);

    std::vector<float> depths(64 * 32);
    glBindTexture(GL_TEXTURE_2D, pbuffer.GetDepthTexture()->name());
    glGetTexImage(GL_TEXTURE_2D, 0, GL_DEPTH_COMPONENT, GL_FLOAT, depths.data());
    glBindTexture(GL_TEXTURE_2D, 0);
    // Entry 100 is x 36 in row 1, but any would do, as the depth was cleared before the scissor
    // was on. The tolerance absorbs the rounding of a depth buffer with few bits.
    EXPECT_NEAR(depths[100], 0.25f, 0.01f);

    // Drawing again keeps what the other buffer holds.
    ASSERT_TRUE(pbuffer.Bind());
    pbuffer.SelectBuffer(1, 0);
    glEnable(GL_SCISSOR_TEST);
    // A 4 by 4 corner is enough: (1, 1) must turn white while (40, 20) shows whether the older
    // green survived the second Bind() and Release().
    glScissor(0, 0, 4, 4);
    glClearColor(1, 1, 1, 1);
    glClear(GL_COLOR_BUFFER_BIT);
    glDisable(GL_SCISSOR_TEST);
    ASSERT_TRUE(pbuffer.Release());
    const auto again = texturePixels(pbuffer.GetTexture(1), 64, 32);
    // Red tells the new white from the old green, which has none.
    EXPECT_EQ(at(again, 1, 1, 0), 255);
    EXPECT_EQ(at(again, 40, 20, 0), 0);
    EXPECT_EQ(at(again, 40, 20, 1), 255);
    // Buffer 0 was not selected this time, so its blue square must still be there after its
    // texture is updated or left alone.
    EXPECT_EQ(at(texturePixels(pbuffer.GetTexture(0), 64, 32), 13, 8, 2), 255);

    pbuffer.Destroy();
    EXPECT_EQ(pbuffer.bufferCount(), 0);
    // Destroy() drops the textures along with the buffers, so pointers obtained from GetTexture()
    // earlier must not be used after it.
    EXPECT_EQ(pbuffer.GetTexture(0), nullptr);
    EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
}
