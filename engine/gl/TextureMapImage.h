#pragma once
// Texture maps made from an uncompressed ImageBuffer: TextureMapImage
// (one level, linear filtering; re-uploads after setNeedsUpload) and
// MipMapTextureMapImage (a mipmap chain built at upload, trilinear
// filtering; never re-uploads).
//
// Uploadable pixel types: PIXEL_8 (GL_LUMINANCE), PIXEL_I888 (GL_RGB) and
// PIXEL_I8888 (GL_RGBA); the others have format 0 and upload nothing.
// Rows go to GL in buffer order: row 0 is the texture's t = 0 row.
// Thread rules as for TextureMap.

#include "engine/gl/TextureMap.h"

#include <memory>

class ImageBuffer;

class TextureMapImage : public TextureMap {
public:
    // With OwnsData the texture deletes the image when destroyed.
    TextureMapImage(ImageBuffer* image, int ownership);
    // Shares the image: it stays alive as long as the texture does
    // (OwnsData is ignored).
    TextureMapImage(std::shared_ptr<ImageBuffer> image, int ownership);
    ~TextureMapImage() override;

    bool upload() override;
    // Deletes the image (or drops the shared one); the texture keeps working
    // but cannot be uploaded again.
    bool releaseData() override;
    unsigned getWidth() override;
    unsigned getHeight() override;
    unsigned getFormat() override;
    int getInternalFormat() override;
    // Bytes per pixel x width x height.
    std::size_t byteSize() const override;

    ImageBuffer* image() const { return m_image; }

protected:
    // The unpack state that tightly packed rows need.
    static void setUnpackState();

    ImageBuffer* m_image;

private:
    std::shared_ptr<ImageBuffer> m_shared;
};

class MipMapTextureMapImage : public TextureMapImage {
public:
    using TextureMapImage::TextureMapImage;

    bool upload() override;
    unsigned bind() override;
    // Four thirds of the image's bytes.
    std::size_t byteSize() const override;
};
