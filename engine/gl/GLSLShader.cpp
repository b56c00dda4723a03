#include "engine/gl/GLSLShader.h"

#include <GL/glew.h>

#include <utility>
#include <vector>

GLSLShader::GLSLShader(std::string source, unsigned type, std::string name)
    : m_source(std::move(source))
    , m_type(type)
    , m_name(std::move(name))
    , m_log("No compilation attempted.")
{
}

GLSLShader::~GLSLShader()
{
    if (m_shader)
        glDeleteShader(m_shader);
}

bool GLSLShader::compile()
{
    if (m_attempted)
        return m_compiled;
    m_attempted = true;
    m_shader = glCreateShader(m_type);
    if (!m_shader) {
        m_log = "the shader object could not be created";
        return false;
    }
    const char* text = m_source.c_str();
    const GLint length = static_cast<GLint>(m_source.size());
    glShaderSource(m_shader, 1, &text, &length);
    glCompileShader(m_shader);
    GLint status = GL_FALSE;
    glGetShaderiv(m_shader, GL_COMPILE_STATUS, &status);
    GLint logLength = 0;
    glGetShaderiv(m_shader, GL_INFO_LOG_LENGTH, &logLength);
    m_log.clear();
    if (logLength > 1) {
        std::vector<char> text(static_cast<std::size_t>(logLength));
        GLsizei written = 0;
        glGetShaderInfoLog(m_shader, logLength, &written, text.data());
        m_log.assign(text.data(), static_cast<std::size_t>(written));
    }
    m_compiled = status == GL_TRUE;
    return m_compiled;
}

GLSLVertexShader::GLSLVertexShader(std::string name, std::string source)
    : GLSLShader(std::move(source), GL_VERTEX_SHADER, std::move(name))
{
}

GLSLFragmentShader::GLSLFragmentShader(std::string name, std::string source)
    : GLSLShader(std::move(source), GL_FRAGMENT_SHADER, std::move(name))
{
}
