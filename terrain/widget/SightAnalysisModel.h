#pragma once
// The settings of the area visibility analysis as its dialog hands them to
// the 3-D view: whether it runs, where the observer stands (latitude and
// longitude in degrees, absolute height in metres), how far it sees (m),
// the horizontal opening angle and the direction of the sector's centre
// (degrees).

#include "foundation/GeodCoord.h"

#include <QMetaType>

struct SightAnalysisModel {
    bool enabled = false;
    GeodCoordd position;
    double height = 0.0;
    double distance = 1000.0;
    double openingAngle = 30.0;
    double viewDirection = 0.0;
};

Q_DECLARE_METATYPE(SightAnalysisModel)
