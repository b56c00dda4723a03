/*
 * Builds font descriptors and orders them for use as map keys.
 */
#include "overlaylib/FontDescriptor.h"

#include <utility>

FontDescriptor::FontDescriptor(std::string name_, unsigned size_, float scale_, unsigned style_)
    : name(std::move(name_))
    , size(size_)
    , style(style_)
    , scale(scale_)
{
}

bool FontDescriptor::operator<(const FontDescriptor& other) const
{
    // Case counts: "Sans" and "sans" are different keys, with "Sans" first.
    const int byName = name.compare(other.name);
    if (byName != 0)
        return byName < 0;
    if (size != other.size)
        return size < other.size;
    return style < other.style;
}
