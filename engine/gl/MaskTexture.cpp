/*
 * Reads an 8-bit mask from a raster, or makes a blank one, and turns it into an alpha texture on
 * first use. Pixels wait in C-allocated memory until bind() finds no texture name and calls
 * upload(), which hands them to GL and frees them. From then on only the texture name is left, and
 * deleteTexture() has to be called with a GL context before the object goes, since the destructor
 * frees just the pixels. The extent is shared by all masks, so the last one set applies.
 */
#include "engine/gl/MaskTexture.h"

#include "engine/geo/GdalDriverRegistration.h"
#include "foundation/Log.h"

#include <GL/glew.h>
#include <gdal.h>

#include <cstdlib>
#include <cstring>

namespace {

MaskTexture::Extent g_extent;

// No GL texture is wider or higher; a raster that claims more is refused
// before its pixels are allocated.
constexpr int maximumSide = 32768;

// Clearing the lowest set bit leaves 0 only for a power of two: 16 & 15 is 0, but 12 & 11 is 8.
// Zero would pass that test, hence the separate check.
bool isPowerOfTwo(unsigned v)
{
    return v != 0 && (v & (v - 1)) == 0;
}

} // namespace

const MaskTexture::Extent& MaskTexture::extent()
{
    return g_extent;
}

MaskTexture::MaskTexture(double x0, double y0, double x1, double y1)
{
    g_extent = Extent { x0, y0, x1, y1 };
    m_width = 16;
    m_height = 16;
    m_data = static_cast<std::uint8_t*>(std::calloc(16 * 16, 1));
}

MaskTexture::MaskTexture(const char* path)
{
    load(path);
}

MaskTexture::~MaskTexture()
{
    // The GL texture is deleted by the engine (deleteTexture) on the GL thread.
    freeData();
}

void MaskTexture::freeData()
{
    std::free(m_data);
    m_data = nullptr;
}

// The pixels go into a local buffer that replaces m_data only after a complete read, so a failure
// leaves the previous pixels and size in place. Each exit after a successful open closes the
// dataset.
bool MaskTexture::load(const char* path)
{
    registerGdalDriversOnce();
    GDALDatasetH dataset = GDALOpen(path, GA_ReadOnly);
    if (!dataset) {
        logging::error() << "Could not open Mask Texture " << path;
        return false;
    }
    const int width = GDALGetRasterXSize(dataset);
    const int height = GDALGetRasterYSize(dataset);
    const int bands = GDALGetRasterCount(dataset);
    if (!isPowerOfTwo(static_cast<unsigned>(width)) || !isPowerOfTwo(static_cast<unsigned>(height)))
        logging::warning(logging::Important) << "MaskTexture is non-power-of-2 (" << width << "x" << height
                                             << ") ==> severe performance troubles on older GPUs";
    if (width <= 0 || height <= 0 || width > maximumSide || height > maximumSide) {
        logging::error() << path << " - a mask of " << width << "x" << height << " pixels does not fit into a texture.";
        GDALClose(dataset);
        return false;
    }
    double geoTransform[6];
    if (GDALGetGeoTransform(dataset, geoTransform) != CE_None) {
        logging::error() << path << " - Could not get GeoTransform.";
        GDALClose(dataset);
        return false;
    }
    // Origin plus pixel size times pixel count: origin x 500000, pixel width 10 and 1024 columns
    // give x1 = 510240. A north-up raster has a negative geoTransform[5], so y1 lies below y0; its
    // top row is uploaded first and matches y0 at texture coordinate 0. The rotation terms [2] and
    // [4] are not used.
    g_extent = Extent { geoTransform[0], geoTransform[3], geoTransform[1] * width + geoTransform[0],
        geoTransform[5] * height + geoTransform[3] };
    if (bands > 1)
        logging::warning(logging::Important)
            << "MaskTexture is obviously not an alpha map, the number of bands is: " << bands;

    // Widened before multiplying; the largest accepted raster, 32768 x 32768, needs 2^30 bytes.
    const std::size_t size = static_cast<std::size_t>(width) * static_cast<std::size_t>(height);
    auto* data = static_cast<std::uint8_t*>(std::malloc(size));
    if (!data) {
        logging::error() << path << " - no memory for " << width << "x" << height << " mask pixels.";
        GDALClose(dataset);
        return false;
    }
    GDALRasterBandH band = bands >= 1 ? GDALGetRasterBand(dataset, 1) : nullptr;
    if (!band) {
        logging::error() << path << " - Could not fetch first rasterband";
        GDALClose(dataset);
        std::free(data);
        return false;
    }
    // GDAL converts other sample types to bytes here. The two zero spacings mean tightly packed
    // pixels and rows, which upload relies on.
    if (GDALRasterIO(band, GF_Read, 0, 0, width, height, data, width, height, GDT_Byte, 0, 0) != CE_None) {
        logging::error() << path << " - RasterIO failed.";
        GDALClose(dataset);
        std::free(data);
        return false;
    }
    GDALClose(dataset);
    freeData();
    m_data = data;
    m_width = static_cast<unsigned>(width);
    m_height = static_cast<unsigned>(height);
    return true;
}

void MaskTexture::upload()
{
    if (!m_data)
        return;
    // Drops errors left by earlier GL calls, so that the check below reports this upload only.
    while (glGetError() != GL_NO_ERROR) { }
    glGenTextures(1, &m_texture);
    glBindTexture(GL_TEXTURE_2D, m_texture);
    // Rows are packed without padding. With GL's default alignment of 4, a 2-pixel row would be
    // read as 4 bytes and the image would shear.
    glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_ALPHA, static_cast<GLsizei>(m_width), static_cast<GLsizei>(m_height), 0, GL_ALPHA,
        GL_UNSIGNED_BYTE, m_data);
    glPixelStorei(GL_UNPACK_ALIGNMENT, 4);
    if (glGetError() != GL_NO_ERROR)
        logging::error() << "Error uploading mask texture!";
    // glTexImage2D has copied the pixels by now, so the buffer is no longer needed.
    freeData();
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_BORDER);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_BORDER);
    const GLfloat white[4] = { 1.0f, 1.0f, 1.0f, 1.0f };
    glTexParameterfv(GL_TEXTURE_2D, GL_TEXTURE_BORDER_COLOR, white);
}

// Without data upload returns early, the name stays 0, and texture 0 is bound with a false result.
bool MaskTexture::bind()
{
    if (!m_texture)
        upload();
    glBindTexture(GL_TEXTURE_2D, m_texture);
    return m_texture != 0 && glGetError() == GL_NO_ERROR;
}

void MaskTexture::deleteTexture()
{
    if (m_texture) {
        glDeleteTextures(1, &m_texture);
        m_texture = 0;
    }
}
