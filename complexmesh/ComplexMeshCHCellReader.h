#pragma once
// The reader of cell files (".DAT"): a 32-byte header whose last four bytes
// count the cells, then per cell its texture file name (u32 length and the
// characters), its indices (u32 count, u32 each, counted from the cell's
// first vertex), its vertices (u32 count, three floats each) and one pair
// of texture coordinates per vertex (no count). All numbers little-endian.
//
// The whole file becomes one complex mesh: one shared position array
// ("CellVertices"), texture-coordinate array ("CellTextureCoordinates") and
// index array ("CellIndices"), then one texture per cell ("CellTexture#i")
// and one material group per cell on the root ("CellMatGroup#i", a
// single-texture shader drawing the cell's run of the shared indices).
//
//   mesh::registerComplexMeshPlugins();
//   std::unique_ptr<mesh::ComplexMesh> m(mesh::loadComplexMesh("valley.dat"));
//
// A relative texture name is looked up beside the cell file first, then
// against the working folder. Counts are checked against the bytes left in
// the file before anything is sized, and an index beyond its cell's
// vertices fails the read. A file without cells, or whose cells hold no
// vertices or no indices, gives an empty mesh (no resources, no groups). A
// short header or texture name throws streams::StreamException; every other
// failure is logged and answers false, with nothing added to the mesh.
//
// The thread that loads the mesh; no GL calls (textures upload when first
// bound).

#include "complexmesh/CellMesh.h"
#include "complexmesh/ComplexMeshPlugins.h"

#include <string>

namespace streams {
class Reader;
}

namespace mesh {

class ComplexMesh;

class ComplexMeshCHCellReader : public ioplugin::TypedReader<ComplexMesh> {
public:
    ComplexMeshCHCellReader();
    FourCC fourCC() const override { return FourCC("CHCL"); }
    std::string extensions() const override { return "DAT"; }
    bool read(ComplexMesh& mesh, streams::InputStream* stream, const std::string& source) override;

    // Reads one cell record and decodes its texture (a relative name looked
    // up in folder first, when folder is not empty).
    virtual bool readCellMesh(CellMesh* cell, streams::Reader& reader, const std::string& folder);
    // Fills the mesh from the cells, which read() has checked.
    virtual void buildMesh(ComplexMesh* mesh, const CellMeshList& cells);
};

} // namespace mesh
