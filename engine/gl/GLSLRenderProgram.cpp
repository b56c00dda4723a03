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

bool GLSLRenderProgram::link()
{
    if (m_attempted)
        return m_linked;
    m_attempted = true;
    if (!m_vertexShader || !m_fragmentShader) {
        m_log = "a program needs a vertex and a fragment shader";
        return false;
    }
    for (GLSLShader* shader :
        { static_cast<GLSLShader*>(m_vertexShader.get()), static_cast<GLSLShader*>(m_fragmentShader.get()) }) {
        if (!shader->compile()) {
            m_log = (shader->type() == GL_VERTEX_SHADER ? "vertex shader \"" : "fragment shader \"") + shader->name()
                + "\": " + shader->log();
            return false;
        }
    }
    m_program = glCreateProgram();
    if (!m_program) {
        m_log = "the program object could not be created";
        return false;
    }
    glAttachShader(m_program, m_vertexShader->shaderObject());
    glAttachShader(m_program, m_fragmentShader->shaderObject());
    glLinkProgram(m_program);
    GLint status = GL_FALSE;
    glGetProgramiv(m_program, GL_LINK_STATUS, &status);
    GLint logLength = 0;
    glGetProgramiv(m_program, GL_INFO_LOG_LENGTH, &logLength);
    m_log.clear();
    if (logLength > 1) {
        std::vector<char> text(static_cast<std::size_t>(logLength));
        GLsizei written = 0;
        glGetProgramInfoLog(m_program, logLength, &written, text.data());
        m_log.assign(text.data(), static_cast<std::size_t>(written));
    }
    m_linked = status == GL_TRUE;
    return m_linked;
}

bool GLSLRenderProgram::use()
{
    if (!link())
        return false;
    while (glGetError() != GL_NO_ERROR) { }
    glUseProgram(m_program);
    const GLenum error = glGetError();
    if (error != GL_NO_ERROR) {
        m_log = "glUseProgram failed with GL error " + std::to_string(error);
        return false;
    }
    return true;
}

void GLSLRenderProgram::unuse()
{
    glUseProgram(0);
}

int GLSLRenderProgram::uniformLocation(const std::string& name) const
{
    if (!m_linked)
        return -1;
    const auto known = m_locations.find(name);
    if (known != m_locations.end())
        return known->second;
    const int location = glGetUniformLocation(m_program, name.c_str());
    m_locations.emplace(name, location);
    return location;
}
