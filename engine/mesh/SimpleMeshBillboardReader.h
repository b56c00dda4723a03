#pragma once
// Billboards from cut-out pictures: a JPEG or PNG image becomes two crossed
// vertical quads (x-z and y-z planes, from -1 to 1 across and 0 to 1 up,
// both faces each) in one transparent part textured with the image. The
// image's top row lies at z = 1.
//
// The image is darkened by its alpha (each colour channel c of a pixel
// with alpha a becomes max(0, c + a - 255), fully transparent pixels black)
// so that the blended fringe of a cut-out does not glow, and scaled to the
// next powers of two when it is not of such a size already.
//
// Threads: no GL call; a loader thread may read a billboard.

#include "engine/mesh/SimpleMeshReader.h"

#include <cstdint>
#include <memory>

class ImageBuffer;

class SimpleMeshBillboardReader : public SimpleMeshReader {
public:
    SimpleMeshBillboardReader();

    FourCC fourCC() const override { return FourCC("BILL"); }
    std::string extensions() const override { return "JPG,PNG"; }
    // The text after the last "." of the file's name, in any letter case,
    // is "JPG" or "PNG" (".jpeg" is not taken).
    bool canRead(const std::string& fileName) const override;
    // Reads the picture by its name; the stream is not used.
    bool read(SimpleMesh& mesh, streams::InputStream* stream, const std::string& fileName) override;

    // The smallest power of two not below n (1 for 0 and 1).
    static std::uint32_t nextPowerOfTwo(std::uint32_t n);
    // A new RGBA image darkened by alpha as above (the source is RGBA).
    static std::unique_ptr<ImageBuffer> darkenByAlpha(const ImageBuffer& rgba);
    // Fills the mesh's vertices and its one part with the crossed quads.
    static void buildGeometry(SimpleMesh& mesh, const std::string& name);
};
