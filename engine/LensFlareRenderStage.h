#pragma once
// The lens-flare stage as the engine creates it: drawn after the scene for a
// fixed sun direction, with a radius of full intensity and an exponential
// fall-off beyond it. The engine owns it and sets these three values from
// the configuration. This is the stage's frame-facing part only: it draws
// nothing yet.
//
// GUI/GL thread only.

#include "engine/RenderStage.h"
#include "foundation/Vector.h"

class LensFlareRenderStage : public RenderStage {
public:
    LensFlareRenderStage();
    ~LensFlareRenderStage() override;

    void onUpdate(const Camera& camera, const RenderOptions& options) override;
    void onRender(const Camera& camera, int pass) override;

    // Sun direction from the eye, in render-space axes.
    void setSunPosition(const Vector3f& position) { m_sunPosition = position; }
    const Vector3f& getSunPosition() const { return m_sunPosition; }
    // Pixels from the screen centre up to which the flare keeps full intensity.
    void setFullIntensityRadius(float radius) { m_fullIntensityRadius = radius; }
    float getFullIntensityRadius() const { return m_fullIntensityRadius; }
    // Exponential fall-off per pixel beyond that radius.
    void setIntensityFalloff(float falloff) { m_intensityFalloff = falloff; }
    float getIntensityFalloff() const { return m_intensityFalloff; }

private:
    Vector3f m_sunPosition;
    float m_fullIntensityRadius = 320.0f;
    float m_intensityFalloff = 0.005f;
};
