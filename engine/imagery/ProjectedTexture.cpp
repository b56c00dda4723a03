#include "engine/imagery/ProjectedTexture.h"

ProjectedTexture::~ProjectedTexture() = default;

void ProjectedTexture::setOpacity(float opacity)
{
    m_opacity = opacity;
    if (isDisplayed())
        ProjectedTextureOptions::instance().setOpacity(opacity);
}

bool ProjectedTexture::isDisplayed() const
{
    ProjectedTextureOptions& table = ProjectedTextureOptions::instance();
    return table.current().get() == static_cast<const ProjectedSlotTexture*>(this);
}

void ProjectedTexture::display(bool show)
{
    ProjectedTextureOptions& table = ProjectedTextureOptions::instance();
    if (show)
        table.requestDisplay(shared_from_this());
    else
        table.requestRemoval(shared_from_this());
}
