/*
 * Renders the stages of the base list once, or twice from shifted eye positions when the options
 * ask for stereo. The options kept by onUpdate decide this in onRender and selectEyeBuffer, so an
 * update must come before the rendering it is meant for.
 */
#include "engine/render/StereoRenderStageList.h"

#include "engine/gl/Camera.h"

#include <GL/glew.h>

StereoRenderStageList::StereoRenderStageList() = default;

StereoRenderStageList::~StereoRenderStageList() = default;

void StereoRenderStageList::onUpdate(const Camera& camera, const RenderOptions& options)
{
    m_options = options;
    RenderStageList::onUpdate(camera, options);
}

void StereoRenderStageList::onRender(const Camera& camera, int pass)
{
    if (!m_options.hasFlag(RenderOptions::STEREO_RENDERING)) {
        RenderStageList::onRender(camera, pass);
        return;
    }
    Camera eyeCamera(camera);
    for (int eye = 0; eye < 2; ++eye) {
        // A separation of 0.06 puts the eyes at -0.03 and +0.03.
        eyeCamera.setEyeOffset((eye == 0 ? -0.5 : 0.5) * m_options.eyeSeparation);
        // Both eyes share one depth buffer, so the left eye's depths would hide parts of the right
        // image. The colour stays, since the anaglyph still needs the left eye's red.
        if (eye == 1)
            glClear(GL_DEPTH_BUFFER_BIT);
        selectEyeBuffer(eye);
        RenderStageList::onRender(eyeCamera, pass);
    }
    // Otherwise later drawing would reach only the right eye's buffer or colours.
    selectEyeBuffer(-1);
}

void StereoRenderStageList::selectEyeBuffer(int eye)
{
    if (!m_options.hasFlag(RenderOptions::STEREO_RENDERING))
        return;
    if (m_options.hasFlag(RenderOptions::QUAD_BUFFER_STEREO)) {
        // In a stereo context GL_BACK writes both back buffers at once.
        glDrawBuffer(eye == 0 ? GL_BACK_LEFT : eye == 1 ? GL_BACK_RIGHT : GL_BACK);
        return;
    }
    // Each eye writes only its own colour channels, so the two images add up in one buffer; alpha
    // is written by both.
    if (eye == 0)
        glColorMask(GL_TRUE, GL_FALSE, GL_FALSE, GL_TRUE);
    else if (eye == 1)
        glColorMask(GL_FALSE, GL_TRUE, GL_TRUE, GL_TRUE);
    else
        glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
}
