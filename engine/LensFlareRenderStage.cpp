/*
 * Supplies empty update and render steps, so running the stage changes nothing.
 */
#include "engine/LensFlareRenderStage.h"

LensFlareRenderStage::LensFlareRenderStage() = default;
LensFlareRenderStage::~LensFlareRenderStage() = default;

void LensFlareRenderStage::onUpdate(const Camera&, const RenderOptions&)
{
}

void LensFlareRenderStage::onRender(const Camera&, int)
{
}
