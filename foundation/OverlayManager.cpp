/*
 * Holds the overlay tree's root in a function-local static and finds its direct children by name.
 */
#include "foundation/OverlayManager.h"

#include "foundation/Overlay.h"

#include <memory>

Overlay* OverlayManager::instance()
{
    static std::unique_ptr<Overlay> root(new Overlay("root"));
    return root.get();
}

Overlay* OverlayManager::getOverlay(const std::string& name)
{
    return instance()->child(name);
}
