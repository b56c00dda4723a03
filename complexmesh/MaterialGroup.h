#pragma once
// A material group: the faces of one node drawn with one shader. A group
// made with a node lists itself in that node's material-group list (owned
// by the list), which gives it its name and node; a group being deleted
// takes itself out of its node's list.
//
//   new mesh::MaterialGroup(&node, "roof");          // node.materialGroups() owns it
//   group->setShader(new mesh::ShaderSingleColor, true, true);
//
// GUI thread only.

#include <string>

namespace mesh {

class MeshNode;
class Shader;

class MaterialGroup {
public:
    explicit MaterialGroup(MeshNode* node = nullptr, const std::string& name = std::string());
    MaterialGroup(const MaterialGroup&) = delete;
    MaterialGroup& operator=(const MaterialGroup&) = delete;
    virtual ~MaterialGroup();

    // Throws for a group in a node (rename it in the node's list instead).
    void setName(const std::string& name);
    // Takes the shader (owned when owned is set). With copy, the values of
    // the current shader's slots go into the new shader's slots of the same
    // tags first; a value the new slot refuses throws and the group keeps
    // its current shader (the caller keeps the new one).
    void setShader(Shader* shader, bool copy, bool owned);

    Shader* shader() const { return m_shader; }
    bool ownsShader() const { return m_ownsShader; }
    MeshNode* node() const { return m_node; }
    const std::string& name() const { return m_name; }

private:
    friend class MeshNode;

    MeshNode* m_node = nullptr;
    std::string m_name;
    bool m_ownsShader = false;
    Shader* m_shader = nullptr;
};

} // namespace mesh
