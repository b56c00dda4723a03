#pragma once
// The navigation modes the scene set-up registers with the camera
// controller, by name:
//
//   NM_HELICOPTER   HelicopterControlMode           (outer collision)
//   NM_FREEFLIGHT   FreeFlightControlMode           (outer; a 3-D mouse with rolling)
//   NM_FREEFLIGHT   ProjectedFreeFlightControlMode  (outer; a 3-D mouse without rolling)
//   NM_POI          PoiControlMode                  (outer, inner)
//   NM_PANNING      PanningControlMode              (outer, inner)
//   NM_SKYLINE      SkyLineControlMode              (outer)
//   NM_SKYLINEPOI   SkylinePoiControlMode           (outer, inner)
//
// The point-of-interest modes are in PoiControlMode.h. For now every other
// mode holds the camera where it was placed (setCameraView)
// and moves it by no input: the flight models and their INI sections come
// with the navigation subsystem. What the modes already do is what the
// set-up relies on: their names, their collision objects, and the refusal of
// a mode without its collision object (TerrainException "No Collision Info
// Object supplied!").
//
// GUI thread only, like every mode.

#include "terrain/navigation/ControlMode.h"
#include "terrain/navigation/PoiControlMode.h"

class CollisionInfo;

// A mode that keeps the camera still, with an outer and, for the
// point-of-interest family, an inner collision object (neither owned).
class CollisionControlMode : public ControlMode {
public:
    // Throws TerrainException "No Collision Info Object supplied!" without
    // an outer collision object.
    explicit CollisionControlMode(CollisionInfo* outer, CollisionInfo* inner = nullptr);

    void updateCamera() override { }
    void setCameraView(double eyeX, double eyeY, double eyeZ, double targetX, double targetY, double targetZ,
        double upX, double upY, double upZ) override;
    CollisionInfo* collisionInfo() override { return m_outer; }
    CollisionInfo* innerCollisionInfo() const { return m_inner; }

private:
    CollisionInfo* m_outer;
    CollisionInfo* m_inner;
};

class HelicopterControlMode : public CollisionControlMode {
public:
    explicit HelicopterControlMode(CollisionInfo* outer);
    std::string name() const override { return "NM_HELICOPTER"; }
};

// Built on the helicopter mode with the same collision object.
class FreeFlightControlMode : public HelicopterControlMode {
public:
    explicit FreeFlightControlMode(CollisionInfo* outer);
    std::string name() const override { return "NM_FREEFLIGHT"; }
};

class ProjectedFreeFlightControlMode : public FreeFlightControlMode {
public:
    explicit ProjectedFreeFlightControlMode(CollisionInfo* outer);
};

class PanningControlMode : public CollisionControlMode {
public:
    PanningControlMode(CollisionInfo* outer, CollisionInfo* inner);
    std::string name() const override { return "NM_PANNING"; }
};

class SkyLineControlMode : public CollisionControlMode {
public:
    explicit SkyLineControlMode(CollisionInfo* outer);
    std::string name() const override { return "NM_SKYLINE"; }
};
