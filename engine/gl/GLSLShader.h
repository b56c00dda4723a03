#pragma once
// GLSL shader records: a named shader source of one stage with its GL
// shader object and the info log of its last failed compilation.
//
// A record starts not compiled (handle 0, log "No compilation attempted.").
// compile() compiles the source once it succeeds: a compiled record answers
// true at once and keeps its handle until it goes. A failed compilation
// keeps the driver's info log, deletes the failed GL shader and leaves the
// handle 0, so that the next compile() tries again.
//
// Always held by shared pointers (the program registry, the programs, the
// surfaces). GL thread only, with the context current; the destructor
// deletes the GL shader, so the last holder lets it go on the GL thread.

#include <string>

class GLSLShader {
public:
    // type is GL_VERTEX_SHADER or GL_FRAGMENT_SHADER.
    GLSLShader(std::string source, unsigned type, std::string name);
    virtual ~GLSLShader();
    GLSLShader(const GLSLShader&) = delete;
    GLSLShader& operator=(const GLSLShader&) = delete;

    // True at once when compiled; otherwise compiles the source now.
    bool compile();

    // A copy of the log: "No compilation attempted." before the first
    // compilation, then the info log of the last failed one.
    std::string log() const { return m_log; }
    const std::string& name() const { return m_name; }
    const std::string& source() const { return m_source; }
    unsigned type() const { return m_type; }
    // The GL shader; 0 until a compilation succeeds.
    unsigned handle() const { return m_handle; }
    bool compiled() const { return m_handle != 0; }

private:
    std::string m_log;
    std::string m_source;
    std::string m_name;
    unsigned m_handle = 0;
    unsigned m_type;
};

class GLSLVertexShader : public GLSLShader {
public:
    GLSLVertexShader(std::string name, std::string source);
};

class GLSLFragmentShader : public GLSLShader {
public:
    GLSLFragmentShader(std::string name, std::string source);
};
