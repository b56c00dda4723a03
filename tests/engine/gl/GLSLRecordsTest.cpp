// The GLSL shader and program records on the test display: failed
// compilations keep the driver's log and are tried again, a program takes
// its failing shader's log, never links without a fragment shader, makes
// one GL program however often it is linked and deletes it when it goes,
// and buildAndUse leaves it current. The GL calls are counted through
// GLEW's function pointers.
#include "tests/GLTestSupport.h"

#include "engine/gl/GLSLRenderProgram.h"
#include "engine/gl/GLSLShader.h"

#include <gtest/gtest.h>

#include <GL/glew.h>

#include <memory>
#include <string>

namespace {

// The tests drive shader and program records directly, without a manager, and compare their
// answers with GL's state and with counts of GL calls. CountedGLCalls swaps five GLEW pointers for
// wrappers that add to g_recordsCalls and then forward to the saved originals, so the real GL work
// still happens. The counting tests create their context first, since GLEW's pointers are usable
// only once it is initialised for one. Locals are destroyed in reverse order, so the pointers are
// restored before the context goes. The counters and saved pointers are globals, so only one
// CountedGLCalls may live at a time.
struct RecordsCalls {
    int createShader = 0, deleteShader = 0, createProgram = 0, linkProgram = 0, deleteProgram = 0;
};
// The counts are global because GL entry points are plain function pointers and carry no object to
// count in.
RecordsCalls g_recordsCalls;
// The wrappers forward through these saved pointers. Calling glCreateShader by name would go
// through the replaced GLEW pointer and lead back into the wrapper.
PFNGLCREATESHADERPROC g_recordsCreateShader;
PFNGLDELETESHADERPROC g_recordsDeleteShader;
PFNGLCREATEPROGRAMPROC g_recordsCreateProgram;
PFNGLLINKPROGRAMPROC g_recordsLinkProgram;
PFNGLDELETEPROGRAMPROC g_recordsDeleteProgram;

// GLAPIENTRY gives the wrapper the calling convention that GLEW's pointer type expects; the
// wrappers must match those types exactly.
GLuint GLAPIENTRY recordsCreateShader(GLenum type)
{
    ++g_recordsCalls.createShader;
    return g_recordsCreateShader(type);
}
void GLAPIENTRY recordsDeleteShader(GLuint shader)
{
    ++g_recordsCalls.deleteShader;
    g_recordsDeleteShader(shader);
}
GLuint GLAPIENTRY recordsCreateProgram()
{
    ++g_recordsCalls.createProgram;
    return g_recordsCreateProgram();
}
void GLAPIENTRY recordsLinkProgram(GLuint program)
{
    ++g_recordsCalls.linkProgram;
    g_recordsLinkProgram(program);
}
void GLAPIENTRY recordsDeleteProgram(GLuint program)
{
    ++g_recordsCalls.deleteProgram;
    g_recordsDeleteProgram(program);
}

// Counts the calls while it lives; GLEW's pointers are restored after.
struct CountedGLCalls {
    CountedGLCalls()
    {
        // Every test starts from zero, whatever an earlier one counted.
        g_recordsCalls = RecordsCalls();
        // The originals must be saved before the wrappers go in. In the other order, or with a
        // second counter alive, the saved pointers would be the wrappers themselves and each call
        // would recurse without end.
        g_recordsCreateShader = __glewCreateShader;
        g_recordsDeleteShader = __glewDeleteShader;
        g_recordsCreateProgram = __glewCreateProgram;
        g_recordsLinkProgram = __glewLinkProgram;
        g_recordsDeleteProgram = __glewDeleteProgram;
        __glewCreateShader = recordsCreateShader;
        __glewDeleteShader = recordsDeleteShader;
        __glewCreateProgram = recordsCreateProgram;
        __glewLinkProgram = recordsLinkProgram;
        __glewDeleteProgram = recordsDeleteProgram;
    }
    ~CountedGLCalls()
    {
        __glewCreateShader = g_recordsCreateShader;
        __glewDeleteShader = g_recordsDeleteShader;
        __glewCreateProgram = g_recordsCreateProgram;
        __glewLinkProgram = g_recordsLinkProgram;
        __glewDeleteProgram = g_recordsDeleteProgram;
    }
    // The reference is to the live counters, so each call sees everything counted up to that
    // moment.
    const RecordsCalls& calls() const { return g_recordsCalls; }
};

// The varying shade is written here and read by recordsFragment, so that pair links. The varying
// missing of recordsUnlinkable has no counterpart here.
const char* const recordsVertex = "#version 120\nattribute vec3 position;\nvarying float shade;\n"
                                  "void main() { shade = position.x; gl_Position = vec4(position, 1.0); }\n";
// The colour depends on tint, so the linked program has a location for it.
const char* const recordsFragment = "#version 120\nvarying float shade;\nuniform vec4 tint;\n"
                                    "void main() { gl_FragColor = tint * shade; }\n";
// Compiles, but reads a varying that the vertex shader does not write.
const char* const recordsUnlinkable = "#version 120\nvarying float missing;\n"
                                      "void main() { gl_FragColor = vec4(missing); }\n";
const char* const recordsBroken = "#version 120\nvoid main() { gl_FragColor = undeclared; }\n";

// A new record for each call keeps one program's compiled state from reaching another.
std::shared_ptr<GLSLVertexShader> recordsVertexShader()
{
    return std::make_shared<GLSLVertexShader>("vertex", recordsVertex);
}

std::shared_ptr<GLSLFragmentShader> recordsFragmentShader(const char* source)
{
    return std::make_shared<GLSLFragmentShader>("fragment", source);
}

} // namespace

TEST(GLSLRecords, AFailedCompilationKeepsTheLogAndIsTriedAgain)
{
    testsupport::GLTestContext gl(8, 8);
    ASSERT_TRUE(gl.valid()) << gl.error().toStdString();
    CountedGLCalls counted;
    GLSLFragmentShader broken("broken", recordsBroken);
    EXPECT_EQ(broken.log(), "No compilation attempted.");
    EXPECT_FALSE(broken.compile());
    EXPECT_EQ(broken.handle(), 0u);
    const std::string log = broken.log();
    EXPECT_NE(log.find("undeclared"), std::string::npos) << log;
    EXPECT_FALSE(broken.compile());
    // The second failure replaces the log instead of adding to it, so repeated attempts do not
    // make it grow.
    EXPECT_EQ(broken.log(), log);
    // Each compilation made a shader and deleted the failed one.
    EXPECT_EQ(counted.calls().createShader, 2);
    EXPECT_EQ(counted.calls().deleteShader, 2);

    // A compiled shader answers at once and keeps its handle until it goes.
    {
        // The inner scope ends this shader's life before the last count, so its deletion can be
        // seen.
        GLSLFragmentShader good("good", recordsFragment);
        ASSERT_TRUE(good.compile()) << good.log();
        const unsigned handle = good.handle();
        EXPECT_NE(handle, 0u);
        EXPECT_TRUE(good.compile());
        EXPECT_EQ(good.handle(), handle);
        // Two failed attempts plus this one make three; the second compile() on the good shader
        // added none.
        EXPECT_EQ(counted.calls().createShader, 3);
        // A successful compilation leaves the placeholder log in place, so the text cannot tell
        // whether a shader was compiled; compile() or its handle can.
        EXPECT_EQ(good.log(), "No compilation attempted.");
    }
    // The third deletion is the good shader's own. The broken one is still alive but holds no GL
    // shader.
    EXPECT_EQ(counted.calls().deleteShader, 3);
}

TEST(GLSLRecords, AProgramTakesItsFailingShadersLog)
{
    testsupport::GLTestContext gl(8, 8);
    ASSERT_TRUE(gl.valid()) << gl.error().toStdString();
    CountedGLCalls counted;
    struct Case {
        const char* name;
        std::shared_ptr<GLSLVertexShader> vertex;
        std::shared_ptr<GLSLFragmentShader> fragment;
        // This pointer does not own its shader; the shared pointers below keep it alive. Null
        // marks the cases where a half is absent and no log is expected.
        const GLSLShader* failing;
    };
    const auto brokenVertex = std::make_shared<GLSLVertexShader>("vertex", "#version 120\nvoid main() { x = 1; }\n");
    const auto brokenFragment = recordsFragmentShader(recordsBroken);
    const Case cases[] = {
        { "vertex shader fails", brokenVertex, recordsFragmentShader(recordsFragment), brokenVertex.get() },
        { "fragment shader fails", recordsVertexShader(), brokenFragment, brokenFragment.get() },
        { "no fragment shader", recordsVertexShader(), nullptr, nullptr },
        { "no vertex shader", nullptr, recordsFragmentShader(recordsFragment), nullptr },
    };
    for (const Case& c : cases) {
        GLSLRenderProgram program(c.vertex, c.fragment);
        EXPECT_EQ(program.log(), "") << c.name;
        // The three ways to build run one after another on the same record, so each must fail
        // again without piling up the log checked below.
        EXPECT_EQ(program.link(), 0u) << c.name;
        EXPECT_FALSE(program.build()) << c.name;
        EXPECT_FALSE(program.buildAndUse()) << c.name;
        EXPECT_EQ(program.handle(), 0u) << c.name;
        // Without a usable program the lookup answers -1, as GL does for an unknown name.
        EXPECT_EQ(program.uniformLocation("tint"), -1) << c.name;
        if (c.failing) {
            EXPECT_FALSE(c.failing->log().empty()) << c.name;
            EXPECT_EQ(program.log(), c.failing->log()) << c.name;
        } else {
            EXPECT_EQ(program.log(), "") << c.name;
        }
    }
    // Without both shaders compiled no GL program is made.
    EXPECT_EQ(counted.calls().createProgram, 0);
}

TEST(GLSLRecords, OneGLProgramPerRecordDeletedWhenItGoes)
{
    testsupport::GLTestContext gl(8, 8);
    ASSERT_TRUE(gl.valid()) << gl.error().toStdString();
    CountedGLCalls counted;
    // The GL names are kept outside the block so that they can be queried after the records are
    // gone.
    unsigned failedName = 0, linkedName = 0;
    {
        // A link that fails is linked again on the same program.
        GLSLRenderProgram failing(recordsVertexShader(), recordsFragmentShader(recordsUnlinkable));
        EXPECT_EQ(failing.link(), 0u);
        const std::string log = failing.log();
        EXPECT_FALSE(log.empty());
        EXPECT_EQ(failing.link(), 0u);
        EXPECT_EQ(failing.log(), log);
        // The GL program survives a failed link and stays reachable through programObject(),
        // although link() returned 0.
        failedName = failing.programObject();
        EXPECT_NE(failedName, 0u);
        EXPECT_EQ(counted.calls().createProgram, 1);
        EXPECT_EQ(counted.calls().linkProgram, 2);

        // A linked program is answered without linking again; link alone
        // does not make it the handle.
        GLSLRenderProgram good(recordsVertexShader(), recordsFragmentShader(recordsFragment));
        linkedName = good.link();
        ASSERT_NE(linkedName, 0u) << good.log();
        EXPECT_EQ(good.link(), linkedName);
        // Only build() publishes the linked program as the handle, and uniformLocation() looks
        // names up through that handle. This is why tint is not found before build() but is found
        // after it.
        EXPECT_EQ(good.handle(), 0u);
        EXPECT_EQ(good.uniformLocation("tint"), -1);
        ASSERT_TRUE(good.build());
        EXPECT_EQ(good.handle(), linkedName);
        EXPECT_EQ(good.link(), linkedName);
        EXPECT_EQ(counted.calls().createProgram, 2);
        // Two links by the failing record plus one by the good one; build() and the repeated
        // link() calls reuse the finished result.
        EXPECT_EQ(counted.calls().linkProgram, 3);
        EXPECT_GE(good.uniformLocation("tint"), 0);
        EXPECT_EQ(good.uniformLocation("absent"), -1);
        EXPECT_TRUE(glIsProgram(failedName));
        EXPECT_TRUE(glIsProgram(linkedName));
    }
    EXPECT_EQ(counted.calls().deleteProgram, 2);
    // GL puts off deleting a program that is in use, so a false answer also shows that neither
    // program was left current.
    EXPECT_FALSE(glIsProgram(failedName));
    EXPECT_FALSE(glIsProgram(linkedName));
    EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
}

TEST(GLSLRecords, BuildAndUseLeavesTheProgramCurrent)
{
    testsupport::GLTestContext gl(8, 8);
    ASSERT_TRUE(gl.valid()) << gl.error().toStdString();
    GLSLRenderProgram program(recordsVertexShader(), recordsFragmentShader(recordsFragment));
    ASSERT_TRUE(program.buildAndUse()) << program.log();
    GLint current = 0;
    glGetIntegerv(GL_CURRENT_PROGRAM, &current);
    // The handle is compared with GL's own binding, so a wrong or missing glUseProgram would show.
    EXPECT_EQ(GLuint(current), program.handle());
    EXPECT_NE(program.handle(), 0u);
    EXPECT_TRUE(program.unbind());
    glGetIntegerv(GL_CURRENT_PROGRAM, &current);
    EXPECT_EQ(current, 0);
    // Attribute 0 is "position" from the next link on.
    glLinkProgram(program.handle());
    EXPECT_EQ(glGetAttribLocation(program.handle(), "position"), 0);
    EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
}
