#pragma once
// GLSL shader records: a named shader source of one stage with its GL
// shader object and the text of its last compilation. Not compiled when
// made; a program compiles its shaders at its first link, and a shader is
// compiled once (a failed compilation keeps its info log and is not tried
// again). Always held by shared pointers. GL thread only.

#include <string>

class GLSLShader {
public:
    // type is GL_VERTEX_SHADER or GL_FRAGMENT_SHADER.
    GLSLShader(std::string source, unsigned type, std::string name);
    virtual ~GLSLShader();
    GLSLShader(const GLSLShader&) = delete;
    GLSLShader& operator=(const GLSLShader&) = delete;

    // Compiles at the first call; later calls answer the first result.
    bool compile();

    const std::string& name() const { return m_name; }
    const std::string& source() const { return m_source; }
    unsigned type() const { return m_type; }
    // The GL shader object; 0 before the first compilation.
    unsigned shaderObject() const { return m_shader; }
    bool compiled() const { return m_compiled; }
    // "No compilation attempted." until compile(); then the driver's info log.
    const std::string& log() const { return m_log; }

private:
    std::string m_source;
    unsigned m_type;
    std::string m_name;
    unsigned m_shader = 0;
    bool m_attempted = false;
    bool m_compiled = false;
    std::string m_log;
};

class GLSLVertexShader : public GLSLShader {
public:
    GLSLVertexShader(std::string name, std::string source);
};

class GLSLFragmentShader : public GLSLShader {
public:
    GLSLFragmentShader(std::string name, std::string source);
};
