#pragma once
// The demo's lift-state images: the 3-D icons of its lifts and slope, the
// overlays blended over them for an open or closed facility (the icons'
// size, transparent but for a badge in the lower right corner) and the
// layer tree's pixmaps of an open and a closed facility.

#include <QImage>

namespace decorimages {

const char* liftIconFileName(); // "lift_icon.png", 64 x 64
const char* slopeIconFileName(); // "slope_icon.png", 64 x 64
const char* stateOverlayFileName(bool open); // "state_open_overlay.png", "state_closed_overlay.png"
const char* stateItemFileName(bool open); // "state_open.png", "state_closed.png", 16 x 16

QImage makeLiftIcon(int size);
QImage makeSlopeIcon(int size);
QImage makeStateOverlay(int size, bool open);
QImage makeStateItem(int size, bool open);

} // namespace decorimages
