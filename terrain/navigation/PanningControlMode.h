#pragma once
// The panning mode ("NM_PANNING", the 2-D mode): the POI mode seen from
// straight above. Its activation puts the camera vertically above the point
// of interest, looking down with its heading kept (a pitched view is first
// turned down by the current mode's pitch reset); from then on it moves,
// zooms and turns as the POI mode does, within its own limits:
// NM_PANNING/MAX_DISTANCE (10000), MIN_DISTANCE (1000), MIN_PITCH
// (0 degrees), MAX_VERT_MOVEMENT (150). A fly-to glides horizontally to
// above the target at the present height and orientation.
//
// GUI thread only.

#include "terrain/navigation/PoiControlMode.h"

class PanningControlMode : public PoiControlMode {
    Q_OBJECT
public:
    // Neither collision object is owned; a null one throws TerrainException
    // "No Collision Info Object supplied!".
    PanningControlMode(CollisionInfo* cameraCollision, CollisionInfo* poiCollision);

    std::string name() const override { return "NM_PANNING"; }
    bool activate(bool interactive) override;
    // Only option 0 flies; height and distance are not used.
    void flyTo(const GeodCoordd& target, double height, double distance, int option) override;
};
