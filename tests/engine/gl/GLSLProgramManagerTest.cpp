// The GLSL program manager on the test display: vertex shaders registered by
// name, programs relinked only when a half changes, uniforms of every kind
// sent by name (read back from GL), compile errors reported with the
// driver's info log, and the error lines of a manager without shaders.
#include "tests/GLTestSupport.h"

#include "engine/gl/GLSLProgramManager.h"
#include "engine/gl/GLSLRenderProgram.h"
#include "engine/gl/GLSLShader.h"
#include "foundation/Log.h"

#include "tests/engine/CapturedLog.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

namespace {

using enginetest::CapturedLog;

// Each test builds its own manager, hands it shader halves and uniforms, then calls activate(),
// which compiles, links and sends what is pending. Results are checked from three sides: the
// returned flag and program record, the state GL itself reports, and the log lines caught by
// CapturedLog. The first two tests make no GL context, because they stop before anything is
// compiled. The others must create one before activating, and end at once if it is not valid. Most
// tests share the two sources below, while the error tests swap in a faulty fragment half.
std::size_t count(const std::string& text, const std::string& part)
{
    std::size_t n = 0;
    // The search resumes one character after each hit, so overlapping matches count too: "aa" is
    // found twice in "aaa".
    for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1))
        ++n;
    return n;
}

// The position sits at attribute 0, which glVertex feeds in a compatibility context, so the
// immediate mode quad reaches this shader. All three uniforms contribute to gl_Position, which
// keeps them active in the linked program.
const char* const vertexSource = R"(#version 330
layout(location = 0) in vec3 position;
uniform mat4 transform;
uniform mat3 rotation;
uniform vec2 shift;
void main()
{
    gl_Position = transform * vec4(rotation * position + vec3(shift, 0.0), 1.0);
}
)";

// The mode uniform picks the output: 1 gives colour, anything else gives tint * strength. No test
// sets pair, and its term is multiplied by 0.0, so it never changes the picture.
const char* const fragmentSource = R"(#version 330
uniform vec4 colour;
uniform vec3 tint;
uniform float strength;
uniform int mode;
uniform ivec2 pair;
out vec4 fragColour;
void main()
{
    fragColour = mode == 1 ? colour : vec4(tint * strength, 1.0) + vec4(float(pair.x + pair.y) * 0.0);
}
)";

// Each call makes a new object even for the same text. The relink test depends on this to tell
// object identity from equal source.
std::shared_ptr<GLSLFragmentShader> fragment(const char* source = fragmentSource)
{
    return std::make_shared<GLSLFragmentShader>("test colour", source);
}

// The corners span the whole of clip space, so the quad fills the window only while the current
// program's transform is the identity. The caller must have activated a program first.
void drawFullScreenQuad()
{
    glBegin(GL_QUADS);
    glVertex3f(-1, -1, 0);
    glVertex3f(1, -1, 0);
    glVertex3f(1, 1, 0);
    glVertex3f(-1, 1, 0);
    glEnd();
}

} // namespace

TEST(GLSLProgramManager, RegistersVertexShadersByName)
{
    GLSLProgramManager manager;
    EXPECT_EQ(manager.findVertexShader("Warp"), nullptr);
    const std::shared_ptr<GLSLVertexShader> first = manager.registerVertexShader("Warp", vertexSource);
    ASSERT_TRUE(first);
    EXPECT_EQ(first->name(), "Warp");
    // The placeholder log shows that registering only stores the text; compilation waits for an
    // activation.
    EXPECT_EQ(first->log(), "No compilation attempted.");
    EXPECT_FALSE(first->compiled());
    EXPECT_EQ(manager.findVertexShader("Warp"), first);

    // Capturing starts after the first registration, so the lines below can only come from the
    // duplicate one.
    CapturedLog log;
    // A taken name returns the shader already stored and drops the new text, so callers holding
    // the first pointer keep a valid, unchanged shader.
    const std::shared_ptr<GLSLVertexShader> again = manager.registerVertexShader("Warp", "other text");
    const std::string lines = log.take();
    EXPECT_EQ(again, first);
    EXPECT_EQ(first->source(), vertexSource);
    EXPECT_NE(lines.find(" [w 10] Vertex shader with name Warp already registered."), std::string::npos) << lines;
}

// No GL context exists here, so activate() has to refuse a missing half before it needs GL.
TEST(GLSLProgramManager, ActivationWithoutAHalfNamesWhatIsMissing)
{
    struct Case {
        bool vertex, fragment;
        const char* missing;
    };
    const Case cases[] = {
        { false, false, "vertex and fragment shader" },
        { true, false, "fragment shader" },
        { false, true, "vertex shader" },
    };
    // A fresh manager for each case keeps a half set in one case from completing the next.
    for (const Case& c : cases) {
        GLSLProgramManager manager;
        if (c.vertex)
            manager.setVertexShader(manager.registerVertexShader("v", vertexSource));
        if (c.fragment)
            manager.setFragmentShader(fragment());
        CapturedLog log;
        EXPECT_FALSE(manager.activate()) << c.missing;
        const std::string lines = log.take();
        // The case text is spliced into the full line: with only a vertex shader set, it reads "No
        // fragment shader set, can not activate GLSL program."
        EXPECT_NE(
            lines.find(std::string(" [e] No ") + c.missing + " set, can not activate GLSL program."), std::string::npos)
            << lines;
        // A refused activation leaves no program record behind, unlike a failed compilation, which
        // keeps one for its log.
        EXPECT_EQ(manager.program(), nullptr);
    }
}

TEST(GLSLProgramManager, RelinksOnlyWhenAHalfChanges)
{
    testsupport::GLTestContext gl(8, 8);
    ASSERT_TRUE(gl.valid()) << gl.error().toStdString();
    GLSLProgramManager manager;
    const auto vertex = manager.registerVertexShader("v", vertexSource);
    const auto colour = fragment();
    manager.setVertexShader(vertex);
    manager.setFragmentShader(colour);
    // The failure message checks program() first, since it is null when activation stops for a
    // missing half.
    ASSERT_TRUE(manager.activate()) << (manager.program() ? manager.program()->log() : "");
    const std::shared_ptr<GLSLRenderProgram> first = manager.program();
    ASSERT_TRUE(first);
    EXPECT_TRUE(vertex->compiled());

    // The same objects again: no new program.
    manager.setVertexShader(vertex);
    manager.setFragmentShader(colour);
    ASSERT_TRUE(manager.activate());
    // Setting a pointer that is already set does not count as a change, so the program record
    // stays the same object.
    EXPECT_EQ(manager.program(), first);

    // Another object with the same text: a new program.
    manager.setFragmentShader(fragment());
    ASSERT_TRUE(manager.activate());
    const std::shared_ptr<GLSLRenderProgram> second = manager.program();
    // The test still holds the first program, so the new one cannot reuse its address and the
    // pointer comparison is meaningful.
    EXPECT_NE(second, first);

    // Another vertex shader: a new program; the registry keeps both.
    manager.setVertexShader(manager.registerVertexShader("v2", vertexSource));
    ASSERT_TRUE(manager.activate());
    EXPECT_NE(manager.program(), second);
    EXPECT_EQ(manager.findVertexShader("v"), vertex);

    GLint current = 0;
    glGetIntegerv(GL_CURRENT_PROGRAM, &current);
    // GL's own current program is compared with the newest record, which shows that the last
    // activation bound the relinked program and not an earlier one.
    EXPECT_EQ(static_cast<unsigned>(current), manager.program()->programObject());
    manager.deactivate();
    glGetIntegerv(GL_CURRENT_PROGRAM, &current);
    EXPECT_EQ(current, 0);
}

TEST(GLSLProgramManager, SendsUniformsByNameOnActivation)
{
    testsupport::GLTestContext gl(16, 16);
    ASSERT_TRUE(gl.valid()) << gl.error().toStdString();
    GLSLProgramManager manager;
    manager.setVertexShader(manager.registerVertexShader("v", vertexSource));
    manager.setFragmentShader(fragment());

    Matrix4d transform = Matrix4d::identity();
    // In a window 16 pixels wide, clip x from -0.5 to 0.5 covers columns 4 to 11. Column 8
    // therefore lies inside the quad and column 1 outside.
    transform.m[0] = 0.5; // x halved: the quad covers the middle half
    manager.setUniformMatrix4("transform", transform);
    manager.setUniformMatrix3("rotation", Matrix3f::identity());
    manager.setUniform2f("shift", Vector2f(0.0f, 0.0f));
    manager.setUniform4f("colour", Vector4f(0.0f, 1.0f, 0.0f, 1.0f));
    manager.setUniform3f("tint", 0.25f, 0.5f, 0.75f);
    manager.setUniform1f("strength", 2.0f);
    manager.setUniform1i("mode", 1);
    manager.uniforms(); // the table holds them until activation
    // Seven different names were set and none has been sent yet, so the table holds seven entries.
    EXPECT_EQ(manager.uniforms().size(), 7u);
    ASSERT_TRUE(manager.activate());
    // Activation empties the table, so a value is sent once for each time it is set.
    EXPECT_TRUE(manager.uniforms().empty());

    const GLuint program = manager.program()->programObject();
    GLfloat f[16];
    // A mat4 fills all 16 floats in column order, so f[0] and f[5] are the first two diagonal
    // entries. The halved x must arrive as 0.5 although it was set from a matrix of doubles.
    glGetUniformfv(program, glGetUniformLocation(program, "transform"), f);
    EXPECT_EQ(f[0], 0.5f);
    EXPECT_EQ(f[5], 1.0f);
    glGetUniformfv(program, glGetUniformLocation(program, "tint"), f);
    EXPECT_EQ(f[0], 0.25f);
    EXPECT_EQ(f[1], 0.5f);
    EXPECT_EQ(f[2], 0.75f);
    glGetUniformfv(program, glGetUniformLocation(program, "strength"), f);
    EXPECT_EQ(f[0], 2.0f);
    GLint i[4];
    glGetUniformiv(program, glGetUniformLocation(program, "mode"), i);
    EXPECT_EQ(i[0], 1);

    glClearColor(0, 0, 0, 1);
    glClear(GL_COLOR_BUFFER_BIT);
    drawFullScreenQuad();
    const QImage picture = gl.grab();
    testsupport::savePicture(picture, "GLSLProgramManager_uniforms");
    // With mode 1 the shader returns colour, hence pure green in the centre.
    EXPECT_EQ(picture.pixel(8, 8), qRgb(0, 255, 0));
    EXPECT_EQ(picture.pixel(1, 8), qRgb(0, 0, 0)); // outside the halved quad

    // The next activation sends only what was set for it.
    manager.setUniform1i("mode", 0);
    // Neither half changed, so the same GL program stays in use and the name saved in "program" is
    // still valid for the queries below.
    ASSERT_TRUE(manager.activate());
    glGetUniformfv(program, glGetUniformLocation(program, "strength"), f);
    EXPECT_EQ(f[0], 2.0f); // kept by GL, not sent again
    glClear(GL_COLOR_BUFFER_BIT);
    drawFullScreenQuad();
    const QImage tinted = gl.grab();
    // With mode 0 the tint (0.25, 0.5, 0.75) times strength 2 gives (0.5, 1.0, 1.5). GL clamps the
    // last to 1 and stores 0.5 as 128.
    EXPECT_EQ(tinted.pixel(8, 8), qRgb(128, 255, 255)); // tint * 2, clamped
    manager.deactivate();
}

TEST(GLSLProgramManager, ComposedNamesReachArrayAndStructureMembers)
{
    testsupport::GLTestContext gl(8, 8);
    ASSERT_TRUE(gl.valid()) << gl.error().toStdString();
    EXPECT_EQ(GLSLProgramManager::uniformArrayName("lights", 12), "lights[12]");
    // The output reads every member of blocks[1] and also flags[2]. A uniform that does not affect
    // the result may be dropped by the linker, and its name would then have no location.
    const char* const structured = R"(#version 330
struct Block { int enabled; float weight; vec2 offset; mat4 m; };
uniform Block blocks[2];
uniform int flags[3];
out vec4 fragColour;
void main()
{
    fragColour = blocks[1].m * vec4(blocks[1].offset, blocks[1].weight, float(blocks[1].enabled + flags[2]));
}
)";
    GLSLProgramManager manager;
    manager.setVertexShader(manager.registerVertexShader("v", vertexSource));
    manager.setFragmentShader(fragment(structured));
    manager.setUniformMatrix4("transform", Matrix4f::identity());
    manager.setUniformMatrix3("rotation", Matrix3f::identity());
    // The array name, index and member are joined into the GLSL name "blocks[1].enabled", the same
    // string the query below uses.
    manager.setUniformMember1i("blocks", 1, "enabled", 3);
    manager.setUniformMember1f("blocks", 1, "weight", 0.5f);
    manager.setUniformMember2f("blocks", 1, "offset", Vector2f(4.0f, 5.0f));
    Matrix4f m = Matrix4f::identity();
    // Entry 12 is the x translation in column order. A transposed upload would move the 7 to entry
    // 3, so this single value also checks the matrix layout.
    m.m[12] = 7.0f;
    manager.setUniformMemberMatrix4("blocks", 1, "m", m);
    manager.setUniformElement1i("flags", 2, 9);
    ASSERT_TRUE(manager.activate()) << manager.program()->log();

    const GLuint program = manager.program()->programObject();
    GLint i = 0;
    glGetUniformiv(program, glGetUniformLocation(program, "blocks[1].enabled"), &i);
    EXPECT_EQ(i, 3);
    glGetUniformiv(program, glGetUniformLocation(program, "flags[2]"), &i);
    EXPECT_EQ(i, 9);
    GLfloat f[16];
    glGetUniformfv(program, glGetUniformLocation(program, "blocks[1].weight"), f);
    EXPECT_EQ(f[0], 0.5f);
    glGetUniformfv(program, glGetUniformLocation(program, "blocks[1].offset"), f);
    EXPECT_EQ(f[0], 4.0f);
    EXPECT_EQ(f[1], 5.0f);
    glGetUniformfv(program, glGetUniformLocation(program, "blocks[1].m"), f);
    EXPECT_EQ(f[12], 7.0f);
    manager.deactivate();
}

// Three activations but only two settings of the name: the warning follows the entry in the table,
// not the activation.
TEST(GLSLProgramManager, UnknownUniformWarnsOncePerActivationThatSetIt)
{
    testsupport::GLTestContext gl(8, 8);
    ASSERT_TRUE(gl.valid()) << gl.error().toStdString();
    GLSLProgramManager manager;
    manager.setVertexShader(manager.registerVertexShader("v", vertexSource));
    manager.setFragmentShader(fragment());
    CapturedLog log;
    manager.setUniform1f("nowhere", 1.0f);
    // A name that neither shader declares is only a warning; activation still succeeds.
    EXPECT_TRUE(manager.activate());
    EXPECT_TRUE(manager.activate()); // not set again: no warning
    manager.setUniform1f("nowhere", 2.0f);
    EXPECT_TRUE(manager.activate());
    const std::string lines = log.take();
    // The second activation found an empty table, so two lines are expected and not three.
    EXPECT_EQ(count(lines, " [w 10] Uniform nowhere could not be resolved."), 2u) << lines;
    manager.deactivate();
}

TEST(GLSLProgramManager, CompileErrorKeepsTheInfoLogAndIsReported)
{
    testsupport::GLTestContext gl(8, 8);
    ASSERT_TRUE(gl.valid()) << gl.error().toStdString();
    GLSLProgramManager manager;
    manager.setVertexShader(manager.registerVertexShader("v", vertexSource));
    // The source uses an undeclared name on purpose, because a driver's message is expected to
    // quote it and the test can then search for that word instead of the driver's exact wording.
    const auto broken
        = std::make_shared<GLSLFragmentShader>("broken", "#version 330\nvoid main() { undeclared = 1; }\n");
    manager.setFragmentShader(broken);

    CapturedLog log;
    EXPECT_FALSE(manager.activate());
    EXPECT_FALSE(broken->compiled());
    // The placeholder must be gone once a compilation has been tried, even a failed one.
    EXPECT_NE(broken->log(), "No compilation attempted.");
    EXPECT_NE(broken->log().find("undeclared"), std::string::npos) << broken->log();
    // The failing shader's log is the program's log and is in the error line.
    ASSERT_TRUE(manager.program());
    EXPECT_NE(manager.program()->log().find(broken->log()), std::string::npos);
    // A failed link leaves the change pending: the next call builds again.
    const std::shared_ptr<GLSLRenderProgram> failed = manager.program();
    EXPECT_FALSE(manager.activate());
    EXPECT_NE(manager.program(), failed);
    const std::string lines = log.take();
    // Both failed calls write their own error line; a failure is not reported just once.
    EXPECT_EQ(count(lines, " [e] Failed to compile or link GLSL render program: "), 2u) << lines;
    EXPECT_NE(lines.find(broken->log()), std::string::npos) << lines;

    // A good fragment shader mends it.
    manager.setFragmentShader(fragment());
    // Replacing only the faulty half is enough; the vertex shader set at the start is used again.
    EXPECT_TRUE(manager.activate());
    manager.deactivate();
}

// The prototype satisfies the compiler, and the missing body is noticed only when the program is
// linked.
TEST(GLSLProgramManager, LinkErrorIsReported)
{
    testsupport::GLTestContext gl(8, 8);
    ASSERT_TRUE(gl.valid()) << gl.error().toStdString();
    // The fragment shader compiles but calls a function that no shader defines.
    const auto needsInput = std::make_shared<GLSLFragmentShader>(
        "needs helper", "#version 330\nfloat helper();\nout vec4 c;\nvoid main() { c = vec4(helper()); }\n");
    GLSLProgramManager manager;
    manager.setVertexShader(manager.registerVertexShader("v", vertexSource));
    manager.setFragmentShader(needsInput);
    CapturedLog log;
    EXPECT_FALSE(manager.activate());
    const std::string lines = log.take();
    // A compiled shader beside a failed activation shows that the failure came from the link, so
    // the log checked below is the linker's.
    EXPECT_TRUE(needsInput->compiled());
    ASSERT_TRUE(manager.program());
    EXPECT_FALSE(manager.program()->log().empty());
    // The error line must carry the program's log directly after its fixed text, so the driver's
    // reason reaches the reader of the log.
    EXPECT_NE(lines.find(" [e] Failed to compile or link GLSL render program: " + manager.program()->log()),
        std::string::npos)
        << lines;
}
