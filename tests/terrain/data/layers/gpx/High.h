#pragma once
// A folder that reaches sideways into one of its own level: refused too.
#include "terrain/analysis/Side.h"
