#pragma once
// A graphics texture made from an ImageBuffer.
//
// Flags: OwnsImage (1) = the texture deletes the image buffer;
// DeletesTexture (2) = the texture deletes its graphics texture when
// destroyed. The modified flag makes the next bind() upload the image's
// pixels again (the texture atlas sets it after drawing into a page).
// bind() and the destructor touch OpenGL and belong on the GL thread.

#include <cstdint>
#include <memory>

class ImageBuffer;

class TextureMapImage {
public:
    enum Flags : unsigned {
        OwnsImage = 1,
        DeletesTexture = 2,
    };

    TextureMapImage(ImageBuffer* image, unsigned flags);
    // Shares the image: it stays alive as long as the texture does.
    TextureMapImage(std::shared_ptr<ImageBuffer> image, unsigned flags);
    ~TextureMapImage();
    TextureMapImage(const TextureMapImage&) = delete;
    TextureMapImage& operator=(const TextureMapImage&) = delete;

    ImageBuffer* image() const { return m_image; }
    unsigned flags() const { return m_flags; }
    bool modified() const { return m_modified; }
    void setModified(bool modified) { m_modified = modified; }
    // The graphics texture name, 0 before the first bind.
    unsigned textureId() const { return m_texture; }

    // Binds the texture to the current unit, creating it on first use and
    // uploading the pixels when they are new or modified. Needs a current GL
    // context. False for an image the upload cannot take (pixel formats 0, 2
    // and 3 are uploaded as 8-bit single channel, RGB and RGBA).
    bool bind();

private:
    ImageBuffer* m_image;
    std::shared_ptr<ImageBuffer> m_shared;
    unsigned m_flags;
    bool m_modified = true;
    unsigned m_texture = 0;
};
