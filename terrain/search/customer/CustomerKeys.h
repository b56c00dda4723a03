#pragma once
// The settings of the customer point-of-interest service (section
// "CUSTOMER"). The service key has no built-in value: a deployment sets it,
// and without it the service is not asked. It is never written to a log.

#include "config/IniParameter.h"

#include <cstdint>
#include <string>

namespace customerpoi {

extern const ini_parameters::IniParameter<std::string> infoUrlKey;
extern const ini_parameters::IniParameter<std::string> detailInfoUrlKey;
extern const ini_parameters::IniParameter<std::string> hoverImageUrlKey;
extern const ini_parameters::IniParameter<std::string> imageDirKey;
extern const ini_parameters::IniParameter<std::string> cacheDirKey;
extern const ini_parameters::IniParameter<std::string> persistentDirKey;
extern const ini_parameters::IniParameter<std::string> baseNodeKey;
extern const ini_parameters::IniParameter<std::string> searchPoiKey;
// A list (SUB_CATEGORY_ICON_0, _1, ...), each entry a record line
// "Id:<sub-category>;Icon:<image>".
extern const ini_parameters::IniParameter<std::string> subCategoryIconKey;
extern const ini_parameters::IniParameter<std::string> worldIdKey;
extern const ini_parameters::IniParameter<std::string> serverKeyKey;
extern const ini_parameters::IniParameter<float> fontSizeKey;
// The key word of the cipher that the cached records pass through.
extern const ini_parameters::IniParameter<unsigned> cacheCipherKey;
// The largest service answer taken, in bytes; a larger one fails.
extern const ini_parameters::IniParameter<unsigned> maxAnswerBytesKey;

} // namespace customerpoi
