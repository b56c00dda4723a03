/*
 * Holds the glyph records of one font and owns the textures they refer to, which go when the
 * resource is destroyed.
 */
#include "overlaylib/OpenGLFontResource.h"

#include <GL/glew.h>

OpenGLFontResource::OpenGLFontResource(
    const FontDescriptor& descriptor, unsigned glyphCount, std::int32_t ascender, std::int32_t textureBytes)
    : m_descriptor(descriptor)
    , m_records(glyphCount)
    , m_textureBytes(textureBytes)
    , m_ascender(ascender)
{
}

OpenGLFontResource::~OpenGLFontResource()
{
    const GLuint name = m_texture;
    if (name != 0)
        glDeleteTextures(1, &name);
    for (const unsigned more : m_moreTextures) {
        const GLuint other = more;
        if (other != 0)
            glDeleteTextures(1, &other);
    }
}

const GlyphRecord* OpenGLFontResource::glyphRecord(unsigned code) const
{
    return code < m_records.size() ? &m_records[code] : nullptr;
}

const GlyphRecord* OpenGLFontResource::glyph(unsigned code) const
{
    if (code < m_records.size())
        return &m_records[code];
    // Beyond the table the substitute glyph stands in, and null is left for a table too short to
    // hold it; glyphRecord returns null for every code out of range.
    return kSubstituteCode < m_records.size() ? &m_records[kSubstituteCode] : nullptr;
}
