#pragma once
// ProjectedTextureImage: the image file of a projected photograph, with its
// raster size and a small preview texture for the photograph's view cone.
// The file must open through GDAL with exactly three bands (RGB).
//
// The preview's longest side is desiredTextureSize; with bilinearFiltering
// the image is read large and halved with filtering until it reaches the
// preview size, otherwise GDAL reads it at the preview size directly. The
// first read is never larger than a few times the preview (GDAL reduces a
// large image on reading), so a huge photograph does not need its whole
// pixels in memory.
//
// GUI/GL thread only (the preview is a GL texture, uploaded at its first bind).

#include <memory>
#include <string>

class TextureMapImage;

class ProjectedTextureImage {
public:
    // The preview's longest side in pixels (1024 at start) and whether it
    // is reduced with filtering (true at start), for every image.
    static int desiredTextureSize;
    static bool bilinearFiltering;

    // Throws std::runtime_error: "cannot open the dataset '<file>'", or
    // "<file>: unexpected number of channels" unless it has three bands.
    explicit ProjectedTextureImage(const std::string& fileName);
    ~ProjectedTextureImage();

    // The preview size for a longest side of n (rounded to whole pixels).
    void fitTextureSize(int longestSide);
    // Reads the preview (replacing an earlier one). Throws when the file no
    // longer opens or its pixels cannot be read; the old preview stays then.
    void loadTexture();
    void releaseTexture();
    bool hasTexture() const { return static_cast<bool>(m_texture); }
    // Binds the preview to the active texture unit; nothing without one.
    void bindTexture();

    const std::string& getFileName() const { return m_fileName; }
    int width() const { return m_width; }
    int height() const { return m_height; }
    int texWidth() const { return m_texWidth; }
    int texHeight() const { return m_texHeight; }
    const std::shared_ptr<TextureMapImage>& texture() const { return m_texture; }

private:
    std::string m_fileName;
    int m_width = 0, m_height = 0;
    // Before the first fitTextureSize: no preview, 0 x 0.
    int m_texWidth = 0, m_texHeight = 0;
    std::shared_ptr<TextureMapImage> m_texture;
};
