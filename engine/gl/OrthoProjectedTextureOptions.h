#pragma once
// The draped ortho images' slots: two process-wide slots that the terrain
// surface binds to texture units 3 and 4 every frame, each a whole image
// laid over the terrain by its four corners in the image's own projection
// (corners 0..3: top-left, top-right, bottom-left, bottom-right pixel, as
// OrthoProjectedTexture::MetaData::getProjectedCorner gives them). The
// terrain cells' transform (BiquadraticTransform) expresses each cell in the
// frame of corners 0, 1 and 2.
//
// The matte colour (0xRRGGBB, or -1 for none) is applied at upload: pixels
// of exactly that colour get alpha 0, all others 255, and the terrain
// surface weighs each ortho texel by its alpha. A change of the colour
// takes effect at the next upload.
// GUI/GL thread only; not locked.

#include "foundation/Vector.h"

#include <array>
#include <memory>
#include <string>

class CoordinateTransform;
class ImageBuffer;
class TextureMapImage;

class OrthoProjectedTextureOptions {
public:
    static constexpr unsigned slotCount = 2;

    struct Slot {
        bool used = false;
        std::array<Vector2d, 4> corners;
        // Between the image's projection and geodetic/cartesian coordinates.
        std::shared_ptr<CoordinateTransform> transform;
        std::shared_ptr<TextureMapImage> texture;
        float opacity = 1.0f;
    };

    static OrthoProjectedTextureOptions& instance();

    // Slot numbers above 1 throw std::runtime_error
    // ("OrthoProjectedTextureOptions::<operation>: slot out of range") and
    // change nothing.
    void clearTexture(unsigned slot);
    // Takes the image (a 3- or 4-channel 8-bit buffer, or null for an empty
    // texture): with a matte colour it becomes RGBA with the matte's alpha.
    // The slot's opacity stays.
    void uploadTexture(unsigned slot, const std::array<Vector2d, 4>& corners,
        std::shared_ptr<CoordinateTransform> transform, std::unique_ptr<ImageBuffer> image);
    Slot& getTexture(unsigned slot);
    void clearTextures();
    // Binds the texture of each used slot i to unit GL_TEXTURE0 + firstUnit + i.
    void bindTextures(int firstUnit);

    // 0xRRGGBB, or -1 for no matte; other negative values count as -1.
    void setMatteColour(int colour);
    int matteColour() const { return m_matteColour; }

    // Empties both slots, opacities back to 1, no matte (for tests).
    void reset();

    // "#define MAX_ORTHO_PROJECTED_TEXTURES 2" and a line end.
    static std::string shaderDefinitions();
    // The draped images' uniform "projectedOrthos" (struct
    // ProjectedOrthoBlock), one of the vertex and fragment shaders; after
    // the definitions.
    static std::string shaderUniforms();

    // The matte applied to an image as uploadTexture does it: converted to
    // RGBA, alpha 0 where the pixel is the colour, 255 elsewhere.
    static void applyMatte(ImageBuffer& image, int colour);

private:
    OrthoProjectedTextureOptions() = default;

    Slot m_slots[slotCount];
    int m_matteColour = -1;
};
