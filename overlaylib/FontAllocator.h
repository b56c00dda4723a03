#pragma once
// Builds the renderer's resource for the provider's current glyph set.

class FontProvider;
class FontResource;

class FontAllocator {
public:
    virtual ~FontAllocator();
    // A new resource owned by the caller, or null when it cannot be built.
    virtual FontResource* allocate(FontProvider* provider) = 0;
};

class OpenGLFontResource;

// Allocators whose resources are GL textures.
class OpenGLFontAllocator : public FontAllocator {
public:
    FontResource* allocate(FontProvider* provider) override;
    virtual OpenGLFontResource* allocateGL(FontProvider* provider) = 0;
};
