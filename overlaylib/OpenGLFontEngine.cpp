/*
 * Joins the mapper, the glyph provider and the renderer into one engine. setUp prepares them in
 * order; selectFont then caps the size, maps the family to a file and passes it to openFace, whose
 * fontSelected signal reaches the renderer through the connection made in the constructor.
 */
#include "overlaylib/OpenGLFontEngine.h"

#include "foundation/Log.h"

#include <GL/glew.h>

#include <algorithm>
#include <cmath>

const std::vector<std::string>& OpenGLFontEngine::defaultFallbackFamilies()
{
    // This platform's sans-serif faces (metric-compatible with the usual
    // interface faces first).
    static const std::vector<std::string> families { "Liberation Sans", "DejaVu Sans" };
    return families;
}

OpenGLFontEngine::OpenGLFontEngine()
    : FreeTypeFontProvider(256)
{
    fontSelected.connect(static_cast<FontRenderer*>(this), &FontRenderer::fontChanged);
}

OpenGLFontEngine::~OpenGLFontEngine()
{
    // Cut before the base classes are destroyed, so no signal can reach a renderer that is already
    // gone.
    fontSelected.disconnectAll();
}

void OpenGLFontEngine::setUp(unsigned resolutionX, unsigned resolutionY,
    const std::vector<std::string>& fontFolders, FontMapper::FileScanner* scanner, FontAllocator* allocator,
    float relativeShadowOffset, const std::vector<std::string>& alternativeFamilies, unsigned glyphCount)
{
    // The order matters: the folders and the scanner must be in place before the mapper's
    // initialize, which throws without a scanner, and the fallback choice comes last because it
    // looks families up in the finished table.
    setGlyphCount(glyphCount);
    for (const std::string& folder : fontFolders)
        addFolder(folder);
    setResolution(resolutionX, resolutionY);
    setFileScanner(scanner);
    setAllocator(allocator);
    FreeTypeFontMapper::initialize();
    FreeTypeFontProvider::initialize();
    OpenGLFontRenderer::initialize();
    setEffectOffset(relativeShadowOffset);
    selectFallbackFont(alternativeFamilies);
}

void OpenGLFontEngine::selectFallbackFont(const std::vector<std::string>& alternativeFamilies)
{
    m_fallbackFontName.clear();
    // There is no break, so a later mappable family replaces an earlier one, unlike in the loop
    // over the defaults.
    for (const std::string& family : alternativeFamilies)
        if (!mapFont(family, 0).empty())
            m_fallbackFontName = family;
    if (!m_fallbackFontName.empty())
        return;
    const std::vector<std::string>& defaults = defaultFallbackFamilies();
    m_fallbackFontName = defaults.front();
    for (const std::string& family : defaults)
        if (!mapFont(family, 0).empty()) {
            m_fallbackFontName = family;
            break;
        }
    if (!alternativeFamilies.empty())
        logging::warning(logging::Verbose)
            << "None of the alternative fonts is available. I will take " << m_fallbackFontName << ".";
}

unsigned OpenGLFontEngine::sizeLimit(unsigned textureSize, unsigned glyphCount)
{
    // The glyphs are laid out as a square grid. For a 2048 texture and 256 glyphs, k = log2(4096)
    // - 1 = 11 and g = 16, so the limit is 2048 / 16 - 11 = 117.
    const double s = std::max(1u, textureSize);
    const long long k = static_cast<long long>(std::log2(2.0 * s)) - 1;
    const long long g = std::max(1LL, static_cast<long long>(std::ceil(std::sqrt(static_cast<double>(glyphCount)))));
    const long long m = static_cast<long long>(s) / g - k;
    // A texture too small for the glyph count leaves no size: render at one
    // pixel rather than divide by zero (the allocator then refuses sets that
    // still do not fit).
    return static_cast<unsigned>(std::max(1LL, m));
}

OpenGLFontEngine::CappedSize OpenGLFontEngine::capSize(unsigned size, unsigned textureSize, unsigned glyphCount)
{
    const unsigned limit = sizeLimit(textureSize, glyphCount);
    // With a limit of 117, a request for 200 is rendered at 117 with scale 200 / 117, about 1.71.
    if (limit < size)
        return { limit, static_cast<float>(size) / static_cast<float>(limit) };
    return { size, 1.0f };
}

unsigned OpenGLFontEngine::textureSizeLimit() const
{
    // Stays 0 if the query writes nothing, as without a current context; sizes are then capped to
    // one pixel.
    GLint glMax = 0;
    glGetIntegerv(GL_MAX_TEXTURE_SIZE, &glMax);
    return std::min(static_cast<unsigned>(std::max(glMax, 0)), m_maxTextureSize);
}

bool OpenGLFontEngine::selectFont(const std::string& family, unsigned size, unsigned style)
{
    const CappedSize capped = capSize(size, textureSizeLimit(), glyphCount());
    if (family.empty())
        return false;
    std::string path = mapFont(family, style);
    if (path.empty()) {
        logging::warning(logging::Trace) << "Could not map desired font \"" << family << "\". Trying \""
                                         << m_fallbackFontName << "\" instead.";
        // The fallback is mapped with the same style, and may fail too when no default family is
        // installed.
        path = mapFont(m_fallbackFontName, style);
        if (path.empty()) {
            logging::error() << "Could not map fallback font " << m_fallbackFontName;
            return false;
        }
    }
    return openFace(path, capped.size, capped.scale, style);
}
