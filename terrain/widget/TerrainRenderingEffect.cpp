/*
 * Stores the controller and widget as plain pointers, which the destructor does not delete.
 */
#include "terrain/widget/TerrainRenderingEffect.h"

TerrainRenderingEffect::TerrainRenderingEffect(TerrainEngineWidget* widget, AbstractCamController* controller)
    : m_controller(controller)
    , m_widget(widget)
{
}

TerrainRenderingEffect::~TerrainRenderingEffect() = default;
