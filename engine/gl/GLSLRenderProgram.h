#pragma once
// GLSLRenderProgram: one vertex and one fragment shader linked into a GL
// program.
//
// link() compiles the shaders when needed (vertex first) and links; when a
// shader does not compile, log() is a copy of that shader's log, when the
// link fails the program's info log. The record makes one GL program and
// links that one again when asked after a failure; once linked, link()
// answers it without linking again. build() and buildAndUse() store the
// linked program as the record's handle.
//
// GL thread only, with the context current: the destructor deletes the GL
// program. Always held by shared pointers (the program registry).

#include <memory>
#include <string>
#include <unordered_map>

class GLSLVertexShader;
class GLSLFragmentShader;

class GLSLRenderProgram {
public:
    // Either shader may be missing; such a program never links.
    GLSLRenderProgram(
        std::shared_ptr<GLSLVertexShader> vertexShader, std::shared_ptr<GLSLFragmentShader> fragmentShader);
    ~GLSLRenderProgram();
    GLSLRenderProgram(const GLSLRenderProgram&) = delete;
    GLSLRenderProgram& operator=(const GLSLRenderProgram&) = delete;

    // The handle when set; otherwise compiles and links, answering the
    // linked GL program (not stored as the handle) or 0.
    unsigned link();
    // handle := link(); true when not 0.
    bool build();
    // As build(), then makes the program current and binds attribute 0 to
    // "position". False when it does not link or cannot be made current.
    bool buildAndUse();
    // Makes no program current; true.
    bool unbind();
    // The location of a uniform of the built program; -1 when it has no
    // such active uniform or is not built. Asked of GL once per name.
    int uniformLocation(const std::string& name) const;

    // The built program; 0 until build() or buildAndUse() succeeds.
    unsigned handle() const { return m_handle; }
    // The GL program link() made (linked or not); 0 before.
    unsigned programObject() const { return m_program; }
    bool linked() const { return m_linked; }
    // A copy of the log: empty, the failing shader's log or the link log.
    std::string log() const { return m_log; }

private:
    std::shared_ptr<GLSLVertexShader> m_vertexShader;
    std::shared_ptr<GLSLFragmentShader> m_fragmentShader;
    std::string m_log;
    unsigned m_handle = 0;
    unsigned m_program = 0;
    bool m_attached = false;
    bool m_linked = false;
    mutable std::unordered_map<std::string, int> m_locations;
};
