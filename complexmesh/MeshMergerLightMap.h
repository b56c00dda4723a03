#pragma once
// The light-map merger ("LMAP"): bakes precomputed lighting into a model.
// It takes two simple meshes of the same surface, a diffuse mesh (parts with
// colours, textures and texture coordinates) and a light-map mesh (one part,
// one texture: the light map, with its own coordinates), pairs each diffuse
// triangle with the light-map triangle at the same three corner positions,
// and adds to a complex mesh one material group per diffuse part, drawn by
// a light-map shader: "LMCL" (colour x light map) for an untextured part,
// "LMTX" (texture x light map) for a textured one, each plus the additive
// ambient colour.
//
//   mesh::MeshMergerLightMap merger;
//   merger.setAdditiveColor(Vector3f(0.1f, 0.1f, 0.1f));
//   const SimpleMesh* sources[2] = { diffuse.get(), lightMap.get() };
//   merger.merge(&destination, 2, sources);
//
// Every corner becomes a vertex of its own ("MeshVertices",
// "MeshTextureCoordinates", "MeshLightMapTextureCoordinates"), then the
// diffuse textures ("Texture#n") and "LightMap", and per part with
// triangles "FaceIndicesMatGroup#i" and the group "MatGroup#i". Positions
// match within a small tolerance, across grid-cell borders too.
//
// A merge that fails (bad arguments, an index beyond its vertices or
// textures, a corner or face without its partner, a name the destination
// already holds) logs its reason and answers false with the destination as
// it was; the sources are only read.
//
// GUI thread (no GL calls: the textures upload when first bound).

#include "complexmesh/ComplexMeshPlugins.h"
#include "config/PropertyProvider.h"
#include "foundation/Vector.h"

class SimpleMesh;

namespace mesh {

class MeshMergerLightMap : public ComplexMeshMerger {
public:
    MeshMergerLightMap();
    ~MeshMergerLightMap() override;

    FourCC type() const override { return FourCC("LMAP"); }
    bool merge(ComplexMesh* destination, int sourceCount, const SimpleMesh* const* sources) override;
    void resetProperties() override;

    Vector3f getMultiplicativeColor() const { return m_multiplicative; }
    void setMultiplicativeColor(const Vector3f& colour) { m_multiplicative = colour; }
    Vector3f getAdditiveColor() const { return m_additive; }
    void setAdditiveColor(const Vector3f& colour) { m_additive = colour; }

private:
    Vector3f m_multiplicative { 1, 1, 1 };
    Vector3f m_additive { 0, 0, 0 };
    props::MemberProperty<Vector3f> m_multiplicativeProperty;
    props::MemberProperty<Vector3f> m_additiveProperty;
};

} // namespace mesh
