/*
 * Defines the setting objects that the customer service code reads with get(), each tying a
 * "CUSTOMER/..." name to its fallback where it has one. They are const at namespace scope, so the
 * header's extern declarations are what make them visible to other files. They are built during
 * static initialisation, so static initialisers elsewhere must not read them.
 */
#include "terrain/search/customer/CustomerKeys.h"

namespace customerpoi {

using ini_parameters::IniParameter;

const IniParameter<std::string> infoUrlKey("CUSTOMER/INFO_URL", "http://127.0.0.1:8000/cgi-bin/customers.php");
const IniParameter<std::string> detailInfoUrlKey("CUSTOMER/DETAILINFO_URL", "http://127.0.0.1:8000/cgi-bin/info.php");
const IniParameter<std::string> hoverImageUrlKey(
    "CUSTOMER/HOVERIMAGE_URL", "http://127.0.0.1:8000/cgi-bin/hoverimage.php");
const IniParameter<std::string> imageDirKey("CUSTOMER/IMAGE_DIR", "images");
const IniParameter<std::string> cacheDirKey("CUSTOMER/CACHE_DIR", "cache");
const IniParameter<std::string> persistentDirKey("CUSTOMER/PERSISTENT_DIR", "persistent");
const IniParameter<std::string> baseNodeKey("CUSTOMER/BASE_NODE", "Customer-POIs");
const IniParameter<std::string> searchPoiKey("CUSTOMER/SEARCH_POI");
const IniParameter<std::string> subCategoryIconKey("CUSTOMER/SUB_CATEGORY_ICON");
const IniParameter<std::string> worldIdKey("CUSTOMER/WORLD_ID", "default_world_s");
const IniParameter<std::string> serverKeyKey("CUSTOMER/SERVER_KEY", "");
const IniParameter<float> fontSizeKey("CUSTOMER/FONT_SIZE", 50.0f);
const IniParameter<unsigned> cacheCipherKey("CUSTOMER/CACHE_CIPHER_KEY", 0x5C3A71E9u);
// 16u << 20 is 16 * 1,048,576 = 16,777,216 bytes.
const IniParameter<unsigned> maxAnswerBytesKey("CUSTOMER/MAX_ANSWER_BYTES", 16u << 20);

} // namespace customerpoi
