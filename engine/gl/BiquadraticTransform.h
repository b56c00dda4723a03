#pragma once
// BiquadraticTransform: the placement of one terrain cell. A cell is stored
// on a regular grid in its projected coordinates, but the engine draws in
// earth-centred cartesian space, where that grid is curved. The transform
// fits a biquadratic polynomial X(s, t) through nine points of the cell
// (corners, edge midpoints, centre) relative to a render origin near the
// cell, and lifts each vertex by its height along a normal interpolated
// bilinearly from the four corner normals:
//
//   s = x / sizeX, t = -y / sizeY (mesh y runs from 0 down to -sizeY)
//   n = normalise(mix(mix(N0, N1, s), mix(N2, N3, s), t))
//   P = c(s) + t b(s) + t^2 a(s) + z heightScale n        (relative to renderOrigin)
//   c(s) = K0 + s K1 + s^2 K2, b(s) = K3 + s K4 + s^2 K5, a(s) = K6 + s K7 + s^2 K8
//
// Corner c0 is at (s, t) = (0, 0), c1 at (1, 0), c2 at (0, 1), c3 at (1, 1).
//
// The warp runs on the graphics card, either as one ARB vertex program per GL
// context (apply/push, for fixed-function surfaces; the program lives in
// VertexProgramRegistry::biquadratic()) or as the GLSL vertex shader
// "BiquadraticTransform" (prepareShader, for GLSL surfaces), and on the
// processor for single points (transformPoint). The GLSL path also gives the
// fragment shader the cell's corners in the grid's projection and in the
// draped ortho images.
//
// Immutable after construction. GL thread only; the program registry, the
// bound flag, the biquadratic-active flag and the cached grid transform are
// process-wide plain values.

#include "engine/geo/Transform.h"
#include "foundation/Vector.h"

#include <array>
#include <memory>
#include <string>

class CoordinateTransform;
class RenderSpace;

class BiquadraticTransform : public Transform {
public:
    // The four corners in the projection of the render space's transform, in
    // corner order, and their normals (normalised here).
    BiquadraticTransform(const RenderSpace& renderSpace, const Vector2d& c0, const Vector2d& c1, const Vector2d& c2,
        const Vector2d& c3, const std::array<Vector3d, 4>& normals, float heightScale, float sizeX, float sizeY);

    // Binds this context's program (made at the first call in the context)
    // unless it is bound already, and sets the cell's environment parameters.
    void apply() override;
    // Selects the "BiquadraticTransform" vertex shader and sets its uniforms.
    void prepareShader(GLSLProgramManager* manager) override;
    // Sets the biquadratic-active flag, then apply().
    void push() override;
    // Clears the biquadratic-active flag; the program stays enabled.
    void pop() override;
    // (s, t, h) with s and t normalised (t positive) to render space, in
    // single precision.
    Vector3f transformPoint(const Vector3f& local) const override;
    bool hasOrigin() const override { return true; }
    Vector3f origin() const override;

    // The warp of (s, t, z) relative to the render origin, as the vertex
    // programs compute it (z is a mesh height, scaled by heightScale).
    Vector3f localPoint(float s, float t, float z) const;

    const RenderSpace& renderSpace() const { return *m_renderSpace; }
    const Vector3d& renderOrigin() const { return m_renderOrigin; }
    const std::array<Vector3f, 9>& coefficients() const { return m_coeffs; }
    const std::array<Vector3d, 4>& cornerPoints() const { return m_cornerPoints; }
    const std::array<Vector3f, 4>& normals() const { return m_normals; }
    // (scale x, scale y, offset x, offset y) into the mask texture.
    const Vector4f& maskScaleOffset() const { return m_maskScaleOffset; }
    float heightScale() const { return m_heightScale; }
    float sizeX() const { return m_sizeX; }
    float sizeY() const { return m_sizeY; }

    // The texts of the two vertex programs.
    static const char* arbProgramText();
    // The GLSL text as registered: the version line, the draped-image
    // definitions, then the shader.
    static std::string glslShaderSource();
    static const char* const shaderName; // "BiquadraticTransform"

    // The transform into the grid's projection that the GLSL path keeps
    // (null until a cell is prepared with the grid enabled); made anew when
    // the grid's projection, zone or hemisphere change.
    static std::shared_ptr<CoordinateTransform> gridTransform();

private:
    void prepareGrid(GLSLProgramManager& manager) const;
    void prepareOrthos(GLSLProgramManager& manager) const;

    const RenderSpace* m_renderSpace;
    Vector3d m_renderOrigin;
    std::array<Vector3f, 9> m_coeffs;
    std::array<Vector3d, 4> m_cornerPoints;
    std::array<Vector3f, 4> m_normals;
    Vector4f m_maskScaleOffset;
    float m_heightScale;
    float m_sizeX;
    float m_sizeY;
};
