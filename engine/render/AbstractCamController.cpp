/*
 * Supplies the default for conditional redraw requests, which ignores the condition.
 */
#include "engine/render/AbstractCamController.h"

AbstractCamController::~AbstractCamController() = default;

void AbstractCamController::requestRedrawWhen(std::function<bool()>)
{
    requestRedraw();
}
