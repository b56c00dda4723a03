/*
 * Places images on pages and later hands out the page texture and rectangle by name. add gets a
 * page from pageFor, which moves the cursor to a free place, then copies the pixels, steps the
 * cursor past them and records the result. m_pages and m_textures share one index and must grow
 * together. A texture reads the same buffer the atlas writes to, so after a later add it only has
 * to be marked for upload. drawBoxOutline stands apart and uses none of this state.
 */
#include "engine/gl/TextureAtlas.h"

#include "engine/gl/TextureMapImage.h"
#include "terrain-support/ImageBuffer.h"
#include "terrain-support/ImageCodec.h"

#include <GL/gl.h>

#include <algorithm>
#include <cstring>

namespace {

// Starts at 2, so 0 and 1 also give 2; 33 gives 64, and 64 stays 64. The bound at 1 << 30 stops
// the shift before it overflows an int.
int nextPowerOfTwo(int v)
{
    int p = 2;
    while (p < v && p < (1 << 30))
        p <<= 1;
    return p;
}

} // namespace

TextureAtlas::TextureAtlas(int mode, int pageSize)
    : m_mode(mode)
    , m_pageSize(pageSize)
{
}

TextureAtlas::~TextureAtlas() = default;

const ImageBuffer* TextureAtlas::page(int index) const
{
    if (index < 0 || index >= int(m_pages.size()))
        return nullptr;
    return m_pages[size_t(index)].get();
}

int TextureAtlas::pageOf(const std::string& name) const
{
    const auto it = m_pageOfName.find(name);
    return it == m_pageOfName.end() ? -1 : it->second;
}

int TextureAtlas::newPage(int width, int height)
{
    auto page = std::make_shared<ImageBuffer>(
        uint32_t(nextPowerOfTwo(width)), uint32_t(nextPowerOfTwo(height)), PIXEL_I8888);
    // Zero bytes make the unused parts of the page fully transparent.
    std::memset(page->data(), 0, page->byteCount());
    m_pages.push_back(std::move(page));
    // The empty entry keeps the texture index equal to the page index; getTexture fills it.
    // m_currentPage is left alone, so a large image's own page does not disturb the shared page
    // being packed.
    m_textures.emplace_back();
    return int(m_pages.size()) - 1;
}

int TextureAtlas::pageFor(const ImageBuffer& image)
{
    const int w = int(image.width()), h = int(image.height());
    // The comparison is strict: with a page size of 256, a 255 x 255 image is packed, while one of
    // 256 x 10 gets its own page.
    if (m_mode != PagePerImage && w < m_pageSize && h < m_pageSize) {
        if (m_currentPage < 0)
            startPage(m_pageSize, m_pageSize);
        if (m_mode == Rows)
            return placeInRow(w, h);
        if (m_mode == Columns)
            return placeInColumn(w, h);
    }
    return newPage(w, h);
}

int TextureAtlas::startPage(int width, int height)
{
    // Only the cursor is reset, not m_shelf; the placing methods set the shelf before they call
    // this.
    m_currentPage = newPage(width, height);
    m_x = 0;
    m_y = 0;
    return m_currentPage;
}

int TextureAtlas::placeInRow(int width, int height)
{
    // With page size 256, m_x 200 and m_shelf 40, an image of 100 x 30 does not fit the row (300 >
    // 256): m_y grows by 40, m_x returns to 0 and the new shelf becomes 30. m_x is not advanced
    // here, since add still needs it as the target position.
    if (m_x + width > m_pageSize) {
        m_y += m_shelf;
        m_x = 0;
        m_shelf = 0;
    }
    if (m_y + height > m_pageSize) {
        m_shelf = height;
        return startPage(m_pageSize, m_pageSize);
    }
    m_shelf = std::max(m_shelf, height);
    return m_currentPage;
}

int TextureAtlas::placeInColumn(int width, int height)
{
    // The same scheme turned by 90 degrees: m_shelf now holds the widest image of the column and
    // moves m_x when the column is full.
    if (m_y + height > m_pageSize) {
        m_x += m_shelf;
        m_y = 0;
        m_shelf = 0;
    }
    if (m_x + width > m_pageSize) {
        m_shelf = width;
        return startPage(m_pageSize, m_pageSize);
    }
    m_shelf = std::max(m_shelf, width);
    return m_currentPage;
}

bool TextureAtlas::copyRow(const ImageBuffer& image, ImageBuffer& page, int row, int x, int y)
{
    const int w = int(image.width()), h = int(image.height());
    // The whole image rectangle is tested for each row, so a call outside blit is bounded too.
    if (x < 0 || y < 0 || x + w > int(page.width()) || y + h > int(page.height()) || row < 0 || row >= h)
        return false;
    const unsigned pageBpp = page.bytesPerPixel();
    uint8_t* dst = page.row(uint32_t(y + row)) + size_t(x) * pageBpp;
    const uint8_t* src = image.row(uint32_t(row));
    if (image.pixelType() == PIXEL_I8888 && pageBpp == 4) {
        std::memcpy(dst, src, size_t(w) * 4);
    } else if (image.pixelType() == PIXEL_I888 && pageBpp >= 3) {
        // Filling with 255 first leaves the fourth byte opaque, as the loop overwrites only the
        // three colour bytes of each pixel.
        std::memset(dst, 255, size_t(w) * pageBpp);
        for (int i = 0; i < w; ++i)
            std::memcpy(dst + size_t(i) * pageBpp, src + size_t(i) * 3, 3);
    }
    return true;
}

bool TextureAtlas::blit(const ImageBuffer& image, ImageBuffer& page, int x, int y)
{
    if (x + int(image.width()) > int(page.width()) || y + int(image.height()) > int(page.height()))
        return false;
    for (int row = 0; row < int(image.height()); ++row)
        if (!copyRow(image, page, row, x, y))
            return false;
    return true;
}

bool TextureAtlas::add(const std::string& name, const ImageBuffer* image)
{
    if (!image)
        return false;
    const int index = pageFor(*image);
    // A texture not made yet needs no mark, because its first bind sends the whole page anyway.
    if (const auto& texture = m_textures[size_t(index)])
        texture->setNeedsUpload(true);
    const int x = index == m_currentPage ? m_x : 0;
    const int y = index == m_currentPage ? m_y : 0;
    ImageBuffer& page = *m_pages[size_t(index)];
    const bool ok = blit(*image, page, x, y);
    // Divides by the real page size, which can exceed m_pageSize: with 200 the page is 256 wide,
    // and an image 64 wide at x = 0 gets umax 0.25.
    const float W = float(page.width()), H = float(page.height());
    const int w = int(image->width()), h = int(image->height());
    Rect rect;
    rect.umin = float(x) / W;
    rect.vmin = float(y) / H;
    rect.umax = float(x + w) / W;
    rect.vmax = float(y + h) / H;
    if (index == m_currentPage) {
        if (m_mode == Rows)
            m_x += w;
        else if (m_mode == Columns)
            m_y += h;
    }
    m_pageOfName[name] = index;
    m_rectOfName[name] = rect;
    return ok;
}

std::shared_ptr<TextureMapImage> TextureAtlas::getTexture(const std::string& name, Rect& rect)
{
    const auto it = m_pageOfName.find(name);
    if (it == m_pageOfName.end())
        return nullptr;
    rect = m_rectOfName[name];
    // A reference, so the texture made below is stored for later calls. It shares ownership of the
    // page, whose pixels thus outlive the atlas while a caller holds the texture.
    std::shared_ptr<TextureMapImage>& texture = m_textures[size_t(it->second)];
    if (!texture)
        texture = std::make_shared<TextureMapImage>(m_pages[size_t(it->second)], TextureMap::OwnsTexture);
    return texture;
}

bool TextureAtlas::saveCurrentPage(const std::string& path, int format)
{
    // Only a shared page can be current, so this is false in mode 0 and before the first small
    // image.
    if (m_currentPage < 0)
        return false;
    return ImageCodec::encodeFile(path, m_pages[size_t(m_currentPage)].get(), format);
}

void drawBoxOutline(const double corners[8][3])
{
    glBegin(GL_LINE_LOOP);
    // Corner 3 lies opposite corner 0 on its face; the order 0, 1, 2, 3 would draw diagonals.
    for (int i : { 0, 1, 3, 2 })
        glVertex3dv(corners[i]);
    glEnd();
    glBegin(GL_LINE_LOOP);
    for (int i : { 4, 5, 7, 6 })
        glVertex3dv(corners[i]);
    glEnd();
    glBegin(GL_LINES);
    for (int i : { 0, 4, 1, 5, 3, 7, 2, 6 })
        glVertex3dv(corners[i]);
    glEnd();
}
