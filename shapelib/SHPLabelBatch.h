#pragma once
// The label pass's draws gathered into few draw calls. Each icon of the
// pass adds its pieces (the pole line, the image quad, the label's glyph
// quads with their outline copies) in eye space with their colours; the
// batch takes the label's box on the screen and gives the label a layer:
// one above the highest layer of the labels before it that share a cell of
// a screen grid with it. Labels of one layer cover no common pixel, so
// drawing layer by layer (in each layer the poles drawn before the images,
// then the images, then the labels' text, then the poles of text-only
// icons, each kind in one draw per texture) lays the same colours on every
// pixel as drawing the icons one after the other, far to near. A label
// whose glyphs lie in several font textures adds its effect copies (the
// outline) apart from its text, one piece per texture of each, so that the
// layer draws all such copies before any text, as the font renderer does.
// Most labels instead take their finished text (copies and text) from the
// batch's label atlas (SHPLabelAtlas) as one quad (Composed), drawn with
// the text of its layer; the atlas draws the entries made in a frame into
// its pages at the start of draw().
//
// An icon that cannot be gathered (hovered or selected objects, with their
// pop-ups and wide poles; merged icons) stands in the batch as a barrier:
// it covers the whole view, so it takes a layer of its own after all that
// came before and before all that follows, and is drawn there the usual way.
//
// The buffers keep their memory from frame to frame, and so do the pieces:
// a label added with the owner and version it had in the frame before, at
// the same place in the order, with all before it the same and the same
// projection and viewport, takes its pieces (and its layer) from that frame
// without being made again; a frame in which every label stands as before
// draws the vertex buffer of the frame before without copying or
// uploading a byte. GL thread only.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "shapelib/SHPLabelAtlas.h"

class OpenGLFontResource;
class TextureMap;

namespace shp {

class SHPRenderableIcon;

class SHPLabelBatch {
public:
    SHPLabelBatch() = default;
    // Deletes the vertex buffer (in the GL context current then).
    ~SHPLabelBatch();
    SHPLabelBatch(const SHPLabelBatch&) = delete;
    SHPLabelBatch& operator=(const SHPLabelBatch&) = delete;

    enum Kind : std::uint8_t {
        PoleBefore = 0,
        Image = 1,
        TextEffect = 2,
        Text = 3,
        Composed = 4,
        PoleAfter = 5,
        Barrier = 6
    };

    // Empties the batch for a pass drawn with the GL's current projection
    // and viewport (read here).
    void begin();
    // The pieces of one icon: call beginLabel, the adds, then endLabel.
    void beginLabel();
    // The same for an icon whose pieces are made from inputs that the
    // owner numbers with a version (new numbers for new inputs, never
    // repeated): true when the batch keeps the pieces of the frame before
    // (then add nothing and do not call endLabel), else as beginLabel.
    bool beginLabel(const void* owner, std::uint64_t version);
    // A line between two eye-space points.
    void addLine(Kind kind, const float a[3], const float b[3], const float colour[4]);
    // An image's quad as two triangles: six eye-space vertices (x, y, z
    // each) with their texture coordinates (s, t each), one colour.
    void addImage(TextureMap* image, const float positions[18], const float texCoords[12], const float colour[4]);
    // Room for glyph quads (four vertices each) of a font texture, as text
    // or as effect copies drawn before all text of the layer (TextEffect);
    // returns where their positions (x, y, z), texture coordinates (s, t)
    // and colours (r, g, b, a bytes) go, to be filled by the caller.
    struct TextVertices {
        float* positions;
        float* texCoords;
        std::uint8_t* colours;
    };
    TextVertices addText(unsigned texture, std::size_t quads, Kind kind = Text);
    // A label's finished text from the atlas: one quad on an atlas page,
    // faded by alpha (0-255), width x height pixels on the screen with
    // their texels on whole pixels; its inner rectangle's bottom left
    // corner (SHPLabelAtlas::kPad texels in) near the eye-space anchor.
    // texCoords: s left, t top, s right, t bottom. Only the inner rectangle
    // is drawn: the padding around it is transparent, and the texels lie
    // on whole pixels, so that nothing filters it in.
    void addComposed(
        unsigned page, const float anchor[3], int width, int height, const float texCoords[4], std::uint8_t alpha);
    void endLabel();
    // A number for this pass's view (the projection and viewport begin()
    // read, and the model-view matrix given): the same in two passes of
    // this batch while the view stands, else never seen before.
    std::uint64_t viewSerial(const float modelView[16]);
    // Screen pixels per eye-space unit at the eye-space depth z (negative
    // in front of the eye) in this pass's projection and viewport; 0 when
    // it cannot be told.
    double pixelsPerEyeUnit(double z) const;
    // The finished labels' store, and whether labels take their text from
    // it (on by default; off draws every label's glyphs and copies).
    SHPLabelAtlas& atlas() { return m_atlas; }
    const SHPLabelAtlas& atlas() const { return m_atlas; }
    void setComposing(bool on) { m_composing = on; }
    bool composing() const { return m_composing; }
    // An icon drawn the usual way (render(modelView, icon)) at its place.
    void addBarrier(SHPRenderableIcon* icon);

    // Draws everything, layer by layer, and empties the batch. The GL state
    // is the label pass's: texturing on unit 0 with modulation, blending.
    void draw(const float modelView[16]);

    // The fonts chosen in this pass (the label pass selects each once).
    struct Font {
        std::string family;
        unsigned size;
        unsigned style;
        OpenGLFontResource* resource;
        float labelScale;
        int ascenderPlusDescender;
    };
    std::vector<Font>& fonts() { return m_fonts; }

    // Draws of the last draw() (tests and the bench's notes).
    std::size_t lastDrawCalls() const { return m_lastDrawCalls; }
    std::size_t lastLayers() const { return m_lastLayers; }
    std::size_t labelCount() const { return m_labels; }
    std::size_t lastVertices() const { return m_lastVertices; }
    // Labels of the last draw() taken from the frame before, and whether
    // that draw reused the vertex buffer as it was.
    std::size_t lastKeptLabels() const { return m_lastKept; }
    bool lastDrawReusedBuffer() const { return m_lastReused; }
    // Labels of the last draw() whose text came from the atlas as one quad.
    std::size_t lastComposedLabels() const { return m_lastComposedLabels; }
    // The draws of the last draw() but its barriers, in drawing order (the
    // label bench's baseline draws the same vertices): each run's kind,
    // texture (TextureMap* for images, GL name for text, 0 for poles) and
    // vertices in eye space, with colours as floats (poles, images) or
    // bytes (text; Composed premultiplied). Valid until the next draw().
    struct DrawnRun {
        Kind kind;
        std::uintptr_t texture;
        std::size_t vertices;
        const float* positions; // x, y, z
        const float* texCoords; // s, t
        const float* colours; // r, g, b, a, or null
        const std::uint8_t* bytes; // r, g, b, a, or null
    };
    std::vector<DrawnRun> lastRuns() const;

private:
    struct Piece {
        std::uint32_t layer;
        Kind kind;
        std::uintptr_t texture; // TextureMap* for images, GL name for text
        std::uint32_t first;
        std::uint32_t count;
        SHPRenderableIcon* icon;
    };
    // Two streams: poles and images with float colours (as they were set
    // one by one), text with the font renderer's byte colours.
    // A growing array of plain values that keeps its memory and leaves
    // new elements unset (they are written at once).
    template <typename T> class Buffer {
    public:
        T* grow(std::size_t n)
        {
            if (m_size + n > m_capacity) {
                const std::size_t capacity = std::max<std::size_t>(m_size + n, m_capacity * 3 / 2 + 64);
                std::unique_ptr<T[]> bigger(new T[capacity]);
                std::copy(m_data.get(), m_data.get() + m_size, bigger.get());
                m_data = std::move(bigger);
                m_capacity = capacity;
            }
            T* out = m_data.get() + m_size;
            m_size += n;
            return out;
        }
        void shrink(std::size_t size) { m_size = std::min(size, m_size); }
        void clear() { m_size = 0; }
        std::size_t size() const { return m_size; }
        T* data() { return m_data.get(); }
        const T* data() const { return m_data.get(); }

    private:
        std::unique_ptr<T[]> m_data;
        std::size_t m_size = 0, m_capacity = 0;
    };
    struct Stream {
        Buffer<float> positions; // x, y, z
        Buffer<float> texCoords; // s, t
        Buffer<float> colours; // r, g, b, a (poles, images)
        Buffer<std::uint8_t> bytes; // r, g, b, a (text)
        void clear();
        void shrink(std::size_t vertices);
        std::size_t size() const { return positions.size() / 3; }
    };
    void addPiece(Kind kind, std::uintptr_t texture, std::size_t first, std::size_t count);
    // Widens the current label's window box by the eye-space points; a
    // point that cannot be projected makes the box the whole view.
    void extendBox(const float* positions, std::size_t count);
    // Draws of one kind and texture: vertices [first, first + count) of the
    // drawing order's stream of that kind.
    struct Run {
        Kind kind;
        std::uintptr_t texture;
        std::uint32_t first;
        std::uint32_t count;
        SHPRenderableIcon* icon;
    };
    // What a label (or barrier) of a frame left in the batch: the ends of
    // the pieces and streams after it, and the grid cells it took.
    struct Record {
        const void* owner;
        std::uint64_t version;
        SHPRenderableIcon* barrier;
        std::uint32_t pieceEnd, shapeEnd, textEnd;
        enum Cover : std::uint8_t { None, Cells, WholeView, Barrier } cover;
        bool counted;
        std::int32_t c0, c1, r0, r1;
    };
    // Gives the layer for a cover and marks the grid (as endLabel does).
    std::uint32_t place(const Record& record);
    // Stops taking the frame before's labels: keeps the pieces of those
    // taken so far and lays the grid out for them.
    void diverge();
    void makeRuns();
    void upload();
    void enableArrays(bool on);
    // Binds the index buffer of the text's quads, grown to hold that many.
    void ensureQuadIndices(std::size_t quads);
    unsigned m_quadIndices = 0;
    std::size_t m_quadIndexQuads = 0;
    void pointArraysAt(bool text);
    std::vector<Run> m_runs;
    std::vector<std::uint32_t> m_next;
    // The vertex buffer the streams are copied into for drawing, and where
    // each array starts in it.
    unsigned m_buffer = 0;
    std::size_t m_bufferBytes = 0;
    std::size_t m_offsets[6] = {};
    std::vector<Font> m_fonts;
    SHPLabelAtlas m_atlas;
    bool m_composing = true;

    double m_projection[16] = {};
    float m_viewModelView[16] = {};
    bool m_viewChanged = true;
    std::uint64_t m_viewSerial = 0;
    int m_viewport[4] = { 0, 0, 0, 0 };
    int m_columns = 0, m_rows = 0;
    // The highest layer in each grid cell so far (-1: none).
    std::vector<std::int32_t> m_cells;
    std::int32_t m_highest = -1;
    std::int32_t m_floor = -1; // the layer of the last barrier
    Stream m_shapes, m_text;
    // The same in drawing order (layer by layer).
    Stream m_drawShapes, m_drawText;
    std::vector<Piece> m_pieces;
    std::vector<std::uint32_t> m_bucketStart;
    std::vector<std::uint32_t> m_order;
    std::size_t m_labelFirstPiece = 0;
    std::size_t m_labelFirstShape = 0;
    std::size_t m_labelFirstText = 0;
    // The current label's window box (pixels), and whether it is known.
    double m_boxX0 = 0, m_boxY0 = 0, m_boxX1 = 0, m_boxY1 = 0;
    bool m_boxEmpty = true;
    bool m_boxUnknown = false;
    std::size_t m_labels = 0;
    std::size_t m_lastDrawCalls = 0;
    std::size_t m_lastLayers = 0;
    std::size_t m_lastVertices = 0;
    std::size_t m_lastKept = 0;
    std::size_t m_lastComposedLabels = 0;
    bool m_lastReused = false;
    // This frame's records and the frame before's; while replaying, the
    // labels so far were those of the frame before, up to cursor.
    std::vector<Record> m_records, m_previous;
    std::size_t m_cursor = 0;
    std::size_t m_kept = 0;
    bool m_replaying = false;
    bool m_previousValid = false;
    // Whether the vertex buffer holds the runs of m_runs.
    bool m_uploaded = false;
    const void* m_labelOwner = nullptr;
    std::uint64_t m_labelVersion = 0;
};

} // namespace shp
