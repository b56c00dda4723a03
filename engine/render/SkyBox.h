#pragma once
// SkyBox: six sky images on a cube around the eye, drawn before anything
// else of the scene, turned to the local horizon of the camera's position
// on the earth. The engine widget makes one when the configuration names
// six images in SKYBOX_IMAGE.
//
// Face order: 0 below, 1 above, 2 north, 3 south, 4 west, 5 east. Side
// faces have the sky's top at the image's top row; the top and bottom
// faces have north at the image's top and east to the left (above) or to
// the right (below) when seen from inside the cube.
//
// GUI/GL thread only.

#include "engine/gl/RenderOptions.h"
#include "engine/render/RenderStage.h"

#include <string>
#include <vector>

class SkyBox : public RenderStage {
public:
    SkyBox();
    ~SkyBox() override;

    // Reads SKYBOX_IMAGE as a list: exactly six names become the faces
    // (true); any other count leaves the faces as they were (false).
    bool loadImages();
    // Decodes the six images SKYBOX_IMAGE names on a thread of its own
    // while the start goes on (nothing when it names another count), as a
    // prefetch of the plain icon factory: the first drawing takes the faces
    // it draws from there; a face it does not draw stays out of the factory.
    // GUI thread; the image folders must not change until then.
    static void prefetchImages();
    const std::vector<std::string>& faces() const { return m_faces; }

    void onUpdate(const Camera& camera, const RenderOptions& options) override;
    // Draws the cube with the sky camera's projection, which stays loaded.
    // When a face image cannot be had, draws nothing this time.
    void onRender(const Camera& camera, int pass) override;

    // The texture coordinates of the local cube corner (x, y, z), each -50
    // or +50, on face f.
    static void faceTexCoord(int face, const double corner[3], double& s, double& t);

private:
    RenderOptions m_options;
    std::vector<std::string> m_faces;
};
