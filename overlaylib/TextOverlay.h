#pragma once
// An overlay that shows a vertical stack of text blocks, each word-wrapped
// to the overlay's width, drawn through the font engine. Carries the
// on-screen display, the tools' titles and infos and the captions of the
// performance display.
//
//   TextOverlay* info = new TextOverlay(OverlayManager::instance(), "Info");
//   info->setAnchor(Overlay::Right, 300, 0); // 300 pixels wide
//   info->setAnchor(Overlay::Bottom, 60, 0);
//   info->addTextBlock(StdStringText("Titel"), "Arial", 16, 4, 0xFFFFFFFF);
//
// Lines are laid out only after the overlay was invalidated, not at every
// frame. Nothing is clipped: a line wider or lower than the overlay is
// drawn beyond it.
//
// GUI/GL thread only.

#include "overlaylib/Overlay.h"

#include <cstdint>
#include <string>
#include <vector>

class AbstractText;
class TextBlock;

class TextOverlay : public Overlay {
public:
    TextOverlay(Overlay* parent, const char* name);
    ~TextOverlay() override;

    void draw(const Rect& rect) override;
    // Lays every block out to the overlay's width, when it was invalidated.
    virtual void relayoutBlocks();
    // Sets the renderer's effect (1 drop shadow, 2 outline) and colour and
    // draws one line whose top is y, relative to the current origin.
    virtual void drawString(int x, int y, const AbstractText& text, int effect, std::uint32_t textColor,
        std::uint32_t outlineColor, std::uint32_t shadowColor);

    // The new block is owned by the overlay. Style bits: 2 italic, 4 bold,
    // 16 underline; 1 for plain text.
    TextBlock* addTextBlock(const AbstractText& text, const std::string& fontFamily, int pixelSize, int style,
        std::uint32_t textColor);
    // The index must be below blockCount().
    TextBlock* textBlock(unsigned index) const { return blocks[index]; }
    unsigned blockCount() const { return static_cast<unsigned>(blocks.size()); }
    void clearTextBlocks();

    // Extra pixels below each block.
    std::int32_t blockSpacing = 1;

protected:
    std::vector<TextBlock*> blocks;
};
