#pragma once
// The plain icon factory under the name the sky box, the decorations and
// the network client know it by.
#include "engine/render/SHPIconFactory.h"
