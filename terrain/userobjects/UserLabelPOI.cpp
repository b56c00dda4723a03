/*
 * Keeps a label's font, size and colour in members and in its shape object, and supplies the
 * defaults for new labels. Each setter stores the value first, then writes it to the shape and
 * notifies, so a listener already reads the new value. takeLabelDefaults sends several
 * notifications; callers who want a single one open an update around it, as the first constructor
 * does.
 */
#include "terrain/userobjects/UserLabelPOI.h"

#include "shapelib/SHPColor.h"
#include "shapelib/SHPObject.h"
#include "shapelib/SHPObjectDataPort.h"
#include "terrain/userobjects/UserObjectDefaults.h"

#include <cpl_string.h>

#include <cmath>

namespace ugo {

// The copying constructor hands this to the base class as its source of default texts, so the
// colour is returned as a hex string and the size as text.
std::string UserLabelPOI::labelDefault(const std::string& field)
{
    const UserObjectDefaults& d = UserObjectDefaults::current();
    const auto is = [&field](const char* name) { return EQUAL(field.c_str(), name); };
    if (is("FONT"))
        return d.labelFont;
    if (is("FONT_COLOR"))
        return shp::colorToHexString(d.labelFontColor.x, d.labelFontColor.y, d.labelFontColor.z);
    if (is("SIZE"))
        return numberToText(d.labelFontSize);
    return pointDefault(field);
}

UserLabelPOI::UserLabelPOI(UserGroup* group, shp::SHPShapefile* shapefile)
    : UserPOI(group, shapefile)
{
    beginUpdate();
    takeLabelDefaults();
    endUpdate(true);
}

void UserLabelPOI::takeLabelDefaults()
{
    const UserObjectDefaults& d = UserObjectDefaults::current();
    // Does nothing when the label already has this font, unlike the size below.
    setFont(d.labelFont);
    // Written even when it is the size read (a copy reads SIZE).
    m_fontSize = d.labelFontSize;
    if (shp::SHPObject* object = shapeObject()) {
        object->dataPort()->setFontSize(float(m_fontSize));
        object->invalidate();
    }
    notifyChanged();
    setColor(d.labelFontColor.x, d.labelFontColor.y, d.labelFontColor.z);
}

void UserLabelPOI::setFontSize(int size)
{
    // With a default of 14, a copy whose SIZE is 14 already holds 14 here and would return without
    // writing the font size; takeLabelDefaults therefore does not go through this method.
    if (size == m_fontSize)
        return;
    m_fontSize = size;
    if (shp::SHPObject* object = shapeObject()) {
        object->dataPort()->setFontSize(float(size));
        object->invalidate();
    }
    notifyChanged();
}

UserLabelPOI::UserLabelPOI(UserGroup* group, shp::SHPShapefile* shapefile, shp::SHPObject* source, bool copy)
    : UserPOI(group, shapefile, source, copy, labelDefault)
{
    // Read from the object given: the source feature when copying.
    if (source) {
        m_font = source->dataPort()->getFont();
        const float size = source->dataPort()->getSize();
        // A size that is not finite or does not fit an int becomes 0, since the conversion would
        // be undefined; 11.7 becomes 11.
        m_fontSize = std::isfinite(size) && std::fabs(size) < 2.0e9f ? int(size) : 0;
    }
}

void UserLabelPOI::setFont(const std::string& name)
{
    if (name == m_font)
        return;
    m_font = name;
    if (shp::SHPObject* object = shapeObject()) {
        object->dataPort()->setFont(name);
        object->invalidate();
    }
    notifyChanged();
}

} // namespace ugo
