#pragma once
#include "terrain/widget/TerrainEngineWidget.h"
