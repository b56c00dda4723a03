/*
 * Reads the value of one numbered item from a setting, with the three getIndexed() overloads
 * sharing one template and the image loaders taking the file name from the localized lookup
 * instead.
 */
#include "terrain/ui/IndexedSettings.h"

#include "config/INIFile.h"
#include "foundation/ImageLoader.h"

#include <QTransform>

namespace {

// For index 2 the key with suffix _2 is looked up first and, if absent, the default is returned
// without a look at the plain key; only index 0 falls back to that.
template <typename T>
T indexedValue(const INIFile& store, const ini_parameters::IniParameter<T>& parameter, int index)
{
    const auto element = parameter.withSuffix("_" + std::to_string(index));
    if (ini_parameters::has(store, element))
        return element.get(store);
    if (index == 0)
        return parameter.get(store);
    return parameter.defaultValue();
}

} // namespace

int getIndexed(const INIFile& store, const ini_parameters::IniParameter<int>& parameter, int index)
{
    return indexedValue(store, parameter, index);
}

bool getIndexed(const INIFile& store, const ini_parameters::IniParameter<bool>& parameter, int index)
{
    return indexedValue(store, parameter, index);
}

std::string getIndexed(const INIFile& store, const ini_parameters::IniParameter<std::string>& parameter, int index)
{
    return indexedValue(store, parameter, index);
}

QImage loadIndexedImage(const ini_parameters::IniParameter<std::string>& parameter, int index)
{
    const std::string name = ini_parameters::getIndexedLocalized(INIFile::instance(), parameter, index);
    return name.empty() ? QImage() : ImageLoader::loadImage(name);
}

QImage loadIndexedRotatedImage(const ini_parameters::IniParameter<std::string>& parameter, int index, int angle)
{
    const QImage image = loadIndexedImage(parameter, index);
    // A null image, as from an empty name, is passed on without being transformed.
    if (angle == 0 || image.isNull())
        return image;
    return image.transformed(QTransform().rotate(angle));
}
