/*
 * Sends each per-cell question through target, which lets the resolver swap the cell for the one
 * inside the serving dataset, and then asks that dataset's factory. Questions without a cell go to
 * the default dataset's factory instead. The zero values returned for an unserved cell look like
 * ordinary answers, so contains is the way to tell the two apart.
 */
#include "engine/dataset/LinkedGeoRefFactory.h"

#include "engine/dataset/LinkResolver.h"
#include "engine/dataset/TerrainDataset.h"

#include <string>

// Dereferences the default dataset's factory at once, so that dataset must be open before this
// object is made.
LinkedGeoRefFactory::LinkedGeoRefFactory(LinkResolver* resolver)
    : GeoRefFactory(*resolver->defaultDataset()->geoRefFactory())
    , m_resolver(resolver)
{
}

LinkedGeoRefFactory::~LinkedGeoRefFactory() = default;

// Though const, this can open a destination dataset on first use and changes the resolver's kept
// answer. The arguments are overwritten, so callers must use them only with the returned factory.
const GeoRefFactory* LinkedGeoRefFactory::target(std::uint32_t& x, std::uint32_t& y, std::uint32_t& level) const
{
    std::string name;
    TerrainDataset* dataset = m_resolver->resolve(x, y, level, name);
    return dataset ? dataset->geoRefFactory() : nullptr;
}

// The resolver accepts a default cell that lies only partly in the domain. Asking the factory
// again applies the caller's own choice of partial, and tests a linked cell against the
// destination's domain.
bool LinkedGeoRefFactory::contains(std::uint32_t x, std::uint32_t y, std::uint32_t level, bool partial) const
{
    const GeoRefFactory* f = target(x, y, level);
    return f && f->contains(x, y, level, partial);
}

Vector2f LinkedGeoRefFactory::cellCoverage(std::uint32_t x, std::uint32_t y, std::uint32_t level) const
{
    const GeoRefFactory* f = target(x, y, level);
    return f ? f->cellCoverage(x, y, level) : Vector2f(0.0f, 0.0f);
}

Vector2f LinkedGeoRefFactory::cellPixelExtent(std::uint32_t x, std::uint32_t y, std::uint32_t level) const
{
    const GeoRefFactory* f = target(x, y, level);
    return f ? f->cellPixelExtent(x, y, level) : Vector2f(0.0f, 0.0f);
}

Vector2f LinkedGeoRefFactory::cellWorldExtent(std::uint32_t x, std::uint32_t y, std::uint32_t level) const
{
    const GeoRefFactory* f = target(x, y, level);
    return f ? f->cellWorldExtent(x, y, level) : Vector2f(0.0f, 0.0f);
}

Vector3f LinkedGeoRefFactory::cellSampleSpacing(std::uint32_t x, std::uint32_t y, std::uint32_t level) const
{
    const GeoRefFactory* f = target(x, y, level);
    return f ? f->cellSampleSpacing(x, y, level) : Vector3f(0.0f, 0.0f, 0.0f);
}

Vector3f LinkedGeoRefFactory::sampleSpacing(std::uint32_t x, std::uint32_t y, std::uint32_t level) const
{
    const GeoRefFactory* f = target(x, y, level);
    return f ? f->sampleSpacing(x, y, level) : Vector3f(0.0f, 0.0f, 0.0f);
}

Vector3f LinkedGeoRefFactory::worldSampleSpacing(std::uint32_t x, std::uint32_t y, std::uint32_t level) const
{
    const GeoRefFactory* f = target(x, y, level);
    return f ? f->worldSampleSpacing(x, y, level) : Vector3f(0.0f, 0.0f, 0.0f);
}

// The position fx, fy within the cell is passed on unchanged; only the cell is translated. The
// result is in the coordinates of the dataset that serves the cell.
Vector2d LinkedGeoRefFactory::cellToProjected(
    std::uint32_t x, std::uint32_t y, std::uint32_t level, float fx, float fy) const
{
    const GeoRefFactory* f = target(x, y, level);
    return f ? f->cellToProjected(x, y, level, fx, fy) : Vector2d(0.0, 0.0);
}

// Asked anew at each call instead of being read from the copied base, so it follows the default
// factory.
int LinkedGeoRefFactory::firstDataLevel() const
{
    return m_resolver->defaultDataset()->geoRefFactory()->firstDataLevel();
}

float LinkedGeoRefFactory::resolution() const
{
    return m_resolver->defaultDataset()->geoRefFactory()->resolution();
}

bool LinkedGeoRefFactory::hasGeoreference(std::uint32_t x, std::uint32_t y, std::uint32_t level) const
{
    const GeoRefFactory* f = target(x, y, level);
    return f && f->hasGeoreference(x, y, level);
}

// An unserved cell yields a default-constructed coordinate; hasGeoreference answers false for it.
GeodCoordd LinkedGeoRefFactory::cellToGeodetic(
    std::uint32_t x, std::uint32_t y, std::uint32_t level, float fx, float fy) const
{
    const GeoRefFactory* f = target(x, y, level);
    return f ? f->cellToGeodetic(x, y, level, fx, fy) : GeodCoordd();
}
