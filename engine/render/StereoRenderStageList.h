#pragma once
// StereoRenderStageList: a stage list that renders its contents once per eye
// when the options ask for stereo: into the left and right back buffers of a
// quad-buffered context, or else as a red/cyan anaglyph (left eye red, right
// eye green and blue). Without stereo it is a plain list.
//
// GUI/GL thread only.

#include "engine/gl/RenderOptions.h"
#include "engine/render/RenderStageList.h"

class StereoRenderStageList : public RenderStageList {
public:
    StereoRenderStageList();
    ~StereoRenderStageList() override;

    // Keeps a copy of the options, then updates like a plain list.
    void onUpdate(const Camera& camera, const RenderOptions& options) override;
    // With stereo: left eye (offset -eyeSeparation / 2), then right eye
    // (+eyeSeparation / 2, depth buffer cleared first), each with its eye
    // buffer selected; finally back to mono.
    void onRender(const Camera& camera, int pass) override;
    // 0 left, 1 right, -1 back to mono. Does nothing without stereo.
    virtual void selectEyeBuffer(int eye);

    const RenderOptions& options() const { return m_options; }

private:
    RenderOptions m_options;
};
