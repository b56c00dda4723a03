/*
 * Lays a font's glyph bitmaps out in rows and uploads them as one mipmapped alpha texture.
 * allocateGL has chooseTextureSize try power-of-two widths, with packGlyphs as a dry run for each,
 * then runs packGlyphs again to fill the records and the pixel buffer. Both runs must use the same
 * exponent, since it sets the spacing and with it the height. The returned resource belongs to the
 * caller and owns the texture.
 */
#include "overlaylib/OpenGLSingleTextureFontAllocator.h"

#include "foundation/Log.h"
#include "overlaylib/FontProvider.h"
#include "overlaylib/OpenGLFontResource.h"

#include <GL/glew.h>
#include <GL/glu.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

int OpenGLSingleTextureFontAllocator::nextPowerOfTwo(int value)
{
    int power = 1;
    // The cap keeps the shift within int; a value above 2^30 still gives 2^30.
    while (power < value && power < (1 << 30))
        power <<= 1;
    return power;
}

int OpenGLSingleTextureFontAllocator::alignmentExponent(int maxGlyphHeight)
{
    const int h0 = nextPowerOfTwo(maxGlyphHeight);
    // Taller glyphs allow more levels: height 20 rounds up to 32, and 5 - 2.1 is cut to 2; height
    // 64 gives 3.9, cut to 3. Heights up to 8 end at 0.
    const int level = static_cast<int>(std::log2(static_cast<double>(h0)) - 2.1);
    return std::clamp(level, 0, 3);
}

int OpenGLSingleTextureFontAllocator::packGlyphs(FontProvider* provider, OpenGLFontResource* resource,
    unsigned texture, int width, int height, unsigned char* buffer, int exponent)
{
    if (!provider || width <= 0)
        return 0;
    const std::size_t bufferBytes = buffer && height > 0 ? static_cast<std::size_t>(width) * height : 0;
    if (buffer)
        std::memset(buffer, 0, bufferBytes);
    const int a = 1 << std::clamp(exponent, 0, 3);
    // Keeps x and y multiples of a, with at least a free pixels after each glyph: for a = 4 a
    // width of 13 advances x by 16 + 4 = 20.
    const auto roundUp = [a](long long v) { return (v + a - 1) / a * a; };
    const unsigned count = provider->glyphCount();
    const unsigned recordCount = resource ? resource->glyphCount() : 0;

    const int rows0 = provider->glyphHeight(0);
    const int pitch0 = provider->glyphPitch(0);
    const unsigned char* bitmap0 = provider->glyphBitmap(0);
    long long x = 0;
    long long y = 0;
    long long rowHeight = 0;
    bool placed = false;
    for (unsigned code = 0; code < count; ++code) {
        const int w = provider->glyphWidth(code);
        const int r = provider->glyphHeight(code);
        const int p = provider->glyphPitch(code);
        const unsigned char* bitmap = provider->glyphBitmap(code);
        GlyphRecord* record = code < recordCount ? resource->records() + code : nullptr;
        // Bitmaps without any bytes count as equal too. The shared record takes texture, place and
        // size from record 0, which the first pass of the loop has already filled, and then its
        // own metrics, so spacing still follows this code.
        if (code > 0 && r == rows0 && p == pitch0
            && (static_cast<long long>(r) * p == 0
                || (bitmap && bitmap0 && std::memcmp(bitmap, bitmap0, static_cast<std::size_t>(r) * p) == 0))) {
            if (record) {
                *record = resource->records()[0];
                record->left = provider->glyphLeft(code);
                record->top = provider->glyphTop(code);
                record->advance = provider->glyphAdvance(code);
            }
            continue;
        }
        if (x + w > width) {
            x = 0;
            y += roundUp(rowHeight) + a;
            rowHeight = 0;
        }
        // Inside the texture? A glyph wider than the texture, or one below
        // its bottom, gets no place and no bytes.
        const bool inside = w <= width && (!resource && !buffer ? true : y + r <= height);
        if (record) {
            *record = GlyphRecord();
            record->texture = texture;
            record->left = provider->glyphLeft(code);
            record->top = provider->glyphTop(code);
            record->advance = provider->glyphAdvance(code);
            if (inside && height > 0) {
                record->s0 = static_cast<float>(x) / width;
                record->t0 = static_cast<float>(y) / height;
                record->s1 = static_cast<float>(x + w) / width;
                record->t1 = static_cast<float>(y + r) / height;
                record->width = w;
                record->height = r;
            }
        }
        if (buffer && inside && bitmap && w > 0 && r > 0) {
            for (int row = 0; row < r; ++row)
                std::memcpy(buffer + static_cast<std::size_t>(y + row) * width + x,
                    bitmap + static_cast<std::size_t>(row) * p, static_cast<std::size_t>(w));
        }
        x += roundUp(w) + a;
        rowHeight = std::max<long long>(rowHeight, r);
        placed = true;
    }
    if (!placed)
        return 0;
    const long long needed = y + rowHeight;
    // Capped so that the cast below stays in range; the result is then too high for any smaller
    // maxSize, and chooseTextureSize passes over that width.
    if (needed > (1 << 30))
        return 1 << 30;
    return nextPowerOfTwo(static_cast<int>(needed));
}

OpenGLSingleTextureFontAllocator::TextureSize OpenGLSingleTextureFontAllocator::chooseTextureSize(
    FontProvider* provider, int maxSize)
{
    TextureSize best;
    long long bestArea = 0;
    const int exponent = alignmentExponent(provider->maxGlyphHeight());
    for (int w = nextPowerOfTwo(provider->maxGlyphWidth()); w <= maxSize && w > 0; w *= 2) {
        // Without a resource or buffer this only measures. The lower bound makes a set with
        // nothing placed 1 high instead of 0.
        const int h = std::max(1, packGlyphs(provider, nullptr, 0, w, -1, nullptr, exponent));
        const long long area = static_cast<long long>(w) * h;
        // The strict comparison keeps the narrower of equal areas: 64 x 256 is not replaced by 128
        // x 128.
        if (h <= maxSize && (bestArea == 0 || area < bestArea)) {
            best = { w, h };
            bestArea = area;
        }
        // Stops before doubling can pass maxSize or overflow.
        if (w > maxSize / 2)
            break;
    }
    return best;
}

OpenGLFontResource* OpenGLSingleTextureFontAllocator::allocateGL(FontProvider* provider)
{
    if (!provider)
        return nullptr;
    GLint maxSize = 0;
    glGetIntegerv(GL_MAX_TEXTURE_SIZE, &maxSize);
    const TextureSize size = chooseTextureSize(provider, maxSize);
    if (size.width == 0) {
        logging::error() << "OpenGLSingleTextureFontAllocator::allocate: the glyphs of \"" << provider->fontName()
                         << "\" at size " << provider->fontSize() << " do not fit a texture of " << maxSize << " x "
                         << maxSize << " pixels";
        return nullptr;
    }
    const int exponent = alignmentExponent(provider->maxGlyphHeight());
    auto* resource = new OpenGLFontResource(
        FontDescriptor(provider->fontName(), provider->fontSize(), provider->fontScale(), provider->fontStyle()),
        provider->glyphCount(), provider->ascender(), size.width * size.height);
    GLuint texture = 0;
    glGenTextures(1, &texture);
    resource->setTexture(texture);
    std::vector<unsigned char> buffer(static_cast<std::size_t>(size.width) * size.height);
    packGlyphs(provider, resource, texture, size.width, size.height, buffer.data(), exponent);

    GLint previousTexture = 0;
    GLint previousAlignment = 4;
    glGetIntegerv(GL_TEXTURE_BINDING_2D, &previousTexture);
    glGetIntegerv(GL_UNPACK_ALIGNMENT, &previousAlignment);
    glBindTexture(GL_TEXTURE_2D, texture);
    // The buffer's rows have no padding. With an alignment of 4, a texture 2 wide would be read as
    // if its rows were 4 bytes apart.
    glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    gluBuild2DMipmaps(GL_TEXTURE_2D, GL_ALPHA, size.width, size.height, GL_ALPHA, GL_UNSIGNED_BYTE, buffer.data());
    glPixelStorei(GL_UNPACK_ALIGNMENT, previousAlignment);
    // GLU builds the chain down to 1 x 1, but sampling has to stop at the last level the glyph
    // spacing allows for.
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAX_LEVEL, exponent);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR_MIPMAP_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
    // Glyphs at the edges are not filtered with those at the opposite edge.
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
    // Puts the caller's texture back, so a renderer that remembers what it has bound, as
    // OpenGLFontRenderer does, stays right when a font is built between draws.
    glBindTexture(GL_TEXTURE_2D, static_cast<GLuint>(previousTexture));
    return resource;
}
