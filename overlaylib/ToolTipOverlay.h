#pragma once
// A text overlay of one block that sizes itself to its text, sits above
// the point it is moved to and keeps inside its parent. Tooltips live
// directly under the overlay manager, so points are window pixels (origin
// top left):
//
//   ToolTipOverlay* tip = new ToolTipOverlay(OverlayManager::instance(), "ToolTip");
//   tip->showText(StdStringText("Großglockner 3798 m"), mouseX, mouseY);
//   ...
//   tip->hide();
//
// The block starts white, "Arial" 12 pixels, left-aligned with a drop
// shadow; callers restyle it through block().
//
// GUI/GL thread only.

#include "overlaylib/TextOverlay.h"

class ToolTipOverlay : public TextOverlay {
public:
    ToolTipOverlay(Overlay* parent, const char* name);
    ~ToolTipOverlay() override;

    // setText, then moveTo(x, y).
    virtual void showText(const AbstractText& text, int x, int y);
    // Puts the bottom-left corner at (x, y) in the parent's coordinates,
    // pushed back inside the parent, and shows the tooltip.
    virtual void moveTo(int x, int y);
    virtual void show();
    virtual void hide();

    // Lays the text out without wrapping and takes its size.
    void setText(const AbstractText& text);
    TextBlock* block() const { return m_block; }

private:
    void keepInsideParent();

    TextBlock* m_block;
};
