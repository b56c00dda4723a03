#pragma once
// GLSLProgramManager: builds the GLSL program that draws a terrain cell from
// two halves chosen independently: the vertex shader of the cell's placement
// transform (registered here by name) and the fragment shader of the active
// surface. A new program is linked whenever either half changes. Uniform
// values are collected by name while a cell is prepared and sent when the
// program is activated; the table is emptied after each activation, so a
// uniform is set again before every activation that needs it.
//
// One manager per terrain stage, shared with its surfaces and its drawing
// visitor. Failures are logged and answered with false; nothing throws.
// GL thread only.

#include "foundation/Matrix.h"
#include "foundation/Vector.h"

#include <cstdint>
#include <map>
#include <memory>
#include <string>

class GLSLRenderProgram;
class GLSLVertexShader;
class GLSLFragmentShader;

class GLSLProgramManager {
public:
    // One uniform value: kind, component count (or matrix dimension) and
    // room for a 4x4 matrix; matrices column by column, as GL takes them.
    struct UniformValue {
        enum Kind : int { Integer = 0, Float = 1, Matrix = 2 };
        int kind = Integer;
        int count = 0;
        union {
            std::int32_t i[16];
            float f[16];
        } data {};
    };

    GLSLProgramManager();
    ~GLSLProgramManager();
    GLSLProgramManager(const GLSLProgramManager&) = delete;
    GLSLProgramManager& operator=(const GLSLProgramManager&) = delete;

    // Registers a vertex shader under a name; a name already registered keeps
    // its shader (the source given is not used) and writes a warning.
    std::shared_ptr<GLSLVertexShader> registerVertexShader(const std::string& name, const std::string& source);
    // Null when the name is not registered.
    std::shared_ptr<GLSLVertexShader> findVertexShader(const std::string& name) const;

    // Select the halves of the next program; selecting the object already
    // selected changes nothing, another object (even with the same source)
    // makes the next activation link anew.
    void setVertexShader(std::shared_ptr<GLSLVertexShader> shader);
    void setFragmentShader(std::shared_ptr<GLSLFragmentShader> shader);
    const std::shared_ptr<GLSLVertexShader>& vertexShader() const { return m_vertexShader; }
    const std::shared_ptr<GLSLFragmentShader>& fragmentShader() const { return m_fragmentShader; }

    void setUniform1i(const std::string& name, int value);
    void setUniform1f(const std::string& name, float value);
    void setUniform2f(const std::string& name, const Vector2f& value);
    void setUniform3f(const std::string& name, const Vector3f& value);
    void setUniform3f(const std::string& name, float x, float y, float z);
    void setUniform4f(const std::string& name, const Vector4f& value);
    void setUniformMatrix3(const std::string& name, const Matrix3f& value);
    void setUniformMatrix4(const std::string& name, const Matrix4f& value);
    void setUniformMatrix4(const std::string& name, const Matrix4d& value);

    // Takes a uniform out of the table (nothing when it is not set).
    void clearUniform(const std::string& name) { m_uniforms.erase(name); }

    // name + "[" + index + "]".
    static std::string uniformArrayName(const std::string& name, int index);
    // name[index] and name[index].member.
    void setUniformElement1i(const std::string& name, int index, int value);
    void setUniformMember1i(const std::string& name, int index, const std::string& member, int value);
    void setUniformMember1f(const std::string& name, int index, const std::string& member, float value);
    void setUniformMember2f(const std::string& name, int index, const std::string& member, const Vector2f& value);
    void setUniformMemberMatrix4(const std::string& name, int index, const std::string& member, const Matrix4f& value);

    // Links a new program when a half changed (or none exists), makes it
    // current and sends the collected uniforms. False, with an error line,
    // when a half is missing, the program does not compile or link, or it
    // cannot be made current.
    bool activate();
    // Makes no program current and forgets the collected uniforms.
    void deactivate();

    const std::shared_ptr<GLSLRenderProgram>& program() const { return m_program; }
    const std::map<std::string, UniformValue>& uniforms() const { return m_uniforms; }

private:
    UniformValue& uniformEntry(const std::string& name);
    UniformValue& setEntry(const std::string& name, int kind, int count);
    void sendUniforms();

    std::shared_ptr<GLSLRenderProgram> m_program;
    // Whatever they hold, the first activation builds a program.
    bool m_vertexChanged = true;
    bool m_fragmentChanged = true;
    std::shared_ptr<GLSLVertexShader> m_vertexShader;
    std::shared_ptr<GLSLFragmentShader> m_fragmentShader;
    std::map<std::string, std::shared_ptr<GLSLVertexShader>> m_vertexShaders;
    std::map<std::string, UniformValue> m_uniforms;
    bool m_uniformsDirty = true;
};
