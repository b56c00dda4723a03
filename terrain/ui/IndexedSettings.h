#pragma once
// Element i of a setting that holds one value per item (a button, a
// toggle): KEY_i when the store has it, else, for item 0, the setting's own
// value (plain key or default), and for later items the default.
//
//   const IniParameter<int> target("FANCY_LAYOUT/LOCATION_FLASH_TARGET", -1);
//   int flyTo = getIndexed(INIFile::instance(), target, 2); // KEY_2, else -1
//
// Image elements follow the language rule as well (KEY_<lang>_i, KEY_i,
// then the localized plain key for item 0 and the default for the others)
// and are loaded through the image loader: a missing file is a null image.

#include "config/IniParameter.h"

#include <QImage>

#include <string>

class INIFile;

int getIndexed(const INIFile& store, const ini_parameters::IniParameter<int>& parameter, int index);
bool getIndexed(const INIFile& store, const ini_parameters::IniParameter<bool>& parameter, int index);
std::string getIndexed(const INIFile& store, const ini_parameters::IniParameter<std::string>& parameter, int index);

QImage loadIndexedImage(const ini_parameters::IniParameter<std::string>& parameter, int index);
// The same image turned by angle degrees (unchanged for 0).
QImage loadIndexedRotatedImage(const ini_parameters::IniParameter<std::string>& parameter, int index, int angle);
