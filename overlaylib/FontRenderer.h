#pragma once
// The drawing role of the font engine: draws 2-D text lines, 3-D labels and
// single glyphs in the current font, optionally with an outline or shadow
// drawn as offset copies of the same quads.
//
// Colours are packed 0xAABBGGRR (red in the low byte). Effects: 0 none,
// 1 outline of eight copies, 2 outline of four diagonal copies, 3 drop
// shadow, 4 soft shadow.
//
// GUI/GL thread only.

#include <cstdint>
#include <string>

class AbstractText;
class FontAllocator;
class FontProvider;

class FontRenderer {
public:
    enum Effect { NoEffect = 0, Outline = 1, DiagonalOutline = 2, DropShadow = 3, SoftShadow = 4 };

    FontRenderer();
    FontRenderer(const FontRenderer&) = delete;
    FontRenderer& operator=(const FontRenderer&) = delete;

    // Makes the resource of the provider's current glyph set current.
    virtual void fontChanged(FontProvider* provider) = 0;
    // Takes ownership (a renderer keeps only allocators it can use).
    virtual void setAllocator(FontAllocator* allocator) = 0;
    virtual ~FontRenderer();
    virtual void initialize() = 0;
    virtual void setColor(std::uint32_t color) = 0;
    virtual void setColorRGBA(unsigned char r, unsigned char g, unsigned char b, unsigned char a) = 0;
    virtual std::uint32_t color() const = 0;
    virtual void setEffect(int effect) = 0;
    virtual int effect() const = 0;
    // The effect offset relative to the font size.
    virtual void setEffectOffset(float offset) = 0;
    virtual void setEffectColor(std::uint32_t color) = 0;
    virtual std::uint32_t effectColor() const = 0;
    // One glyph at (x, y) = top-left of its line, without effect.
    virtual void drawGlyph(int x, int y, unsigned code) = 0;
    // One line whose top is y (the baseline lies at y + ascender).
    virtual void drawText(int x, int y, const AbstractText& text) = 0;
    // A label at the scene point, centred on the offset point (pixels).
    virtual void drawText3D(double x, double y, double z, const std::string& text, int offsetX, int offsetY,
        float scale)
        = 0;
    virtual void begin() = 0;
    virtual void end() = 0;
};
