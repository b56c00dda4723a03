/*
 * Copies textures into shared pages so that many meshes can draw with one binding. insert()
 * measures the source, reads its levels back into m_pixels, has pageFor() find or make a page of
 * matching slot size and sampling state, and uploads into the first free slot. Source and page
 * both use the GL_TEXTURE_2D binding, so everything needed from the source is read before
 * pageFor() runs. release() only marks a place free; the page keeps its texture until the
 * destructor. A page's used count and taken flags change together, and the search for a free slot
 * relies on that.
 */
#include "engine/dataset/LODMeshAtlas.h"

#include "engine/gl/TextureMap.h"

#include <GL/glew.h>

#include <algorithm>

namespace {

constexpr int kGutter = 8;

bool powerOfTwo(int n)
{
    return n > 0 && (n & (n - 1)) == 0;
}

int log2Of(int n)
{
    int k = 0;
    while ((1 << (k + 1)) <= n)
        ++k;
    return k;
}

bool mipmapped(int minFilter)
{
    return minFilter == GL_NEAREST_MIPMAP_NEAREST || minFilter == GL_LINEAR_MIPMAP_NEAREST
        || minFilter == GL_NEAREST_MIPMAP_LINEAR || minFilter == GL_LINEAR_MIPMAP_LINEAR;
}

} // namespace

// pageFor() halves the page size once per level by shifting, which is exact down to one texel only
// for a power of two; other sizes fall back to 512.
LODMeshAtlas::LODMeshAtlas(int pageSize)
    : m_pageSize(powerOfTwo(pageSize) ? pageSize : 512)
{
}

LODMeshAtlas::~LODMeshAtlas()
{
    for (Page& page : m_pages)
        if (page.texture) {
            const GLuint name = page.texture;
            glDeleteTextures(1, &name);
        }
}

unsigned LODMeshAtlas::pageTexture(int page) const
{
    return page >= 0 && page < int(m_pages.size()) ? m_pages[std::size_t(page)].texture : 0u;
}

int LODMeshAtlas::slotsInUse() const
{
    int n = 0;
    for (const Page& page : m_pages)
        n += page.used;
    return n;
}

// Returns the first matching page with room, or a new one; -1 when GL gives no name. Filters and
// anisotropy belong to the whole GL texture, so textures that differ in them cannot share a page.
// The level count is not compared, because insert() derives it from the size and filter, which
// are.
int LODMeshAtlas::pageFor(int width, int height, int minFilter, int magFilter, float anisotropy, int levels)
{
    for (std::size_t i = 0; i < m_pages.size(); ++i) {
        const Page& p = m_pages[i];
        if (p.slotWidth == width && p.slotHeight == height && p.minFilter == minFilter && p.magFilter == magFilter
            && p.anisotropy == anisotropy && p.used < p.columns * p.rows)
            return int(i);
    }
    GLuint name = 0;
    glGenTextures(1, &name);
    if (!name)
        return -1;
    glBindTexture(GL_TEXTURE_2D, name);
    for (int k = 0; k < levels; ++k) {
        const int side = m_pageSize >> k;
        glTexImage2D(GL_TEXTURE_2D, k, GL_RGBA8, side, side, 0, GL_RGBA, GL_UNSIGNED_BYTE, nullptr);
    }
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_BASE_LEVEL, 0);
    // Without this limit GL would expect a chain down to 1x1 and treat a mipmapped page as
    // incomplete.
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAX_LEVEL, levels - 1);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, minFilter);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, magFilter);
    glTexParameterf(GL_TEXTURE_2D, GL_TEXTURE_MAX_ANISOTROPY_EXT, anisotropy);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
    Page page;
    page.texture = name;
    page.slotWidth = width;
    page.slotHeight = height;
    page.minFilter = minFilter;
    page.magFilter = magFilter;
    page.anisotropy = anisotropy;
    page.columns = m_pageSize / width;
    page.rows = m_pageSize / height;
    page.taken.assign(std::size_t(page.columns) * std::size_t(page.rows), false);
    m_pages.push_back(std::move(page));
    return int(m_pages.size()) - 1;
}

bool LODMeshAtlas::insert(TextureMap* texture, Slot& slot)
{
    // Cleared first so that each early return leaves the slot invalid. This forgets the old place
    // without freeing it, so a held slot goes through release() before it is reused here.
    slot = Slot();
    if (!texture)
        return false;
    const GLuint source = texture->bind();
    if (!source)
        return false;
    glBindTexture(GL_TEXTURE_2D, source);
    GLint width = 0, height = 0, minFilter = 0, magFilter = 0, maxLevel = 0;
    glGetTexLevelParameteriv(GL_TEXTURE_2D, 0, GL_TEXTURE_WIDTH, &width);
    glGetTexLevelParameteriv(GL_TEXTURE_2D, 0, GL_TEXTURE_HEIGHT, &height);
    glGetTexParameteriv(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, &minFilter);
    glGetTexParameteriv(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, &magFilter);
    glGetTexParameteriv(GL_TEXTURE_2D, GL_TEXTURE_MAX_LEVEL, &maxLevel);
    GLfloat anisotropy = 1.0f;
    glGetTexParameterfv(GL_TEXTURE_2D, GL_TEXTURE_MAX_ANISOTROPY_EXT, &anisotropy);
    if (width <= 0 || height <= 0 || width > m_pageSize || height > m_pageSize)
        return false;
    // Mipmapped slots nest only at power-of-two sizes. The levels a slot
    // keeps to itself: down to one texel on the shorter side.
    const bool levelled = mipmapped(minFilter);
    if (levelled && (!powerOfTwo(width) || !powerOfTwo(height)))
        return false;
    // A 64x32 texture keeps 6 levels, the last being 2x1; one level further, neighbouring slots
    // would share a texel.
    const int levels = levelled ? log2Of(width < height ? width : height) + 1 : 1;
    if (maxLevel < levels - 1)
        return false;
    for (int k = 1; k < levels; ++k) {
        GLint w = 0, h = 0;
        glGetTexLevelParameteriv(GL_TEXTURE_2D, k, GL_TEXTURE_WIDTH, &w);
        glGetTexLevelParameteriv(GL_TEXTURE_2D, k, GL_TEXTURE_HEIGHT, &h);
        if (w != (width >> k) || h != (height >> k))
            return false;
    }
    // Read every level before the page is bound.
    std::vector<std::size_t> offsets;
    std::size_t bytes = 0;
    for (int k = 0; k < levels; ++k) {
        offsets.push_back(bytes);
        bytes += std::size_t(width >> k) * std::size_t(height >> k) * 4;
    }
    m_pixels.resize(bytes);
    // Saves the caller's pixel store settings; each return from here on has to pop them again.
    glPushClientAttrib(GL_CLIENT_PIXEL_STORE_BIT);
    glPixelStorei(GL_PACK_ALIGNMENT, 4);
    glPixelStorei(GL_PACK_ROW_LENGTH, 0);
    glPixelStorei(GL_UNPACK_ALIGNMENT, 4);
    glPixelStorei(GL_UNPACK_ROW_LENGTH, 0);
    glPixelStorei(GL_UNPACK_SKIP_ROWS, 0);
    glPixelStorei(GL_UNPACK_SKIP_PIXELS, 0);
    for (int k = 0; k < levels; ++k)
        glGetTexImage(GL_TEXTURE_2D, k, GL_RGBA, GL_UNSIGNED_BYTE, m_pixels.data() + offsets[std::size_t(k)]);
    // A slot without levels has a border of kGutter texels holding the
    // texels the texture's own repeat wrapping would sample there.
    const int gutter = levelled ? 0 : kGutter;
    const int pitchW = width + 2 * gutter, pitchH = height + 2 * gutter;
    if (pitchW > m_pageSize || pitchH > m_pageSize) {
        glPopClientAttrib();
        return false;
    }
    if (gutter) {
        std::vector<std::uint8_t> wrapped(std::size_t(pitchW) * std::size_t(pitchH) * 4);
        for (int y = 0; y < pitchH; ++y) {
            // Wraps an index in the border back into the texture. The height is added because %
            // keeps the sign in C++: with height 64, y = 0 gives -8 and then 56, and y = 72 gives
            // 64 and then 0.
            const int sy = ((y - gutter) % height + height) % height;
            for (int x = 0; x < pitchW; ++x) {
                const int sx = ((x - gutter) % width + width) % width;
                std::copy_n(&m_pixels[(std::size_t(sy) * std::size_t(width) + std::size_t(sx)) * 4], 4,
                    &wrapped[(std::size_t(y) * std::size_t(pitchW) + std::size_t(x)) * 4]);
            }
        }
        // Only level 0 exists here, at offset 0, so the offsets still hold for the larger padded
        // image.
        m_pixels.swap(wrapped);
    }
    const int index = pageFor(pitchW, pitchH, minFilter, magFilter, anisotropy, levels);
    if (index < 0) {
        glPopClientAttrib();
        return false;
    }
    Page& page = m_pages[std::size_t(index)];
    // pageFor() returned a page with used below its slot count, so this stops at a clear flag.
    // Index 5 on a page of 4 columns becomes column 1, row 1.
    std::size_t free = 0;
    while (free < page.taken.size() && page.taken[free])
        ++free;
    page.taken[free] = true;
    ++page.used;
    slot.page = index;
    slot.column = int(free % std::size_t(page.columns));
    slot.row = int(free / std::size_t(page.columns));
    const int x = slot.column * pitchW, y = slot.row * pitchH;
    glBindTexture(GL_TEXTURE_2D, page.texture);
    for (int k = 0; k < levels; ++k)
        glTexSubImage2D(GL_TEXTURE_2D, k, x >> k, y >> k, pitchW >> k, pitchH >> k, GL_RGBA, GL_UNSIGNED_BYTE,
            m_pixels.data() + offsets[std::size_t(k)]);
    glPopClientAttrib();
    const float side = float(m_pageSize);
    // The corners leave the border out: a 100x50 texture in column 1 has x = 116, so on a 512 page
    // s0 is 124/512 and s1 is 224/512.
    slot.s0 = float(x + gutter) / side;
    slot.t0 = float(y + gutter) / side;
    slot.s1 = float(x + gutter + width) / side;
    slot.t1 = float(y + gutter + height) / side;
    return true;
}

// The taken check keeps used from being lowered twice for one place, and the final reset makes a
// repeated call on the same slot do nothing.
void LODMeshAtlas::release(Slot& slot)
{
    if (slot.page >= 0 && slot.page < int(m_pages.size())) {
        Page& page = m_pages[std::size_t(slot.page)];
        const std::size_t i = std::size_t(slot.row) * std::size_t(page.columns) + std::size_t(slot.column);
        if (i < page.taken.size() && page.taken[i]) {
            page.taken[i] = false;
            --page.used;
        }
    }
    slot = Slot();
}
