/*
 * Turns the bytes of one cell into a texture in two steps: decoding, which needs no GL, and making
 * the GL texture, which waits for the first bind(). Block-compressed cells are used in place
 * through a pointer into the cell's bytes, while other formats are decoded into an image owned
 * here. The texture object is built from either one on demand. One mutex guards this state, and
 * releasing hands an existing GL texture to the delete queue of the context that made it.
 */
#include "engine/dataset/TextureMapInstantiator.h"

#include "engine/dataset/TextureMapS3TC.h"
#include "engine/gl/DeferredDeleteQueue.h"
#include "engine/gl/TextureMapImage.h"
#include "terrain-support/ImageBuffer.h"
#include "terrain-support/ImageCodec.h"

#include <cstring>

namespace {

std::uint32_t getU32(const std::uint8_t* p)
{
    return std::uint32_t(p[0]) | (std::uint32_t(p[1]) << 8) | (std::uint32_t(p[2]) << 16) | (std::uint32_t(p[3]) << 24);
}

bool isBlockFormat(std::uint32_t code)
{
    return code == ImageCodec::S3TC || code == ImageCodec::DXT1 || code == ImageCodec::DXT3 || code == ImageCodec::DXT5;
}

} // namespace

// Deletes one texture object's GL texture on the GL thread, then the object.
class TextureMapInstantiator::TextureDeleteOp : public DeferredDeleteOp {
public:
    explicit TextureDeleteOp(std::unique_ptr<TextureMap> texture)
        : m_texture(std::move(texture))
    {
    }
    // Both run() and abandon() leave m_texture null after using it, so an operation takes one of
    // the two, once.
    void run() override
    {
        m_texture->deleteTexture();
        m_texture.reset();
    }
    void abandon() override
    {
        m_texture->forgetTexture();
        m_texture.reset();
    }

private:
    std::unique_ptr<TextureMap> m_texture;
};

TextureMapInstantiator::TextureMapInstantiator()
    : TextureSide(OwnsTexture)
{
}

TextureMapInstantiator::~TextureMapInstantiator()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    releaseLocked();
}

bool TextureMapInstantiator::instantiate(
    std::uint32_t, std::uint32_t, std::uint32_t, const std::uint8_t* bytes, std::uint32_t size)
{
    if (!decodeCell(bytes, size))
        return false;
    // instance refers to this object, not to m_texture, so its users go through the methods here,
    // which build the texture on demand.
    instance = static_cast<TextureMap*>(this);
    return true;
}

const std::uint8_t* TextureMapInstantiator::serialize(std::uint32_t& size)
{
    size = 0;
    return nullptr;
}

void TextureMapInstantiator::release()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    releaseLocked();
    instance = nullptr;
}

// The caller holds m_mutex, which is not recursive; release() and the destructor both lock it
// first. The image goes before the texture object made from it, so deleting a texture must not
// read its pixels. m_format keeps its value, and m_decoded tells whether there is a cell.
void TextureMapInstantiator::releaseLocked()
{
    m_blocks = nullptr;
    m_blockWidth = m_blockHeight = 0;
    m_image.reset();
    m_decoded = false;
    if (m_texture) {
        if (m_texture->textureName() == 0 || !m_deleteQueue) {
            m_texture.reset(); // no GL texture was made
        } else {
            // The GL texture goes on the GL thread, in the context that made
            // it; the queue's mutex is taken inside ours.
            m_deleteQueue->push(std::make_unique<TextureDeleteOp>(std::move(m_texture)));
        }
        m_deleteQueue.reset();
        m_bound = false;
    }
}

// The clone starts empty: neither the decoded cell nor the texture is carried over.
std::unique_ptr<StreamInstantiator> TextureMapInstantiator::clone() const
{
    return std::make_unique<TextureMapInstantiator>();
}

bool TextureMapInstantiator::decodeCell(const std::uint8_t* bytes, std::uint32_t size)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    // A second call keeps the first cell and ignores the new bytes; release() must come before
    // another cell can be decoded.
    if (m_decoded)
        return true;
    if (!bytes || size < 4)
        return false;
    // A cell starts with a little-endian format code, and the rest is the payload for that format.
    const std::uint32_t code = getU32(bytes);
    const std::uint8_t* payload = bytes + 4;
    const std::uint32_t payloadSize = size - 4;
    if (isBlockFormat(code)) {
        // The upload reads every block of the declared picture from the cell.
        if (payloadSize < 8)
            return false;
        const std::uint32_t width = getU32(payload), height = getU32(payload + 4);
        // The comparison is made in 64 bits against what is left after the two size words. A 256 x
        // 256 DXT1 picture takes 32768 bytes at 8 per 4 x 4 block, so its payload must hold at
        // least 32776.
        if (width == 0 || height == 0
            || TextureMapS3TC::blockBytes(int(code), width, height) > std::uint64_t(payloadSize - 8))
            return false;
        // This points into the caller's buffer without a copy, so the cell's bytes must stay in
        // place until release() or until no texture will be made from them.
        m_blocks = payload + 8;
        m_blockWidth = width;
        m_blockHeight = height;
    } else {
        // The image stays local until decoding succeeds, so a failure leaves the members as they
        // were.
        auto image = std::make_unique<ImageBuffer>();
        ImageCodec codec;
        codec.setEncodedBuffer(payload, payloadSize);
        codec.setImage(image.get());
        codec.setFormat(int(code));
        if (!codec.decode() || image->empty())
            return false;
        clearDarkRows(*image);
        m_image = std::move(image);
    }
    m_format = code;
    m_decoded = true;
    return true;
}

// Blackens rows whose first three bytes per pixel average below 1.5. For width 256 the threshold
// is 1152: a row of all ones sums to 768 and is cleared, a row of all twos would reach 1536 and
// stays.
void TextureMapInstantiator::clearDarkRows(ImageBuffer& image)
{
    if (image.pixelType() != PIXEL_I8888 || image.bytesPerPixel() != 4 || !image.data())
        return;
    const std::uint64_t width = image.width();
    // width x 3 x 1.5 rounded half up: (9 x width + 1) / 2.
    const std::uint64_t threshold = (9 * width + 1) / 2;
    const std::size_t rowBytes = image.rowBytes();
    std::uint8_t* row = image.data();
    for (std::uint32_t y = 0; y < image.height(); ++y, row += rowBytes) {
        std::uint64_t sum = 0;
        const std::uint8_t* p = row;
        // The sum stops as soon as it reaches the threshold, so bright rows cost a few pixels
        // each.
        for (std::uint64_t x = 0; x < width && sum < threshold; ++x, p += 4)
            sum += unsigned(p[0]) + p[1] + p[2];
        // The fourth byte of each pixel, which the sum leaves out, is set to 0 as well.
        if (sum < threshold)
            std::memset(row, 0, rowBytes);
    }
}

// The caller holds m_mutex. The object is made on first use and borrows m_blocks or m_image, so
// both are kept after it exists. Without a decoded cell the result is null, which callers answer
// with 0.
TextureMap* TextureMapInstantiator::textureLocked()
{
    if (m_texture || !m_decoded)
        return m_texture.get();
    if (isBlockFormat(m_format))
        m_texture = std::make_unique<TextureMapS3TC>(
            int(m_format), m_blockWidth, m_blockHeight, const_cast<std::uint8_t*>(m_blocks), OwnsTexture);
    else
        m_texture = std::make_unique<TextureMapImage>(m_image.get(), OwnsTexture);
    return m_texture.get();
}

bool TextureMapInstantiator::upload()
{
    return false;
}

unsigned TextureMapInstantiator::bind()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    TextureMap* texture = textureLocked();
    if (!texture)
        return 0;
    m_bound = true;
    // The GL texture is made now, in the current context: its deletion
    // goes to that context's queue.
    if (texture->textureName() == 0)
        m_deleteQueue = DeferredDeleteQueue::current();
    // The queue must be recorded before this call, because the test above recognises a texture not
    // yet made by its name of 0.
    return texture->bind();
}

// Deletes the GL texture at once, so its context must be current; release() uses the queue
// instead. The decoded data stays, and the next bind() builds a new texture and records its queue
// afresh.
bool TextureMapInstantiator::deleteTexture()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    if (!m_texture)
        return false;
    m_texture->deleteTexture();
    m_texture.reset();
    m_bound = false;
    return true;
}

// Nothing is freed here: the decoded data is what textureLocked() needs to rebuild a deleted
// texture.
bool TextureMapInstantiator::releaseData()
{
    return true;
}

// Like the other three queries below, this may create the texture object but does not bind it.
unsigned TextureMapInstantiator::getWidth()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    TextureMap* texture = textureLocked();
    return texture ? texture->getWidth() : 0;
}

unsigned TextureMapInstantiator::getHeight()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    TextureMap* texture = textureLocked();
    return texture ? texture->getHeight() : 0;
}

unsigned TextureMapInstantiator::getFormat()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    TextureMap* texture = textureLocked();
    return texture ? texture->getFormat() : 0;
}

int TextureMapInstantiator::getInternalFormat()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    TextureMap* texture = textureLocked();
    return texture ? texture->getInternalFormat() : 0;
}

std::uint32_t TextureMapInstantiator::decodedBytes() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    // Block formats own no decoded pixels, so they count as 0.
    if (!m_image || isBlockFormat(m_format))
        return 0;
    const std::size_t bytes = m_image->byteCount();
    // Larger counts are held at the 32-bit maximum instead of wrapping to a small number.
    return bytes > 0xFFFFFFFFu ? 0xFFFFFFFFu : std::uint32_t(bytes);
}

std::uint32_t TextureMapInstantiator::formatCode() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_format;
}

bool TextureMapInstantiator::decoded() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_decoded;
}

bool TextureMapInstantiator::bound() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_bound;
}

// The lock covers reading the pointer, not its later use: the image lasts until release() or
// destruction. Block formats have none and give null.
const ImageBuffer* TextureMapInstantiator::decodedImage() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_image.get();
}
