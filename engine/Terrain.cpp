#include "engine/Terrain.h"

Terrain::Terrain() = default;
Terrain::~Terrain() = default;

void Terrain::onUpdate(const Camera&, const RenderOptions&)
{
}

void Terrain::onRender(const Camera&, int)
{
}

unsigned Terrain::getTriangleCount() const
{
    return 0;
}

bool Terrain::needsRedraw() const
{
    return false;
}

void Terrain::renderSubWindow(const Camera&)
{
}

bool Terrain::getBBoxMinMaxHeight(const Vector3f&, float&, float&)
{
    return true;
}
