/*
 * Shows one text block as a tooltip whose anchors hold both its position and its size. Setting the
 * text writes the measured width and height into the right and bottom anchors, moving writes the
 * left and top ones, and both then fit the rectangle into the parent. The rectangle is recomputed
 * only on demand, so code that reads it refreshes it first when dirty.
 */
#include "overlaylib/ToolTipOverlay.h"

#include "foundation/AbstractText.h"
#include "overlaylib/TextBlock.h"

#include <algorithm>

ToolTipOverlay::ToolTipOverlay(Overlay* parent, const char* name)
    : TextOverlay(parent, name)
{
    m_block = addTextBlock(StdStringText(""), "Arial", 12, 1, 0xFFFFFFFFu);
    m_block->setAlignment(TextBlock::AlignLeft);
    m_block->setEffect(TextBlock::Shadow);
    // Right and bottom hold the tooltip's width and height.
    setAnchor(Left, 0, ANCHOR_PARENT);
    setAnchor(Top, 0, ANCHOR_PARENT);
    setAnchor(Right, 0, ANCHOR_OPPOSITE);
    setAnchor(Bottom, 0, ANCHOR_OPPOSITE);
}

ToolTipOverlay::~ToolTipOverlay() = default;

void ToolTipOverlay::setText(const AbstractText& text)
{
    m_block->setText(text);
    m_block->relayout(0x7FFFFFFF);
    anchors[Right].value = m_block->maxLineWidth();
    anchors[Bottom].value = m_block->height();
    dirty = true;
    keepInsideParent();
}

void ToolTipOverlay::showText(const AbstractText& text, int x, int y)
{
    setText(text);
    moveTo(x, y);
}

void ToolTipOverlay::moveTo(int x, int y)
{
    // The height used below must be that of the current text. With y = 300 and a height of 20 the
    // top becomes 280.
    if (dirty)
        updateGeometry();
    anchors[Left].value = x;
    anchors[Top].value = y - (rect.bottom - rect.top);
    markDirty();
    keepInsideParent();
    show();
}

void ToolTipOverlay::show()
{
    if (visible)
        return;
    visible = true;
    invalidate();
}

void ToolTipOverlay::hide()
{
    if (!visible)
        return;
    visible = false;
    invalidate();
}

void ToolTipOverlay::keepInsideParent()
{
    if (!parent)
        return;
    if (dirty)
        updateGeometry();
    if (parent->isDirty())
        parent->updateGeometry();
    const Rect& outer = parent->geometry();
    int left = std::max(rect.left, outer.left);
    // A tooltip from 750 to 850 in a parent ending at 800 overhangs by 50, so left becomes 700.
    if (rect.right > outer.right)
        left -= rect.right - outer.right;
    int top = std::max(rect.top, outer.top);
    if (rect.bottom > outer.bottom)
        top -= rect.bottom - outer.bottom;
    anchors[Left].value = left;
    anchors[Top].value = top;
    markDirty();
}
