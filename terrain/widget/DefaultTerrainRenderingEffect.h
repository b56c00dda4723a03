#pragma once
// The rendering effect of an ordinary frame of the engine widget, in this
// order (the names are those the trace reports):
//   "slots"        the widget's GL resource slots become current
//   "controller"   the camera controller's update (devices, mode, camera)
//   "cameraMoved"  did the camera move since the previous frame?
//   "camera"       the widget's camera signal
//   "clear"        colour and depth, when the clear flag is set
//   "scene"        the engine's frame
//   "tool"         the active tool, then the collision-ellipsoid guide
//   "overlays"     POI marker, on-screen display, the 2-D overlay pass
//   "compass"      compass and logo
//   "swap"         the buffer swap (when asked for), then the counters and
//                  the snapshot of the performance counters
//   "redraw"       another frame while the scene or the controller moves
//   "rest"         the camera stood still: its derived state is settled
//   "finished"     the widget's frame-finished signal
// A frame asked for while one runs is ignored. Without a controller the
// controller's steps are skipped.
//
// GUI/GL thread only.

#include "terrain/widget/TerrainRenderingEffect.h"

class DefaultTerrainRenderingEffect : public TerrainRenderingEffect {
public:
    DefaultTerrainRenderingEffect(TerrainEngineWidget* widget, AbstractCamController* controller);
    ~DefaultTerrainRenderingEffect() override;

    void requestRedraw(bool swap) override;
};
