#include "terrain/navigation/NavigationModeNames.h"

#include "foundation/Log.h"

#include <map>

namespace {

std::map<int, std::string>& table()
{
    static std::map<int, std::string> names;
    return names;
}

} // namespace

void registerNavigationModeDisplayNames()
{
    static bool done = false;
    if (done)
        return;
    done = true;
    registerNavigationModeName(0, "3D", "NM_POI");
    registerNavigationModeName(1, "2D", "NM_PANNING");
    registerNavigationModeName(2, "Helicopter", "NM_HELICOPTER");
    registerNavigationModeName(3, "3D Mouse", "NM_FREEFLIGHT");
    registerNavigationModeName(4, "Skyline", "NM_SKYLINE");
}

void registerNavigationModeName(int index, const std::string&, const std::string& modeName)
{
    table()[index] = modeName;
}

std::string getNavigationModeName(int index)
{
    const auto found = table().find(index);
    if (found != table().end())
        return found->second;
    logging::warning(logging::Verbose) << "Requested Navigation mode not initialized";
    return std::string();
}
