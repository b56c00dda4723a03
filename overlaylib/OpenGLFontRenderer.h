#pragma once
// The font renderer over OpenGL: one alpha texture per glyph set (built by
// the allocator the first time the set becomes current, kept until
// clearResources), text drawn as one textured quad per character from
// client-side arrays, one draw call per effect copy, the texture bound only
// when it changes. A set whose glyphs lie in several textures draws each
// line's quads grouped by texture, one draw per texture and copy (each
// texture's effect copies in turn, then the text), so that every glyph is
// drawn from its own texture.
//
// While a colour-ID picking pass draws, no colours are set and neither
// texturing nor blending is enabled, so text draws as solid quads in the
// picking colour.
//
// GL thread only: resources are created, bound and deleted with the
// context current.

#include "overlaylib/FontDescriptor.h"
#include "overlaylib/FontRenderer.h"

#include <map>
#include <memory>
#include <vector>

class OpenGLFontAllocator;
class OpenGLFontResource;

class OpenGLFontRenderer : public virtual FontRenderer {
public:
    explicit OpenGLFontRenderer(OpenGLFontAllocator* allocator = nullptr);
    ~OpenGLFontRenderer() override;

    // Throws std::runtime_error when a new set's resource cannot be built.
    void fontChanged(FontProvider* provider) override;
    void setAllocator(FontAllocator* allocator) override;
    void initialize() override;
    void setColor(std::uint32_t color) override { m_color = color; }
    void setColorRGBA(unsigned char r, unsigned char g, unsigned char b, unsigned char a) override;
    std::uint32_t color() const override { return m_color; }
    void setEffect(int effect) override { m_effect = effect; }
    int effect() const override { return m_effect; }
    void setEffectOffset(float offset) override { m_effectOffset = offset; }
    float effectOffset() const { return m_effectOffset; }
    void setEffectColor(std::uint32_t color) override { m_effectColor = color; }
    std::uint32_t effectColor() const override { return m_effectColor; }
    void drawGlyph(int x, int y, unsigned code) override;
    void drawText(int x, int y, const AbstractText& text) override;
    void drawText3D(double x, double y, double z, const std::string& text, int offsetX, int offsetY,
        float scale) override;
    void begin() override;
    void end() override;

    virtual void clearResources();
    // A label at the scene point: glyph space scaled by scale times the
    // font's label scale, y up, centred horizontally on (offsetX, offsetY)
    // with its baseline there. Characters beyond the glyph table draw the
    // glyph of code 20 (the code equal to the count) or nothing.
    virtual void drawLabel(double x, double y, double z, const std::wstring& text, int offsetX, int offsetY,
        float scale);

    OpenGLFontResource* resource() const { return m_resource; }
    std::size_t resourceCount() const { return m_resources.size(); }
    // The enlargement of 3-D labels in the current font.
    float labelScale() const { return m_labelScale; }
    bool hasBegun() const { return m_begun; }
    int boundTexture() const { return m_boundTexture; }
    // Someone else bound textures: the next draw binds its own again.
    void forgetBoundTexture() { m_boundTexture = -1; }
    // Counts clearResources calls: a resource pointer seen in an earlier
    // generation may since name another font.
    unsigned resourceGeneration() const { return m_resourceGeneration; }
    // Draw calls of the last drawText, drawGlyph or drawLabel (one per copy
    // and texture of the line).
    int lastDrawCalls() const { return m_lastDrawCalls; }

    // The effect colour for a text colour: alpha scaled by the text's alpha / 256.
    static std::uint32_t effectColorFor(std::uint32_t effectColor, std::uint32_t textColor);

private:
    // Quads of the line into m_vertices / m_texCoords; returns the pen's end.
    int buildQuads(int x, int y, const AbstractText& text, bool labelCodes);
    int buildQuadsWide(const std::wstring& text);
    void addQuad(int pen, int y, const struct GlyphRecord& record);
    // Orders the quads by texture (keeping their order within a texture)
    // and makes one run per texture.
    void groupByTexture();
    void bindTexture(unsigned texture);
    // Draws the quads of the run m_run.
    void drawQuads();
    void effectPass(bool relativeOffsets);
    void underline(int x0, int x1, int y);

    std::uint32_t m_color = 0xFFFFFFFFu;
    std::uint32_t m_effectColor = 0xFF000000u;
    float m_effectOffset = 0.0f;
    int m_effect = 0;
    OpenGLFontResource* m_resource = nullptr;
    OpenGLFontAllocator* m_allocator = nullptr;
    std::map<FontDescriptor, std::unique_ptr<OpenGLFontResource>> m_resources;
    int m_boundTexture = -1;
    unsigned m_resourceGeneration = 0;
    bool m_begun = false;
    float m_labelScale = 1.0f;
    int m_lastDrawCalls = 0;
    std::vector<int> m_vertices;
    std::vector<float> m_texCoords;
    // The texture of each quad, and the line's quads by texture.
    std::vector<unsigned> m_quadTextures;
    struct Run {
        unsigned texture;
        int first; // vertices
        int count;
    };
    std::vector<Run> m_runs;
    std::size_t m_run = 0; // the run drawQuads draws
    std::vector<int> m_sortedVertices;
    std::vector<float> m_sortedTexCoords;
    std::vector<unsigned> m_quadOrder;
};
