#pragma once
// One paragraph of a text overlay: its text, font, colours, alignment and
// effect, and the lines it was last laid out into. The owner overlay lays
// its blocks out to its width when it was invalidated, and draws them from
// top to bottom.
//
//   TextBlock* b = overlay->addTextBlock(StdStringText("Höhe 2345 m"), "Arial", 14, 1, 0xFFFFFFFF);
//   b->setAlignment(TextBlock::Centred);
//   b->setEffect(TextBlock::Outline);
//
// Colours are 0xAABBGGRR (red in the low byte). Changing the font in place
// and emitting font.changed makes the owner lay out and draw again.
//
// GUI/GL thread only.

#include "foundation/AbstractText.h"
#include "overlaylib/FontDescriptor.h"

#include <cstdint>
#include <string>
#include <vector>

class TextOverlay;

class TextBlock {
public:
    enum Effect { NoEffect = 0, Shadow = 1, Outline = 2 };
    enum Alignment { AlignLeft = 0, AlignRight = 1, Centred = 2 };

    TextBlock(TextOverlay* owner, const AbstractText& text, const std::string& fontFamily, int pixelSize, int style,
        std::uint32_t textColor);
    TextBlock(const TextBlock&) = delete;
    TextBlock& operator=(const TextBlock&) = delete;
    virtual ~TextBlock();

    // Each setter stores the value and invalidates the owner (the colour
    // and alignment setters only on a change; setEffect only for an effect
    // other than none).
    void setText(const AbstractText& text);
    void setTextColor(std::uint32_t color);
    void setOutlineColor(std::uint32_t color);
    void setShadowColor(std::uint32_t color);
    void setAlignment(int alignment);
    void setEffect(int effect);

    // Breaks the text into lines no wider than maximumWidth (words are never
    // split) or, without word wrap, keeps it as one line; measures them and
    // invalidates the owner.
    void relayout(int maximumWidth);
    int maxLineWidth() const;
    // Line height of the font times the number of lines.
    int height() const;

    AbstractText text;
    std::uint32_t textColor;
    std::uint32_t shadowColor = 0xFF000000u;
    std::uint32_t outlineColor = 0xFF000000u;
    FontDescriptor font;
    TextOverlay* owner;
    std::vector<AbstractText> lines;
    std::vector<std::int32_t> lineWidths;
    bool wordWrap = true;
    std::int32_t effect = NoEffect;
    std::int32_t alignment = AlignLeft;

    // Selects the block's font in the font engine.
    void selectFont() const;

private:
    void fontChanged(FontDescriptor* descriptor);
    void invalidateOwner();
};
