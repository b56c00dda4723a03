/*
 * Compiles a vertex and a fragment shader on demand, links them into one GL program and makes it
 * current. build and buildAndUse both go through link, which returns early with whatever is
 * already done, so repeated calls are cheap. Uniform locations can be asked for only once one of
 * those two has stored the handle.
 */
#include "engine/gl/GLSLRenderProgram.h"

#include "engine/gl/GLSLShader.h"

#include <GL/glew.h>

#include <utility>
#include <vector>

GLSLRenderProgram::GLSLRenderProgram(
    std::shared_ptr<GLSLVertexShader> vertexShader, std::shared_ptr<GLSLFragmentShader> fragmentShader)
    : m_vertexShader(std::move(vertexShader))
    , m_fragmentShader(std::move(fragmentShader))
{
}

GLSLRenderProgram::~GLSLRenderProgram()
{
    if (m_program)
        glDeleteProgram(m_program);
}

unsigned GLSLRenderProgram::link()
{
    if (m_handle)
        return m_handle;
    if (!m_vertexShader || !m_fragmentShader)
        return 0;
    // compile answers at once for a compiled shader, so a retry repeats only the steps that
    // failed.
    if (!m_vertexShader->compile()) {
        m_log = m_vertexShader->log();
        return 0;
    }
    if (!m_fragmentShader->compile()) {
        m_log = m_fragmentShader->log();
        return 0;
    }
    // Reached when link was called directly before: the program is linked, but no handle has been
    // stored yet.
    if (m_linked)
        return m_program;
    if (!m_program) {
        m_program = glCreateProgram();
        if (!m_program) {
            m_log = "the GL program could not be created";
            return 0;
        }
    }
    // A compiled shader keeps its handle, so one attachment lasts for every
    // later link of this program.
    if (!m_attached) {
        glAttachShader(m_program, m_vertexShader->handle());
        glAttachShader(m_program, m_fragmentShader->handle());
        m_attached = true;
    }
    glLinkProgram(m_program);
    GLint status = GL_FALSE;
    glGetProgramiv(m_program, GL_LINK_STATUS, &status);
    if (status == GL_TRUE) {
        m_linked = true;
        return m_program;
    }
    GLint length = 0;
    glGetProgramiv(m_program, GL_INFO_LOG_LENGTH, &length);
    std::vector<char> info(std::size_t(length > 0 ? length : 0) + 1, '\0');
    // The reported length includes the terminating zero; with length 0 the buffer is a single zero
    // and the log becomes empty.
    if (length > 0)
        glGetProgramInfoLog(m_program, length, nullptr, info.data());
    m_log = info.data();
    return 0;
}

bool GLSLRenderProgram::build()
{
    m_handle = link();
    return m_handle != 0;
}

bool GLSLRenderProgram::buildAndUse()
{
    m_handle = link();
    if (!m_handle)
        return false;
    // Errors left by others would be taken for ours.
    while (glGetError() != GL_NO_ERROR) { }
    glUseProgram(m_handle);
    const GLenum error = glGetError();
    if (error != GL_NO_ERROR) {
        m_log = "glUseProgram failed with GL error " + std::to_string(error);
        return false;
    }
    glBindAttribLocation(m_handle, 0, "position");
    return true;
}

bool GLSLRenderProgram::unbind()
{
    glUseProgram(0);
    return true;
}

int GLSLRenderProgram::uniformLocation(const std::string& name) const
{
    // Returns before the cache is touched, so a question asked too early does not store -1 for
    // good.
    if (!m_handle)
        return -1;
    const auto known = m_locations.find(name);
    if (known != m_locations.end())
        return known->second;
    const int location = glGetUniformLocation(m_handle, name.c_str());
    // A -1 is cached as well. Cached locations stay valid because a linked program is not linked
    // again.
    m_locations.emplace(name, location);
    return location;
}
