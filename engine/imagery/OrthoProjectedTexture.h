#pragma once
// OrthoProjectedTexture: a georeferenced raster (orthophoto, map; anything
// GDAL opens with a geotransform and a spatial reference the engine can
// convert) to drape over the terrain through the ortho slots
// (OrthoProjectedTextureOptions). Creation reads only the meta data; the
// pixels are read at each display (loadImage), reduced to fit the texture
// size limit when the raster is larger.
//
//   OrthoProjectedTexture::ptr image = OrthoProjectedTexture::create(path);
//   const MetaData meta = image->getMetaData();
//   OrthoProjectedTextureOptions::instance().uploadTexture(0, meta.corners(),
//       meta.transform, image->loadImage());
//
// File names are in the file system's own encoding. Failures throw
// std::runtime_error naming the file. GUI thread only (GDAL's shared
// datasets are opened per call).

#include "foundation/GeodCoord.h"
#include "foundation/Vector.h"

#include <array>
#include <memory>
#include <string>

class CoordinateTransform;
class ImageBuffer;

class OrthoProjectedTexture {
public:
    using ptr = std::shared_ptr<OrthoProjectedTexture>;

    struct MetaData {
        int width = 0;
        int height = 0;
        int bandCount = 0;
        // x = g0 + col g1 + row g2, y = g3 + col g4 + row g5.
        std::array<double, 6> geoTransform { { 0.0, 1.0, 0.0, 0.0, 0.0, 1.0 } };
        std::shared_ptr<CoordinateTransform> transform;

        Vector2d pixelToProjected(int column, int row) const;
        // The top-left corners of the four corner pixels: 0 (0, 0), 1 (width
        // - 1, 0), 2 (0, height - 1), 3 (width - 1, height - 1). Throws for
        // an index above 3.
        Vector2d getProjectedCorner(unsigned index) const;
        std::array<Vector2d, 4> corners() const;
        // Throws when the transform fails.
        GeodCoordd projectedToGeodetic(const Vector2d& projected) const;
    };

    // Reads the meta data. Throws when the file does not open as a raster
    // ("cannot load meta data for '<file>'") or has no georeference the
    // engine can convert ("'<file>' has no usable georeference").
    static ptr create(const std::string& fileName);

    MetaData getMetaData() const { return m_metaData; }
    const std::string& getFileName() const { return m_fileName; }
    // The list's text for the image.
    const std::string& name() const { return m_fileName; }

    // The whole raster, 8 bits per channel, RGB for 3 bands and RGBA for 4,
    // top row first. Larger than maxEdge on a side, it is read reduced (by
    // GDAL, keeping its aspect) so that both sides fit; 0 takes
    // textureSizeLimit(). Throws when the file no longer opens, its band
    // count is not 3 or 4, or the pixels cannot be read (a file cut short).
    std::unique_ptr<ImageBuffer> loadImage(int maxEdge = 0) const;

    // The geodetic position of the centre pixel (width / 2, height / 2).
    GeodCoordd getCenter() const;

    // The texture edge images are read to: GL_MAX_TEXTURE_SIZE of the
    // current context (when one is current), at most 4096.
    static int textureSizeLimit();
    // The size loadImage reads for a width x height raster within maxEdge.
    static void fittedSize(int width, int height, int maxEdge, int& outWidth, int& outHeight);

    explicit OrthoProjectedTexture(const std::string& fileName);

private:
    MetaData m_metaData;
    std::string m_fileName;
};
