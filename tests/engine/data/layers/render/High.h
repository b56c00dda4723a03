#pragma once
#include "engine/geo/Low.h"
