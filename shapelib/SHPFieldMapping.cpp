/*
 * Holds the process-wide tables behind the vector layer's field names and display texts, and the
 * pointer to the terrain information. A field name is put together at each call from the current
 * language code and the table, so a changed code or suffix shows at the next lookup. The installed
 * content mapping is owned here, whereas the terrain information is only pointed to.
 */
#include "shapelib/SHPFieldMapping.h"

namespace shp {

namespace {
std::unique_ptr<SHPFieldContentMapping> g_contentMapping;
SHPTerrainInfo* g_terrainInfo = nullptr;
} // namespace

SHPFieldMapping& SHPFieldMapping::instance()
{
    static SHPFieldMapping* mapping = new SHPFieldMapping(); // lives as long as the process
    return *mapping;
}

SHPFieldMapping::SHPFieldMapping() { reset(); }

void SHPFieldMapping::reset()
{
    m_language = "DE";
    m_table = {
        { "HTML_IMG", "HTML" },
        { "NAME", "" },
        { "GROUP", "GR" },
        { "LINK", "" },
        { "HTML_IMG_A", "HTML_A" },
        { "ICON_LABEL", "ICON_L" },
        { "HOVER_IMG", "HV_IMG" },
        { "TIP_TXT", "" },
    };
}

void SHPFieldMapping::setMapping(const std::string& logicalName, const std::string& suffix)
{
    m_table[logicalName] = suffix;
}

std::string SHPFieldMapping::fieldName(const std::string& logicalName) const
{
    if (m_language.empty())
        return logicalName;
    const auto it = m_table.find(logicalName);
    if (it == m_table.end())
        return logicalName;
    // With the code DE, NAME has an empty suffix and gives DE_NAME, while GROUP gives DE_GR.
    return m_language + "_" + (it->second.empty() ? logicalName : it->second);
}

SHPFieldContentMapping* SHPFieldContentMapping::instance() { return g_contentMapping.get(); }

void SHPFieldContentMapping::setInstance(std::unique_ptr<SHPFieldContentMapping> mapping)
{
    // The mapping installed before is destroyed here, so pointers taken earlier from instance()
    // are no longer valid.
    g_contentMapping = std::move(mapping);
}

std::wstring SHPFieldContentMapping::mapped(const std::wstring& text)
{
    return g_contentMapping ? g_contentMapping->map(text) : text;
}

bool SHPFieldContentMapping::load(const std::string&) { return false; }

std::wstring SHPFieldContentMapping::map(const std::wstring& text) const
{
    const auto it = m_table.find(text);
    return it == m_table.end() ? text : it->second;
}

SHPTerrainInfo* SHPTerrainInfo::instance() { return g_terrainInfo; }
void SHPTerrainInfo::setInstance(SHPTerrainInfo* info) { g_terrainInfo = info; }

} // namespace shp
