/*
 * Looks the page path up anew at each call, so a change of language shows at the next one. A
 * negative index reads a single text setting, any other picks from a list, and an index past its
 * end yields an empty path.
 */
#include "shapelib/IniParameterHtmlPage.h"

#include "config/INIFile.h"
#include "foundation/Log.h"

namespace shp {

IniParameterHtmlPage::IniParameterHtmlPage(
    const ini_parameters::IniParameter<std::string>& setting, int index, std::string prefix)
    : m_setting(setting)
    , m_index(index)
    , m_prefix(std::move(prefix))
{
}

std::string IniParameterHtmlPage::pagePath() const
{
    const INIFile& store = INIFile::instance();
    const std::string key = ini_parameters::localizedKey(m_setting.key());
    if (m_index < 0) {
        // The prefix goes before the localized key and plays no part in the list case.
        const ini_parameters::IniParameter<std::string> setting(m_prefix + key, std::string());
        return ini_parameters::get(store, setting);
    }
    const ini_parameters::IniParameter<std::string> list(key, std::string());
    const std::vector<std::string> pages = ini_parameters::getParameterList(store, list, std::string(), 0);
    if (static_cast<std::size_t>(m_index) < pages.size())
        return pages[static_cast<std::size_t>(m_index)];
    logging::warning(logging::Verbose) << "Cannot access " << key << "[" << m_index
                                       << "]. No Html page will be displayed";
    return std::string();
}

} // namespace shp
