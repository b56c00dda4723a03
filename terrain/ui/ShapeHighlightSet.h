#pragma once
// The highlight set lives with the shape table in terrain/widget, where the
// live panels reach it too.
#include "terrain/widget/ShapeHighlightSet.h"
