/*
 * Provides a scene stage whose update and render are empty and whose queries return false, leaving
 * the caller's arguments as they were.
 */
#include "engine/render/GridLabelsRenderStage.h"

GridLabelsRenderStage& GridLabelsRenderStage::instance()
{
    static GridLabelsRenderStage stage;
    return stage;
}

void GridLabelsRenderStage::onUpdate(const Camera&, const RenderOptions&) { }

void GridLabelsRenderStage::onRender(const Camera&, int) { }

bool GridLabelsRenderStage::getProgress(Progress&)
{
    return false;
}

bool GridLabelsRenderStage::getDepthRange(float&, float&)
{
    return false;
}
