#pragma once
// Finished label text (the font renderer's effect copies and the text over
// them) drawn once into a few large textures, so that the label pass draws
// a label's text as one quad instead of ten copies of its glyphs.
//
// An entry is keyed by all that makes its picture: the font texture set
// (resource and generation), the text, its colour and the effect's colour
// and copies, the alpha test's reference and the scale it is drawn at (the
// label's size on the screen, in steps of 1/32 of an octave). Its picture
// is the label at full alpha, drawn to be laid on the screen texel for
// pixel, with colours premultiplied by alpha: a fading label is drawn as
// one piece, the quad's colour (a, a, a, a) blended with (1, 1 - source
// alpha), instead of as ten copies each faded on its own.
//
// The pages are packed in shelves. An entry asked for in a frame is kept
// for that frame; when no page has room, the page whose entries went
// unused longest (none of them used in this frame) is emptied and packed
// anew; when every page is in use, the entry is refused and the label is
// drawn glyph by glyph. Entries asked for are drawn into their pages by
// compose(), once, before the pass draws. GL thread only.

#include <cstddef>
#include <cstdint>
#include <string>
#include <unordered_map>
#include <vector>

namespace shp {

class SHPLabelAtlas {
public:
    SHPLabelAtlas() = default;
    // Deletes the pages (in the GL context current then).
    ~SHPLabelAtlas();
    SHPLabelAtlas(const SHPLabelAtlas&) = delete;
    SHPLabelAtlas& operator=(const SHPLabelAtlas&) = delete;

    // Side of a page in texels, and the most pages kept (4 x 16 MiB, and
    // one more for drawing new entries).
    static constexpr int kPageSize = 2048;
    static constexpr std::size_t kMaxPages = 4;

    // What an entry is made of. Glyph quads in font units (x0, y0, x1, y1
    // with y down, then s0, t0, s1, t1), the glyphs of each font texture
    // together in runs; effect copies' offsets in font units; colours as
    // r | g << 8 | b << 16 | a << 24.
    struct Run {
        unsigned texture;
        std::uint32_t glyphs;
    };
    struct Request {
        const void* font;
        unsigned generation;
        const std::wstring* text;
        const float* glyphs;
        const Run* runs;
        std::size_t runCount;
        const float (*copies)[2];
        int copyCount;
        std::uint32_t textColour, effectColour;
        // Texels per font unit: 2^(-scaleStep / kStepsPerOctave).
        int scaleStep;
    };
    static constexpr int kStepsPerOctave = 32;
    // The step for a label drawn at that many screen pixels per font unit.
    static int scaleStepFor(double pixelsPerFontUnit);
    // Where an entry lies: its page's texture, its rectangle in the page's
    // texture coordinates (s0 left, s1 right, t0 top, t1 bottom) and in
    // texels (width, height, with kPad transparent texels on each side),
    // and the font-unit point (y down) whose place is the inner
    // rectangle's bottom left corner. serial is new for every entry made.
    static constexpr int kPad = 1;
    // atlas and page (with the page's generation) tell keep() where the
    // entry lies.
    struct Place {
        unsigned texture;
        float s0, t0, s1, t1;
        float anchorX, anchorY;
        std::int32_t width, height;
        std::uint64_t serial;
        std::uint64_t atlas;
        std::uint32_t page, generation;
    };

    // Starts a frame: entries asked for from now on belong to it.
    void beginFrame(float alphaReference);
    // The entry for the request, made (to be drawn by compose()) when
    // missing; false when there is no room for it.
    bool acquire(const Request& request, Place& place);
    // The entry of a place acquire() gave in an earlier frame, for the same
    // request, once more without looking it up: true (and the entry kept
    // for this frame) while it stands in its page; false when it may be
    // gone (its page emptied, the alpha test's reference changed, another
    // atlas's place): then acquire() it.
    bool keep(const Place& place);
    // Draws the entries made since the last compose into their pages and
    // leaves the GL state (frame buffer, viewport, matrices, enables,
    // blending, bound texture) as it was.
    void compose();

    std::size_t entryCount() const { return m_entries.size(); }
    std::size_t pageCount() const { return m_pages.size(); }
    // Entries drawn by the last compose() that drew any, and requests
    // refused since beginFrame.
    std::size_t lastComposed() const { return m_lastComposed; }
    std::size_t refused() const { return m_refused; }
    // False once the GL turned out to have no usable render target for the
    // entries (no frame buffer objects, or an incomplete one): from then on
    // every request is refused and the labels are drawn glyph by glyph.
    bool usable() const { return m_usable; }

private:
    struct Shelf {
        int y, height, x;
    };
    struct Page {
        unsigned texture = 0;
        std::vector<Shelf> shelves;
        int top = 0;
        std::uint64_t lastFrame = 0;
        std::vector<std::string> keys;
        // Grows whenever entries of the page may be gone.
        std::uint32_t generation = 0;
    };
    struct Entry {
        Place place;
        std::size_t page;
    };
    struct Job {
        std::size_t page;
        int x, y, width, height; // page texels, padding included
        float originX, originY; // page texels of font point (minX, maxY)
        float scale; // texels per font unit
        std::vector<float> glyphs;
        std::vector<Run> runs;
        float copies[9][2];
        int copyCount;
        std::uint32_t textColour, effectColour;
    };
    bool allocate(int width, int height, std::size_t& page, int& x, int& y);
    bool allocateIn(Page& page, int width, int height, int& x, int& y);
    void emptyPage(std::size_t index);
    void drawJob(const Job& job);
    // Gives up the atlas: its entries are forgotten, later requests refused.
    void giveUp();
    std::vector<Page> m_pages;
    std::unordered_map<std::string, Entry> m_entries;
    std::vector<Job> m_jobs;
    std::string m_key;
    std::uint64_t m_frame = 1;
    std::uint64_t m_serial = 0;
    // Tells this atlas's places from those of others (never repeated).
    const std::uint64_t m_id = nextId();
    static std::uint64_t nextId();
    float m_alphaReference = 0.0f;
    // The render target the entries are drawn on before they are copied
    // into their pages, and the rows read back from it.
    unsigned m_framebuffer = 0;
    bool m_usable = true;
    unsigned m_target = 0;
    std::vector<unsigned char> m_band;
    std::size_t m_lastComposed = 0;
    std::size_t m_refused = 0;
};

} // namespace shp
