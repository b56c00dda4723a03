#pragma once
// The instantiator of texture channels ("texturemap", "normalmap"): decodes
// one texture cell on the tile pipeline's instantiation worker and is itself
// the texture the terrain surface binds on the render thread. Its instance
// is the instantiator as a TextureMap (static_cast<TextureMap*>(instance)).
//
// Texture cell (little-endian): u32 format code of the tile image codec
// (1 Raw, 2 JPEG, 3 JPC, 4 JP2, 5 S3TC, 6 PNG, 7 DXT1, 8 DXT3, 9 DXT5), then
// the payload. Codes 5, 7, 8, 9 carry u32 width, u32 height and the S3TC
// blocks: they are not decompressed; the GL texture is made from the cell's
// own blocks (the cache keeps the cell bytes while the entry is
// instantiated). Other codes are decoded into an ImageBuffer; RGBA rows
// whose mean colour value is below 1.5 of 255 are then cleared to zero,
// alpha included (the black edges of imagery become transparent).
//
// A cell that cannot be decoded (unknown code, codec failure, block payload
// shorter than its declared picture) is a failed instantiation: instantiate
// answers false and there is no instance.
//
// The GL texture object (a TextureMapS3TC or TextureMapImage that owns only
// its GL texture) is made at the first bind, which keeps the deferred-delete
// queue of the context current then (DeferredDeleteQueue.h). release() may
// run on any thread: it queues the texture object on that queue, which the
// GL thread drains at the end of that context's next frame (or at the next
// request completion of a dataset drawn there). A texture object whose GL
// texture was never made is destroyed at once.
//
// Threads: the instantiation worker (decode), the render thread (bind and
// the size and format queries) and the evicting thread (release, byteSize)
// meet on the instantiator's mutex. Lock order: the instantiator's mutex,
// then the queue's. GL calls happen only in bind() and deleteTexture(), on
// the GL thread.

#include "engine/gl/TextureMap.h"
#include "quadstore/StreamInstantiator.h"

#include <cstdint>
#include <memory>
#include <mutex>

class DeferredDeleteQueue;
class ImageBuffer;

namespace texture_instantiator_detail {

// The two bases each have a byteSize of their own: the texture side counts
// nothing (the cache counts the instantiator), the instantiator side the
// decoded image. Each answers through its own class so that neither
// override hides the other.
class TextureSide : public TextureMap {
public:
    using TextureMap::TextureMap;
    std::size_t byteSize() const final { return 0; }
};

class InstantiatorSide : public StreamInstantiator {
public:
    std::uint32_t byteSize() const final { return decodedBytes(); }

protected:
    virtual std::uint32_t decodedBytes() const = 0;
};

} // namespace texture_instantiator_detail

class TextureMapInstantiator : public texture_instantiator_detail::TextureSide,
                               public texture_instantiator_detail::InstantiatorSide {
public:
    TextureMapInstantiator();
    // Releases as release() does (a texture object goes to the queue).
    ~TextureMapInstantiator() override;

    // ---- StreamInstantiator -------------------------------------------------
    using StreamInstantiator::instantiate;
    // decodeCell; on success the instance is this texture map.
    bool instantiate(
        std::uint32_t x, std::uint32_t y, std::uint32_t level, const std::uint8_t* bytes, std::uint32_t size) override;
    // Textures are not written back: null.
    const std::uint8_t* serialize(std::uint32_t& size) override;
    // Frees the decoded image, queues the texture object for deletion on the
    // GL thread and clears the instance.
    void release() override;
    std::unique_ptr<StreamInstantiator> clone() const override;

    // ---- TextureMap -----------------------------------------------------------
    // The texture object uploads itself: false.
    bool upload() override;
    // Makes the texture object when there is none, binds it and returns its
    // GL name (0 while nothing is decoded).
    unsigned bind() override;
    // Deletes the texture object's GL texture and the object; false when
    // there is none.
    bool deleteTexture() override;
    // Nothing is freed: true.
    bool releaseData() override;
    // Those of the texture object, made first when there is none (0 while
    // nothing is decoded).
    unsigned getWidth() override;
    unsigned getHeight() override;
    unsigned getFormat() override;
    int getInternalFormat() override;

    // Decodes the cell unless a decode is already held; false when the cell
    // cannot be decoded (the instantiator stays empty).
    bool decodeCell(const std::uint8_t* bytes, std::uint32_t size);

    std::uint32_t formatCode() const;
    bool decoded() const;
    bool bound() const;
    // The decoded image (null for the block formats); valid until release.
    const ImageBuffer* decodedImage() const;

    // Clears the rows of an RGBA image whose R + G + B total stays below
    // width x 4.5 (rounded half up); other pixel types are left alone.
    static void clearDarkRows(ImageBuffer& image);

private:
    class TextureDeleteOp;

    std::uint32_t decodedBytes() const override;
    // The texture object, made when there is none; null while nothing is
    // decoded. Called with the mutex held.
    TextureMap* textureLocked();
    void releaseLocked();

    mutable std::mutex m_mutex;
    std::uint32_t m_format = 0;
    // Codes 5, 7, 8, 9: the picture size and the blocks inside the cell bytes.
    const std::uint8_t* m_blocks = nullptr;
    std::uint32_t m_blockWidth = 0;
    std::uint32_t m_blockHeight = 0;
    // Other codes: the decoded image.
    std::unique_ptr<ImageBuffer> m_image;
    std::unique_ptr<TextureMap> m_texture;
    // The queue of the context the GL texture was made in.
    std::shared_ptr<DeferredDeleteQueue> m_deleteQueue;
    bool m_decoded = false;
    bool m_bound = false;
};
