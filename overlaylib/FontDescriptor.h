#pragma once
// A font as text overlays and labels ask for it: family name (or, where the
// glyph provider keys its glyph sets, the font file's path), pixel size,
// style bits and the enlargement of 3-D labels.
//
// Ordered by name, size and style for use as a map key; the scale takes no
// part. Copies carry the change signal's connections along.
//
// GUI thread only.

#include "foundation/Callback.h"

#include <string>

class FontDescriptor {
public:
    // Style bits; plain text passes 1, which has no effect of its own.
    enum StyleBits { Plain = 1, Italic = 2, Bold = 4, Underline = 16 };

    FontDescriptor() = default;
    FontDescriptor(std::string name, unsigned size, float scale, unsigned style);

    bool operator<(const FontDescriptor& other) const;

    std::string name;
    unsigned size = 0;
    unsigned style = 0;
    float scale = 1.0f;
    // Emitted with the descriptor by whoever changes its fields in place.
    Callback1<FontDescriptor*>::Signal changed;
};
