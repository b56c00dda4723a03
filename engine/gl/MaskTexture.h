#pragma once
// MaskTexture: a georeferenced alpha mask draped over the terrain. An 8-bit
// raster (band 1 of a GDAL raster file) whose value is the opacity of the
// terrain texture at that place; the masked terrain surface binds it in
// texture unit 1. Outside the raster the border colour (white) makes the
// terrain fully opaque.
//
// The extent of the last mask made is process-wide (extent()): it is what
// the terrain-cell transforms turn into mask texture coordinates, a
// projected point (x, y) lying at ((x - x0) / (x1 - x0), (y - y0) / (y1 - y0)).
//
// Threads: the raster is read wherever the dataset is loaded (no GL); the
// texture is created at the first bind on the GL thread, which frees the
// pixels. Masks are made before drawing starts.

#include <cstdint>

class MaskTexture {
public:
    struct Extent {
        double x0 = 0.0, y0 = 0.0; // the raster's origin corner
        double x1 = 0.0, y1 = 0.0; // the opposite corner
    };
    static const Extent& extent();

    // An empty mask over the extent: 16 x 16 transparent pixels.
    MaskTexture(double x0, double y0, double x1, double y1);
    // A mask read from a raster file; a failed load leaves it without data.
    explicit MaskTexture(const char* path);
    ~MaskTexture();
    MaskTexture(const MaskTexture&) = delete;
    MaskTexture& operator=(const MaskTexture&) = delete;

    // Reads band 1 of the raster and sets the process-wide extent from its
    // geotransform. False with an error line when the file cannot be opened,
    // has no geotransform or its pixels cannot be read (the extent is then
    // left as it was).
    bool load(const char* path);
    // Uploads at the first call, then binds the texture to GL_TEXTURE_2D of
    // the active unit. False (texture 0 bound) without data or on a GL error.
    bool bind();
    // Makes the GL texture from the pixels and frees them, whatever GL says.
    void upload();
    void deleteTexture();

    unsigned width() const { return m_width; }
    unsigned height() const { return m_height; }
    bool hasData() const { return m_data != nullptr; }
    unsigned textureName() const { return m_texture; }

private:
    void freeData();

    unsigned m_width = 0;
    unsigned m_height = 0;
    std::uint8_t* m_data = nullptr; // C allocator; freed by upload
    unsigned m_texture = 0;
};
