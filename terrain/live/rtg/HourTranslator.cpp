#include "terrain/live/rtg/HourTranslator.h"

#include <cmath>
#include <cstdio>

namespace rtg {

std::string HourTranslator::hoursText(float hours)
{
    // Beyond this many hours the whole hours no longer fit the text.
    if (!(hours >= 0.0f) || hours > 1.0e9f)
        return "--:--h";
    const float h = std::floor(hours);
    const long long minutes = static_cast<long long>((hours - h) * 60.0f);
    char text[48];
    std::snprintf(text, sizeof text, "%02lld:%02lldh", static_cast<long long>(h), minutes);
    return text;
}

} // namespace rtg
