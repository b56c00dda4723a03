#pragma once
// Transform: the placement of an object drawn in a local frame (terrain
// cells, meshes, photographs, gizmos) in the render space. It multiplies the
// OpenGL model-view matrix for fixed-function drawing and maps single points
// on the processor. Anchored transforms keep an origin in render space: the
// drawer moves a copy of the camera by minus that origin and draws the object
// relative to it, so that single-precision vertices stay small.
//
// GL thread only: apply, push and pop touch the OpenGL matrix stack. Every
// push is paired with one pop by the drawer; a pop without a push does
// nothing.

#include "foundation/Vector.h"

class GLSLProgramManager;

class Transform {
public:
    Transform() = default;
    virtual ~Transform();

    // Multiplies the current OpenGL matrix by the transform.
    virtual void apply() = 0;
    // Selects the transform's vertex shader and sets its uniforms for the
    // next drawn cell; nothing by default.
    virtual void prepareShader(GLSLProgramManager* manager);
    // Saves the current matrix and applies the transform.
    virtual void push() = 0;
    // Restores the matrix saved by push.
    virtual void pop() = 0;
    // The local point in render space.
    virtual Vector3f transformPoint(const Vector3f& local) const = 0;
    // True when the local frame is relative to origin().
    virtual bool hasOrigin() const = 0;
    virtual Vector3f origin() const;

    int pushCount() const { return m_pushCount; }

protected:
    // push/pop for transforms that use the matrix stack: nothing while a
    // terrain cell is drawn through the biquadratic vertex program.
    void pushMatrixAndApply();
    void popMatrix();

    int m_pushCount = 0;
};

// Set while a terrain cell is drawn through the biquadratic vertex program
// (its transform's push sets it, its pop clears it); the matrix transforms
// then leave the matrix stack alone. GL thread only.
bool biquadraticTransformActive();
void setBiquadraticTransformActive(bool active);
