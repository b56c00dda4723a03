#pragma once
// GLSLRenderProgram: one vertex and one fragment shader linked into a GL
// program. The shaders are compiled at the first link; when a shader does
// not compile or the program does not link, log() holds that shader's or
// the program's info log. GL thread only.

#include <memory>
#include <string>
#include <unordered_map>

class GLSLVertexShader;
class GLSLFragmentShader;

class GLSLRenderProgram {
public:
    GLSLRenderProgram(
        std::shared_ptr<GLSLVertexShader> vertexShader, std::shared_ptr<GLSLFragmentShader> fragmentShader);
    ~GLSLRenderProgram();
    GLSLRenderProgram(const GLSLRenderProgram&) = delete;
    GLSLRenderProgram& operator=(const GLSLRenderProgram&) = delete;

    // Compiles both shaders when needed and links; the result of the first
    // attempt is kept.
    bool link();
    // Links when needed and makes the program current.
    bool use();
    // Makes no program current.
    void unuse();
    // The location of a uniform; -1 when the program has none of that name
    // (or is not linked). Asked of GL once per name and program: the
    // locations are set at the link.
    int uniformLocation(const std::string& name) const;

    unsigned programObject() const { return m_program; }
    bool linked() const { return m_linked; }
    const std::string& log() const { return m_log; }

private:
    std::shared_ptr<GLSLVertexShader> m_vertexShader;
    std::shared_ptr<GLSLFragmentShader> m_fragmentShader;
    unsigned m_program = 0;
    bool m_attempted = false;
    bool m_linked = false;
    std::string m_log;
    mutable std::unordered_map<std::string, int> m_locations;
};
