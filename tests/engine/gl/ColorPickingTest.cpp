// Colour-ID picking: the name tree and IDs, the colour encoding, reading
// back objects drawn into a frame-buffer object, and the majority search.
#include "tests/GLTestSupport.h"

#include "engine/gl/GLColorPickBuffer.h"
#include "engine/gl/GLMultiRenderTarget.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

namespace {

// Exercises colour picking from both ends: names pushed in a GL context become IDs and colours,
// and pixels, drawn or filled in by hand, are searched for the ID around a position. Pushing and
// popping names walks a tree and changes the current ID and GL colour; pickReadBuffer gathers the
// result, pickReadIds chooses an ID from it, and path() turns that ID back into names. The pick
// functions keep their state between calls instead of taking it as an argument, so pushes and pops
// must pair up and pickInit starts the numbering again.
std::array<int, 3> currentColour()
{
    GLfloat colour[4];
    glGetFloatv(GL_CURRENT_COLOR, colour);
    // GL hands the colour back as floats, so 8 may return as 7.9999; adding a half before the cast
    // keeps it from being cut to 7. Alpha is left out because it carries no part of the ID.
    return { static_cast<int>(colour[0] * 255.0f + 0.5f), static_cast<int>(colour[1] * 255.0f + 0.5f),
        static_cast<int>(colour[2] * 255.0f + 0.5f) };
}

// An 8-bit RGB pick target of the given size, bound with buffer 0 selected.
std::unique_ptr<GLMultiRenderTarget> pickTarget(int width, int height)
{
    std::unique_ptr<GLMultiRenderTarget> target(GLMultiRenderTarget::Create(1));
    if (!target)
        return nullptr;
    const GLColorFormat colour(GLColorFormat::UnsignedByte, 3, true, false);
    if (!target->Allocate(1, width, height, colour, false, GLDepthFormat(true), GLStencilFormat(0), false))
        return nullptr;
    // The target stays bound on return, so the caller has to call Release() when done with it.
    target->Bind();
    target->SelectBuffer(0, 0);
    return target;
}

void drawQuad(float x0, float y0, float x1, float y1)
{
    glBegin(GL_QUADS);
    glVertex2f(x0, y0);
    glVertex2f(x1, y0);
    glVertex2f(x1, y1);
    glVertex2f(x0, y1);
    glEnd();
}

// A pick buffer filled by hand: ids[row][column], row 0 at the bottom.
void fillBuffer(vosklet::GLColorPickBuffer& buffer, const std::vector<std::vector<std::uint32_t>>& ids)
{
    // Needs at least one row, and every row must be as long as the first, since the width is taken
    // from ids[0].
    buffer.height = static_cast<int>(ids.size());
    buffer.width = static_cast<int>(ids[0].size());
    buffer.stride = buffer.width * 3;
    // The same buffer is filled several times in one test, so the previous pixels are freed first;
    // free() accepts null on the first call.
    std::free(buffer.pixels);
    buffer.pixels = static_cast<std::uint8_t*>(std::calloc(static_cast<std::size_t>(buffer.stride * buffer.height), 1));
    for (int row = 0; row < buffer.height; ++row)
        for (int column = 0; column < buffer.width; ++column) {
            const std::uint32_t id = ids[static_cast<std::size_t>(row)][static_cast<std::size_t>(column)];
            std::uint8_t* p = buffer.pixels + row * buffer.stride + column * 3;
            // The lowest byte goes into red, as in the 8-bit encoding: 0x0a0b0c becomes 0x0c,
            // 0x0b, 0x0a. Bits above the 24th are dropped.
            p[0] = id & 0xff;
            p[1] = (id >> 8) & 0xff;
            p[2] = (id >> 16) & 0xff;
        }
}

} // namespace

TEST(ColorPicking, IdsFollowFirstVisitAndPathsAreReused)
{
    testsupport::GLTestContext gl(16, 16);
    ASSERT_TRUE(gl.valid()) << gl.error().toStdString();
    pickInit();

    pickPushName(10); // A
    EXPECT_EQ(pickCurrentId(), 1u);
    pickPushName(20); // A/B
    EXPECT_EQ(pickCurrentId(), 2u);
    pickPopName();
    EXPECT_EQ(pickCurrentId(), 1u);
    pickPushName(20); // A/B again: same ID
    EXPECT_EQ(pickCurrentId(), 2u);
    pickPopName();
    pickPopName();
    EXPECT_EQ(pickCurrentId(), 0u);
    pickPushName(30); // C at depth 1
    EXPECT_EQ(pickCurrentId(), 3u);
    pickPopName();

    vosklet::GLColorPickBuffer buffer;
    pickReadBuffer(buffer);
    EXPECT_EQ(buffer.path(1), (std::vector<std::int32_t>{ 10 }));
    EXPECT_EQ(buffer.path(2), (std::vector<std::int32_t>{ 10, 20 }));
    EXPECT_EQ(buffer.path(3), (std::vector<std::int32_t>{ 30 }));
    // ID 0 stands for no object and 99 was never handed out; both give an empty path instead of an
    // error.
    EXPECT_TRUE(buffer.path(0).empty());
    EXPECT_TRUE(buffer.path(99).empty());

    const std::int32_t names[2] = { 10, 20 };
    PickNameNode* node = pickFindNamePath(pickRootName(), names, 2);
    ASSERT_NE(node, nullptr);
    EXPECT_EQ(pickNameId(node), 2u);
    // A path of length zero resolves to the node the search started from.
    EXPECT_EQ(pickFindNamePath(pickRootName(), names, 0), pickRootName());
    EXPECT_EQ(pickFindChild(pickRootName(), 77), nullptr);
    PickNameNode* created = pickGetOrCreateName(pickRootName(), 77);
    EXPECT_EQ(pickFindChild(pickRootName(), 77), created);
    EXPECT_EQ(pickNameId(created), 0u); // no ID until drawn
    // Finding or creating a node uses up no number, so the first push of 77 gets 4, the next after
    // 1 to 3.
    pickPushName(77);
    EXPECT_EQ(pickCurrentId(), 4u);
    pickPopName();

    pickInit(); // a new pass starts over
    pickPushName(30);
    // Name 30 had ID 3 before; now it is the first one visited and gets 1.
    EXPECT_EQ(pickCurrentId(), 1u);
    pickPopName();
}

TEST(ColorPicking, ColourEncodingFollowsTheColourBits)
{
    testsupport::GLTestContext gl(16, 16);
    ASSERT_TRUE(gl.valid()) << gl.error().toStdString();
    // Declared after gl, so it is destroyed first, while the context still exists.
    auto target = pickTarget(16, 16);
    ASSERT_NE(target, nullptr);

    const std::vector<std::pair<std::uint32_t, std::array<int, 3>>> cases = {
        { 1u, { 1, 0, 0 } }, { 256u, { 0, 1, 0 } }, { 65536u, { 0, 0, 1 } }, { 0x0a0b0cu, { 0x0c, 0x0b, 0x0a } },
        { 0xffffffu, { 255, 255, 255 } },
        // Past what 24 bits carry: "no object", not wrapped onto ID 5.
        { (1u << 24) + 5u, { 0, 0, 0 } },
    };
    testing::internal::CaptureStderr();
    pickInit();
    for (const auto& [id, rgb] : cases) {
        pickSetColorForId(id);
        EXPECT_EQ(currentColour(), rgb) << "id " << id;
    }
    // Only the last case exceeds 24 bits, so the message has to come from that one.
    EXPECT_NE(testing::internal::GetCapturedStderr().find("cannot be picked"), std::string::npos);
    target->Release();

    // A 5/6/5 frame buffer: ID 1 is (8, 0, 0).
    GLuint framebuffer = 0, renderbuffer = 0;
    glGenFramebuffersEXT(1, &framebuffer);
    glGenRenderbuffersEXT(1, &renderbuffer);
    glBindRenderbufferEXT(GL_RENDERBUFFER_EXT, renderbuffer);
    glRenderbufferStorageEXT(GL_RENDERBUFFER_EXT, GL_RGB565, 8, 8);
    glBindFramebufferEXT(GL_FRAMEBUFFER_EXT, framebuffer);
    glFramebufferRenderbufferEXT(GL_FRAMEBUFFER_EXT, GL_COLOR_ATTACHMENT0_EXT, GL_RENDERBUFFER_EXT, renderbuffer);
    // The driver may store GL_RGB565 with more bits than asked for, so the real depth is queried;
    // the expected colours below hold only for five red bits.
    GLint redBits = 0;
    glGetIntegerv(GL_RED_BITS, &redBits);
    if (glCheckFramebufferStatusEXT(GL_FRAMEBUFFER_EXT) == GL_FRAMEBUFFER_COMPLETE_EXT && redBits == 5) {
        // With five bits the smallest red step is 1 << 3 = 8 on the 8-bit scale.
        pickSetColorForId(1);
        EXPECT_EQ(currentColour(), (std::array<int, 3>{ 8, 0, 0 }));
        // 32 is 1 << 5: the five red bits are zero and green receives 1, which becomes 1 << 2 = 4.
        pickSetColorForId(32); // the sixth bit goes to green, six bits wide
        EXPECT_EQ(currentColour(), (std::array<int, 3>{ 0, 4, 0 }));
    } else {
        ADD_FAILURE() << "the driver gives no 5/6/5 frame buffer (red bits " << redBits << ")";
    }
    glDeleteFramebuffersEXT(1, &framebuffer);
    glDeleteRenderbuffersEXT(1, &renderbuffer);
    gl.bind();
}

TEST(ColorPicking, ThreeNamedQuadsArePickedFromAFramebuffer)
{
    testsupport::GLTestContext gl(128, 128);
    ASSERT_TRUE(gl.valid()) << gl.error().toStdString();
    // Largest powers of two not above a 100 x 80 view.
    auto target = pickTarget(64, 64);
    ASSERT_NE(target, nullptr);
    glMatrixMode(GL_PROJECTION);
    glLoadIdentity();
    // One unit equals one pixel of the 64 x 64 target, so the quads' corners can be read as pixel
    // positions.
    glOrtho(0, 64, 0, 64, -1, 1);
    glMatrixMode(GL_MODELVIEW);
    glLoadIdentity();
    // Both are switched on so that the test can see pickBegin turn them off and pickRestoreGLState
    // bring them back. Either one could change the drawn colours and so the IDs read back.
    glEnable(GL_BLEND);
    glEnable(GL_DITHER);
    // Black decodes to ID 0, so untouched pixels mean no object.
    glClearColor(0, 0, 0, 1);
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);

    pickSetDrawBuffer(0);
    pickSetActive(true);
    pickBegin();
    EXPECT_FALSE(glIsEnabled(GL_BLEND));
    EXPECT_FALSE(glIsEnabled(GL_DITHER));
    pickPushName(100); // layer
    pickPushName(1);   // first object
    drawQuad(0, 0, 20, 20);
    pickPopName();
    pickPushName(2);
    drawQuad(30, 0, 50, 20);
    pickPopName();
    pickPushName(3);
    drawQuad(0, 30, 40, 60);
    pickPopName();
    pickPopName();
    pickRestoreGLState();
    EXPECT_TRUE(glIsEnabled(GL_BLEND));
    EXPECT_TRUE(glIsEnabled(GL_DITHER));

    vosklet::GLColorPickBuffer buffer;
    pickReadBuffer(buffer);
    pickSetActive(false);
    target->Release();

    ASSERT_EQ(buffer.width, 64);
    ASSERT_EQ(buffer.height, 64);
    QImage picture(buffer.width, buffer.height, QImage::Format_RGB32);
    for (int y = 0; y < buffer.height; ++y)
        for (int x = 0; x < buffer.width; ++x) {
            // Buffer rows run from the bottom up and QImage rows from the top down, hence the
            // flipped y below. The factor 60 keeps IDs up to 4 within a byte: 4 * 60 = 240.
            const std::uint8_t* p = buffer.pixels + y * buffer.stride + x * 3;
            // Stretched so that a person can tell the IDs apart.
            picture.setPixel(x, buffer.height - 1 - y, qRgb(p[0] * 60, p[1] * 60, p[2] * 60));
        }
    testsupport::savePicture(picture, "ColorPicking_threeQuads");

    const auto pathAt = [&](double x, double y, int radius) {
        // Positions are fractions of the buffer size, and the radius reaches that many pixels to
        // each side. At x = 30 with radius 4, columns 26 to 34 are searched, and five of those
        // nine lie in the second quad.
        return buffer.path(pickReadIds(buffer, x / 64.0, y / 64.0, radius));
    };
    EXPECT_EQ(pathAt(10, 10, 0), (std::vector<std::int32_t>{ 100, 1 }));
    EXPECT_EQ(pathAt(40, 10, 0), (std::vector<std::int32_t>{ 100, 2 }));
    EXPECT_EQ(pathAt(20, 45, 0), (std::vector<std::int32_t>{ 100, 3 }));
    EXPECT_TRUE(pathAt(60, 60, 2).empty()); // background
    // A window over the gap and mostly the second quad: the majority wins.
    EXPECT_EQ(pathAt(30, 10, 4), (std::vector<std::int32_t>{ 100, 2 }));
    // At the edge only the pixels inside count.
    EXPECT_EQ(pathAt(0, 0, 3), (std::vector<std::int32_t>{ 100, 1 }));
}

TEST(ColorPicking, MajorityAmongIdsAroundAPosition)
{
    vosklet::GLColorPickBuffer buffer;
    // Read bottom row first, left to right: 5, 5 reach 2 before 7, 7 do.
    fillBuffer(buffer, { { 5, 5, 7 }, { 7, 0, 0 }, { 0, 0, 0 } });
    // Five of the nine pixels are 0, yet 7 is returned: background takes no part in the count.
    EXPECT_EQ(pickReadIds(buffer, 0.5, 0.5, 1), 7u);
    // Again two pixels each, but now 7 is seen before 5 and still wins, so being seen first does
    // not settle a tie.
    fillBuffer(buffer, { { 7, 5, 5 }, { 7, 0, 0 }, { 0, 0, 0 } });
    EXPECT_EQ(pickReadIds(buffer, 0.5, 0.5, 1), 7u);
    fillBuffer(buffer, { { 7, 5, 5 }, { 0, 0, 0 }, { 5, 0, 0 } });
    EXPECT_EQ(pickReadIds(buffer, 0.5, 0.5, 1), 5u);
    fillBuffer(buffer, { { 0, 0, 0 }, { 0, 0, 0 }, { 0, 0, 0 } });
    EXPECT_EQ(pickReadIds(buffer, 0.5, 0.5, 1), 0u);
    // Corner: only the four pixels inside count.
    fillBuffer(buffer, { { 9, 9, 4 }, { 9, 4, 4 }, { 4, 4, 4 } });
    // The window holds 9, 9, 9 and 4. Over the whole buffer 4 would win by six to three, so this
    // also shows that the search stays local.
    EXPECT_EQ(pickReadIds(buffer, 0.0, 0.0, 1), 9u);
    EXPECT_EQ(pickReadIds(buffer, 0.99, 0.99, 1), 4u);
    // A negative radius covers no pixels and yields 0.
    EXPECT_EQ(pickReadIds(buffer, 0.5, 0.5, -1), 0u);
}

TEST(ColorPicking, NamesNestedTooDeepAreNotPickedAndPopsStayBalanced)
{
    testsupport::GLTestContext gl(16, 16);
    ASSERT_TRUE(gl.valid()) << gl.error().toStdString();
    auto target = pickTarget(16, 16);
    ASSERT_NE(target, nullptr);
    pickInit();
    testing::internal::CaptureStderr();
    for (int i = 0; i < MaxPickDepth; ++i)
        pickPushName(i);
    const std::uint32_t deepest = pickCurrentId();
    // Each push goes one level deeper to a new node, so the deepest ID equals the number of names
    // pushed.
    EXPECT_EQ(deepest, static_cast<std::uint32_t>(MaxPickDepth));
    pickPushName(-1);
    pickPushName(-2);
    // Names past the limit draw in black, so they read back as no object.
    EXPECT_EQ(currentColour(), (std::array<int, 3>{ 0, 0, 0 }));
    pickPopName();
    pickPopName();
    // The two pops may only undo the two refused pushes. Had they removed real names, the ID would
    // now be two lower.
    EXPECT_EQ(pickCurrentId(), deepest);
    for (int i = 0; i < MaxPickDepth; ++i)
        pickPopName();
    EXPECT_EQ(pickCurrentId(), 0u);
    pickPopName(); // unmatched
    const std::string messages = testing::internal::GetCapturedStderr();
    // The limit is written out here and not taken from MaxPickDepth, so a changed limit needs a
    // look at this text too.
    EXPECT_NE(messages.find("deeper than 1024"), std::string::npos);
    EXPECT_NE(messages.find("no name to pop"), std::string::npos);
    target->Release();
}
