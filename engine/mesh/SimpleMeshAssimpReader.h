#pragma once
// General 3-D model files (COLLADA, 3DS, OBJ, PLY, STL, glTF, DXF,
// LightWave, X and more) read through the Open Asset Import Library: every mesh of the
// imported scene, its node transforms applied and its polygons
// triangulated, becomes one part of the SimpleMesh, in scene order, all
// parts sharing one vertex array. A part's texture is the first texture of
// its material's diffuse, specular, ambient, emissive or light-map list (in
// this order), read from beside the model; a texture that cannot be read
// leaves the part untextured and white. Triangles keep the native files'
// winding (clockwise seen from outside), as the mesh maker writes them.
//
// Threads: no GL call; a loader thread may read a model.

#include "engine/mesh/SimpleMeshReader.h"

class SimpleMeshAssimpReader : public SimpleMeshReader {
public:
    SimpleMeshAssimpReader();

    std::string extensions() const override;
    // Reads the file by its name; the stream is not used. The library runs
    // in an import process of its own (ModelImportProcess, with its default
    // limits): its abort, crash or stall is a failed read. False when the
    // library reads no meshes, a face is not a triangle, the import process
    // ends without an answer, or anything else fails; the reason, naming the
    // file, is logged and kept as lastFailure(); the mesh is left empty.
    bool read(SimpleMesh& mesh, streams::InputStream* stream, const std::string& fileName) override;
    // The same import in the calling process (for the fuzzer and the
    // tools); throws on faces that are not triangles.
    bool convertScene(SimpleMesh& mesh, const std::string& fileName);

    // Whether a PLY file's header is one the library can be given: false,
    // with the reason in why, for a header that announces more elements
    // than the file has bytes, an element without properties, no end of
    // the header, or (text files) fewer lines than elements. Files that are
    // not PLY pass. The viewer and the mesh maker ask it before an import;
    // the message they give is "PLY header announces " followed by why.
    static bool plausiblePly(const std::string& fileName, std::string& why);

    // The post-processing asked of the library: joined identical vertices,
    // triangulated polygons, node transforms applied to the vertices.
    static unsigned importFlags();
};
