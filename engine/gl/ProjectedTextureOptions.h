#pragma once
// The projected photographs: six process-wide slots, each a photograph
// thrown onto the terrain through its texture matrix (from render space into
// the photograph's texture space). What the terrain shaders need of them
// lives here: the slots, their binding, and the shader definition that
// sizes the shaders' arrays. Choosing the photographs comes with the
// imagery code.
// GUI/GL thread only.

#include "foundation/Matrix.h"

#include <memory>
#include <string>

class TextureMap;

struct ProjectedTexture {
    bool enabled = false; // the slot is in use
    float opacity = 1.0f;
    Matrix4d textureMatrix;
    std::shared_ptr<TextureMap> texture;
};

class ProjectedTextureOptions {
public:
    static constexpr int slotCount = 6;

    static ProjectedTextureOptions& instance();

    // Throws std::out_of_range for an index outside 0 to 5.
    ProjectedTexture& getTexture(int slot);
    void clearSlot(int slot);
    // The photograph set changed: the next bindTextures empties all slots first.
    void setChangePending() { m_changePending = true; }
    // Applies a pending change, then binds the texture of each slot i in use
    // to unit GL_TEXTURE0 + firstUnit + i.
    void bindTextures(int firstUnit);

    // "#define MAX_PROJECTED_TEXTURES 6" and a line end.
    static std::string shaderDefinitions();

private:
    ProjectedTexture m_slots[slotCount];
    bool m_changePending = false;
};
