/*
 * Stacks text blocks downward and draws their lines through the shared font engine. A draw first
 * lays the blocks out if the overlay was invalidated, then moves the origin to the rectangle's
 * corner, selects each block's font and hands its lines to drawString, and at the end restores
 * attributes and origin. The overlay owns its blocks and deletes them in clearTextBlocks, which
 * the destructor calls too.
 */
#include "overlaylib/TextOverlay.h"

#include "foundation/AbstractText.h"
#include "overlaylib/OpenGLFontEngine.h"
#include "overlaylib/TextBlock.h"

#include <GL/glew.h>

#include <cstdlib>

TextOverlay::TextOverlay(Overlay* parent, const char* name)
    : Overlay(parent, name)
{
}

TextOverlay::~TextOverlay()
{
    clearTextBlocks();
}

TextBlock* TextOverlay::addTextBlock(
    const AbstractText& text, const std::string& fontFamily, int pixelSize, int style, std::uint32_t textColor)
{
    blocks.push_back(new TextBlock(this, text, fontFamily, pixelSize, style, textColor));
    invalidate();
    return blocks.back();
}

void TextOverlay::clearTextBlocks()
{
    // The member list is emptied before the deletions, so it never holds a pointer to a deleted
    // block.
    std::vector<TextBlock*> old;
    old.swap(blocks);
    for (TextBlock* block : old)
        delete block;
}

void TextOverlay::relayoutBlocks()
{
    if (!invalidated)
        return;
    // The wrap width comes from rect, so a pending geometry change has to be applied first.
    if (dirty)
        updateGeometry();
    for (TextBlock* block : blocks)
        block->relayout(rect.right - rect.left);
    // Cleared last, because each relayout invalidates this overlay again; clearing earlier would
    // repeat the layout at every draw.
    invalidated = false;
}

void TextOverlay::draw(const Rect& r)
{
    relayoutBlocks();
    if (blocks.empty())
        return;
    OpenGLFontEngine* engine = FontEngine::instance();
    glMatrixMode(GL_MODELVIEW);
    glTranslatef(static_cast<float>(r.left), static_cast<float>(r.top), 0.0f);
    // The renderer leaves face culling and the alpha test on when it ends;
    // the 2-D pass draws with y downward, where that would cull the quads
    // of overlays drawn after this one.
    glPushAttrib(GL_ENABLE_BIT | GL_COLOR_BUFFER_BIT | GL_TEXTURE_BIT | GL_DEPTH_BUFFER_BIT);
    engine->begin();
    const int width = r.right - r.left;
    int y = 0;
    for (TextBlock* block : blocks) {
        block->selectFont();
        const int lineHeight = std::abs(engine->maxGlyphHeight());
        for (std::size_t i = 0; i < block->lines.size(); ++i) {
            int x = 0;
            switch (block->alignment) {
            case TextBlock::AlignLeft:
                x = 0;
                break;
            case TextBlock::AlignRight:
                x = width - block->lineWidths[i];
                break;
            case TextBlock::Centred:
                // With width 200 and a line of 120, x is 40 here and 80 for AlignRight; a line
                // wider than the overlay gets a negative x.
                x = (width - block->lineWidths[i]) / 2;
                break;
            default:
                // Goes on with the next line, so this one is not drawn and takes no height.
                continue;
            }
            drawString(x, y, block->lines[i], block->effect, block->textColor, block->outlineColor,
                block->shadowColor);
            y += lineHeight;
        }
        y += blockSpacing;
    }
    engine->end();
    glPopAttrib();
    glMatrixMode(GL_MODELVIEW);
    glTranslatef(static_cast<float>(-r.left), static_cast<float>(-r.top), 0.0f);
}

void TextOverlay::drawString(int x, int y, const AbstractText& text, int effect, std::uint32_t textColor,
    std::uint32_t outlineColor, std::uint32_t shadowColor)
{
    OpenGLFontEngine* engine = FontEngine::instance();
    if (effect == 1) {
        engine->setEffectColor(shadowColor);
        engine->setEffect(FontRenderer::DropShadow);
    } else if (effect == 2) {
        engine->setEffectColor(outlineColor);
        engine->setEffect(FontRenderer::DiagonalOutline);
    }
    engine->setColor(textColor);
    engine->drawText(x, y, text);
}
