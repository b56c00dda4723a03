#pragma once
// Collects the items of one tourism search answer: the feed handler adds
// every finished item, the manager drapes points and lines on the terrain
// (when it has a height query) and turns away those outside it; the search
// panel takes the kept items when the answer is complete.
//
// The manager does not own the items: the caller of addItem keeps the
// responsibility for an item that was turned away (false), and the objects
// built from the kept items refer to them after the manager is gone.
//
// No lock: filled on the search request thread, read after it finished.

#include <vector>

class HeightQuery;

namespace GeoDataImport {

class MapItem;

class ShapeModelManager {
public:
    ShapeModelManager();
    ~ShapeModelManager();
    ShapeModelManager(const ShapeModelManager&) = delete;
    ShapeModelManager& operator=(const ShapeModelManager&) = delete;

    // Without a query every point and line is kept at its own height.
    void setHeightQuery(HeightQuery* query) { m_heightQuery = query; }
    void setHeightScale(float scale) { m_heightScale = scale; }

    // False when the item lies outside the terrain (not kept); throws
    // std::runtime_error for an item of unknown type.
    bool addItem(MapItem* item);
    // Items of type 0, 1 or 2; other types throw std::runtime_error.
    int itemCount(int type) const;
    int totalItemCount() const;
    std::vector<MapItem*> items(int type) const;
    // Points, then lines, then multi-lines, each in the order of addition.
    std::vector<MapItem*> allItems() const;

private:
    const std::vector<MapItem*>& list(int type) const;

    std::vector<MapItem*> m_lists[3];
    HeightQuery* m_heightQuery = nullptr;
    float m_heightScale;
};

} // namespace GeoDataImport
