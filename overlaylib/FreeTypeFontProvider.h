#pragma once
// The glyph provider over FreeType. openFace renders all glyphs of a font
// file at a pixel size and style at once (so that the renderer can pack
// them into one texture) and keeps the set for the rest of the run; opening
// it again costs a map lookup. Bold and italic are synthesised (emboldened,
// slanted) when the file lacks them.
//
// GUI thread only; no locks.

#include "overlaylib/FontDescriptor.h"
#include "overlaylib/FontProvider.h"

#include <map>
#include <memory>

struct FT_LibraryRec_;
struct FT_FaceRec_;

class FreeTypeFontProvider : public virtual FontProvider {
public:
    // Glyph counts above this are cut to it: codes are 16-bit units.
    static constexpr unsigned kMaxGlyphCount = 65536;

    explicit FreeTypeFontProvider(unsigned glyphCount = 256);
    ~FreeTypeFontProvider() override;

    void setResolution(unsigned x, unsigned y) override;
    unsigned resolutionX() const override { return m_resolutionX; }
    unsigned resolutionY() const override { return m_resolutionY; }
    // Starts FreeType; throws std::runtime_error when it cannot.
    void initialize() override;
    unsigned glyphCount() const override { return m_glyphCount; }
    std::string fontName() const override;
    unsigned fontSize() const override;
    unsigned fontStyle() const override;
    float fontScale() const override;
    int ascenderPlusDescender() const override;
    int glyphHeight(unsigned code) const override;
    int glyphWidth(unsigned code) const override;
    int glyphPitch(unsigned code) const override;
    int maxGlyphWidth() const override;
    int maxGlyphHeight() const override;
    int ascender() const override;
    int glyphLeft(unsigned code) const override;
    int glyphTop(unsigned code) const override;
    int glyphAdvance(unsigned code) const override;
    const unsigned char* glyphBitmap(unsigned code) const override;
    int textWidth(const AbstractText& text) const override;
    int maxTextHeight(const std::string& text) const override;
    void wrapText(const AbstractText& text, unsigned maximumWidth, std::vector<AbstractText>& lines,
        const std::string& separators, bool append) const override;

    // Applies to sets rendered afterwards; 0 counts as 1, counts above
    // kMaxGlyphCount are cut to it.
    virtual void setGlyphCount(unsigned count);
    // Makes the set of (path, size, style) current, rendering it when it is
    // new; true when it was rendered before. A file that cannot be opened
    // logs an error, returns false and leaves the current set. The scale is
    // the enlargement of 3-D labels of this request (see fontScale).
    virtual bool openFace(const std::string& path, unsigned size, float scale, unsigned style);

    bool hasLibrary() const { return m_initialised; }
    // Sets rendered so far.
    std::size_t glyphSetCount() const { return m_glyphSets.size(); }

private:
    struct Glyph;
    struct GlyphSet;

    void renderGlyphSet(GlyphSet& set, unsigned size, unsigned style);
    void renderGlyph(GlyphSet& set, unsigned code, unsigned size, unsigned style);
    // The entry measured for the code (code 20 for codes beyond the set), or null.
    const Glyph* entry(unsigned code) const;

    bool m_initialised = false;
    unsigned m_glyphCount;
    FT_LibraryRec_* m_library = nullptr;
    FT_FaceRec_* m_face = nullptr;
    GlyphSet* m_current = nullptr;
    float m_currentScale = 1.0f;
    std::map<FontDescriptor, std::unique_ptr<GlyphSet>> m_glyphSets;
    unsigned m_resolutionX = 72;
    unsigned m_resolutionY = 72;
};
