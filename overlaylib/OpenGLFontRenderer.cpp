/*
 * Draws text with fixed-function OpenGL from a cache of glyph textures kept per font descriptor.
 * fontChanged selects or builds the current resource; the draw methods turn characters into quads
 * and group them by texture into runs, and effectPass draws the effect copies before the text. The
 * quad buffers, the run list and m_run are scratch state that the next draw overwrites. begin sets
 * the GL state and clears the effect, so an effect has to be set after it.
 */
#include "overlaylib/OpenGLFontRenderer.h"

#include "engine/gl/GLColorPickBuffer.h"
#include "foundation/AbstractText.h"
#include "foundation/StringConversion.h"
#include "overlaylib/FontAllocator.h"
#include "overlaylib/FontProvider.h"
#include "overlaylib/LocatedError.h"
#include "overlaylib/OpenGLFontResource.h"

#include <GL/glew.h>

#include <algorithm>
#include <numeric>

namespace {

// Red is the low byte and alpha the high one: 0xFF0000FF is opaque red.
void setGLColor(std::uint32_t color)
{
    glColor4ub(static_cast<GLubyte>(color & 0xFF), static_cast<GLubyte>((color >> 8) & 0xFF),
        static_cast<GLubyte>((color >> 16) & 0xFF), static_cast<GLubyte>(color >> 24));
}

} // namespace

OpenGLFontRenderer::OpenGLFontRenderer(OpenGLFontAllocator* allocator)
    : m_allocator(allocator)
{
}

OpenGLFontRenderer::~OpenGLFontRenderer()
{
    clearResources();
    delete m_allocator;
}

void OpenGLFontRenderer::setAllocator(FontAllocator* allocator)
{
    // The allocator already held must not reach the delete below, which would leave m_allocator
    // dangling. A null pointer fails the cast, so the present allocator stays.
    if (allocator == m_allocator)
        return;
    auto* gl = dynamic_cast<OpenGLFontAllocator*>(allocator);
    if (!gl) {
        // Ownership was handed over, but this renderer cannot use it.
        delete allocator;
        return;
    }
    delete m_allocator;
    m_allocator = gl;
}

void OpenGLFontRenderer::initialize()
{
}

void OpenGLFontRenderer::setColorRGBA(unsigned char r, unsigned char g, unsigned char b, unsigned char a)
{
    m_color = static_cast<std::uint32_t>(r) | (static_cast<std::uint32_t>(g) << 8)
        | (static_cast<std::uint32_t>(b) << 16) | (static_cast<std::uint32_t>(a) << 24);
}

std::uint32_t OpenGLFontRenderer::effectColorFor(std::uint32_t effectColor, std::uint32_t textColor)
{
    // The product is at most 255 * 255 and cannot overflow. Dividing by 256 rounds down a little:
    // opaque on opaque gives 65025 / 256 = 254.
    const std::uint32_t alpha = (effectColor >> 24) * (textColor >> 24) / 256;
    return (effectColor & 0x00FFFFFFu) | (alpha << 24);
}

void OpenGLFontRenderer::clearResources()
{
    m_resources.clear();
    // This pointer refers into the map and would dangle; while it is null the draw methods return
    // without drawing.
    m_resource = nullptr;
    ++m_resourceGeneration;
}

// Looks the set up by name, size, scale and style and builds it on a miss. The map owns the
// resources, m_resource only points at one. A null provider changes nothing; a failed build adds
// nothing to the map.
void OpenGLFontRenderer::fontChanged(FontProvider* provider)
{
    if (!provider)
        return;
    const FontDescriptor key(provider->fontName(), provider->fontSize(), provider->fontScale(), provider->fontStyle());
    m_labelScale = provider->fontScale();
    auto it = m_resources.find(key);
    if (it != m_resources.end()) {
        m_resource = it->second.get();
        return;
    }
    OpenGLFontResource* built = m_allocator ? m_allocator->allocateGL(provider) : nullptr;
    if (!built)
        throw locatedError(__FILE__, "OpenGLFontRenderer::fontChanged", "Allocating OpenGL font resource failed!");
    std::unique_ptr<OpenGLFontResource> owned(built);
    m_resource = built;
    m_resources[built->descriptor()] = std::move(owned);
}

void OpenGLFontRenderer::begin()
{
    if (!m_begun) {
        glActiveTexture(GL_TEXTURE0);
        if (!pickIsActive()) {
            glEnable(GL_TEXTURE_2D);
            glEnable(GL_BLEND);
        }
        glDisable(GL_CULL_FACE);
        glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
        glDisable(GL_ALPHA_TEST);
        glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_MODULATE);
        glDepthFunc(GL_LEQUAL);
        m_begun = true;
    }
    // Reset even when already begun: -1 stands for an unknown binding, so the next draw binds its
    // texture whatever was bound in between.
    m_boundTexture = -1;
    m_effect = 0;
}

void OpenGLFontRenderer::end()
{
    if (!m_begun)
        return;
    // These are fixed values, not the ones begin found: culling and the alpha test are on
    // afterwards even if they were off before.
    glDisable(GL_BLEND);
    glDisable(GL_TEXTURE_2D);
    glEnable(GL_CULL_FACE);
    glEnable(GL_ALPHA_TEST);
    m_begun = false;
}

void OpenGLFontRenderer::bindTexture(unsigned texture)
{
    if (static_cast<int>(texture) != m_boundTexture) {
        glBindTexture(GL_TEXTURE_2D, texture);
        m_boundTexture = static_cast<int>(texture);
    }
}

// y is the top of the line and grows downward. With y = 10, ascender 12, top 9 and height 11 the
// baseline lies at 22 and the quad spans 13 to 24.
void OpenGLFontRenderer::addQuad(int pen, int y, const GlyphRecord& record)
{
    m_quadTextures.push_back(record.texture);
    const int x0 = pen + record.left;
    const int y0 = y + m_resource->ascender() - record.top;
    const int x1 = x0 + record.width;
    const int y1 = y0 + record.height;
    const int vertices[8] = { x0, y0, x1, y0, x1, y1, x0, y1 };
    const float texCoords[8]
        = { record.s0, record.t0, record.s1, record.t0, record.s1, record.t1, record.s0, record.t1 };
    m_vertices.insert(m_vertices.end(), vertices, vertices + 8);
    m_texCoords.insert(m_texCoords.end(), texCoords, texCoords + 8);
}

void OpenGLFontRenderer::groupByTexture()
{
    m_runs.clear();
    const std::size_t quads = m_quadTextures.size();
    if (quads == 0)
        return;
    const unsigned first = m_quadTextures.front();
    if (std::all_of(m_quadTextures.begin(), m_quadTextures.end(), [first](unsigned t) { return t == first; })) {
        m_runs.push_back(Run { first, 0, static_cast<int>(quads * 4) });
        return;
    }
    // Glyphs from several textures: each texture's quads together, in the
    // order of the line.
    m_quadOrder.resize(quads);
    std::iota(m_quadOrder.begin(), m_quadOrder.end(), 0u);
    // Sorts indices, not quads. Textures 5, 3, 5 give the order 1, 0, 2 and the runs {3, 0, 4} and
    // {5, 4, 8}, counted in vertices, four to a quad.
    std::stable_sort(m_quadOrder.begin(), m_quadOrder.end(),
        [this](unsigned a, unsigned b) { return m_quadTextures[a] < m_quadTextures[b]; });
    m_sortedVertices.resize(m_vertices.size());
    m_sortedTexCoords.resize(m_texCoords.size());
    for (std::size_t i = 0; i < quads; ++i) {
        const unsigned q = m_quadOrder[i];
        std::copy_n(m_vertices.begin() + q * 8, 8, m_sortedVertices.begin() + i * 8);
        std::copy_n(m_texCoords.begin() + q * 8, 8, m_sortedTexCoords.begin() + i * 8);
        const unsigned texture = m_quadTextures[q];
        if (m_runs.empty() || m_runs.back().texture != texture)
            m_runs.push_back(Run { texture, static_cast<int>(i * 4), 0 });
        m_runs.back().count += 4;
    }
    m_vertices.swap(m_sortedVertices);
    m_texCoords.swap(m_sortedTexCoords);
}

// With labelCodes, codes above the count are dropped; without it they go to the substitute glyph.
// In a table of 256, code 300 is skipped by drawLabel but substituted by drawText. The returned
// pen includes the last advance and serves the callers for underlining and centring.
int OpenGLFontRenderer::buildQuads(int x, int y, const AbstractText& text, bool labelCodes)
{
    m_vertices.clear();
    m_texCoords.clear();
    m_quadTextures.clear();
    const unsigned count = m_resource->glyphCount();
    int pen = x;
    const unsigned length = text.length();
    for (unsigned i = 0; i < length; ++i) {
        const unsigned code = text.charAt(i);
        if (labelCodes && code > count)
            continue;
        const GlyphRecord* record = m_resource->glyph(code);
        if (!record)
            continue;
        addQuad(pen, y, *record);
        pen += record->advance;
    }
    groupByTexture();
    return pen;
}

void OpenGLFontRenderer::drawQuads()
{
    const Run& run = m_runs[m_run];
    bindTexture(run.texture);
    glDrawArrays(GL_QUADS, run.first, run.count);
    ++m_lastDrawCalls;
}

// Needs the quad buffers and runs filled. GL reads the buffers through the raw pointers set here,
// so they must not be resized before the last draw. An Outline over two textures takes 2 * 8 draws
// for the copies and 2 for the text, 18 in all.
void OpenGLFontRenderer::effectPass(bool relativeOffsets)
{
    const bool picking = pickIsActive();
    // Client arrays are switched on and off by hand: saving them with the
    // client attribute stack copies the whole vertex array state each time.
    glClientActiveTexture(GL_TEXTURE0);
    glEnableClientState(GL_VERTEX_ARRAY);
    glEnableClientState(GL_TEXTURE_COORD_ARRAY);
    glVertexPointer(2, GL_INT, 0, m_vertices.data());
    glTexCoordPointer(2, GL_FLOAT, 0, m_texCoords.data());

    if (!picking)
        setGLColor(effectColorFor(m_effectColor, m_color));
    // The offset is a fraction of the font size: 0.05 at size 20 gives 1 unit. Without
    // relativeOffsets the outlines and the soft shadow use fixed distances instead; DropShadow
    // keeps this value in both cases.
    float b = m_effectOffset * static_cast<float>(m_resource->descriptor().size);
    const auto copyAt = [this](float dx, float dy) {
        glPushMatrix();
        glTranslatef(dx, dy, 0.0f);
        drawQuads();
        glPopMatrix();
    };
    // Texture by texture, every copy of the effect, then the text: the
    // order in which the label batch draws a line of several textures.
    for (m_run = 0; m_run < m_runs.size(); ++m_run) {
    switch (m_effect) {
    case Outline:
        if (!relativeOffsets)
            b = 1.0f;
        for (int i = -1; i <= 1; ++i)
            for (int j = -1; j <= 1; ++j)
                if (i != 0 || j != 0)
                    copyAt(static_cast<float>(i) * b, static_cast<float>(j) * b);
        break;
    case DiagonalOutline:
        if (!relativeOffsets)
            b = 1.0f;
        copyAt(-b, -b);
        copyAt(b, -b);
        copyAt(b, b);
        copyAt(-b, b);
        break;
    case DropShadow:
        glTranslatef(b, b, 0.0f);
        drawQuads();
        glTranslatef(-b, -b, 0.0f);
        break;
    case SoftShadow:
        if (!relativeOffsets)
            b = 2.0f;
        // With b = 2 the copies land at (1, 2), (3, 2), (2, 3) and (2, 1), a ring around (2, 2).
        copyAt(b / 2, b);
        copyAt(3 * b / 2, b);
        copyAt(b, 3 * b / 2);
        copyAt(b, b / 2);
        break;
    default:
        break;
    }
    }
    // Back to the text colour for the glyphs and also for the underline, which sets no colour of
    // its own.
    if (!picking)
        setGLColor(m_color);
    for (m_run = 0; m_run < m_runs.size(); ++m_run)
        drawQuads();
    glDisableClientState(GL_TEXTURE_COORD_ARRAY);
    glDisableClientState(GL_VERTEX_ARRAY);
}

void OpenGLFontRenderer::underline(int x0, int x1, int y)
{
    if (!(m_resource->descriptor().style & FontDescriptor::Underline))
        return;
    glDisable(GL_TEXTURE_2D);
    glBegin(GL_LINES);
    glVertex2i(x0, y);
    glVertex2i(x1, y);
    glEnd();
    if (!pickIsActive())
        glEnable(GL_TEXTURE_2D);
}

void OpenGLFontRenderer::drawText(int x, int y, const AbstractText& text)
{
    m_lastDrawCalls = 0;
    if (!m_begun)
        begin();
    if (text.length() == 0 || !m_resource)
        return;
    if (!pickIsActive())
        setGLColor(m_color);
    const int pen = buildQuads(x, y, text, false);
    effectPass(false);
    underline(x, pen, y + m_resource->ascender() + 2);
}

void OpenGLFontRenderer::drawGlyph(int x, int y, unsigned code)
{
    m_lastDrawCalls = 0;
    if (!m_begun)
        begin();
    if (!m_resource)
        return;
    const GlyphRecord* record = m_resource->glyph(code);
    if (!record)
        return;
    if (!pickIsActive())
        setGLColor(m_color);
    m_vertices.clear();
    m_texCoords.clear();
    m_quadTextures.clear();
    addQuad(x, y, *record);
    groupByTexture();
    // Single glyphs are drawn plain: the effect is put aside for this pass and restored for later
    // text.
    const int effect = m_effect;
    m_effect = NoEffect;
    effectPass(false);
    m_effect = effect;
}

void OpenGLFontRenderer::drawText3D(
    double x, double y, double z, const std::string& text, int offsetX, int offsetY, float scale)
{
    drawLabel(x, y, z, widenString(text), offsetX, offsetY, scale);
}

void OpenGLFontRenderer::drawLabel(
    double x, double y, double z, const std::wstring& text, int offsetX, int offsetY, float scale)
{
    m_lastDrawCalls = 0;
    if (text.empty() || !m_resource)
        return;
    glMatrixMode(GL_MODELVIEW);
    glPushMatrix();
    // Replaces the current modelview, so the point reaches the projection as eye coordinates; the
    // pop at the end brings the old matrix back.
    glLoadIdentity();
    glTranslated(x, y, z);
    const float f = scale * m_labelScale;
    // Glyph rows grow downward, hence the flip. Translations after this are in glyph units.
    glScalef(f, -f, 1.0f);
    const int pen = buildQuads(0, 0, StdWStringText(text), true);
    // Centring needs the pen, so the quads are built first: a pen of 80 shifts by -40, and an
    // ascender of 12 by -12, which puts the baseline on offsetY.
    glTranslatef(static_cast<float>(offsetX) - static_cast<float>(pen) / 2.0f,
        static_cast<float>(offsetY - m_resource->ascender()), 0.0f);
    effectPass(true);
    underline(0, pen, m_resource->ascender() + 2);
    glPopMatrix();
}
