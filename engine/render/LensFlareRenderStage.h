#pragma once
// The lens flare: drawn after the scene for a fixed sun direction, a chain
// of additive sprites along the line from the sun through the screen centre.
// The flare dims when the sun nears the screen edge, when scene geometry
// hides it (the depth buffer around the sun is read back) and beyond a
// radius of full intensity around the screen centre. The engine owns the
// stage and sets sun, radius and fall-off from the configuration.
//
// Sprites: four textures drawn from a formula (indices 0-3), then the flare
// image (NOVA_FLARE_IMG in the image folders) when it can be loaded.
//
// GUI/GL thread only; the textures reach GL on their first use.

#include "engine/render/RenderStage.h"
#include "foundation/Vector.h"

#include <memory>
#include <string>
#include <vector>

class TextureMap;
class ImageBuffer;

class LensFlareRenderStage : public RenderStage {
public:
    struct Element {
        float r, g, b, a;
        // On the flare axis: 0 at the sun, 0.5 at the screen centre, 1 at
        // the sun's mirror point.
        float position;
        // Half the sprite's side, pixels.
        float halfSize;
        // Index into textures().
        int texture;
    };

    LensFlareRenderStage();
    ~LensFlareRenderStage() override;

    // Loads the flare image and rebuilds the element list.
    void loadFlares();

    void onUpdate(const Camera& camera, const RenderOptions& options) override;
    void onRender(const Camera& camera, int pass) override;

    // The intensity the flare would be drawn with for this camera and the
    // current depth buffer, with the sun's window position; false when no
    // flare is drawn (sun behind the eye or off screen).
    bool computeIntensity(const Camera& camera, Vector3d& sunWindow, float& intensity);

    // Sun direction from the eye, in render-space axes.
    void setSunPosition(const Vector3f& position) { m_sunPosition = position; }
    const Vector3f& getSunPosition() const { return m_sunPosition; }
    // Pixels from the screen centre up to which the flare keeps full intensity.
    void setFullIntensityRadius(float radius) { m_fullIntensityRadius = radius; }
    float getFullIntensityRadius() const { return m_fullIntensityRadius; }
    // Exponential fall-off per pixel beyond that radius.
    void setIntensityFalloff(float falloff) { m_intensityFalloff = falloff; }
    float getIntensityFalloff() const { return m_intensityFalloff; }

    bool flareEnabled() const { return m_flareEnabled; }
    void setFlareEnabled(bool enabled) { m_flareEnabled = enabled; }
    const std::vector<Element>& elements() const { return m_elements; }
    const std::vector<TextureMap*>& textures() const { return m_textures; }
    TextureMap* flareImage() const { return m_flareImage; }

    // The intensity at the screen's edge band for a sun at window (sx, sy)
    // on a width x height viewport: 1 inside, falling to 0 over 32 pixels
    // outside.
    static float edgeIntensity(double sx, double sy, int width, int height);
    // A grey sprite texture drawn from a formula: a disc of radius outer
    // with a solid core of radius inner, or a ring of radius outer and
    // half-width inner; k is the exponential fall-off per pixel.
    static ImageBuffer* makeDisc(int size, float outer, float inner, float k);
    static ImageBuffer* makeRing(int size, float radius, float width, float k);

private:
    bool m_flareEnabled = true;
    bool m_ownsTextures = true;
    float m_depthSamples[81];
    std::vector<TextureMap*> m_textures;
    TextureMap* m_flareImage = nullptr;
    std::vector<Element> m_elements;
    Vector3f m_sunPosition;
    float m_fullIntensityRadius = 320.0f;
    float m_intensityFalloff = 0.005f;
};
