#pragma once
// A lower part that reaches up: the layer check must refuse it.
#include "engine/render/High.h"
