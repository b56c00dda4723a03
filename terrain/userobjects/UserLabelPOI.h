#pragma once
// A point that shows its name as text: a font and a font size; its COLOR
// is the text's colour.
//
//   auto* label = new ugo::UserLabelPOI(group, pointFile);   // FONT "Tahoma Fett", COLOR #ffff00
//
// GUI thread only.

#include "terrain/userobjects/UserPOI.h"

namespace ugo {

class UserLabelPOI : public UserPOI {
public:
    UserLabelPOI(UserGroup* group, shp::SHPShapefile* shapefile);
    UserLabelPOI(UserGroup* group, shp::SHPShapefile* shapefile, shp::SHPObject* source, bool copy);

    int type() const override { return LabelPOIKind; }

    // FONT; nothing when unchanged.
    void setFont(const std::string& name);
    const std::string& font() const { return m_font; }
    // FONT_SIZE; nothing when unchanged.
    void setFontSize(int size);
    int fontSize() const { return m_fontSize; }

    // The font, its size and the colour of the user's new labels
    // (USER_LABEL_DEFAULT_FONT, _FONT_SIZE and _FONT_COLOR).
    void takeLabelDefaults();

    // FONT, FONT_COLOR and SIZE of the label defaults, else pointDefault.
    static std::string labelDefault(const std::string& field);

private:
    std::string m_font;
    int m_fontSize = 0;
};

} // namespace ugo
