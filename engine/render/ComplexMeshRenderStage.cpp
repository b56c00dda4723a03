/*
 * Reads model files for the bounding-box list and gives them their scale and rotation; loadNow()
 * answers a load request on the spot by passing the result of loadMesh() to setMesh().
 */
#include "engine/render/ComplexMeshRenderStage.h"

#include "foundation/Log.h"

ComplexMeshRenderStage::ComplexMeshRenderStage(int residentLimit)
    : BBListRenderStage(residentLimit)
{
}

bool ComplexMeshRenderStage::getDepthRange(float& nearDistance, float& farDistance)
{
    lastDepthRange(nearDistance, farDistance);
    return true;
}

mesh::ComplexMeshDrawable* ComplexMeshRenderStage::loadMesh(const ComplexMeshUserData& userData)
{
    mesh::ComplexMeshDrawable* loaded = mesh::loadComplexMeshDrawable(userData.path);
    if (!loaded) {
        logging::error() << "Loading " << userData.path << " failed.";
        return nullptr;
    }
    for (int i = 0; i < 3; ++i)
        loaded->scale[i] = float(userData.scale[i]);
    loaded->rotation = Matrix3f::fromEuler(userData.rotation[0], userData.rotation[1], userData.rotation[2]);
    loaded->placementSet = true;
    return loaded;
}

void ComplexMeshRenderStage::loadNow(BBListRenderStage* stage, unsigned int key, ComplexMeshUserData userData)
{
    // Requests of other stages are ignored. A failed load still hands in null under its key.
    if (stage == this)
        setMesh(key, loadMesh(userData));
}
