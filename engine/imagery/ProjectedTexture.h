#pragma once
// ProjectedTexture: an aerial photograph thrown onto the terrain from where
// it was taken, like a slide projector placed where the camera was. It is
// made from a photo::Photograph (pose and pinhole camera), the photograph's
// image file and the PROJ.4 definition of the system its position is given
// in:
//
//   ProjectedTexture::ptr texture = ProjectedTexture::create(photograph, imageFile,
//       "+proj=utm +zone=32 +datum=WGS84");
//   ProjectedTextureRenderStage::instance().addProjectedTexture(texture); // its view cone
//   texture->display(true); // onto the terrain from the next frame on
//
// In the 3D view it draws its view cone: four edges from the projection
// centre to the corners of an image rectangle at coneDistance, the
// rectangle's outline and, inside it, the image's preview. Displayed, it
// cuts its image into at most six tiles of at most min(GL_MAX_TEXTURE_SIZE,
// 4096) pixels a side (using the image at 1/2^level of its size when it is
// larger) and hands the tiles with their texture matrices to the projected
// slots of ProjectedTextureOptions, from which the terrain's shader projects
// them. At most one texture is displayed at a time; any number draw cones.
//
// The photograph's camera model belongs to photo::CameraStore and lives for
// the whole run; the texture copies what it needs of the photograph.
// Held as ProjectedTexture::ptr. GUI/GL thread only.

#include "engine/gl/ProjectedTextureOptions.h"
#include "foundation/Vector.h"

#include <memory>
#include <string>
#include <vector>

class Camera;
class ProjectedTextureImage;
class RelativeMatrixTransform;

namespace photo {
struct Photograph;
}

class ProjectedTexture : public ProjectedSlotTexture, public std::enable_shared_from_this<ProjectedTexture> {
public:
    using ptr = std::shared_ptr<ProjectedTexture>;

    static const Vector3f defaultConeColour;
    static const Vector3f selectedConeColour;
    // The slots never hold more tiles, nor tiles with longer edges.
    static constexpr int maxTiles = 6;
    static constexpr int largestTileEdge = 4096;

    // A new GenericProjection. Throws std::runtime_error when the image
    // does not open, has not three bands, or the position cannot be placed
    // in render space ("error transforming origin into ..."); nothing is
    // made then. A photograph without a camera throws too.
    static ptr create(
        const std::shared_ptr<photo::Photograph>& photograph, const std::string& imageFile, const std::string& proj4);

    ProjectedTexture(const ProjectedTexture&) = delete;
    ProjectedTexture& operator=(const ProjectedTexture&) = delete;
    ~ProjectedTexture() override;

    // Render-space points that bound the texture (the base: its position).
    virtual void getPoints(std::vector<Vector3d>& points) const;
    // The camera's axes in render space.
    virtual void getAxes(Vector3d& right, Vector3d& up, Vector3d& forward) const = 0;
    virtual std::string getName() const = 0;
    virtual void loadPreview() = 0;
    virtual void releasePreview() = 0;
    virtual bool hasPreview() const = 0;
    // The preview's size; the image's size shifted right by the level; the
    // image's size. Width then height.
    virtual void getCurrentImageSize(int& width, int& height) const = 0;
    virtual void getDisplayImageSize(int& width, int& height) const = 0;
    virtual void getImageSize(int& width, int& height) const = 0;
    // Draws the cone (nothing while it is hidden).
    virtual void render(const Camera& camera) = 0;
    // Raises the level until the image fits the slots; never lowers it.
    virtual void fitTextureLevel() = 0;
    void unloadTexture() override { }
    virtual void updateGeometry() { }

    float getOpacity() const { return m_opacity; }
    // Also the slots' opacity while this texture is displayed.
    void setOpacity(float opacity);
    // Current in the projected slots.
    bool isDisplayed() const;
    // Asks the slots to take this texture (true, after fitting its level)
    // or let it go (false) at the next frame.
    void display(bool show);
    int getTextureLevel() const { return m_level; }
    // Stores the level, fits it (which may raise it) and, while displayed,
    // asks for the tiles to be read again at the next frame.
    void setTextureLevel(int level);

    bool isConeVisible() const { return m_coneVisible; }
    void setConeVisible(bool visible) { m_coneVisible = visible; }
    float getConeOpacity() const { return m_coneOpacity; }
    void setConeOpacity(float opacity);
    float getConeDistance() const { return m_coneDistance; }
    void setConeDistance(float distance);
    const Vector3f& getConeColour() const { return m_coneColour; }
    void setConeColour(const Vector3f& colour) { m_coneColour = colour; }
    // The projection centre in render space.
    const Vector3d& getPosition() const { return m_position; }

protected:
    ProjectedTexture() = default;

    float m_opacity = 1.0f;
    int m_level = 0;
    Vector3d m_position;
    std::shared_ptr<ProjectedTextureImage> m_image;
    bool m_coneVisible = true;
    float m_coneOpacity = 1.0f;
    float m_coneDistance = 1000.0f;
    Vector3f m_coneColour = defaultConeColour;
};

namespace projected_texture_detail {

// A texture projected through a pyramid: the cone's geometry and the
// image sizes.
class PyramidConeProjection : public ProjectedTexture {
public:
    std::string getName() const override { return m_name; }
    void loadPreview() override;
    void releasePreview() override;
    bool hasPreview() const override;
    void getCurrentImageSize(int& width, int& height) const override;
    void getDisplayImageSize(int& width, int& height) const override;
    void getImageSize(int& width, int& height) const override;

protected:
    std::string m_name;
};

// The pinhole projection of a photograph.
class GenericProjection : public PyramidConeProjection {
public:
    GenericProjection(const photo::Photograph& photograph, const std::string& imageFile, const std::string& proj4);
    ~GenericProjection() override;

    // The apex and the four corners of the cone's image rectangle.
    void getPoints(std::vector<Vector3d>& points) const override;
    void getAxes(Vector3d& right, Vector3d& up, Vector3d& forward) const override;
    void render(const Camera& camera) override;
    void fitTextureLevel() override;
    void loadTexture() override;
    void updateGeometry() override;

    // The camera's frustum: left, right, bottom, top, near, far.
    const double* frustum() const { return m_frustum; }
    // The texture matrices loadTexture hands to the slots, for the tiles of
    // the given windows (u from the left, v up from the bottom edge).
    struct TileWindow {
        float uMin, uMax, vMin, vMax;
    };
    Matrix4d viewMatrix() const;
    Matrix4d tileMatrix(const TileWindow& window) const;
    // Local cone vertices: apex, then corners 1..4.
    const float* vertices() const { return m_vertices; }
    const std::shared_ptr<RelativeMatrixTransform>& transform() const { return m_transform; }

private:
    std::shared_ptr<RelativeMatrixTransform> m_transform;
    Vector3d m_up, m_right, m_forward;
    float m_vertices[15] = {};
    double m_frustum[6] = {};
};

} // namespace projected_texture_detail

// The tile edge the slots take: min(GL_MAX_TEXTURE_SIZE of the current
// context, 4096); 4096 without a current context.
int projectedTileEdge();
