#pragma once
// The plug-ins of the complex-mesh module and their process-wide
// registries, each made on first use and destroyed at exit:
//   resourceFactoryRegistry    "IDXB", "VTXB", "TEX2"
//   shaderFactoryRegistry      "SCOL", "STEX", "LMCL", "LMTX"
//   complexMeshMergerRegistry  the mesh mergers: "LMAP" (MeshMergerLightMap.h)
//   complexMeshReaderRegistry  the complex-mesh file readers: "CMPM" (".cpm"
//                              files), "CHCL" (".dat" cell files)
// registerComplexMeshPlugins fills them once per process (later calls do
// nothing) and installs the engine's loader hook, so that the engine's
// complex-mesh stage loads and draws meshes of this module.
//
// GUI thread only.

#include "complexmesh/Registry.h"
#include "engine/mesh/SimpleMeshReader.h"

#include <string>

namespace streams {
class InputStream;
}

namespace ioplugin {

// A reader plug-in that fills an object of T from a stream.
template <typename T> class TypedReader : public Reader {
public:
    using Reader::Reader;
    // source names the stream (its file name) for side files and messages.
    virtual bool read(T& object, streams::InputStream* stream, const std::string& source) = 0;
};

template <typename T> class ReaderPluginRegistry : public mesh::Registry<FourCC, TypedReader<T>> {
public:
    // The first reader in registration order that accepts the path, or null.
    TypedReader<T>* findReader(const std::string& path) const
    {
        for (const auto& e : this->entries())
            if (e.instance->canRead(path))
                return e.instance;
        return nullptr;
    }
    // Registers the reader, owned, under its own key; null is ignored.
    void add(TypedReader<T>* reader)
    {
        if (reader)
            this->register_(reader->fourCC(), reader, true);
    }
};

} // namespace ioplugin

class SimpleMesh;

namespace mesh {

class ComplexMesh;
class Resource;
class Shader;

// A merger of complex meshes, as its registry sees it.
class ComplexMeshMerger : public props::PropertyProvider {
public:
    using props::PropertyProvider::PropertyProvider;
    virtual FourCC type() const = 0;
    // Fills the destination from sourceCount source meshes (only read);
    // false, logged, with the destination as it was.
    virtual bool merge(ComplexMesh* destination, int sourceCount, const SimpleMesh* const* sources) = 0;
    // Restores the defaults, then applies "key=value;..." to the properties.
    virtual bool configure(const std::string& text, int mode);
    virtual void resetProperties() = 0;
};

FactoryRegistry<Resource>& resourceFactoryRegistry();
FactoryRegistry<Shader>& shaderFactoryRegistry();
Registry<FourCC, ComplexMeshMerger>& complexMeshMergerRegistry();
ioplugin::ReaderPluginRegistry<ComplexMesh>& complexMeshReaderRegistry();

void registerComplexMeshPlugins();

} // namespace mesh
