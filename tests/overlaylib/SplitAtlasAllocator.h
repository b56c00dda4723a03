#pragma once
// A glyph allocator that spreads a set over two textures, as an atlas that
// filled up and went on in a new texture would: the set is packed as the
// single-texture allocator packs it, then the rows from that of a chosen
// code on move to a second texture (the first keeps the rows above it, the
// second the rows from it on, each with its own mipmaps), and their records
// name the second. Every glyph keeps its place and bytes, so text drawn
// from the two textures looks exactly as drawn from one. Needs GLEW's
// header before any GL header.

#include "overlaylib/OpenGLFontResource.h"
#include "overlaylib/OpenGLSingleTextureFontAllocator.h"

#include <GL/glew.h>
#include <GL/glu.h>

#include <cstddef>
#include <vector>

namespace fonttest {

class SplitAtlasAllocator : public OpenGLSingleTextureFontAllocator {
public:
    explicit SplitAtlasAllocator(unsigned firstCodeOfSecondTexture = 'a')
        : m_splitCode(firstCodeOfSecondTexture)
    {
    }

    OpenGLFontResource* allocateGL(FontProvider* provider) override
    {
        OpenGLFontResource* resource = OpenGLSingleTextureFontAllocator::allocateGL(provider);
        if (!resource || m_splitCode >= resource->glyphCount())
            return resource;
        const GLuint first = resource->texture();
        GLint previous = 0, width = 0, height = 0, maxLevel = 0, alignment = 4;
        glGetIntegerv(GL_TEXTURE_BINDING_2D, &previous);
        glGetIntegerv(GL_PACK_ALIGNMENT, &alignment);
        glBindTexture(GL_TEXTURE_2D, first);
        glGetTexLevelParameteriv(GL_TEXTURE_2D, 0, GL_TEXTURE_WIDTH, &width);
        glGetTexLevelParameteriv(GL_TEXTURE_2D, 0, GL_TEXTURE_HEIGHT, &height);
        glGetTexParameteriv(GL_TEXTURE_2D, GL_TEXTURE_MAX_LEVEL, &maxLevel);
        std::vector<unsigned char> whole(std::size_t(width) * std::size_t(height));
        glPixelStorei(GL_PACK_ALIGNMENT, 1);
        glGetTexImage(GL_TEXTURE_2D, 0, GL_ALPHA, GL_UNSIGNED_BYTE, whole.data());
        glPixelStorei(GL_PACK_ALIGNMENT, alignment);
        // The split row: the top of the chosen code's row (rows begin at
        // multiples of the alignment, so no mipmap level mixes the halves).
        const int splitRow = int(resource->records()[m_splitCode].t0 * float(height) + 0.5f);
        std::vector<unsigned char> top(whole), bottom(whole);
        std::fill(top.begin() + std::ptrdiff_t(splitRow) * width, top.end(), 0);
        std::fill(bottom.begin(), bottom.begin() + std::ptrdiff_t(splitRow) * width, 0);
        GLuint second = 0;
        glGenTextures(1, &second);
        resource->addTexture(second);
        upload(first, top, width, height, maxLevel);
        upload(second, bottom, width, height, maxLevel);
        glBindTexture(GL_TEXTURE_2D, GLuint(previous));
        GlyphRecord* records = resource->records();
        for (unsigned code = 0; code < resource->glyphCount(); ++code)
            if (records[code].width > 0 && int(records[code].t0 * float(height) + 0.5f) >= splitRow)
                records[code].texture = second;
        return resource;
    }

private:
    static void upload(GLuint texture, const std::vector<unsigned char>& bytes, int width, int height, int maxLevel)
    {
        GLint alignment = 4;
        glGetIntegerv(GL_UNPACK_ALIGNMENT, &alignment);
        glBindTexture(GL_TEXTURE_2D, texture);
        glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
        gluBuild2DMipmaps(GL_TEXTURE_2D, GL_ALPHA, width, height, GL_ALPHA, GL_UNSIGNED_BYTE, bytes.data());
        glPixelStorei(GL_UNPACK_ALIGNMENT, alignment);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAX_LEVEL, maxLevel);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR_MIPMAP_LINEAR);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
    }

    unsigned m_splitCode;
};

} // namespace fonttest
