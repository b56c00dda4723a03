#pragma once
// What the view hands to its measuring dialog (set with
// TerrainEngineWidget::setMeasureWidget): the measuring tool's path while
// it is drawn (finished true once, when a double click ends it), the
// draping of a path tool's points onto the terrain, and the end of the
// measured path. Points are scene (cartesian) metres. GUI thread only.
// The dialog's horizontal length of the measured path is the figure the
// view shows: one measurement, one number (NaN while the dialog has none).

#include "foundation/Vector.h"

#include <cmath>
#include <vector>

class MeasuringDialogLink {
public:
    virtual ~MeasuringDialogLink() = default;
    virtual void measuredPathChanged(const std::vector<Vector3f>& points, bool finished) = 0;
    virtual void drapePoints(const std::vector<Vector3f>& in, std::vector<Vector3f>& out, bool finished) = 0;
    virtual void hideMeasuredPath() = 0;
    virtual double measuredHorizontalLength() const { return std::nan(""); }
};
