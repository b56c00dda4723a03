#pragma once
// A planted include of a lower part whose library this part does not link.
#include "terrain/low/Thing.h"
