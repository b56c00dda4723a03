#pragma once
// The mix-in lives in terrain/base, where the panels of every level reach it.
#include "terrain/base/TranslatableWidget.h"
