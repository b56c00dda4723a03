#pragma once
// One glyph set as a single alpha texture with one record per character
// code (an allocator may spread a set over further textures, which the
// records name). Deletes its textures: destroy it on the GL thread with the
// context current.

#include "overlaylib/FontDescriptor.h"
#include "overlaylib/FontResource.h"

#include <vector>

class OpenGLFontResource : public FontResource {
public:
    OpenGLFontResource(const FontDescriptor& descriptor, unsigned glyphCount, std::int32_t ascender,
        std::int32_t textureBytes);
    virtual ~OpenGLFontResource();
    OpenGLFontResource(const OpenGLFontResource&) = delete;
    OpenGLFontResource& operator=(const OpenGLFontResource&) = delete;

    unsigned glyphCount() const override { return static_cast<unsigned>(m_records.size()); }
    const FontDescriptor& descriptor() const override { return m_descriptor; }
    GlyphRecord* records() override { return m_records.data(); }
    const GlyphRecord* records() const override { return m_records.data(); }
    std::int32_t textureBytes() const override { return m_textureBytes; }
    std::int32_t ascender() const override { return m_ascender; }
    const GlyphRecord* glyphRecord(unsigned code) const override;
    const GlyphRecord* glyph(unsigned code) const override;

    // The texture the records name; the resource deletes it.
    unsigned texture() const { return m_texture; }
    void setTexture(unsigned texture) { m_texture = texture; }
    // A further texture that some records name; the resource deletes it.
    void addTexture(unsigned texture) { m_moreTextures.push_back(texture); }

private:
    FontDescriptor m_descriptor;
    std::vector<GlyphRecord> m_records;
    std::int32_t m_textureBytes;
    std::int32_t m_ascender;
    unsigned m_texture = 0;
    std::vector<unsigned> m_moreTextures;
};
