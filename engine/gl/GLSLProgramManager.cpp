/*
 * Turns two separately chosen shader halves and a set of named values into a current GL program.
 * The uniform setters make no GL calls: they go through setEntry into one table keyed by name,
 * while choosing another shader raises a changed flag. activate then works in a fixed order: link
 * if a half changed, make the program current, send the table, empty it. Values and halves
 * therefore have to be set before activate. A failed activation keeps both the table and the
 * flags, so the next call tries again with the same input.
 */
#include "engine/gl/GLSLProgramManager.h"

#include "engine/gl/GLSLRenderProgram.h"
#include "engine/gl/GLSLShader.h"
#include "foundation/Log.h"

#include <GL/glew.h>

#include <utility>

GLSLProgramManager::GLSLProgramManager() = default;
GLSLProgramManager::~GLSLProgramManager() = default;

// Nothing is compiled here; that waits until a program using the shader links. The map's shared
// pointer keeps the shader alive while the manager lives, even when it is not selected.
std::shared_ptr<GLSLVertexShader> GLSLProgramManager::registerVertexShader(
    const std::string& name, const std::string& source)
{
    const auto found = m_vertexShaders.find(name);
    if (found != m_vertexShaders.end()) {
        logging::warning(logging::Normal) << "Vertex shader with name " << name << " already registered.";
        return found->second;
    }
    auto shader = std::make_shared<GLSLVertexShader>(name, source);
    m_vertexShaders.emplace(name, shader);
    return shader;
}

std::shared_ptr<GLSLVertexShader> GLSLProgramManager::findVertexShader(const std::string& name) const
{
    const auto found = m_vertexShaders.find(name);
    return found != m_vertexShaders.end() ? found->second : nullptr;
}

void GLSLProgramManager::setVertexShader(std::shared_ptr<GLSLVertexShader> shader)
{
    // The flag only goes up here and comes down after a successful activate, so selecting A, then
    // B, then A again between two activations still links a new program.
    if (shader == m_vertexShader)
        return;
    m_vertexShader = std::move(shader);
    m_vertexChanged = true;
}

void GLSLProgramManager::setFragmentShader(std::shared_ptr<GLSLFragmentShader> shader)
{
    // Null is accepted as a selection; activate then refuses until a shader is set again.
    if (shader == m_fragmentShader)
        return;
    m_fragmentShader = std::move(shader);
    m_fragmentChanged = true;
}

GLSLProgramManager::UniformValue& GLSLProgramManager::uniformEntry(const std::string& name)
{
    // An unknown name gets a default entry. The reference stays good while other names are added,
    // because std::map does not move its elements.
    return m_uniforms[name];
}

// Setting a name twice before an activation keeps the last value along with its kind and count.
// Components beyond the count may still hold older data, which sendUniforms does not read.
GLSLProgramManager::UniformValue& GLSLProgramManager::setEntry(const std::string& name, int kind, int count)
{
    UniformValue& entry = uniformEntry(name);
    entry.kind = kind;
    entry.count = count;
    m_uniformsDirty = true;
    return entry;
}

void GLSLProgramManager::setUniform1i(const std::string& name, int value)
{
    setEntry(name, UniformValue::Integer, 1).data.i[0] = value;
}

void GLSLProgramManager::setUniform1f(const std::string& name, float value)
{
    setEntry(name, UniformValue::Float, 1).data.f[0] = value;
}

void GLSLProgramManager::setUniform2f(const std::string& name, const Vector2f& value)
{
    UniformValue& entry = setEntry(name, UniformValue::Float, 2);
    entry.data.f[0] = value.x;
    entry.data.f[1] = value.y;
}

void GLSLProgramManager::setUniform3f(const std::string& name, const Vector3f& value)
{
    setUniform3f(name, value.x, value.y, value.z);
}

void GLSLProgramManager::setUniform3f(const std::string& name, float x, float y, float z)
{
    UniformValue& entry = setEntry(name, UniformValue::Float, 3);
    entry.data.f[0] = x;
    entry.data.f[1] = y;
    entry.data.f[2] = z;
}

void GLSLProgramManager::setUniform4f(const std::string& name, const Vector4f& value)
{
    UniformValue& entry = setEntry(name, UniformValue::Float, 4);
    entry.data.f[0] = value.x;
    entry.data.f[1] = value.y;
    entry.data.f[2] = value.z;
    entry.data.f[3] = value.w;
}

void GLSLProgramManager::setUniformMatrix3(const std::string& name, const Matrix3f& value)
{
    // For matrices the count is the dimension, so 3 stands for nine floats. They are copied in
    // stored order and later sent untransposed, so value.m must hold them column by column.
    UniformValue& entry = setEntry(name, UniformValue::Matrix, 3);
    for (int k = 0; k < 9; ++k)
        entry.data.f[k] = value.m[k];
}

void GLSLProgramManager::setUniformMatrix4(const std::string& name, const Matrix4f& value)
{
    UniformValue& entry = setEntry(name, UniformValue::Matrix, 4);
    for (int k = 0; k < 16; ++k)
        entry.data.f[k] = value.m[k];
}

void GLSLProgramManager::setUniformMatrix4(const std::string& name, const Matrix4d& value)
{
    // The GL call used takes floats, so each double is rounded to about seven significant digits:
    // 16777217.0 becomes 16777216.0. Offsets needing more precision have to be reduced before they
    // get here.
    UniformValue& entry = setEntry(name, UniformValue::Matrix, 4);
    for (int k = 0; k < 16; ++k)
        entry.data.f[k] = static_cast<float>(value.m[k]);
}

std::string GLSLProgramManager::uniformArrayName(const std::string& name, int index)
{
    // The result has to match GLSL's own spelling, as GL looks uniforms up by this text: "lights"
    // and 2 give "lights[2]".
    return name + "[" + std::to_string(index) + "]";
}

void GLSLProgramManager::setUniformElement1i(const std::string& name, int index, int value)
{
    setUniform1i(uniformArrayName(name, index), value);
}

void GLSLProgramManager::setUniformMember1i(const std::string& name, int index, const std::string& member, int value)
{
    // Each array member is a table entry of its own: "lights", 2 and "kind" are stored under
    // "lights[2].kind".
    setUniform1i(uniformArrayName(name, index) + "." + member, value);
}

void GLSLProgramManager::setUniformMember1f(const std::string& name, int index, const std::string& member, float value)
{
    setUniform1f(uniformArrayName(name, index) + "." + member, value);
}

void GLSLProgramManager::setUniformMember2f(
    const std::string& name, int index, const std::string& member, const Vector2f& value)
{
    setUniform2f(uniformArrayName(name, index) + "." + member, value);
}

void GLSLProgramManager::setUniformMemberMatrix4(
    const std::string& name, int index, const std::string& member, const Matrix4f& value)
{
    setUniformMatrix4(uniformArrayName(name, index) + "." + member, value);
}

bool GLSLProgramManager::activate()
{
    // Checked before anything is touched, so the previous program object and the collected
    // uniforms survive a refusal.
    if (!m_vertexShader || !m_fragmentShader) {
        const char* which = !m_vertexShader && !m_fragmentShader ? "vertex and fragment shader"
            : !m_fragmentShader                                  ? "fragment shader"
                                                                 : "vertex shader";
        logging::error() << "No " << which << " set, can not activate GLSL program.";
        return false;
    }
    if (m_vertexChanged || m_fragmentChanged || !m_program) {
        // Dropping the old program first lets its GL object be deleted before the new one is made,
        // unless someone else still holds it.
        m_program.reset();
        m_program = std::make_shared<GLSLRenderProgram>(m_vertexShader, m_fragmentShader);
        // The new program has received none of the earlier values, so the table must go out
        // whether or not a setter ran since the last send.
        m_uniformsDirty = true;
        // On failure the changed flags or the failed program's replacement are not settled here: a
        // flag that was up stays up, and the next activation starts over with a new program.
        if (!m_program->build()) {
            logging::error() << "Failed to compile or link GLSL render program: " << m_program->log();
            return false;
        }
    }
    // After a build in this call, the link step inside answers the stored handle at once; what
    // remains is making the program current.
    if (!m_program->buildAndUse()) {
        logging::error() << "Failed to activate GLSL render program: " << m_program->log();
        return false;
    }
    // Must follow buildAndUse, because the glUniform calls write to whichever program is current.
    sendUniforms();
    m_uniforms.clear();
    m_vertexChanged = false;
    m_fragmentChanged = false;
    return true;
}

// Needs m_program built and current. Sends each entry with the GL call that fits its kind and
// count.
void GLSLProgramManager::sendUniforms()
{
    if (!m_uniformsDirty)
        return;
    for (const auto& [name, value] : m_uniforms) {
        const GLint location = m_program->uniformLocation(name);
        // GL gives -1 also for a uniform that is declared but does not contribute to the linked
        // program. Such a value is skipped with a warning, and the rest are still sent.
        if (location < 0) {
            logging::warning(logging::Normal) << "Uniform " << name << " could not be resolved.";
            continue;
        }
        // Both pointers view the same union storage; the kind decides which one may be read.
        const std::int32_t* i = value.data.i;
        const float* f = value.data.f;
        switch (value.kind) {
        case UniformValue::Integer:
            switch (value.count) {
            case 1:
                glUniform1i(location, i[0]);
                break;
            case 2:
                glUniform2i(location, i[0], i[1]);
                break;
            case 3:
                glUniform3iv(location, 1, i);
                break;
            case 4:
                glUniform4iv(location, 1, i);
                break;
            default:
                break;
            }
            break;
        case UniformValue::Float:
            switch (value.count) {
            case 1:
                glUniform1f(location, f[0]);
                break;
            case 2:
                glUniform2f(location, f[0], f[1]);
                break;
            case 3:
                glUniform3fv(location, 1, f);
                break;
            case 4:
                glUniform4fv(location, 1, f);
                break;
            default:
                break;
            }
            break;
        // GL_FALSE means no transposing, which fits the column order the setters store.
        case UniformValue::Matrix:
            switch (value.count) {
            case 2:
                glUniformMatrix2fv(location, 1, GL_FALSE, f);
                break;
            case 3:
                glUniformMatrix3fv(location, 1, GL_FALSE, f);
                break;
            case 4:
                glUniformMatrix4fv(location, 1, GL_FALSE, f);
                break;
            default:
                break;
            }
            break;
        default:
            break;
        }
    }
    m_uniformsDirty = false;
}

// The program object is kept, so activating again with the same halves needs no new link.
void GLSLProgramManager::deactivate()
{
    if (m_program)
        m_program->unbind();
    m_uniforms.clear();
    m_uniformsDirty = true;
}
