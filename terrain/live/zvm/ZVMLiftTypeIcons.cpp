/*
 * Joins two parallel parameter lists into a map from lift type text to icon file name, and looks
 * up a lift's icon in it through the lift's data port. The caller keeps the map and passes it to
 * each query, so the parameters are not read again per lift.
 */
#include "terrain/live/zvm/ZVMLiftTypeIcons.h"

#include "config/INIFile.h"
#include "config/Tokenize.h"
#include "foundation/Log.h"
#include "terrain/live/zvm/ZVMObjectDataPort.h"
#include "terrain/live/zvm/ZvmKeys.h"

#include <QString>

#include <vector>

namespace zvm {

LiftTypeIconMap createLiftTypeIconMap()
{
    LiftTypeIconMap map;
    const INIFile& store = INIFile::instance();
    std::vector<std::string> types, icons;
    try {
        types = ini_parameters::getParameterList(store, keys::zvmLiftType, std::string(), std::size_t(0));
        icons = ini_parameters::getParameterList(store, keys::zvmLiftAnimationIcon, types.size());
    } catch (const std::exception& e) {
        // A failed read is not fatal: the empty map makes liftTypeIcon answer an empty name for
        // each lift.
        logging::warning(logging::Normal) << "ZVM/LIFT_TYPE: the lift icons cannot be read: " << e.what();
        return map;
    }
    for (std::size_t i = 0; i < types.size(); ++i) {
        // The conditional yields a temporary copy, which the reference keeps alive for this pass;
        // an index beyond the icon list gives an empty name.
        const std::string& icon = i < icons.size() ? icons[i] : std::string();
        if (icon.empty())
            logging::warning(logging::Verbose) << "ZVM/LIFT_TYPE_" << i << " \"" << types[i]
                                               << "\" has no ZVM/LIFT_ANIMATION_ICON: its lifts ride without icon";
        std::vector<std::string> names;
        tokenize(types[i], ";", names);
        for (const std::string& name : names)
            map[name] = icon;
    }
    return map;
}

std::string liftTypeIcon(const LiftTypeIconMap& map, const shp::SHPObjectDataPort* port)
{
    const std::unique_ptr<ZVMObjectDataPort> view = createObjectDataPort(port);
    if (!view)
        return std::string();
    // The match is exact, including case and spaces.
    const auto found = map.find(QString::fromStdWString(view->getLiftType()).toStdString());
    return found == map.end() ? std::string() : found->second;
}

} // namespace zvm
