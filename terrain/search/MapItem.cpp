/*
 * Names the item types and builds tour lines from point items and latitude-first coordinate pairs.
 */
#include "terrain/search/MapItem.h"

namespace GeoDataImport {

const char* itemTypeName(std::int32_t type)
{
    switch (type) {
    case Point:
        return "Point";
    case Line:
        return "Line";
    case MultiLine:
        return "MultiLine";
    default:
        return "Unknown";
    }
}

MapItem::~MapItem() = default;

LineString::LineString(const PointOfInterest& point)
    : PointOfInterest(point)
{
}

void LineString::addVertex(float first, float second)
{
    // addVertex(47.5, 11.25) stores longitude 11.25 and latitude 47.5.
    vertices.push_back(Vertex { second, first, 0.0f });
}

std::vector<LineString::Vertex*> LineString::vertexPointers()
{
    // The pointers lead into vertices; appending a vertex may reallocate it and leave them
    // dangling.
    std::vector<Vertex*> out;
    out.reserve(vertices.size());
    for (Vertex& v : vertices)
        out.push_back(&v);
    return out;
}

} // namespace GeoDataImport
