#include "shapelib/SHPFieldMapping.h"

namespace shp {

namespace {
std::unique_ptr<SHPFieldContentMapping> g_contentMapping;
SHPTerrainInfo* g_terrainInfo = nullptr;
} // namespace

SHPFieldMapping& SHPFieldMapping::instance()
{
    static SHPFieldMapping mapping;
    return mapping;
}

void SHPFieldMapping::setMapping(const std::string& logicalName, const std::string& fieldName)
{
    m_table[logicalName] = fieldName;
}

std::string SHPFieldMapping::translate(const std::string& logicalName) const
{
    if (m_prefix.empty())
        return logicalName;
    const auto it = m_table.find(logicalName);
    if (it == m_table.end())
        return logicalName;
    return m_prefix + "_" + (it->second.empty() ? logicalName : it->second);
}

void SHPFieldMapping::clear()
{
    m_prefix.clear();
    m_table.clear();
}

SHPFieldContentMapping* SHPFieldContentMapping::instance() { return g_contentMapping.get(); }

void SHPFieldContentMapping::setInstance(std::unique_ptr<SHPFieldContentMapping> mapping)
{
    g_contentMapping = std::move(mapping);
}

std::wstring SHPFieldContentMapping::lookup(const std::wstring& text) const
{
    const auto it = m_table.find(text);
    return it == m_table.end() ? text : it->second;
}

SHPTerrainInfo* SHPTerrainInfo::instance() { return g_terrainInfo; }
void SHPTerrainInfo::setInstance(SHPTerrainInfo* info) { g_terrainInfo = info; }

} // namespace shp
