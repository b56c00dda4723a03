#pragma once
// Packs all glyphs of a set into one alpha texture of the smallest
// power-of-two area that GL can hold, with mipmaps.
//
// Glyphs are placed in rows in code order, aligned to and separated by
// a = 2^L pixels (L, at most 3, is also the highest mipmap level), so that
// the first L mipmap levels never mix neighbouring glyphs. Codes whose
// bitmap equals that of code 0 (a font's missing-glyph box) share its place.
// A set that does not fit a texture of GL_MAX_TEXTURE_SIZE squared is refused.
//
// GL thread only.

#include "overlaylib/FontAllocator.h"

class OpenGLSingleTextureFontAllocator : public OpenGLFontAllocator {
public:
    // Null when the set does not fit the largest texture (logged).
    OpenGLFontResource* allocateGL(FontProvider* provider) override;

    // Places the glyphs in a texture of width W; returns the smallest power
    // of two not below the height they need (0 when nothing is placed). With
    // a resource, fills its records with texture coordinates for a texture
    // of W x H; with a buffer (W x H bytes), copies the bitmaps into it. A
    // glyph that would lie outside W x H is neither copied nor given a place
    // (its record keeps no area).
    static int packGlyphs(FontProvider* provider, OpenGLFontResource* resource, unsigned texture, int width,
        int height, unsigned char* buffer, int alignmentExponent);

    // The mipmap levels (and alignment exponent) for glyphs up to that height.
    static int alignmentExponent(int maxGlyphHeight);
    // The smallest power of two not below value (1 for value <= 1).
    static int nextPowerOfTwo(int value);

    struct TextureSize {
        int width = 0;
        int height = 0;
    };
    // The texture of smallest area (first one of the smallest area, widths
    // rising from the power of two above the widest glyph) whose packed
    // height fits maxSize; {0, 0} when none fits.
    static TextureSize chooseTextureSize(FontProvider* provider, int maxSize);
};
