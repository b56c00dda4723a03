#pragma once
// Shaders of baked lighting: a surface modulated by a light map, plus an
// optional secondary colour added after texturing (GL colour sum).
//
//   "LMTX" SingleTextureLightMapShader: Color x Texture (unit 0, TXM1 with
//          TX1A) x LightMap (unit 1, TXM2 with TX2A) + SecondaryColor
//   "LMCL" SingleColorLightMapShader:   Color x LightMap (unit 0, TXM1 with
//          TX1A; 2-D textures only) + SecondaryColor
//
// Slots as every complex-mesh shader (Shader.h): PrimitiveType, IndexCount,
// IndexBase, Color, AlphaMode, AlphaTestOp, the Vertices and Indices and
// the textures are required; SecondaryColor and AlphaTestRefVal are not.
// Without the secondary-colour extension the secondary colour is dropped;
// without multitexturing the light map of "LMTX" is.
//
// GUI/GL thread only.

#include "complexmesh/Shader.h"

namespace mesh {

class ShaderLightMap : public Shader {
public:
    bool isTransparent() const override;
    void bind() override;
    void unbind() override;
    void draw() override;

protected:
    ShaderLightMap(const std::string& name, const FourCC& type, bool textured);

private:
    bool m_textured;
    bool m_bound = false;
    bool m_colourSum = false;
};

// "LMTX": a texture modulated by a light map on the second unit.
class ShaderSingleTextureLightMap : public ShaderLightMap {
public:
    ShaderSingleTextureLightMap();
};

// "LMCL": one colour modulated by a light map.
class ShaderSingleColorLightMap : public ShaderLightMap {
public:
    ShaderSingleColorLightMap();
};

} // namespace mesh
