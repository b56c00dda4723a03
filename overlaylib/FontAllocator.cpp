/*
 * Hands allocate on to allocateGL and returns its result as the base type.
 */
#include "overlaylib/FontAllocator.h"

#include "overlaylib/OpenGLFontResource.h"

FontAllocator::~FontAllocator() = default;

FontResource* OpenGLFontAllocator::allocate(FontProvider* provider)
{
    return allocateGL(provider);
}
