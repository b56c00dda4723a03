#pragma once
// A lower folder that reaches up: the layer check must refuse it.
#include "terrain/gpx/High.h"
