#pragma once
// The process-wide font engine that draws all text of the overlays and the
// 3-D labels. It is one object in three roles, each a virtual base: the
// font mapper (family and style -> font file), the glyph provider (glyph
// bitmaps and metrics of the current font) and the font renderer (GL
// textures and drawing).
//
//   FontEngine::initialize(96, 96, getFontDirectories(), new FileScannerQT,
//       new OpenGLSingleTextureFontAllocator, 0.08f, alternatives, 255);
//   OpenGLFontEngine* fonts = FontEngine::instance();
//   fonts->selectFont("Liberation Sans", 14, 1);
//   fonts->drawText(10, 10, StdStringText("H\xf6he 2345 m"));
//
// GUI/GL thread only: initialize with the GL context current; the engine
// creates textures as soon as a font is selected.

#include "overlaylib/FontMapper.h"
#include "overlaylib/FontProvider.h"
#include "overlaylib/FontRenderer.h"

#include <string>
#include <vector>

class OpenGLFontEngine;

class FontEngine : public virtual FontMapper, public virtual FontProvider, public virtual FontRenderer {
public:
    ~FontEngine() override;

    // The process-wide engine, built on first use; logs an error on every
    // call before initialize has completed.
    static OpenGLFontEngine* instance();
    // Sets the process-wide engine up (see OpenGLFontEngine::setUp) and marks
    // it initialised. Takes ownership of the scanner and the allocator.
    static void initialize(unsigned resolutionX, unsigned resolutionY, const std::vector<std::string>& fontFolders,
        FontMapper::FileScanner* scanner, FontAllocator* allocator, float relativeShadowOffset,
        const std::vector<std::string>& alternativeFamilies, unsigned glyphCount);
    static bool isInitialized();

protected:
    FontEngine();
};
