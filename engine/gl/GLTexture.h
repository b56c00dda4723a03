#pragma once
// Textures that back the buffers of off-screen render targets (and that
// drawing code binds to texture units). GLTexture2D is a plain 2-D or
// rectangle texture of one size with optional mipmaps.
// Threads: GUI/GL thread only.

class GLColorFormat;
class GLDepthFormat;

class GLTexture {
public:
    GLTexture() = default;
    virtual ~GLTexture();
    GLTexture(const GLTexture&) = delete;
    GLTexture& operator=(const GLTexture&) = delete;

    // Replaces a whole level with the data (in the format's pixel layout).
    virtual bool Upload(const GLColorFormat& format, const void* data, int level) = 0;
    bool Upload(const GLColorFormat& format, const void* data) { return Upload(format, data, 0); }
    // Replaces the rectangle (x, y, width, height) of a level. Unless the data
    // is tightly packed, its rows are as long as the level's width.
    virtual bool UploadRegion(const GLColorFormat& format, const void* data, int level, int x, int y, int width,
        int height, bool tightlyPacked)
        = 0;
    virtual void Destroy();
    // Binds to a texture unit and enables the target there. A non-zero
    // expected target that differs from this texture's is an error.
    virtual bool Bind(int unit, unsigned expectedTarget = 0);
    virtual void Unbind();
    virtual int GetWidth(int level) const = 0;
    virtual int GetHeight(int level) const = 0;
    virtual int GetDepth(int level) const;

    int unit() const { return m_unit; }
    bool mipmapped() const { return m_mipmapped; }
    bool written() const { return m_written; }
    unsigned name() const { return m_name; }
    unsigned target() const { return m_target; }

protected:
    int m_unit = 0;
    bool m_mipmapped = false;
    bool m_written = false;
    unsigned m_name = 0;
    unsigned m_target = 0;
};

class GLTexture2D : public GLTexture {
public:
    explicit GLTexture2D(bool rectangle = false);
    ~GLTexture2D() override;

    // Makes the GL texture (no storage yet): clamped, nearest filtering.
    bool Allocate(int width, int height, bool mipmapped);
    // Allocate and define level 0 (and the mipmap chain when asked).
    bool Create(int width, int height, const GLColorFormat& format, bool mipmapped);
    bool Create(int width, int height, const GLDepthFormat& format, bool mipmapped);

    bool Upload(const GLColorFormat& format, const void* data, int level) override;
    using GLTexture::Upload;
    bool UploadRegion(const GLColorFormat& format, const void* data, int level, int x, int y, int width,
        int height, bool tightlyPacked) override;
    int GetWidth(int level) const override;
    int GetHeight(int level) const override;

private:
    int m_width = 0;
    int m_height = 0;
};
