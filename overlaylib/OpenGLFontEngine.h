#pragma once
// The font engine as this program builds it: FreeType mapper and glyph
// provider, OpenGL renderer. selectFont caps the pixel size so that a full
// glyph set fits the largest texture (text above the cap is rendered at
// the cap and enlarged when drawn as a 3-D label) and falls back to an
// installed family when the requested one is unknown.
//
// GUI/GL thread only.

#include "overlaylib/FontEngine.h"
#include "overlaylib/FreeTypeFontMapper.h"
#include "overlaylib/FreeTypeFontProvider.h"
#include "overlaylib/OpenGLFontRenderer.h"

class OpenGLFontEngine : public FontEngine,
                         public FreeTypeFontProvider,
                         public FreeTypeFontMapper,
                         public OpenGLFontRenderer {
public:
    // Families tried, in order, when none of the alternative families is
    // installed.
    static const std::vector<std::string>& defaultFallbackFamilies();

    OpenGLFontEngine();
    ~OpenGLFontEngine() override;

    // Makes the best matching font current; true when the glyph set was
    // rendered before. An empty family selects nothing.
    bool selectFont(const std::string& family, unsigned size, unsigned style) override;

    // Steps of FontEngine::initialize on this engine: glyph count, folders,
    // resolution, scanner and allocator (owned), folder scan, FreeType,
    // shadow offset, fallback family.
    void setUp(unsigned resolutionX, unsigned resolutionY, const std::vector<std::string>& fontFolders,
        FontMapper::FileScanner* scanner, FontAllocator* allocator, float relativeShadowOffset,
        const std::vector<std::string>& alternativeFamilies, unsigned glyphCount);

    void setMaxTextureSize(unsigned size) { m_maxTextureSize = size; }
    unsigned maxTextureSize() const { return m_maxTextureSize; }
    const std::string& fallbackFontName() const { return m_fallbackFontName; }
    // Chooses fallbackFontName: the last mappable alternative, else the
    // first installed default family (the first default when none is).
    void selectFallbackFont(const std::vector<std::string>& alternativeFamilies);

    // The largest pixel size whose glyph set fits a texture of side
    // textureSize: textureSize / ceil(sqrt(glyphCount)) - log2(textureSize);
    // at least 1.
    static unsigned sizeLimit(unsigned textureSize, unsigned glyphCount);
    struct CappedSize {
        unsigned size;
        float scale;
    };
    // The size rendered and the enlargement for a request of size.
    static CappedSize capSize(unsigned size, unsigned textureSize, unsigned glyphCount);
    // The smaller of GL_MAX_TEXTURE_SIZE and maxTextureSize().
    unsigned textureSizeLimit() const;

private:
    std::string m_fallbackFontName;
    unsigned m_maxTextureSize = 2048;
};
