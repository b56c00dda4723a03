#pragma once
// The free flight ("NM_FREEFLIGHT") for a 3-D mouse without rolling: the
// motion is projected onto the local horizontal (axis 0 right, axis 1
// forward) and vertical (axis 2), the view yaws about the vertical (axis 5)
// and pitches about the horizontal right (axis 3) and never rolls. Each
// axis is smoothed: the mode follows the raw input with a per-axis damping
// factor (NM_FREEFLIGHT/AXIS_DAMPING_0 .. _6, 0 = no smoothing), and with
// that factor times NM_FREEFLIGHT/DEACCELERATION_DAMPING_FACTOR once the
// input has stopped; the mode animates while a smoothed value is left.
//
// GUI thread only.

#include "terrain/navigation/HelicopterControlMode.h"

class ProjectedFreeFlightControlMode : public HelicopterControlMode {
public:
    explicit ProjectedFreeFlightControlMode(CollisionInfo* collision);

    std::string name() const override { return "NM_FREEFLIGHT"; }
    // The base, then the damping keys.
    void init(QtCamController* controller) override;
    void updateCamera() override;
    bool isAnimating() override;
    // The smoothed value of the axis.
    double axisSpeed(int axis) const override;

    virtual double axisDamping(int axis) const;
    virtual void setAxisDamping(int axis, double value);
    double decelerationDamping() const { return m_decelerationDamping; }

private:
    struct SmoothedAxis {
        double value = 0.0;
        double damping = 0.0;
    };
    SmoothedAxis m_axes[kAxisCount];
    double m_decelerationDamping = 0.0;
};
