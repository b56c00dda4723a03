#pragma once
// The draped ortho images: two process-wide slots, each an image laid on the
// terrain through three anchor points in the image's own projection. What
// the terrain-cell transforms need of them lives here: a slot's enabled
// flag, its anchor points and its transform into the image's projection, and
// the shader definition that sizes the shaders' arrays, and what the terrain
// surfaces draw: the slot's texture and opacity. Loading the images comes
// with the imagery code.
// GUI/GL thread only.

#include "foundation/Vector.h"

#include <memory>
#include <string>

class CoordinateTransform;
class TextureMap;

struct OrthoProjectedTexture {
    bool enabled = false;
    Vector2d p0; // the image origin
    Vector2d p1; // the end of the image's u axis
    Vector2d p2; // the end of its v axis
    // From the render space into the image's projection.
    std::shared_ptr<CoordinateTransform> transform;
    std::shared_ptr<TextureMap> texture;
    float opacity = 1.0f;
};

class OrthoProjectedTextureOptions {
public:
    static constexpr int slotCount = 2;

    static OrthoProjectedTextureOptions& instance();

    // Throws std::out_of_range for an index other than 0 and 1.
    OrthoProjectedTexture& getTexture(int slot);
    void clearSlot(int slot);
    // Binds the texture of each slot i in use to unit GL_TEXTURE0 + firstUnit + i.
    void bindTextures(int firstUnit);

    // "#define MAX_ORTHO_PROJECTED_TEXTURES 2" and a line end.
    static std::string shaderDefinitions();
    // The draped images' uniform "projectedOrthos" (struct
    // ProjectedOrthoBlock), one of the vertex and fragment shaders; after
    // the definitions.
    static std::string shaderUniforms();

private:
    OrthoProjectedTexture m_slots[slotCount];
};
