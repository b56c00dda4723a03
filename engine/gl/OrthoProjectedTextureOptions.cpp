/*
 * Keeps the draped images in a fixed set of process-wide slots, from upload through per-frame
 * binding, and supplies the GLSL declarations sized to match. uploadTexture() applies the current
 * matte colour to the pixels and then fills the slot; bindTextures() later skips slots that are
 * unused or have no texture. The matte is baked into the alpha channel, so setMatteColour() does
 * not touch images already uploaded.
 */
#include "engine/gl/OrthoProjectedTextureOptions.h"

#include "engine/geo/CoordinateTransform.h"
#include "engine/gl/TextureMapImage.h"
#include "terrain-support/ImageBuffer.h"

#include <GL/glew.h>

#include <stdexcept>

namespace {

void checkOrthoSlot(unsigned slot, const char* operation)
{
    if (slot >= OrthoProjectedTextureOptions::slotCount)
        throw std::runtime_error(std::string("OrthoProjectedTextureOptions::") + operation + ": slot out of range");
}

} // namespace

OrthoProjectedTextureOptions& OrthoProjectedTextureOptions::instance()
{
    static OrthoProjectedTextureOptions options;
    return options;
}

// Corners, transform and opacity stay in the slot; reset() is the call that puts these back to
// their defaults too.
void OrthoProjectedTextureOptions::clearTexture(unsigned slot)
{
    checkOrthoSlot(slot, "clearTexture");
    m_slots[slot].used = false;
    m_slots[slot].texture.reset();
}

void OrthoProjectedTextureOptions::applyMatte(ImageBuffer& image, int colour)
{
    if (colour < 0 || image.empty())
        return;
    image.convertTo(PIXEL_I8888);
    if (image.pixelType() != PIXEL_I8888)
        throw std::runtime_error("OrthoProjectedTextureOptions::uploadTexture: the image cannot be made RGBA");
    // Masked again because this function can be called directly, without setMatteColour's
    // clean-up.
    const uint32_t matte = static_cast<uint32_t>(colour) & 0xFFFFFFu;
    for (uint32_t y = 0; y < image.height(); ++y) {
        uint8_t* p = image.row(y);
        for (uint32_t x = 0; x < image.width(); ++x, p += 4) {
            // Packs the bytes as 0xRRGGBB to compare with the matte. For matte 0xFF0000, a pixel
            // 255,0,0 gets alpha 0, while 254,0,0 gets 255: there is no tolerance, and any alpha
            // the image had is overwritten.
            const uint32_t rgb = (uint32_t(p[0]) << 16) | (uint32_t(p[1]) << 8) | uint32_t(p[2]);
            p[3] = rgb == matte ? 0 : 255;
        }
    }
}

void OrthoProjectedTextureOptions::uploadTexture(unsigned slot, const std::array<Vector2d, 4>& corners,
    std::shared_ptr<CoordinateTransform> transform, std::unique_ptr<ImageBuffer> image)
{
    checkOrthoSlot(slot, "uploadTexture");
    // A null image becomes an empty buffer, which applyMatte leaves alone. The matte runs before
    // the slot is touched, so an exception there keeps the slot's old content.
    std::shared_ptr<ImageBuffer> pixels(image ? std::move(image) : std::make_unique<ImageBuffer>());
    applyMatte(*pixels, m_matteColour);
    Slot& s = m_slots[slot];
    s.used = true;
    s.transform = std::move(transform);
    s.texture = std::make_shared<TextureMapImage>(pixels, TextureMap::OwnsTexture);
    s.corners = corners;
}

OrthoProjectedTextureOptions::Slot& OrthoProjectedTextureOptions::getTexture(unsigned slot)
{
    checkOrthoSlot(slot, "getTexture");
    return m_slots[slot];
}

void OrthoProjectedTextureOptions::clearTextures()
{
    for (unsigned i = 0; i < slotCount; ++i)
        clearTexture(i);
}

// With firstUnit 3, slot 1 goes to unit 4 even when slot 0 is skipped. The active unit is left at
// the last one bound, so callers that need another must select it.
void OrthoProjectedTextureOptions::bindTextures(int firstUnit)
{
    for (unsigned i = 0; i < slotCount; ++i) {
        if (!m_slots[i].used || !m_slots[i].texture)
            continue;
        glActiveTexture(static_cast<GLenum>(GL_TEXTURE0 + firstUnit + static_cast<int>(i)));
        m_slots[i].texture->bind();
    }
}

void OrthoProjectedTextureOptions::setMatteColour(int colour)
{
    // Bits above the low 24 are dropped: 0x1FF0000 is kept as 0xFF0000.
    m_matteColour = colour < 0 ? -1 : (colour & 0xFFFFFF);
}

void OrthoProjectedTextureOptions::reset()
{
    for (Slot& slot : m_slots)
        slot = Slot();
    m_matteColour = -1;
}

std::string OrthoProjectedTextureOptions::shaderDefinitions()
{
    return "#define MAX_ORTHO_PROJECTED_TEXTURES " + std::to_string(slotCount) + "\n";
}

std::string OrthoProjectedTextureOptions::shaderUniforms()
{
    // The draped images are one uniform of the vertex and fragment stages:
    // declared here once, so that both stages always agree and link.
    return "struct ProjectedOrthoBlock {\n"
          "    int enabled;\n"
          "    vec2 corners[4];\n"
          "    sampler2D tmap;\n"
          "    float opacity;\n"
          "};\n"
          "uniform ProjectedOrthoBlock projectedOrthos[MAX_ORTHO_PROJECTED_TEXTURES];\n";
}
