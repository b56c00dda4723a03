/*
 * Freezes a controller by saving its camera and mode name and making an idle mode current until
 * the matching pop. A static map holds one entry per frozen controller, whose depth counts nested
 * pushes. After push, push, pop the freeze therefore still holds, and the next pop ends it.
 */
#include "terrain/navigation/EmptyControlMode.h"

#include "engine/gl/Camera.h"
#include "terrain/navigation/QtCamController.h"
#include "terrain/navigation/NavigationView.h"

#include <map>
#include <memory>
#include <stdexcept>

namespace {

struct SavedState {
    int depth = 0;
    std::unique_ptr<Camera> camera;
    std::string modeName;
};

std::map<const QtCamController*, SavedState>& savedStates()
{
    static std::map<const QtCamController*, SavedState> states;
    return states;
}

} // namespace

void EmptyControlMode::push(NavigationView* widget)
{
    if (!widget)
        throw std::runtime_error("EmptyControlMode::push: TerrainEngineWidget pointer must not be null");
    QtCamController* controller = widget->camController();
    auto& states = savedStates();
    auto found = states.find(controller);
    if (found != states.end()) {
        ++found->second.depth;
        return;
    }
    SavedState state;
    state.depth = 1;
    // The camera is copied by value, and the mode name is read before the switch below, after
    // which it would no longer be the earlier mode's.
    state.camera = std::make_unique<Camera>(*widget->getCamera());
    state.modeName = controller->currentModeName();
    states.emplace(controller, std::move(state));
    auto* mode = new EmptyControlMode();
    controller->addMode(mode);
    controller->setMode(mode, false, true);
}

void EmptyControlMode::pop(NavigationView* widget)
{
    if (!widget)
        throw std::runtime_error("EmptyControlMode::pop: TerrainEngineWidget pointer must not be null");
    QtCamController* controller = widget->camController();
    auto& states = savedStates();
    auto found = states.find(controller);
    if (found == states.end())
        throw std::runtime_error("EmptyControlMode: inconsistent state: too many pops");
    if (--found->second.depth > 0)
        return;
    // The entry leaves the map first, so depth() already returns 0 while the earlier mode is being
    // restored.
    SavedState state = std::move(found->second);
    states.erase(found);
    *widget->getCamera() = *state.camera;
    // The camera is back in place before the earlier mode returns, and NM_EMPTY is removed only
    // after the switch away from it.
    controller->setModeByName(state.modeName, false, true);
    controller->removeMode("NM_EMPTY");
}

int EmptyControlMode::depth(const QtCamController* controller)
{
    const auto& states = savedStates();
    const auto found = states.find(controller);
    return found == states.end() ? 0 : found->second.depth;
}
