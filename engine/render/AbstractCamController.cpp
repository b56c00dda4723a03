#include "engine/render/AbstractCamController.h"

AbstractCamController::~AbstractCamController() = default;
