#pragma once
// Shared texture pages for the meshes of a LOD-mesh dataset, so that the
// drawing pass binds one texture for many houses instead of one each.
//
// Every mesh texture of a cell is copied, as GL holds it after its own
// upload (level by level when it has mipmaps), into a slot of a page that
// holds only textures of its size and sampling state. Slots sit at
// multiples of their size, so that mip level k of a (power-of-two)
// texture is level k of the page at (x >> k, y >> k): the levels nest
// without bleeding down to the level where the texture's shorter side is
// one texel; the page stops there (GL_TEXTURE_MAX_LEVEL). A texture without
// levels gets a border of eight texels around its slot holding what its own
// repeat wrapping would sample there, so that filtering near its edges
// sees the same texels. The page clamps at its edges; a mesh
// that needs the repeat wrapping (texture coordinates outside 0..1) keeps
// its own texture (the caller decides that).
//
// A texture larger than a page, a mipmapped one that is not a power of two
// or whose levels are incomplete does not go into a page (insert returns
// false).
//
// GL thread only; the destructor deletes the pages' textures, so the owner
// destroys the atlas with its context current.

#include <cstdint>
#include <vector>

class TextureMap;

class LODMeshAtlas {
public:
    struct Slot {
        int page = -1;
        int column = 0, row = 0;
        // The slot's corners in the page's texture coordinates.
        float s0 = 0, t0 = 0, s1 = 0, t1 = 0;
        bool valid() const { return page >= 0; }
    };

    explicit LODMeshAtlas(int pageSize = 512);
    ~LODMeshAtlas();
    LODMeshAtlas(const LODMeshAtlas&) = delete;
    LODMeshAtlas& operator=(const LODMeshAtlas&) = delete;

    // Copies the texture (made through its bind when it has no GL texture
    // yet) into a free slot; false, slot invalid, when it cannot go into a
    // page. Leaves texture unit 0's binding changed.
    bool insert(TextureMap* texture, Slot& slot);
    // Frees the slot for another texture; an invalid slot is ignored.
    void release(Slot& slot);

    // The GL texture of page i (0 for an unknown page).
    unsigned pageTexture(int page) const;
    int pageCount() const { return int(m_pages.size()); }
    int pageSize() const { return m_pageSize; }
    // Slots in use over all pages.
    int slotsInUse() const;

private:
    struct Page {
        unsigned texture = 0;
        int slotWidth = 0, slotHeight = 0;
        int minFilter = 0, magFilter = 0;
        float anisotropy = 1.0f;
        int columns = 0, rows = 0;
        int used = 0;
        std::vector<bool> taken;
    };
    int pageFor(int width, int height, int minFilter, int magFilter, float anisotropy, int levels);

    int m_pageSize;
    std::vector<Page> m_pages;
    std::vector<std::uint8_t> m_pixels;
};
