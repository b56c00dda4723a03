/*
 * Opens a three-band image to learn its raster size and, on request, builds a reduced RGB copy of
 * it as a texture. The constructor reads no pixels. loadTexture works out the preview size, opens
 * the file again, has GDAL reduce a large image on reading and does the remaining reductions in an
 * ImageBuffer. The texture is replaced last, so a failure on the way leaves the earlier one in
 * place.
 */
#include "engine/imagery/ProjectedTextureImage.h"

#include "engine/gl/GLContextRecord.h"
#include "engine/gl/TextureMapImage.h"
#include "engine/imagery/GDALTexture.h"
#include "terrain-support/ImageBuffer.h"

#include <GL/glew.h>
#include <gdal_priv.h>

#include <algorithm>
#include <cmath>
#include <stdexcept>

// Read at each loadTexture, so a change shows in a preview only when it is loaded again.
int ProjectedTextureImage::desiredTextureSize = 1024;
bool ProjectedTextureImage::bilinearFiltering = true;

ProjectedTextureImage::ProjectedTextureImage(const std::string& fileName)
    : m_fileName(fileName)
{
    const std::shared_ptr<GDALDataset> dataset = openSharedGDALDataset(fileName);
    if (dataset->GetRasterCount() != 3)
        throw std::runtime_error(fileName + ": unexpected number of channels");
    m_width = dataset->GetRasterXSize();
    m_height = dataset->GetRasterYSize();
}

ProjectedTextureImage::~ProjectedTextureImage() = default;

void ProjectedTextureImage::fitTextureSize(int longestSide)
{
    // The longer side becomes longestSide and the other keeps the proportion: 6000 x 4000 with
    // 1024 gives 1024 x 683. A smaller image is scaled up, and the lower bound of 1 keeps a very
    // narrow one from losing a side.
    const float scale = static_cast<float>(std::max(longestSide, 1)) / static_cast<float>(std::max(m_width, m_height));
    m_texWidth = std::max(1, static_cast<int>(std::floor(static_cast<float>(m_width) * scale + 0.5f)));
    m_texHeight = std::max(1, static_cast<int>(std::floor(static_cast<float>(m_height) * scale + 0.5f)));
}

void ProjectedTextureImage::loadTexture()
{
    fitTextureSize(desiredTextureSize);
    // Rows are packed at three bytes a pixel, so 683 pixels take 2049 bytes, which GL's default
    // row alignment of 4 would misread. GL may only be called with a current context.
    if (GLContextRecord::currentContextKey())
        glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    const std::shared_ptr<GDALDataset> dataset = openSharedGDALDataset(m_fileName);
    if (dataset->GetRasterCount() < 3)
        throw std::runtime_error(m_fileName + ": unexpected number of channels");
    const int width = dataset->GetRasterXSize(), height = dataset->GetRasterYSize();

    int bufferWidth = m_texWidth, bufferHeight = m_texHeight;
    if (bilinearFiltering) {
        // Halving from the full size to the preview, where GDAL takes over
        // the halvings while the image is still more than four times the
        // preview on both sides.
        bufferWidth = width;
        bufferHeight = height;
        // For 6000 x 4000 and a preview of 1024 x 683 the limits are 4096 and 2732, so one halving
        // gives a read of 3000 x 2000.
        while (bufferWidth > 4 * m_texWidth && bufferHeight > 4 * m_texHeight) {
            bufferWidth = std::max(bufferWidth / 2, m_texWidth);
            bufferHeight = std::max(bufferHeight / 2, m_texHeight);
        }
    }
    auto buffer = std::make_shared<ImageBuffer>();
    if (!buffer->create(static_cast<uint32_t>(bufferWidth), static_cast<uint32_t>(bufferHeight), PIXEL_I888))
        throw std::runtime_error("not enough memory for the preview of '" + m_fileName + "'");
    int bands[3] = { 1, 2, 3 };
    GDALRasterIOExtraArg extra;
    INIT_RASTERIO_EXTRA_ARG(extra);
    extra.eResampleAlg = GRIORA_Average;
    // The spacings of 3 bytes a pixel, one row a line and 1 byte a band interleave the bands as
    // RGB.
    if (dataset->RasterIO(GF_Read, 0, 0, width, height, buffer->data(), bufferWidth, bufferHeight, GDT_Byte, 3, bands,
            3, static_cast<GSpacing>(bufferWidth) * 3, 1, &extra)
        != CE_None)
        throw std::runtime_error("cannot read the pixels of '" + m_fileName + "'");
    if (bilinearFiltering) {
        // Each side stops at its own target, so the loop ends even if one arrives first: 3000 x
        // 2000 goes to 1500 x 1000, then to 1024 x 683.
        while (static_cast<int>(buffer->width()) != m_texWidth || static_cast<int>(buffer->height()) != m_texHeight) {
            const int w = std::max(static_cast<int>(buffer->width()) / 2, m_texWidth);
            const int h = std::max(static_cast<int>(buffer->height()) / 2, m_texHeight);
            if (!buffer->resize(w, h))
                throw std::runtime_error("cannot reduce the preview of '" + m_fileName + "'");
        }
    }
    m_texture = std::make_shared<TextureMapImage>(std::move(buffer), TextureMap::OwnsTexture);
}

void ProjectedTextureImage::releaseTexture()
{
    m_texture.reset();
}

void ProjectedTextureImage::bindTexture()
{
    if (m_texture)
        m_texture->bind();
}
