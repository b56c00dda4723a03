#pragma once
// One OpenGL 2-D texture together with the pixels it is made from.
//
// The GL texture is created lazily by the first bind(), so a texture map
// can be built on any thread (a tile worker, a loader) and uploaded when it
// is first drawn. Filters, anisotropy and wrap modes are set when the
// texture is created; later only setWrap() changes the wrap modes.
//
// Ownership flags: OwnsData (1) = the texture map frees its CPU-side pixels
// when destroyed; OwnsTexture (2) = it deletes its GL texture when destroyed.
//
// Threads: every GL call (bind, upload, deleteTexture, setWrap on an
// existing texture, destruction with an owned texture) belongs on the GL
// thread with the context current. Construction and byteSize() need no GL.
// Textures released off the GL thread are deleted later by their owner on
// the GL thread.

#include <cstddef>

class TextureMap {
public:
    enum Ownership : int {
        OwnsData = 1,
        OwnsTexture = 2,
    };

    explicit TextureMap(int ownership);
    TextureMap(const TextureMap&) = delete;
    TextureMap& operator=(const TextureMap&) = delete;

    // Sends the pixels to the currently bound GL_TEXTURE_2D; false when there
    // is nothing it can send.
    virtual bool upload() = 0;
    // Deletes the GL texture when the map owns it (OwnsTexture).
    virtual ~TextureMap();
    // Binds the texture to GL_TEXTURE_2D, creating and uploading it on first
    // use; re-uploads when needsUpload() is set. Returns the texture name
    // (0 when no texture could be made).
    virtual unsigned bind();
    // Deletes the GL texture whatever the flags; the next bind() creates and
    // uploads it again. True when there was one.
    virtual bool deleteTexture();
    // Frees the CPU-side pixels and keeps the GL texture; nothing here.
    virtual bool releaseData();
    virtual unsigned getWidth() = 0;
    virtual unsigned getHeight() = 0;
    // GL pixel format of the data and GL internal format; 0 when unknown.
    virtual unsigned getFormat() = 0;
    virtual int getInternalFormat() = 0;
    // Size of the texture in GPU memory, in bytes.
    virtual std::size_t byteSize() const = 0;

    // Stores the wrap flags (GL_REPEAT when true, GL_CLAMP_TO_EDGE when
    // false); an existing texture is bound and changed at once.
    void setWrap(bool repeatS, bool repeatT);
    bool repeatS() const { return m_repeatS; }
    bool repeatT() const { return m_repeatT; }
    bool needsUpload() const { return m_needsUpload; }
    // Set by users that changed the pixels of an existing texture.
    void setNeedsUpload(bool needsUpload) { m_needsUpload = needsUpload; }
    int ownership() const { return m_ownership; }
    // The GL texture name, 0 before the first bind.
    unsigned textureName() const { return m_textureName; }
    // Forgets the GL texture without a GL call (its context is gone with
    // it); no thread restriction.
    void forgetTexture() { m_textureName = 0; }

    // The maximum anisotropy textures get when they are created (8 unless
    // set; 1 filters without anisotropy). Process-wide, GL thread only;
    // existing textures keep theirs.
    static void setMaxAnisotropy(float anisotropy);
    static float maxAnisotropy();

protected:
    // The two bind forms: plain (re-uploads on needsUpload, linear
    // filtering) and mipmapped (never re-uploads, trilinear filtering).
    unsigned bindPlain();
    unsigned bindMipmapped();

private:
    unsigned createTexture(bool mipmapped);

    bool m_needsUpload = false;
    bool m_repeatS = false;
    bool m_repeatT = false;
    int m_ownership;
    unsigned m_textureName = 0;
};
