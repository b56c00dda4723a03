/*
 * Holds one paragraph's text and look and turns it into measured lines for the owning overlay.
 * Setters store a value and invalidate the owner, which later calls relayout with its width; the
 * resulting lines and lineWidths run in parallel, one width per line. Measuring goes through the
 * shared font engine, so the block's font is selected first.
 */
#include "overlaylib/TextBlock.h"

#include "overlaylib/OpenGLFontEngine.h"
#include "overlaylib/TextOverlay.h"

#include <algorithm>
#include <cstdlib>

TextBlock::TextBlock(TextOverlay* ownerOverlay, const AbstractText& blockText, const std::string& fontFamily,
    int pixelSize, int style, std::uint32_t color)
    : text(blockText)
    , textColor(color)
    , font(fontFamily, static_cast<unsigned>(std::max(0, pixelSize)), 1.0f, static_cast<unsigned>(style))
    , owner(ownerOverlay)
{
    font.changed.connect(this, &TextBlock::fontChanged);
}

TextBlock::~TextBlock() = default;

void TextBlock::invalidateOwner()
{
    // A block without an owner can still be changed and laid out.
    if (owner)
        owner->invalidate();
}

void TextBlock::fontChanged(FontDescriptor*)
{
    invalidateOwner();
}

void TextBlock::setText(const AbstractText& newText)
{
    text.assign(newText);
    invalidateOwner();
}

void TextBlock::setTextColor(std::uint32_t color)
{
    if (textColor == color)
        return;
    textColor = color;
    invalidateOwner();
}

void TextBlock::setOutlineColor(std::uint32_t color)
{
    if (outlineColor == color)
        return;
    outlineColor = color;
    invalidateOwner();
}

void TextBlock::setShadowColor(std::uint32_t color)
{
    if (shadowColor == color)
        return;
    shadowColor = color;
    invalidateOwner();
}

void TextBlock::setAlignment(int value)
{
    if (alignment == value)
        return;
    alignment = value;
    invalidateOwner();
}

void TextBlock::setEffect(int value)
{
    effect = value;
    // Switching the effect off shows at the owner's next redraw.
    if (value != NoEffect)
        invalidateOwner();
}

void TextBlock::selectFont() const
{
    FontEngine::instance()->selectFont(font.name, font.size, font.style);
}

void TextBlock::relayout(int maximumWidth)
{
    OpenGLFontEngine* engine = FontEngine::instance();
    selectFont();
    lineWidths.clear();
    if (wordWrap) {
        engine->wrapText(text, static_cast<unsigned>(std::max(0, maximumWidth)), lines, " \t", false);
    } else {
        // Without word wrap maximumWidth plays no part, and the line may be wider than the owner.
        lines.assign(1, text);
    }
    lineWidths.reserve(lines.size());
    for (const AbstractText& line : lines)
        lineWidths.push_back(engine->textWidth(line));
    // The owner clears its own flag only after all blocks are laid out, so this call does not
    // cause another layout.
    invalidateOwner();
}

int TextBlock::maxLineWidth() const
{
    int widest = 0;
    for (std::int32_t w : lineWidths)
        widest = std::max(widest, static_cast<int>(w));
    return widest;
}

int TextBlock::height() const
{
    selectFont();
    // Gives 0 before the first relayout, when lines is still empty; abs drops the sign of the
    // engine's height.
    return std::abs(FontEngine::instance()->maxGlyphHeight()) * static_cast<int>(lines.size());
}
