/*
 * Keeps one shared set of defaults and fills it from the settings keys. current() hands out the
 * single object, read() copies the keys into its fields through readInto(), and reset() puts the
 * built-in values back. A key that throws costs only its own field: the error is logged and the
 * next key is read.
 */
#include "terrain/userobjects/UserObjectDefaults.h"

#include "config/INIFile.h"
#include "foundation/Log.h"
#include "shapelib/ShapeKeys.h"
#include "terrain/userobjects/UserObjectKeys.h"

#include <stdexcept>

namespace ugo {

namespace {

template <typename T, typename V> void readInto(const ini_parameters::IniParameter<T>& key, V& value)
{
    try {
        // get() and the conversion finish before the assignment, so a throw there leaves the old
        // value. A double of 2.9 becomes 2 in an int field.
        value = V(key.get());
    } catch (const std::exception& error) {
        logging::error() << "user object defaults: " << error.what();
    }
}

} // namespace

UserObjectDefaults& UserObjectDefaults::current()
{
    static UserObjectDefaults defaults;
    return defaults;
}

// Assigns into the same object, so references taken from current() stay valid and see the built-in
// values.
void UserObjectDefaults::reset() { current() = UserObjectDefaults(); }

void UserObjectDefaults::read()
{
    // Nothing is reset first: on a second read() a failing key keeps the value of the earlier
    // read, not the built-in one.
    UserObjectDefaults& d = current();
    readInto(keys::userDefaultColor, d.color);
    readInto(keys::userDefaultSelColor, d.selectionColor);
    readInto(keys::userDefaultCullDistance, d.cullDistance);
    readInto(keys::userDefaultFadeDistance, d.fadeDistance);
    readInto(keys::userPoiFadeoutDistance, d.poiFadeoutDistance);
    readInto(keys::userPoiFadeinDistance, d.poiFadeinDistance);
    readInto(keys::userPoiFlytoDistance, d.poiFlyToDistance);
    readInto(keys::userPoiIconHeight, d.poiIconHeight);
    readInto(keys::userLabelFont, d.labelFont);
    readInto(keys::userLabelFontSize, d.labelFontSize);
    readInto(keys::userLabelFontColor, d.labelFontColor);
    readInto(keys::userIconWidth, d.iconWidth);
    readInto(keys::userIconHeight, d.iconHeight);
    readInto(keys::userThumbnailWidth, d.thumbnailWidth);
    readInto(keys::userThumbnailHeight, d.thumbnailHeight);
    readInto(keys::userPoiIconSize, d.poiIconSize);
    readInto(keys::userPoiLineColor, d.poiLineColor);
    readInto(keys::userPathColor, d.pathColor);
    // Read as doubles, used cut toward zero.
    readInto(keys::userPathLineSize, d.pathLineSize);
    readInto(keys::userPathLineHeight, d.pathLineHeight);
    readInto(keys::userPathFadeoutDistance, d.pathFadeoutDistance);
    readInto(keys::userPathCullDistance, d.pathCullDistance);
    readInto(keys::shapeEditingFunction, d.shapeEditing);
}

} // namespace ugo
