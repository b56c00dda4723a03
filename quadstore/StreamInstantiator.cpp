#include "quadstore/StreamInstantiator.h"

StreamInstantiator::~StreamInstantiator() = default;

bool StreamInstantiator::instantiatePartial(
    std::uint32_t, std::uint32_t, std::uint32_t, const std::uint8_t*, std::uint32_t, float)
{
    return true;
}

const std::uint8_t* StreamInstantiator::serialise(std::uint32_t& size)
{
    size = 0;
    return nullptr;
}

std::uint32_t StreamInstantiator::instanceSize() const
{
    return 0;
}

void StreamInstantiator::instantiate(
    std::uint32_t x, std::uint32_t y, std::uint32_t level, const std::uint8_t* data, std::uint32_t size, float fraction)
{
    if (instance) {
        releaseInstance();
        instance = nullptr;
    }
    if (fraction < 1.0f)
        instantiatePartial(x, y, level, data, size, fraction);
    else
        instantiateFull(x, y, level, data, size);
}
