#include "terrain/widget/EngineView.h"
