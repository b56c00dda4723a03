/*
 * Holds the single instance through a pointer, so static destruction leaves it in place.
 */
#include "terrain/widget/SettingsCallbacks.h"

SettingsCallbacks& SettingsCallbacks::instance()
{
    static SettingsCallbacks* callbacks = new SettingsCallbacks;
    return *callbacks;
}
