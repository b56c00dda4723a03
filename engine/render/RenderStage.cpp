/*
 * Default answers for stages without progress or depth range; the arguments stay untouched.
 */
#include "engine/render/RenderStage.h"

RenderStage::~RenderStage() = default;

bool RenderStage::getProgress(Progress& /*progress*/)
{
    return false;
}

bool RenderStage::getDepthRange(float& /*nearDistance*/, float& /*farDistance*/)
{
    return false;
}
