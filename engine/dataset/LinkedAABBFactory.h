#pragma once
// The bounding-box factory of a linked dataset: each cell's box and corners
// come from the bounding-box factory of the dataset the cell resolves to,
// for the cell inside that dataset. A cell that resolves to no dataset gets
// zero outputs and no transform.
//
// Threads: render thread only (it resolves through the linked dataset's
// resolver).

#include "engine/dataset/BBFactory.h"

class LinkResolver;

class LinkedAABBFactory : public BBFactory {
public:
    explicit LinkedAABBFactory(LinkResolver* resolver);
    ~LinkedAABBFactory() override;

    void getBox(std::uint32_t x, std::uint32_t y, std::uint32_t level, std::uint32_t extraLevel, double rectangle[4],
        float& zMin, float& zMax) const override;
    // Handed on to the destination's factory before each getCorners.
    void setTransformFactory(TileTransformFactory* factory) override { m_transformFactory = factory; }
    void getCorners(std::uint32_t x, std::uint32_t y, std::uint32_t level, std::uint32_t extraLevel, float corners[24],
        std::unique_ptr<Transform>* transform) const override;

private:
    BBFactory* target(std::uint32_t& x, std::uint32_t& y, std::uint32_t& level) const;

    TileTransformFactory* m_transformFactory = nullptr;
    LinkResolver* m_resolver;
};
