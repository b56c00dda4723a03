#pragma once
// The process-wide defaults of new user objects and of copies made from
// foreign features. Until read() (the object list does it when it is made)
// the built-in values hold; the fade-in distance of points is 10000 then and
// 20000 as the key's default.
//
//   ugo::UserObjectDefaults::read();
//   const Vector3f colour = ugo::UserObjectDefaults::current().color;
//
// GUI thread only.

#include "foundation/Vector.h"

#include <string>

namespace ugo {

struct UserObjectDefaults {
    Vector3f color { 0.0f, 0.5f, 1.0f };
    Vector3f selectionColor { 0.0f, 1.0f, 1.0f };
    int cullDistance = 50000;
    int fadeDistance = 45000;
    int poiFadeoutDistance = 500;
    int poiFadeinDistance = 10000;
    int poiFlyToDistance = 1000;
    int poiIconHeight = 100;
    std::string labelFont = "Tahoma Fett";
    int labelFontSize = 100;
    Vector3f labelFontColor { 1.0f, 1.0f, 0.0f };
    int iconWidth = 32;
    int iconHeight = 32;
    int thumbnailWidth = 128;
    int thumbnailHeight = 128;
    int poiIconSize = 100;
    Vector3f poiLineColor { 1.0f, 1.0f, 0.0f };
    Vector3f pathColor { 0.0f, 0.5f, 1.0f };
    int pathLineSize = 2;
    int pathLineHeight = 20;
    int pathFadeoutDistance = 40000;
    int pathCullDistance = 50000;
    bool shapeEditing = false;

    static UserObjectDefaults& current();
    // Reads the keys of the process-wide settings; a key that does not
    // convert keeps its value (logged).
    static void read();
    // Back to the built-in values (tests).
    static void reset();
};

} // namespace ugo
