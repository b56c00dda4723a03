/*
 * Gives the abstract text renderer its defaulted constructor and destructor.
 */
#include "overlaylib/FontRenderer.h"

FontRenderer::FontRenderer() = default;
FontRenderer::~FontRenderer() = default;
