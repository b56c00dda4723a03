#include "terrain/search/ShapeModelManager.h"

#include "config/INIFile.h"
#include "engine/heights/HeightQuery.h"
#include "terrain/search/MapItem.h"

#include <iostream>
#include <stdexcept>

namespace GeoDataImport {

ShapeModelManager::ShapeModelManager()
    : m_heightScale(INIFile::instance().getFloatOr("HEIGHT_SCALEFACTOR", 10.0f))
{
    std::cout << "- Initialize shape model manager" << std::endl;
}

ShapeModelManager::~ShapeModelManager() = default;

bool ShapeModelManager::addItem(MapItem* item)
{
    if (!item)
        return false;
    auto covered = [this](float latitude, float longitude) {
        return !m_heightQuery || m_heightQuery->covers(GeodCoordf(latitude, longitude));
    };
    switch (item->type) {
    case Point: {
        auto* point = static_cast<PointOfInterest*>(item);
        if (!covered(point->latitude, point->longitude))
            return false;
        if (m_heightQuery)
            point->height = m_heightQuery->getHeight(point->latitude, point->longitude);
        m_lists[Point].push_back(item);
        return true;
    }
    case Line: {
        auto* line = static_cast<LineString*>(item);
        for (LineString::Vertex& v : line->vertices) {
            if (!covered(v.latitude, v.longitude))
                return false;
            if (m_heightQuery)
                v.height = m_heightQuery->getHeight(v.latitude, v.longitude) * m_heightScale;
        }
        if (m_heightQuery && covered(line->latitude, line->longitude))
            line->height = m_heightQuery->getHeight(line->latitude, line->longitude);
        m_lists[Line].push_back(item);
        return true;
    }
    case MultiLine:
        m_lists[MultiLine].push_back(item);
        return true;
    default:
        throw std::runtime_error(std::string("Invalid item type for adding to model: ") + itemTypeName(item->type));
    }
}

const std::vector<MapItem*>& ShapeModelManager::list(int type) const
{
    if (type < Point || type > MultiLine)
        throw std::runtime_error(std::string("Invalid item type requested: ") + itemTypeName(type));
    return m_lists[type];
}

int ShapeModelManager::itemCount(int type) const
{
    return int(list(type).size());
}

int ShapeModelManager::totalItemCount() const
{
    return int(m_lists[0].size() + m_lists[1].size() + m_lists[2].size());
}

std::vector<MapItem*> ShapeModelManager::items(int type) const
{
    return list(type);
}

std::vector<MapItem*> ShapeModelManager::allItems() const
{
    std::vector<MapItem*> all;
    for (const auto& l : m_lists)
        all.insert(all.end(), l.begin(), l.end());
    return all;
}

} // namespace GeoDataImport
