// The engine widget's checks of the graphics system during its GL start-up
// (requirements, colour picking) and the set-up of the fonts later in
// start-up. GUI thread only, with the widget's context current.
#include <GL/glew.h>

#include "terrain/widget/TerrainEngineWidget.h"

#include "engine/gl/EngineKeys.h"
#include "terrain/navigation/MouseModeManager.h"

#include "config/INIFile.h"
#include "config/IniParameter.h"
#include "engine/gl/GLExtensionQuery.h"
#include "foundation/FolderRegistry.h"
#include "foundation/Log.h"
#include "overlaylib/FileScannerQT.h"
#include "overlaylib/OpenGLFontEngine.h"
#include "overlaylib/OpenGLSingleTextureFontAllocator.h"
#include "terrain/widget/RequirementsWidget.h"
#include "terrain/widget/TerrainExceptionReasons.h"
#include "terrain/widget/WidgetKeys.h"

#include <QFontDatabase>

namespace {

using ini_parameters::IniParameter;

const IniParameter<unsigned> fontGlyphCountKey("FONTENGINE_STATIC_MAX_CHAR", 255);
const IniParameter<float> shadowOffsetKey("TEXT_RENDERING_RELATIVE_SHADOW_OFFSET", 0.08f);
const IniParameter<unsigned> maxFontTextureKey("TEXT_RENDERING_MAX_TEXTURE_SIZE", 2048);

const char* const kFontPatterns = "*.otf;*.ttf";

// A frame-buffer object, or the other platform's pbuffer trio.
bool offscreenTargetAvailable()
{
    // The framebuffer extension alone is enough; without it all three WGL extensions must be
    // present, since two of them count as none.
    return glHasExtension("GL_EXT_framebuffer_object")
        || (glHasExtension("WGL_ARB_pbuffer") && glHasExtension("WGL_ARB_pixel_format")
            && glHasExtension("WGL_ARB_render_texture"));
}

} // namespace

// Unmet basic requirements end in an exception, but missing blending extensions only switch
// texture blending off: in the INI value, in the widget's flag and in the blend mouse mode, so
// that the three agree.
void TerrainEngineWidget::checkRequirements()
{
    if (!RequirementsWidget::checkRequirements(this, 15))
        throw TerrainException("requirements not met", true);
    INIFile& ini = INIFile::instance();
    if (ini.getBoolOr(keys::textureBlendEnable)
        && !(glHasExtension("GL_ARB_multitexture") && glHasExtension("GL_ARB_texture_env_combine"))) {
        if (logging::errorEnabled())
            logging::error() << "ARB_texture_env_combine extension not supported!";
        ini.setString(keys::textureBlendEnable.key(), "0");
        // The widget read the key when it was built: the wheel must not
        // offer a blending the GL cannot draw.
        m_textureBlendingEnabled = false;
        if (m_blendMouseMode) {
            m_blendMouseMode->enabled = false;
            m_mouseModes->applyCurrentMode();
        }
    }
}

// Decides from the values passed in, without GL calls of its own. Without anti-aliasing, 24 bits
// give false, and 16 bits give true with an offscreen target or throw ColourDepthTooLow without
// one. Anti-aliasing is judged first, so with it on, 16 bits and no target report AntiAliasingOn.
bool TerrainEngineWidget::colorPickingNeedsOffscreenTarget(bool antiAliasing, int colourBits, bool offscreenTarget)
{
    bool offscreen = false;
    if (antiAliasing) {
        if (!offscreenTarget) {
            logging::error() << "FSAA enabled! Color Picking needs this to be disabled!";
            throw TerrainExceptionReasons::exception(TerrainExceptionReasons::AntiAliasingOn, false);
        }
        // From here a target is known to exist, so the depth check below can no longer throw and
        // the result is true at any depth.
        offscreen = true;
    }
    // The sum of red, green and blue without alpha: 8+8+8 reaches 24, while 5+6+5 is 16 and falls
    // short.
    if (colourBits >= 24)
        return offscreen;
    if (!offscreenTarget) {
        logging::error() << "Colorpicking needs 24bit color depth!";
        throw TerrainExceptionReasons::exception(TerrainExceptionReasons::ColourDepthTooLow, false);
    }
    return true;
}

bool TerrainEngineWidget::initColorPicking()
{
    // With picking off nothing is queried, so neither anti-aliasing nor a low colour depth can
    // stop the start-up here.
    if (!m_colorPickingEnabled)
        return false;
    bool antiAliasing = false;
    if (glHasExtension("GL_ARB_multisample")) {
        GLint sampleBuffers = 0, samples = 0;
        glGetIntegerv(GL_SAMPLE_BUFFERS, &sampleBuffers);
        glGetIntegerv(GL_SAMPLES, &samples);
        // Multisample buffers alone do not count: with 4 samples but GL_MULTISAMPLE disabled the
        // result is false.
        antiAliasing = (sampleBuffers > 0 || samples >= 2) && glIsEnabled(GL_MULTISAMPLE);
    }
    GLint red = 0, green = 0, blue = 0;
    glGetIntegerv(GL_RED_BITS, &red);
    glGetIntegerv(GL_GREEN_BITS, &green);
    glGetIntegerv(GL_BLUE_BITS, &blue);
    return colorPickingNeedsOffscreenTarget(antiAliasing, red + green + blue, offscreenTargetAvailable());
}

void TerrainEngineWidget::initFonts()
{
    // The system's font folders, then the program's own (FONT_DIR).
    const std::vector<std::string> folders = getFontDirectories();

    // The program's own font files become fonts of the toolkit as well.
    FileScannerQT scanner;
    std::vector<std::string> files;
    for (const std::string& folder : FolderRegistry::folders(FolderRegistry::Fonts))
        scanner.scan(folder, kFontPatterns, files, true);
    // A font the toolkit refuses gives a negative id; it costs a log line and the loop goes on.
    for (const std::string& file : files)
        if (QFontDatabase::addApplicationFont(QString::fromStdString(file)) < 0)
            logging::warning(logging::Verbose) << "Could not load font: " << file;

    // Only makeCurrent depends on a valid widget; the font engine is initialised either way.
    if (isValid())
        makeCurrent();
    FontEngine::initialize(unsigned(logicalDpiX()), unsigned(logicalDpiY()), folders, new FileScannerQT,
        new OpenGLSingleTextureFontAllocator, shadowOffsetKey.get(), INIFile::instance().getList(keys::alternativeFont),
        fontGlyphCountKey.get());
    // Has to follow initialize, as it works on the engine instance set up there.
    FontEngine::instance()->setMaxTextureSize(maxFontTextureKey.get());
}
