// Fuzz target: the search's side files, the group translation file and the
// icon mapping file. The first byte chooses the reader (even: translations,
// odd: icon mappings), the rest is the file. Whatever it holds, the reader
// returns a table or refuses the file as corrupt; every key is a normalised
// group path, every translation one too, every icon key name trimmed.

#include "fuzz/FuzzSupport.h"
#include "terrain/search/ShapeModelManager.h"

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <locale>
#include <sstream>
#include <string>

namespace {

const fuzzsupport::Check fuzzCheck("georss_side_files");

bool isTrimmed(const std::string& text)
{
    const std::locale locale;
    return text.empty() || (!std::isspace(text.front(), locale) && !std::isspace(text.back(), locale));
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    using GeoDataImport::ShapeModelManager;
    if (size == 0)
        return 0;
    const bool translations = (data[0] & 1) == 0;
    std::istringstream in(std::string(reinterpret_cast<const char*>(data) + 1, size - 1));
    std::ostringstream log;
    try {
        if (translations) {
            for (const auto& [key, value] : ShapeModelManager::readGroupTranslations(in, log, "fuzz")) {
                fuzzCheck(ShapeModelManager::normalizeGroupPath(key) == key, "a key that is not normalised");
                fuzzCheck(ShapeModelManager::normalizeGroupPath(value) == value, "a translation not normalised");
            }
        } else {
            for (const auto& [key, value] : ShapeModelManager::readIconMappings(in, log, "fuzz")) {
                fuzzCheck(ShapeModelManager::normalizeGroupPath(key) == key, "a key that is not normalised");
                fuzzCheck(isTrimmed(value), "an icon key name with blanks at its ends");
            }
        }
    } catch (const GeoDataImport::SideFileError& error) {
        fuzzCheck(error.path() == "fuzz", "a refusal without the file's path");
    }
    return 0;
}
