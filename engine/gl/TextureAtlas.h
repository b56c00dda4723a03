#pragma once
// Packs many small named images (map icons and the like) into a few square
// RGBA pages, so that they draw from one texture each.
//
// Placement is a shelf packer: images go left to right in rows (mode 1) or
// top to bottom in columns (mode 2); a full row or column starts the next
// one, a full page starts a new page. In mode 0, and for any image not
// smaller than the page size, an image gets a page of its own. Pages are
// only added; a name added again is recorded at its new place.
//
// Used on the GUI/GL thread only.

#include <array>
#include <map>
#include <memory>
#include <string>
#include <vector>

class ImageBuffer;
class TextureMapImage;

class TextureAtlas {
public:
    enum Mode { PagePerImage = 0, Rows = 1, Columns = 2 };

    // Texture coordinates of an image on its page.
    struct Rect {
        float umin = 0, vmin = 0, umax = 0, vmax = 0;
    };

    TextureAtlas(int mode, int pageSize);
    virtual ~TextureAtlas();
    TextureAtlas(const TextureAtlas&) = delete;
    TextureAtlas& operator=(const TextureAtlas&) = delete;

    // Appends a zeroed RGBA page of the size rounded up to powers of two
    // (at least 2); returns its index.
    virtual int newPage(int width, int height);
    // The page an image goes to, moving the cursor as needed.
    virtual int pageFor(const ImageBuffer& image);
    // newPage, made current, cursor at (0, 0).
    virtual int startPage(int width, int height);
    virtual int placeInRow(int width, int height);
    virtual int placeInColumn(int width, int height);
    // Copies one image row to the page at (x, y + row).
    virtual bool copyRow(const ImageBuffer& image, ImageBuffer& page, int row, int x, int y);
    // Copies the whole image to (x, y) of the page.
    virtual bool blit(const ImageBuffer& image, ImageBuffer& page, int x, int y);
    // Places and copies an image and records it under the name. RGBA images
    // are copied as they are, RGB ones with alpha 255; other formats are
    // placed but leave their area transparent.
    virtual bool add(const std::string& name, const ImageBuffer* image);
    // The page texture of a name and its rectangle; null (rect untouched)
    // for an unknown name. The texture is made on first request.
    virtual std::shared_ptr<TextureMapImage> getTexture(const std::string& name, Rect& rect);
    // Saves the current page with the tile image codec (format -1 = by name).
    virtual bool saveCurrentPage(const std::string& path, int format = -1);

    int mode() const { return m_mode; }
    int pageSize() const { return m_pageSize; }
    int pageCount() const { return int(m_pages.size()); }
    int currentPage() const { return m_currentPage; }
    int cursorX() const { return m_x; }
    int cursorY() const { return m_y; }
    int shelf() const { return m_shelf; }
    const ImageBuffer* page(int index) const;
    // The page index of a name, -1 when unknown.
    int pageOf(const std::string& name) const;
    bool contains(const std::string& name) const { return m_pageOfName.count(name) != 0; }

protected:
    int m_mode;
    int m_pageSize;
    int m_x = 0;
    int m_y = 0;
    int m_shelf = 0;
    int m_currentPage = -1;
    std::vector<std::shared_ptr<ImageBuffer>> m_pages;
    std::vector<std::shared_ptr<TextureMapImage>> m_textures;
    std::map<std::string, int> m_pageOfName;
    std::map<std::string, Rect> m_rectOfName;
};

// Draws the twelve edges of a box given by its eight corners (x, y, z) in
// immediate mode: loops 0-1-3-2 and 4-5-7-6, then lines 0-4, 1-5, 3-7, 2-6.
void drawBoxOutline(const double corners[8][3]);
