#pragma once
// ComplexMeshRenderStage: the bounding-box list of the complex meshes (model
// files placed in UTM coordinates) that the terrain engine draws. Keys are
// the meshes' numbers in the order they were added; the user data says which
// file to load and how to place it. The stage always reports its depth range,
// the float limits when nothing was visible (they leave a merged range as it
// is).
//
// Threads as BBListRenderStage.

#include "engine/render/BBListRenderStage.h"
#include "engine/mesh/ComplexMeshDrawable.h"

#include <string>

struct ComplexMeshUserData {
    std::string path;
    double offset[3] = { 0.0, 0.0, 0.0 };
    // Radians.
    double rotation[3] = { 0.0, 0.0, 0.0 };
    double scale[3] = { 1.0, 1.0, 1.0 };
};

class ComplexMeshRenderStage : public BBListRenderStage<unsigned int, ComplexMeshUserData, mesh::ComplexMeshDrawable> {
public:
    explicit ComplexMeshRenderStage(int residentLimit);

    bool getDepthRange(float& nearDistance, float& farDistance) override;

    // Loads the mesh file of the user data and gives it the user data's
    // scale and rotation; null (with the error logged) when no reader reads
    // the file.
    static mesh::ComplexMeshDrawable* loadMesh(const ComplexMeshUserData& userData);

    // A loader for the load-request signal that loads at once on the
    // emitting (GL) thread and hands the result in with setMesh:
    //   stage.loadRequest.connect(&stage, &ComplexMeshRenderStage::loadNow);
    void loadNow(BBListRenderStage* stage, unsigned int key, ComplexMeshUserData userData);
};
