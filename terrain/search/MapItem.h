#pragma once
// The items a tourism search answer brings: points of interest and tour
// lines read from a GeoRSS feed (PellnauRssHandler), collected by the shape
// model manager and shown as objects of the search layer (SHPGeoRssFile).
//
// Positions are WGS 84 degrees; an item keeps its own position as
// (longitude, latitude, height), and so does every vertex of a line.
//
// Items are plain data: no locking; one thread at a time.

#include <array>
#include <cstdint>
#include <string>
#include <vector>

namespace GeoDataImport {

enum ItemType : std::int32_t { Point = 0, Line = 1, MultiLine = 2, Unknown = 3 };

// "Point", "Line", "MultiLine", "Unknown".
const char* itemTypeName(std::int32_t type);

using ItemColor = std::array<float, 4>; // red, green, blue, alpha

class MapItem {
public:
    MapItem() = default;
    MapItem(const MapItem&) = default;
    MapItem& operator=(const MapItem&) = default;
    virtual ~MapItem();

    void setTitle(const std::string& text) { title = text; }
    void setDescription(const std::string& text) { description = text; }
    void setLink(const std::string& text) { link = text; }
    void setLocalId(const std::string& text) { localId = text; }
    void setCopyright(const std::string& text) { copyright = text; }
    void setSourceKey(const std::string& text) { sourceKey = text; }
    void setGroup(const std::vector<std::wstring>& pieces) { group = pieces; }

    std::string localId;
    std::string title;
    std::string description;
    std::string link;
    std::string enclosureUrl;
    std::string descriptionPage;
    std::string icon;
    std::string copyright;
    std::vector<std::wstring> group; // top level first
    std::string sourceKey; // URL of the feed that brought the item
    ItemColor selectedColor { 0, 0, 0, 0 };
    ItemColor color { 0, 0, 0, 0 };
    std::int32_t size = 0;
    std::int32_t type = Unknown;
};

struct MapPoint {
    float longitude = 0.0f;
    float latitude = 0.0f;
    float height = 0.0f;
};

class PointOfInterest : public MapItem, public MapPoint {
public:
    PointOfInterest() = default;
};

class LineString : public PointOfInterest {
public:
    struct Vertex {
        float longitude;
        float latitude;
        float height;
    };

    // A line item that carries all of the point item's fields and its own
    // position, with no vertices.
    explicit LineString(const PointOfInterest& point);

    // Appends (longitude = second, latitude = first, height 0): the order in
    // which GeoRSS writes a position.
    void addVertex(float first, float second);
    void addVertex(const Vertex& vertex) { vertices.push_back(vertex); }
    std::size_t vertexCount() const { return vertices.size(); }
    std::vector<Vertex*> vertexPointers();

    std::vector<Vertex> vertices;
};

// An item of several lines; no feed of ours brings one, the manager
// accepts it.
class MultiLineString : public PointOfInterest {
public:
    MultiLineString() = default;
    std::vector<std::vector<LineString::Vertex>> lines;
};

} // namespace GeoDataImport
