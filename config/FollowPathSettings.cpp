#include "config/FollowPathSettings.h"

FollowPathSettings& FollowPathSettings::instance()
{
    static FollowPathSettings settings;
    return settings;
}
