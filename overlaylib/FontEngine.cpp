#include "overlaylib/FontEngine.h"

#include "foundation/Log.h"
#include "overlaylib/OpenGLFontEngine.h"

namespace {

bool g_initialized = false;

// Lives for the whole run; never destroyed, so that text drawn during
// shutdown still finds it.
OpenGLFontEngine* processEngine()
{
    static OpenGLFontEngine* engine = new OpenGLFontEngine();
    return engine;
}

} // namespace

FontEngine::FontEngine() = default;
FontEngine::~FontEngine() = default;

OpenGLFontEngine* FontEngine::instance()
{
    if (!g_initialized && logging::errorEnabled())
        logging::error() << "Initialize FontEngine before requesting an instance of it!";
    return processEngine();
}

void FontEngine::initialize(unsigned resolutionX, unsigned resolutionY, const std::vector<std::string>& fontFolders,
    FontMapper::FileScanner* scanner, FontAllocator* allocator, float relativeShadowOffset,
    const std::vector<std::string>& alternativeFamilies, unsigned glyphCount)
{
    // Not through instance(), which would report the engine as used
    // before its set-up.
    OpenGLFontEngine* engine = processEngine();
    engine->setUp(resolutionX, resolutionY, fontFolders, scanner, allocator, relativeShadowOffset,
        alternativeFamilies, glyphCount);
    g_initialized = true;
}

bool FontEngine::isInitialized()
{
    return g_initialized;
}
