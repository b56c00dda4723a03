/*
 * Keeps the module's registries as function-local statics and fills them in one guarded call,
 * which also installs the engine's loader hook. The hook turns a path into a drawable: it checks
 * the file, runs loadComplexMesh and wraps the mesh in a ComplexMeshPlacement. A load that fails,
 * by a null result or by an exception derived from std::exception, ends as one logged reason and a
 * null return.
 */
#include "complexmesh/ComplexMeshPlugins.h"

#include "complexmesh/ComplexMesh.h"
#include "complexmesh/ComplexMeshCHCellReader.h"
#include "complexmesh/ComplexMeshFile.h"
#include "complexmesh/ComplexMeshPlacement.h"
#include "complexmesh/MeshMergerLightMap.h"
#include "complexmesh/ResourceCodecs.h"
#include "complexmesh/Resource.h"
#include "complexmesh/Shader.h"
#include "complexmesh/ShaderLightMap.h"
#include "engine/mesh/ComplexMeshDrawable.h"
#include "foundation/Log.h"
#include "foundation/Stream.h"
#include "terrain-support/IOException.h"

#include <exception>
#include <filesystem>
#include <system_error>

namespace mesh {

bool ComplexMeshMerger::configure(const std::string& text, int mode)
{
    // The reset makes the result depend on the text alone: a key the text leaves out gets its
    // default, not the value of an earlier call.
    resetProperties();
    return props::PropertyProvider::configure(this, text, mode);
}

FactoryRegistry<Resource>& resourceFactoryRegistry()
{
    static FactoryRegistry<Resource> registry;
    return registry;
}

FactoryRegistry<Shader>& shaderFactoryRegistry()
{
    static FactoryRegistry<Shader> registry;
    return registry;
}

Registry<FourCC, ComplexMeshMerger>& complexMeshMergerRegistry()
{
    static Registry<FourCC, ComplexMeshMerger> registry;
    return registry;
}

ioplugin::ReaderPluginRegistry<ComplexMesh>& complexMeshReaderRegistry()
{
    static ioplugin::ReaderPluginRegistry<ComplexMesh> registry;
    return registry;
}

void registerComplexMeshPlugins()
{
    // Guards against a second pass, which would register the same keys again and install the
    // loader hook twice.
    static bool done = false;
    if (done)
        return;
    done = true;
    // The last argument hands the instance to the registry, as ReaderPluginRegistry::add does, so
    // nothing here deletes these objects.
    resourceFactoryRegistry().register_(FourCC("IDXB"), new TypedFactory<Resource, ResourceIndexBuffer>, true);
    resourceFactoryRegistry().register_(FourCC("VTXB"), new TypedFactory<Resource, ResourceVertexBuffer>, true);
    resourceFactoryRegistry().register_(FourCC("TEX2"), new TypedFactory<Resource, ResourceTexture2D>, true);
    shaderFactoryRegistry().register_(FourCC("SCOL"), new TypedFactory<Shader, ShaderSingleColor>, true);
    shaderFactoryRegistry().register_(FourCC("STEX"), new TypedFactory<Shader, ShaderSingleTexture>, true);
    shaderFactoryRegistry().register_(FourCC("LMCL"), new TypedFactory<Shader, ShaderSingleColorLightMap>, true);
    shaderFactoryRegistry().register_(FourCC("LMTX"), new TypedFactory<Shader, ShaderSingleTextureLightMap>, true);
    complexMeshMergerRegistry().register_(FourCC("LMAP"), new MeshMergerLightMap, true);
    registerResourceCodecs();
    complexMeshWriterRegistry().register_(FourCC("CMPM"), new ComplexMeshDefaultWriter, true);
    // Order matters: findReader answers with the first reader that accepts a path, so the default
    // reader is asked before the cell reader.
    complexMeshReaderRegistry().add(new ComplexMeshDefaultReader);
    complexMeshReaderRegistry().add(new ComplexMeshCHCellReader);
    // The engine loads its complex meshes through this module; a file that
    // breaks the reader is a failed load, not the end of the frame.
    // The message names the user's file and what is wrong with it, in the
    // reader's words (never the place in our sources that found it).
    registerComplexMeshReader([](const std::string& path) -> ComplexMeshDrawable* {
        std::string reason;
        // The result is dropped on purpose: a reason left by an earlier load must not be reported
        // for this one.
        takeReadFailure();
        std::error_code error;
        // The error_code overload reports a failed status query as false instead of throwing,
        // which matters because this line stands outside the try block.
        if (!std::filesystem::is_regular_file(path, error)) {
            logging::error() << "The complex mesh file " << path << " cannot be read: it does not exist";
            return nullptr;
        }
        try {
            ComplexMesh* loaded = loadComplexMesh(path);
            if (loaded)
                return new ComplexMeshPlacement(loaded);
            // A null mesh comes without an exception, so the reason has to be fetched; an empty
            // one gets the general wording.
            reason = takeReadFailure();
            if (reason.empty())
                reason = "no reader takes it";
        } catch (const io::IOException& e) {
            reason = "it is damaged or cut short (" + e.reason() + ")";
        } catch (const streams::StreamException&) {
            reason = "it is cut short (a value reaches past its end)";
        } catch (const std::exception& e) {
            // Must stay the last handler, since the first match wins and this one takes everything
            // derived from std::exception.
            reason = e.what();
        }
        logging::error() << "The complex mesh file " << path << " cannot be read: " << reason;
        return nullptr;
    });
}

} // namespace mesh
