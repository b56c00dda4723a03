#pragma once
// ProjectedTexture: an aerial photograph thrown onto the terrain from where
// it was taken. This is the base the slots of ProjectedTextureOptions know
// (loadTexture fills them, unloadTexture hears that the photograph left
// them); what a photograph shows and how it is cut into tiles comes with
// its concrete classes. Held as ProjectedTexture::ptr; a texture that
// registers itself elsewhere takes its own pointer from shared_from_this.
//
// GUI/GL thread only.

#include "engine/gl/ProjectedTextureOptions.h"

#include <memory>

class ProjectedTexture : public ProjectedSlotTexture, public std::enable_shared_from_this<ProjectedTexture> {
public:
    using ptr = std::shared_ptr<ProjectedTexture>;

    ProjectedTexture() = default;
    ProjectedTexture(const ProjectedTexture&) = delete;
    ProjectedTexture& operator=(const ProjectedTexture&) = delete;
    ~ProjectedTexture() override;

    float getOpacity() const { return m_opacity; }
    // Also the slots' opacity while this texture is displayed.
    void setOpacity(float opacity);
    // Current in the projected slots.
    bool isDisplayed() const;
    // Asks the slots to take this texture (true) or let it go (false) at
    // the next frame.
    void display(bool show);

protected:
    float m_opacity = 1.0f;
};
