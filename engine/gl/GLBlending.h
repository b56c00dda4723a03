#pragma once
// The blend state of textured parts that may be transparent.
// GUI/GL thread only: it sets state of the current context.

// Transparent: blending of pre-multiplied alpha and the alpha test that
// drops fragments under 0.5; opaque: neither.
void setTransparentDrawing(bool transparent);
