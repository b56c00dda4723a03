/*
 * Answers the terrain stage's calls with fixed results: updates and renders do nothing, no
 * triangles are counted, no redraw is wanted, and height queries succeed.
 */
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

Datum Terrain::getDatum() const
{
    return Datum(); // every field 0
}

void Terrain::renderSubWindow(const Camera&)
{
}

bool Terrain::getBBoxMinMaxHeight(const Vector3f&, float&, float&)
{
    return true;
}
