/*
 * Resolves the cell of each question, then forwards the question with the rewritten cell to the
 * box factory of the dataset found.
 */
#include "engine/dataset/LinkedAABBFactory.h"

#include "engine/dataset/LinkResolver.h"
#include "engine/dataset/TerrainDataset.h"

#include <algorithm>
#include <string>

LinkedAABBFactory::LinkedAABBFactory(LinkResolver* resolver)
    : m_resolver(resolver)
{
}

LinkedAABBFactory::~LinkedAABBFactory() = default;

// Null when no dataset serves the cell or the dataset has no box factory; callers treat both
// alike.
BBFactory* LinkedAABBFactory::target(std::uint32_t& x, std::uint32_t& y, std::uint32_t& level) const
{
    std::string name;
    TerrainDataset* dataset = m_resolver->resolve(x, y, level, name);
    return dataset ? dataset->boundingBoxFactory() : nullptr;
}

void LinkedAABBFactory::getBox(std::uint32_t x, std::uint32_t y, std::uint32_t level, std::uint32_t extraLevel,
    double rectangle[4], float& zMin, float& zMax) const
{
    if (BBFactory* f = target(x, y, level)) {
        f->getBox(x, y, level, extraLevel, rectangle, zMin, zMax);
        return;
    }
    std::fill(rectangle, rectangle + 4, 0.0);
    zMin = zMax = 0.0f;
}

void LinkedAABBFactory::getCorners(std::uint32_t x, std::uint32_t y, std::uint32_t level, std::uint32_t extraLevel,
    float corners[24], std::unique_ptr<Transform>* transform) const
{
    if (BBFactory* f = target(x, y, level)) {
        // Handed over at each call because destinations open lazily and may not have existed when
        // setTransformFactory ran. A null one leaves the destination's own setting alone.
        if (m_transformFactory)
            f->setTransformFactory(m_transformFactory);
        f->getCorners(x, y, level, extraLevel, corners, transform);
        return;
    }
    std::fill(corners, corners + 24, 0.0f);
    if (transform)
        transform->reset();
}
