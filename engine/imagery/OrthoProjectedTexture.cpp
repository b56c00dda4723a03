/*
 * Reads the size and georeference of a raster when it is added and its pixels later, on request.
 * The constructor fills the meta data and proves it usable by converting the centre pixel to
 * geodetic coordinates, so a raster that cannot be placed never becomes an object. loadImage opens
 * the file again, compares it with that meta data and reads it at the size chosen by fittedSize.
 * Corner and centre positions go through pixelToProjected, which applies the geotransform.
 */
#include "engine/imagery/OrthoProjectedTexture.h"

#include "engine/geo/CoordinateTransform.h"
#include "engine/geo/GDALRasterHelpers.h"
#include "engine/gl/GLContextRecord.h"
#include "terrain-support/ImageBuffer.h"

#include <GL/glew.h>
#include <gdal_priv.h>

#include <algorithm>
#include <cmath>
#include <stdexcept>

namespace {

const int largestOrthoEdge = 4096;

} // namespace

// Whole indices name a pixel's top-left corner. With g = (500000, 0.5, 0, 5400000, 0, -0.5),
// column 100 and row 200 give (500050, 5399900).
Vector2d OrthoProjectedTexture::MetaData::pixelToProjected(int column, int row) const
{
    const std::array<double, 6>& g = geoTransform;
    return Vector2d(g[0] + column * g[1] + row * g[2], g[3] + column * g[4] + row * g[5]);
}

Vector2d OrthoProjectedTexture::MetaData::getProjectedCorner(unsigned index) const
{
    switch (index) {
    case 0:
        return pixelToProjected(0, 0);
    case 1:
        return pixelToProjected(width - 1, 0);
    case 2:
        return pixelToProjected(0, height - 1);
    case 3:
        return pixelToProjected(width - 1, height - 1);
    default:
        throw std::runtime_error("OrthoProjectedTexture::MetaData::getProjectedCorner: invalid corner index");
    }
}

std::array<Vector2d, 4> OrthoProjectedTexture::MetaData::corners() const
{
    return { getProjectedCorner(0), getProjectedCorner(1), getProjectedCorner(2), getProjectedCorner(3) };
}

// A missing transform, a reported failure and a non-finite result all end in the same exception,
// which the constructor relies on to reject a raster.
GeodCoordd OrthoProjectedTexture::MetaData::projectedToGeodetic(const Vector2d& projected) const
{
    GeodCoordd geodetic;
    if (!transform || !transform->projectedToGeodetic(projected, geodetic) || !std::isfinite(geodetic.lat)
        || !std::isfinite(geodetic.lon))
        throw std::runtime_error("OrthoProjectedTexture::MetaData::projectedToGeodetic: transformation failed");
    return geodetic;
}

OrthoProjectedTexture::ptr OrthoProjectedTexture::create(const std::string& fileName)
{
    return std::make_shared<OrthoProjectedTexture>(fileName);
}

OrthoProjectedTexture::OrthoProjectedTexture(const std::string& fileName)
    : m_fileName(fileName)
{
    const std::shared_ptr<GDALDataset> dataset = openGDALDataset(fileName, true, true);
    if (!dataset || dataset->GetRasterXSize() <= 0 || dataset->GetRasterYSize() <= 0)
        throw std::runtime_error("cannot load meta data for '" + fileName + "'");
    m_metaData.width = dataset->GetRasterXSize();
    m_metaData.height = dataset->GetRasterYSize();
    m_metaData.bandCount = dataset->GetRasterCount();
    m_metaData.transform = makeGDALGeoreference(dataset.get());
    double g[6] = { 0.0, 1.0, 0.0, 0.0, 0.0, 1.0 };
    // The result needs its own test: the default coefficients have determinant 1 and would pass
    // the check below as if they were a real georeference.
    const bool hasGeoTransform = dataset->GetGeoTransform(g) == CE_None;
    std::copy(g, g + 6, m_metaData.geoTransform.begin());
    // Without a geotransform the image would be draped over a square metre
    // at the projection's origin; without a projection the engine knows,
    // nowhere at all: refused here rather than at display.
    const double determinant = g[1] * g[5] - g[2] * g[4];
    // A zero determinant means both pixel axes fall on one line, so the image would cover no area.
    if (!hasGeoTransform || determinant == 0.0 || !std::isfinite(determinant) || !m_metaData.transform
        || !m_metaData.transform->isValid())
        throw std::runtime_error("'" + fileName + "' has no usable georeference");
    // A valid transform can still fail at this raster's position, so one real conversion is tried.
    // It reads m_metaData and has to follow the assignments above; the exception is replaced by
    // one that names the file.
    try {
        getCenter();
    } catch (const std::runtime_error&) {
        throw std::runtime_error("'" + fileName + "' has no usable georeference");
    }
}

// One scale for both sides keeps the aspect: 8192 x 6000 within 4096 scales by 0.5 to 4096 x 3000.
// Rasters that fit are never enlarged, and maxEdge of 0 or less means no limit. The clamp keeps a
// thin image at one pixel: 100000 x 10 would otherwise get height 0.
void OrthoProjectedTexture::fittedSize(int width, int height, int maxEdge, int& outWidth, int& outHeight)
{
    outWidth = width;
    outHeight = height;
    if (maxEdge <= 0 || (width <= maxEdge && height <= maxEdge))
        return;
    const double scale = std::min(double(maxEdge) / width, double(maxEdge) / height);
    outWidth = std::clamp(static_cast<int>(std::floor(width * scale)), 1, maxEdge);
    outHeight = std::clamp(static_cast<int>(std::floor(height * scale)), 1, maxEdge);
}

int OrthoProjectedTexture::textureSizeLimit()
{
    GLint glMax = 0;
    // OpenGL may only be asked while a context is current; otherwise glMax stays 0 and the fixed
    // limit applies.
    if (GLContextRecord::currentContextKey())
        glGetIntegerv(GL_MAX_TEXTURE_SIZE, &glMax);
    return glMax > 0 ? std::min<int>(glMax, largestOrthoEdge) : largestOrthoEdge;
}

std::unique_ptr<ImageBuffer> OrthoProjectedTexture::loadImage(int maxEdge) const
{
    const std::shared_ptr<GDALDataset> dataset = openGDALDataset(m_fileName, true, true);
    if (!dataset)
        throw std::runtime_error("cannot open '" + m_fileName + "'");
    const int bands = m_metaData.bandCount;
    // Checked here and not at creation: a one-band raster can be added and gives its corners and
    // centre, but its pixels cannot be loaded.
    if (bands != 3 && bands != 4)
        throw std::runtime_error("unsupported number of channels (<3 or >4) in input image: " + m_fileName);
    // The file may have changed since its meta data was read.
    if (dataset->GetRasterXSize() != m_metaData.width || dataset->GetRasterYSize() != m_metaData.height
        || dataset->GetRasterCount() != bands)
        throw std::runtime_error("'" + m_fileName + "' has changed since it was added");

    int width = 0, height = 0;
    fittedSize(m_metaData.width, m_metaData.height, maxEdge > 0 ? maxEdge : textureSizeLimit(), width, height);
    auto image = std::make_unique<ImageBuffer>();
    if (!image->create(static_cast<uint32_t>(width), static_cast<uint32_t>(height),
            bands == 3 ? PIXEL_I888 : PIXEL_I8888))
        throw std::runtime_error("not enough memory for the pixels of '" + m_fileName + "'");
    // A null band list selects bands 1 to the count in file order. Pixels are spaced by the band
    // count and rows by width times that count, so the channels lie interleaved without padding.
    const CPLErr result = dataset->RasterIO(GF_Read, 0, 0, m_metaData.width, m_metaData.height, image->data(), width,
        height, GDT_Byte, bands, nullptr, bands, static_cast<GSpacing>(width) * bands, 1, nullptr);
    if (result != CE_None)
        throw std::runtime_error("cannot read the pixels of '" + m_fileName + "'");
    return image;
}

GeodCoordd OrthoProjectedTexture::getCenter() const
{
    // Integer halves pick a whole pixel: width 5 gives column 2.
    return m_metaData.projectedToGeodetic(m_metaData.pixelToProjected(m_metaData.width / 2, m_metaData.height / 2));
}
