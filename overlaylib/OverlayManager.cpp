/*
 * Keeps one overlay root on each GL context's record, passes the first invalidation of a burst on
 * to the changed signal, and turns a window size into the root's four anchors.
 */
#include "overlaylib/OverlayManager.h"

#include "engine/gl/GLContextRecord.h"

// The root kept on a context's record.
struct OverlayRootOfContext : GLContextRecord::Attachment {
    OverlayManager root;
};

OverlayManager::OverlayManager()
    : Overlay(nullptr, nullptr)
{
}

OverlayManager::~OverlayManager() = default;

OverlayManager* OverlayManager::instance()
{
    return &GLContextRecord::current().attachment<OverlayRootOfContext>().root;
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
    // ANCHOR_OPPOSITE measures right and bottom from the left and top reference, so they are
    // coordinates, not insets.
    setAnchor(Right, right, ANCHOR_PARENT | ANCHOR_OPPOSITE);
    markDirty();
    setAnchor(Bottom, bottom, ANCHOR_PARENT | ANCHOR_OPPOSITE);
    markDirty();
    changed.emit(this, true);
}
