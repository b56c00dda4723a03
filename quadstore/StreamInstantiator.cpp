/*
 * Supplies the defaults for kinds without partial decoding or byte accounting, and routes a cell
 * to the partial or full decoder.
 */
#include "quadstore/StreamInstantiator.h"

StreamInstantiator::~StreamInstantiator() = default;

bool StreamInstantiator::instantiatePartial(
    std::uint32_t, std::uint32_t, std::uint32_t, const std::uint8_t*, std::uint32_t, float)
{
    // Success without an instance: unless a kind overrides this, a fraction of 0.5 leaves
    // `instance` null.
    return true;
}

std::uint32_t StreamInstantiator::byteSize() const
{
    return 0;
}

bool StreamInstantiator::instantiate(
    std::uint32_t x, std::uint32_t y, std::uint32_t level, const std::uint8_t* bytes, std::uint32_t size, float fraction)
{
    releaseIfHeld();
    if (fraction < 1.0f)
        return instantiatePartial(x, y, level, bytes, size, fraction);
    return instantiate(x, y, level, bytes, size);
}

void StreamInstantiator::releaseIfHeld()
{
    if (instance) {
        release();
        instance = nullptr;
    }
}
