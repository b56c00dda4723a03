/*
 * Gathers the poles, pictures and texts of labels and draws them in few calls while keeping what
 * overlaps in order. Between begin() and draw(), each label is opened by beginLabel(), filled by
 * the add functions and closed by endLabel(), which gives it a layer from a coarse grid of screen
 * cells; makeRuns() then sorts the pieces by layer, kind and texture. Labels reported unchanged
 * are replayed from the last frame's records, and diverge() ends that at the first difference. A
 * frame replayed to its end draws the vertex buffer again without a new upload. Positions are in
 * eye space throughout.
 */
#include "shapelib/SHPLabelBatch.h"

#include "engine/gl/TextureMap.h"
#include "shapelib/SHPIcon.h"
#include "shapelib/SHPSettings.h"

#include <GL/glew.h>

#include <algorithm>
#include <cmath>

namespace shp {

namespace {

// Side of the grid's cells in pixels.
constexpr int kCell = 8;
// Pixels added around a label's box: smoothed lines and rasterisation
// reach a little beyond the vertices.
constexpr double kMargin = 3.0;

} // namespace

void SHPLabelBatch::Stream::clear()
{
    positions.clear();
    texCoords.clear();
    colours.clear();
    bytes.clear();
}

// Counts vertices, not array elements: 3 floats of position, 2 of texture coordinate and 4 colour
// components each. Poles and pictures carry their colours as floats, texts as bytes.
void SHPLabelBatch::Stream::shrink(std::size_t vertices)
{
    positions.shrink(vertices * 3);
    texCoords.shrink(vertices * 2);
    colours.shrink(vertices * 4);
    bytes.shrink(vertices * 4);
}

// Needs the GL context in which the buffers were made. The atlas member deletes its own textures.
SHPLabelBatch::~SHPLabelBatch()
{
    if (m_buffer) {
        const GLuint name = m_buffer;
        glDeleteBuffers(1, &name);
    }
    if (m_quadIndices) {
        const GLuint name = m_quadIndices;
        glDeleteBuffers(1, &name);
    }
}

// Leaves the index buffer bound even when it is large enough already. Quad q always uses vertices
// 4q to 4q + 3, so one buffer serves every text run.
void SHPLabelBatch::ensureQuadIndices(std::size_t quads)
{
    if (!m_quadIndices) {
        GLuint name = 0;
        glGenBuffers(1, &name);
        m_quadIndices = name;
        m_quadIndexQuads = 0;
    }
    glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, m_quadIndices);
    if (quads <= m_quadIndexQuads)
        return;
    // Two triangles per quad (0, 1, 2 and 0, 2, 3: the quads are flat
    // rectangles facing the eye, so either diagonal lays the same pixels);
    // the indices never change, only grow.
    const std::size_t capacity = std::max<std::size_t>(quads + quads / 2, 1024);
    // Growth is generous, so that a slowly rising count does not refill the buffer each time: 100
    // quads make room for 1024, and 2000 for 3000.
    std::vector<std::uint32_t> indices(capacity * 6);
    for (std::size_t q = 0; q < capacity; ++q) {
        // Quad 2, for example, starts at vertex 8 and becomes 8, 9, 10 and 8, 10, 11.
        const std::uint32_t v = std::uint32_t(q * 4);
        const std::uint32_t quad[6] = { v, v + 1, v + 2, v, v + 2, v + 3 };
        std::copy(quad, quad + 6, indices.begin() + std::ptrdiff_t(q * 6));
    }
    glBufferData(GL_ELEMENT_ARRAY_BUFFER, GLsizeiptr(indices.size() * sizeof(std::uint32_t)), indices.data(),
        GL_STATIC_DRAW);
    m_quadIndexQuads = capacity;
}

// Projection, viewport and alpha test must already be set as draw() will find them, because boxes,
// pixel snapping and the atlas keys are worked out from the values read here.
void SHPLabelBatch::begin()
{
    double projection[16];
    int viewport[4];
    glGetDoublev(GL_PROJECTION_MATRIX, projection);
    glGetIntegerv(GL_VIEWPORT, viewport);
    // The frame before's labels may stand again only in the same view.
    const bool sameView
        = std::equal(projection, projection + 16, m_projection) && std::equal(viewport, viewport + 4, m_viewport);
    // While replaying, the pieces, streams and layers of the last frame are left in place, and
    // m_cursor walks along its records.
    m_replaying = m_previousValid && sameView;
    // Stays set until viewSerial() has taken notice, even over several frames.
    m_viewChanged = m_viewChanged || !sameView;
    std::copy(projection, projection + 16, m_projection);
    std::copy(viewport, viewport + 4, m_viewport);
    GLfloat alphaReference = 0.0f;
    glGetFloatv(GL_ALPHA_TEST_REF, &alphaReference);
    // With the alpha test off every fragment passes, which a reference of 0 expresses in the
    // atlas.
    m_atlas.beginFrame(glIsEnabled(GL_ALPHA_TEST) ? alphaReference : 0.0f);
    // Rounded up so that a partly covered cell counts: 1366 pixels make 171 columns. At least one
    // cell keeps the clamping in endLabel() valid for an empty viewport.
    m_columns = std::max(1, (m_viewport[2] + kCell - 1) / kCell);
    m_rows = std::max(1, (m_viewport[3] + kCell - 1) / kCell);
    // Until draw() the pieces may change: a begin without a draw leaves
    // nothing to take again.
    m_previousValid = false;
    // The records to compare with are in m_previous, where draw() put them.
    m_records.clear();
    m_cursor = 0;
    m_kept = 0;
    m_fonts.clear();
    m_labels = 0;
    if (!m_replaying) {
        m_previous.clear();
        m_cells.assign(std::size_t(m_columns) * std::size_t(m_rows), -1);
        m_highest = -1;
        m_floor = -1;
        m_shapes.clear();
        m_text.clear();
        m_pieces.clear();
        m_uploaded = false;
    }
}

// Ends the replay at the first label that differs. The labels kept so far are the leading part of
// the old pieces and streams, so everything behind the last kept record's end marks is cut off and
// new labels are appended there.
void SHPLabelBatch::diverge()
{
    if (!m_replaying)
        return;
    m_replaying = false;
    m_uploaded = false;
    const Record* last = m_records.empty() ? nullptr : &m_records.back();
    m_pieces.resize(last ? last->pieceEnd : 0);
    m_shapes.shrink(last ? last->shapeEnd : 0);
    m_text.shrink(last ? last->textEnd : 0);
    // The grid still shows the whole last frame. Placing the kept records again in their order
    // gives the layers their pieces already carry, so the pieces need no change.
    m_cells.assign(std::size_t(m_columns) * std::size_t(m_rows), -1);
    m_highest = -1;
    m_floor = -1;
    for (const Record& record : m_records)
        place(record);
}

// A label goes one layer above the highest it touches. On an empty grid the first label gets layer
// 0, one that overlaps it gets 1, and one standing apart gets 0 again, so separate labels can be
// drawn together.
std::uint32_t SHPLabelBatch::place(const Record& record)
{
    std::uint32_t layer = 0;
    switch (record.cover) {
    case Record::None:
        return 0;
    case Record::Barrier:
    case Record::WholeView:
        // A barrier, or a label with some vertex behind the eye: it may
        // cover any pixel.
        layer = std::uint32_t(m_highest + 1);
        // Raising the floor covers every cell at once: whatever comes later starts above this
        // layer, without the grid being written.
        m_floor = std::int32_t(layer);
        break;
    case Record::Cells: {
        // Cells last written before a barrier may hold lower numbers, so the search starts from
        // the floor.
        std::int32_t below = m_floor;
        for (int r = record.r0; r <= record.r1; ++r) {
            const std::int32_t* row = m_cells.data() + std::size_t(r) * std::size_t(m_columns);
            for (int c = record.c0; c <= record.c1; ++c)
                below = std::max(below, row[c]);
        }
        // First the maximum over all cells, then the writing: the whole label must lie in a single
        // layer.
        layer = std::uint32_t(below + 1);
        for (int r = record.r0; r <= record.r1; ++r) {
            std::int32_t* row = m_cells.data() + std::size_t(r) * std::size_t(m_columns);
            for (int c = record.c0; c <= record.c1; ++c)
                row[c] = std::int32_t(layer);
        }
        break;
    }
    }
    m_highest = std::max(m_highest, std::int32_t(layer));
    return layer;
}

// True means the label stands as it was in the last frame and its record is already taken over, so
// the caller adds no pieces and does not call endLabel(). On false the label has to be built. The
// caller must change the version whenever the label would look different.
bool SHPLabelBatch::beginLabel(const void* owner, std::uint64_t version)
{
    if (m_replaying) {
        if (m_cursor < m_previous.size()) {
            const Record& before = m_previous[m_cursor];
            // Labels are compared by position in the sequence, so one inserted or left out ends
            // the replay for all that follow. A null owner never matches.
            if (before.cover != Record::Barrier && before.owner == owner && before.version == version && owner) {
                m_records.push_back(before);
                ++m_cursor;
                ++m_kept;
                m_labels += before.counted ? 1 : 0;
                return true;
            }
        }
        diverge();
    }
    // Clears the owner and version, so they are set only afterwards.
    beginLabel();
    m_labelOwner = owner;
    m_labelVersion = version;
    return false;
}

// A label opened this way has no owner and is built anew in every frame; any replay ends here. The
// sizes noted mark where its pieces and vertices begin, for endLabel() to measure or remove them.
void SHPLabelBatch::beginLabel()
{
    diverge();
    m_labelOwner = nullptr;
    m_labelVersion = 0;
    m_labelFirstPiece = m_pieces.size();
    m_labelFirstShape = m_shapes.size();
    m_labelFirstText = m_text.size();
    m_boxEmpty = true;
    m_boxUnknown = false;
}

// Layer 0 is only a placeholder; endLabel() fills in the real one once the label's whole extent is
// known.
void SHPLabelBatch::addPiece(Kind kind, std::uintptr_t texture, std::size_t first, std::size_t count)
{
    m_pieces.push_back(Piece { 0, kind, texture, std::uint32_t(first), std::uint32_t(count), nullptr });
}

void SHPLabelBatch::addLine(Kind kind, const float a[3], const float b[3], const float colour[4])
{
    const std::size_t first = m_shapes.size();
    float* p = m_shapes.positions.grow(6);
    std::copy(a, a + 3, p);
    std::copy(b, b + 3, p + 3);
    // Lines are drawn without a texture, but the arrays are shared with the pictures, so each
    // vertex needs its entry in all of them.
    std::fill_n(m_shapes.texCoords.grow(4), 4, 0.0f);
    float* c = m_shapes.colours.grow(8);
    std::copy(colour, colour + 4, c);
    std::copy(colour, colour + 4, c + 4);
    addPiece(kind, 0, first, 2);
}

// Takes two triangles of three vertices each. Only the pointer of the image is stored, so the
// image must live until draw() binds it, also in later frames that replay the label.
void SHPLabelBatch::addImage(
    TextureMap* image, const float positions[18], const float texCoords[12], const float colour[4])
{
    const std::size_t first = m_shapes.size();
    std::copy(positions, positions + 18, m_shapes.positions.grow(18));
    std::copy(texCoords, texCoords + 12, m_shapes.texCoords.grow(12));
    float* c = m_shapes.colours.grow(24);
    for (int i = 0; i < 6; ++i)
        std::copy(colour, colour + 4, c + 4 * i);
    addPiece(Image, std::uintptr_t(image), first, 6);
}

// The caller writes the vertices through the returned pointers and must fill all of them before
// endLabel(), which measures the label from these positions. Four vertices per quad keep the text
// stream in step with the quad indices.
SHPLabelBatch::TextVertices SHPLabelBatch::addText(unsigned texture, std::size_t quads, Kind kind)
{
    const std::size_t first = m_text.size();
    const std::size_t vertices = quads * 4;
    addPiece(kind == TextEffect ? TextEffect : Text, texture, first, vertices);
    return TextVertices { m_text.positions.grow(vertices * 3), m_text.texCoords.grow(vertices * 2),
        m_text.bytes.grow(vertices * 4) };
}

// Adds an atlas entry as one quad whose bottom left inner corner lies at the anchor, given in eye
// space. Width and height include the padding; the texture coordinates come as left, top, right,
// bottom. An anchor at or behind the eye adds nothing.
void SHPLabelBatch::addComposed(
    unsigned page, const float anchor[3], int width, int height, const float texCoords[4], std::uint8_t alpha)
{
    // The anchor on the screen, and how far a pixel reaches in eye space at
    // its depth (the quad faces the eye).
    const double* p = m_projection;
    const int* v = m_viewport;
    const double x = anchor[0], y = anchor[1], z = anchor[2];
    const double cx = p[0] * x + p[4] * y + p[8] * z + p[12];
    const double cy = p[1] * x + p[5] * y + p[9] * z + p[13];
    const double cw = p[3] * x + p[7] * y + p[11] * z + p[15];
    // Pixels per eye-space unit at the anchor's depth, used below to turn pixel distances back
    // into eye space.
    const double perX = p[0] / cw * 0.5 * v[2], perY = p[5] / cw * 0.5 * v[3];
    const double px = v[0] + (cx / cw + 1.0) * 0.5 * v[2];
    const double py = v[1] + (cy / cw + 1.0) * 0.5 * v[3];
    if (!(cw > 1e-9) || !std::isfinite(px) || !std::isfinite(py) || !(std::abs(perX) > 0.0) || !(std::abs(perY) > 0.0))
        return;
    // The quad's corners on whole pixels, so that each texel covers one;
    // the inner rectangle only (the padding draws nothing: each pixel
    // takes its one texel, and llvmpipe shades every pixel of a quad).
    constexpr int pad = SHPLabelAtlas::kPad;
    if (width <= 2 * pad || height <= 2 * pad)
        return;
    // An anchor at 100.3 pixels is moved to 100, and an inner width of 51 then covers the pixels
    // from 100 up to 151. Without whole pixels, nearest sampling could skip or double texels.
    const double left = std::round(px - pad) + pad, bottom = std::round(py - pad) + pad;
    const double innerW = width - 2 * pad, innerH = height - 2 * pad;
    const double xs[4] = { left, left + innerW, left + innerW, left };
    const double ys[4] = { bottom + innerH, bottom + innerH, bottom, bottom };
    // One texel of padding, 1/2048 of the page, is cut off on each side so that the coordinates
    // fit the smaller quad.
    const float inset = float(pad) / float(SHPLabelAtlas::kPageSize);
    const float s0 = texCoords[0] + inset, s1 = texCoords[2] - inset;
    const float top = texCoords[1] - inset, low = texCoords[3] + inset;
    const float ss[4] = { s0, s1, s1, s0 };
    const float ts[4] = { top, top, low, low };
    const std::size_t first = m_text.size();
    addPiece(Composed, page, first, 4);
    float* positions = m_text.positions.grow(12);
    float* coords = m_text.texCoords.grow(8);
    for (int i = 0; i < 4; ++i) {
        // The corner's distance from the anchor in pixels, scaled back: 10 pixels at 50 pixels per
        // unit are 0.2 units. The projection then puts the corner on the chosen pixel.
        positions[3 * i] = float(x + (xs[i] - px) / perX);
        positions[3 * i + 1] = float(y + (ys[i] - py) / perY);
        positions[3 * i + 2] = float(z);
        coords[2 * i] = ss[i];
        coords[2 * i + 1] = ts[i];
    }
    // Alpha goes into all four channels, because the entry's colours are premultiplied and have to
    // fade along with it.
    std::fill_n(m_text.bytes.grow(16), 16, alpha);
}

// Gives a number that stays the same while model view, projection and viewport do. Floats are
// compared exactly, so the slightest camera movement yields a new one. Call it after begin(),
// which notices changes of projection and viewport.
std::uint64_t SHPLabelBatch::viewSerial(const float modelView[16])
{
    // Serials of all batches from one count, so that no two views share one.
    static std::uint64_t next = 0;
    if (m_viewChanged || !std::equal(modelView, modelView + 16, m_viewModelView)) {
        std::copy(modelView, modelView + 16, m_viewModelView);
        m_viewChanged = false;
        m_viewSerial = ++next;
    }
    return m_viewSerial;
}

// With p[0] = 1.5, a perspective w of 10 and a viewport 1000 pixels wide, one unit covers 1.5 / 10
// * 500 = 75 pixels. The result is 0 where the division has no usable value.
double SHPLabelBatch::pixelsPerEyeUnit(double z) const
{
    // A unit across the view at depth z, through the projection's x scale
    // and the perspective division.
    const double* p = m_projection;
    const double w = p[11] * z + p[15];
    if (!(std::abs(w) > 1e-12))
        return 0.0;
    const double perUnit = std::abs(p[0] / w) * 0.5 * double(m_viewport[2]);
    return std::isfinite(perUnit) ? perUnit : 0.0;
}

// Projects eye-space points to window pixels and widens the label's box by them. One point at or
// behind the eye makes the box unknown, since its projection says nothing about the pixels
// covered.
void SHPLabelBatch::extendBox(const float* positions, std::size_t count)
{
    const double* p = m_projection;
    const int* v = m_viewport;
    for (std::size_t i = 0; i < count && !m_boxUnknown; ++i) {
        const double x = positions[3 * i], y = positions[3 * i + 1], z = positions[3 * i + 2];
        const double cx = p[0] * x + p[4] * y + p[8] * z + p[12];
        const double cy = p[1] * x + p[5] * y + p[9] * z + p[13];
        const double cw = p[3] * x + p[7] * y + p[11] * z + p[15];
        if (!(cw > 1e-9)) {
            m_boxUnknown = true;
            return;
        }
        const double px = v[0] + (cx / cw + 1.0) * 0.5 * v[2];
        const double py = v[1] + (cy / cw + 1.0) * 0.5 * v[3];
        if (!std::isfinite(px) || !std::isfinite(py)) {
            m_boxUnknown = true;
            return;
        }
        if (m_boxEmpty) {
            m_boxX0 = m_boxX1 = px;
            m_boxY0 = m_boxY1 = py;
            m_boxEmpty = false;
        } else {
            m_boxX0 = std::min(m_boxX0, px);
            m_boxX1 = std::max(m_boxX1, px);
            m_boxY0 = std::min(m_boxY0, py);
            m_boxY1 = std::max(m_boxY1, py);
        }
    }
}

// Measures the label, finds its layer and leaves one record whatever the outcome. Empty labels and
// those outside the view are recorded too: a later replay compares the sequence label by label and
// would break at a gap.
void SHPLabelBatch::endLabel()
{
    Record record { m_labelOwner, m_labelVersion, nullptr, 0, 0, 0, Record::None, false, 0, 0, 0, 0 };
    // Notes where the label ends in the pieces and streams. It must run after any cutting back,
    // because diverge() cuts at these marks.
    const auto keep = [&] {
        record.pieceEnd = std::uint32_t(m_pieces.size());
        record.shapeEnd = std::uint32_t(m_shapes.size());
        record.textEnd = std::uint32_t(m_text.size());
        m_records.push_back(record);
    };
    if (m_pieces.size() == m_labelFirstPiece) {
        keep();
        return;
    }
    ++m_labels;
    record.counted = true;
    extendBox(m_shapes.positions.data() + m_labelFirstShape * 3, m_shapes.size() - m_labelFirstShape);
    extendBox(m_text.positions.data() + m_labelFirstText * 3, m_text.size() - m_labelFirstText);
    if (m_boxUnknown) {
        record.cover = Record::WholeView;
    } else {
        // Box relative to the viewport's corner, margin included. A box from 100.2 to 163.9
        // becomes 97.2 to 166.9 and takes columns 12 to 20.
        const double x0 = m_boxX0 - kMargin - m_viewport[0], x1 = m_boxX1 + kMargin - m_viewport[0];
        const double y0 = m_boxY0 - kMargin - m_viewport[1], y1 = m_boxY1 + kMargin - m_viewport[1];
        if (x1 < 0.0 || y1 < 0.0 || x0 > double(m_viewport[2]) || y0 > double(m_viewport[3])) {
            // Wholly outside the view: it would not touch a pixel.
            m_pieces.resize(m_labelFirstPiece);
            m_shapes.shrink(m_labelFirstShape);
            m_text.shrink(m_labelFirstText);
            keep();
            return;
        }
        record.cover = Record::Cells;
        // A label partly outside is clamped to the cells at the edge, which keeps the indices in
        // place() within the grid.
        record.c0 = std::clamp(int(std::floor(x0 / kCell)), 0, m_columns - 1);
        record.c1 = std::clamp(int(std::floor(x1 / kCell)), 0, m_columns - 1);
        record.r0 = std::clamp(int(std::floor(y0 / kCell)), 0, m_rows - 1);
        record.r1 = std::clamp(int(std::floor(y1 / kCell)), 0, m_rows - 1);
    }
    // All pieces of the label share the layer; within it, the kind decides what is drawn first.
    const std::uint32_t layer = place(record);
    for (std::size_t i = m_labelFirstPiece; i < m_pieces.size(); ++i)
        m_pieces[i].layer = layer;
    keep();
}

// Puts an icon that draws itself into the sequence. It gets a layer above everything so far, and
// later labels go above it, so its drawing falls exactly between them. The icon must live until
// draw() calls it.
void SHPLabelBatch::addBarrier(SHPRenderableIcon* icon)
{
    if (m_replaying && m_cursor < m_previous.size()) {
        const Record& before = m_previous[m_cursor];
        // Only the pointer is compared: the icon renders itself anew in each frame, so its changes
        // need no new layout.
        if (before.cover == Record::Barrier && before.barrier == icon) {
            m_records.push_back(before);
            ++m_cursor;
            ++m_kept;
            return;
        }
    }
    diverge();
    Record record { nullptr, 0, icon, 0, 0, 0, Record::Barrier, false, 0, 0, 0, 0 };
    const std::uint32_t layer = place(record);
    m_pieces.push_back(Piece { layer, Barrier, 0, 0, 0, icon });
    record.pieceEnd = std::uint32_t(m_pieces.size());
    record.shapeEnd = std::uint32_t(m_shapes.size());
    record.textEnd = std::uint32_t(m_text.size());
    m_records.push_back(record);
}

// Labels in one layer share no grid cell, so their order among themselves does not matter and
// pieces of the same kind and texture can be joined into one run. The vertices are copied into
// draw order, while the original streams stay as they are for a later replay.
void SHPLabelBatch::makeRuns()
{
    // Pieces by layer and kind (a counting sort that keeps the order of
    // addition), then each bucket's pieces by texture.
    constexpr std::uint32_t kKinds = 7;
    // One bucket for each pair of layer and kind. kKinds must exceed every Kind value, or the
    // pieces of one layer would slip into the next.
    const std::size_t buckets = std::size_t(m_highest + 1) * kKinds;
    m_bucketStart.assign(buckets + 1, 0);
    for (const Piece& piece : m_pieces)
        ++m_bucketStart[piece.layer * kKinds + piece.kind + 1];
    // Turns counts into starting positions: buckets of 2, 0 and 3 pieces start at 0, 2 and 2, and
    // the last entry, 5, closes the list.
    for (std::size_t b = 0; b < buckets; ++b)
        m_bucketStart[b + 1] += m_bucketStart[b];
    m_order.resize(m_pieces.size());
    m_next.assign(m_bucketStart.begin(), m_bucketStart.end() - 1);
    for (std::uint32_t i = 0; i < m_pieces.size(); ++i) {
        const Piece& piece = m_pieces[i];
        m_order[m_next[piece.layer * kKinds + piece.kind]++] = i;
    }
    m_runs.clear();
    m_drawShapes.clear();
    m_drawText.clear();
    for (std::size_t b = 0; b < buckets; ++b) {
        const auto from = m_order.begin() + m_bucketStart[b], to = m_order.begin() + m_bucketStart[b + 1];
        if (from == to)
            continue;
        // Sorting is left out for the buckets that hold a single texture. The stable sort keeps
        // the order of addition among pieces that share one.
        const std::uintptr_t texture = m_pieces[*from].texture;
        if (std::any_of(from, to, [&](std::uint32_t i) { return m_pieces[i].texture != texture; }))
            std::stable_sort(
                from, to, [&](std::uint32_t a, std::uint32_t c) { return m_pieces[a].texture < m_pieces[c].texture; });
        for (auto it = from; it != to; ++it) {
            const Piece& piece = m_pieces[*it];
            if (piece.kind == Barrier) {
                m_runs.push_back(Run { Barrier, 0, 0, 0, piece.icon });
                continue;
            }
            const bool text = piece.kind == Text || piece.kind == TextEffect || piece.kind == Composed;
            const Stream& source = text ? m_text : m_shapes;
            Stream& target = text ? m_drawText : m_drawShapes;
            // A run never reaches over a bucket's end, even if the texture stays the same, because
            // the next bucket differs in kind or layer.
            if (it == from || m_runs.back().texture != piece.texture)
                m_runs.push_back(Run { piece.kind, piece.texture, std::uint32_t(target.size()), 0, nullptr });
            const std::size_t f = piece.first, n = piece.count;
            std::copy_n(source.positions.data() + f * 3, n * 3, target.positions.grow(n * 3));
            std::copy_n(source.texCoords.data() + f * 2, n * 2, target.texCoords.grow(n * 2));
            if (text)
                std::copy_n(source.bytes.data() + f * 4, n * 4, target.bytes.grow(n * 4));
            else
                std::copy_n(source.colours.data() + f * 4, n * 4, target.colours.grow(n * 4));
            m_runs.back().count += std::uint32_t(n);
        }
    }
}

// Lays the six arrays one behind another in a single buffer and notes their offsets for
// pointArraysAt(), which depends on this order: positions, texture coordinates and colours of the
// shapes, then the same for the text.
void SHPLabelBatch::upload()
{
    const Stream& shapes = m_drawShapes;
    const Stream& text = m_drawText;
    const std::size_t sizes[6] = { shapes.positions.size() * sizeof(float), shapes.texCoords.size() * sizeof(float),
        shapes.colours.size() * sizeof(float), text.positions.size() * sizeof(float),
        text.texCoords.size() * sizeof(float), text.bytes.size() };
    const void* data[6] = { shapes.positions.data(), shapes.texCoords.data(), shapes.colours.data(),
        text.positions.data(), text.texCoords.data(), text.bytes.data() };
    std::size_t total = 0;
    for (int i = 0; i < 6; ++i) {
        m_offsets[i] = total;
        // Each array starts on a multiple of 16 bytes: 100 bytes take 112.
        total += (sizes[i] + 15) & ~std::size_t(15);
    }
    if (!m_buffer) {
        GLuint name = 0;
        glGenBuffers(1, &name);
        m_buffer = name;
        m_bufferBytes = 0;
    }
    glBindBuffer(GL_ARRAY_BUFFER, m_buffer);
    if (total > m_bufferBytes) {
        // Room to grow, so that the store is not made anew every frame.
        m_bufferBytes = total + total / 2;
        glBufferData(GL_ARRAY_BUFFER, GLsizeiptr(m_bufferBytes), nullptr, GL_STREAM_DRAW);
    }
    for (int i = 0; i < 6; ++i)
        if (sizes[i] > 0)
            glBufferSubData(GL_ARRAY_BUFFER, GLintptr(m_offsets[i]), GLsizeiptr(sizes[i]), data[i]);
}

// Switching on must come before pointArraysAt(), since the gl*Pointer calls refer to the array
// buffer bound at that moment.
void SHPLabelBatch::enableArrays(bool on)
{
    glClientActiveTexture(GL_TEXTURE0);
    if (on) {
        glBindBuffer(GL_ARRAY_BUFFER, m_buffer);
        glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, m_quadIndices);
        glEnableClientState(GL_VERTEX_ARRAY);
        glEnableClientState(GL_TEXTURE_COORD_ARRAY);
        glEnableClientState(GL_COLOR_ARRAY);
    } else {
        glDisableClientState(GL_COLOR_ARRAY);
        glDisableClientState(GL_TEXTURE_COORD_ARRAY);
        glDisableClientState(GL_VERTEX_ARRAY);
        // The usual drawing passes client memory.
        glBindBuffer(GL_ARRAY_BUFFER, 0);
        glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, 0);
    }
}

// With a buffer bound, the pointer arguments are byte offsets into it.
void SHPLabelBatch::pointArraysAt(bool text)
{
    const auto at = [this](int i) { return reinterpret_cast<const void*>(m_offsets[i]); };
    glVertexPointer(3, GL_FLOAT, 0, at(text ? 3 : 0));
    glTexCoordPointer(2, GL_FLOAT, 0, at(text ? 4 : 1));
    if (text)
        glColorPointer(4, GL_UNSIGNED_BYTE, 0, at(5));
    else
        glColorPointer(4, GL_FLOAT, 0, at(2));
}

// The pointers lead into the draw streams and hold only until makeRuns() fills them again.
// Barriers are left out, as they have no vertices.
std::vector<SHPLabelBatch::DrawnRun> SHPLabelBatch::lastRuns() const
{
    std::vector<DrawnRun> runs;
    for (const Run& run : m_runs) {
        if (run.kind == Barrier)
            continue;
        const bool text = run.kind == Text || run.kind == TextEffect || run.kind == Composed;
        const Stream& s = text ? m_drawText : m_drawShapes;
        const std::size_t f = run.first;
        runs.push_back(
            DrawnRun { run.kind, run.texture, run.count, s.positions.data() + f * 3, s.texCoords.data() + f * 2,
                text ? nullptr : s.colours.data() + f * 4, text ? s.bytes.data() + f * 4 : nullptr });
    }
    return runs;
}

// Draws the runs in order and keeps track of blending, depth test, texturing and bound texture, so
// that GL calls are made only on a change. The model view matrix is needed only for the icons that
// render themselves.
void SHPLabelBatch::draw(const float modelView[16])
{
    // Labels of the frame before that were not added again end the replay.
    if (m_replaying && m_cursor < m_previous.size())
        diverge();
    m_lastKept = m_kept;
    // Still replaying here means that every label matched, so the buffer from the last upload
    // holds just what is to be drawn.
    m_lastReused = m_replaying && m_uploaded;
    // This frame's records become the ones the next begin() compares with. It happens before the
    // return for an empty frame, so that such a frame can be replayed too.
    m_previous.swap(m_records);
    m_records.clear();
    m_previousValid = true;
    m_lastDrawCalls = 0;
    m_lastComposedLabels = 0;
    m_lastLayers = std::size_t(m_highest + 1);
    if (m_pieces.empty())
        return;
    // New entries of the atlas into its pages, before anything draws them.
    m_atlas.compose();
    if (!m_lastReused) {
        makeRuns();
        upload();
        m_uploaded = true;
    }
    m_lastVertices = m_shapes.size() + m_text.size();
    m_lastComposedLabels = std::size_t(
        std::count_if(m_pieces.begin(), m_pieces.end(), [](const Piece& piece) { return piece.kind == Composed; }));
    // Makes room for all text quads at once, before any run is drawn from the index buffer.
    ensureQuadIndices(m_drawText.size() / 4);
    glActiveTexture(GL_TEXTURE0);
    glMatrixMode(GL_MODELVIEW);
    glPushMatrix();
    // The vertices are in eye space already, so only the projection may act on them.
    glLoadIdentity();
    enableArrays(true);
    int stream = -1; // 0 poles and images, 1 text
    bool texturing = true;
    glEnable(GL_TEXTURE_2D);
    std::uintptr_t bound = 0;
    // The atlas holds colours premultiplied by alpha.
    bool premultiplied = false;
    // Sets a blend function only on a change, so the runs before the first composed one use the
    // function draw() was given.
    const auto blendPremultiplied = [&](bool on) {
        if (on != premultiplied) {
            premultiplied = on;
            glBlendFunc(on ? GL_ONE : GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
        }
    };
    // Icon pictures blend only under the icon blending switch; the rest
    // keeps the blending it was given.
    const bool blendGiven = glIsEnabled(GL_BLEND);
    const bool blendImages = settings::iconBlending();
    bool blending = blendGiven;
    const auto setBlending = [&](bool on) {
        if (on != blending) {
            blending = on;
            if (on)
                glEnable(GL_BLEND);
            else
                glDisable(GL_BLEND);
        }
    };
    // The text of a label whose pin is seen stands whole over the scene
    // (SHPIcon leaves out the text of hidden pins); poles and pictures
    // keep the depth test they were given.
    const bool depthGiven = glIsEnabled(GL_DEPTH_TEST);
    bool depthTest = depthGiven;
    const auto setDepthTest = [&](bool on) {
        if (on != depthTest) {
            depthTest = on;
            if (on)
                glEnable(GL_DEPTH_TEST);
            else
                glDisable(GL_DEPTH_TEST);
        }
    };
    for (const Run& run : m_runs) {
        // These three come before the barrier branch, so that an icon drawing itself finds the
        // blending and depth test as draw() was given them.
        blendPremultiplied(run.kind == Composed);
        setDepthTest(depthGiven && !(run.kind == Text || run.kind == TextEffect || run.kind == Composed));
        setBlending(run.kind == Image ? blendGiven && blendImages : blendGiven);
        if (run.kind == Barrier) {
            // The icon may pass client memory and expects the caller's model view matrix, so
            // arrays, buffers and the identity matrix are taken away first.
            enableArrays(false);
            glPopMatrix();
            glActiveTexture(GL_TEXTURE0);
            glEnable(GL_TEXTURE_2D);
            glColor4f(1, 1, 1, 1);
            run.icon->render(modelView, run.icon);
            // The icon may have switched these; reading them back keeps the tracked values true,
            // and the next run corrects them if needed.
            blending = glIsEnabled(GL_BLEND);
            depthTest = glIsEnabled(GL_DEPTH_TEST);
            // The icon's own drawing (a hover image, a pop-up) may leave the
            // second texture unit switched on: the runs after it would be
            // modulated by its texture at a coordinate no array gives, and
            // the pins and labels drawn after a hovered or selected one
            // would vanish.
            glActiveTexture(GL_TEXTURE1);
            glDisable(GL_TEXTURE_2D);
            glActiveTexture(GL_TEXTURE0);
            glMatrixMode(GL_MODELVIEW);
            glPushMatrix();
            glLoadIdentity();
            enableArrays(true);
            // Array pointers and texture binding may have changed as well, so both count as
            // unknown and the next run sets them again.
            stream = -1;
            bound = 0;
            texturing = true;
            glEnable(GL_TEXTURE_2D);
            continue;
        }
        const bool text = run.kind == Text || run.kind == TextEffect || run.kind == Composed;
        const int wanted = text ? 1 : 0;
        if (stream != wanted) {
            pointArraysAt(wanted == 1);
            stream = wanted;
        }
        const bool line = run.kind == PoleBefore || run.kind == PoleAfter;
        // Lines want texturing off and the rest wants it on, so equal values mean that the present
        // state is the wrong one.
        if (line == texturing) {
            texturing = !line;
            if (texturing)
                glEnable(GL_TEXTURE_2D);
            else
                glDisable(GL_TEXTURE_2D);
        }
        GLenum mode = GL_LINES;
        if (run.kind == Image) {
            // For pictures run.texture carries the TextureMap pointer, for texts the GL name of
            // the texture.
            if (run.texture != bound) {
                reinterpret_cast<TextureMap*>(run.texture)->bind();
                bound = run.texture;
            }
            mode = GL_TRIANGLES;
        } else if (text) {
            if (run.texture != bound) {
                glBindTexture(GL_TEXTURE_2D, GLuint(run.texture));
                bound = run.texture;
            }
            mode = GL_QUADS;
        } else {
            glLineWidth(1.0f);
        }
        // A run from vertex 8 with 12 vertices is quads 2 to 4: 18 indices starting at index 12,
        // byte 48, which refer to vertices 8 to 19. This holds because text runs start at
        // multiples of 4.
        if (mode == GL_QUADS) {
            // Quads as indexed triangles: the GL would otherwise make the
            // triangles of every quad anew in each frame.
            glDrawRangeElements(GL_TRIANGLES, GLuint(run.first), GLuint(run.first + run.count - 1),
                GLsizei(run.count / 4 * 6), GL_UNSIGNED_INT,
                reinterpret_cast<const void*>(std::size_t(run.first) / 4 * 6 * sizeof(std::uint32_t)));
        } else {
            glDrawArrays(mode, GLint(run.first), GLsizei(run.count));
        }
        ++m_lastDrawCalls;
    }
    // Brings blending and depth test back to what draw() was given, whichever run came last.
    blendPremultiplied(false);
    setBlending(blendGiven);
    setDepthTest(depthGiven);
    enableArrays(false);
    glPopMatrix();
    glEnable(GL_TEXTURE_2D);
    glColor4f(1, 1, 1, 1);
}

} // namespace shp
