// Fuzz target: georeferenced images as the panel of draped images reads
// them. The bytes become a file of GDAL's memory file system; the image's
// meta data, corners and centre are read, then its pixels (reduced to at
// most 256 pixels a side, as a texture limit would) with a matte applied.

#include "engine/gl/OrthoProjectedTextureOptions.h"
#include "engine/imagery/OrthoProjectedTexture.h"
#include "terrain-support/ImageBuffer.h"

#include <cpl_conv.h>
#include <cpl_error.h>
#include <cpl_vsi.h>

#include <cstddef>
#include <cstdint>
#include <exception>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    static const bool quiet = [] {
        CPLSetErrorHandler(CPLQuietErrorHandler);
        // Keep GDAL's block cache small: it holds decoded tiles between inputs.
        CPLSetConfigOption("GDAL_CACHEMAX", "16");
        return true;
    }();
    (void)quiet;
    const std::string path = "/vsimem/ortho_image_fuzz.tif";
    VSILFILE* file = VSIFileFromMemBuffer(path.c_str(), const_cast<GByte*>(data), static_cast<vsi_l_offset>(size), FALSE);
    if (!file)
        return 0;
    VSIFCloseL(file);
    try {
        const OrthoProjectedTexture::ptr image = OrthoProjectedTexture::create(path);
        const OrthoProjectedTexture::MetaData meta = image->getMetaData();
        (void)meta.corners();
        (void)image->getCenter();
        std::unique_ptr<ImageBuffer> pixels = image->loadImage(256);
        if (pixels)
            OrthoProjectedTextureOptions::applyMatte(*pixels, 0x000000);
    } catch (const std::exception&) {
        // Refused with a message: what the panel shows.
    }
    VSIUnlink(path.c_str());
    return 0;
}
