/*
 * Defines the controller's destructor, which has the default behaviour.
 */
#include "engine/AbstractCamController.h"

AbstractCamController::~AbstractCamController() = default;
