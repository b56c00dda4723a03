#include "terrain/widget/TerrainEngineWidget.h"
