#include "overlaylib/OverlayManager.h"

OverlayManager::OverlayManager()
    : Overlay(nullptr, nullptr)
{
}

OverlayManager::~OverlayManager() = default;

OverlayManager* OverlayManager::instance()
{
    static OverlayManager manager;
    return &manager;
}

void OverlayManager::invalidate()
{
    if (invalidated)
        return;
    invalidated = true;
    if (parent)
        parent->invalidate();
    else
        changed.emit(this, false);
}

void OverlayManager::resize(int left, int top, int right, int bottom)
{
    setAnchor(Left, left, ANCHOR_PARENT);
    markDirty();
    setAnchor(Top, top, ANCHOR_PARENT);
    markDirty();
    setAnchor(Right, right, ANCHOR_PARENT | ANCHOR_OPPOSITE);
    markDirty();
    setAnchor(Bottom, bottom, ANCHOR_PARENT | ANCHOR_OPPOSITE);
    markDirty();
    changed.emit(this, true);
}
