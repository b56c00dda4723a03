/*
 * Supplies the shared slot table, whose heap allocation outlives static destruction.
 */
#include "terrain/ui/SettingsCallbacks.h"

SettingsCallbacks& SettingsCallbacks::instance()
{
    static SettingsCallbacks* callbacks = new SettingsCallbacks;
    return *callbacks;
}
