/*
 * Compiles one shader source into a GL shader object and keeps either the object or the reason it
 * failed. The handle doubles as the compiled flag: it is set only after GL reports success, so
 * callers that see a non-zero handle can attach it.
 */
#include "engine/gl/GLSLShader.h"

#include <GL/glew.h>

#include <utility>
#include <vector>

GLSLShader::GLSLShader(std::string source, unsigned type, std::string name)
    : m_log("No compilation attempted.")
    , m_source(std::move(source))
    , m_name(std::move(name))
    , m_type(type)
{
}

GLSLShader::~GLSLShader()
{
    if (m_handle)
        glDeleteShader(m_handle);
}

bool GLSLShader::compile()
{
    if (m_handle)
        return true;
    const GLuint shader = glCreateShader(m_type);
    if (!shader) {
        m_log = "the GL shader could not be created";
        return false;
    }
    const char* sourceText = m_source.c_str();
    // The null length array makes GL read the source up to its terminating zero.
    glShaderSource(shader, 1, &sourceText, nullptr);
    glCompileShader(shader);
    GLint status = GL_FALSE;
    glGetShaderiv(shader, GL_COMPILE_STATUS, &status);
    if (status == GL_TRUE) {
        m_handle = shader;
        return true;
    }
    GLint length = 0;
    glGetShaderiv(shader, GL_INFO_LOG_LENGTH, &length);
    // Room for the log and a terminating zero, whatever the driver writes.
    std::vector<char> info(std::size_t(length > 0 ? length : 0) + 1, '\0');
    if (length > 0)
        glGetShaderInfoLog(shader, length, nullptr, info.data());
    // Only failures write the log, so after a later success it still holds the earlier message.
    m_log = info.data();
    // A failed shader is not kept: the next compile() makes a new one.
    glDeleteShader(shader);
    return false;
}

// The base takes source, type and name, so the order of the two strings is swapped here.
GLSLVertexShader::GLSLVertexShader(std::string name, std::string source)
    : GLSLShader(std::move(source), GL_VERTEX_SHADER, std::move(name))
{
}

GLSLFragmentShader::GLSLFragmentShader(std::string name, std::string source)
    : GLSLShader(std::move(source), GL_FRAGMENT_SHADER, std::move(name))
{
}
