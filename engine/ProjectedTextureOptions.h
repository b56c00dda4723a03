#pragma once
// The projected photographs: six process-wide slots. What the terrain shaders
// need of them lives here so far: the shader definition that sizes their
// arrays. The slots themselves come with the imagery code.

#include <string>

class ProjectedTextureOptions {
public:
    static constexpr int slotCount = 6;

    // "#define MAX_PROJECTED_TEXTURES 6" and a line end.
    static std::string shaderDefinitions();
};
