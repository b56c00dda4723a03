#pragma once
// Resource codecs: each resource of a complex-mesh file is one "RESR" chunk,
// a 16-byte header (resource id, type, encoding, 0) and a body that the
// codec registered for the pair (type, encoding) writes and reads. The raw
// encoding "ERAW" exists for vertex buffers ("VTXB"), index buffers
// ("IDXB") and 2-D textures ("TEX2"):
//   vertex body:  element type code, element size, count, element type code, component size, the elements
//   index body:   element type code, element size, count, the indices
//   texture body: flags (1 mip-mapped, 2 repeat s, 4 repeat t), width u16, height u16,
//                 pixel type, bytes per pixel, row size, data size, the pixel rows
// The compressed encoding "ES3T" stores 2-D textures as DXT1 blocks:
//   flags, width u16, height u16, size, then the blocks; mip-mapped: the
//   level count, then per level (full size down to 1 x 1) its byte count
//   and its blocks.
// Every count and size of a body is checked against its element or pixel
// type and against the bytes left in the chunk before anything is
// allocated; a body that disagrees fails its read with a logged reason.
//
// GUI thread (or the thread that reads or writes the mesh file).

#include "complexmesh/Registry.h"

#include <cstdint>
#include <iosfwd>
#include <string>

namespace io {
class Chunk;
class ChunkedIO;
} // namespace io
namespace streams {
class OutputStream;
}

namespace mesh {

class Resource;

struct ResourceIOPluginRegistryKey {
    ResourceIOPluginRegistryKey(const FourCC& type, const FourCC& encoding)
        : type(type)
        , encoding(encoding)
    {
    }
    FourCC type;
    FourCC encoding;
    friend bool operator<(const ResourceIOPluginRegistryKey& a, const ResourceIOPluginRegistryKey& b)
    {
        return a.type < b.type || (a.type == b.type && a.encoding < b.encoding);
    }
};
// "(VTXB,ERAW)".
std::ostream& operator<<(std::ostream& out, const ResourceIOPluginRegistryKey& key);

class ResourceReader {
public:
    explicit ResourceReader(const FourCC& encoding)
        : m_encoding(encoding)
    {
    }
    virtual ~ResourceReader() = default;
    // Fills the resource from the chunk, positioned after the header.
    virtual bool read(Resource* resource, io::Chunk& chunk);
    const FourCC& encoding() const { return m_encoding; }

private:
    FourCC m_encoding;
};

class ResourceWriter {
public:
    explicit ResourceWriter(const FourCC& encoding)
        : m_encoding(encoding)
    {
    }
    virtual ~ResourceWriter() = default;
    virtual bool write(const Resource* resource, streams::OutputStream& stream);
    const FourCC& encoding() const { return m_encoding; }

private:
    FourCC m_encoding;
};

template <typename T> class ResourceIOPluginRegistry : public Registry<ResourceIOPluginRegistryKey, T> {
public:
    // The encodings registered for a resource type, in key order, each
    // followed by a blank.
    std::string supportedEncodings(const FourCC& type) const
    {
        std::string text;
        for (const auto& entry : this->byKey())
            if (entry.first.type == type)
                text += fourCCText(entry.first.encoding) + " ";
        return text;
    }
};

ResourceIOPluginRegistry<ResourceReader>& resourceReaderRegistry();
ResourceIOPluginRegistry<ResourceWriter>& resourceWriterRegistry();
// Registers the raw codecs (once per process).
void registerResourceCodecs();

// Writes the resource as a "RESR" chunk with the encoding; the chunk's id,
// or 0 (logged) when no writer handles the pair or the writer fails.
std::uint32_t writeResourceChunk(const Resource& resource, const FourCC& encoding, io::ChunkedIO& container);
// The resource stored in the chunk with that id (the caller's), or null.
Resource* readResourceChunk(std::uint32_t chunkId, io::ChunkedIO& container);
// An empty resource of the type holding the given id, or null.
Resource* createResource(const FourCC& type, std::uint32_t id);

} // namespace mesh
