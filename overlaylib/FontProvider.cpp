/*
 * Gives the abstract glyph source its defaulted constructor and destructor.
 */
#include "overlaylib/FontProvider.h"

FontProvider::FontProvider() = default;
FontProvider::~FontProvider() = default;
