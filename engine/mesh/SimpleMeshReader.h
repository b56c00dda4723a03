#pragma once
// Reader plug-ins of simple meshes. ioplugin::Reader is the base of every
// file reader plug-in: a named property provider with a key (FourCC) and a
// list of file extensions. SimpleMeshReader reads into a SimpleMesh;
// SimpleMeshDefaultReader reads the native ".mesh" files.
//
// Native mesh file, little-endian, floats IEEE single precision:
//   origin (3 floats: northing, easting, height), upper box corner
//   (3 floats), lower box corner (3 floats), vertex count V (int32), V
//   vertices (x, y, z, u, v floats), texture count T (int32), part count P
//   (int32), then P parts: colour (4 floats), texture index (int32, 1-based,
//   0 = none), triangle count N (int32), N x 3 vertex indices (uint32).
// Texture t (1..T) is the PNG "<name>.<t>.png" beside the file "<name>.mesh".
//
// The reader checks every count against the bytes left before it allocates,
// every index against V and every texture index against T, and fails on a
// file that ends inside any block.
//
// Threads: a reader may fill a new mesh on a loader thread (no GL calls);
// the registry itself is filled on first use, without a lock.

#include "config/FourCC.h"
#include "config/PropertyProvider.h"

#include <string>

class SimpleMesh;
namespace streams {
class InputStream;
}

namespace ioplugin {

class Reader : public props::PropertyProvider {
public:
    explicit Reader(const std::string& name);
    ~Reader() override;

    // The reader's key; 0 for readers without one.
    virtual FourCC fourCC() const;
    // Extensions separated by any of ";", "," or " ".
    virtual std::string extensions() const = 0;
    // A second acceptance probe; no reader of meshes answers it.
    virtual bool canReadData(const void* data, std::size_t size) const;
    // Whether the file name's extension is one of extensions(), ignoring case.
    virtual bool canRead(const std::string& fileName) const;
    // Runs beforeConfigure(), then applies "key=value;..." to the properties.
    virtual bool configure(const std::string& text, int mode);
    virtual void beforeConfigure();
};

} // namespace ioplugin

class SimpleMeshReader : public ioplugin::Reader {
public:
    using ioplugin::Reader::Reader;

    // Fills the mesh from the stream; fileName locates side files (textures).
    virtual bool read(SimpleMesh& mesh, streams::InputStream* stream, const std::string& fileName) = 0;
    // The typed entry of the plug-in interface; forwards to read().
    virtual bool readTyped(SimpleMesh& mesh, streams::InputStream* stream, const std::string& fileName);

    // Why the calling thread's last failed read failed ("Model "<file>" not
    // read: <reason>"), for the message to the user; empty when the reader
    // said nothing. Cleared by clearLastFailure (SimpleMesh::loadFromFile
    // clears it before each read).
    static const std::string& lastFailure();
    static void clearLastFailure();

protected:
    static void setLastFailure(const std::string& text);
};

class SimpleMeshDefaultReader : public SimpleMeshReader {
public:
    SimpleMeshDefaultReader();

    FourCC fourCC() const override { return FourCC("mesh"); }
    std::string extensions() const override { return "mesh"; }
    // The text after the last "." (the whole name without one) is "MESH" in
    // any letter case.
    bool canRead(const std::string& fileName) const override;
    // On a malformed file or a texture that cannot be loaded: false, the
    // textures made so far deleted, the reason logged.
    bool read(SimpleMesh& mesh, streams::InputStream* stream, const std::string& fileName) override;
};
